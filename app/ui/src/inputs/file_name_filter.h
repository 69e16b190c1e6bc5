// File-dialog name filters applied outside the dialog (files dropped on a
// field); their rewriting for the platform's native file dialog is
// RinexNameFilterHandler's.
#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace core {

// Keeps the paths whose file name matches one of the wildcards of the given
// filters ("RINEX (*.rnx *.obs *.[0-9][0-9]O)": the text between the last
// parentheses, split at single spaces), without regard to case. QML obtains
// one through the object creator with the filter list as the argument.
class FileNameFilter : public QObject {
    Q_OBJECT
public:
    // A list whose elements are not all strings gives a filter that accepts
    // nothing (with a warning).
    Q_INVOKABLE explicit FileNameFilter(const QVariantList& nameFilters);

    // The matching paths, in the given order.
    Q_INVOKABLE QStringList apply(const QStringList& files) const;

private:
    QVector<QRegularExpression> m_patterns;
};

}  // namespace core
