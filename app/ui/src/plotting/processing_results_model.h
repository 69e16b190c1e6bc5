// The list behind the plot browser's tabs: one row per tab, each the path of
// the result file it shows (empty for a tab that shows nothing yet). QML
// reads a row through the display role and writes it through the edit role.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace plotting {

class ProcessingResultsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ProcessingResultsModel(QObject* parent = nullptr);

    int count() const { return m_resultFiles.size(); }

    Q_INVOKABLE void append(const QString& resultFile = QString());
    Q_INVOKABLE void append(const QStringList& resultFiles);
    // Out-of-range rows are left alone.
    Q_INVOKABLE void remove(int index);
    // Empty for an out-of-range row.
    Q_INVOKABLE QString get(int index) const;
    // Writes the row through the edit role.
    Q_INVOKABLE void set(int index, const QString& resultFile);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void countChanged();

private:
    QStringList m_resultFiles;
};

}  // namespace plotting
