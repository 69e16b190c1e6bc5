// Values of the reporter: the structured data an event, a breadcrumb or the
// user context is made of. A value is a JSON tree; objects keep their keys in
// ascending order.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

using rpt_value = nlohmann::json;

rpt_value rpt_value_new_null();
rpt_value rpt_value_new_object();
rpt_value rpt_value_new_string(const std::string& text);
rpt_value rpt_value_new_int32(std::int32_t number);
rpt_value rpt_value_new_double(double number);
rpt_value rpt_value_new_bool(int flag);

// Stores `value` under `key` in `object`, replacing what was there.
// 0 on success; non-zero when `object` is not an object or `key` is null.
int rpt_value_set_by_key(rpt_value& object, const char* key, rpt_value value);

// A new event: an object holding a fresh "event_id" (32 hexadecimal digits)
// and the "timestamp" of its creation.
rpt_value rpt_value_new_event();

// A new breadcrumb: an object holding "type", "message" and "timestamp".
rpt_value rpt_value_new_breadcrumb(const std::string& type, const std::string& message);

// The current time as ISO 8601 UTC with milliseconds ("2024-05-01T10:20:30.123Z").
std::string rpt_timestamp_now();
