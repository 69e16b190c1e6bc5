// Outcome of a result-file operation: a status, the value the operation
// worked on (for file operations the path) and an English error text.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

#include "services/job_records/job_status.h"

namespace daravowrapper {

template <typename T>
struct Result {
    Status status = Status::Error;
    T value{};
    std::string errorMsg;

    bool ok() const { return status == Status::Ok; }
};

template <typename T>
Result<T> makeResult(Status status, T value, std::string errorMsg = {}) {
    return Result<T>{status, std::move(value), std::move(errorMsg)};
}

}  // namespace daravowrapper

// Log text of a status: "Ok", "Error", "Abort", "{unknown status value}".
template <>
struct fmt::formatter<daravowrapper::Status> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(daravowrapper::Status status, FormatContext& ctx) const -> decltype(ctx.out()) {
        fmt::string_view text = "{unknown status value}";
        switch (status) {
            case daravowrapper::Status::Ok: text = "Ok"; break;
            case daravowrapper::Status::Error: text = "Error"; break;
            case daravowrapper::Status::Abort: text = "Abort"; break;
        }
        return fmt::formatter<fmt::string_view>::format(text, ctx);
    }
};

// "[daravowrapper::Result = status:Ok, value:..., errorMsg:...]".
template <typename T>
struct fmt::formatter<daravowrapper::Result<T>> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }

    template <typename FormatContext>
    auto format(const daravowrapper::Result<T>& result, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::format_to(ctx.out(), "[daravowrapper::Result = status:{}, value:{}, errorMsg:{}]",
                              result.status, result.value, result.errorMsg);
    }
};
