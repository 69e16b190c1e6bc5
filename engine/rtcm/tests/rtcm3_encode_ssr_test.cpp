// RTCM 3 SSR encoder. Truth: real SSR streams decoded and re-encoded byte for
// byte, and corrections sent and read back by the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "rtcm3_encode_fixture.h"
#include "test_data.h"
#include "trace_capture.h"

using namespace rtcm3_enc_test;

namespace {

gnsstime_t cal(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// The four systems from 1240 on take six numbers each (1240, 1246, 1252, 1258), which is why the
// last range ends at 1263. Numbers 11 to 14 are the phase-bias messages.
bool is_ssr(int type) {
    return (type >= 1057 && type <= 1068) || (type >= 1240 && type <= 1263) ||
           (type >= 11 && type <= 14);
}

// Bit of the multiple-message flag: after number, epoch and update interval.
int sync_bit(int type) {
    const bool glo = (type >= 1063 && type <= 1068) || type == 11;
    // The leading 24 bits are the frame head, so the flag sits at bit 60, or at bit 57 for
    // GLONASS, whose epoch is a time of day in 17 bits instead of a time of week in 20.
    return 24 + 12 + (glo ? 17 : 20) + 4;
}

// Fields of the control's buffer through the test's own reader.
uint64_t bits_at(const rtcmctr_t* rtcm, int pos, int len) {
    // The whole buffer is copied so that a field can be read after encode_rtcm3 or encode_ssr_head
    // alone, when no finished frame has been returned. Positions count from the frame's first bit,
    // head included.
    return field(std::vector<uint8_t>(rtcm->buffer, rtcm->buffer + RTCM_BUFFER_SIZE), pos, len);
}
int64_t sbits_at(const rtcmctr_t* rtcm, int pos, int len) {
    return sfield(std::vector<uint8_t>(rtcm->buffer, rtcm->buffer + RTCM_BUFFER_SIZE), pos, len);
}

// The flags choose which satellites the encoder sends and they outlast a message, so a control
// used again needs them cleared first.
void clear_updated(rtcmctr_t* rtcm) {
    for (ssrcorr_t& s : rtcm->ssr) s.updated = 0;
}

// A correction with every kind filled, distinct per satellite.
ssrcorr_t correction(int k) {
    ssrcorr_t s{};
    // Interval and IOD are the same for all kinds and all k because a message header has room for
    // one of each, shared by its satellites.
    for (int kind = 0; kind < SSR_NUM_KINDS; kind++) {
        s.update_interval[kind] = 5.0;
        s.iod[kind] = 9;
    }
    s.iode = 40 + k;
    s.iod_crc = 0x123456 + k;
    s.ura_index = 17 + k;
    s.ref_datum = 1;
    // Several of these values fall between the steps of their fields, so rounding is tested too:
    // orbit[1] at k = 0 is -0.4321 m, which is 1080.25 steps of 0.4 mm.
    s.orbit[0] = 0.1234 * k - 0.5, s.orbit[1] = -0.4321 + 0.01 * k, s.orbit[2] = 0.25;
    s.orbit_rate[0] = 0.000123, s.orbit_rate[1] = -0.000456, s.orbit_rate[2] = 0.000789 * k;
    s.clock[0] = -1.2345 + k, s.clock[1] = 0.000321, s.clock[2] = 1e-6;
    s.hr_clock = 0.0456 * k - 0.1;
    s.yaw_angle = 12.5 * k, s.yaw_rate = -0.35;
    s.updated = 1;
    return s;
}

}  // namespace

TEST(Rtcm3EncodeSsr, RealStreamsComeBackByteForByte) {
    // Orbit, clock, code-bias and combined messages of GPS, GLONASS, Galileo
    // and BeiDou, decoded one frame at a time and sent again from the same
    // control. GPS code biases of these streams carry a mode beyond the
    // decoder's table and an order other than the table's: those messages
    // are compared through their decoded biases instead.
    int identical = 0, by_value = 0;
    for (const char* name :
         {"binary/rtcm3/gnssconv_clk.rtcm", "binary/rtcm3/gnssconv_separate_clk_orbit.rtcm"}) {
        VEXAL_DATA_FILE(path, name);
        const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
        // One control lives through the whole stream. Messages that are not SSR are fed to it as
        // well, so its state at an SSR message is the one the stream built up.
        auto rtcm = make_rtcm();
        for (const auto& raw : frames) {
            const int type = rtcm3_test::frame_number(raw);
            const std::vector<uint8_t> input = with_crc(raw);
            if (!is_ssr(type)) {
                feed(rtcm.get(), input);
                continue;
            }
            // Without this the satellites of earlier messages would still be flagged and would be
            // sent again, making the output longer than the input.
            clear_updated(rtcm.get());
            // Any result that is not negative is accepted here, 0 included; the comparison of the
            // output decides the test.
            ASSERT_GE(feed(rtcm.get(), input), 0) << type;
            // The multiple-message flag is an argument of the encoder, so it is copied from the
            // input. One differing bit would change the CRC as well and fail the comparison.
            const std::vector<uint8_t> output =
                gen_frame(rtcm.get(), type, int(field(input, sync_bit(type), 1)));
            ASSERT_FALSE(output.empty()) << type;
            if (type != 1059) {
                EXPECT_EQ(output, input) << name << " " << type;
                identical++;
                continue;
            }
            auto check = make_rtcm();
            // The epoch in the message is a time of week without a week number, so the fresh
            // decoder is given a time near it.
            check->time = rtcm->time;
            ASSERT_EQ(feed(check.get(), output), RTCM_SSR);
            for (int sat = 1; sat <= MAX_SAT; sat++) {
                if (!rtcm->ssr[sat - 1].updated) continue;
                EXPECT_EQ(check->ssr[sat - 1].updated, 1);
                // The whole array is compared, so a bias that turns up under a wrong code fails
                // the test just like a missing or rounded one.
                EXPECT_EQ(std::memcmp(check->ssr[sat - 1].code_bias, rtcm->ssr[sat - 1].code_bias,
                                      sizeof(rtcm->ssr[0].code_bias)),
                          0)
                    << "sat " << sat;
                EXPECT_EQ(check->ssr[sat - 1].iod[SSR_CODE_BIAS],
                          rtcm->ssr[sat - 1].iod[SSR_CODE_BIAS]);
            }
            by_value++;
        }
    }
    // Lower bounds on both counters keep the test from passing when the files yield few or no SSR
    // frames.
    EXPECT_GT(identical, 800);
    EXPECT_GT(by_value, 50);
}

TEST(Rtcm3EncodeSsr, CorrectionsOfEverySystemRoundTrip) {
    const gnsstime_t t = cal(2025, 1, 1, 12, 30, 15);
    // Each row gives three PRNs and the first of six consecutive numbers. Offset 0 is orbit, 1
    // clock, 2 code bias, 3 orbit and clock combined, 4 URA and 5 high-rate clock, so 1240 + 3 =
    // 1243 is the combined Galileo message.
    struct Sys {
        int sys, prn[3], first;
    } systems[] = {{SYS_GPS, {1, 17, 32}, 1057},     {SYS_GLO, {1, 9, 24}, 1063},
                   {SYS_GAL, {2, 19, 36}, 1240},     {SYS_QZS, {193, 195, 202}, 1246},
                   {SYS_SBS, {120, 127, 138}, 1252}, {SYS_CMP, {1, 20, 37}, 1258}};
    for (const Sys& sy : systems) {
        for (int kind = 0; kind < 6; kind++) {
            const int type = sy.first + kind;
            auto enc = make_rtcm(), dec = make_rtcm();
            enc->time = dec->time = t;
            for (int k = 0; k < 3; k++)
                enc->ssr[sat_from_system(sy.sys, sy.prn[k]) - 1] = correction(k);
            // A satellite whose correction is not flagged is not sent.
            const int quiet = sat_from_system(sy.sys, sy.prn[0] + 1);
            // The PRN after the first one is in none of the lists of three (194 beside 193, 195
            // and 202, for example), so this entry does not overwrite a correction that is to be
            // sent.
            enc->ssr[quiet - 1] = correction(5);
            enc->ssr[quiet - 1].updated = 0;
            const std::vector<uint8_t> frame = gen_frame(enc.get(), type);
            ASSERT_FALSE(frame.empty()) << type;
            ASSERT_EQ(feed(dec.get(), frame), RTCM_SSR) << type;
            EXPECT_NEAR(gnsstime_diff(dec->time, t), 0.0, 1e-6) << type;
            EXPECT_EQ(dec->ssr[quiet - 1].updated, 0) << type;
            for (int k = 0; k < 3; k++) {
                const int sat = sat_from_system(sy.sys, sy.prn[k]);
                const ssrcorr_t& a = enc->ssr[sat - 1];
                const ssrcorr_t& b = dec->ssr[sat - 1];
                const std::string what = std::to_string(type) + " prn " + std::to_string(sy.prn[k]);
                EXPECT_EQ(b.updated, 1) << what;
                if (kind == 0 || kind == 3) {
                    EXPECT_EQ(b.iode, a.iode) << what;
                    // The IOD CRC is expected back for SBAS and BeiDou. For the other systems the
                    // decoded field has to stay 0 although the sender's record holds a value.
                    EXPECT_EQ(b.iod_crc, (sy.sys == SYS_SBS || sy.sys == SYS_CMP) ? a.iod_crc : 0)
                        << what;
                    EXPECT_EQ(b.ref_datum, 1) << what;
                    EXPECT_EQ(b.iod[SSR_ORBIT], 9) << what;
                    EXPECT_EQ(b.update_interval[SSR_ORBIT], 5.0) << what;
                    // Radial values have steps of 0.1 mm, along-track and cross-track ones 0.4 mm,
                    // and the rates a hundredth of that per second. Rounding may cost half a step:
                    // -0.4321 m goes out as -1080 steps, comes back as -0.4320 m and is off by 0.1
                    // mm where 0.2 mm is allowed.
                    const double lsb[3] = {1e-4, 4e-4, 4e-4}, rlsb[3] = {1e-6, 4e-6, 4e-6};
                    for (int j = 0; j < 3; j++) {
                        EXPECT_NEAR(b.orbit[j], a.orbit[j], lsb[j] / 2 + 1e-12) << what;
                        EXPECT_NEAR(b.orbit_rate[j], a.orbit_rate[j], rlsb[j] / 2 + 1e-12) << what;
                    }
                }
                if (kind == 1 || kind == 3) {
                    EXPECT_NEAR(b.clock[0], a.clock[0], 0.5e-4 + 1e-12) << what;
                    EXPECT_NEAR(b.clock[1], a.clock[1], 0.5e-6 + 1e-12) << what;
                    // The step of C2 is 2e-8, twice as coarse as the pattern of the two lines
                    // above suggests, so half a step is 1e-8.
                    EXPECT_NEAR(b.clock[2], a.clock[2], 1e-8 + 1e-14) << what;
                }
                if (kind == 4) {
                    EXPECT_EQ(b.ura_index, a.ura_index) << what;
                }
                if (kind == 5) {
                    EXPECT_NEAR(b.hr_clock, a.hr_clock, 0.5e-4 + 1e-12) << what;
                }
            }
        }
    }
}

TEST(Rtcm3EncodeSsr, CodeBiasesFollowTheModeTable) {
    auto enc = make_rtcm(), dec = make_rtcm();
    enc->time = dec->time = cal(2025, 1, 1, 0, 0, 0);
    // Satellite arrays are indexed by satellite number minus 1 and bias arrays by code minus 1.
    ssrcorr_t& s = enc->ssr[4];  // G05
    s.updated = 1;
    s.code_bias[CODE_L2W - 1] = -1.23f;
    s.code_bias[CODE_L1C - 1] = 0.57f;
    const std::vector<uint8_t> frame = gen_frame(enc.get(), 1059);
    // Header of 67 bits after the frame head, then id 6, count 5, and the
    // entries in mode order: 1C (mode 0) before 2W (mode 11).
    const int b = 24 + 67;
    EXPECT_EQ(field(frame, b, 6), 5u);
    EXPECT_EQ(field(frame, b + 6, 5), 2u);
    EXPECT_EQ(field(frame, b + 11, 5), 0u);
    // Biases are sent in steps of 0.01 m, so 0.57 m becomes 57 and -1.23 m becomes -123. An entry
    // takes 5 + 14 = 19 bits, which puts the second one at b + 11 + 19 = b + 30.
    EXPECT_EQ(sfield(frame, b + 16, 14), 57);
    EXPECT_EQ(field(frame, b + 30, 5), 11u);
    EXPECT_EQ(sfield(frame, b + 35, 14), -123);
    ASSERT_EQ(feed(dec.get(), frame), RTCM_SSR);
    EXPECT_FLOAT_EQ(dec->ssr[4].code_bias[CODE_L1C - 1], 0.57f);
    EXPECT_FLOAT_EQ(dec->ssr[4].code_bias[CODE_L2W - 1], -1.23f);
}

TEST(Rtcm3EncodeSsr, PhaseBiasesGoUnderTheDecodersNumbers) {
    const gnsstime_t t = cal(2025, 1, 1, 6, 0, 7);
    struct Case {
        int type, sys, prn;
        uint8_t codes[2];
    } cases[] = {{11, SYS_GLO, 5, {CODE_L1C, CODE_L2P}},
                 {12, SYS_GAL, 11, {CODE_L1C, CODE_L7Q}},
                 {13, SYS_QZS, 194, {CODE_L1C, CODE_L5Q}},
                 {14, SYS_CMP, 30, {CODE_L2I, CODE_L6I}}};
    for (const Case& c : cases) {
        auto enc = make_rtcm(), dec = make_rtcm();
        enc->time = dec->time = t;
        const int sat = sat_from_system(c.sys, c.prn);
        ssrcorr_t s = correction(1);
        // 0.12345 m is 1234.5 steps of 0.1 mm, a tie, so the round trip uses up the full half step
        // of the tolerance below whichever way it is rounded.
        s.phase_bias[c.codes[0] - 1] = 0.12345;
        s.phase_bias[c.codes[1] - 1] = -3.5;
        s.phase_bias_std[c.codes[0] - 1] = 0.0123f;
        s.phase_bias_std[c.codes[1] - 1] = 0.004f;
        enc->ssr[sat - 1] = s;
        const std::vector<uint8_t> frame = gen_frame(enc.get(), c.type);
        ASSERT_FALSE(frame.empty()) << c.type;
        ASSERT_EQ(feed(dec.get(), frame), RTCM_PHASE_BIAS) << c.type;
        const ssrcorr_t& d = dec->ssr[sat - 1];
        EXPECT_NEAR(gnsstime_diff(d.epoch[SSR_PHASE_BIAS], t), 0.0, 1e-6) << c.type;
        for (uint8_t code : c.codes) {
            EXPECT_NEAR(d.phase_bias[code - 1], s.phase_bias[code - 1], 0.5e-4 + 1e-12) << c.type;
            EXPECT_NEAR(d.phase_bias_std[code - 1], s.phase_bias_std[code - 1], 0.5e-4 + 1e-7)
                << c.type;
        }
        // Yaw angles have steps of 180/256 degrees: 12.5 is 17.8 steps, is sent as 18 and comes
        // back as about 12.66. The rate of -0.35 is close to -16 steps of 180/8192.
        EXPECT_NEAR(d.yaw_angle, s.yaw_angle, 180.0 / 256 / 2) << c.type;
        EXPECT_NEAR(d.yaw_rate, s.yaw_rate, 180.0 / 8192 / 2) << c.type;
    }
    // GPS and SBAS phase biases have no message.
    auto rtcm = make_rtcm();
    // A return of 0 means that nothing was encoded; a header that was written gives a positive
    // value, as the interval checks of the next test require.
    EXPECT_EQ(encode_ssr7(rtcm.get(), SYS_GPS, 0), 0);
    EXPECT_EQ(encode_ssr7(rtcm.get(), SYS_SBS, 0), 0);
    EXPECT_EQ(encode_ssr_head(7, rtcm.get(), SYS_GPS, 0, 0, 0, 0.0, 0, 0, 0), 0);
    EXPECT_EQ(encode_ssr1(rtcm.get(), SYS_IRN, 0), 0);
}

TEST(Rtcm3EncodeSsr, HeaderFields) {
    auto rtcm = make_rtcm();
    // Update-interval indicator: the first interval not below the value.
    struct Udi {
        double seconds;
        int index;
    } udis[] = {{0.0, 0}, {1.0, 0}, {5.0, 2}, {6.0, 3}, {7200.0, 14}, {10800.0, 15}, {20000.0, 15}};
    for (const Udi& u : udis) {
        ASSERT_GT(encode_ssr_head(2, rtcm.get(), SYS_GPS, 0, 0, 0, u.seconds, 0, 0, 0), 0);
        // The indicator follows the 12-bit number and the 20-bit epoch, hence 32. A value of 6 s
        // lies above the 5 s of index 2 and moves up to index 3, while 20000 s exceeds the last
        // interval and stays at index 15.
        EXPECT_EQ(bits_at(rtcm.get(), 24 + 32, 4), uint64_t(u.index)) << u.seconds;
    }
    // No flagged satellite: count 0, IOD 0, interval index 0, no body.
    rtcm->time = cal(2025, 1, 1, 0, 0, 0);
    // encode_rtcm3 is called directly because bit_count then ends with the last field, before
    // padding and CRC. The 68 bits are the 67 of a code-bias header plus the datum bit of orbit
    // messages.
    ASSERT_EQ(encode_rtcm3(rtcm.get(), 1057, 0), 1);
    EXPECT_EQ(rtcm->bit_count - 24, 68);
    EXPECT_EQ(bits_at(rtcm.get(), 24 + 62, 6), 0u);
    EXPECT_EQ(bits_at(rtcm.get(), 24 + 32, 4), 0u);
    // GLONASS epochs are times of the Moscow day: 21:00:18.4 GPS time with
    // UTC 18 s behind is 00:00:00.4 there.
    rtcm->time = cal(2025, 1, 1, 21, 0, 18.4);
    ASSERT_EQ(encode_rtcm3(rtcm.get(), 1063, 0), 1);
    // The 0.4 s is dropped and the day wraps. A missing wrap would show as 86400, which also fits
    // into 17 bits.
    EXPECT_EQ(bits_at(rtcm.get(), 36, 17), 0u);
    // Satellite ids: QZSS PRN 193 is 1 in 4 bits, BeiDou PRN 1 is 0, SBAS
    // PRN 120 is 0; a C2 of 1e-6 m/s^2 is sent as 50.
    rtcm->time = cal(2025, 1, 1, 0, 0, 0);
    struct Id {
        int sys, prn, type, id_bits;
        uint32_t id;
    } ids[] = {{SYS_QZS, 193, 1247, 4, 1}, {SYS_CMP, 1, 1259, 6, 0}, {SYS_SBS, 120, 1253, 6, 0}};
    for (const Id& c : ids) {
        clear_updated(rtcm.get());
        ssrcorr_t& s = rtcm->ssr[sat_from_system(c.sys, c.prn) - 1];
        // The record is emptied first so that C2 is its one value that is not zero, and the flags
        // were cleared so that the satellite count is 1.
        s = ssrcorr_t{};
        s.clock[2] = 1e-6;
        s.updated = 1;
        ASSERT_EQ(encode_rtcm3(rtcm.get(), c.type, 0), 1);
        // The count field is as wide as the satellite id, 4 bits for QZSS and 6 for the others, so
        // body is bit 89 or 91 and the count lies directly before it.
        const int body = 24 + 12 + 20 + 4 + 1 + 4 + 16 + 4 + c.id_bits;
        EXPECT_EQ(bits_at(rtcm.get(), body - c.id_bits, c.id_bits), 1u) << c.type;
        EXPECT_EQ(bits_at(rtcm.get(), body, c.id_bits), c.id) << c.type;
        // C0 with 22 bits and C1 with 21 precede C2, together 43. The step of 2e-8 turns 1e-6 into
        // 50.
        EXPECT_EQ(sbits_at(rtcm.get(), body + c.id_bits + 43, 27), 50) << c.type;
        s.updated = 0;
    }
}

TEST(Rtcm3EncodeSsr, MessagesHoldTheSatellitesThatFitOneFrame) {
    // 36 Galileo satellites with 19 phase biases each need about 35000 bits:
    // a message takes the first that fit into 1023 bytes, and the count field
    // lets the caller send the rest in a further message.
    auto enc = make_rtcm();
    enc->time = cal(2025, 1, 1, 0, 0, 0);
    for (int prn = 1; prn <= 36; prn++) {
        ssrcorr_t s = correction(prn % 7);
        for (int mode = 0; mode < 19; mode++) {
            const uint8_t code = ssr_bias_mode_code(SYS_GAL, mode);
            // The bias grows with the mode, so a value also tells which mode it was sent under:
            // mode 18 gets 0.19 m, the number the check on CODE_L6Z looks for.
            s.phase_bias[code - 1] = 0.01 * (mode + 1);
            s.phase_bias_std[code - 1] = 0.001f;
        }
        enc->ssr[sat_from_system(SYS_GAL, prn) - 1] = s;
    }
    int sent = 0, messages = 0;
    while (sent < 36) {
        // A new capture in each pass makes the count of messages below refer to this one frame.
        TraceCapture trace;
        const std::vector<uint8_t> frame = gen_frame(enc.get(), 12, 1);
        ASSERT_FALSE(frame.empty());
        // 1023 bytes of content plus a 3-byte head and a 3-byte CRC make 1029.
        EXPECT_LE(frame.size(), 1029u);
        // The phase-bias header has two more bits before the satellite count than the code-bias
        // header, hence the + 2.
        const int count = static_cast<int>(field(frame, 24 + 12 + 20 + 4 + 1 + 4 + 16 + 4 + 2, 6));
        ASSERT_GT(count, 0);
        if (sent + count < 36) {
            EXPECT_EQ(trace.count("do not fit one message"), 1);
        }
        auto dec = make_rtcm();
        dec->time = enc->time;
        ASSERT_EQ(feed(dec.get(), frame), RTCM_PHASE_BIAS);
        // The satellites of a frame are expected to be the lowest PRNs still flagged, without
        // gaps, so sent alone tells where the next frame begins.
        for (int prn = sent + 1; prn <= sent + count; prn++) {
            const int sat = sat_from_system(SYS_GAL, prn);
            EXPECT_NEAR(dec->ssr[sat - 1].phase_bias[CODE_L6Z - 1], 0.19, 1e-9) << prn;
            // If the flag stayed set, the next message would start with the same satellites again
            // and the check for the following PRNs would fail.
            enc->ssr[sat - 1].updated = 0;  // the caller's part: sent
        }
        sent += count;
        messages++;
        ASSERT_LT(messages, 10);
    }
    // About 35000 bits spread over messages of at most 8184 bits need more than four of them.
    EXPECT_GE(messages, 4);
    EXPECT_EQ(sent, 36);
}

TEST(Rtcm3EncodeMalformed, ValuesBeyondTheirFieldsNeverOverrunOrTrap) {
    // NaN, infinite and huge values are written as some low bits of a clamped
    // integer; nothing is written past the frame.
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300};
    for (double v : bad) {
        auto rtcm = make_rtcm();
        rtcm->time = cal(2025, 1, 1, 0, 0, 0);
        for (int sat = 1; sat <= MAX_SAT; sat++) {
            ssrcorr_t& s = rtcm->ssr[sat - 1];
            // The bad value goes into fields of several widths and also into the update interval,
            // which the encoder has to turn into a table index.
            s.orbit[0] = s.clock[2] = s.hr_clock = s.yaw_angle = s.update_interval[0] = v;
            for (int c = 0; c < MAX_OBSCODE; c++) s.code_bias[c] = float(v), s.phase_bias[c] = v;
            s.updated = 1;
        }
        // With all satellites flagged, the messages are crowded as well as filled with bad values.
        // They must still be built, not declined.
        for (int type : {1057, 1059, 1060, 1062, 1242, 1248, 11, 12, 14}) {
            EXPECT_EQ(gen_rtcm3(rtcm.get(), type, 0), 1) << type;
            EXPECT_LE(rtcm->byte_count, 1029) << type;
        }
        // Twenty satellites stay below the limits that would get a message refused for other
        // reasons: 31 for the count in 1004, and 64 cells in an MSM, where 20 satellites with two
        // signals use 40.
        for (int i = 0; i < 20; i++) {
            satobs_t& o = rtcm->obs.data[i];
            o = satobs_t{};
            o.time = rtcm->time;
            o.sat = static_cast<uint8_t>(i + 1);
            o.code[0] = CODE_L1C, o.code[1] = CODE_L2W;
            o.P[0] = o.L[0] = o.P[1] = o.L[1] = v;
            o.D[0] = float(v);
        }
        rtcm->obs.n = 20;
        for (int type : {1004, 1074, 1077}) {
            EXPECT_EQ(gen_rtcm3(rtcm.get(), type, 0), 1) << type;
        }
        rtcm->station.approx_position[0] = v;
        rtcm->station.antenna_height = v;
        EXPECT_EQ(gen_rtcm3(rtcm.get(), 1006, 0), 1);
        rtcm->nav.eph[0] = kepleph_t{};
        // The entry has to name the satellite in last_eph_sat, or 1019 would be declined before
        // the bad values were reached.
        rtcm->nav.eph[0].sat = 1;
        rtcm->nav.eph[0].a = v, rtcm->nav.eph[0].m0 = v, rtcm->nav.eph[0].af0 = v;
        rtcm->last_eph_sat = 1;
        EXPECT_EQ(gen_rtcm3(rtcm.get(), 1019, 0), 1);
    }
}
