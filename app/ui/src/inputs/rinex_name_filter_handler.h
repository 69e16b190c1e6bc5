// File-dialog name filters rewritten for the platform's native file dialog.
#pragma once

#include <QObject>
#include <QStringList>

namespace core {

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
