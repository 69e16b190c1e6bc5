// UBX decoder on messages built here: raw measurements and their loss-of-lock
// handling, tracking messages, subframe edge cases, time marks, labels and
// the length checks that keep every decoder inside its own message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/bits.h"
#include "navframe_builders.h"
#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// Builds each message byte by byte, so a single field can be wrong, short or out of sequence while
// the frame around it stays valid. The builders return complete frames, last_result feeds them
// through the byte entry, and the tests then read observations, ephemerides or time marks from the
// same decoder state. That state spans messages: lock times, pending slips, stored pages and the
// current time all depend on what was sent before, so the order of calls within a test matters.
// TraceCapture confirms which check refused a message.
constexpr double SPEED_OF_LIGHT = 299792458.0;

// NAV-TIMEGPS with both validity bits: sets the decoder's time.
std::string timegps(int week, double tow) {
    // The time is split into whole milliseconds and a rest in nanoseconds. For 1.00025 s this
    // gives 1000 ms and 0.25 x 1e6 = 250000 ns. tow must not be negative, because the milliseconds
    // are unsigned.
    const auto ms = static_cast<uint32_t>(std::floor(tow * 1000.0));
    const auto ns = static_cast<int32_t>(std::lround((tow * 1000.0 - ms) * 1e6));
    return ubx_frame(1, 0x20, Payload().u4(ms).i4(ns).u2(week).u1(18).u1(0x07).zeros(4).bytes);
}

// The defaults describe a good GPS L1 measurement, so a test sets only the field it is about. In
// status, 0x01 is a valid pseudorange, 0x02 a valid phase, 0x04 a resolved half cycle and 0x08 a
// subtracted half cycle.
struct Meas {
    double pr = 2.2e7, cp = 1.15e8;
    float dop = -1200.5f;
    int gnss = 0, sv = 5, sig = 0, lock_ms = 5000, cno = 45, pr_std = 3, cp_std = 2;
    int status = 0x07;  // pseudorange and phase valid, half cycle resolved
};

std::string rawx(int week, double tow, const std::vector<Meas>& meas, int version = 1) {
    Payload p;
    // The header has 16 bytes and each measurement 32, so two measurements make an 80-byte
    // payload. The length tests below depend on these sizes.
    p.r8(tow).u2(week).u1(18).u1(meas.size()).u1(0).u1(version).zeros(2);
    for (const Meas& m : meas) {
        p.r8(m.pr).r8(m.cp).r4(m.dop).u1(m.gnss).u1(m.sv).u1(m.sig).u1(0).u2(m.lock_ms);
        p.u1(m.cno).u1(m.pr_std).u1(m.cp_std).u1(0).u1(m.status).u1(0);
    }
    return ubx_frame(2, 0x15, p.bytes);
}

// RXM-RAW (old receivers) with n measurements in a payload of `size` bytes.
std::string rxmraw(int week, int tow_ms, int n, size_t size) {
    Payload p;
    p.i4(tow_ms).u2(week).u1(n).u1(0);
    for (int i = 0; i < n; i++) {
        // Each record has 24 bytes after a header of 8, with carrier before pseudorange, the
        // reverse of RXM-RAWX. Satellites are numbered from 3 upwards.
        p.r8(1.1e8 + i).r8(2.1e7 + i).r4(-500.0f).u1(3 + i).u1(7).u1(static_cast<uint8_t>(41)).u1(0);
    }
    // Cuts or zero-fills the payload while the header still announces n records, which is how the
    // length tests get a message that contradicts itself.
    p.bytes.resize(size);
    return ubx_frame(2, 0x10, p.bytes);
}

// The pointer refers to the decoder's own observation set, so it shows the newest epoch and has to
// be looked up again when that changes. It is null if the satellite has no record.
const satobs_t* record_of(const rawctrl_t* raw, int sat) {
    for (int i = 0; i < raw->obs_data.n; i++)
        if (raw->obs_data.data[i].sat == sat) return &raw->obs_data.data[i];
    return nullptr;
}

// Returns the last result other than RAW_NONE, so bytes that merely continue a frame do not hide
// it. If the input gives several results, the earlier ones are lost.
int last_result(rawctrl_t* raw, const std::string& bytes) {
    int last = RAW_NONE;
    for (char c : bytes) {
        const int r = input_ubx(raw, static_cast<uint8_t>(c));
        if (r != RAW_NONE) last = r;
    }
    return last;
}

}  // namespace

TEST(UbxMessages, RawxSlotsCodesAndSignalStrength) {
    Raw raw;
    Meas l1, l2, l5, e1, e5b, c2i, b1c, b2a, no_slot, navic;
    // Signal numbers count within a system: 3 and 7 are read as L2 and L5 for GPS, while 7 is B2a
    // for BeiDou.
    l2.sig = 3;
    l5.sig = 7;
    e1.gnss = 2, e1.sv = 11, e1.sig = 1, e1.cno = 40;
    e5b = e1, e5b.sig = 5;
    c2i.gnss = 3, c2i.sv = 20, c2i.sig = 2, c2i.cp_std = 5;  // 5: phase still valid
    b1c = c2i, b1c.sig = 5;
    b2a = c2i, b2a.sig = 7;
    navic.gnss = 7, navic.sv = 3;
    no_slot.sig = 5;  // no GPS signal of that number
    TraceCapture trace(2);
    EXPECT_EQ(last_result(raw.get(), rawx(2300, 1000.5, {l1, l2, l5, e1, e5b, c2i, b1c, b2a, navic, no_slot})),
              RAW_OBS);
    // What is not kept is named.
    EXPECT_EQ(trace.count("ubx rxmrawx signal not kept: sat=G05 sigid=5 code=none"), 1) << trace.text();
    // Ten measurements fall on four satellites: G05, E11, C20 and the NavIC one. Signals of one
    // satellite share a record, and the signal without a slot adds none.
    EXPECT_EQ(raw->obs_data.n, 4);
    EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2300, 1000.5)), 0.0);
    // snr counts quarter dB-Hz, so 45 becomes 180 and 40 becomes 160. The signal strength grade
    // follows the RINEX steps of 6 dB-Hz, where 45 falls into step 7 and 40 into step 6.
    struct Row {
        int sat, slot;
        uint8_t code;
        int snr, ssi;
    } rows[] = {
        {sat_from_system(SYS_GPS, 5), 0, CODE_L1C, 180, 7},
        {sat_from_system(SYS_GPS, 5), 1, CODE_L2X, 180, 7},
        {sat_from_system(SYS_GPS, 5), 2, CODE_L5Q, 180, 7},
        {sat_from_system(SYS_CMP, 20), 3, CODE_L1P, 180, 7},  // B1C, B2a: not on B1I's or B3I's carrier
        {sat_from_system(SYS_CMP, 20), 4, CODE_L5P, 180, 7},
        {sat_from_system(SYS_IRN, 3), 2, CODE_L5A, 180, 7},
        {sat_from_system(SYS_GAL, 11), 0, CODE_L1X, 160, 6},
        {sat_from_system(SYS_GAL, 11), 1, CODE_L7X, 160, 6},
        {sat_from_system(SYS_CMP, 20), 1, CODE_L7I, 180, 7},
    };
    for (const Row& r : rows) {
        // Slots stay below ten, so this number identifies satellite and slot together.
        SCOPED_TRACE(r.sat * 10 + r.slot);
        const satobs_t* o = record_of(raw.get(), r.sat);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->code[r.slot], r.code);
        EXPECT_EQ(o->snr[r.slot], r.snr);
        EXPECT_EQ(o->P[r.slot], 2.2e7);
        EXPECT_EQ(o->L[r.slot], 1.15e8);
        EXPECT_EQ(o->D[r.slot], -1200.5f);
        EXPECT_EQ(o->phase_quality[r.slot], r.ssi);
        EXPECT_EQ(o->range_quality[r.slot], r.ssi);
        EXPECT_EQ(o->lli[r.slot], 0);
        EXPECT_EQ(o->rcv, 0);
    }
    // Message version 0 names the code by the system alone.
    Meas c1 = c2i;
    // Signal 7 was stored as B2a in slot 4 above. In a version 0 message the number is ignored and
    // the same measurement goes to slot 0 as B1I.
    c1.sig = 7;
    last_result(raw.get(), rawx(2300, 1001.5, {c1, e5b}, 0));
    EXPECT_EQ(record_of(raw.get(), sat_from_system(SYS_CMP, 20))->code[0], CODE_L2I);
    EXPECT_EQ(record_of(raw.get(), sat_from_system(SYS_GAL, 11))->code[0], CODE_L1X);
}

TEST(UbxMessages, RawxLossOfLockWaitsForTheNextValidPhase) {
    Raw raw;
    const int sat = sat_from_system(SYS_GPS, 5);
    Meas m;
    last_result(raw.get(), rawx(2300, 1000, {m}));
    EXPECT_EQ(record_of(raw.get(), sat)->lli[0], 0);

    // Lock time restarted while only the pseudorange is valid: no phase, no flag yet.
    m.status = 0x01;
    // 200 ms is less than the 5000 ms seen before, so tracking must have restarted in between. The
    // decoder has to remember this, since there is no phase to attach the flag to.
    m.lock_ms = 200;
    last_result(raw.get(), rawx(2300, 1001, {m}));
    const satobs_t* o = record_of(raw.get(), sat);
    EXPECT_EQ(o->P[0], m.pr);
    EXPECT_EQ(o->L[0], 0.0);
    EXPECT_EQ(o->lli[0], 0);

    m.status = 0x07;
    m.lock_ms = 1200;
    last_result(raw.get(), rawx(2300, 1002, {m}));
    // The lock time grew from 200 to 1200 ms, so this message alone shows no restart. The flag
    // comes from the one remembered earlier.
    EXPECT_EQ(record_of(raw.get(), sat)->lli[0], LLI_SLIP);
    m.lock_ms = 2200;
    last_result(raw.get(), rawx(2300, 1003, {m}));
    // Reporting the slip clears it, so the next continuous epoch is unflagged.
    EXPECT_EQ(record_of(raw.get(), sat)->lli[0], 0);

    // Half cycle not resolved; a change of the half-cycle-subtracted flag.
    m.status = 0x03;
    m.lock_ms = 3200;
    last_result(raw.get(), rawx(2300, 1004, {m}));
    // Bit 0x04 is missing, so the phase is kept but may be off by half a cycle.
    EXPECT_EQ(record_of(raw.get(), sat)->lli[0], LLI_HALF_CYCLE);
    m.status = 0x07 | 0x08;  // half cycle now subtracted
    m.lock_ms = 4200;
    last_result(raw.get(), rawx(2300, 1005, {m}));
    // Subtracting the half cycle moves the phase by that amount although lock was kept, so users
    // of the phase have to treat it as a slip.
    EXPECT_EQ(record_of(raw.get(), sat)->lli[0], LLI_SLIP);
}

TEST(UbxMessages, RawxCarrierDeviationAtTheSlipLevelIsALossOfLock) {
    // lli_now belongs to the message with the changed deviation and lli_next to the one after it.
    // Without the option a deviation of 5 has no effect. With it, 5 flags the slip at once, while
    // 6 drops the phase and moves the flag to the next valid one.
    struct Case {
        const char* opt;
        int cp_std;
        uint8_t lli_now, lli_next;
        bool phase_now;
    } cases[] = {
        {"", 5, 0, 0, true},
        {"-STD_SLIP=5", 5, LLI_SLIP, 0, true},
        {"-STD_SLIP=5", 6, 0, LLI_SLIP, false},  // deviation above 5: no phase this time
        {"-STD_SLIP=5", 4, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " " + std::to_string(c.cp_std));
        Raw raw(RAWFMT_UBX, c.opt);
        const int sat = sat_from_system(SYS_GPS, 5);
        Meas m;
        last_result(raw.get(), rawx(2300, 1000, {m}));
        m.cp_std = c.cp_std;
        // The lock time keeps growing with the epochs, so a restart cannot be the cause of a flag
        // and the deviation is tested alone.
        m.lock_ms += 1000;
        last_result(raw.get(), rawx(2300, 1001, {m}));
        EXPECT_EQ(record_of(raw.get(), sat)->lli[0], c.lli_now);
        EXPECT_EQ(record_of(raw.get(), sat)->L[0] != 0.0, c.phase_now);
        m.cp_std = 2;
        m.lock_ms += 1000;
        last_result(raw.get(), rawx(2300, 1002, {m}));
        EXPECT_EQ(record_of(raw.get(), sat)->lli[0], c.lli_next);
    }
}

TEST(UbxMessages, RawxSkipsUnknownSatellitesAndGlonassSlotsNotYetKnown) {
    Raw raw;
    Meas glo_unknown, bad_gnss, good;
    // Satellite number 255 is what the receiver sends while a GLONASS slot is still unknown. That
    // is a normal state, so it is skipped without a trace, unlike the GNSS id 4 below.
    glo_unknown.gnss = 6, glo_unknown.sv = 255;
    bad_gnss.gnss = 4;
    TraceCapture trace(2);
    last_result(raw.get(), rawx(2300, 1000, {glo_unknown, bad_gnss, good}));
    EXPECT_EQ(raw->obs_data.n, 1);
    const std::string t = trace.text();
    EXPECT_EQ(t.find("prn=255"), std::string::npos);
    EXPECT_NE(t.find("ubx rxmrawx: system error gnss=4"), std::string::npos);
}

TEST(UbxMessages, RawxWithWeekZeroOrShortPayload) {
    Raw raw;
    // Gives the decoder a known time, so the test can see that a message with week 0 leaves it
    // unchanged.
    last_result(raw.get(), timegps(2300, 500.0));
    TraceCapture trace(3);
    EXPECT_EQ(last_result(raw.get(), rawx(0, 1000, {Meas()})), RAW_NONE);
    EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2300, 500.0)), 0.0);
    std::string shortened = rawx(2300, 1000, {Meas(), Meas()});
    // Strips 6 header and 2 checksum bytes to get the bare payload. One byte is then removed and
    // the frame rebuilt with a matching checksum, so the length check is what refuses it: 79 + 8 =
    // 87.
    std::string payload = shortened.substr(6, shortened.size() - 8);
    payload.resize(payload.size() - 1);
    EXPECT_EQ(last_result(raw.get(), ubx_frame(2, 0x15, payload)), RAW_ERROR);
    EXPECT_EQ(trace.count("ubx rxmrawx length error: len=87 nmeas=2"), 1);
}

TEST(UbxMessages, RxmRawNeedsEveryRecordWithinTheMessage) {
    Raw raw;
    // The starting point for the lock time checked below, which is the 1 s from 99.0 to 100.0.
    last_result(raw.get(), timegps(2300, 99.0));
    TraceCapture trace(2);
    // Two records need 8 + 48 payload bytes; 4 fewer would read stale bytes.
    EXPECT_EQ(last_result(raw.get(), rxmraw(2300, 100000, 2, 52)), RAW_ERROR);
    EXPECT_EQ(trace.count("ubx rxmraw length error: len=60 nsat=2"), 1);
    // 8 + 2 x 24 = 56 bytes is the smallest payload that holds both records.
    EXPECT_EQ(last_result(raw.get(), rxmraw(2300, 100000, 2, 56)), RAW_OBS);
    ASSERT_EQ(raw->obs_data.n, 2);
    const satobs_t& o = raw->obs_data.data[1];
    // Second record, so satellite 3 + 1 = 4 and both measured values are one higher.
    EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, 4));
    EXPECT_EQ(o.L[0], 1.1e8 + 1);
    EXPECT_EQ(o.P[0], 2.1e7 + 1);
    EXPECT_EQ(o.snr[0], 164);  // 4 x 41 dB-Hz
    EXPECT_EQ(o.code[0], CODE_L1C);
    EXPECT_EQ(raw->lock_time[o.sat - 1][0], 1.0);  // 1 s since the last message
    // Week 0: nothing, time kept.
    EXPECT_EQ(last_result(raw.get(), rxmraw(0, 101000, 1, 32)), RAW_NONE);
    EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2300, 100.0)), 0.0);
}

TEST(UbxMessages, RxmRawOptions) {
    // -TADJ=1 moves the epoch to a whole second, here from 100.3 to 100.0. The measurements must
    // move with it: the range by 0.3 s at the speed of light, the phase by the cycles of L1 in 0.3
    // s.
    struct Case {
        const char* opt;
        double phase, range;
        double tow;
    } cases[] = {
        {"", 1.1e8, 2.1e7, 100.3},
        {"-INVCP", -1.1e8, 2.1e7, 100.3},
        {"-TADJ=1", 1.1e8 - 0.3 * 1575.42e6, 2.1e7 - 0.3 * SPEED_OF_LIGHT, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt);
        Raw raw(RAWFMT_UBX, c.opt);
        EXPECT_EQ(last_result(raw.get(), rxmraw(2300, 100300, 1, 32)), RAW_OBS);
        EXPECT_NEAR(raw->obs_data.data[0].L[0], c.phase, 1e-3);
        EXPECT_NEAR(raw->obs_data.data[0].P[0], c.range, 1e-4);
        EXPECT_NEAR(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2300, 0)), c.tow, 1e-9);
    }
}

TEST(UbxMessages, RxmSfrbNeedsItsTenWords) {
    Raw raw;
    TraceCapture trace(2);
    Payload p;
    p.u1(0).u1(5);
    // Nine words where ten are needed: 2 + 36 payload bytes and 8 of framing give the 46 in the
    // trace.
    for (int i = 0; i < 9; i++) p.u4(0);
    EXPECT_EQ(last_result(raw.get(), ubx_frame(2, 0x11, p.bytes)), RAW_ERROR);
    EXPECT_EQ(trace.count("ubx rxmsfrb length error: len=46"), 1);
    // Ten words of a GPS subframe 1: stored, nothing complete yet.
    const auto sf1 = lnav_sf1(300, 5, 0, 100, 10);
    Payload full;
    full.u1(0).u1(5);
    for (int w = 0; w < 10; w++) {
        // This old message carries the 24 data bits of a word without parity, so they are sent
        // unshifted, unlike in lnav_words.
        full.u4(read_bits_u(sf1.b.data(), 24 * w, 24));
    }
    EXPECT_EQ(last_result(raw.get(), ubx_frame(2, 0x11, full.bytes)), RAW_NONE);
    // Ten words of three bytes pack into 30, and subframe 1 is stored at the start of the
    // satellite's buffer.
    EXPECT_EQ(std::memcmp(raw->frame_buf[sat_from_system(SYS_GPS, 5) - 1], sf1.b.data(), 30), 0);
}

namespace {

// RXM-SFRBX (offset 8) or TRK-SFRBX (offset 13) with the given words.
// An RXM-SFRBX (or TRK-SFRBX) frame; `announced` words in its header when
// not negative, else the number given.
std::string sfrbx(int gnss, int sv, const std::vector<uint32_t>& words, bool trk = false,
                  int announced = -1, int sigid = 0) {
    Payload p;
    if (trk) {
        p.u1(0).u1(gnss).u1(sv).u1(0).u1(7).zeros(8);
    } else {
        // The word count in the header can differ from the words that follow. This lets a test
        // separate a page of another kind, which is passed over, from a truncated one, which is an
        // error.
        p.u1(gnss).u1(sv).u1(sigid).u1(7).u1(announced >= 0 ? announced : words.size()).u1(0).u1(2).u1(0);
    }
    for (uint32_t w : words) p.u4(w);
    return ubx_frame(trk ? 3 : 2, trk ? 0x0F : 0x13, p.bytes);
}

// The nine RXM-SFRBX words of a Galileo I/NAV page pair carrying `word`.
std::vector<uint32_t> galileo_page(const GalWord& word) {
    uint8_t even[16] = {}, odd[16] = {};
    // The first bit of each half tells even (0) from odd (1). The second, the page type, stays 0
    // from the initialisation.
    write_bits_u(even, 0, 1, 0);
    // The even half holds the first 112 of the word's 128 bits and the odd half the remaining 16.
    for (int i = 0; i < 112; i += 16) write_bits_u(even, 2 + i, 16, read_bits_u(word.b.data(), i, 16));
    write_bits_u(odd, 0, 1, 1);
    write_bits_u(odd, 2, 16, read_bits_u(word.b.data(), 112, 16));
    // The CRC covers 114 even and 82 odd bits, 196 in all. Four zero bits in front fill them up to
    // 25 bytes, and leading zeros do not change this CRC. The input must be complete before the
    // result is written into the odd half.
    uint8_t crc_in[25] = {};
    for (int i = 0; i < 114; i++) write_bits_u(crc_in, 4 + i, 1, read_bits_u(even, i, 1));
    for (int i = 0; i < 82; i++) write_bits_u(crc_in, 118 + i, 1, read_bits_u(odd, i, 1));
    write_bits_u(odd, 82, 24, vav_crc24q(crc_in, 25));
    std::vector<uint32_t> words;
    for (int i = 0; i < 4; i++) words.push_back(read_bits_u(even, 32 * i, 32));
    for (int i = 0; i < 4; i++) words.push_back(read_bits_u(odd, 32 * i, 32));
    // Ninth word as padding. The two halves fill eight.
    words.push_back(0);
    return words;
}

}  // namespace

TEST(UbxMessages, GalileoWordTwoStartsANewSet) {
    Raw raw;
    const int sat = sat_from_system(SYS_GAL, 21);
    // The four words that carry an issue number all use 40, so they count as one set.
    const int iod[4] = {40, 40, 40, 40};
    const auto words = gal_words(21, 1200, 300000, 300000 / 60, iod);
    auto send = [&](int type) { return last_result(raw.get(), sfrbx(2, 21, galileo_page(words[type]))); };
    // Every word type but 2 has arrived, so nothing is complete.
    for (int type : {3, 4, 5, 6, 0, 1}) EXPECT_EQ(send(type), RAW_NONE);
    EXPECT_EQ(send(2), RAW_NONE);
    // Only bit 2 remains set: word 2 discarded the words before it, and all of them must be sent
    // again before an ephemeris appears.
    EXPECT_EQ(raw->frame_buf[sat - 1][RAW_GAL_MASK_BYTE], 0x04);
    for (int type : {3, 4, 5, 6, 0}) EXPECT_EQ(send(type), RAW_NONE);
    EXPECT_EQ(send(1), RAW_EPH);
    EXPECT_EQ(raw->eph_sat, sat);
    EXPECT_EQ(raw->nav_data.eph[sat - 1].iode, 40);
    EXPECT_EQ(send(1), RAW_NONE);  // the same ephemeris again
    // With -GALFNAV the ephemerides are to come from F/NAV, so a full set of I/NAV words gives no
    // result.
    Raw fnav(RAWFMT_UBX, "-GALFNAV");
    for (int type : {2, 3, 4, 5, 6, 0, 1}) {
        EXPECT_EQ(last_result(fnav.get(), sfrbx(2, 21, galileo_page(words[type]))), RAW_NONE);
    }
}

TEST(UbxMessages, SubframeEdgeCases) {
    // The lengths in the traces include framing: ten words give 8 + 40 + 8 = 56 and nine give 52.
    // Eight zero Galileo words fail because both halves then claim to be even.
    struct Case {
        const char* what;
        std::string frame;
        int result;
        const char* trace;  // expected trace text, or "" for no trace at level 2
    } cases[] = {
        {"GLONASS satellite 255 in RXM-SFRBX", sfrbx(6, 255, {0, 0, 0, 0}), RAW_NONE, ""},
        {"GLONASS satellite 255 in TRK-SFRBX", sfrbx(6, 255, {0, 0, 0, 0}, true), RAW_ERROR,
         "ubx trksfrbx sat number error: sys=6 prn=255"},
        {"GPS CNAV preamble", sfrbx(0, 5, std::vector<uint32_t>(10, 0x8B000000u)), RAW_NONE, ""},
        {"unknown GNSS id", sfrbx(4, 5, std::vector<uint32_t>(10, 0)), RAW_ERROR,
         "ubx rxmsfrbx sys id error: sys=4"},
        {"GPS subframe id 0", sfrbx(0, 5, std::vector<uint32_t>(10, 0)), RAW_ERROR,
         "ubx rawsfrbx subfrm id error: sat= 5 id=0 len=56"},
        {"GPS announcing ten words, holding nine", sfrbx(0, 5, std::vector<uint32_t>(9, 0), false, 10),
         RAW_ERROR, "ubx rawsfrbx length error: sat=5 len=52"},
        {"GPS page of nine words: another kind", sfrbx(0, 5, std::vector<uint32_t>(9, 0)), RAW_NONE, ""},
        {"Galileo I/NAV in eight words", sfrbx(2, 11, std::vector<uint32_t>(8, 0)), RAW_ERROR,
         "ubx rawsfrbx gal page even/odd error: sat="},
        {"Galileo I/NAV announcing eight words, holding seven",
         sfrbx(2, 11, std::vector<uint32_t>(7, 0), false, 8), RAW_ERROR, "ubx rawsfrbx length error"},
        {"Galileo F/NAV (E5a)", sfrbx(2, 11, std::vector<uint32_t>(8, 0), false, -1, 3), RAW_NONE, ""},
        {"BeiDou page of three words", sfrbx(3, 30, std::vector<uint32_t>(3, 0)), RAW_NONE, ""},
        {"BeiDou page of nineteen words", sfrbx(3, 30, std::vector<uint32_t>(19, 0)), RAW_NONE, ""},
        {"BeiDou D1 announcing ten words, holding nine", sfrbx(3, 30, std::vector<uint32_t>(9, 0), false, 10),
         RAW_ERROR, "ubx rawsfrbx length error"},
        {"GLONASS string of five words", sfrbx(6, 3, std::vector<uint32_t>(5, 0)), RAW_NONE, ""},
        {"GLONASS string failing its Hamming check", sfrbx(6, 3, {0x08000000u, 0, 0, 0}),
         RAW_ERROR, "ubx rawsfrbx glo string hamming error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raw raw;
        TraceCapture trace(2);
        EXPECT_EQ(last_result(raw.get(), c.frame), c.result);
        const std::string text = trace.text();
        // A case without an expected text must leave no trace at level 2, so a page passed over
        // does not look like a fault in a log.
        if (*c.trace) EXPECT_NE(text.find(c.trace), std::string::npos) << text;
        else EXPECT_EQ(text, "");
    }
    // Pages passed over say so at level 3, naming the satellite and the kind.
    Raw raw;
    TraceCapture trace(3);
    EXPECT_EQ(last_result(raw.get(), sfrbx(3, 30, std::vector<uint32_t>(3, 0))), RAW_NONE);
    EXPECT_NE(trace.text().find("ubx rawsfrbx bds page not supported: sat="), std::string::npos)
        << trace.text();
}

TEST(UbxMessages, UnhandledMessageIsLabelledAndGivesNothing) {
    Raw raw;
    // Labels are composed only on request, so the switch must be set before the message is fed.
    raw->msg_text_on = 1;
    EXPECT_EQ(last_result(raw.get(), ubx_frame(0x0A, 0x28, std::string(8, '\0'))), RAW_NONE);
    EXPECT_STREQ(raw->msg_type, "UBX 0x0A 0x28 (  16)");
    last_result(raw.get(), rawx(2300, 1000.25, {Meas()}));
    // Length 56 is 16 + 32 + 8. The time is GPS time without leap seconds: 1000.25 s after the
    // start of the week is 00:16:40.25.
    EXPECT_STREQ(raw->msg_type, "UBX RXM-RAWX  (  56): time=2024/02/04 00:16:40.25 nmeas=1 ver=1");
}

namespace {

// TRK-MEAS with one 56-byte block per channel.
struct Channel {
    // The defaults give a channel that is good enough to be used. freq is the GLONASS channel
    // number plus 7, so 7 means channel 0, and cn0 counts 1/256 dB-Hz.
    int quality = 7, gnss = 0, sv = 5, freq = 7, flags = 0x20 | 0x80, lock = 50;
    double ts_ms = 0.0;  // transmission time (ms of week)
    double phase = 1000.25;
    int cn0 = 45 * 256;
    int doppler = 0;
};

std::string trkmeas(const std::vector<Channel>& channels) {
    Payload p;
    // The header has 104 bytes and only the channel count is set, so no time of reception is given
    // in it.
    p.u1(0).u1(0).u1(channels.size()).zeros(101);
    for (const Channel& c : channels) {
        Payload b;
        b.u1(0).u1(c.quality).zeros(2).u1(c.gnss).u1(c.sv).u1(0).u1(c.freq).u1(c.flags).zeros(8);
        b.u1(c.lock).zeros(2).u2(c.cn0).zeros(2);
        // Time and phase are 64-bit fixed-point numbers with 32 fraction bits, hence the factor
        // 2^32.
        b.i8(static_cast<int64_t>(std::llround(c.ts_ms * 4294967296.0)));
        b.i8(static_cast<int64_t>(std::llround(c.phase * 4294967296.0)));
        b.i4(c.doppler).zeros(12);
        p.bytes += b.bytes;
    }
    p.zeros(8);
    return ubx_frame(3, 0x10, p.bytes);
}

// TRK-D5 of message type 0: 56-byte blocks from payload 72.
std::string trkd5_block(int prn, double ts_ms, int quality, int flags) {
    Payload b;
    b.i8(static_cast<int64_t>(std::llround(ts_ms * 4294967296.0))).i8(0).i4(0).zeros(12);
    b.u2(40 * 256).u1(prn).zeros(6).u1(quality).zeros(12).u1(flags).zeros(1);
    return b.bytes;
}

}  // namespace

TEST(UbxMessages, TrackingMessagesWaitForATimeAndGiveCodeAndCarrier) {
    Raw raw(RAWFMT_UBX, "-TRKM_ADJ=2");
    Channel gps;
    gps.ts_ms = 99999930.0;  // 0.07 s before the epoch at 100000 s
    Channel glo = gps;
    glo.gnss = 6, glo.sv = 4, glo.freq = 10;  // channel +3: bias -9 m
    // Without a known week a transmission time cannot be placed, so both tracking messages must be
    // ignored until timegps has been fed.
    EXPECT_EQ(last_result(raw.get(), trkmeas({gps, glo})), RAW_NONE);  // no time yet
    EXPECT_EQ(last_result(raw.get(), ubx_frame(3, 0x0A, std::string(72 + 56, '\0'))), RAW_NONE);

    last_result(raw.get(), timegps(2300, 99999.0));
    const gnsstime_t t = gnsstime_from_gpsweek(2300, 100000.0);
    // UTC runs behind GPS time, so the difference is negated to get a positive number of leap
    // seconds.
    const double leap = -gnsstime_diff(gnsstime_gps_to_utc(t), t);
    // GLONASS time is UTC plus three hours. Without this shift the 0.068 s travel time would be
    // lost in an offset of hours.
    glo.ts_ms = (100000.0 - 0.068 + 10800.0 - leap) * 1000.0;  // GLONASS time of transmission
    EXPECT_EQ(last_result(raw.get(), trkmeas({gps, glo})), RAW_OBS);
    EXPECT_EQ(gnsstime_diff(raw->msg_time, t), 0.0);
    ASSERT_EQ(raw->obs_data.n, 2);
    const satobs_t& g = raw->obs_data.data[0];
    // Times of week near 1e5 s carry about 1e-11 s of rounding: a few mm.
    EXPECT_NEAR(g.P[0], 0.07 * SPEED_OF_LIGHT, 0.01);
    // The sign is turned round: the tracked phase runs opposite to the observation convention, in
    // which phase grows with range.
    EXPECT_EQ(g.L[0], -1000.25);
    EXPECT_EQ(g.code[0], CODE_L1C);
    EXPECT_EQ(g.lli[0], 0);
    EXPECT_NEAR(raw->obs_data.data[1].P[0], 0.068 * SPEED_OF_LIGHT - 9.0, 0.01);
}

TEST(UbxMessages, TrkD5TakesOnlyChannelBlocksThatLieWithinTheMessage) {
    Raw raw;
    last_result(raw.get(), timegps(2300, 99999.0));
    // The two transmission times lie 70 and 75 ms before the second, both plausible travel times,
    // so a missing satellite in the result is due to the block length.
    const std::string block1 = trkd5_block(5, 99999930.0, 7, 0x08);
    const std::string block2 = trkd5_block(6, 99999925.0, 7, 0x08);
    const std::string head(72, '\0');
    EXPECT_EQ(last_result(raw.get(), ubx_frame(3, 0x0A, head + block1 + block2)), RAW_OBS);
    EXPECT_EQ(raw->obs_data.n, 2);
    // The same with the second block cut to 20 bytes: its start lies before
    // the checksum, its rest is not in the message.
    EXPECT_EQ(last_result(raw.get(), ubx_frame(3, 0x0A, head + block1 + block2.substr(0, 20))),
              RAW_OBS);
    // The check must be made on the end of a block, not on its start, because otherwise the 36
    // bytes that are not there would be taken from an earlier message in the buffer.
    EXPECT_EQ(raw->obs_data.n, 1);
    EXPECT_EQ(raw->obs_data.data[0].sat, sat_from_system(SYS_GPS, 5));
}

namespace {

// Both edges share one week. The payload has 28 bytes, one more than the refused length tried
// further below.
std::string timtm2(int flags, int count, int week, uint32_t ms_rising, uint32_t ns_rising,
                   uint32_t ms_falling, uint32_t ns_falling) {
    return ubx_frame(0x0D, 0x03, Payload()
                                     .u1(0)
                                     .u1(flags)
                                     .u2(count)
                                     .u2(week)
                                     .u2(week)
                                     .u4(ms_rising)
                                     .u4(ns_rising)
                                     .u4(ms_falling)
                                     .u4(ns_falling)
                                     .u4(0)
                                     .bytes);
}

constexpr int NEW_FALLING = 0x04, NEW_RISING = 0x80, TIME_VALID = 0x40, BASE_GNSS = 0x08,
              BASE_UTC = 0x10;

}  // namespace

TEST(UbxMessages, TimeMarks) {
    {
        SCOPED_TRACE("two falling-edge-only marks count one");
        Raw raw;
        last_result(raw.get(), timtm2(NEW_FALLING | TIME_VALID | BASE_GNSS, 1, 2300, 0, 0, 5000, 250));
        // A reference into the decoder state, so the checks after the second message see the
        // updated values.
        const obsset_t& set = raw->obs_data;
        EXPECT_EQ(set.epoch_flag, 5);
        EXPECT_EQ(set.time_mark_count, 1);
        EXPECT_EQ(set.data[0].mark_valid, 1);
        EXPECT_NEAR(gnsstime_diff(set.data[0].event_time, gnsstime_from_gpsweek(2300, 5.0)), 250e-9,
                    1e-12);
        // The rising-edge count is still 1, so this falling edge is no new mark: the event flag
        // goes back to 0 and the total stays at one.
        last_result(raw.get(), timtm2(NEW_FALLING | TIME_VALID | BASE_GNSS, 1, 2300, 0, 0, 6000, 0));
        EXPECT_EQ(set.epoch_flag, 0);
        EXPECT_EQ(set.time_mark_count, 1);
        // The previous-edge value is 1 for a falling edge alone and 3, as in the next block, when
        // both edges were new.
        EXPECT_EQ(set.previous_edge_flags, 1);
    }
    {
        SCOPED_TRACE("a mark in UTC is converted to GPS time");
        Raw raw;
        last_result(raw.get(), timtm2(NEW_FALLING | NEW_RISING | BASE_UTC, 3, 2300, 7001, 0, 7000, 0));
        const gnsstime_t utc = gnsstime_from_gpsweek(2300, 7.0);
        EXPECT_EQ(gnsstime_diff(raw->obs_data.data[0].event_time, gnsstime_utc_to_gps(utc)), 0.0);
        // The flags passed in leave out TIME_VALID, so the mark is stored but not marked as valid.
        // Its time comes from the falling edge at 7000 ms.
        EXPECT_EQ(raw->obs_data.data[0].mark_valid, 0);
        EXPECT_EQ(raw->obs_data.receiver_time_mark_counter, 3);
        EXPECT_EQ(raw->obs_data.previous_edge_flags, 3);
    }
    // The counter jumps from 5 to 8. After a pulse of 1 ms the skipped counts 6 and 7 are two
    // missed marks. After a pulse of 500 ns the same jump counts as none missed.
    struct Jump {
        uint32_t ns_rising;  // pulse width = 1 ms x (rising - falling) + ns difference
        uint32_t ms_rising;
        int missed;
    } jumps[] = {{0, 9001, 2}, {500, 9000, 0}};
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.ms_rising);
        Raw raw;
        const int both = NEW_FALLING | NEW_RISING | BASE_GNSS;
        last_result(raw.get(), timtm2(both, 5, 2300, 8001, 0, 8000, 0));
        EXPECT_EQ(raw->obs_data.internal_time_mark_counter, 5);
        last_result(raw.get(), timtm2(both, 8, 2300, j.ms_rising, j.ns_rising, 9000, 0));
        EXPECT_EQ(raw->obs_data.time_mark_count, 2);
        // The internal counter follows the receiver in both cases, so one jump is not counted
        // again at the next mark.
        EXPECT_EQ(raw->obs_data.internal_time_mark_counter, 8);
        EXPECT_EQ(raw->obs_data.missed_time_mark_count, j.missed);
    }
}

TEST(UbxMessages, ShortMessagesAreRefusedRatherThanReadBeyondThemselves) {
    // Each traced length is the payload plus 8 bytes of framing. The subframe, raw and time mark
    // rows are one byte below their minimum, which puts the limit itself to the test.
    struct Case {
        int cls, id;
        size_t payload;
        const char* trace;
    } cases[] = {
        {0x01, 0x20, 11, "ubx navtime length error: len=19"},
        {0x01, 0x06, 4, "ubx navsol length error: len=12"},
        {0x0D, 0x03, 27, "ubx timtm2 length error: len=35"},
        {0x02, 0x13, 7, "ubx rxmsfrbx length error: len=15"},
        {0x03, 0x0F, 12, "ubx trksfrbx length error: len=20"},
        {0x02, 0x10, 7, "ubx rxmraw length error: len=15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Raw raw;
        TraceCapture trace(2);
        EXPECT_EQ(last_result(raw.get(), ubx_frame(c.cls, c.id, std::string(c.payload, '\x07'))),
                  RAW_ERROR);
        EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
    }
}

namespace {

// The ten RXM-SFRBX words of an LNAV subframe (24 data bits above six
// parity bits, which the decoder does not check).
std::vector<uint32_t> lnav_words(const LnavSubframe& s) {
    // The shift by 6 leaves the parity bits zero and the two unused top bits clear, the 30-bit
    // form in which RXM-SFRBX carries a word.
    std::vector<uint32_t> words;
    for (int w = 0; w < 10; w++) words.push_back(read_bits_u(s.b.data(), 24 * w, 24) << 6);
    return words;
}

}  // namespace

// Subframe 4 carries ionosphere and UTC parameters only on page 18 (SV id
// 56): almanac and health pages leave them alone and report nothing; page 18
// reports them with its values and the UTC week resolved near the clock.
TEST(UbxMessages, SubframeFourReportsIonosphereAndUtcOnlyOnPage18) {
    // The UTC week is sent with eight bits, so the clock has to be near the right week for it to
    // be completed.
    const ClockAt clock(2025, 8, 11);  // GPS week 2378
    Raw raw;
    for (int svid : {25, 30, 55, 57, 63}) {
        LnavSubframe page = LnavSubframe::make(4, 100);
        // Word 3 holds the data id in bits 1-2, the SV id in bits 3-8 and, on page 18, alpha0 in
        // bits 9-16. The value 0x11 is put there on the other pages too, so reading them as page
        // 18 would leave a nonzero parameter.
        page.set(3, 1, 2, 1).set(3, 3, 6, svid).set(3, 9, 8, 0x11);
        EXPECT_EQ(last_result(raw.get(), sfrbx(0, 5, lnav_words(page))), RAW_NONE) << svid;
    }
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav_data.ion_gps[i], 0.0) << i;
    for (int i = 0; i < 4; i++) EXPECT_EQ(raw->nav_data.utc_gps[i], 0.0) << i;

    LnavSubframe page18 = LnavSubframe::make(4, 100);
    page18.set(3, 1, 2, 1).set(3, 3, 6, 56).set(3, 9, 8, 0x11);  // alpha0 = 17 x 2^-30
    page18.set(8, 9, 8, 3).set(8, 17, 8, 2378 % 256);            // tot 3 x 4096, WNt
    page18.set(9, 1, 8, 18);                                     // leap seconds
    EXPECT_EQ(last_result(raw.get(), sfrbx(0, 5, lnav_words(page18))), RAW_IONUTC);
    EXPECT_DOUBLE_EQ(raw->nav_data.ion_gps[0], 17 * std::ldexp(1.0, -30));
    // The reference time counts units of 4096 s, so 3 gives 12288 s.
    EXPECT_EQ(raw->nav_data.utc_gps[2], 3 * 4096.0);
    // 2378 is sent as 2378 - 9 x 256 = 74 and must be restored to the full week nearest the clock.
    EXPECT_EQ(raw->nav_data.utc_gps[3], 2378.0);
    EXPECT_EQ(raw->nav_data.leaps, 18);

    // A QZSS page 18 (data id 3) goes to the QZSS parameters.
    LnavSubframe qzss = LnavSubframe::make(4, 100);
    qzss.set(3, 1, 2, 3).set(3, 3, 6, 56).set(3, 9, 8, 0x22);
    // GNSS id 5 is QZSS. The data id 3 in the page agrees with it.
    EXPECT_EQ(last_result(raw.get(), sfrbx(5, 1, lnav_words(qzss))), RAW_IONUTC);
    EXPECT_DOUBLE_EQ(raw->nav_data.ion_qzs[0], 34 * std::ldexp(1.0, -30));
    // The GPS value from the earlier page is still there, so the QZSS page did not overwrite it.
    EXPECT_DOUBLE_EQ(raw->nav_data.ion_gps[0], 17 * std::ldexp(1.0, -30));
}
