/*
 * Answers whether the local factory could start a service of a given type by checking files on
 * disk, without starting anything. It finds the folder of the configured factory program, reads
 * services.json there, looks up the type's entry and tests the program that entry names. An empty
 * answer means no obstacle was found, which includes the cases where the check could not be made.
 */
#include "spawnery/service_table_probe.h"

#include "resources/file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace core::impl {

namespace {

using Type = clients::ServiceId::ServiceType;

// The table's key of a type, as the factory reads it.
QString tableKey(Type type) {
    // Without a default label, a compiler with switch warnings on can point out a newly added type
    // that has no key here.
    switch (type) {
    case Type::Converter: return QStringLiteral("converter");
    case Type::PostProcessing: return QStringLiteral("post-processing");
    case Type::StopAndGo: return QStringLiteral("stop-and-go");
    case Type::Geotagging: return QStringLiteral("geotagging");
    }
    return {};
}

// The service's kind in the window's words.
QString kindName(Type type) {
    switch (type) {
    case Type::Converter: return QStringLiteral("conversion");
    case Type::PostProcessing: return QStringLiteral("post-processing");
    case Type::StopAndGo: return QStringLiteral("Stop & Go");
    case Type::Geotagging: return QStringLiteral("geotagging");
    }
    return {};
}

}  // namespace

QString serviceUnavailableReason(const SpawnerySettings& settings, Type type) {
    const auto* local = std::get_if<SpawnerySettings::LocalProfile>(&settings.settings);
    if (!local || settings.profile != SpawnerySettings::ConnectionProfile::Local) return {};
    const QFileInfo factory(FileUtils::applicationFilePath(local->executable));
    QFile file(factory.absoluteDir().filePath(QStringLiteral("services.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return {};
    const QJsonValue entry = document.object().value(tableKey(type));
    // A missing key gives an undefined value, so an absent entry and one that is null or a plain
    // string end in the same message.
    if (!entry.isObject())
        return QStringLiteral("no %1 service is installed with Vexal Studio").arg(kindName(type));
    const QString executable = entry.toObject().value(QStringLiteral("executable")).toString();
    // The factory resolves a program's path against its own folder.
    const QFileInfo program(factory.absoluteDir().absoluteFilePath(executable));
    // An entry without a program is reported as '(none)', because resolving an empty path would
    // name the factory's folder instead.
    if (executable.isEmpty() || !program.isFile() || !program.isExecutable())
        return QStringLiteral("the %1 service's program '%2' is not installed")
            .arg(kindName(type), executable.isEmpty() ? QStringLiteral("(none)") : program.absoluteFilePath());
    return {};
}

}  // namespace core::impl
