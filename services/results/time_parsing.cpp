// GCC 12 warns about a variable of the date library's parser that it cannot
// prove initialised; the library sets it before every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "services/results/time_parsing.h"

#include <locale>
#include <regex>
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

std::optional<MetadataDateTime> parseMetadataDateTime(const std::string& text) {
    // Date, hours and minutes; seconds; their fraction; the designator.
    static const std::regex form(
        R"(^(\d{4}-\d{2}-\d{2}T|\d{4}:\d{2}:\d{2} )(\d{2}:\d{2})(:\d{2})?(\.\d+)?(Z|[+-]\d{2}:\d{2})?$)");
    // A date alone: midnight, which the XMP date format writes so.
    static const std::regex dateAlone(R"(^\d{4}-\d{2}-\d{2}$)");
    if (std::regex_match(text, dateAlone)) return parseMetadataDateTime(text + "T00:00");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    if (m[4].matched && !m[3].matched) return std::nullopt;  // a fraction of no seconds
    std::string date = m[1].str().substr(0, 10);
    date[4] = date[7] = '-';
    const std::string seconds = m[3].matched ? m[3].str() : ":00";
    if (seconds > ":59") return std::nullopt;
    // Nanoseconds hold nine decimals; further ones are dropped.
    const std::string fraction = m[4].matched ? m[4].str().substr(0, 10) : std::string();
    const auto time = parseTime<std::chrono::system_clock>(date + ' ' + m[2].str() + seconds + fraction, "%F %T");
    if (!time) return std::nullopt;
    MetadataDateTime result{*time, std::nullopt};
    if (m[5].matched) {
        const std::string zone = m[5].str();
        std::chrono::minutes offset{0};
        if (zone != "Z") {
            const int hours = std::stoi(zone.substr(1, 2)), minutes = std::stoi(zone.substr(4, 2));
            if (hours > 23 || minutes > 59) return std::nullopt;
            offset = std::chrono::minutes(hours * 60 + minutes) * (zone[0] == '-' ? -1 : 1);
        }
        result.offset = offset;
        result.time -= offset;
    }
    return result;
}

template std::optional<NanosecondTime<date::utc_clock>> parseTime<date::utc_clock>(const std::string&,
                                                                                   const std::string&);
template std::optional<NanosecondTime<std::chrono::system_clock>> parseTime<std::chrono::system_clock>(
    const std::string&, const std::string&);
template std::optional<NanosecondTime<date::local_t>> parseTime<date::local_t>(const std::string&,
                                                                               const std::string&);

}  // namespace daravowrapper
