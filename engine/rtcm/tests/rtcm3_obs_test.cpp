// Legacy RTCM 3 observation messages 1001-1004 and 1009-1012, and the
// shared epoch, lock and phase-continuity routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "rtcm/rtcm.h"
#include "rtcm3_message_builder.h"
#include "test_data.h"

using rtcm3_test::MessageBuilder;
using rtcm3_test::make_rtcm;

namespace {

// Crafts RTCM 3 messages field by field, runs the decoders on them and compares the decoded
// records with ranges, phases and times worked out by hand; later tests replay recorded streams.
// One control structure per scenario holds the state that successive calls build up: time, lock
// indicators, last phases, the observation buffer, station position and ephemerides. That makes
// call order part of most tests: the control time is set first, because a message carries only a
// time of week or day, then a message is loaded, then decoded. The shared routines are tested
// alone before the decoders.
constexpr double C = 299792458.0;
constexpr double LAM1 = C / 1575.42e6;
constexpr double LAM2 = C / 1227.60e6;
// Metres that light travels in one millisecond, 299792.458. GPS pseudoranges are sent modulo this
// length, and the ambiguity counts the whole lengths to add: 70 gives 20985472.06 m.
constexpr double MS = C * 0.001;

gnsstime_t gps(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

// GPS time of a UTC calendar date in 2021 (GPS - UTC = 18 s since 2017).
gnsstime_t gps_of_utc_2021(int month, int day, int h, int m, double s) {
    return gnsstime_add(gnsstime_from_calendar({2021, double(month), double(day), double(h),
                                                double(m), s}),
                        18.0);
}

// One GPS satellite block of 1004 (125 bits).
struct Gps1004Sat {
    // The tests fill this struct by position, so the order of the fields matters. It is not the
    // order on the wire, where the ambiguity follows the L1 phase and lock indicator.
    int prn;
    double pr1_m;        // modulo 1 light-ms
    // Whole light-milliseconds to add to pr1_m, sent in 8 bits, so 0 to 255.
    int amb;
    int ppr1;            // 0.0005 m units, -524288 invalid
    // Raw 7-bit indicator, 0 to 127, not a time in seconds.
    int lock1;
    int cnr1;            // 0.25 dB-Hz units
    int l2code;
    // L2 minus L1 pseudorange, signed 14 bits: 150 means 3.00 m, and -8192 marks it invalid.
    int pr21;            // 0.02 m units
    // Measured from the L1 pseudorange, not from the L2 one, in the units of ppr1: -6500 means
    // 3.25 m below it.
    int ppr2;
    int lock2;
    int cnr2;
};

// The default count of -1 announces the true number of satellites. A larger count makes a message
// that promises blocks it does not contain, which the malformed-input test needs.
MessageBuilder build_1004(int staid, double tow, int sync, const std::vector<Gps1004Sat>& sats,
                          int count = -1) {
    MessageBuilder m(1004);
    // Epoch time goes out as whole milliseconds, 345600.0 s as 345600000. Rounding matters because
    // a product just below a whole number would otherwise be cut to the millisecond before.
    m.put(staid, 12).put(static_cast<uint64_t>(std::llround(tow * 1000)), 30).put(sync, 1);
    // The count has 5 bits, so one message holds at most 31 satellites. With the 12-bit message
    // number the header comes to 64 bits.
    m.put(count >= 0 ? count : static_cast<int>(sats.size()), 5).put(0, 1).put(0, 3);
    for (const auto& s : sats) {
        // The value must stay below one light-millisecond: that is about 14989623 units of 0.02 m,
        // which fits 24 bits. 123456.78 m becomes 6172839.
        m.put(s.prn, 6).put(0, 1).put(static_cast<uint64_t>(std::llround(s.pr1_m / 0.02)), 24);
        m.put_signed(s.ppr1, 20).put(s.lock1, 7).put(s.amb, 8).put(s.cnr1, 8);
        m.put(s.l2code, 2).put_signed(s.pr21, 14).put_signed(s.ppr2, 20).put(s.lock2, 7).put(s.cnr2, 8);
    }
    return m;
}

// One satellite with L1 only. Lock indicator 100 and signal strength 180 (45 dB-Hz) are fixed,
// since the tests that use this vary only the time, the satellite and the range.
MessageBuilder build_1002(int staid, double tow, int sync, int prn, double pr1_m, int amb, int ppr1) {
    MessageBuilder m(1002);
    m.put(staid, 12).put(static_cast<uint64_t>(std::llround(tow * 1000)), 30).put(sync, 1);
    m.put(1, 5).put(0, 1).put(0, 3);
    m.put(prn, 6).put(0, 1).put(static_cast<uint64_t>(std::llround(pr1_m / 0.02)), 24);
    m.put_signed(ppr1, 20).put(100, 7).put(amb, 8).put(180, 8);
    return m;
}

// The result points into the control structure's own buffer, so a later decode can change what it
// shows. It is null when the satellite is absent, and callers must check that before reading.
const satobs_t* find_sat(const rtcmctr_t* r, int sat) {
    for (int i = 0; i < r->obs.n; i++) {
        if (r->obs.data[i].sat == sat) return &r->obs.data[i];
    }
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------ shared routines

TEST(RtcmLegacyShared, LockLossComparesRawIndicators) {
    auto r = make_rtcm();
    ASSERT_TRUE(r);
    // A loss is reported when the indicator falls (12 to 5) and also when it stays at 0, because a
    // lock time of 0 proves no continuity. Equal non-zero values and rises are no loss.
    struct Row {
        int first, second, loss;
    } rows[] = {{0, 0, 1}, {12, 12, 0}, {12, 5, 1}, {5, 12, 0}, {127, 127, 0}};
    for (const Row& row : rows) {
        // A fresh control for each row keeps the indicator stored by one row from deciding the
        // next.
        auto c = make_rtcm();
        detect_lock_loss(c.get(), 5, 0, row.first, 1);
        EXPECT_EQ(detect_lock_loss(c.get(), 5, 0, row.second, 1), row.loss)
            << row.first << " -> " << row.second;
    }
    // The legacy and the MSM tables are separate.
    detect_lock_loss(r.get(), 7, 1, 50, 1);
    // The last argument picks the table. With a common table this call would see 50 -> 10 and
    // return 1, and the next one, seeing 10 -> 10, would return 0.
    EXPECT_EQ(detect_lock_loss(r.get(), 7, 1, 10, 0), 0);  // MSM table held 0 -> 10
    EXPECT_EQ(detect_lock_loss(r.get(), 7, 1, 10, 1), 1);  // legacy table 50 -> 10
    // Out-of-range satellites and slots are refused quietly.
    EXPECT_EQ(detect_lock_loss(r.get(), 0, 0, 0, 1), 0);
    // Indicator 0 on a fresh entry would count as a loss, as 0 -> 0 does above. A result of 0
    // therefore shows that the call was turned away before any comparison.
    EXPECT_EQ(detect_lock_loss(r.get(), MAX_SAT + 1, 0, 0, 1), 0);
    EXPECT_EQ(detect_lock_loss(r.get(), 1, 6, 0, 1), 0);
}

TEST(RtcmLegacyShared, PhaseAlignmentFollowsThe1500CycleRollover) {
    auto r = make_rtcm();
    // With nothing stored yet the phase is taken as it is, although 1000 is more than 750 from
    // zero.
    EXPECT_DOUBLE_EQ(align_legacy_phase(r.get(), 3, 0, 1000.0), 1000.0);
    // Each call compares with the previous aligned result, so these calls cannot be reordered. 100
    // lies 900 below 1000, more than half of 1500, and becomes 1600; 2900 then lies 1300 above
    // 1600 and becomes 1400.
    EXPECT_DOUBLE_EQ(align_legacy_phase(r.get(), 3, 0, 100.0), 1600.0);   // wrapped down
    EXPECT_DOUBLE_EQ(align_legacy_phase(r.get(), 3, 0, 2900.0), 1400.0);  // wrapped up
    EXPECT_DOUBLE_EQ(align_legacy_phase(r.get(), 3, 0, 1500.0), 1500.0);  // within 750
    // The aligned phase is what gets stored, under satellite number minus one and the slot.
    EXPECT_DOUBLE_EQ(r->carrier_phase[2][0], 1500.0);
}

TEST(RtcmLegacyShared, SnrCodeInQuarterDbHz) {
    // The code is four times the value, rounded: 45.1 gives 180.4 and so 180, 45.13 gives 180.52
    // and so 181. Negative values, NaN and 255.5 yield 0. The largest code here, 1022, does not
    // fit in eight bits.
    struct Row {
        double dbhz;
        int code;
    } rows[] = {{0.0, 0}, {-3.0, 0}, {45.0, 180}, {45.1, 180}, {45.13, 181}, {63.75, 255},
                {255.4, 1022}, {255.5, 0}, {NAN, 0}};
    for (const Row& row : rows) EXPECT_EQ(snr_from_dbhz(row.dbhz), row.code) << row.dbhz;
}

TEST(RtcmLegacyShared, TimeOfWeekNearestTheControlTime) {
    auto r = make_rtcm();
    // The week is chosen so that the result lies within half a week, 302400 s, of the control
    // time. From 604790 to 5 would be 604785 s back, so the next week is taken; from 400000 to
    // 100000 is only 300000 s back, so the week stays.
    struct Row {
        gnsstime_t before;
        double tow;
        gnsstime_t after;
    } rows[] = {
        {gps(2000, 604790.0), 5.0, gps(2001, 5.0)},         // into the next week
        {gps(2001, 5.0), 604795.0, gps(2000, 604795.0)},    // back into the last week
        {gps(2000, 900.0), 1000.5, gps(2000, 1000.5)},      // same week
        {gps(2000, 400000.0), 100000.0, gps(2000, 100000.0)},
    };
    for (const Row& row : rows) {
        // The routine overwrites the control time with its result, so it has to be set again for
        // every row.
        r->time = row.before;
        resolve_time_of_week(r.get(), row.tow);
        EXPECT_NEAR(gnsstime_diff(r->time, row.after), 0.0, 1e-9) << row.tow;
    }
}

TEST(RtcmLegacyShared, GlonassTimeOfDayNearestTheControlTime) {
    auto r = make_rtcm();
    // Shortly after 21:00 UTC the Moscow day (UTC + 3 h) has just changed.
    const gnsstime_t now = gps_of_utc_2021(5, 10, 21, 0, 10);
    struct Row {
        // Taking off 3 h gives UTC, and the day is the one nearest the control time. 23:59:30 in
        // Moscow is 20:59:30 UTC, 40 s before now, rather than almost a day ahead; 03:00:00.25
        // falls on the next UTC date.
        double moscow_tod;
        gnsstime_t expected;
    } rows[] = {
        {23 * 3600 + 59 * 60 + 30.0, gps_of_utc_2021(5, 10, 20, 59, 30)},  // late on the old day
        {10.0, gps_of_utc_2021(5, 10, 21, 0, 10)},                          // start of the new day
        {3 * 3600 + 0.25, gps_of_utc_2021(5, 11, 0, 0, 0.25)},
    };
    for (const Row& row : rows) {
        r->time = now;
        resolve_glo_time_of_day(r.get(), row.moscow_tod);
        EXPECT_NEAR(gnsstime_diff(r->time, row.expected), 0.0, 1e-6) << row.moscow_tod;
    }
}

TEST(RtcmLegacyShared, UnsetTimeFallsBackToTheSystemClock) {
    auto r = make_rtcm();
    const gnsstime_t now = gnsstime_utc_to_gps(gnsstime_now());
    int week = 0;
    const double tow = gnsstime_to_gpsweek(now, &week);
    // No control time is set here, so the week has to come from the clock. The floor drops up to
    // one second, and the limit of 2 s leaves the rest for the time the test takes.
    resolve_time_of_week(r.get(), std::floor(tow));
    EXPECT_LT(std::fabs(gnsstime_diff(r->time, now)), 2.0);
}

TEST(RtcmLegacyShared, ObservationRecordPerSatellite) {
    auto r = make_rtcm();
    const gnsstime_t t = gps(2100, 10.0);
    obsset_t* obs = &r->obs;
    // The buffer is still empty, so these values lie in a record not in use. Claiming the record
    // must clear it, or an old measurement would appear under the new satellite.
    obs->data[0].P[4] = 123.0;  // stale values of an earlier epoch
    obs->data[0].code[5] = 9;
    EXPECT_EQ(obs_slot_for_sat(obs, t, 5), 0);
    EXPECT_EQ(obs->data[0].P[4], 0.0);
    EXPECT_EQ(obs->data[0].code[5], 0);
    EXPECT_EQ(obs_slot_for_sat(obs, t, 40), 1);
    // A satellite already in the buffer gets its existing index back and does not raise the count.
    EXPECT_EQ(obs_slot_for_sat(obs, t, 5), 0);
    EXPECT_EQ(obs->n, 2);
    // The numbers run from 101 up and wrap to 1 after 172; those already held add nothing.
    // Satellite 171 must still be new once the buffer is full, or its old index would come back
    // instead of -1.
    for (int sat = 100; obs->n < RTCM_MAX_OBS; sat++) obs_slot_for_sat(obs, t, sat % 172 + 1);
    EXPECT_EQ(obs_slot_for_sat(obs, t, 171), -1);
    EXPECT_EQ(obs->n, RTCM_MAX_OBS);
}

TEST(RtcmLegacyShared, GlonassChannelTableBounds) {
    auto r = make_rtcm();
    // Slot number 3 goes to entry 2, as the table is indexed from zero.
    set_glo_channel(&r->nav, 3, 35, -4);
    EXPECT_EQ(r->nav.geph[2].sat, 35);
    EXPECT_EQ(r->nav.geph[2].frq, -4);
    set_glo_channel(&r->nav, 0, 35, 1);   // ignored
    set_glo_channel(&r->nav, 55, 35, 1);  // beyond the 54 entries: ignored
    set_glo_channel(nullptr, 3, 35, 1);
    EXPECT_EQ(r->nav.geph[2].frq, -4);
}

// ------------------------------------------------------------ crafted messages

TEST(RtcmLegacy, Message1004RebuildsBothFrequencies) {
    auto r = make_rtcm();
    // Supplies the week, as the message holds only the time of week.
    r->time = gps(2100, 300000.0);
    // Pseudorange 70 ms + 123456.78 m; phase-ranges 12.5 m and -3.25 m above
    // the pseudoranges; L2 code 3 metres above L1.
    const Gps1004Sat s{7, 123456.78, 70, 25000, 60, 180, 3, 150, -6500, 40, 160};
    build_1004(0, 345600.0, 0, {s}).load(r.get());
    ASSERT_EQ(decode_msg1004(r.get()), 1);
    EXPECT_EQ(r->obs_complete, 1);
    EXPECT_NEAR(gnsstime_diff(r->time, gps(2100, 345600.0)), 0.0, 1e-9);
    ASSERT_EQ(r->obs.n, 1);
    const satobs_t& o = r->obs.data[0];
    const double rho = 70 * MS + 123456.78;
    EXPECT_EQ(o.sat, 7);
    EXPECT_NEAR(o.P[0], rho, 1e-6);
    // Phases are stored in cycles, so the wavelength turns them back into metres: 25000 x 0.0005 =
    // 12.5 m above the pseudorange of 21108928.84 m.
    EXPECT_NEAR(o.L[0] * LAM1, rho + 12.5, 1e-6);
    EXPECT_NEAR(o.P[1], rho + 3.0, 1e-6);
    EXPECT_NEAR(o.L[1] * LAM2, rho - 3.25, 1e-6);
    EXPECT_EQ(o.snr[0], 180);
    EXPECT_EQ(o.snr[1], 160);
    EXPECT_STREQ(obscode_to_text(o.code[0], nullptr), "1C");
    EXPECT_STREQ(obscode_to_text(o.code[1], nullptr), "2W");
    // Indicators 60 and 40 are rises from a fresh table, hence no loss of lock.
    EXPECT_EQ(o.lli[0], 0);
    EXPECT_EQ(o.lli[1], 0);
}

TEST(RtcmLegacy, InvalidFieldsLeaveOnlyTheirMeasurement) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    // -524288 and -8192 are the lowest values of signed 20-bit and 14-bit fields and mark a
    // missing measurement. They must not be scaled: -524288 would otherwise pass for a phase
    // 262.144 m below the pseudorange.
    const Gps1004Sat s{9, 1000.0, 72, -524288, 0, 200, 1, -8192, -524288, 0, 0};
    build_1004(0, 100.0, 0, {s}).load(r.get());
    ASSERT_EQ(decode_msg1004(r.get()), 1);
    const satobs_t& o = r->obs.data[0];
    // The pseudorange stays although the phase is flagged invalid.
    EXPECT_NEAR(o.P[0], 72 * MS + 1000.0, 1e-6);
    EXPECT_EQ(o.L[0], 0.0);
    EXPECT_EQ(o.P[1], 0.0);
    EXPECT_EQ(o.L[1], 0.0);
    EXPECT_EQ(o.lli[0], 1);  // lock indicator 0 after a stored 0
    EXPECT_EQ(o.snr[0], 200);
    EXPECT_STREQ(obscode_to_text(o.code[0], nullptr), "1C");
    // The L2 code is set although neither L2 measurement exists, so a non-zero code does not prove
    // that there is data.
    EXPECT_STREQ(obscode_to_text(o.code[1], nullptr), "2P");
}

TEST(RtcmLegacy, MultipleMessageFlagJoinsOneEpoch) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    const Gps1004Sat a{1, 100.0, 70, 0, 10, 160, 0, 0, 0, 10, 160};
    Gps1004Sat b = a;
    b.prn = 2;
    // Flag 1 announces more messages of this epoch, so the decoder returns 0 and the satellites
    // wait in the buffer. The next message has the same time and flag 0, which completes the epoch
    // with both.
    build_1004(0, 10.0, 1, {a}).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), 0);
    EXPECT_EQ(r->obs_complete, 0);
    build_1004(0, 10.0, 0, {b}).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), 1);
    EXPECT_EQ(r->obs.n, 2);
    // The next epoch starts empty.
    build_1004(0, 11.0, 0, {a}).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), 1);
    ASSERT_EQ(r->obs.n, 1);
    EXPECT_EQ(r->obs.data[0].sat, 1);
}

TEST(RtcmLegacy, Message1002KeepsTheEpochOpen) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    build_1002(0, 20.0, 0, 3, 500.0, 75, 0).load(r.get());
    EXPECT_EQ(decode_msg1002(r.get()), 1);
    // Same time as the first message, which already returned 1 with flag 0. The second satellite
    // still joins the first, so a caller can be given the same epoch again with more satellites.
    build_1002(0, 20.0, 0, 4, 600.0, 76, 0).load(r.get());
    EXPECT_EQ(decode_msg1002(r.get()), 1);
    ASSERT_EQ(r->obs.n, 2);
    EXPECT_NEAR(r->obs.data[1].P[0], 76 * MS + 600.0, 1e-6);
    EXPECT_EQ(r->obs.data[1].snr[0], 180);
}

TEST(RtcmLegacy, FullBufferStillStartsTheNextEpoch) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    // Fills the buffer directly, with records stamped 5 s. The message below is of 6 s, and the
    // change of time must empty the buffer before its satellite is stored, or no record would be
    // free for a new one.
    for (int i = 0; i < RTCM_MAX_OBS; i++) obs_slot_for_sat(&r->obs, gps(2100, 5.0), i + 1);
    ASSERT_EQ(r->obs.n, RTCM_MAX_OBS);
    build_1002(0, 6.0, 0, 3, 500.0, 75, 0).load(r.get());
    EXPECT_EQ(decode_msg1002(r.get()), 1);
    ASSERT_EQ(r->obs.n, 1);
    EXPECT_EQ(r->obs.data[0].sat, 3);
}

TEST(RtcmLegacy, Message1010ChannelGivesTheWavelength) {
    auto r = make_rtcm();
    r->time = gps_of_utc_2021(5, 10, 12, 0, 0);
    MessageBuilder m(1010);
    // The GLONASS header has 27 bits of Moscow time of day where the GPS one has 30 bits of time
    // of week.
    m.put(0, 12).put(15 * 3600 * 1000, 27).put(0, 1).put(1, 5).put(0, 1).put(0, 3);
    // slot 4, channel value 0 (k = -7), 100000 m + 36 x 2 light-ms, phase 2 m above.
    m.put(4, 6).put(1, 1).put(0, 5).put(100000.0 / 0.02, 25).put_signed(4000, 20).put(90, 7);
    m.put(36, 7).put(172, 8);
    m.load(r.get());
    ASSERT_EQ(decode_msg1010(r.get()), 1);
    const satobs_t* o = find_sat(r.get(), sat_from_system(SYS_GLO, 4));
    ASSERT_NE(o, nullptr);
    // The channel sets the carrier: 1602 MHz - 7 x 0.5625 MHz = 1598.0625 MHz. A wrong channel
    // would scale the whole phase and miss the tolerance by far.
    const double lam = C / 1598.0625e6;
    // The GLONASS ambiguity counts units of two light-milliseconds, 599584.916 m, so 36 of them
    // give 21585056.976 m.
    const double rho = 100000.0 + 36 * 599584.916;
    EXPECT_NEAR(o->P[0], rho, 1e-6);
    EXPECT_NEAR(o->L[0] * lam, rho + 2.0, 1e-6);
    EXPECT_STREQ(obscode_to_text(o->code[0], nullptr), "1P");
    // The observation message itself fills this table entry, without any ephemeris.
    EXPECT_EQ(r->nav.geph[3].sat, sat_from_system(SYS_GLO, 4));
    EXPECT_EQ(r->nav.geph[3].frq, -7);
    // 15:00 Moscow time is 12:00 UTC.
    EXPECT_NEAR(gnsstime_diff(r->time, gps_of_utc_2021(5, 10, 12, 0, 0)), 0.0, 1e-6);
}

TEST(RtcmLegacy, Message1003WithoutBasePositionKeepsClearedRecords) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    MessageBuilder m(1003);
    m.put(0, 12).put(50000, 30).put(0, 1).put(3, 5).put(0, 1).put(0, 3);
    // 1003 has no ambiguity field, so its ranges remain unknown until a station position and an
    // ephemeris give the missing multiple. Satellite numbers from 40 up stand for SBAS, 45 + 80 =
    // 125. Putting it first shows that a satellite without a range does not stop the ones after
    // it.
    for (int prn : {45, 5, 6}) {  // an SBAS satellite (PRN 125) before two GPS ones
        m.put(prn, 6).put(0, 1).put(12345, 24).put_signed(0, 20).put(10, 7);
        m.put(0, 2).put_signed(0, 14).put_signed(0, 20).put(10, 7);
    }
    m.load(r.get());
    EXPECT_EQ(decode_msg1003(r.get()), 1);
    ASSERT_EQ(r->obs.n, 3);
    EXPECT_EQ(r->obs.data[0].sat, sat_from_system(SYS_SBS, 125));
    EXPECT_EQ(r->obs.data[1].sat, 5);
    EXPECT_EQ(r->obs.data[2].sat, 6);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(r->obs.data[i].P[0], 0.0);
        EXPECT_EQ(r->obs.data[i].code[0], 0);
    }
    // A modulus of 0 means that it could not be found, here for want of a station position.
    EXPECT_EQ(get_amb_modulus(r.get(), SYS_GPS, 5), 0);
    // Any non-zero position will do. It removes the first reason for a 0, so that the next two
    // checks meet the other reasons.
    r->station.approx_position[0] = 6378137.0;
    EXPECT_EQ(get_amb_modulus(r.get(), SYS_GAL, 60), 0);  // unsupported system
    EXPECT_EQ(get_amb_modulus(r.get(), SYS_GPS, 5), 0);   // no ephemeris
}

TEST(RtcmLegacy, Message1001And1009AreHeadersOnly) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    MessageBuilder m(1001);
    m.put(0, 12).put(7000, 30).put(1, 1).put(0, 5).put(0, 4);
    m.load(r.get());
    EXPECT_EQ(decode_msg1001(r.get()), 0);
    EXPECT_EQ(r->obs_complete, 0);
    // The epoch time is taken over even though no satellites follow.
    EXPECT_NEAR(gnsstime_diff(r->time, gps(2100, 7.0)), 0.0, 1e-9);
    MessageBuilder g(1009);
    g.put(0, 12).put(0, 27).put(0, 1).put(0, 5).put(0, 4);
    g.load(r.get());
    EXPECT_EQ(decode_msg1009(r.get()), 1);
    EXPECT_EQ(r->obs_complete, 1);
    // A completed epoch may hold no satellites, so a result of 1 does not allow reading the first
    // record unchecked.
    EXPECT_EQ(r->obs.n, 0);
}

// ------------------------------------------------------------ malformed input

TEST(RtcmLegacyMalformed, ShortHeadersAndBlocks) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    MessageBuilder m(1004);
    m.put(0, 12).put(1000, 30);  // header cut after the epoch time
    m.load(r.get());
    // Taken before decoding, because a rejected header must leave the control time as it was.
    const gnsstime_t before = r->time;
    EXPECT_EQ(decode_msg1004(r.get()), -1);
    EXPECT_EQ(gnsstime_diff(r->time, before), 0.0);
    m.load(r.get());
    // The same 54 bits are also too short for the GLONASS header, which takes 61.
    EXPECT_EQ(decode_msg1012(r.get()), -1);

    // A count of 31 satellites with the data of one: only the one is read.
    const Gps1004Sat s{7, 100.0, 70, 0, 10, 160, 0, 0, 0, 10, 160};
    // The header and one block take 189 bits, so a second block of 125 bits cannot follow. The
    // decoder goes by the length left and not by the count alone, and keeps the satellite it has
    // read.
    build_1004(0, 10.0, 0, {s}, 31).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), 1);
    EXPECT_EQ(r->obs.n, 1);

    // frame_length beyond the buffer never leads outside it.
    r->frame_length = 100000;
    EXPECT_GE(decode_msg1004(r.get()), 0);
    // A negative length has to fail the header check like any length that is too short.
    r->frame_length = -5;
    EXPECT_EQ(decode_msg1004(r.get()), -1);
}

TEST(RtcmLegacyMalformed, StationIdChangeRejectsTheMessage) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    const Gps1004Sat s{7, 100.0, 70, 0, 10, 160, 0, 0, 0, 10, 160};
    // Flag 1 leaves the epoch open, so the change from station 5 to 6 falls inside one epoch. The
    // second message is refused and the stored id goes back to 0.
    build_1004(5, 10.0, 1, {s}).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), 0);
    build_1004(6, 10.0, 0, {s}).load(r.get());
    EXPECT_EQ(decode_msg1004(r.get()), -1);
    EXPECT_EQ(r->station_id, 0);
}

// ------------------------------------------------------------ real streams

// The receiver's own ambiguity in 1004/1012 is the truth for the modulus
// that 1003/1011 rebuild from the station position and the ephemerides of
// the same stream (USCL00CHL0: 1003/1004 and 1011/1012 of one epoch, 1005,
// 1019 for G02 and 1020 for R09; GPS week 2305, March 2024).
TEST(RtcmLegacyStream, AmbiguityModulusMatchesTheReceiver) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/pyrtcm_pygpsdata-NTRIP-USCL00CHL0.log");
    const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
    auto r = make_rtcm();
    r->time = gps(2305, 318940.0);
    double p_1004[3] = {}, p_1012[3] = {};
    const int g02 = 2, r09 = sat_from_system(SYS_GLO, 9);
    // The first pass also leaves the station position and both ephemerides in the control
    // structure, which the second pass needs. The reference values are overwritten by each 1004 or
    // 1012, so the last one counts.
    for (const auto& f : frames) {
        rtcm3_test::load_frame(r.get(), f);
        const int status = decode_rtcm3(r.get());
        EXPECT_GE(status, 0) << rtcm3_test::frame_number(f);
        const int n = rtcm3_test::frame_number(f);
        if (n == 1004 || n == 1012) {
            const satobs_t* o = find_sat(r.get(), n == 1004 ? g02 : r09);
            ASSERT_NE(o, nullptr);
            double* p = n == 1004 ? p_1004 : p_1012;
            p[0] = o->P[0], p[1] = o->P[1], p[2] = o->L[0];
        }
    }
    // Guards against a capture without these messages, where zeros would be compared below.
    ASSERT_GT(p_1004[0], 0.0);
    ASSERT_GT(p_1012[0], 0.0);
    // Receiver's ambiguities: G02 75 light-ms, R09 37 x 2 light-ms.
    EXPECT_NEAR(p_1004[0], 75 * MS + 282060.0, 1e-6);
    EXPECT_NEAR(p_1012[0], 37 * 599584.916 + 322329.8, 1e-6);

    // Now that station and ephemerides are known, 1003 and 1011 of the same
    // epoch rebuild the same ranges; satellites without ephemeris stay empty.
    for (const auto& f : frames) {
        const int n = rtcm3_test::frame_number(f);
        if (n != 1003 && n != 1011) continue;
        rtcm3_test::load_frame(r.get(), f);
        EXPECT_EQ(decode_rtcm3(r.get()), 0);  // multiple-message flag set
        const int sat = n == 1003 ? g02 : r09;
        const double* p = n == 1003 ? p_1004 : p_1012;
        const satobs_t* o = find_sat(r.get(), sat);
        ASSERT_NE(o, nullptr);
        // A modulus wrong by one would shift the range by about 300 km, or 600 km for GLONASS, so
        // the tolerance only has to absorb rounding.
        EXPECT_NEAR(o->P[0], p[0], 1e-6) << n;
        EXPECT_NEAR(o->P[1], p[1], 1e-6) << n;
        EXPECT_NEAR(o->L[0], p[2], 1e-6) << n;
        int filled = 0;
        // Counts the records that got an L1 pseudorange: G02 after 1003, then G02 and R09 after
        // 1011.
        for (int i = 0; i < r->obs.n; i++) filled += r->obs.data[i].P[0] != 0.0;
        // 1011 joins the epoch that 1003 opened (multiple-message flag set).
        EXPECT_EQ(filled, n == 1003 ? 1 : 2) << n;
        EXPECT_EQ(r->obs.n, n == 1003 ? 11 : 11 + 8);
    }
}

// Every epoch of legacy streams from many receiver makes: pseudoranges of
// satellites at MEO distance, phases that agree with them within the
// phase-range field's reach, dual-frequency code differences of an
// ionosphere, signal strengths of a tracking receiver.
TEST(RtcmLegacyStream, ReceiverStreamsGivePlausibleEpochs) {
    const char* files[] = {
        "gnssconv_geo++_ASH1.rtcm", "gnssconv_geo++_HEM.rtcm", "gnssconv_geo++_JAV.rtcm",
        "gnssconv_geo++_JPS.rtcm",  "gnssconv_geo++_LEI.rtcm", "gnssconv_geo++_NAV.rtcm",
        "gnssconv_geo++_NOV.rtcm",  "gnssconv_geo++_NVR.rtcm", "gnssconv_geo++_SEP1.rtcm",
        "gnssconv_geo++_SOK.rtcm",  "gnssconv_geo++_TPS1.rtcm", "gnssconv_geo++_TRM.rtcm",
        "gnssconv_1012_first.rtcm", "gnssconv_leica.rtcm",     "gnssconv_topcon.rtcm",
        "gnssconv_navcom.rtcm",     "gnssconv_RTCM3.bin",      "gpsd_rtcm3.bndm.log",
        "gnssconv_glo_day_rollover.rtcm"};
    for (const char* name : files) {
        VEXAL_DATA_FILE(path, std::string("binary/rtcm3/") + name);
        SCOPED_TRACE(name);
        auto r = make_rtcm();
        // Only a starting point for resolving the week; none of the checks below looks at the
        // date.
        r->time = gps(2000, 0.0);
        int epochs = 0, measurements = 0;
        std::vector<double> cnr;
        ASSERT_TRUE(rtcm3_test::feed_file(r.get(), path, [&](int status) {
            EXPECT_GE(status, 0);
            // Incomplete epochs and other message types need only a non-negative status.
            if (status != RTCM_OBS) return;
            epochs++;
            std::set<int> seen;
            for (int i = 0; i < r->obs.n; i++) {
                const satobs_t& o = r->obs.data[i];
                EXPECT_TRUE(seen.insert(o.sat).second) << "satellite twice: " << int(o.sat);
                int prn = 0;
                const int sys = sat_to_system(o.sat, &prn);
                double lam1 = LAM1, lam2 = LAM2;
                if (sys == SYS_GLO) {
                    // The channel comes from the table that GLONASS observation messages fill.
                    // Both wavelengths depend on it: k = -7 gives 1598.0625 and 1242.9375 MHz.
                    const int k = r->nav.geph[prn - 1].frq;
                    lam1 = C / (1602e6 + k * 562.5e3);
                    lam2 = C / (1246e6 + k * 437.5e3);
                }
                // Records whose range could not be rebuilt are left out, since the limits below
                // would fail on zero.
                if (o.P[0] == 0.0) continue;
                measurements++;
                EXPECT_GT(o.P[0], 1.9e7) << int(o.sat);
                EXPECT_LT(o.P[0], 2.6e7) << int(o.sat);
                if (o.L[0] != 0.0) {
                    // The field reaches 524287 x 0.0005 = 262 m, and one rollover of 1500 L1
                    // cycles adds about 285 m, 547 m in all.
                    EXPECT_LT(std::fabs(o.L[0] * lam1 - o.P[0]), 600.0);
                }
                if (o.L[1] != 0.0) {
                    // Compared with the L1 pseudorange because the L2 phase is sent relative to
                    // that one.
                    EXPECT_LT(std::fabs(o.L[1] * lam2 - o.P[0]), 600.0);
                }
                if (o.P[1] != 0.0) {
                    EXPECT_LT(std::fabs(o.P[1] - o.P[0]), 100.0);
                }
                for (int f = 0; f < 2; f++) {
                    // Zero means that no strength was given and would pull the median down.
                    if (o.snr[f]) cnr.push_back(o.snr[f] * 0.25);
                }
            }
        }));
        // Without these two checks a file that decodes to nothing would pass.
        EXPECT_GT(epochs, 0);
        EXPECT_GT(measurements, 0);
        // Signal strengths typical of a tracking receiver; L2 near the
        // horizon may be weaker than 20 dB-Hz.
        if (!cnr.empty()) {
            // Sorting puts the maximum last and the median in the middle. The median stands for
            // the stream, so a few weak satellites do not fail it.
            std::sort(cnr.begin(), cnr.end());
            EXPECT_LE(cnr.back(), 60.0);
            EXPECT_GE(cnr[cnr.size() / 2], 30.0);
            EXPECT_LE(cnr[cnr.size() / 2], 55.0);
        }
    }
}
