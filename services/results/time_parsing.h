// Reading a date and time from text with the date library, onto the clock
// the caller names: date::utc_clock (counts leap seconds; date::clock_cast
// takes it to GPS time), std::chrono::system_clock, or date::local_t (a
// wall-clock reading not yet placed in a time zone).
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <optional>
#include <string>

namespace daravowrapper {

template <typename Clock>
using NanosecondTime = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

// Reads `text` with `format` (the date library's parse flags, e.g.
// "%F %T UTC%Ez", "%F %T", "%Y-%m-%dT%H:%M:%S") onto `Clock`. No value when
// the text does not match the format or its date lies outside what signed
// 64-bit nanoseconds hold (years 1678 to 2261); text after the matched part
// is ignored. An offset read with %Ez or %z is subtracted on the UTC and
// system clocks and ignored on the local clock; on the UTC clock a seconds
// field of 60 is accepted only at a leap second.
template <typename Clock>
std::optional<NanosecondTime<Clock>> parseTime(const std::string& text, const std::string& format);

// A date and time as photograph metadata writes it: the XMP form
// "YYYY-MM-DDThh:mm" or EXIF's "YYYY:MM:DD hh:mm", each with ":ss" and a
// decimal fraction of the second optional (the XMP date format leaves out
// zero seconds) and a time-zone designator "Z", "+hh:mm" or "-hh:mm"
// optional; the XMP form also as a date alone, midnight (so the XMP date
// format writes 00:00:00). The whole text must be such a form; seconds run
// to 59.
struct MetadataDateTime {
    // The instant: the reading less the offset where one is given, else the
    // reading itself as if in UTC.
    NanosecondTime<std::chrono::system_clock> time;
    std::optional<std::chrono::minutes> offset;  // as given; none without a designator
};
std::optional<MetadataDateTime> parseMetadataDateTime(const std::string& text);

extern template std::optional<NanosecondTime<date::utc_clock>> parseTime<date::utc_clock>(const std::string&,
                                                                                          const std::string&);
extern template std::optional<NanosecondTime<std::chrono::system_clock>> parseTime<std::chrono::system_clock>(
    const std::string&, const std::string&);
extern template std::optional<NanosecondTime<date::local_t>> parseTime<date::local_t>(const std::string&,
                                                                                      const std::string&);

}  // namespace daravowrapper
