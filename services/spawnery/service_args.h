// The command line of a service program, built from its table entry.
#pragma once

#include "services/spawnery/service_table.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace services::spawnery {

class ServiceArgsBuilder {
public:
    // The values the factory can hand to a child, named in "arg_keys".
    enum class ArgumentKind {
        Channel = 0,  // "channel": the address the child is to listen on
        LogFile = 1,  // "logfile": the log file the child is to write
        Parent = 2    // "parent": the factory's own process id
    };
    using Overrides = std::unordered_map<ArgumentKind, std::string>;

    // An override replaces the value the builder would derive, even when it
    // is empty.
    explicit ServiceArgsBuilder(ServiceSettings settings, Overrides overrides = {});

    // The argument vector, program first: the entry's executable resolved
    // beside the factory (unless absolute), then for each "arg_keys" entry in
    // ascending order of its name the switch and the value, left out when
    // the value is empty or the name is no argument kind.
    std::vector<std::string> build() const;

    // The value for `kind` (possibly empty).
    std::string argumentValue(ArgumentKind kind) const;

    // The kind named `name` ("channel", "logfile", "parent"); no value otherwise.
    static std::optional<ArgumentKind> argumentKinds(const std::string& name);

private:
    ServiceSettings m_settings;
    Overrides m_overrides;
};

}  // namespace services::spawnery
