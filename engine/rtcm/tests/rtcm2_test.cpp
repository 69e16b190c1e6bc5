// RTCM 2 decoding: recorded streams against gpsd's decode of the same bytes,
// and the header, time and per-type rules on frames built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "frame_builder.h"
#include "trace_capture.h"
#include "rtcm/rtcm.h"
#include "test_data.h"

using rtcm_fixture::BitWriter;
using rtcm_fixture::Rtcm2Stream;

namespace {

// Owns a decoder control for one test. The destructor body runs before the members are destroyed,
// so free_rtcm still sees a live structure and the unique_ptr deletes it afterwards.
struct Control {
    std::unique_ptr<rtcmctr_t> rtcm{new rtcmctr_t()};
    Control() {
        EXPECT_EQ(init_rtcm(rtcm.get(), nullptr), 1);
        // A fixed reference time: GPS week 1625 (2011-02), so nothing here
        // depends on the day the test runs.
        rtcm->time = gnsstime_from_gpsweek(1625, 3 * 86400.0 + 10 * 3600.0 + 1200.0);
    }
    ~Control() { free_rtcm(rtcm.get()); }
    rtcmctr_t* operator->() { return rtcm.get(); }
    rtcmctr_t* get() { return rtcm.get(); }
};

// Feeds the bytes; returns the status of every completed frame (frames whose
// decoder reported 0 are seen through the counters).
std::vector<int> feed(rtcmctr_t* rtcm, const std::vector<uint8_t>& bytes) {
    // A frame shows in one of two ways: a non-zero status, or a change in the sum of the type
    // counters. Both are needed, because a decoder may report 0 for a counted frame, while a frame
    // refused for its station id returns -1 without being counted.
    std::vector<int> results;
    for (uint8_t b : bytes) {
        uint32_t before = 0;
        for (uint32_t c : rtcm->count_rtcm2) before += c;
        const int r = input_rtcm2(rtcm, b);
        uint32_t after = 0;
        for (uint32_t c : rtcm->count_rtcm2) after += c;
        if (r != 0 || after != before) results.push_back(r);
    }
    return results;
}

// --- a tiny reader of gpsd's JSON lines ---------------------------------

double json_number(const std::string& text, const std::string& key) {
    // Quotes and colon are part of the search, so "x" cannot match inside a longer key. The first
    // match counts, so a key of the line itself must come before the same key in a satellite
    // entry. A missing key gives NaN, which is unequal to everything and so fails a comparison.
    const std::string k = "\"" + key + "\":";
    const size_t p = text.find(k);
    if (p == std::string::npos) return NAN;
    return std::strtod(text.c_str() + p + k.size(), nullptr);
}

// The value runs to the next quotation mark and escapes are not undone. A missing key gives an
// empty string.
std::string json_string(const std::string& text, const std::string& key) {
    const std::string k = "\"" + key + "\":\"";
    const size_t p = text.find(k);
    if (p == std::string::npos) return {};
    const size_t e = text.find('"', p + k.size());
    return text.substr(p + k.size(), e - p - k.size());
}

// Cuts out each object that begins with the ident key, up to the first closing brace. This works
// for flat objects with ident first; a nested object would end the piece early.
std::vector<std::string> json_satellites(const std::string& line) {
    std::vector<std::string> out;
    size_t p = line.find("{\"ident\"");
    while (p != std::string::npos) {
        const size_t e = line.find('}', p);
        out.push_back(line.substr(p, e - p + 1));
        p = line.find("{\"ident\"", e);
    }
    return out;
}

// Empty lines are dropped, so an index counts the lines that have content. A file that cannot be
// opened gives an empty list.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty()) lines.push_back(l);
    }
    return lines;
}

// Decodes a recorded log frame by frame and checks each frame against the
// line of gpsd's decode with the same header. gpsd's decode starts some
// frames into the log (it locks on later), so frames before its first line
// are passed over; after that every frame must be in its decode, in order.
// Returns the frames compared.
int compare_with_gpsd(const std::string& log, const std::string& chk) {
    Control c;
    // Static, so the table does not sit on the stack. It is shared by all calls, which does no
    // harm because it is cleared before each byte below.
    static dgpscorr_t dgps[MAX_SAT];
    c->dgps = dgps;
    const std::string bytes = vexal::testing::read_file(log);
    const std::vector<std::string> lines = read_lines(chk);

    size_t next = 0;
    for (unsigned char byte : bytes) {
        uint32_t before = 0;
        for (uint32_t n : c->count_rtcm2) before += n;
        // Cleared before each byte, so that after a frame the table holds only what that frame
        // stored and a correction left from an earlier one cannot satisfy the comparison.
        for (auto& d : dgps) d = dgpscorr_t{};
        const int r = input_rtcm2(c.get(), byte);
        uint32_t after = 0;
        for (uint32_t n : c->count_rtcm2) after += n;
        if (r == 0 && after == before) continue;

        // The header is taken apart here a second time, directly from the decoded bytes, so that
        // frames are matched without the decoder's own idea of them. Type 16 from station 100 has
        // b[1] = 0x40 and b[2] = 0x64; the 13-bit Z-count spans b[3] and the top of b[4].
        const uint8_t* b = c->buffer;
        const int type = b[1] >> 2;
        const int staid = ((b[1] & 3) << 8) | b[2];
        const int zraw = (b[3] << 5) | (b[4] >> 3);
        const int seq = b[4] & 7;
        if (next >= lines.size()) {
            ADD_FAILURE() << "frame after gpsd's last: type " << type << " seq " << seq;
            break;
        }
        const std::string& line = lines[next];
        // All four header fields have to agree. The Z-count is compared with a tolerance because
        // 0.6 has no exact binary form.
        const bool same = type == json_number(line, "type") &&
                          staid == json_number(line, "station_id") &&
                          std::fabs(zraw * 0.6 - json_number(line, "zcount")) < 1e-6 &&
                          seq == json_number(line, "seqnum");
        if (!same) {
            // Skipping is fine only while nothing has matched yet. Later a frame without its line
            // is a failure, and next stays put so that the following frame is tried against the
            // same line.
            EXPECT_EQ(next, 0u) << "frame missing from gpsd's decode: type " << type << " seq "
                                << seq << " zcount " << zraw * 0.6;
            continue;
        }
        SCOPED_TRACE("gpsd line " + std::to_string(next + 1));
        next++;
        // The length field counts data words, while frame_length counts bytes including the two
        // header words: 21 bytes are 7 words, of which 5 are data.
        EXPECT_EQ(c->frame_length / 3 - 2, json_number(line, "length"));
        if (r < 0) continue;  // rejected (station id): nothing stored to compare
        EXPECT_EQ(c->sequence_no, seq);
        EXPECT_EQ(c->station_health, json_number(line, "station_health"));

        switch (type) {
            case 1:
            case 9: {
                EXPECT_EQ(r, RTCM_DGPS);
                for (const std::string& s : json_satellites(line)) {
                    const int prn = static_cast<int>(json_number(s, "ident"));
                    const dgpscorr_t& d = dgps[sat_from_system(SYS_GPS, prn) - 1];
                    EXPECT_NEAR(d.prc, json_number(s, "prc"), 1e-9) << "prn " << prn;
                    EXPECT_NEAR(d.rrc, json_number(s, "rrc"), 1e-9) << "prn " << prn;
                    EXPECT_EQ(d.iod, json_number(s, "iod")) << "prn " << prn;
                    EXPECT_EQ(d.udre, json_number(s, "udre")) << "prn " << prn;
                }
                break;
            }
            case 3:
                EXPECT_EQ(r, RTCM_STATION);
                EXPECT_NEAR(c->station.approx_position[0], json_number(line, "x"), 1e-6);
                EXPECT_NEAR(c->station.approx_position[1], json_number(line, "y"), 1e-6);
                EXPECT_NEAR(c->station.approx_position[2], json_number(line, "z"), 1e-6);
                break;
            case 14: {
                EXPECT_EQ(r, RTCM_TIME);
                int week = 0;
                const double tow = gnsstime_to_gpsweek(c->time, &week);
                // gpsd gives the week as sent, in 10 bits, while the control holds the full week:
                // 1625 % 1024 = 601.
                EXPECT_EQ(week % 1024, json_number(line, "week"));
                // The hour counts from the start of the week, not of the day, so it can go well
                // beyond 23.
                EXPECT_EQ(static_cast<int>(tow / 3600.0), json_number(line, "hour"));
                EXPECT_EQ(c->nav.leaps, json_number(line, "leapsecs"));
                break;
            }
            case 16:
                EXPECT_EQ(r, RTCM_TEXT);
                EXPECT_EQ(std::string(c->special_text), json_string(line, "message"));
                break;
            case 22:
                // gpsd gives the offsets in centimetres.
                EXPECT_EQ(r, RTCM_STATION);
                EXPECT_NEAR(c->station.antenna_delta[0] * 100.0, json_number(line, "dx"), 1e-6);
                EXPECT_NEAR(c->station.antenna_delta[1] * 100.0, json_number(line, "dy"), 1e-6);
                EXPECT_NEAR(c->station.antenna_delta[2] * 100.0, json_number(line, "dz"), 1e-6);
                break;
            case 18:
            case 19: {
                const int f = static_cast<int>(json_number(line, "f"));
                // Frequency 0 is L1 and goes to slot 0; any other value is taken as L2 in slot 1.
                const int slot = f == 0 ? 0 : 1;
                const auto sats = json_satellites(line);
                // The "more" flag of the last satellite tells whether the epoch goes on in another
                // message: 0 completes it and gives RTCM_OBS, otherwise the frame reports 0. The
                // line must list at least one satellite for back() to be valid.
                EXPECT_EQ(r, json_number(sats.back(), "m") == 0 ? RTCM_OBS : 0);
                for (const std::string& s : sats) {
                    const int prn = static_cast<int>(json_number(s, "ident"));
                    const int sat = sat_from_system(json_number(s, "g") ? SYS_GLO : SYS_GPS, prn);
                    const satobs_t* o = nullptr;
                    // Looks the satellite up by number, because the order of the observations need
                    // not be that of gpsd's list.
                    for (int k = 0; k < c->obs.n; k++) {
                        if (c->obs.data[k].sat == sat) o = &c->obs.data[k];
                    }
                    if (!o) {
                        ADD_FAILURE() << "no observation of prn " << prn;
                        continue;
                    }
                    const bool p = json_number(s, "pc") != 0;
                    EXPECT_EQ(o->code[slot], slot == 0 ? (p ? CODE_L1P : CODE_L1C)
                                                       : (p ? CODE_L2P : CODE_L2C));
                    if (type == 18) {
                        // gpsd prints the 32-bit field unsigned, so it is turned back into a
                        // signed value first: 4294966784 is -512. The decoder stores the phase
                        // with the opposite sign in units of 1/256 cycle, which makes that 2.0.
                        const auto raw = static_cast<int32_t>(
                            static_cast<uint32_t>(json_number(s, "carrierphase")));
                        EXPECT_DOUBLE_EQ(o->L[slot], -raw / 256.0) << "prn " << prn;
                    } else {
                        // The pseudorange field is in steps of 0.02 m.
                        EXPECT_NEAR(o->P[slot], json_number(s, "pseudorange") * 0.02, 1e-6);
                    }
                }
                break;
            }
            // The remaining types are expected to pass with status 0. If the decoder learns
            // another type that occurs in these logs, it needs a case of its own here.
            default:
                EXPECT_EQ(r, 0);
                break;
        }
    }
    // Together with the check for missing frames this makes the match complete in both directions:
    // no line of gpsd's decode may be left over.
    EXPECT_EQ(next, lines.size()) << "gpsd lines matched";
    return static_cast<int>(next);
}

}  // namespace

// ---------------------------------------------------------------- recorded streams

TEST(Rtcm2Recorded, DgpsipCorrectionsEqualGpsd) {
    VEXAL_DATA_FILE(log, "binary/rtcm2/gpsd_rtcm2.log");
    // The count guards against an empty comparison: with no frames and no lines, the checks inside
    // would pass without having tested a thing.
    EXPECT_EQ(compare_with_gpsd(log, log + ".chk"), 5);
}

TEST(Rtcm2Recorded, SaposStationTimeAndTextEqualGpsd) {
    VEXAL_DATA_FILE(log, "binary/rtcm2/gpsd_naujoks-rtcm2.log");
    EXPECT_GT(compare_with_gpsd(log, log + ".chk"), 80);
}

TEST(Rtcm2Recorded, PhaseRangeAndAntennaMessagesEqualGpsd) {
    VEXAL_DATA_FILE(log, "binary/rtcm2/gpsd_rtcm2.bend.log");
    EXPECT_GT(compare_with_gpsd(log, log + ".chk"), 100);
}

// ---------------------------------------------------------------- header and time

namespace {

// A body of `words` data words of text.
BitWriter text_body(const std::string& text, int words) {
    BitWriter w;
    // Short text is filled up with blanks and longer text is cut at words * 3 characters. "HELLO"
    // in two words goes out with one blank after it.
    for (int i = 0; i < words * 3; i++) w.put(i < static_cast<int>(text.size()) ? text[i] : ' ', 8);
    return w;
}

// Type 3 body: ECEF in centimetres.
BitWriter position_body(int64_t x, int64_t y, int64_t z) {
    // Three 32-bit fields are 96 bits, exactly four data words, so no padding is needed.
    BitWriter w;
    w.put_signed(x, 32);
    w.put_signed(y, 32);
    w.put_signed(z, 32);
    return w;
}

}  // namespace

TEST(Rtcm2Header, ZcountMustStayWithinTheHour) {
    const struct {
        // 5999 units are 3599.4 s, the last step inside an hour; 6000 is a full 3600 s and must be
        // refused, like the largest value of the 13-bit field.
        int zcount;  // units of 0.6 s
        int status;
    } rows[] = {{5999, RTCM_TEXT}, {6000, RTCM_ERROR}, {8191, RTCM_ERROR}, {0, RTCM_TEXT}};
    for (const auto& row : rows) {
        // A new control for each row, so that a refused frame has no effect on the next one.
        Control c;
        Rtcm2Stream s;
        s.message(16, 100, row.zcount, 1, 0, text_body("HELLO", 2));
        EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{row.status}) << row.zcount;
    }
}

TEST(Rtcm2Header, ZcountIsPlacedInTheNearestHour) {
    // GPS week 1625, Wednesday; times of day in seconds.
    const double day = 3 * 86400.0;
    const struct {
        double now;     // control time (time of day, s)
        double zcount;  // s within the hour
        double expect;  // resulting time of day (s)
    } rows[] = {
        {10 * 3600.0 + 3590.0, 10.0, 11 * 3600.0 + 10.0},    // 10:59:50 -> 11:00:10
        {11 * 3600.0 + 5.0, 3590.0, 10 * 3600.0 + 3590.0},   // 11:00:05 -> 10:59:50
        {11 * 3600.0 + 1200.0, 1500.0, 11 * 3600.0 + 1500.0},  // same hour
        {11 * 3600.0 + 1000.0, 2800.0, 11 * 3600.0 + 2800.0},  // exactly half an hour is kept
    };
    // The rule is applied directly, without a frame. The difference between the new and the
    // current second of the hour decides: 10 - 3590 = -3580 lies below -1800 and moves on an hour,
    // 3590 - 5 = 3585 lies above 1800 and moves back one, and 2800 - 1000 = 1800 stays.
    for (const auto& row : rows) {
        Control c;
        c->time = gnsstime_from_gpsweek(1625, day + row.now);
        resolve_zcount_hour(c.get(), row.zcount);
        int week = 0;
        const double tow = gnsstime_to_gpsweek(c->time, &week);
        EXPECT_EQ(week, 1625);
        EXPECT_NEAR(tow, day + row.expect, 1e-6) << row.now << " " << row.zcount;
    }
}

TEST(Rtcm2Header, SequenceGapsAreTracedNotRejected) {
    Control c;
    // Has to exist before the frames are fed, since it collects what the decoder traces meanwhile.
    TraceCapture trace;
    Rtcm2Stream s;
    s.message(16, 100, 100, 1, 0, text_body("A", 1));  // first after init: 0 -> 1, no gap
    s.message(16, 100, 101, 2, 5, text_body("B", 1));
    s.message(16, 100, 102, 5, 6, text_body("C", 1));  // gap 2 -> 5
    s.message(16, 100, 103, 6, 7, text_body("D", 1));
    // 9 is the value of RTCM_TEXT, the status of a type 16 frame; the frame after the gap is
    // decoded like the others.
    EXPECT_EQ(feed(c.get(), s.bytes()), (std::vector<int>{9, 9, 9, 9}));
    EXPECT_EQ(c->sequence_no, 6);
    EXPECT_EQ(c->station_health, 7);
    EXPECT_EQ(trace.count("rtcm2 message outage: seqno=2->5"), 1);
    // The shorter text matches an outage with any numbers, so this count shows that 2->5 was the
    // only one. After a gap the new number becomes the reference, and 5 -> 6 is in order.
    EXPECT_EQ(trace.count("rtcm2 message outage"), 1);
}

TEST(Rtcm2Header, StationIdIsTakenFromStationMessagesAndChecked) {
    Control c;
    Rtcm2Stream s;
    // Just the 24-bit head of a type 18 message with no satellite block, which is why an accepted
    // frame returns 0 here.
    BitWriter obs;
    obs.put(0, 2);   // L1
    obs.put(0, 2);
    obs.put(0, 20);  // time of measurement
    s.message(3, 7, 10, 1, 0, position_body(100, 200, 300));
    // A station message from another id is not refused but replaces the id. From then on station 5
    // counts, and the frame from station 7 that follows is rejected.
    s.message(3, 5, 11, 2, 0, position_body(-100, -200, -300));
    s.message(18, 7, 12, 3, 0, obs);
    s.message(18, 5, 13, 4, 0, obs);
    EXPECT_EQ(feed(c.get(), s.bytes()), (std::vector<int>{RTCM_STATION, RTCM_STATION, -1, 0}));
    EXPECT_EQ(c->station_id, 5);
    // Centimetres on the wire, metres in the control, and the second position has overwritten the
    // first.
    EXPECT_DOUBLE_EQ(c->station.approx_position[0], -1.0);
    EXPECT_DOUBLE_EQ(c->station.approx_position[2], -3.0);
    EXPECT_EQ(c->count_rtcm2[3], 2u);
    EXPECT_EQ(c->count_rtcm2[18], 1u);  // the rejected frame is not counted
}

TEST(Rtcm2Header, OtherTypesAreCountedWithoutDecoding) {
    Control c;
    Rtcm2Stream s;
    s.message(59, 1, 10, 1, 0, text_body("X", 1));
    s.message(0, 1, 11, 2, 0, text_body("X", 1));
    s.message(31, 1, 12, 3, 0, text_body("X", 1));
    // All three report 0, so feed() sees them only through the counters. Type 0 is counted in its
    // own entry too.
    EXPECT_EQ(feed(c.get(), s.bytes()), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(c->count_rtcm2[59], 1u);
    EXPECT_EQ(c->count_rtcm2[0], 1u);
    EXPECT_EQ(c->count_rtcm2[31], 1u);
}

// ---------------------------------------------------------------- message types

namespace {

// One type 1/9 correction block.
void put_correction(BitWriter& w, int scale, int udre, int prn, int prc, int rrc, int iod) {
    // A block takes 40 bits, so only every third one ends on a 24-bit word. message() sends whole
    // words only and would drop the rest of a body with one or two unpadded blocks. PRN 32 is sent
    // as 0 in the five bits.
    w.put(scale, 1);
    w.put(udre, 2);
    w.put(prn & 31, 5);
    w.put_signed(prc, 16);
    w.put_signed(rrc, 8);
    w.put(iod, 8);
}

}  // namespace

TEST(Rtcm2Types, CorrectionsAreStoredPerSatelliteAndProblemBlocksSkipped) {
    BitWriter w;  // three blocks = 120 bits = 5 words
    put_correction(w, 0, 1, 5, -1234, 12, 77);
    // The value -32768 marks the problem, not the other fields, which are ordinary. The issue
    // number 8 is non-zero so that the check on dgps[31] below can tell a stored block from a
    // skipped one.
    put_correction(w, 1, 2, 32, -32768, 3, 8);  // "satellite problem"
    put_correction(w, 1, 3, 17, 250, -7, 200);
    Rtcm2Stream s;
    s.message(1, 9, 10, 1, 0, w);

    {
        Control c;  // without a correction table the frame still reports
        EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_DGPS});
    }
    Control c;
    static dgpscorr_t dgps[MAX_SAT];
    c->dgps = dgps;
    EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_DGPS});
    const dgpscorr_t& a = dgps[sat_from_system(SYS_GPS, 5) - 1];
    EXPECT_NEAR(a.prc, -1234 * 0.02, 1e-12);
    EXPECT_NEAR(a.rrc, 12 * 0.002, 1e-12);
    EXPECT_EQ(a.iod, 77);
    EXPECT_EQ(a.udre, 1);
    // The control time has already been moved to the frame's Z-count when the corrections are
    // stored, and they carry that same time.
    EXPECT_EQ(gnsstime_diff(a.time, c->time), 0.0);
    EXPECT_EQ(dgps[31].iod, 0);  // PRN 32 skipped
    const dgpscorr_t& b = dgps[sat_from_system(SYS_GPS, 17) - 1];
    // The scale bit makes the steps 16 times larger: 0.32 instead of 0.02 and 0.032 instead of
    // 0.002. Here 250 becomes 80.
    EXPECT_NEAR(b.prc, 250 * 0.32, 1e-12);
    EXPECT_NEAR(b.rrc, -7 * 0.032, 1e-12);
    EXPECT_EQ(b.iod, 200);
    EXPECT_EQ(b.udre, 3);
}

TEST(Rtcm2Types, TimeMessageSetsWeekHourAndLeapSeconds) {
    Control c;  // reference time in GPS week 1625
    BitWriter w;
    // Ten bits hold the week without its multiple of 1024. The decoder has to find the full week
    // from the control's reference time: 601 + 1024 = 1625.
    w.put(601, 10);  // 1625 mod 1024
    w.put(109, 8);
    w.put(15, 6);
    Rtcm2Stream s;
    s.message(14, 9, 2762, 1, 0, w);  // 1657.2 s
    EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_TIME});
    int week = 0;
    const double tow = gnsstime_to_gpsweek(c->time, &week);
    EXPECT_EQ(week, 1625);
    // The hour of the week comes from the body and the seconds from the header's Z-count, 2762 *
    // 0.6 = 1657.2. The control started at hour 82, so the result shows that the message set the
    // hour and did not just settle on the nearest one.
    EXPECT_NEAR(tow, 109 * 3600.0 + 1657.2, 1e-6);
    EXPECT_EQ(c->nav.leaps, 15);
}

TEST(Rtcm2Types, SpecialTextKeepsNinetyCharacters) {
    std::string text;
    // 93 characters fill 31 words, the most the 5-bit length field can announce. The letters run
    // on, so the check also shows that the first 90 are kept, not the last.
    for (int i = 0; i < 93; i++) text += static_cast<char>('A' + i % 26);
    Control c;
    Rtcm2Stream s;
    s.message(16, 9, 10, 1, 0, text_body(text, 31));
    EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_TEXT});
    EXPECT_EQ(std::string(c->special_text), text.substr(0, 90));
}

TEST(Rtcm2Types, EphemerisNeedsTwentyWordsAndDecodesItsFields) {
    BitWriter w;
    w.put(601, 10);           // week
    w.put_signed(-300, 14);   // idot
    w.put(45, 8);             // iode
    w.put(1000, 16);          // toc / 16
    w.put_signed(-20, 16);    // af1
    w.put_signed(3, 8);       // af2
    w.put_signed(-512, 16);   // crs
    w.put_signed(12000, 16);  // delta n
    w.put_signed(-800, 16);   // cuc
    w.put(40000000u, 32);     // e
    w.put_signed(900, 16);    // cus
    // Above 2^31, so reading it as a signed number would turn it negative.
    w.put(2702000000u, 32);   // sqrt(A)
    w.put(1000, 16);          // toe / 16
    w.put_signed(-1000000000, 32);  // omega0
    w.put_signed(50, 16);     // cic
    w.put_signed(650000000, 32);    // i0
    w.put_signed(-60, 16);    // cis
    w.put_signed(123456789, 32);    // omega
    w.put_signed(7000, 16);   // crc
    w.put_signed(-20000, 24); // omega dot
    w.put_signed(-5, 32);     // m0
    w.put(301, 10);           // iodc
    w.put_signed(-70000, 22); // af0
    // Five bits cannot hold 32, so PRN 32 is sent as 0 and has to be mapped back.
    w.put(0, 5);              // PRN 32
    w.put(0, 3);
    w.put_signed(-9, 8);      // tgd
    w.put(1, 2);              // code on L2
    w.put(2, 4);              // ura
    w.put(0, 6);              // health
    w.put(1, 1);              // L2 P data flag
    w.put(0, 3);
    // 20 words of 24 bits. If a width above were wrong, the fields behind it would shift and
    // message() might also drop an incomplete last word.
    ASSERT_EQ(w.bits(), 480);

    BitWriter short_body;
    // The same bytes without the last word: well formed as a frame, yet too short for the message.
    // It must be refused as a whole, and last_eph_sat stays 0.
    for (int i = 0; i < 19 * 3; i++) short_body.put(w.bytes()[i], 8);
    {
        Control c;
        Rtcm2Stream s;
        s.message(17, 9, 10, 1, 0, short_body);
        EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_ERROR});
        EXPECT_EQ(c->last_eph_sat, 0);
    }
    Control c;
    Rtcm2Stream s;
    s.message(17, 9, 10, 1, 0, w);
    EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_EPH});
    const int sat = sat_from_system(SYS_GPS, 32);
    ASSERT_EQ(c->last_eph_sat, sat);
    const kepleph_t& e = c->nav.eph[sat - 1];
    // Written out with the digits GPS prescribes for its angles. The library's pi differs in the
    // last places by more than EXPECT_DOUBLE_EQ lets pass.
    const double pi = 3.1415926535898;
    EXPECT_EQ(e.sat, sat);
    // The body carries 601; the full week again comes from the control's reference time.
    EXPECT_EQ(e.week, 1625);
    EXPECT_EQ(e.iode, 45);
    EXPECT_EQ(e.iodc, 301);
    EXPECT_DOUBLE_EQ(e.toe_sow, 16000.0);
    EXPECT_EQ(gnsstime_diff(e.toe, gnsstime_from_gpsweek(1625, 16000.0)), 0.0);
    EXPECT_EQ(gnsstime_diff(e.toc, gnsstime_from_gpsweek(1625, 16000.0)), 0.0);
    // Angles and their rates are sent in semicircles, hence the factor pi; the clock terms and the
    // harmonic corrections below have none.
    EXPECT_DOUBLE_EQ(e.idot, -300 * std::ldexp(1.0, -43) * pi);
    EXPECT_DOUBLE_EQ(e.ecc, 40000000.0 * std::ldexp(1.0, -33));
    // The square root is sent, the axis itself is stored: 2702000000 * 2^-19 is about 5153.656,
    // and its square about 2.656e7.
    EXPECT_DOUBLE_EQ(e.a, std::pow(2702000000.0 * std::ldexp(1.0, -19), 2));
    EXPECT_DOUBLE_EQ(e.omega0, -1000000000.0 * std::ldexp(1.0, -31) * pi);
    EXPECT_DOUBLE_EQ(e.i0, 650000000.0 * std::ldexp(1.0, -31) * pi);
    EXPECT_DOUBLE_EQ(e.omega, 123456789.0 * std::ldexp(1.0, -31) * pi);
    EXPECT_DOUBLE_EQ(e.omega_dot, -20000.0 * std::ldexp(1.0, -43) * pi);
    EXPECT_DOUBLE_EQ(e.m0, -5.0 * std::ldexp(1.0, -31) * pi);
    EXPECT_DOUBLE_EQ(e.crs, -512 / 32.0);
    EXPECT_DOUBLE_EQ(e.crc, 7000 / 32.0);
    EXPECT_DOUBLE_EQ(e.cuc, -800 * std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.cis, -60 * std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.af0, -70000 * std::ldexp(1.0, -31));
    EXPECT_DOUBLE_EQ(e.af1, -20 * std::ldexp(1.0, -43));
    EXPECT_DOUBLE_EQ(e.af2, 3 * std::ldexp(1.0, -55));
    EXPECT_DOUBLE_EQ(e.tgd[0], -9 * std::ldexp(1.0, -31));
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.ura, 2);
    EXPECT_EQ(e.flag, 1);
}

namespace {

// Type 18/19 body: frequency, time of measurement and blocks of
// {more, pcode, glonass, prn, loss, value}.
struct ObsBlock {
    // Each block carries its own "more" flag, and the one in the last block decides whether the
    // epoch is complete.
    int more, pcode, glo, prn, loss;
    int64_t value;
};

// 24 bits of head and 48 per satellite, so any number of blocks fills whole words. freq is 0 for
// L1 and 2 for L2; tom_us is added to the Z-count time, in microseconds.
BitWriter obs_body(int freq, int tom_us, const std::vector<ObsBlock>& blocks) {
    BitWriter w;
    w.put(freq, 2);
    w.put(0, 2);
    w.put(tom_us, 20);
    for (const ObsBlock& b : blocks) {
        w.put(b.more, 1);
        w.put(b.pcode, 1);
        w.put(b.glo, 1);
        w.put(b.prn & 31, 5);
        w.put(3, 3);
        w.put(b.loss, 5);
        w.put_signed(b.value, 32);
    }
    return w;
}

}  // namespace

TEST(Rtcm2Types, CarrierPhaseSlotsCodesAndLossOfLock) {
    Control c;
    Rtcm2Stream s;
    // Frequency indicator 1 stands for neither L1 nor L2: the frame is an error and leaves no
    // observation behind.
    s.message(18, 9, 10, 1, 0, obs_body(1, 0, {{0, 0, 0, 3, 0, 256}}));  // L1/L2 indicator 1
    s.message(18, 9, 10, 2, 0,
              obs_body(2, 0, {{1, 1, 0, 3, 4, 1000}, {0, 0, 0, 9, 0, -512}}));
    // Two Z-count units later, 1.2 s, so a new epoch begins. Satellite 3 keeps its loss counter at
    // 4 while satellite 9 goes from 0 to 1, and only the latter may be flagged.
    s.message(18, 9, 12, 3, 0,
              obs_body(2, 0, {{1, 1, 0, 3, 4, 2000}, {0, 0, 0, 9, 1, -1024}}));
    EXPECT_EQ(feed(c.get(), s.bytes()), (std::vector<int>{RTCM_ERROR, RTCM_OBS, RTCM_OBS}));
    ASSERT_EQ(c->obs.n, 2);
    const satobs_t& a = c->obs.data[0];
    const satobs_t& b = c->obs.data[1];
    EXPECT_EQ(a.sat, sat_from_system(SYS_GPS, 3));
    // L2 goes to slot 1 with its sign turned: 2000 / 256 becomes -7.8125. The value of the first
    // epoch, 1000, has been replaced.
    EXPECT_DOUBLE_EQ(a.L[1], -2000 / 256.0);
    EXPECT_EQ(a.code[1], CODE_L2P);
    EXPECT_EQ(a.lli[1], 0);  // indicator unchanged from the previous epoch
    EXPECT_DOUBLE_EQ(b.L[1], 1024 / 256.0);
    EXPECT_EQ(b.code[1], CODE_L2C);
    EXPECT_EQ(b.lli[1], 1);  // indicator changed 0 -> 1
    // Only L2 messages were accepted, so the L1 slot has to stay empty.
    EXPECT_EQ(a.L[0], 0.0);
}

TEST(Rtcm2Types, PseudorangeMessagesOfOneEpochFillOneEpoch) {
    Control c;
    Rtcm2Stream s;
    // The "more" flag is set on the only block, so the epoch stays open and the frame reports 0.
    s.message(19, 9, 100, 1, 0, obs_body(0, 250000, {{1, 0, 0, 5, 0, 1000000000}}));
    s.message(19, 9, 100, 2, 0, obs_body(2, 250000, {{0, 1, 1, 4, 0, 1100000000}}));
    // GLONASS times are UTC: the second message lies on another epoch (the
    // 15 leap seconds of 2011 later) and starts it afresh.
    EXPECT_EQ(feed(c.get(), s.bytes()), (std::vector<int>{0, RTCM_OBS}));
    // The GPS satellite of the first message is gone, since the new epoch started the list afresh.
    ASSERT_EQ(c->obs.n, 1);
    EXPECT_EQ(c->obs.data[0].sat, sat_from_system(SYS_GLO, 4));
    EXPECT_NEAR(gnsstime_diff(c->obs.data[0].time, c->time), 0.25 + 15.0, 1e-9);

    Control d;
    Rtcm2Stream t;
    // The same pair with a GPS satellite in the second message: both now share one time and stay
    // together. PRN 5 has only L1 and PRN 6 only L2, so each message fills its own entry and slot.
    t.message(19, 9, 100, 1, 0, obs_body(0, 250000, {{1, 0, 0, 5, 0, 1000000000}}));
    t.message(19, 9, 100, 2, 0, obs_body(2, 250000, {{0, 1, 0, 6, 0, 1100000000}}));
    EXPECT_EQ(feed(d.get(), t.bytes()), (std::vector<int>{0, RTCM_OBS}));
    ASSERT_EQ(d->obs.n, 2);
    EXPECT_DOUBLE_EQ(d->obs.data[0].P[0], 1000000000 * 0.02);
    EXPECT_EQ(d->obs.data[0].code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(d->obs.data[1].P[1], 1100000000 * 0.02);
    EXPECT_EQ(d->obs.data[1].code[1], CODE_L2P);
    // Epoch: Z-count time plus the time of measurement.
    int week = 0;
    const double tow = gnsstime_to_gpsweek(d->obs.data[0].time, &week);
    // Z-count 100 is 60 s, and 250000 microseconds add 0.25 s. fmod removes the day and hour,
    // which come from the control's reference time and not from the message.
    EXPECT_NEAR(std::fmod(tow, 3600.0), 60.0 + 0.25, 1e-9);
}

TEST(Rtcm2Types, AntennaOffsetsWithAndWithoutHeight) {
    BitWriter short_body;  // exactly one data word: offsets only
    short_body.put_signed(99, 8);
    short_body.put_signed(-2, 8);
    short_body.put_signed(56, 8);
    // Continues from a copy of the first word. The 5 + 1 + 18 bits added make exactly one more
    // word, so the two messages differ only in having the height part.
    BitWriter long_body = short_body;
    long_body.put(0, 5);
    long_body.put(0, 1);       // height present
    long_body.put(25600 + 12800, 18);
    Control c;
    Rtcm2Stream s;
    s.message(22, 9, 10, 1, 0, short_body);
    EXPECT_EQ(feed(c.get(), s.bytes()), std::vector<int>{RTCM_STATION});
    EXPECT_EQ(c->station.delta_kind, 1);
    // The offsets count in 1/256 cm, which is 1/25600 m.
    EXPECT_DOUBLE_EQ(c->station.antenna_delta[0], 99 / 25600.0);
    EXPECT_DOUBLE_EQ(c->station.antenna_delta[1], -2 / 25600.0);
    EXPECT_DOUBLE_EQ(c->station.antenna_delta[2], 56 / 25600.0);
    EXPECT_EQ(c->station.antenna_height, 0.0);
    Rtcm2Stream t;
    t.message(22, 9, 11, 2, 0, long_body);
    EXPECT_EQ(feed(c.get(), t.bytes()), std::vector<int>{RTCM_STATION});
    // (25600 + 12800) / 25600 = 1.5. The same control is used again, so the height replaces the 0
    // left by the shorter message.
    EXPECT_DOUBLE_EQ(c->station.antenna_height, 1.5);
}
