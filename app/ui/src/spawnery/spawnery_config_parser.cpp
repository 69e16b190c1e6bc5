/*
 * Turns a JSON configuration file into SpawnerySettings in two steps: the connection profile's
 * name is read first, then the object of that name under "profiles" supplies the fields. read()
 * drives both steps and is the one place that words a problem for the user, while the helpers only
 * log and return an empty or default value. Fields that are missing or of the wrong type do not
 * stop the reading; they become empty strings, an empty map or port 0.
 */
#include "spawnery/spawnery_config_parser.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLoggingCategory>

#include <cmath>
#include <limits>

namespace core::impl {

namespace {

Q_LOGGING_CATEGORY(parserLogs, "SpawneryConfigParser")

const QString kConnectionProfileKey = QStringLiteral("connection_profile");

// A JSON number that is a whole 32-bit integer, else 0.
int wholeNumber(const QJsonValue& value) {
    // A quoted number such as "8080" is a JSON string and gives 0, just as a missing value does.
    if (!value.isDouble()) return 0;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that does not fit in an int
    // is undefined behaviour. So 8080.0 gives 8080, while 8080.5 and 3000000000 both give 0.
    if (std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

}  // namespace

namespace SpawneryConfigParser {

std::optional<SpawnerySettings> read(const QString& path, QString* problem) {
    // Lets each failing branch set the reason and return nothing in one statement. On success
    // `problem` is left untouched, so callers should go by the returned optional and not by the
    // text.
    const auto refuse = [problem](const QString& reason) -> std::optional<SpawnerySettings> {
        if (problem) *problem = reason;
        return std::nullopt;
    };
    if (!QFileInfo::exists(path)) {
        qCWarning(parserLogs) << path << "doesn't exist";
        return refuse(QStringLiteral("it does not exist"));
    }
    QFile file(path);
    // The folder test stands beside open() so that a folder is refused whatever open() answers,
    // and with its own message.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
        qCWarning(parserLogs) << "Couldn't open" << path << "for reading. Check permissions";
        return refuse(QFileInfo(path).isDir() ? QStringLiteral("it is a folder, not a file")
                                              : QStringLiteral("it can't be read: %1").arg(file.errorString()));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull()) {
        qCWarning(parserLogs).noquote() << QStringLiteral("%1 is not a valid JSON: %2").arg(path, error.errorString());
        return refuse(
            QStringLiteral("it is not valid JSON (%1 at character %2)").arg(error.errorString()).arg(error.offset));
    }
    // Valid JSON whose top level is an array passes the null check but gives an empty object here,
    // so it is refused below as naming no profile.
    const QJsonObject object = document.object();
    const std::optional<SpawnerySettings::ConnectionProfile> profile = readConnectionProfile(object);
    if (!profile) {
        qCWarning(parserLogs) << "Couldn't get settings profile from the config file";
        // The name is looked up again only to tell an unknown name from a missing, empty or
        // non-text one.
        const QJsonValue name = object.value(kConnectionProfileKey);
        if (name.isString() && !name.toString().isEmpty())
            return refuse(QStringLiteral("its connection profile \"%1\" is neither \"local\" nor \"remote\"")
                              .arg(name.toString()));
        return refuse(QStringLiteral("it names no connection profile (its \"%1\" is missing or not a text)")
                          .arg(kConnectionProfileKey));
    }
    return readSettings(object, *profile);
}

std::optional<SpawnerySettings::ConnectionProfile> readConnectionProfile(const QJsonObject& object) {
    const QString name = object.value(kConnectionProfileKey).toString();
    if (name.isEmpty()) {
        qCWarning(parserLogs) << "connection_profile" << "key is empty";
        return std::nullopt;
    }
    // The comparison is exact, so "Local" with a capital letter counts as unknown.
    if (name == QLatin1String("local")) return SpawnerySettings::ConnectionProfile::Local;
    if (name == QLatin1String("remote")) return SpawnerySettings::ConnectionProfile::Remote;
    qCWarning(parserLogs).noquote() << QStringLiteral("Unknown value set to '%1': %2").arg(kConnectionProfileKey, name);
    return std::nullopt;
}

SpawnerySettings readSettings(const QJsonObject& object, SpawnerySettings::ConnectionProfile profile) {
    // The section is found by the name in the file, while `profile` decides which fields are read
    // from it, so the two must agree, as they do when read() calls this.
    const QJsonObject settings =
        object.value(QStringLiteral("profiles")).toObject().value(object.value(kConnectionProfileKey).toString()).toObject();
    if (settings.isEmpty()) {
        qCWarning(parserLogs) << "Profile object is empty";
        return {};
    }
    SpawnerySettings result;
    result.profile = profile;
    if (profile == SpawnerySettings::ConnectionProfile::Local) {
        SpawnerySettings::LocalProfile local;
        local.executable = settings.value(QStringLiteral("executable")).toString();
        local.logs_dir = settings.value(QStringLiteral("logs_dir")).toString();
        local.arg_keys = settings.value(QStringLiteral("arg_keys")).toObject().toVariantMap();
        result.settings = local;
    } else {
        SpawnerySettings::RemoteProfile remote;
        remote.host = settings.value(QStringLiteral("host")).toString();
        remote.port = wholeNumber(settings.value(QStringLiteral("port")));
        result.settings = remote;
    }
    return result;
}

}  // namespace SpawneryConfigParser
}  // namespace core::impl
