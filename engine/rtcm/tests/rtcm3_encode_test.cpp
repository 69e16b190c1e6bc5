// RTCM 3 encoder: frames, dispatcher, legacy observation messages, station
// messages and broadcast ephemerides. Truth: real RINEX observations and
// navigation records sent through the encoder and read back by the decoder,
// and real RTCM frames decoded and re-encoded byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rtcm3_encode_fixture.h"
#include "test_data.h"
#include "trace_capture.h"

using namespace rtcm3_enc_test;

namespace {

constexpr double CLIGHT_M = 299792458.0;

gnsstime_t cal(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// Slot 0 holds L1C and slot 1 L2W, the pair the legacy GPS messages carry. The loss-of-lock flags
// stay 0, so a record reports no slip unless the caller sets one.
satobs_t gps_record(int sat, gnsstime_t t, double p1, double l1, double p2, double l2) {
    satobs_t o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(sat);
    o.code[0] = CODE_L1C;
    o.code[1] = CODE_L2W;
    o.P[0] = p1, o.L[0] = l1, o.P[1] = p2, o.L[1] = l2;
    o.snr[0] = 180, o.snr[1] = 150;
    return o;
}

// Bit position of the first satellite block of a legacy message.
int legacy_data_start(int type) { return type >= 1009 ? 24 + 61 : 24 + 64; }

}  // namespace

// ------------------------------------------------------------------ framing

TEST(Rtcm3EncodeFrame, FrameCarriesLengthAndIndependentCrc) {
    auto rtcm = make_rtcm();
    ASSERT_TRUE(rtcm);
    rtcm->station_id = 1234;
    std::strcpy(rtcm->station.antenna_descriptor, "TRM59800.00     NONE");
    rtcm->station.antenna_setup_id = 3;
    const std::vector<uint8_t> frame = gen_frame(rtcm.get(), 1007);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0], 0xD3);
    // The length is the low 10 bits of the 24-bit head, after the 8-bit preamble and 6 reserved
    // bits that have to be 0. It counts the content alone; head and CRC add the 6 bytes checked
    // below.
    const size_t len = field(frame, 14, 10);
    EXPECT_EQ(field(frame, 8, 6), 0u);
    ASSERT_EQ(frame.size(), len + 6);
    // 12 + 12 + 8 + 20 x 8 + 8 bits = 200 bits = 25 bytes.
    EXPECT_EQ(len, 25u);
    // The CRC covers the head and the content. It is recomputed with the fixture's own routine, so
    // an error in the engine's routine cannot cancel itself out.
    const uint32_t crc = rtcm_fixture::crc24q(frame.data(), len + 3);
    EXPECT_EQ(field(frame, static_cast<int>(len + 3) * 8, 24), crc);
    // The frame decodes as what was sent.
    auto dec = make_rtcm();
    EXPECT_EQ(feed(dec.get(), frame), RTCM_STATION);
    EXPECT_STREQ(dec->station.antenna_descriptor, "TRM59800.00     NONE");
    EXPECT_EQ(dec->station.antenna_setup_id, 3);
}

// A control that generated a frame and then reads input (its count left
// at the frame's end) loses no byte of the next incoming frame.
TEST(Rtcm3EncodeFrame, InputAfterGeneratingOnTheSameControlLosesNothing) {
    auto rtcm = make_rtcm();
    ASSERT_TRUE(rtcm);
    std::strcpy(rtcm->station.antenna_descriptor, "TRM59800.00     NONE");
    // The frame is kept as a copy because generating and reading below both work in the buffer of
    // this control.
    const std::vector<uint8_t> frame = gen_frame(rtcm.get(), 1007);
    ASSERT_FALSE(frame.empty());
    ASSERT_EQ(gen_rtcm3(rtcm.get(), 1007, 0), 1);  // count left at the frame end
    // The text is wiped so that the last check can succeed only if the frame was really decoded.
    rtcm->station.antenna_descriptor[0] = '\0';
    EXPECT_EQ(feed(rtcm.get(), frame), RTCM_STATION);
    EXPECT_STREQ(rtcm->station.antenna_descriptor, "TRM59800.00     NONE");
}

TEST(Rtcm3EncodeFrame, DispatcherCountsEncodedNumbersOnly) {
    auto rtcm = make_rtcm();
    ASSERT_TRUE(rtcm);
    rtcm->time = cal(2025, 1, 1, 0, 0, 0);
    // The index is the number minus 1000, and 0 for numbers below 1000, so 1077 counts at 77 while
    // 11, 12 and 999 share entry 0. With an empty observation buffer 1004, 1012 and the MSMs are
    // still built.
    struct Case {
        int type;
        int built;
        int index;
    } cases[] = {
        {1004, 1, 4}, {1012, 1, 12}, {1077, 1, 77}, {1127, 1, 127}, {1059, 1, 59},
        {12, 1, 0},   {1013, 0, 13}, {1029, 0, 29}, {1230, 0, 230}, {1131, 0, 131},
        {11, 1, 0},   {999, 0, 0},   {1019, 0, 19},  // no ephemeris named: declined
    };
    for (const Case& c : cases) {
        const uint32_t before = rtcm->count_rtcm3[c.index];
        EXPECT_EQ(gen_rtcm3(rtcm.get(), c.type, 0), c.built) << c.type;
        // A declined number leaves its counter as it was. The difference is tested because several
        // cases use the same entry.
        EXPECT_EQ(rtcm->count_rtcm3[c.index], before + c.built) << c.type;
        if (!c.built) {
            // A declined message must leave no bytes behind that a caller could send by mistake.
            EXPECT_EQ(rtcm->byte_count, 0) << c.type;
        }
    }
}

// ------------------------------------------------------------------ legacy

TEST(Rtcm3EncodeLegacy, LockIndicatorTable) {
    // Indicator i stands for lock times from: i (i < 24), 2i - 24, 4i - 120,
    // 8i - 408, 16i - 1176, 32i - 3096 s (RTCM 10403 table of the legacy
    // messages); 127 for 937 s and more.
    struct Case {
        // The cases sit on both sides of the range limits: 71 s is still 2i - 24 with i = 47 (from
        // 70 s), while 72 s starts 4i - 120 with i = 48. Times between two steps take the lower
        // one, as 25 s gives 24, and a negative time counts as 0.
        int t, indicator;
    } cases[] = {{-1, 0},    {0, 0},     {23, 23},   {24, 24},   {25, 24},   {71, 47},
                 {72, 48},   {100, 55},  {167, 71},  {168, 72},  {359, 95},  {360, 96},
                 {743, 119}, {744, 120}, {936, 126}, {937, 127}, {1000, 127}};
    for (const Case& c : cases) {
        EXPECT_EQ(legacy_lock_indicator(c.t), c.indicator) << c.t;
    }
}

TEST(Rtcm3EncodeLegacy, PhaseMinusRangeKeepsWithinHalfTheWrap) {
    struct Case {
        // The result lies from -750 up to but not including 750 cycles, found by adding or
        // removing 1500: -1000 becomes 500, and 750 itself turns into -750. The last case checks
        // that a fraction survives when phase and range are both large.
        double phase, range, expected;
    } cases[] = {{100.25, 0.0, 100.25},  {-1000.0, 0.0, 500.0}, {749.5, 0.0, 749.5},
                 {750.0, 0.0, -750.0},   {-750.0, 0.0, -750.0}, {-2000.5, 0.0, -500.5},
                 {1e8 + 0.75, 1e8, 0.75}};
    for (const Case& c : cases) {
        EXPECT_NEAR(phase_code_diff_cycles(c.phase, c.range), c.expected, 1e-6) << c.phase;
    }
}

TEST(Rtcm3EncodeLegacy, RinexEpochsRoundTripThrough1004And1012) {
    VEXAL_DATA_FILE(uofc, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    VEXAL_DATA_FILE(rosr,
                    "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(rnav, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    // The GLONASS phases need the frequency channel of each satellite, which the observation file
    // is not asked for here; it comes from the navigation records.
    NavPtr nav = read_nav(rnav);
    ASSERT_TRUE(nav);

    struct Case {
        std::string path;
        gnsstime_t start;
        double seconds;
        int type, sys;
    } cases[] = {
        {uofc, cal(2007, 11, 20, 18, 50, 25), 600.0, 1004, SYS_GPS},
        {rosr, cal(2025, 1, 1, 0, 0, 0), 900.0, 1004, SYS_GPS},
        {rosr, cal(2025, 1, 1, 0, 0, 0), 900.0, 1012, SYS_GLO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.type));
        ObsPtr obs = read_epochs(c.path, c.start, c.seconds);
        ASSERT_TRUE(obs);
        auto enc = make_rtcm(), dec = make_rtcm();
        ASSERT_TRUE(enc && dec);
        // The channels are loaded into the sender alone. The receiver has to take them from the
        // channel field of 1012.
        load_glonass_channels(enc.get(), nav.get());
        // The messages give the time of week or of day but no date, so the receiver starts near
        // the first epoch.
        dec->time = c.start;
        std::map<std::pair<int, int>, long> wraps;  // 1500-cycle wraps per (sat, slot)
        int codes = 0, phases = 0, slips = 0;
        for (const auto& ep : epochs_of(obs.get())) {
            // An epoch without satellites of this system is skipped, since the comparisons below
            // would have nothing to check.
            if (load_epoch(enc.get(), obs.get(), ep, c.sys) == 0) continue;
            const std::vector<uint8_t> frame = gen_frame(enc.get(), c.type);
            ASSERT_FALSE(frame.empty());
            ASSERT_EQ(feed(dec.get(), frame), RTCM_OBS);
            // The epoch field has whole milliseconds, so this tight limit also relies on the
            // files' epochs lying on whole milliseconds.
            EXPECT_NEAR(gnsstime_diff(dec->time, enc->time), 0.0, 1e-9);
            for (int i = 0; i < enc->obs.n; i++) {
                const satobs_t* o = &enc->obs.data[i];
                const satobs_t* d = find_sat(&dec->obs, o->sat);
                ASSERT_NE(d, nullptr) << int(o->sat);
                for (int s = 0; s < 2; s++) {
                    // The first pseudorange is the anchor of the block: both phases and the second
                    // pseudorange are sent as differences from it. Without it or its code nothing
                    // in the record can be sent.
                    const bool sent = o->code[0] && o->code[s] && o->P[0] != 0.0;
                    if (!sent) continue;
                    // The second range travels as its difference from the first in a signed field
                    // that ends at 8191 x 0.02 m = 163.82 m. Larger differences are not sent, so
                    // they are not compared.
                    const double p_err = s == 0 ? 0.0 : std::fabs(o->P[1] - o->P[0]);
                    if (o->P[s] != 0.0 && p_err <= 163.82) {
                        // 0.02 m steps: within half a step.
                        EXPECT_NEAR(d->P[s], o->P[s], 0.01 + 1e-6) << int(o->sat) << " slot " << s;
                        codes++;
                    }
                    if (o->L[s] != 0.0) {
                        // The phase comes back to its 0.5 mm step, shifted by
                        // whole 1500-cycle ambiguities that stay the same
                        // along the arc.
                        int k = c.sys == SYS_GLO ? glo_fcn_code(enc.get(), o->sat) - 7 : 0;
                        const double f = c.sys == SYS_GLO ? (s == 0 ? 1.602e9 + k * 562500.0
                                                                    : 1.246e9 + k * 437500.0)
                                                          : (s == 0 ? 1.57542e9 : 1.2276e9);
                        // The tolerance on the phase is a length, so the difference in cycles is
                        // converted with the carrier's own wavelength, about 0.19 m on GPS L1.
                        const double lam = CLIGHT_M / f;
                        const double dl = d->L[s] - o->L[s];
                        // A difference of 3000.001 cycles gives wrap 2 and leaves 0.001 cycles,
                        // about 0.19 mm on L1, which is inside the 0.25 mm of half a phase step.
                        const long wrap = std::lround(dl / 1500.0);
                        EXPECT_LE(std::fabs(dl - 1500.0 * wrap) * lam, 0.00025 + 1e-7)
                            << int(o->sat) << " slot " << s;
                        auto key = std::make_pair(int(o->sat), s);
                        // The first phase of a satellite and slot sets the reference. A later
                        // change would appear as a false jump of 1500 cycles in the middle of an
                        // arc.
                        if (!wraps.count(key)) wraps[key] = wrap;
                        EXPECT_EQ(wrap, wraps[key]) << int(o->sat) << " slot " << s;
                        phases++;
                    }
                    // The check goes one way: a slip in the source must arrive, but a slip
                    // reported by the decoder alone does not fail here.
                    if (o->lli[s] & LLI_SLIP) {
                        EXPECT_TRUE(d->lli[s] & LLI_SLIP) << int(o->sat);
                        slips++;
                    }
                    // Signal strengths are compared exactly, so the values of these files must
                    // fall on the steps of the message field.
                    EXPECT_EQ(d->snr[s], o->snr[s]) << int(o->sat) << " slot " << s;
                }
            }
        }
        // These bounds prove that the loop compared real data, as the conditions above could
        // otherwise skip everything.
        EXPECT_GT(codes, 1000);
        EXPECT_GT(phases, 1000);
        (void)slips;
    }
}

TEST(Rtcm3EncodeLegacy, LockTimeFollowsTheSharedLockStart) {
    auto enc = make_rtcm();
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    enc->obs.n = 1;
    enc->obs.data[0] = gps_record(5, t0, 2.1e7, 1.1e8, 2.1e7 + 3.0, 8.6e7);
    struct Step {
        double dt;
        uint8_t lli;
        int indicator;
    } steps[] = {
        {0.0, 0, 0}, {100.0, 0, 55}, {1000.0, 0, 127}, {1001.0, LLI_SLIP, 0}, {1002.0, 0, 1}};
    // The lock start is kept in the control between messages, so the steps depend on their order.
    // At 100 s the indicator is 55, since 4 x 55 - 120 = 100. The slip at 1001 s restarts the
    // count, which is why one second later it reads 1 and not 127.
    for (const Step& st : steps) {
        enc->time = gnsstime_add(t0, st.dt);
        enc->obs.data[0].time = enc->time;
        enc->obs.data[0].lli[0] = st.lli;
        const std::vector<uint8_t> frame = gen_frame(enc.get(), 1002);
        ASSERT_FALSE(frame.empty());
        // L1 lock indicator after id 6, code 1, modulo 24, phase 20.
        EXPECT_EQ(field(frame, legacy_data_start(1002) + 51, 7), uint64_t(st.indicator)) << st.dt;
    }
}

TEST(Rtcm3EncodeLegacy, HeaderAndBlockEdgeCases) {
    auto rtcm = make_rtcm();
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    int week = 0;
    const double tow0 = gnsstime_to_gpsweek(t0, &week);

    // Empty buffer: header only, 64 bits (GPS) or 61 bits (GLONASS).
    rtcm->time = t0;
    // The headers differ in the epoch: 30 bits of milliseconds of the week for GPS and 27 bits of
    // milliseconds of the day for GLONASS. The other fields are equally wide, which gives 64 and
    // 61 bits.
    for (int type : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012}) {
        ASSERT_EQ(encode_rtcm3(rtcm.get(), type, 1), 1) << type;
        EXPECT_EQ(rtcm->bit_count - 24, type >= 1009 ? 61 : 64) << type;
    }

    // SBAS PRN 138 is sent as satellite id 58; a record whose slot-0 code is
    // missing has no ranges or phases; P2 163.83 m from P1 is beyond the
    // 163.82 m the field holds and not sent, 163.815 m is sent as 8191 steps.
    const double p1 = 21000000.0;
    rtcm->obs.n = 3;
    rtcm->obs.data[0] =
        gps_record(sat_from_system(SYS_SBS, 138), t0, p1, 1.1e8, p1 + 163.815, 8.6e7);
    rtcm->obs.data[1] = gps_record(7, t0, p1, 1.1e8, p1 + 5.0, 8.6e7);
    rtcm->obs.data[1].code[0] = 0;
    rtcm->obs.data[2] = gps_record(8, t0, p1, 1.1e8, p1 + 163.83, 8.6e7);
    std::vector<uint8_t> frame = gen_frame(rtcm.get(), 1004);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(field(frame, 24 + 55, 5), 3u);  // satellite count
    const int b0 = legacy_data_start(1004);
    // SBAS satellites share the 6-bit id field of the GPS messages by sending PRN - 80, so 138
    // becomes 58.
    EXPECT_EQ(field(frame, b0, 6), 58u);
    // The sum walks over the fields of the block up to the range difference: id, L1 code, modulo
    // range, phase, lock, ambiguity, signal strength and L2 code make 76 bits. 163.815 m is
    // 8190.75 steps of 0.02 m and rounds to 8191, the largest value of the field.
    EXPECT_EQ(sfield(frame, b0 + 6 + 1 + 24 + 20 + 7 + 8 + 8 + 2, 14), 8191);
    // A satellite block of 1004 is 125 bits long, so the blocks follow each other at that
    // distance.
    const int b1 = b0 + 125;
    EXPECT_EQ(field(frame, b1 + 7, 24), 0u);         // modulo pseudorange
    // The lowest value of a signed field marks a missing measurement: -524288 is -2^19 in the
    // 20-bit phase and -8192 is -2^13 in the 14-bit range difference. A plain 0 would read as a
    // real difference of zero.
    EXPECT_EQ(sfield(frame, b1 + 31, 20), -524288);  // L1 phase
    EXPECT_EQ(field(frame, b1 + 58, 8), 0u);         // ambiguity
    EXPECT_EQ(sfield(frame, b1 + 76, 14), -8192);    // L2 - L1 pseudorange
    EXPECT_EQ(sfield(frame, b1 + 90, 20), -524288);  // L2 phase
    const int b2 = b1 + 125;
    // 163.83 m is 8191.5 steps, past the end of the field. The encoder must send the missing mark,
    // because a wrapped or clipped number would decode as a wrong range.
    EXPECT_EQ(sfield(frame, b2 + 76, 14), -8192);

    // The epoch is sent in whole milliseconds; the residual moves ranges and
    // phases to it: a record 0.4 ms after the second is sent at the second.
    const gnsstime_t t1 = gnsstime_add(t0, 0.0004);
    rtcm->time = t1;
    rtcm->obs.n = 1;
    rtcm->obs.data[0] = gps_record(3, t1, p1, 0.0, 0.0, 0.0);
    frame = gen_frame(rtcm.get(), 1002);
    ASSERT_FALSE(frame.empty());
    // The epoch starts after the 12-bit number and the 12-bit station id. The 0.4 ms round away,
    // leaving the full second.
    EXPECT_EQ(field(frame, 48, 30), static_cast<uint64_t>(std::llround(tow0 * 1000.0)));
    const double amb = field(frame, b0 + 58, 8), modulo = field(frame, b0 + 7, 24);
    // Light travels about 119917 m in 0.4 ms, so the range sent is about 20880083 m. That is 69
    // whole milliseconds of 299792.458 m in the ambiguity field and about 194403 m in the modulo
    // field.
    EXPECT_NEAR(amb * 299792.458 + modulo * 0.02, p1 - 0.0004 * CLIGHT_M, 0.01 + 1e-6);
}

TEST(Rtcm3EncodeLegacy, GlonassWithoutEphemerisSendsRangesOnly) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = dec->time = t0;
    satobs_t o{};
    o.time = t0;
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GLO, 12));
    o.code[0] = CODE_L1C, o.code[1] = CODE_L2P;
    // Both phases are present in the record, so their absence from the message comes from the
    // unknown channel and not from the input.
    o.P[0] = 2.2e7, o.L[0] = 1.17e8, o.P[1] = 2.2e7 + 2.0, o.L[1] = 0.91e8;
    rtcm->obs.n = 1;
    rtcm->obs.data[0] = o;
    std::vector<uint8_t> frame = gen_frame(rtcm.get(), 1012);
    ASSERT_FALSE(frame.empty());
    const int b = legacy_data_start(1012);
    EXPECT_EQ(field(frame, b, 6), 12u);
    // A channel field of 0 is also the code for channel -7, so it does not show by itself that the
    // channel is unknown. The missing marks in the two phase fields do.
    EXPECT_EQ(field(frame, b + 7, 5), 0u);          // frequency channel
    EXPECT_EQ(sfield(frame, b + 37, 20), -524288);  // L1 phase
    EXPECT_EQ(sfield(frame, b + 95, 20), -524288);  // L2 phase
    EXPECT_EQ(feed(dec.get(), frame), RTCM_OBS);
    // Ranges need no wavelength, so they arrive complete without a channel.
    EXPECT_NEAR(dec->obs.data[0].P[0], 2.2e7, 0.01 + 1e-6);
    EXPECT_NEAR(dec->obs.data[0].P[1], 2.2e7 + 2.0, 0.01 + 1e-6);

    // With the channel known (slot 12 on channel -1) the phases are sent.
    rtcm->nav.geph[11].sat = o.sat;
    rtcm->nav.geph[11].frq = -1;
    frame = gen_frame(rtcm.get(), 1012);
    EXPECT_EQ(field(frame, b + 7, 5), 6u);
    EXPECT_NE(sfield(frame, b + 37, 20), -524288);
}

TEST(Rtcm3EncodeLegacy, SatelliteCountBeyondTheFieldIsRefused) {
    auto rtcm = make_rtcm();
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = t0;
    // 32 GPS satellites do not fit the 5-bit count: refused, not truncated.
    rtcm->obs.n = 32;
    for (int i = 0; i < 32; i++)
        rtcm->obs.data[i] = gps_record(i + 1, t0, 2.1e7, 1.1e8, 2.1e7, 8.6e7);
    TraceCapture trace;
    EXPECT_EQ(gen_rtcm3(rtcm.get(), 1004, 0), 0);
    // A refused message leaves neither bytes nor a raised counter behind, as with a number the
    // dispatcher does not know.
    EXPECT_EQ(rtcm->byte_count, 0);
    EXPECT_EQ(rtcm->count_rtcm3[4], 0u);
    EXPECT_EQ(trace.count("too many satellites"), 1);
    // 31 fit.
    rtcm->obs.n = 31;
    EXPECT_EQ(gen_rtcm3(rtcm.get(), 1004, 0), 1);
    // Twenty bytes are enough, since the count ends at bit 84 of the frame.
    EXPECT_EQ(field(std::vector<uint8_t>(rtcm->buffer, rtcm->buffer + 20), 24 + 55, 5), 31u);
}

// ------------------------------------------------------------------ station

TEST(Rtcm3EncodeStation, RealStationMessagesComeBackByteForByte) {
    // Each file must hold exactly one frame. The number to encode is read from that frame, so the
    // list does not repeat it.
    for (const char* name : {"gnssconv_1005.rtcm", "gnssconv_1006.rtcm", "gnssconv_1033.rtcm"}) {
        VEXAL_DATA_FILE(path, std::string("binary/rtcm3/single_msgs/") + name);
        const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
        ASSERT_EQ(frames.size(), 1u) << name;
        const std::vector<uint8_t> input = with_crc(frames[0]);
        auto rtcm = make_rtcm();
        ASSERT_EQ(feed(rtcm.get(), input), RTCM_STATION) << name;
        const std::vector<uint8_t> output =
            gen_frame(rtcm.get(), rtcm3_test::frame_number(frames[0]));
        EXPECT_EQ(output, input) << name;
    }
}

TEST(Rtcm3EncodeStation, PositionHeightAndDescriptors) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    // 4095 is the largest station id that fits into 12 bits.
    rtcm->station_id = 4095;
    const double xyz[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    for (int k = 0; k < 3; k++) rtcm->station.approx_position[k] = xyz[k];
    rtcm->station.antenna_height = 1.771;
    std::vector<uint8_t> frame = gen_frame(rtcm.get(), 1006);
    // 1006 has 168 bits: 152 as in 1005 and 16 for the antenna height. That makes 21 bytes, or 27
    // with head and CRC.
    ASSERT_EQ(frame.size(), 168u / 8 + 6);
    ASSERT_EQ(feed(dec.get(), frame), RTCM_STATION);
    for (int k = 0; k < 3; k++) {
        // Coordinates are sent in steps of 0.1 mm, so half a step is the largest rounding error.
        EXPECT_NEAR(dec->station.approx_position[k], xyz[k], 0.00005);
    }
    EXPECT_NEAR(dec->station.antenna_height, 1.771, 0.00005);
    EXPECT_EQ(dec->station_id, 4095);

    // A height outside the field is sent as 0 and reported.
    for (double h : {-0.1, 6.5536}) {
        rtcm->station.antenna_height = h;
        TraceCapture trace;
        frame = gen_frame(rtcm.get(), 1006);
        ASSERT_FALSE(frame.empty());
        // The height follows the 152 bits shared with 1005. The rest of the message is still sent
        // when the height is rejected.
        EXPECT_EQ(field(frame, 24 + 152, 16), 0u);
        EXPECT_EQ(trace.count("antenna height error"), 1);
    }

    // Texts are sent with at most their first 31 characters.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    std::strcpy(rtcm->station.antenna_descriptor, forty.c_str());
    std::strcpy(rtcm->station.antenna_serial, "S1");
    std::strcpy(rtcm->station.receiver_type, "SEPT POLARX5");
    std::strcpy(rtcm->station.receiver_version, "5.4.0");
    std::strcpy(rtcm->station.receiver_serial, "3001234");
    rtcm->station.antenna_setup_id = 7;
    frame = gen_frame(rtcm.get(), 1033);
    ASSERT_FALSE(frame.empty());
    // The length of the text comes right after message number and station id. It has to agree with
    // the shortened text, or the fields behind it would be read at wrong positions.
    EXPECT_EQ(field(frame, 48, 8), 31u);
    ASSERT_EQ(feed(dec.get(), frame), RTCM_STATION);
    EXPECT_EQ(std::string(dec->station.antenna_descriptor), forty.substr(0, 31));
    EXPECT_EQ(dec->station.antenna_setup_id, 7);
    EXPECT_STREQ(dec->station.antenna_serial, "S1");
    EXPECT_STREQ(dec->station.receiver_type, "SEPT POLARX5");
    EXPECT_STREQ(dec->station.receiver_version, "5.4.0");
    EXPECT_STREQ(dec->station.receiver_serial, "3001234");
    frame = gen_frame(rtcm.get(), 1008);
    ASSERT_EQ(feed(dec.get(), frame), RTCM_STATION);
    EXPECT_STREQ(dec->station.antenna_serial, "S1");
}

// ------------------------------------------------------------------ ephemerides

TEST(Rtcm3EncodeEphemeris, RealKeplerianFramesComeBackByteForByte) {
    struct Case {
        const char* file;
        // Ephemerides carry a shortened week number; in 1019 it is the week modulo 1024. The
        // control needs a time near the recording to find the full week, so each file comes with
        // its own date.
        gnsstime_t near;
        int type;
        int min_frames;
    } cases[] = {
        {"binary/rtcm3/gpsd_rtcm3.2.log", cal(2016, 4, 6, 0, 0, 0), 1019, 30},
        {"binary/rtcm3/gpsd_rtcm3.2.log", cal(2016, 4, 6, 0, 0, 0), 63, 10},
        {"binary/rtcm3/gnssconv_wn-rollover2.rtcm", cal(2019, 4, 23, 0, 0, 0), 1019, 30},
        {"binary/rtcm3/gnssconv_wn-rollover2.rtcm", cal(2019, 4, 23, 0, 0, 0), 1044, 4},
        {"binary/rtcm3/gnssconv_test_bds_eph.rtcm", cal(2019, 1, 1, 0, 0, 0), 1042, 90},
        {"binary/rtcm3/gnssconv_test_gal_eph.rtcm", cal(2019, 1, 1, 0, 0, 0), 1045, 100},
        {"binary/rtcm3/gnssconv_test_gal_eph.rtcm", cal(2019, 1, 1, 0, 0, 0), 1046, 60},
    };
    for (const Case& c : cases) {
        VEXAL_DATA_FILE(path, c.file);
        const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
        auto rtcm = make_rtcm("-EPHALL");
        rtcm->time = c.near;
        int compared = 0;
        for (const auto& f : frames) {
            // Other numbers are skipped without being fed, so the control sees a single ephemeris
            // type for each case.
            if (rtcm3_test::frame_number(f) != c.type) continue;
            const std::vector<uint8_t> input = with_crc(f);
            ASSERT_EQ(feed(rtcm.get(), input), RTCM_EPH) << c.file;
            // gen_frame is told the type but not the satellite. Decoding has just stored the
            // satellite in last_eph_sat, and the encoder takes it from there, so both calls must
            // follow each other directly.
            EXPECT_EQ(gen_frame(rtcm.get(), c.type), input) << c.file << " " << c.type;
            compared++;
        }
        // The expected minimum differs by file and type, so a case cannot pass just because its
        // frames were not found.
        EXPECT_GE(compared, c.min_frames) << c.file << " " << c.type;
    }
}

TEST(Rtcm3EncodeEphemeris, RealGlonassFramesKeepEveryFieldTheRecordHolds) {
    // 1020 fields after tau-n (and a few flags) are not kept by the record;
    // all others come back as they were, the day number NT included.
    VEXAL_DATA_FILE(path, "binary/rtcm3/gnssconv_test_glo_eph.rtcm");
    const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
    auto rtcm = make_rtcm("-EPHALL");
    rtcm->time = cal(2018, 8, 21, 0, 0, 0);
    // Pairs of first bit and length, counted from the frame start, so 36 is the first bit after
    // head and number. The gaps between the pairs are the fields not compared. The 168 bits are
    // the state vector: 24 bits of velocity, 27 of position and 5 of acceleration for each of
    // three axes.
    const std::pair<int, int> kept[] = {{36, 11},  {51, 13},  {65, 7},  {72, 168},
                                        {241, 11}, {255, 22}, {292, 11}};
    int compared = 0;
    for (const auto& f : frames) {
        if (rtcm3_test::frame_number(f) != 1020) continue;
        const std::vector<uint8_t> input = with_crc(f);
        ASSERT_EQ(feed(rtcm.get(), input), RTCM_EPH);
        const std::vector<uint8_t> output = gen_frame(rtcm.get(), 1020);
        // The lengths are checked first, because the bit loop would compare different fields if
        // one frame were shorter.
        ASSERT_EQ(output.size(), input.size());
        for (auto [pos, len] : kept) {
            // The bits are compared one at a time so that a failure names the exact position in
            // the frame.
            for (int b = pos; b < pos + len; b++) {
                ASSERT_EQ(field(output, b, 1), field(input, b, 1)) << "bit " << b;
            }
        }
        compared++;
    }
    EXPECT_GT(compared, 90);
}

namespace {

// Two values of one quantity and the step of its message field, in the unit of the values.
struct Lsb {
    const char* name;
    double a, b, lsb;
};

void expect_within_lsb(const std::vector<Lsb>& fields, const std::string& what) {
    for (const Lsb& f : fields) {
        // A full step is allowed, with a small relative margin for differences that reach it
        // exactly. A NaN on either side fails, since the comparison is then false.
        EXPECT_LE(std::fabs(f.a - f.b), f.lsb * (1.0 + 1e-9) + 1e-300) << what << " " << f.name;
    }
}

constexpr double SC = 3.1415926535898;  // semicircle of the broadcast interface

void compare_kepler(const kepleph_t& o, const kepleph_t& d, int type, const std::string& what) {
    auto P = [](int e) { return std::ldexp(1.0, e); };
    // The three groups of message types use different scale factors. What is neither BeiDou nor
    // Galileo is handled with the GPS scales, which the QZSS message 1044 shares.
    const bool bds = type == 1042 || type == 63, gal = type == 1045 || type == 1046;
    EXPECT_EQ(d.sat, o.sat) << what;
    EXPECT_EQ(d.iode, o.iode) << what;
    EXPECT_EQ(d.ura, o.ura) << what;
    EXPECT_EQ(d.week, o.week) << what;
    // The Galileo messages have a single issue number, checked above as iode, so iodc is left out
    // for them.
    if (!gal) {
        EXPECT_EQ(d.iodc, o.iodc) << what;
    }
    // Times of ephemeris and clock are sent in steps of 60 s for Galileo, 8 s for BeiDou and 16 s
    // for GPS and QZSS.
    const double t_lsb = gal ? 60.0 : bds ? 8.0 : 16.0;
    // The messages send angles in semicircles while the records hold radians, so those steps are
    // multiplied by SC. The semi-major axis is sent as its square root, hence the comparison of
    // roots.
    std::vector<Lsb> f = {
        {"toe", gnsstime_diff(d.toe, o.toe), 0.0, t_lsb},
        {"toc", gnsstime_diff(d.toc, o.toc), 0.0, t_lsb},
        {"toe_sow", d.toe_sow, o.toe_sow, t_lsb},
        {"sqrtA", std::sqrt(d.a), std::sqrt(o.a), P(-19)},
        {"e", d.ecc, o.ecc, P(-33)},
        {"i0", d.i0, o.i0, P(-31) * SC},
        {"OMEGA0", d.omega0, o.omega0, P(-31) * SC},
        {"omega", d.omega, o.omega, P(-31) * SC},
        {"M0", d.m0, o.m0, P(-31) * SC},
        {"delta_n", d.delta_n, o.delta_n, P(-43) * SC},
        {"OMEGAdot", d.omega_dot, o.omega_dot, P(-43) * SC},
        {"IDOT", d.idot, o.idot, P(-43) * SC},
        {"crs", d.crs, o.crs, bds ? P(-6) : P(-5)},
        {"crc", d.crc, o.crc, bds ? P(-6) : P(-5)},
        {"cuc", d.cuc, o.cuc, bds ? P(-31) : P(-29)},
        {"cus", d.cus, o.cus, bds ? P(-31) : P(-29)},
        {"cic", d.cic, o.cic, bds ? P(-31) : P(-29)},
        {"cis", d.cis, o.cis, bds ? P(-31) : P(-29)},
        {"af0", d.af0, o.af0,
         bds   ? P(-33)
         : gal ? P(-34)
               : P(-31)},
        {"af1", d.af1, o.af1,
         bds   ? P(-50)
         : gal ? P(-46)
               : P(-43)},
        {"af2", d.af2, o.af2,
         bds   ? P(-66)
         : gal ? P(-59)
               : P(-55)},
        {"tgd0", d.tgd[0], o.tgd[0],
         bds   ? 1e-10
         : gal ? P(-32)
               : P(-31)},
    };
    // A second group delay exists in the BeiDou messages and in 1046. For 1045 it is not compared,
    // since that message has one delay.
    if (bds || type == 1046) f.push_back({"tgd1", d.tgd[1], o.tgd[1], bds ? 1e-10 : P(-32)});
    expect_within_lsb(f, what);
    if (type == 1019 || type == 1044) {
        EXPECT_EQ(d.code, o.code) << what;
        EXPECT_EQ(d.health, o.health) << what;
    }
    if (type == 1019) {
        EXPECT_EQ(d.flag, o.flag) << what;
        // The one-bit flag cannot return the original interval: a record with 6 hours comes back
        // as 4, one with 0 as 0.
        EXPECT_EQ(d.fit, o.fit > 0.0 ? 4.0 : 0.0) << what;  // the flag carries "4 h or more"
    }
    if (type == 1044) {
        EXPECT_EQ(d.fit, o.fit) << what;
    }
    if (bds) {
        // The BeiDou messages have one health bit, so the higher bits of the record are masked
        // out.
        EXPECT_EQ(d.health, o.health & 1) << what;
    }
    if (type == 1045) {
        // 0x38 selects bits 3 to 5, the E5a health and data validity that 1045 carries.
        EXPECT_EQ(d.health, o.health & 0x38) << what;
    }
    if (type == 1046) {
        // 0x1C7 selects bits 0 to 2 for E1 and 6 to 8 for E5b. It shares no bit with the mask of
        // 1045, so neither message returns the whole health word.
        EXPECT_EQ(d.health, o.health & 0x1C7) << what;
    }
}

}  // namespace

TEST(Rtcm3EncodeEphemeris, RinexRecordsOfEverySystemComeBackWithinOneLsb) {
    VEXAL_DATA_FILE(mixed1, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    VEXAL_DATA_FILE(mixed2, "rinex/nav_v3/gnsslibpy_BRDC00WRD_S_20230730000_01D_MN.rnx");
    std::map<int, int> messages;
    for (const std::string& path : {mixed1, mixed2}) {
        NavPtr nav = read_nav(path);
        ASSERT_TRUE(nav) << path;
        auto enc = make_rtcm();
        for (int i = 0; i < nav->n; i++) {
            const kepleph_t& o = nav->eph[i];
            const int sys = sat_to_system(o.sat, nullptr);
            // The list stays empty for systems without a message here, and such records are passed
            // over. BeiDou records go out twice, as 1042 and as 63. For Galileo, bit 1 of code
            // marks an F/NAV record, which belongs into 1045; the others are sent as 1046.
            std::vector<int> types;
            if (sys == SYS_GPS) types = {1019};
            if (sys == SYS_QZS) types = {1044};
            if (sys == SYS_CMP) types = {1042, 63};
            if (sys == SYS_GAL) types = {(o.code & 2) ? 1045 : 1046};
            for (int type : types) {
                enc->nav.eph[o.sat - 1] = o;
                // The encoder finds the record through this number, so it has to be set together
                // with the entry.
                enc->last_eph_sat = o.sat;
                const std::vector<uint8_t> frame = gen_frame(enc.get(), type);
                ASSERT_FALSE(frame.empty()) << type;
                // A new decoder for each message keeps values of an earlier record from hiding a
                // field that was not decoded. Its time is the record's own toe, so the shortened
                // week resolves to the right one even for old files.
                auto dec = make_rtcm("-EPHALL");
                dec->time = o.toe;
                ASSERT_EQ(feed(dec.get(), frame), RTCM_EPH) << type;
                ASSERT_EQ(dec->last_eph_sat, o.sat);
                char id[8];
                compare_kepler(o, dec->nav.eph[o.sat - 1], type,
                               std::to_string(type) + " " + sat_to_id(o.sat, id));
                messages[type]++;
            }
        }
        for (int i = 0; i < nav->ng; i++) {
            const gloeph_t& o = nav->geph[i];
            // GLONASS records are stored by slot, unlike the Keplerian ones, which are stored by
            // satellite number.
            int slot = 0;
            ASSERT_EQ(sat_to_system(o.sat, &slot), SYS_GLO);
            enc->nav.geph[slot - 1] = o;
            enc->last_eph_sat = o.sat;
            const std::vector<uint8_t> frame = gen_frame(enc.get(), 1020);
            ASSERT_FALSE(frame.empty());
            auto dec = make_rtcm("-EPHALL");
            dec->time = o.toe;
            ASSERT_EQ(feed(dec.get(), frame), RTCM_EPH);
            const gloeph_t& d = dec->nav.geph[slot - 1];
            const std::string what = "1020 slot " + std::to_string(slot);
            EXPECT_EQ(d.sat, o.sat) << what;
            EXPECT_EQ(d.frq, o.frq) << what;
            EXPECT_EQ(d.health, o.health & 1) << what;
            EXPECT_EQ(d.iode, o.iode) << what;
            // The toe of 1020 is sent in quarter hours and its frame time in half minutes, which
            // gives the 900 s and 30 s.
            std::vector<Lsb> f = {
                {"toe", gnsstime_diff(d.toe, o.toe), 0.0, 900.0},
                {"tof", gnsstime_diff(d.tof, o.tof), 0.0, 30.0},
                {"gamn", d.gamn, o.gamn, std::ldexp(1.0, -40)},
                {"taun", d.taun, o.taun, std::ldexp(1.0, -30)},
            };
            for (int k = 0; k < 3; k++) {
                // The message counts in kilometres and the record in metres, hence the factor 1e3.
                // One position step is 1000 / 2048 m, about 0.49 m.
                f.push_back({"pos", d.pos[k], o.pos[k], std::ldexp(1.0, -11) * 1e3});
                f.push_back({"vel", d.vel[k], o.vel[k], std::ldexp(1.0, -20) * 1e3});
                f.push_back({"acc", d.acc[k], o.acc[k], std::ldexp(1.0, -30) * 1e3});
            }
            expect_within_lsb(f, what);
            messages[1020]++;
        }
    }
    // A type that the files do not supply would otherwise go untested without notice.
    for (int type : {1019, 1020, 1042, 63, 1044, 1045, 1046}) {
        EXPECT_GT(messages[type], 0) << "no record sent as " << type;
    }
}

TEST(Rtcm3EncodeEphemeris, QzssFitFlagKeepsTheEngineForm) {
    auto enc = make_rtcm();
    const int sat = sat_from_system(SYS_QZS, 194);
    // The record holds 1 for two hours and 2 for longer. Both values have to survive, although the
    // message has a single bit for them.
    for (double fit : {1.0, 2.0}) {
        kepleph_t e{};
        e.sat = sat;
        e.week = 2252;
        e.toe = e.toc = gnsstime_from_gpsweek(2252, 7200.0);
        e.toe_sow = 7200.0;
        e.a = 42164000.0;
        e.fit = fit;
        enc->nav.eph[sat - 1] = e;
        enc->last_eph_sat = sat;
        const std::vector<uint8_t> frame = gen_frame(enc.get(), 1044);
        ASSERT_FALSE(frame.empty());
        // The flag is the message's last bit: 0 for two hours, 1 for longer.
        EXPECT_EQ(field(frame, 24 + 484, 1), fit == 1.0 ? 0u : 1u);
        // QZSS satellites are sent as PRN - 192 in 4 bits.
        EXPECT_EQ(field(frame, 36, 4), 2u);  // PRN 194
        auto dec = make_rtcm();
        // Week 2252 does not fit into the message's week field, so the decoder needs a time close
        // to the ephemeris to restore it.
        dec->time = e.toe;
        ASSERT_EQ(feed(dec.get(), frame), RTCM_EPH);
        EXPECT_EQ(dec->nav.eph[sat - 1].fit, fit);
    }
}

TEST(Rtcm3EncodeEphemeris, MessagesOfAnotherSatelliteAreDeclined) {
    auto rtcm = make_rtcm();
    const int gps = 5, gal = sat_from_system(SYS_GAL, 11), glo = sat_from_system(SYS_GLO, 3);
    // Naming its satellite is what makes an entry valid for the encoder. The remaining fields may
    // stay zero, and such a record is still built.
    rtcm->nav.eph[gps - 1].sat = gps;
    rtcm->nav.eph[gal - 1].sat = gal;
    struct Case {
        int type, last, built;
    } cases[] = {
        {1019, gps, 1}, {1019, gal, 0}, {1045, gal, 1}, {1046, gps, 0}, {1044, gps, 0},
        {1042, gps, 0}, {63, gal, 0},   {1020, gps, 0}, {1020, glo, 0}};  // the GLONASS entry of
                                                                          // slot 3 names no
                                                                          // satellite
    for (const Case& c : cases) {
        // The satellite named here must belong to the system of the message. A GPS satellite with
        // 1046, or a Galileo one with 1019, is declined although its own entry is valid.
        rtcm->last_eph_sat = c.last;
        const uint32_t before = rtcm->count_rtcm3[rtcm3_count_index(c.type)];
        EXPECT_EQ(gen_rtcm3(rtcm.get(), c.type, 0), c.built) << c.type << " " << c.last;
        EXPECT_EQ(rtcm->count_rtcm3[rtcm3_count_index(c.type)], before + c.built) << c.type;
    }
    // An entry of another satellite in the slot is declined as well.
    rtcm->nav.eph[gps - 1].sat = 6;
    rtcm->last_eph_sat = gps;
    // The entry for satellite 5 now claims to be satellite 6. Sending it would put one satellite's
    // orbit under another's number.
    EXPECT_EQ(gen_rtcm3(rtcm.get(), 1019, 0), 0);
}

TEST(Rtcm3EncodeEphemeris, MessageLengths) {
    auto rtcm = make_rtcm();
    const int gps = 1, qzs = sat_from_system(SYS_QZS, 193), bds = sat_from_system(SYS_CMP, 1),
              gal = sat_from_system(SYS_GAL, 1), glo = sat_from_system(SYS_GLO, 1);
    for (int sat : {gps, qzs, bds, gal}) rtcm->nav.eph[sat - 1].sat = sat;
    rtcm->nav.geph[0].sat = glo;
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    // Message 1020 forms its times of day from toe and tof, so the GLONASS entry gets valid ones.
    rtcm->nav.geph[0].toe = rtcm->nav.geph[0].tof = t;
    struct Case {
        int type, sat, bits;
    } cases[] = {{1019, gps, 488}, {1044, qzs, 485}, {1042, bds, 511}, {63, bds, 511},
                 {1045, gal, 496}, {1046, gal, 502}, {1020, glo, 360}};
    for (const Case& c : cases) {
        rtcm->last_eph_sat = c.sat;
        // The direct call leaves bit_count at the end of the last field. A finished frame is
        // padded to whole bytes, so 485 and 488 bits would both show as 61 bytes and the
        // difference would be lost.
        ASSERT_EQ(encode_rtcm3(rtcm.get(), c.type, 0), 1) << c.type;
        EXPECT_EQ(rtcm->bit_count - 24, c.bits) << c.type;
    }
}
