// How the desktop program gets at the service factory: "spawnery.json" beside
// the program names a connection profile and, for a local profile, how to
// start the factory program (for a remote one, where a running factory
// listens).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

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

}  // namespace core::impl
