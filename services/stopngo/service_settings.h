// The settings file of the service programs that convert times
// ("haltwise-config.json", "phototack-config.json" beside the executable)
// and the start-up check of the time-zone database.
//
// This build of the date library reads the operating system's compiled zone
// files (/usr/share/zoneinfo, leap seconds included) and cannot be pointed
// at another folder. The "timezone-database" setting is therefore read and,
// when it names a folder, that folder must exist; the zones and the leap
// seconds always come from the system database.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace services::common {

class ServiceSettings {
public:
    // Reads the file (UTF-8 path; a relative one is taken from the working
    // directory). True when it was read and converted; only then do the held
    // settings change. Every failure is logged at error level.
    bool loadFromFile(const std::string& path);

    // The executable's directory joined with the time-zone database path
    // (an absolute value stays where it points), made weakly canonical.
    void resolveRelativePaths();

    // The held path; no value while nothing was loaded.
    std::optional<std::string> timezoneDatabase() const;

    friend void from_json(const nlohmann::json& json, ServiceSettings& settings);

private:
    std::optional<std::string> m_timezoneDatabase;
};

// Reads "timezone-database" as a text; raises nlohmann::json::exception when
// the document is not an object, lacks the key or the value is not a text.
void from_json(const nlohmann::json& json, ServiceSettings& settings);

// The start-up of a service program that converts times: reads the settings
// file and, when it names a time-zone database, initialises it. A file that
// is not read gives no value and "Failed to load config", a failed
// initialisation "Timezone database initialization failed!" (the settings
// are kept then); both are logged at error level.
std::optional<ServiceSettings> loadServiceSettings(const std::string& path);

// Checks the configured database folder (it must exist when the text is not
// empty), notes in the log that the system database is in use, then returns
// isTimezoneDatabaseUsable().
bool initTimezoneDatabase(const std::string& directory);

// True when the date library loads the database, finds the machine's
// current time zone and knows leap seconds; false when it raises an error or
// the leap-second list is empty.
bool isTimezoneDatabaseUsable();

}  // namespace services::common
