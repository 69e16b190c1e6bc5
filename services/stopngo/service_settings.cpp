/*
 * Reads a service's JSON settings and checks that time conversion can work on this machine.
 * loadServiceSettings() drives it: loadFromFile() finds, parses and converts the file,
 * resolveRelativePaths() anchors the path at the executable, and initTimezoneDatabase() then
 * checks the folder and the system database. A file problem ends in no value, a database problem
 * just in a log entry.
 */
#include "services/stopngo/service_settings.h"

#include "services/common/paths.h"

#include <date/tz.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace services::common {

void from_json(const nlohmann::json& json, ServiceSettings& settings) {
    settings.m_timezoneDatabase = json.at("timezone-database").get<std::string>();
}

bool ServiceSettings::loadFromFile(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::u8path(path), error);
    // absolute() can fail, for example when the working directory is gone; the path is then used
    // as given.
    if (error) absolute = fs::u8path(path);
    const std::string shown = absolute.u8string();

    const bool exists = fs::exists(absolute, error);
    if (error) {
        spdlog::error("Couldn't check file '{}': {}", shown, error.message());
        return false;
    }
    if (!exists) {
        spdlog::error("No such file: '{}'", shown);
        return false;
    }

    std::ifstream stream(absolute, std::ios::in | std::ios::binary);
    // On Linux a directory can be opened for reading like a file, so it needs its own test.
    if (!stream.is_open() || fs::is_directory(absolute, error)) {
        spdlog::error("Couldn't read file: '{}'", shown);
        return false;
    }

    nlohmann::json document;
    try {
        // No callback, exceptions on, comments not accepted: a // line in the file is a parse
        // error.
        document = nlohmann::json::parse(stream, nullptr, true, false);
    } catch (const nlohmann::json::parse_error& e) {
        spdlog::error("Failed to parse '{}': {}", shown, e.what());
        return false;
    }

    // Conversion and path resolving work on a local object, so a failure before the final move
    // leaves the held settings as they were.
    ServiceSettings loaded;
    try {
        document.get_to(loaded);
    } catch (const nlohmann::json::exception& e) {
        spdlog::error("Couldn't convert JSON to ServiceSettings: {}", e.what());
        return false;
    }
    loaded.resolveRelativePaths();
    *this = std::move(loaded);
    return true;
}

void ServiceSettings::resolveRelativePaths() {
    if (m_timezoneDatabase) m_timezoneDatabase = executableRelativePath(*m_timezoneDatabase);
}

std::optional<std::string> ServiceSettings::timezoneDatabase() const { return m_timezoneDatabase; }

std::optional<ServiceSettings> loadServiceSettings(const std::string& path) {
    ServiceSettings settings;
    if (!settings.loadFromFile(path)) {
        spdlog::error("Failed to load config");
        return std::nullopt;
    }
    if (const std::optional<std::string> database = settings.timezoneDatabase()) {
        if (!initTimezoneDatabase(*database)) spdlog::error("Timezone database initialization failed!");
    }
    return settings;
}

bool initTimezoneDatabase(const std::string& directory) {
    // An empty text skips the folder check and goes straight on to the system database.
    if (!directory.empty()) {
        std::error_code error;
        if (!fs::is_directory(fs::u8path(directory), error)) {
            spdlog::error("Time-zone database folder '{}' not found", directory);
            return false;
        }
    }
    spdlog::info("Time zones and leap seconds come from the system database (/usr/share/zoneinfo); "
                 "the configured folder '{}' is only checked for presence",
                 directory);
    return isTimezoneDatabaseUsable();
}

bool isTimezoneDatabaseUsable() {
    try {
        // current_zone() loads the database on first use and raises when it can't; the catch below
        // turns that into false.
        const date::time_zone* zone = date::current_zone();
        if (zone == nullptr) return false;
        if (date::get_tzdb().leap_seconds.empty()) {
            spdlog::error("The time-zone database holds no leap seconds");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Time-zone database: {}", e.what());
        return false;
    }
}

}  // namespace services::common
