/*
 * Reads the JSON table of services and maps both names and request numbers to ServiceType.
 * loadServicesSettings() parses the file and passes each member to loadEntry(), which converts the
 * value through from_json(), looks up the type by name and inserts the pair. JSON exceptions are
 * caught here and become a warning and a false result.
 */
#include "services/spawnery/service_table.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>

namespace services::spawnery {

std::optional<ServiceType> serviceTypeFromRequest(int requestType) {
    switch (requestType) {
    // Request numbers are one above the internal values, so 1 becomes Converter (0); they are
    // mapped case by case instead of cast, which keeps unlisted numbers out.
    case 1: return ServiceType::Converter;
    case 2: return ServiceType::PostProcessing;
    case 3: return ServiceType::StopAndGo;
    case 4: return ServiceType::Geotagging;
    default: return std::nullopt;
    }
}

std::optional<ServiceType> serviceTypeFromName(const std::string& name) {
    static const std::unordered_map<std::string, ServiceType> names = {
        {"converter", ServiceType::Converter},
        {"post-processing", ServiceType::PostProcessing},
        {"stop-and-go", ServiceType::StopAndGo},
        {"geotagging", ServiceType::Geotagging},
    };
    const auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

void from_json(const nlohmann::json& value, ServiceSettings& settings) {
    // at() throws on a missing key, so all four members are required, even those that may be
    // empty.
    value.at("executable").get_to(settings.executable);
    value.at("host").get_to(settings.host);
    value.at("logs_dir").get_to(settings.logs_dir);
    value.at("arg_keys").get_to(settings.arg_keys);
}

namespace {

// Converts and inserts one member; false (after the warning) on a bad one.
bool loadEntry(ServiceTable& table, const std::string& name, const nlohmann::json& value) {
    ServiceSettings settings;
    try {
        // get_to() finds from_json() through the namespace of ServiceSettings. The value is
        // converted before the name is checked, so an entry with both wrong is reported for its
        // value.
        value.get_to(settings);
    } catch (const nlohmann::json::exception& e) {
        spdlog::warn("Couldn't convert JSON of '{}' service to ServiceSettings: {}", name, e.what());
        return false;
    }
    const std::optional<ServiceType> type = serviceTypeFromName(name);
    if (!type) {
        spdlog::warn("Couldn't convert '{}' to ServiceType", name);
        return false;
    }
    table.emplace(*type, std::move(settings));  // a type already present keeps its entry
    return true;
}

}  // namespace

bool loadServicesSettings(ServiceTable& table, const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file.is_open()) {
        spdlog::warn("No such file: '{}'", path);
        return false;
    }

    nlohmann::json document;
    try {
        // The third argument makes the parser throw on bad input, which the handler below relies
        // on.
        document = nlohmann::json::parse(file, nullptr, true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& e) {
        spdlog::warn("Failed to parse '{}': {}", path, e.what());
        return false;
    }

    // Reached for a file holding the literal null; an empty file has already failed in the parser.
    if (document.is_null()) return true;  // nothing to load
    if (document.is_array()) {
        spdlog::warn("Failed to load '{}': the top-level value is an array, expected an object "
                     "of service entries", path);
        return false;
    }
    if (!document.is_object()) return loadEntry(table, "", document);  // fails on the conversion

    // nlohmann's object keeps its members sorted by name (byte order).
    for (const auto& member : document.items()) {
        if (!loadEntry(table, member.key(), member.value())) return false;
    }
    return true;
}

}  // namespace services::spawnery
