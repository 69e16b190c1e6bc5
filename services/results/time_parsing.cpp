// GCC 12 warns about a variable of the date library's parser that it cannot
// prove initialised; the library sets it before every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "services/results/time_parsing.h"

#include <locale>
#include <sstream>

namespace daravowrapper {

namespace {

// A signed 64-bit nanosecond count reaches from 1677-09-21 to 2262-04-11;
// dates outside these years would wrap around silently.
constexpr int FIRST_YEAR = 1678;
constexpr int LAST_YEAR = 2261;

bool yearInRange(const std::string& text, const std::string& format) {
    std::istringstream probe(text);
    probe.imbue(std::locale::classic());
    date::fields<std::chrono::nanoseconds> fields{};
    fields.has_tod = true;
    std::chrono::minutes offset{};
    date::from_stream(probe, format.c_str(), fields, static_cast<std::string*>(nullptr), &offset);
    if (probe.fail() || !fields.ymd.year().ok()) return true;  // left to the parse itself
    const int year = static_cast<int>(fields.ymd.year());
    return year >= FIRST_YEAR && year <= LAST_YEAR;
}

}  // namespace

template <typename Clock>
std::optional<NanosecondTime<Clock>> parseTime(const std::string& text, const std::string& format) {
    if (!yearInRange(text, format)) return std::nullopt;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    NanosecondTime<Clock> time{};
    in >> date::parse(format, time);
    if (in.fail() || in.bad()) return std::nullopt;
    return time;
}

template std::optional<NanosecondTime<date::utc_clock>> parseTime<date::utc_clock>(const std::string&,
                                                                                   const std::string&);
template std::optional<NanosecondTime<std::chrono::system_clock>> parseTime<std::chrono::system_clock>(
    const std::string&, const std::string&);
template std::optional<NanosecondTime<date::local_t>> parseTime<date::local_t>(const std::string&,
                                                                               const std::string&);

}  // namespace daravowrapper
