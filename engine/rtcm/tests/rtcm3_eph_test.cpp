// RTCM 3 broadcast ephemeris messages 1019, 1020, 1042/63, 1044, 1045,
// 1046: fields against a hand decode of the message layouts, the repeat and
// option rules, week and day resolution, and recorded ephemeris streams.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "rtcm/rtcm.h"
#include "rtcm3_message_builder.h"
#include "test_data.h"

using rtcm3_test::BitString;
using rtcm3_test::make_rtcm;

namespace {

// Semicircles to radians as the broadcast interface documents define it.
constexpr double GPS_PI = 3.1415926535898;

// ldexp yields an exact power of two, so the scales built from it add no rounding of their own;
// only the factor GPS_PI is inexact.
double p2(int e) { return std::ldexp(1.0, e); }
gnsstime_t gps(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

// The week is dropped, so a time in the wrong week still gives the same result. The tests
// therefore check the week separately.
double tow_of(gnsstime_t t) {
    int w = 0;
    return gnsstime_to_gpsweek(t, &w);
}
// Decoded records hold times on the GPS scale, while message 1042 counts BeiDou seconds. The time
// is converted back first, otherwise the comparison with the raw field would be 14 s off.
double bds_tow_of(gnsstime_t gps_time) {
    int w = 0;
    return gnsstime_to_bdsweek(gnsstime_gps_to_bds(gps_time), &w);
}

// Returns a copy of the first frame with this message number, so a test can edit it freely, or an
// empty vector when the recording has none. The bytes end with the message body and carry no
// parity, so an edited frame needs no new checksum.
std::vector<uint8_t> first_frame(const std::string& path, int number) {
    for (const auto& f : rtcm3_test::scan_frames(vexal::testing::read_file(path))) {
        if (rtcm3_test::frame_number(f) == number) return f;
    }
    return {};
}

// Hands one whole frame straight to decode_rtcm3. The tests read its result as RTCM_EPH when a
// record was stored, 0 when the message was skipped as a repeat or by an option, and -1 when it
// was refused.
int decode_frame(rtcmctr_t* r, const std::vector<uint8_t>& frame) {
    rtcm3_test::load_frame(r, frame);
    return decode_rtcm3(r);
}

// One field of a message layout, in message order: width, kind ('u'
// unsigned, 's' two's complement, 'm' sign and magnitude), scale, and where
// the decoded record keeps it (none: not checked).
template <class Record>
struct Field {
    const char* name;
    int width;
    // check_layout treats a kind other than 'u' and 's' as sign and magnitude, so a mistyped
    // letter is not reported.
    char kind;
    double scale;
    // Turns the record back into the unit of raw times scale, undoing offsets, squares and packed
    // bits. Left empty with nullptr, the field still needs its correct width, because the
    // positions of the fields after it depend on it.
    std::function<double(const Record&)> stored;
};

// Walks the layout from bit 36 (after the message number) and compares each
// stored field with the raw value times its scale. Returns the bit position
// after the last field.
template <class Record>
int check_layout(const std::vector<uint8_t>& frame, const Record& rec,
                 const std::vector<Field<Record>>& layout) {
    // Bit positions count from the first bit of the frame: 24 header bits, then the 12-bit message
    // number, which puts the first field at 36.
    const BitString bits(frame.data(), static_cast<int>(frame.size()));
    int pos = 36;
    for (const Field<Record>& f : layout) {
        double raw = 0.0;
        switch (f.kind) {
            case 'u': raw = static_cast<double>(bits.u(pos, f.width)); break;
            case 's': raw = static_cast<double>(bits.s(pos, f.width)); break;
            default: raw = static_cast<double>(bits.sm(pos, f.width)); break;
        }
        if (f.stored) {
            const double expected = raw * f.scale;
            // The tolerance is relative, since the fields span many orders of magnitude, and
            // leaves room for rounding such as the square root of a squared value. The tiny
            // constant keeps it above zero when the raw value is 0.
            EXPECT_NEAR(f.stored(rec), expected, std::fabs(expected) * 1e-13 + 1e-300) << f.name;
        }
        // Advances for unchecked fields too. A wrong width in a table shifts the later fields and
        // also shows up in the returned end position.
        pos += f.width;
    }
    return pos;
}

using K = kepleph_t;
using G = gloeph_t;

// The satellite number is compared with the PRN directly, so the table relies on GPS satellites
// being numbered from 1. The record keeps the full week, of which the message has the low ten
// bits: 2157 % 1024 = 109. It also keeps the semi-major axis itself, hence the square root. The
// fit flag is left to the test, because the stored value is not the raw bit.
const std::vector<Field<K>> LAYOUT_1019 = {
    {"prn", 6, 'u', 1, [](const K& e) { return e.sat; }},
    {"week", 10, 'u', 1, [](const K& e) { return e.week % 1024; }},
    {"ura", 4, 'u', 1, [](const K& e) { return e.ura; }},
    {"code on L2", 2, 'u', 1, [](const K& e) { return e.code; }},
    {"idot", 14, 's', p2(-43) * GPS_PI, [](const K& e) { return e.idot; }},
    {"iode", 8, 'u', 1, [](const K& e) { return e.iode; }},
    {"toc", 16, 'u', 16, [](const K& e) { return tow_of(e.toc); }},
    {"af2", 8, 's', p2(-55), [](const K& e) { return e.af2; }},
    {"af1", 16, 's', p2(-43), [](const K& e) { return e.af1; }},
    {"af0", 22, 's', p2(-31), [](const K& e) { return e.af0; }},
    {"iodc", 10, 'u', 1, [](const K& e) { return e.iodc; }},
    {"crs", 16, 's', p2(-5), [](const K& e) { return e.crs; }},
    {"delta n", 16, 's', p2(-43) * GPS_PI, [](const K& e) { return e.delta_n; }},
    {"m0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.m0; }},
    {"cuc", 16, 's', p2(-29), [](const K& e) { return e.cuc; }},
    {"e", 32, 'u', p2(-33), [](const K& e) { return e.ecc; }},
    {"cus", 16, 's', p2(-29), [](const K& e) { return e.cus; }},
    {"sqrt a", 32, 'u', p2(-19), [](const K& e) { return std::sqrt(e.a); }},
    {"toe", 16, 'u', 16, [](const K& e) { return e.toe_sow; }},
    {"cic", 16, 's', p2(-29), [](const K& e) { return e.cic; }},
    {"omega0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega0; }},
    {"cis", 16, 's', p2(-29), [](const K& e) { return e.cis; }},
    {"i0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.i0; }},
    {"crc", 16, 's', p2(-5), [](const K& e) { return e.crc; }},
    {"omega", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega; }},
    {"omega dot", 24, 's', p2(-43) * GPS_PI, [](const K& e) { return e.omega_dot; }},
    {"tgd", 8, 's', p2(-31), [](const K& e) { return e.tgd[0]; }},
    {"health", 6, 'u', 1, [](const K& e) { return e.health; }},
    {"L2 P flag", 1, 'u', 1, [](const K& e) { return e.flag; }},
    {"fit flag", 1, 'u', 1, nullptr},
};

// Mostly the quantities of 1019 with the same scales, but in another order: clock and orbit come
// first, and week, accuracy, health and group delay follow near the end. The satellite field
// counts from PRN 192, so raw 1 is PRN 193, the first one the engine numbers.
const std::vector<Field<K>> LAYOUT_1044 = {
    {"prn - 192", 4, 'u', 1, [](const K& e) { return e.sat - sat_from_system(SYS_QZS, 193) + 1; }},
    {"toc", 16, 'u', 16, [](const K& e) { return tow_of(e.toc); }},
    {"af2", 8, 's', p2(-55), [](const K& e) { return e.af2; }},
    {"af1", 16, 's', p2(-43), [](const K& e) { return e.af1; }},
    {"af0", 22, 's', p2(-31), [](const K& e) { return e.af0; }},
    {"iode", 8, 'u', 1, [](const K& e) { return e.iode; }},
    {"crs", 16, 's', p2(-5), [](const K& e) { return e.crs; }},
    {"delta n", 16, 's', p2(-43) * GPS_PI, [](const K& e) { return e.delta_n; }},
    {"m0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.m0; }},
    {"cuc", 16, 's', p2(-29), [](const K& e) { return e.cuc; }},
    {"e", 32, 'u', p2(-33), [](const K& e) { return e.ecc; }},
    {"cus", 16, 's', p2(-29), [](const K& e) { return e.cus; }},
    {"sqrt a", 32, 'u', p2(-19), [](const K& e) { return std::sqrt(e.a); }},
    {"toe", 16, 'u', 16, [](const K& e) { return e.toe_sow; }},
    {"cic", 16, 's', p2(-29), [](const K& e) { return e.cic; }},
    {"omega0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega0; }},
    {"cis", 16, 's', p2(-29), [](const K& e) { return e.cis; }},
    {"i0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.i0; }},
    {"crc", 16, 's', p2(-5), [](const K& e) { return e.crc; }},
    {"omega", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega; }},
    {"omega dot", 24, 's', p2(-43) * GPS_PI, [](const K& e) { return e.omega_dot; }},
    {"idot", 14, 's', p2(-43) * GPS_PI, [](const K& e) { return e.idot; }},
    {"code on L2", 2, 'u', 1, [](const K& e) { return e.code; }},
    {"week", 10, 'u', 1, [](const K& e) { return e.week % 1024; }},
    {"ura", 4, 'u', 1, [](const K& e) { return e.ura; }},
    {"health", 6, 'u', 1, [](const K& e) { return e.health; }},
    {"tgd", 8, 's', p2(-31), [](const K& e) { return e.tgd[0]; }},
    {"iodc", 10, 'u', 1, [](const K& e) { return e.iodc; }},
    {"fit flag", 1, 'u', 1, nullptr},
};

// Widths and scales differ from the GPS table, so rows cannot be copied across. Reference times
// count 8 s units of BeiDou time and go through bds_tow_of. The ages of data, AODE and AODC, are
// stored in iode and iodc, and the two group delays have a decimal scale instead of a power of
// two.
const std::vector<Field<K>> LAYOUT_1042 = {
    {"prn", 6, 'u', 1, [](const K& e) { return e.sat - sat_from_system(SYS_CMP, 1) + 1; }},
    {"week", 13, 'u', 1, [](const K& e) { return e.week % 8192; }},
    {"urai", 4, 'u', 1, [](const K& e) { return e.ura; }},
    {"idot", 14, 's', p2(-43) * GPS_PI, [](const K& e) { return e.idot; }},
    {"aode", 5, 'u', 1, [](const K& e) { return e.iode; }},
    {"toc", 17, 'u', 8, [](const K& e) { return bds_tow_of(e.toc); }},
    {"a2", 11, 's', p2(-66), [](const K& e) { return e.af2; }},
    {"a1", 22, 's', p2(-50), [](const K& e) { return e.af1; }},
    {"a0", 24, 's', p2(-33), [](const K& e) { return e.af0; }},
    {"aodc", 5, 'u', 1, [](const K& e) { return e.iodc; }},
    {"crs", 18, 's', p2(-6), [](const K& e) { return e.crs; }},
    {"delta n", 16, 's', p2(-43) * GPS_PI, [](const K& e) { return e.delta_n; }},
    {"m0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.m0; }},
    {"cuc", 18, 's', p2(-31), [](const K& e) { return e.cuc; }},
    {"e", 32, 'u', p2(-33), [](const K& e) { return e.ecc; }},
    {"cus", 18, 's', p2(-31), [](const K& e) { return e.cus; }},
    {"sqrt a", 32, 'u', p2(-19), [](const K& e) { return std::sqrt(e.a); }},
    {"toe", 17, 'u', 8, [](const K& e) { return bds_tow_of(e.toe); }},
    {"cic", 18, 's', p2(-31), [](const K& e) { return e.cic; }},
    {"omega0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega0; }},
    {"cis", 18, 's', p2(-31), [](const K& e) { return e.cis; }},
    {"i0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.i0; }},
    {"crc", 18, 's', p2(-6), [](const K& e) { return e.crc; }},
    {"omega", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega; }},
    {"omega dot", 24, 's', p2(-43) * GPS_PI, [](const K& e) { return e.omega_dot; }},
    {"tgd1", 10, 's', 1e-10, [](const K& e) { return e.tgd[0]; }},
    {"tgd2", 10, 's', 1e-10, [](const K& e) { return e.tgd[1]; }},
    {"sath1", 1, 'u', 1, [](const K& e) { return e.health; }},
};

// Messages 1045 (F/NAV) and 1046 (I/NAV) share the fields up to the first group delay and differ
// only in the tail. The record counts weeks as GPS does, 1024 ahead of the Galileo count: message
// week 1133 is stored as 2157. Reference times come in units of 60 s.
std::vector<Field<K>> galileo_layout(bool fnav) {
    std::vector<Field<K>> l = {
        {"prn", 6, 'u', 1, [](const K& e) { return e.sat - sat_from_system(SYS_GAL, 1) + 1; }},
        {"week", 12, 'u', 1, [](const K& e) { return e.week - 1024; }},
        {"iodnav", 10, 'u', 1, [](const K& e) { return e.iode; }},
        {"sisa", 8, 'u', 1, [](const K& e) { return e.ura; }},
        {"idot", 14, 's', p2(-43) * GPS_PI, [](const K& e) { return e.idot; }},
        {"toc", 14, 'u', 60, [](const K& e) { return tow_of(e.toc); }},
        {"af2", 6, 's', p2(-59), [](const K& e) { return e.af2; }},
        {"af1", 21, 's', p2(-46), [](const K& e) { return e.af1; }},
        {"af0", 31, 's', p2(-34), [](const K& e) { return e.af0; }},
        {"crs", 16, 's', p2(-5), [](const K& e) { return e.crs; }},
        {"delta n", 16, 's', p2(-43) * GPS_PI, [](const K& e) { return e.delta_n; }},
        {"m0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.m0; }},
        {"cuc", 16, 's', p2(-29), [](const K& e) { return e.cuc; }},
        {"e", 32, 'u', p2(-33), [](const K& e) { return e.ecc; }},
        {"cus", 16, 's', p2(-29), [](const K& e) { return e.cus; }},
        {"sqrt a", 32, 'u', p2(-19), [](const K& e) { return std::sqrt(e.a); }},
        {"toe", 14, 'u', 60, [](const K& e) { return e.toe_sow; }},
        {"cic", 16, 's', p2(-29), [](const K& e) { return e.cic; }},
        {"omega0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega0; }},
        {"cis", 16, 's', p2(-29), [](const K& e) { return e.cis; }},
        {"i0", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.i0; }},
        {"crc", 16, 's', p2(-5), [](const K& e) { return e.crc; }},
        {"omega", 32, 's', p2(-31) * GPS_PI, [](const K& e) { return e.omega; }},
        {"omega dot", 24, 's', p2(-43) * GPS_PI, [](const K& e) { return e.omega_dot; }},
        {"bgd e5a/e1", 10, 's', p2(-32), [](const K& e) { return e.tgd[0]; }},
    };
    // F/NAV has one signal's status. Its validity is packed into bit 3 of health and its two
    // health bits into bits 4 and 5.
    if (fnav) {
        l.push_back({"e5a health", 2, 'u', 1, [](const K& e) { return (e.health >> 4) & 3; }});
        l.push_back({"e5a validity", 1, 'u', 1, [](const K& e) { return (e.health >> 3) & 1; }});
    } else {
        // I/NAV packs two signals into the same health word: E1-B in bits 0 to 2 and E5b in bits 6
        // to 8. For example, E5b health 1 with validity 0 and E1-B health 2 with validity 1 give
        // 128 + 4 + 1 = 133.
        l.push_back({"bgd e5b/e1", 10, 's', p2(-32), [](const K& e) { return e.tgd[1]; }});
        l.push_back({"e5b health", 2, 'u', 1, [](const K& e) { return (e.health >> 7) & 3; }});
        l.push_back({"e5b validity", 1, 'u', 1, [](const K& e) { return (e.health >> 6) & 1; }});
        l.push_back({"e1b health", 2, 'u', 1, [](const K& e) { return (e.health >> 1) & 3; }});
        l.push_back({"e1b validity", 1, 'u', 1, [](const K& e) { return e.health & 1; }});
    }
    return l;
}

// The signed fields are sign and magnitude, not two's complement. Position, velocity and
// acceleration are sent in kilometres and stored in metres, hence the factor 1e3. The channel is
// sent with 7 added, so raw 0 is channel -7. The tb interval number doubles as the issue of data
// in iode. The table stops at tau n, the last field compared.
const std::vector<Field<G>> LAYOUT_1020 = {
    {"slot", 6, 'u', 1, [](const G& g) { return g.sat - sat_from_system(SYS_GLO, 1) + 1; }},
    {"channel + 7", 5, 'u', 1, [](const G& g) { return g.frq + 7; }},
    {"almanac health", 1, 'u', 1, nullptr},
    {"health availability", 1, 'u', 1, nullptr},
    {"P1", 2, 'u', 1, nullptr},
    {"tk hours", 5, 'u', 1, nullptr},
    {"tk minutes", 6, 'u', 1, nullptr},
    {"tk 30 s", 1, 'u', 1, nullptr},
    {"Bn", 1, 'u', 1, [](const G& g) { return g.health; }},
    {"P2", 1, 'u', 1, nullptr},
    {"tb", 7, 'u', 1, [](const G& g) { return g.iode; }},
    {"x dot", 24, 'm', p2(-20) * 1e3, [](const G& g) { return g.vel[0]; }},
    {"x", 27, 'm', p2(-11) * 1e3, [](const G& g) { return g.pos[0]; }},
    {"x dot dot", 5, 'm', p2(-30) * 1e3, [](const G& g) { return g.acc[0]; }},
    {"y dot", 24, 'm', p2(-20) * 1e3, [](const G& g) { return g.vel[1]; }},
    {"y", 27, 'm', p2(-11) * 1e3, [](const G& g) { return g.pos[1]; }},
    {"y dot dot", 5, 'm', p2(-30) * 1e3, [](const G& g) { return g.acc[1]; }},
    {"z dot", 24, 'm', p2(-20) * 1e3, [](const G& g) { return g.vel[2]; }},
    {"z", 27, 'm', p2(-11) * 1e3, [](const G& g) { return g.pos[2]; }},
    {"z dot dot", 5, 'm', p2(-30) * 1e3, [](const G& g) { return g.acc[2]; }},
    {"P3", 1, 'u', 1, nullptr},
    {"gamma n", 11, 'm', p2(-40), [](const G& g) { return g.gamn; }},
    {"P", 2, 'u', 1, nullptr},
    {"ln", 1, 'u', 1, nullptr},
    {"tau n", 22, 'm', p2(-30), [](const G& g) { return g.taun; }},
};

// Reads exactly three elements.
double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Restores the engine clock offset when a test has moved it.
class ClockShift {
public:
    // The shift is measured in the initializer, before the body moves the clock. Swapping the two
    // would record a shift of about zero and leave the clock moved.
    explicit ClockShift(gnsstime_t to) : shift_(gnsstime_diff(to, gnsstime_now())) {
        gnsstime_set_now(to);
    }
    // Subtracts the shift from the current time instead of restoring a saved time, so time that
    // passed meanwhile is kept: moved 100 s ahead and destroyed 5 s later, the clock ends 5 s
    // after its start. A destructor also runs when a failed ASSERT leaves the test early.
    ~ClockShift() { gnsstime_set_now(gnsstime_add(gnsstime_now(), -shift_)); }

private:
    double shift_;
};

}  // namespace

// ------------------------------------------------------------ hand decodes

// Single messages recorded in May 2021 (GPS week 2157, BeiDou week 801).
TEST(RtcmEphemeris, FieldsMatchAHandDecodeOfEachMessage) {
    // Second 417000 is Thursday 19:50 of that week. Each control gets this time before decoding,
    // because the truncated weeks and the GLONASS time of day are resolved against it.
    const gnsstime_t when = gps(2157, 417000.0);
    {
        VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1019.rtcm");
        auto r = make_rtcm();
        r->time = when;
        const auto f = first_frame(path, 1019);
        // An ASSERT, not an EXPECT: last_eph_sat is used as an index on the next line and is
        // meaningful only after a record was stored.
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
        // The walk must end after 24 header bits and 488 message bits, at 512. The two 12s stand
        // for the message number, which the walk skips, and cancel out.
        EXPECT_EQ(check_layout(f, e, LAYOUT_1019), 24 + 12 + 488 - 12);
        EXPECT_EQ(e.week, 2157);
        // The fit flag is the last of the 512 bits, at position 511. A set flag is stored as 0 and
        // a clear one as 4 hours.
        EXPECT_EQ(e.fit, BitString(f.data(), int(f.size())).u(511, 1) ? 0.0 : 4.0);
        EXPECT_EQ(gnsstime_diff(e.toe, gps(2157, e.toe_sow)), 0.0);
        // The message has no transmission time, so the record takes the control's time.
        EXPECT_EQ(gnsstime_diff(e.ttr, when), 0.0);
        EXPECT_NEAR(std::sqrt(e.a) * std::sqrt(e.a), 26.56e6, 0.05e6);  // GPS orbit radius
    }
    {
        VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1044.rtcm");
        auto r = make_rtcm();
        r->time = when;
        const auto f = first_frame(path, 1044);
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
        // The 485 message bits do not fill whole bytes, so the walk ends at 509, ahead of the
        // padding.
        EXPECT_EQ(check_layout(f, e, LAYOUT_1044), 24 + 485);
        EXPECT_EQ(e.week, 2157);
        // Unlike 1019, this layout has no L2 P flag to fill the member.
        EXPECT_EQ(e.flag, 0);
        // The fit-interval flag in the engine's form of QZSS records (1: flag 0).
        EXPECT_EQ(e.fit, BitString(f.data(), int(f.size())).u(508, 1) ? 2.0 : 1.0);
        EXPECT_NEAR(e.a, 42.16e6, 0.05e6);  // geosynchronous
    }
    {
        VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1042.rtcm");
        auto r = make_rtcm();
        r->time = when;
        const auto f = first_frame(path, 1042);
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
        EXPECT_EQ(check_layout(f, e, LAYOUT_1042), 24 + 511);
        // The record keeps BeiDou's own week count, 1356 below the GPS one, although its toe and
        // toc are on the GPS time scale.
        EXPECT_EQ(e.week, 801);
        // BeiDou time runs 14 s behind GPS time.
        EXPECT_EQ(gnsstime_diff(e.toe, gps(2157, e.toe_sow + 14.0)), 0.0);
        EXPECT_NEAR(e.a, 27.91e6, 0.05e6);  // BeiDou MEO
    }
    {
        VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1046.rtcm");
        auto r = make_rtcm();
        r->time = when;
        const auto f = first_frame(path, 1046);
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
        EXPECT_EQ(check_layout(f, e, galileo_layout(false)), 24 + 502);
        EXPECT_EQ(e.week, 2157);
        // The I/NAV value is 512 + 1. The F/NAV test below expects 258, or 256 + 2, so the member
        // tells which message a record came from.
        EXPECT_EQ(e.code, 513);
        EXPECT_NEAR(e.a, 29.60e6, 0.05e6);
    }
    {
        VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1020.rtcm");
        auto r = make_rtcm();
        r->time = when;
        const auto f = first_frame(path, 1020);
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        // GLONASS records sit in an array of their own, indexed by slot minus one and not by
        // satellite number. The next check ties this fixed index to the satellite just decoded.
        const gloeph_t& g = r->nav.geph[14];  // slot 15
        EXPECT_EQ(g.sat, r->last_eph_sat);
        check_layout(f, g, LAYOUT_1020);
        EXPECT_NEAR(norm3(g.pos), 25.51e6, 0.05e6);  // GLONASS orbit radius
        // Earth-fixed velocity plus the earth's rotation: the orbital speed.
        const double w = 7.292115e-5;
        // Adds the cross product of the rotation vector (0, 0, w) and the position. The correction
        // reaches w times 25.51e6 m, about 1860 m/s, far more than the 20 m/s tolerance below, so
        // a wrong sign or swapped axis would show.
        const double inertial[3] = {g.vel[0] - w * g.pos[1], g.vel[1] + w * g.pos[0], g.vel[2]};
        EXPECT_NEAR(norm3(inertial), 3.95e3, 0.02e3);
    }
}

// Septentrio stream of February 2018 (GPS week 1982).
TEST(RtcmEphemeris, GalileoFnavMatchesAHandDecode) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/gnssconv_sept.rtcm");
    auto r = make_rtcm();
    // The control has to be set to the week of this recording, not to that of the single messages
    // above.
    r->time = gps(1982, 240000.0);
    const auto f = first_frame(path, 1045);
    ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
    const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
    // 489 message bits: the 1046 layout without the second group delay and the second signal's
    // status, 13 bits less.
    EXPECT_EQ(check_layout(f, e, galileo_layout(true)), 24 + 489);
    EXPECT_EQ(e.code, 258);
    EXPECT_EQ(e.week, 1982);
    // The message has a single issue number, IODnav, which is stored in iode.
    EXPECT_EQ(e.iodc, 0);
}

// ------------------------------------------------------------ rules

TEST(RtcmEphemeris, RepeatsAreDroppedUnlessEveryEphemerisIsWanted) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1019.rtcm");
    const auto f = first_frame(path, 1019);
    auto r = make_rtcm();
    r->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(r.get(), f), RTCM_EPH);
    // The control remembers the record stored a line earlier. Nothing new is reported, but the
    // repeat is not an error either.
    EXPECT_EQ(decode_frame(r.get(), f), 0);  // same IODE
    auto changed = f;
    // The IODE starts at bit 36 + 6 + 10 + 4 + 2 + 14 = 72. The test needs a value that differs
    // from the recorded one, and 7 does.
    rtcm3_test::set_field(changed, 72, 8, 7);  // new IODE
    EXPECT_EQ(decode_frame(r.get(), changed), RTCM_EPH);
    EXPECT_EQ(r->nav.eph[r->last_eph_sat - 1].iode, 7);

    // A fresh control, so the first decode cannot be affected by records kept in the other one.
    auto all = make_rtcm("-EPHALL");
    all->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(all.get(), f), RTCM_EPH);
    EXPECT_EQ(decode_frame(all.get(), f), RTCM_EPH);
}

TEST(RtcmEphemeris, BeidouRepeatNeedsTheSameToe) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1042.rtcm");
    const auto f = first_frame(path, 1042);
    auto r = make_rtcm();
    r->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(r.get(), f), RTCM_EPH);
    EXPECT_EQ(decode_frame(r.get(), f), 0);
    auto later = f;
    // Position 323 is where the 17-bit toe starts in LAYOUT_1042. The field counts 8 s units:
    // 52200 + 450 = 52650, or second 421200, which is 3600 s after 417600. The issue numbers have
    // only five bits and stay unchanged here, so toe alone must mark the record as new.
    rtcm3_test::set_field(later, 323, 17, 417600 / 8 + 450);  // toe one hour later, same AODE/AODC
    EXPECT_EQ(decode_frame(r.get(), later), RTCM_EPH);
    // Message 63 carries the same layout.
    auto as63 = f;
    // The message number fills bits 24 to 35, right after the frame header.
    rtcm3_test::set_field(as63, 24, 12, 63);
    auto q = make_rtcm();
    q->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(q.get(), as63), RTCM_EPH);
    EXPECT_EQ(q->last_msg_type, 63);
}

TEST(RtcmEphemeris, GlonassRepeatByReferenceTimeAndHealth) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1020.rtcm");
    const auto f = first_frame(path, 1020);
    auto r = make_rtcm();
    r->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(r.get(), f), RTCM_EPH);
    EXPECT_EQ(decode_frame(r.get(), f), 0);
    auto unhealthy = f;
    // Bit 63 is Bn. The reference time stays the same, so this record counts as new only because
    // its health changed.
    rtcm3_test::set_field(unhealthy, 63, 1, 1);
    EXPECT_EQ(decode_frame(r.get(), unhealthy), RTCM_EPH);
    auto next = f;
    // tb counts 15-minute steps of the Moscow day: 94 is 1410 minutes, or 23:30.
    rtcm3_test::set_field(next, 65, 7, 94);  // tb 15 minutes later
    EXPECT_EQ(decode_frame(r.get(), next), RTCM_EPH);
}

TEST(RtcmEphemeris, GalileoServiceOptions) {
    VEXAL_DATA_FILE(sept, "binary/rtcm3/gnssconv_sept.rtcm");
    VEXAL_DATA_FILE(single, "binary/rtcm3/single_msgs/gnssconv_1046.rtcm");
    const auto fnav = first_frame(sept, 1045), inav = first_frame(single, 1046);
    auto r = make_rtcm("-GALINAV");
    r->time = gps(2157, 417000.0);
    // A message of the unwanted service is skipped with 0, not reported as an error.
    EXPECT_EQ(decode_frame(r.get(), fnav), 0);
    EXPECT_EQ(decode_frame(r.get(), inav), RTCM_EPH);
    auto bad = fnav;
    rtcm3_test::set_field(bad, 36, 6, 0);
    // The same unwanted message with satellite number 0 gives -1, so the satellite is checked
    // before the option is applied.
    EXPECT_EQ(decode_frame(r.get(), bad), -1);
    auto q = make_rtcm("-GALFNAV");
    q->time = gps(2157, 417000.0);
    EXPECT_EQ(decode_frame(q.get(), inav), 0);
    EXPECT_EQ(decode_frame(q.get(), fnav), RTCM_EPH);
}

// Ten-bit weeks follow the control's time, not the day the decoder runs.
TEST(RtcmEphemeris, WeekFollowsTheControlTime) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1019.rtcm");
    VEXAL_DATA_FILE(bds, "binary/rtcm3/single_msgs/gnssconv_1042.rtcm");
    const auto f = first_frame(path, 1019), b = first_frame(bds, 1042);
    // Stays in force to the end of the test. With the clock in 2041, a decoder that used it would
    // pick GPS week 3181 in each row, which only the last row expects.
    const ClockShift far_future(gnsstime_from_calendar({2041, 6, 1, 0, 0, 0}));
    // The GPS message holds 2157 % 1024 = 109, so the candidates are 109, 1133, 2157, 3181 and so
    // on, and the one nearest to the control wins. Control week 2500 is 343 weeks from 2157 but
    // 681 from 3181, so 2157 is expected. The BeiDou week also moves by 1024: 801 + 1024 = 1825
    // matches GPS week 3181.
    struct Row {
        int control_week, gps_week, bds_week;
    } rows[] = {{2157, 2157, 801}, {1140, 1133, 801}, {2500, 2157, 801}, {3181, 3181, 1825}};
    for (const Row& row : rows) {
        // Each row needs a new control, or the second decode of the same frame would be dropped as
        // a repeat.
        auto r = make_rtcm();
        r->time = gps(row.control_week, 0.0);
        ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
        EXPECT_EQ(r->nav.eph[r->last_eph_sat - 1].week, row.gps_week) << row.control_week;
        ASSERT_EQ(decode_frame(r.get(), b), RTCM_EPH);
        EXPECT_EQ(r->nav.eph[r->last_eph_sat - 1].week, row.bds_week) << row.control_week;
    }
}

// A frame time late on the Moscow day, received just after 21:00 UTC (the
// Moscow day has turned), belongs to the UTC day of reception.
TEST(RtcmEphemeris, GlonassFrameTimeResolvesToTheNearestDay) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1020.rtcm");
    auto f = first_frame(path, 1020);
    // tk is split over three fields: hours at bit 51, minutes at 56 and a half-minute flag at 62.
    // The flag set to 1 adds the 30 s.
    rtcm3_test::set_field(f, 51, 5, 23);  // tk 23:59:30 Moscow time
    rtcm3_test::set_field(f, 56, 6, 59);
    rtcm3_test::set_field(f, 62, 1, 1);
    // 95 steps of 15 minutes are 1425 minutes, or 23:45.
    rtcm3_test::set_field(f, 65, 7, 95);  // tb 23:45 Moscow time
    auto r = make_rtcm();
    // 2021-05-10 21:00:10 UTC; GPS time is 18 s ahead of UTC since 2017.
    const gnsstime_t utc = gnsstime_from_calendar({2021, 5, 10, 21, 0, 10});
    // The control runs on GPS time, so the leap seconds are added. In Moscow it is now 00:00:10 on
    // 11 May.
    r->time = gnsstime_add(utc, 18.0);
    ASSERT_EQ(decode_frame(r.get(), f), RTCM_EPH);
    const gloeph_t& g = r->nav.geph[14];
    // 23:59:30 in Moscow is 20:59:30 UTC. Placed on the new Moscow day it would lie 86360 s ahead
    // of the control; one day earlier it lies 40 s behind, which is the nearer choice. The frame
    // time comes from tk and toe from tb, and both must take the same step back.
    EXPECT_EQ(gnsstime_diff(g.tof, gnsstime_add(gnsstime_from_calendar({2021, 5, 10, 20, 59, 30}), 18.0)), 0.0);
    EXPECT_EQ(gnsstime_diff(g.toe, gnsstime_add(gnsstime_from_calendar({2021, 5, 10, 20, 45, 0}), 18.0)), 0.0);
}

// ------------------------------------------------------------ malformed input

TEST(RtcmEphemerisMalformed, LengthAndSatelliteChecks) {
    VEXAL_DATA_FILE(g, "binary/rtcm3/single_msgs/gnssconv_1019.rtcm");
    VEXAL_DATA_FILE(j, "binary/rtcm3/single_msgs/gnssconv_1044.rtcm");
    VEXAL_DATA_FILE(c, "binary/rtcm3/single_msgs/gnssconv_1042.rtcm");
    VEXAL_DATA_FILE(e, "binary/rtcm3/single_msgs/gnssconv_1046.rtcm");
    VEXAL_DATA_FILE(r20, "binary/rtcm3/single_msgs/gnssconv_1020.rtcm");
    auto r = make_rtcm();
    r->time = gps(2157, 417000.0);
    struct Row {
        std::vector<uint8_t> frame;
    } rows[] = {{first_frame(g, 1019)}, {first_frame(j, 1044)}, {first_frame(c, 1042)},
                {first_frame(e, 1046)}, {first_frame(r20, 1020)}};
    for (Row& row : rows) {
        // Guards pop_back, which must not be called on an empty vector.
        ASSERT_FALSE(row.frame.empty());
        auto cut = row.frame;
        cut.pop_back();  // one byte short
        rtcm3_test::load_frame(r.get(), cut);
        EXPECT_EQ(decode_rtcm3(r.get()), -1) << rtcm3_test::frame_number(row.frame);
    }
    // 1019: 64 bytes are the least accepted.
    auto r1019 = first_frame(g, 1019);
    // This is the 512 bits that LAYOUT_1019 walks, header included, so the cut above left the
    // message just one byte under the limit.
    ASSERT_EQ(r1019.size(), 64u);
    // 1044 with PRN field 0 names QZSS PRN 192: no satellite.
    auto q = first_frame(j, 1044);
    // The field is added to 192, and the engine's QZSS numbers start at PRN 193.
    rtcm3_test::set_field(q, 36, 4, 0);
    EXPECT_EQ(decode_frame(r.get(), q), -1);
    // 1019 for PRN 0, 1020 for slot 30.
    auto p0 = r1019;
    rtcm3_test::set_field(p0, 36, 6, 0);
    EXPECT_EQ(decode_frame(r.get(), p0), -1);
    auto s30 = first_frame(r20, 1020);
    // Slot 30 fits the six-bit field, so the range check has to refuse it, not the field width.
    rtcm3_test::set_field(s30, 36, 6, 30);
    EXPECT_EQ(decode_frame(r.get(), s30), -1);
    // A control without ephemeris buffers (zero-filled, as the LEX decoder
    // keeps one) refuses to store instead of writing through null.
    std::unique_ptr<rtcmctr_t> bare(new rtcmctr_t());
    bare->time = gps(2157, 417000.0);
    // The frame itself is valid and decodes in the tests above, so -1 here comes from the control.
    EXPECT_EQ(decode_frame(bare.get(), r1019), -1);
    // GLONASS records go to a separate buffer, so the missing buffer has to be noticed on this
    // path as well.
    EXPECT_EQ(decode_frame(bare.get(), first_frame(r20, 1020)), -1);
}

// ------------------------------------------------------------ real streams

TEST(RtcmEphemerisStream, RecordedStreamsGiveOrbitsOfTheirSystems) {
    struct File {
        const char* name;
        int week;  // GPS week of the recording
    } files[] = {{"gnssconv_test_bds_eph.rtcm", 2014}, {"gnssconv_test_gal_eph.rtcm", 2014},
                 {"gnssconv_test_glo_eph.rtcm", 2014}, {"gnssconv_wn-rollover2.rtcm", 2050},
                 {"gpsd_rtcm3.2.log", 1891},           {"orekit_RTCM3EPH01.dat", 2039}};
    for (const File& file : files) {
        VEXAL_DATA_FILE(path, std::string("binary/rtcm3/") + file.name);
        SCOPED_TRACE(file.name);
        auto r = make_rtcm();
        // 302400 s is the middle of the week, so a time anywhere in the recording's week is at
        // most half a week away and resolves to the right week.
        r->time = gps(file.week, 302400.0);
        int stored = 0;
        ASSERT_TRUE(rtcm3_test::feed_file(r.get(), path, [&](int status) {
            // Recorded streams must not produce a single error status, whatever the message type.
            // Only new ephemerides are examined further.
            EXPECT_GE(status, 0);
            if (status != RTCM_EPH) return;
            stored++;
            int prn = 0;
            const int sys = sat_to_system(r->last_eph_sat, &prn);
            if (sys == SYS_GLO) {
                // last_eph_sat is a number across all systems, so it is first split into system
                // and PRN; the GLONASS array is indexed by the latter.
                const gloeph_t& g = r->nav.geph[prn - 1];
                EXPECT_NEAR(norm3(g.pos), 25.51e6, 0.1e6);
                EXPECT_GE(g.frq, -7);
                EXPECT_LE(g.frq, 6);
                // Leaves before the Keplerian checks below, which read the other array.
                return;
            }
            const kepleph_t& e = r->nav.eph[r->last_eph_sat - 1];
            EXPECT_EQ(e.sat, r->last_eph_sat);
            if (sys == SYS_GPS) {
                EXPECT_NEAR(e.a, 26.56e6, 0.05e6);
            } else if (sys == SYS_QZS) {
                EXPECT_NEAR(e.a, 42.16e6, 0.05e6);
            } else if (sys == SYS_GAL && prn != 14 && prn != 18) {
                // Satellites 14 and 18 are left out because they fly in eccentric orbits with a
                // different semi-major axis.
                EXPECT_NEAR(e.a, 29.60e6, 0.05e6);
            } else if (sys == SYS_CMP) {
                // BeiDou mixes medium orbits with geosynchronous ones, so either of the two radii
                // is accepted.
                EXPECT_TRUE(std::fabs(e.a - 27.91e6) < 0.05e6 || std::fabs(e.a - 42.16e6) < 0.05e6)
                    << e.a;
            }
            // Reference times within a week of the recording.
            EXPECT_LT(std::fabs(gnsstime_diff(e.toe, r->time)), 7 * 86400.0);
        }));
        // Without this, a file that yields no ephemeris would pass, as the checks in the callback
        // would not have run.
        EXPECT_GT(stored, 0);
    }
}
