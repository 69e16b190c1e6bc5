// The messages of the job stream that the job services share: progress
// reports while a job runs, then the job's outcome.
#pragma once

#include <optional>

#include "services/common/progress.h"
#include "services/common/utf8_text.h"
#include "services/results/result.h"
#include "status.pb.h"

namespace services::common {

// Ok -> OK, Error -> ERROR, Abort -> ABORT; any other value gives no value
// (and a warning).
std::optional<vexalstudio::Status::Result::ResultType> toResultType(daravowrapper::Status status);

// The job's outcome as the stream's last message: the result type of its
// status and its error text (valid UTF-8: validUtf8); no value where
// toResultType gives none.
template <typename T>
std::optional<vexalstudio::Status> toResultStatus(const daravowrapper::Result<T>& result) {
    const auto type = toResultType(result.status);
    if (!type) return std::nullopt;
    vexalstudio::Status status;
    status.mutable_result()->set_value(*type);
    status.mutable_result()->set_error_message(validUtf8(result.errorMsg));
    return status;
}

// A progress report of a job as the stream's progress part, its text valid
// UTF-8 (validUtf8).
vexalstudio::Status::Progress toProgressMessage(const daravowrapper::Progress& progress);

}  // namespace services::common
