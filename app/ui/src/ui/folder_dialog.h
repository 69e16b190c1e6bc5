// The folder picker of the window's panels and settings: the system's folder
// dialog, whose answer is the folder the user chose. That is the folder
// selected in the list, or typed into the name field, or, when nothing is
// selected, the folder being browsed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFileDialog;

namespace ui {

class FolderDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY acceptLabelChanged)
    // Before opening: the folder the dialog shows first (a missing folder
    // shows its nearest existing parent). After "accepted": the folder chosen.
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
public:
    explicit FolderDialog(QObject* parent = nullptr);
    ~FolderDialog() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString acceptLabel() const { return m_acceptLabel; }
    void setAcceptLabel(const QString& label);
    QUrl folder() const { return m_folder; }
    void setFolder(const QUrl& folder);
    bool isVisible() const;

    // Shows the dialog without blocking; the answer comes as accepted() or
    // rejected().
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void titleChanged();
    void acceptLabelChanged();
    void folderChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    void onFinished(int result);

    QString m_title;
    QString m_acceptLabel;
    QUrl m_folder;
    QPointer<QFileDialog> m_dialog;
};

}  // namespace ui
