// How the desktop program gets at the service factory: "spawnery.json" beside
// the program names a connection profile and, for a local profile, how to
// start the factory program (for a remote one, where a running factory
// listens).
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace core::impl {

class SpawnerySettings {
    Q_GADGET
public:
    enum class ConnectionProfile { Local = 0, Remote = 1 };
    Q_ENUM(ConnectionProfile)

    struct LocalProfile {
        QString executable;  // relative to the desktop program's folder
        QString logs_dir;    // likewise; empty: the per-launch log folder
        QVariantMap arg_keys;  // argument name ("logfile", "parent") -> switch
    };
    struct RemoteProfile {
        QString host;
        int port = 0;
    };

    ConnectionProfile profile = ConnectionProfile::Local;
    std::variant<LocalProfile, RemoteProfile> settings;
};

// Reads "spawnery.json". Every complaint is a warning in the category
// "SpawneryConfigParser".
namespace SpawneryConfigParser {

// The settings of the file, nothing when it is missing, unreadable, not JSON
// or names no known profile. A profile without its settings object gives a
// default value (local profile, empty fields).
std::optional<SpawnerySettings> read(const QString& path);
std::optional<SpawnerySettings::ConnectionProfile> readConnectionProfile(const QJsonObject& object);
SpawnerySettings readSettings(const QJsonObject& object, SpawnerySettings::ConnectionProfile profile);

}  // namespace SpawneryConfigParser
}  // namespace core::impl
