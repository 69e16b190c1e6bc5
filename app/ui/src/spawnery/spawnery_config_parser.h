// The reader of "spawnery.json", the file beside the program that says how
// the desktop program gets at the service factory.
#pragma once

#include "spawnery/spawnery_settings.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace core::impl {

// Reads "spawnery.json". Every complaint is a warning in the category
// "SpawneryConfigParser".
namespace SpawneryConfigParser {

// The settings of the file, nothing when it is missing, unreadable, not JSON
// or names no known profile; then `problem`, when given, receives what is
// wrong with the file in a user's words ("it is not valid JSON: ..."). A
// profile without its settings object gives a default value (local profile,
// empty fields).
std::optional<SpawnerySettings> read(const QString& path, QString* problem = nullptr);
std::optional<SpawnerySettings::ConnectionProfile> readConnectionProfile(const QJsonObject& object);
SpawnerySettings readSettings(const QJsonObject& object, SpawnerySettings::ConnectionProfile profile);

}  // namespace SpawneryConfigParser
}  // namespace core::impl
