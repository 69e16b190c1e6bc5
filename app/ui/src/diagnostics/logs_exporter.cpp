/*
 * Builds the suggested archive name from the program, the user id, the system and the current
 * time, joined by underscores.
 */
#include "diagnostics/logs_exporter.h"

#include "diagnostics/local_logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>

namespace core {

namespace {

// The user id goes into every name of this process unchanged.
const QString& userIdText() {
    // Id128 writes the id as 32 hexadecimal digits without braces or hyphens. The static keeps it
    // for the process, so settings are read once.
    static const QString id = studioUserId().toString(QUuid::Id128);
    return id;
}

}  // namespace

QString LogsExporter::exportFileName() {
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
    program.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString system = QStringLiteral("%1-%2").arg(QSysInfo::productType(), QSysInfo::productVersion());
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh-mm-ss"));
    return QStringList{program, userIdText(), system, date}.join(QLatin1Char('_'));
}

}  // namespace core
