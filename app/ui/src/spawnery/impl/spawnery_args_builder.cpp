/*
 * Turns the profile's argument names into a flat list of switches and values. build() looks up the
 * kind of each name, and argumentValue() gets its value, with logFileBase() supplying the log
 * path. An empty value drops its switch as well, so no switch stands without a value.
 */
#include "spawnery/impl/spawnery_args_builder.h"

#include "diagnostics/local_logging.h"
#include "resources/file_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

namespace core::impl {

namespace {

Q_LOGGING_CATEGORY(argsLogs, "SpawneryArgsBuilder")

const QHash<QString, SpawneryArgsBuilder::Kind>& argumentKinds() {
    // Names match exactly, case included. A new kind needs an entry here and a case in
    // argumentValue().
    static const QHash<QString, SpawneryArgsBuilder::Kind> kinds = {
        {QStringLiteral("logfile"), SpawneryArgsBuilder::Kind::LogFile},
        {QStringLiteral("parent"), SpawneryArgsBuilder::Kind::Parent},
    };
    return kinds;
}

}  // namespace

SpawneryArgsBuilder::SpawneryArgsBuilder(QString executable, QString logsDir, QVariantMap argKeys)
    : m_executable(std::move(executable)), m_logsDir(std::move(logsDir)), m_argKeys(std::move(argKeys)) {}

QStringList SpawneryArgsBuilder::build() const {
    QStringList arguments;
    // The map iterates by key, so "logfile" comes before "parent": with switches "-l" and "-p" and
    // process id 4321 the list is -l, the log path, -p, 4321.
    for (auto it = m_argKeys.cbegin(); it != m_argKeys.cend(); ++it) {
        const auto kind = argumentKinds().constFind(it.key());
        if (kind == argumentKinds().cend()) {
            qCWarning(argsLogs) << "Couldn't find an argument with name" << it.key();
            continue;
        }
        const QString value = argumentValue(*kind);
        if (value.isEmpty()) continue;
        arguments << it.value().toString() << value;
    }
    return arguments;
}

QString SpawneryArgsBuilder::argumentValue(Kind kind) const {
    switch (kind) {
    case Kind::LogFile: {
        const QString base = logFileBase();
        return base.isEmpty() ? QString() : base + QStringLiteral(".log");
    }
    case Kind::Parent:
        if (!QCoreApplication::instance()) {
            qCWarning(argsLogs) << "Unable to get application pid: create an instance of QCoreApplication first";
            return {};
        }
        return QString::number(QCoreApplication::applicationPid());
    }
    return {};
}

QString SpawneryArgsBuilder::logFileBase() const {
    const QString dir = m_logsDir.isEmpty() ? LocalLogging::instance()->logsDirPath()
                                            : FileUtils::applicationFilePath(m_logsDir);
    if (dir.isEmpty()) return {};
    // Only the folders are cut from the executable: "bin/factory.exe" gives "factory.exe", and so
    // the log "factory.exe.log".
    return dir + QLatin1Char('/') + QFileInfo(m_executable).fileName();
}

}  // namespace core::impl
