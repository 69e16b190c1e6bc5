#include "reporter_value.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

std::string newEventId() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    // Random (version 4) identifier with the standard variant bits.
    high = (high & ~0xF000ull) | 0x4000ull;
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

}  // namespace

std::string rpt_timestamp_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

rpt_value rpt_value_new_null() { return rpt_value(); }

rpt_value rpt_value_new_object() { return rpt_value::object(); }

rpt_value rpt_value_new_string(const std::string& text) { return rpt_value(text); }

rpt_value rpt_value_new_int32(std::int32_t number) { return rpt_value(number); }

rpt_value rpt_value_new_double(double number) { return rpt_value(number); }

rpt_value rpt_value_new_bool(int flag) { return rpt_value(flag != 0); }

int rpt_value_set_by_key(rpt_value& object, const char* key, rpt_value value) {
    if (!object.is_object() || key == nullptr) return 1;
    object[key] = std::move(value);
    return 0;
}

rpt_value rpt_value_new_event() {
    rpt_value event = rpt_value::object();
    event["event_id"] = newEventId();
    event["timestamp"] = rpt_timestamp_now();
    return event;
}

rpt_value rpt_value_new_breadcrumb(const std::string& type, const std::string& message) {
    rpt_value crumb = rpt_value::object();
    crumb["type"] = type;
    crumb["message"] = message;
    crumb["timestamp"] = rpt_timestamp_now();
    return crumb;
}
