/*
 * Turns one table entry into the argument vector for a child. build() walks the entry's switches,
 * maps each name to a kind with argumentKinds() and asks argumentValue() for the value, where an
 * override wins over anything derived from the settings.
 */
#include "services/spawnery/service_args.h"

#include "services/common/paths.h"
#include "services/common/process.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace services::spawnery {

ServiceArgsBuilder::ServiceArgsBuilder(ServiceSettings settings, Overrides overrides)
    : m_settings(std::move(settings)), m_overrides(std::move(overrides)) {}

std::optional<ServiceArgsBuilder::ArgumentKind> ServiceArgsBuilder::argumentKinds(const std::string& name) {
    static const std::unordered_map<std::string, ArgumentKind> kinds = {
        {"channel", ArgumentKind::Channel},
        {"logfile", ArgumentKind::LogFile},
        {"parent", ArgumentKind::Parent},
    };
    const auto found = kinds.find(name);
    if (found == kinds.end()) return std::nullopt;
    return found->second;
}

std::string ServiceArgsBuilder::argumentValue(ArgumentKind kind) const {
    const auto overridden = m_overrides.find(kind);
    // An empty override is returned as it is and makes build() drop the switch, so a request
    // without a log path gets no log switch even if logs_dir is set.
    if (overridden != m_overrides.end()) return overridden->second;

    switch (kind) {
    case ArgumentKind::Channel:
        return m_settings.host;
    case ArgumentKind::LogFile: {
        if (m_settings.logs_dir.empty()) return {};
        const std::string directory = common::executableRelativePath(m_settings.logs_dir);
        // For the executable "bin/converter" only "converter" is kept, so the log becomes
        // "converter.log" inside the resolved logs_dir.
        const fs::path program = fs::u8path(m_settings.executable).filename();
        return (fs::u8path(directory) / program).u8string() + ".log";
    }
    case ArgumentKind::Parent:
        return std::to_string(common::currentProcessId());
    }
    return {};
}

std::vector<std::string> ServiceArgsBuilder::build() const {
    std::vector<std::string> arguments;
    arguments.push_back(common::executableRelativePath(m_settings.executable));
    // arg_keys is ordered by name.
    for (const auto& [name, option] : m_settings.arg_keys) {
        const std::optional<ArgumentKind> kind = argumentKinds(name);
        if (!kind) {
            spdlog::warn("Couldn't find an argument with name '{}'", name);
            continue;
        }
        std::string value = argumentValue(*kind);
        // The switch must go together with its value; pushed alone, it would be followed directly
        // by the next switch.
        if (value.empty()) continue;
        arguments.push_back(option);
        arguments.push_back(std::move(value));
    }
    return arguments;
}

}  // namespace services::spawnery
