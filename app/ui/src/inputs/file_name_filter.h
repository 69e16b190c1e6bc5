// File-dialog name filters applied outside the dialog (files dropped on a
// field), and their rewriting for the platform's native file dialog.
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

// Rewrites character classes, which native file dialogs do not understand,
// into plain wildcards: "[0-9]" becomes "?", and a wildcard ending in a group
// of capital letters becomes one wildcard per letter
// ("*.??[CG]" -> "*.??C *.??G").
class RinexNameFilterHandler : public QObject {
    Q_OBJECT
public:
    explicit RinexNameFilterHandler(QObject* parent = nullptr) : QObject(parent) {}

    // One rewritten filter per given filter.
    Q_INVOKABLE QStringList toNative(const QStringList& nameFilters) const;
};

}  // namespace core
