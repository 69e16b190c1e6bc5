// The outcome of a job as the result type of the job stream's last message.
#pragma once

#include <optional>

#include "services/results/result.h"
#include "status.pb.h"

namespace services::common {

// Ok -> OK, Error -> ERROR, Abort -> ABORT; any other value gives no value
// (and a warning).
std::optional<vexalstudio::Status::Result::ResultType> toResultType(daravowrapper::Status status);

}  // namespace services::common
