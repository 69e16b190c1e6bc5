/*
 * Owns the runtime resources in one map and answers from it. The first call of either function
 * builds them, which also starts the antenna file's update check.
 */
#include "resources/runtime_resources.h"

#include "resources/antex_file.h"
#include "resources/lib_magic_database.h"
#include "resources/timezone_database.h"

#include <map>
#include <memory>

namespace core {

namespace {

using Registry = std::map<RuntimeResourceId, std::unique_ptr<RuntimeResource>>;

// Built on first use, in id order; destroyed at process exit.
const Registry& registry() {
    // Needs the application object to exist: without it the bundled paths are empty, and the map
    // is not built a second time.
    static const Registry resources = [] {
        Registry built;
        built.emplace(RuntimeResourceId::AntexFile, std::make_unique<AntexFile>());
        built.emplace(RuntimeResourceId::LibMagicDatabase, std::make_unique<LibMagicDatabase>());
        built.emplace(RuntimeResourceId::TimezoneDatabase, std::make_unique<TimezoneDatabase>());
        return built;
    }();
    return resources;
}

}  // namespace

bool RuntimeResources::allReady() {
    bool ready = true;
    // isReady() stands before the &&, so every resource is asked even after one was not ready.
    for (const auto& [id, resource] : registry()) ready = resource->isReady() && ready;
    return ready;
}

QString RuntimeResources::path(RuntimeResourceId id) {
    const Registry& resources = registry();
    const auto found = resources.find(id);
    return found == resources.end() ? QString() : found->second->path();
}

}  // namespace core
