// Reading times with the date library: offsets, the leap second at the end
// of 2016 and GPS time, against calendar arithmetic and the published
// GPS - UTC differences.
#include "services/results/time_parsing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

using daravowrapper::parseTime;

namespace {

// The factor is 64-bit, so products with second counts stay in 64-bit arithmetic; a day alone is
// already 86400 * NS.
constexpr int64_t NS = 1000000000;
// 3657 days of 86400 s: 3652 for ten years with two leap days, plus 5. The expected GPS values
// subtract this before adding the GPS - UTC difference.
constexpr int64_t GPS_EPOCH = 315964800;  // 1980-01-06 after 1970-01-01, s

// Turns calendar fields into seconds since 1970 through timegm(), which reads them as UTC whatever
// the machine's time zone, so the expected values do not depend on the date library. The fields of
// tm count years from 1900 and months from 0: December 2016 becomes 116 and 11.
int64_t unixSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm));
}

// The letters UTC must stand in the text as they are; %Ez then reads an offset with a colon. %T
// also takes a decimal fraction, because the target counts nanoseconds.
const char* const UTC_FORMAT = "%F %T UTC%Ez";

struct UtcRow {
    const char* text;
    std::optional<int64_t> gpsNs;  // nanoseconds since the GPS epoch; none: rejected
};

TEST(ParseTime, UtcTextsAcrossTheEnd2016LeapSecondGiveGpsTime) {
    // GPS - UTC: 17 s through 2016-12-31 23:59:60 UTC, 18 s from 2017-01-01.
    const int64_t lastBefore = unixSeconds(2016, 12, 31, 23, 59, 59);
    // Unix time gives the leap second no number of its own, so newYear equals lastBefore + 1. Only
    // the added 17 or 18 tells 23:59:60 from midnight: counted from the GPS epoch they are
    // 1167264017 s and 1167264018 s.
    const int64_t newYear = unixSeconds(2017, 1, 1, 0, 0, 0);
    // Offsets are subtracted before the leap second is judged: 18:30:00 at -05:30 is midnight UTC
    // and so takes 18 s.
    const UtcRow rows[] = {
        {"2016-12-31 23:59:59 UTC+00:00", (lastBefore - GPS_EPOCH + 17) * NS},
        {"2016-12-31 23:59:59.5 UTC+00:00", (lastBefore - GPS_EPOCH + 17) * NS + NS / 2},
        {"2016-12-31 23:59:60 UTC+00:00", (lastBefore + 1 - GPS_EPOCH + 17) * NS},
        {"2016-12-31 23:59:60.25 UTC+00:00", (lastBefore + 1 - GPS_EPOCH + 17) * NS + NS / 4},
        {"2017-01-01 00:00:00 UTC+00:00", (newYear - GPS_EPOCH + 18) * NS},
        {"2017-01-01 02:59:60 UTC+03:00", (lastBefore + 1 - GPS_EPOCH + 17) * NS},  // same leap second
        {"2017-01-01 03:00:00 UTC+03:00", (newYear - GPS_EPOCH + 18) * NS},
        {"2016-12-31 18:30:00 UTC-05:30", (newYear - GPS_EPOCH + 18) * NS},
        {"2023-05-01 10:20:30 UTC+03:00", (unixSeconds(2023, 5, 1, 7, 20, 30) - GPS_EPOCH + 18) * NS},
        {"2023-05-01 10:20:30.123456789 UTC+03:00",
         (unixSeconds(2023, 5, 1, 7, 20, 30) - GPS_EPOCH + 18) * NS + 123456789},
        {"2023-05-01 10:20:30 UTC+03:00 trailing text",
         (unixSeconds(2023, 5, 1, 7, 20, 30) - GPS_EPOCH + 18) * NS},
        {"2016-06-30 23:59:60 UTC+00:00", std::nullopt},  // no leap second then
        {"2016-12-31 23:59:61 UTC+00:00", std::nullopt},
        {"2023-05-01 10:20 UTC+03:00", std::nullopt},  // no seconds
        {"2023-05-01 10:20:30", std::nullopt},         // no offset
        {"2023-02-30 10:20:30 UTC+00:00", std::nullopt},
        {"", std::nullopt},
        {"2300-01-01 00:00:00 UTC+00:00", std::nullopt},  // beyond 64-bit nanoseconds
        {"1600-01-01 00:00:00 UTC+00:00", std::nullopt},
    };
    for (const UtcRow& r : rows) {
        SCOPED_TRACE(r.text);
        const auto utc = parseTime<date::utc_clock>(r.text, UTC_FORMAT);
        // ASSERT_EQ leaves the test on a mismatch, so past this line both sides hold a value or
        // neither does, and the dereferences below are valid.
        ASSERT_EQ(utc.has_value(), r.gpsNs.has_value());
        if (!utc) continue;
        // utc_clock counts leap seconds from 1970 and GPS time starts after nine of them. Late in
        // 2016 the count is 26 ahead of Unix time, which gives 26 - 9 = 17; after the leap second
        // it is 27 - 9 = 18.
        const auto gps = date::clock_cast<date::gps_clock>(*utc);
        EXPECT_EQ(gps.time_since_epoch().count(), *r.gpsNs);
    }
}

TEST(ParseTime, LocalAndSystemClocks) {
    // The reading taken as if it were UTC, with no offset applied; the local and system results
    // below are both measured against it.
    const int64_t wall = unixSeconds(2023, 5, 1, 10, 20, 30) * NS;
    // The local clock keeps the wall-clock reading and ignores the offset.
    auto local = parseTime<date::local_t>("2023-05-01 10:20:30 UTC+03:00", UTC_FORMAT);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->time_since_epoch().count(), wall);
    // The same wall-clock second without an offset, plus a fraction: .125 s is NS / 8, or
    // 125000000 ns.
    local = parseTime<date::local_t>("2023-05-01 10:20:30.125", "%F %T");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->time_since_epoch().count(), wall + NS / 8);
    local = parseTime<date::local_t>("2023-05-01T10:20:30", "%Y-%m-%dT%H:%M:%S");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->time_since_epoch().count(), wall);
    // Colons in the date do not match the hyphens of the format, so the parse fails and gives no
    // value.
    EXPECT_FALSE(parseTime<date::local_t>("2023:05:01 10:20:30", "%Y-%m-%dT%H:%M:%S"));

    // The system clock subtracts the offset and has no leap seconds.
    const auto sys = parseTime<std::chrono::system_clock>("2023-05-01 10:20:30 UTC+03:00", UTC_FORMAT);
    ASSERT_TRUE(sys);
    // 10:20:30 at +03:00 is 07:20:30 UTC, three hours below the wall-clock count.
    EXPECT_EQ(sys->time_since_epoch().count(), wall - 3 * 3600 * NS);
}

// Capture times as the metadata toolkit and cameras write them; expected
// instants from calendar arithmetic (timegm).
TEST(ParseMetadataDateTime, XmpAndExifFormsWithOptionalSecondsFractionAndZone) {
    // 14:01:00 is the common reference. Rows with a designator expect the instant after the offset
    // is taken off: 16:31+02:30 is 14:01 UTC with 150 minutes, and 09:01-05:00 is 14:01 UTC with
    // -300.
    const int64_t minute = unixSeconds(2015, 7, 31, 14, 1, 0) * NS;
    const struct {
        const char* text;
        std::optional<int64_t> ns;       // none: rejected
        std::optional<int> offsetMinutes;  // none: no designator
    } rows[] = {
        {"2015-07-31T14:01", minute, std::nullopt},  // the XMP date format leaves out zero seconds
        {"2015-07-31T14:01:00", minute, std::nullopt},
        {"2015-07-31T14:00:59", minute - NS, std::nullopt},
        {"2015-07-31T14:01:00.25", minute + NS / 4, std::nullopt},
        {"2015-07-31T14:01:07.5", minute + 7 * NS + NS / 2, std::nullopt},
        {"2015-07-31T14:01:00.1234567891", minute + 123456789, std::nullopt},
        {"2015-07-31T14:01Z", minute, 0},
        {"2015-07-31T14:01:00Z", minute, 0},
        {"2015-07-31T16:01:00+02:00", minute, 120},
        {"2015-07-31T16:31+02:30", minute, 150},
        {"2015-07-31T09:01:00.25-05:00", minute + NS / 4, -300},
        {"2015:07:31 14:01:00", minute, std::nullopt},  // EXIF's own form
        {"2015:07:31 14:01", minute, std::nullopt},
        {"2015:07:31 15:01:00+01:00", minute, 60},
        {"2016-12-31T23:59:59", unixSeconds(2016, 12, 31, 23, 59, 59) * NS, std::nullopt},
        {"2015-07-31", unixSeconds(2015, 7, 31, 0, 0, 0) * NS, std::nullopt},  // midnight: the date alone
        {"2015-07-31T00:00:00.5", unixSeconds(2015, 7, 31, 0, 0, 0) * NS + NS / 2, std::nullopt},
        {"2015:07:31", std::nullopt, std::nullopt},
        {"2015-07", std::nullopt, std::nullopt},
        {"2015-07-31Z", std::nullopt, std::nullopt},
        {"2015-07-31T14", std::nullopt, std::nullopt},
        {"2015-07-31T14:01.5", std::nullopt, std::nullopt},  // a fraction without seconds
        {"2015-07-31T14:01:60", std::nullopt, std::nullopt},
        {"2015-07-31T24:00:00", std::nullopt, std::nullopt},
        {"2015-07-31T14:61:00", std::nullopt, std::nullopt},
        {"2015-02-30T14:01:00", std::nullopt, std::nullopt},
        {"2015-07-31T14:01:00+0200", std::nullopt, std::nullopt},
        {"2015-07-31T14:01:00+02", std::nullopt, std::nullopt},
        {"2015-07-31T14:01:00 trailing", std::nullopt, std::nullopt},
        {"2015-07-31 14:01:00", std::nullopt, std::nullopt},
        {"    :  :     :  :  ", std::nullopt, std::nullopt},  // EXIF's unknown date
        {"0000:00:00 00:00:00", std::nullopt, std::nullopt},
        {"2300-01-01T00:00:00", std::nullopt, std::nullopt},  // beyond 64-bit nanoseconds
        {"", std::nullopt, std::nullopt},
    };
    // Rows such as 24:00:00, 14:61:00 and 2015-02-30 have the right digits and separators, so they
    // pass the regular expression and must be turned down by parseTime().
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const auto read = daravowrapper::parseMetadataDateTime(r.text);
        ASSERT_EQ(read.has_value(), r.ns.has_value());
        if (!read) continue;
        EXPECT_EQ(read->time.time_since_epoch().count(), *r.ns);
        // Presence is compared before the value because "Z" and no designator give the same
        // instant but different results: an offset of 0 against none.
        ASSERT_EQ(read->offset.has_value(), r.offsetMinutes.has_value());
        if (read->offset) {
            EXPECT_EQ(read->offset->count(), *r.offsetMinutes);
        }
    }
}

}  // namespace
