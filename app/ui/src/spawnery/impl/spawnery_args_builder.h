// The service factory's command line from the local profile of
// "spawnery.json": its log file and the desktop program's process id under
// the switches the profile names.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace core::impl {

// The factory's command line from the local profile's "arg_keys".
class SpawneryArgsBuilder {
public:
    enum class Kind { LogFile = 0, Parent = 1 };

    SpawneryArgsBuilder(QString executable, QString logsDir, QVariantMap argKeys);

    // For each argument name in ascending order whose value is known: its
    // switch, then the value. Unknown names are skipped with a warning.
    QStringList build() const;
    // "<log folder>/<executable's file name>.log", or the desktop program's
    // process id; empty when it cannot be had.
    QString argumentValue(Kind kind) const;
    // "<log folder>/<executable's file name>", the log folder being logs_dir
    // beside the program or, when that is empty, the per-launch log folder;
    // empty without a folder.
    QString logFileBase() const;

private:
    QString m_executable;
    QString m_logsDir;
    QVariantMap m_argKeys;
};

}  // namespace core::impl
