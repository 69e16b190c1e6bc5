/*
 * Converts job statuses and progress reports into the protobuf messages of the job stream.
 */
#include "services/common/result_type.h"

#include <spdlog/spdlog.h>

namespace services::common {

std::optional<vexalstudio::Status::Result::ResultType> toResultType(daravowrapper::Status status) {
    switch (status) {
        case daravowrapper::Status::Ok: return vexalstudio::Status::Result::OK;
        case daravowrapper::Status::Error: return vexalstudio::Status::Result::ERROR;
        case daravowrapper::Status::Abort: return vexalstudio::Status::Result::ABORT;
    }
    // Reached by a value outside the three enumerators, such as one cast from an integer; the
    // number is logged since it has no name.
    spdlog::warn("Failed to convert Status to ResultType. Unknown status `{}`", static_cast<int>(status));
    return std::nullopt;
}

vexalstudio::Status::Progress toProgressMessage(const daravowrapper::Progress& progress) {
    vexalstudio::Status::Progress message;
    // Passed on as it is, with no clamping to the 0 to 1 range.
    message.set_value(progress.value);
    message.set_message(validUtf8(progress.message));
    message.set_indeterminate(progress.indeterminate);
    return message;
}

}  // namespace services::common
