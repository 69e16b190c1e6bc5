// The factory's table of service programs, read from "services.json" beside
// the factory: which program serves which kind of service, where it is to
// listen, where its log goes by default and which switches it understands.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace services::spawnery {

// The kinds of service the factory can start. These values stay inside the
// factory; requests carry ServiceSpecification.ServiceType (value plus one).
enum class ServiceType { Converter = 0, PostProcessing = 1, StopAndGo = 2, Geotagging = 3 };

// The factory's type for a request's ServiceSpecification.ServiceType number;
// no value for UNKNOWN (0) and anything outside 1..4.
std::optional<ServiceType> serviceTypeFromRequest(int requestType);

// The type named in "services.json" ("converter", "post-processing",
// "stop-and-go", "geotagging"; exact, case-sensitive); no value otherwise.
std::optional<ServiceType> serviceTypeFromName(const std::string& name);

// One entry of the table. Texts are UTF-8.
struct ServiceSettings {
    std::string executable;  // relative to the factory's directory unless absolute
    std::string host;        // the address the child is to listen on ("channel")
    std::string logs_dir;    // default log directory; empty: none
    std::map<std::string, std::string> arg_keys;  // argument kind name -> the child's switch
};

using ServiceTable = std::unordered_map<ServiceType, ServiceSettings>;

// Reads the four members of an entry object; raises nlohmann::json::exception
// when the value is not an object, a member is missing or has the wrong type.
void from_json(const nlohmann::json& value, ServiceSettings& settings);

// Adds the entries of the file at `path` to `table`, visiting the members in
// ascending byte order of their names and stopping at the first bad one
// (entries added before it stay). True when every member was loaded. Every
// problem is logged as a warning.
bool loadServicesSettings(ServiceTable& table, const std::string& path);

}  // namespace services::spawnery
