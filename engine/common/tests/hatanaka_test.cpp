// Compact RINEX decoding, checked against real RINEX files (compressed by an
// independent reference coder and expanded again), an independent decoding
// of the real RINEX 4 compact file, and carrier-versus-code physics.
#include "common/hatanaka.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/trace.h"
#include "test_data.h"

namespace {

using vexal::testing::read_file;
using vexal::testing::TempDir;

// The edits in BAD_CASES, the counts given to body_line_end and the values checked below are tied
// to the exact text of this file; another data file needs all of them worked out afresh.
const char* const KMS_CRX = "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx";

std::string reference_script() {
    return vexal::testing::source_dir() + "/engine/common/tests/crx_reference.py";
}

// Asks the shell once and keeps the answer in the static, so later calls start no process. Tests
// that need the reference coder skip themselves when this is false.
bool python_available() {
    static const bool ok = std::system("python3 -c pass >/dev/null 2>&1") == 0;
    return ok;
}

// Runs the reference coder ("encode" or "decode").
bool reference(const char* mode, const std::string& in, const std::string& out) {
    // The single quotes keep a path with blanks in it as one argument. The exit status is the sole
    // sign of success, so callers must check it before they read the output file.
    const std::string cmd =
        "python3 '" + reference_script() + "' " + mode + " '" + in + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

// Output sink for the decoder: user is the std::string that collects the text, and returning 1
// lets decoding go on. The function refuse below returns 0 to stop it.
int append_text(const char* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(data, size);
    return 1;
}

// A text given in pieces of 13 bytes, so that lines span the pieces.
struct Pieces {
    // Borrowed: the string must outlive the reading.
    const std::string* text;
    // Offset of the first byte not yet handed out.
    size_t at = 0;
};

// Reader for hatanaka_decode_stream. It gives the smallest of the room in buf, 13 bytes and what
// is left, so 30 bytes come as 13, 13, 4 and then 0, which marks the end.
long next_piece(char* buf, size_t size, void* user) {
    Pieces* p = static_cast<Pieces*>(user);
    const size_t n = std::min<size_t>({size, 13, p->text->size() - p->at});
    std::memcpy(buf, p->text->data() + p->at, n);
    p->at += n;
    return static_cast<long>(n);
}

// Decodes the text held in memory, and again read piece by piece: both give
// the same result, text and message.
int decode(const std::string& crx, std::string* rinex, std::string* message = nullptr) {
    char msg[HATANAKA_MSG_LEN];
    // append_text adds to what is there, and callers pass the same string to several decodings.
    rinex->clear();
    const int stat = hatanaka_decode(crx.data(), crx.size(), append_text, rinex, msg);
    if (message) *message = msg;

    char streamed_msg[HATANAKA_MSG_LEN];
    std::string streamed;
    Pieces pieces{&crx};
    // These are EXPECT and not ASSERT checks because a fatal assertion can stand only in a
    // function returning void. The status from memory is still returned when the two ways differ.
    EXPECT_EQ(hatanaka_decode_stream(next_piece, &pieces, append_text, &streamed, streamed_msg), stat);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole observation files.
    EXPECT_TRUE(streamed == *rinex) << "the text read in pieces decodes otherwise";
    EXPECT_STREQ(streamed_msg, msg);
    return stat;
}

// Lines without line ends and trailing blanks.
std::vector<std::string> lines_of(const std::string& text) {
    // Blank lines inside the text stay as empty entries, so indexes match line numbers. A final
    // line end adds no entry: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a line end still counts as a line.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

// ------------------------------------------------------------ real CRINEX 3

struct Epoch {
    // The epoch line with its trailing blanks removed.
    std::string line;
    // A missing observation has no entry, so it can't be mistaken for a value of 0.
    std::map<std::string, std::map<std::string, double>> obs;  // satellite -> type -> value
    // Kept as text so that tests can check columns, flags included. Trailing blanks are gone, so a
    // line may end before its last observation types.
    std::map<std::string, std::string> records;                // satellite -> data line
};

// Reads RINEX 3/4 observation text independently of the decoder.
std::vector<Epoch> read_rinex3(const std::string& text) {
    // Observation types per system letter, in header order; that order gives each field its place
    // in a data line.
    std::map<char, std::vector<std::string>> types;
    std::vector<Epoch> epochs;
    std::vector<std::string> lines = lines_of(text);
    size_t i = 0;
    char sys = 0;
    for (; i < lines.size(); i++) {
        const std::string& l = lines[i];
        if (l.size() > 60 && l.compare(60, 19, "SYS / # / OBS TYPES") == 0) {
            // A blank first column marks a continuation line, whose types belong to the system
            // named last.
            if (l[0] != ' ') sys = l[0];
            // Types start at offsets 7, 11 and so on to 55, which makes 13 to a line.
            for (size_t c = 7; c + 3 <= 58; c += 4)
                if (l[c] != ' ') types[sys].push_back(l.substr(c, 3));
        }
        if (l.size() > 60 && l.compare(60, 13, "END OF HEADER") == 0) break;
    }
    // The first i++ steps over the END OF HEADER line at which the loop above stopped.
    for (i++; i < lines.size(); i++) {
        if (lines[i].empty()) continue;
        Epoch e;
        e.line = lines[i];
        const int n = std::atoi(e.line.substr(32, 3).c_str());
        // i moves on only after k < n holds, so it ends on the epoch's last data line and the
        // outer loop steps to the next epoch line. A text that ends early leaves fewer records
        // than n.
        for (int k = 0; k < n && ++i < lines.size(); k++) {
            const std::string& l = lines[i];
            const std::string sat = l.substr(0, 3);
            e.records[sat] = l;
            const std::vector<std::string>& t = types[l[0]];
            for (size_t j = 0; j < t.size(); j++) {
                // After the three characters of the satellite, an observation takes 16: 14 for the
                // value and one each for LLI and SSI. The second type (j = 1) thus starts at
                // offset 19.
                const size_t at = 3 + 16 * j;
                // The line was trimmed, so the remaining types are blank; without this check
                // substr would throw for an offset past the end.
                if (at >= l.size()) break;
                const std::string field = l.substr(at, 14);
                if (field.find_first_not_of(' ') != std::string::npos)
                    e.obs[sat][t[j]] = std::atof(field.c_str());
            }
        }
        epochs.push_back(e);
    }
    return epochs;
}

// Compares the whole text, trailing blanks and line ends included, which is stricter than the line
// comparison of the round trips.
TEST(HatanakaRealFile, Crinex3MatchesTheReferenceDecoder) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    if (!python_available()) GTEST_SKIP() << "python3 not installed (tools/install-deps.sh)";
    TempDir dir;
    ASSERT_TRUE(reference("decode", crx_path, dir.file("ref.rnx")));
    std::string rinex;
    ASSERT_EQ(decode(read_file(crx_path), &rinex), 1);
    EXPECT_EQ(rinex, read_file(dir.file("ref.rnx")));
}

// Needs no Python, so it checks the decoder against hand-worked values even where the comparison
// with the reference is skipped.
TEST(HatanakaRealFile, Crinex3EpochsAndValues) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    std::string rinex, message;
    ASSERT_EQ(decode(read_file(crx_path), &rinex, &message), 1) << message;
    EXPECT_EQ(rinex.compare(0, 21, "     4.00           O"), 0) << "header starts after the CRINEX lines";

    const std::vector<Epoch> epochs = read_rinex3(rinex);
    // The file is a 19-epoch excerpt (10:00:00 to 10:09:00, 30 s), counted in
    // the compressed text by hand.
    ASSERT_EQ(epochs.size(), 19u);
    EXPECT_EQ(epochs.front().line, "> 2022 06 08 10 00 00.0000000  0 49");
    EXPECT_EQ(epochs.back().line, "> 2022 06 08 10 09 00.0000000  0 48");
    for (size_t k = 0; k < epochs.size(); k++) {
        const int minute = std::atoi(epochs[k].line.substr(17, 2).c_str());
        const double second = std::atof(epochs[k].line.substr(19, 11).c_str());
        // Epoch 3, at 10:01:30, gives 1 * 60 + 30 = 90 = 30.0 * 3. A missing or repeated epoch
        // shifts k and shows here.
        EXPECT_DOUBLE_EQ(minute * 60 + second, 30.0 * k) << epochs[k].line;
        // records is keyed by satellite, so a satellite decoded twice makes the map smaller than
        // the count in the epoch line.
        EXPECT_EQ(epochs[k].records.size(),
                  static_cast<size_t>(std::atoi(epochs[k].line.substr(32, 3).c_str())));
    }
    // C05 C2I: "3&39975899571" starts a third-order arc, then the differences
    // -128134 and 921 follow: 39975899.571, 39975771.437, 39975644.224 m.
    // Its SSI is 5 ("&5" in the first flags); C6I's SSI changes 4 -> 5.
    const std::string& c05 = epochs[0].records.at("C05");
    // Offset 19 is the second type and 51 the fourth, each with its two flags. The compact
    // integers count thousandths. The third value needs both differences: -128134 + 921 = -127213,
    // and 39975771437 - 127213 = 39975644224.
    EXPECT_EQ(c05.substr(19, 16), "  39975899.571 5");
    EXPECT_EQ(c05.substr(51, 16), "  39975899.534 4");
    EXPECT_EQ(epochs[1].records.at("C05").substr(19, 16), "  39975771.437 5");
    EXPECT_EQ(epochs[1].records.at("C05").substr(51, 16), "  39975771.641 5");
    EXPECT_EQ(epochs[2].records.at("C05").substr(19, 16), "  39975644.224 5");
    EXPECT_EQ(epochs[0].records.at("C05").substr(3, 16), std::string(16, ' ')) << "C1P missing";
}

// Over 30 s the change of a pseudorange equals the change of its carrier
// phase times the wavelength to within code noise (about 1 m here; the
// ionosphere moves code and phase by decimetres at most). A wrong difference
// order, sign or arc restart gives errors of kilometres.
TEST(HatanakaRealFile, Crinex3CodeAndCarrierAgree) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    std::string rinex;
    ASSERT_EQ(decode(read_file(crx_path), &rinex), 1);
    const std::vector<Epoch> epochs = read_rinex3(rinex);
    // Carrier frequencies by system letter and band digit. Systems not listed are skipped below,
    // among them GLONASS, whose FDMA carriers differ from satellite to satellite and would need
    // channel numbers.
    const std::map<char, std::map<char, double>> mhz = {
        {'G', {{'1', 1575.42}, {'2', 1227.60}, {'5', 1176.45}}},
        {'E', {{'1', 1575.42}, {'5', 1176.45}, {'6', 1278.75}, {'7', 1207.14}, {'8', 1191.795}}},
        {'C', {{'1', 1575.42}, {'2', 1561.098}, {'5', 1176.45}, {'6', 1268.52}, {'7', 1207.14}}},
        {'J', {{'1', 1575.42}, {'2', 1227.60}, {'5', 1176.45}}},
    };
    // Counts the comparisons made, as the many skips below could otherwise let the test pass
    // without having compared anything.
    int checked = 0;
    for (size_t k = 1; k < epochs.size(); k++) {
        for (const auto& [sat, now] : epochs[k].obs) {
            const auto prev = epochs[k - 1].obs.find(sat);
            const auto band = mhz.find(sat[0]);
            // A difference needs the satellite in both epochs; one that has just risen or come
            // back is left out.
            if (prev == epochs[k - 1].obs.end() || band == mhz.end()) continue;
            for (const auto& [type, phase] : now) {
                if (type[0] != 'L' || !band->second.count(type[1])) continue;
                // The code measured on the same signal: "L1C" pairs with "C1C".
                const std::string code = "C" + type.substr(1);
                if (!now.count(code) || !prev->second.count(code) || !prev->second.count(type))
                    continue;
                // Metres per cycle: 299792458 / 1575.42e6 is about 0.190 for band 1 of GPS.
                const double wavelength = 299792458.0 / (band->second.at(type[1]) * 1e6);
                const double dcode = now.at(code) - prev->second.at(code);
                // Phase is in cycles with an unknown constant offset, which drops out of the
                // difference between epochs; only then can it be compared with code in metres.
                const double dphase = (phase - prev->second.at(type)) * wavelength;
                EXPECT_NEAR(dcode, dphase, 5.0) << sat << " " << type << " at " << epochs[k].line;
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 2000);
}

// ------------------------------------------------------- round trips

// Writes the receiver clock offset into every epoch line (RINEX 2: F12.9 in
// columns 69-80; RINEX 3: F15.12 from column 42), drifting like a real clock,
// and, for RINEX 2, inserts an event (flag 4) with two header records after
// the second epoch.
std::string with_clocks(const std::string& text, bool v3) {
    std::string out;
    // Set after END OF HEADER, so that no header line is taken for an epoch line.
    bool body = false;
    int epoch = 0;
    for (const std::string& l : lines_of(text)) {
        std::string line = l;
        // RINEX 3 marks epoch lines with '>'. RINEX 2 has no mark, so they are known by the blanks
        // between the date fields and by flag 0 or 1. This leaves out continuation lines, blank
        // where the date would be, and events with higher flags.
        const bool is_epoch =
            body && (v3 ? !line.empty() && line[0] == '>'
                        : line.size() >= 32 && std::isdigit(static_cast<unsigned char>(line[2])) &&
                              line[3] == ' ' && line[6] == ' ' && line[9] == ' ' &&
                              line[12] == ' ' && line[15] == ' ' && line.compare(26, 2, "  ") == 0 &&
                              (line[28] == '0' || line[28] == '1'));
        if (is_epoch) {
            // epoch counts from 0, so the event goes in just before the third epoch. The number
            // after flag 4 must equal the record lines that follow: one here, two in the RINEX 2
            // event below.
            if (v3 && epoch == 2) {
                out += ">                              4  1\n";
                out += "INSERTED DURING THE SESSION                                 COMMENT\n";
            }
            if (!v3 && epoch == 2) {
                out += "                            4  2\n";
                out += "INSERTED DURING THE SESSION                                 COMMENT\n";
                out += "        0.1000        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n";
            }
            // The quadratic term gives a second difference of 2.2e-12, about two units of the last
            // RINEX 3 digit, so the clock's difference arcs are not simply constant.
            const double clock = -0.000512345678 + epoch * 3.217e-9 + epoch * epoch * 1.1e-12;
            char text_clock[32];
            if (v3) {
                // "-0.000512345678" is exactly 15 characters, so the negative clock fills the
                // field without pushing it wider.
                std::snprintf(text_clock, sizeof(text_clock), "%15.12f", clock);
                // Cuts off a clock already in the file, then pads the line, which lines_of
                // trimmed, so that the new one starts in column 42.
                line = line.substr(0, 41);
                line.resize(41, ' ');
            } else {
                std::snprintf(text_clock, sizeof(text_clock), "%12.9f", clock);
                // One resize does both jobs: it pads a short satellite list to 68 characters and
                // cuts off an old clock behind a full one.
                line.resize(68, ' ');
            }
            line += text_clock;
            epoch++;
        }
        out += line + "\n";
        if (line.size() > 60 && line.compare(60, 13, "END OF HEADER") == 0) body = true;
    }
    return out;
}

// The file is given relative to the test data. v3 selects the epoch line layout in with_clocks and
// so has to match the file's version; it has no effect without add_clocks.
struct RoundTripCase {
    const char* file;
    bool add_clocks;  // add clock offsets (and an event) to the real file
    bool v3;
    const char* what;
};

class HatanakaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Real RINEX is compressed by the reference coder (difference orders 1 to 5,
// epoch lines restarted every 7 epochs) and must come back line for line.
TEST_P(HatanakaRoundTrip, DecodesBackToTheOriginal) {
    const RoundTripCase& c = GetParam();
    VEXAL_DATA_FILE(path, c.file);
    if (!python_available()) GTEST_SKIP() << "python3 not installed (tools/install-deps.sh)";
    TempDir dir;
    std::string original = read_file(path);
    if (c.add_clocks) original = with_clocks(original, c.v3);
    ::vexal::testing::write_file(dir.file("orig"), original);
    ASSERT_TRUE(reference("encode", dir.file("orig"), dir.file("orig.crx")));
    std::string rinex, message;
    ASSERT_EQ(decode(read_file(dir.file("orig.crx")), &rinex, &message), 1) << message;
    // lines_of drops trailing blanks on both sides, so padding is not counted as a difference.
    const std::vector<std::string> want = lines_of(original), got = lines_of(rinex);
    // Has to be fatal, as the loop below indexes got up to the size of want.
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << c.what << ", line " << i + 1;
}

// Two of the files appear twice, once as they are and once with clocks and an event, so that a
// failure in the second case alone points to clock or event handling.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, HatanakaRoundTrip,
    ::testing::Values(
        RoundTripCase{"rinex/obs_v2/delf0010.21o", false, false,
                      "RINEX 2.11 mixed, 20+ satellites on continuation lines, 7 types"},
        RoundTripCase{"rinex/obs_v2/delf0010.21o", true, false,
                      "RINEX 2.11 with clock offsets and an event record"},
        RoundTripCase{"rinex/obs_v2/orekit_ice12720.07o", false, false,
                      "RINEX 2 with blank system letters"},
        RoundTripCase{"rinex/obs_v3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx", false, true,
                      "RINEX 3.04 mixed, many types, gaps"},
        RoundTripCase{"rinex/obs_v3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx", true, true,
                      "RINEX 3.04 with clock offsets and an event record"},
        RoundTripCase{"rinex/obs_v3/orekit_cycle-slip.00o", false, true,
                      "RINEX 3.02 with event flags 3 and 6"}));

// ------------------------------------------------------- a worked example

std::string replace_first(const std::string& s, const std::string& from, const std::string& to) {
    // If from is not in the text, find gives npos and replace throws std::out_of_range. A case
    // whose target has gone from the data thus fails instead of testing unchanged input.
    std::string out = s;
    out.replace(out.find(from), from.size(), to);
    return out;
}


// Three epochs written by hand: the satellite list shrinks ("&&&" blanks
// G02's old place) and grows again; the clock starts a second-order arc and
// is then absent; G01 leaves and comes back, so its arcs and flags start
// afresh (its old LLI 1 must not survive); G02 keeps first-order arcs.
const char* const WORKED_CRX =
    "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
    "hand                                                        CRINEX PROG / DATE\n"
    "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
    "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
    "                                                            END OF HEADER\n"
    "> 2021 03 04 13 47 30.0000000  0  2      G01G02\n"
    "2&123456789\n"
    "1&20000000000 1&105000000000   16\n"
    "1&21000000000 1&110000000000  5 5\n"
    "                 8 0              1        2&&&\n"
    "1000\n"
    "1000 2000\n"
    "                   3              2        1G02\n"
    "\n"
    "1&20000100000 1&105000500000    6\n"
    "1000 2000\n";

// In an epoch line a blank keeps the old character and '&' blanks it: the 8 and 0 turn "47 30"
// into "48 00". The clock is 123456789 + 1000 = 123457789 in units of 1e-12. G02's phase gets 2000
// twice: 110000000000, 110000002000, 110000004000, in thousandths.
const char* const WORKED_RINEX =
    "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
    "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
    "                                                            END OF HEADER\n"
    "> 2021 03 04 13 47 30.0000000  0  2       0.000123456789\n"
    "G01  20000000.000   105000000.00016\n"
    "G02  21000000.000 5 110000000.000 5\n"
    "> 2021 03 04 13 48 00.0000000  0  1       0.000123457789\n"
    "G02  21000001.000 5 110000002.000 5\n"
    "> 2021 03 04 13 48 30.0000000  0  2\n"
    "G01  20000100.000   105000500.000 6\n"
    "G02  21000002.000 5 110000004.000 5\n";

TEST(HatanakaFormat, WorkedExample) {
    std::string rinex, message;
    ASSERT_EQ(decode(WORKED_CRX, &rinex, &message), 1) << message;
    EXPECT_EQ(rinex, WORKED_RINEX);
    // A satellite back after a gap has no arc to continue.
    const std::string plain = replace_first(WORKED_CRX, "1&20000100000 1&105000500000", "100000 500000");
    // The message counts lines of the compact text, header included: five header lines, then G01's
    // return is the tenth line of the body.
    EXPECT_EQ(decode(plain, &rinex, &message), -1);
    EXPECT_NE(message.find("line 15: bad observation 1 of 'G01'"), std::string::npos) << message;
}

// ------------------------------------------------------- malformed input

struct BadCase {
    const char* what;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    std::string (*mutate)(const std::string&);
    // Text that must occur somewhere in the message, so the rest of its wording may change.
    const char* message_part;
};

// Offset just after the n-th line end of the body (n = 1 ends the first epoch line).
size_t body_line_end(const std::string& s, int n) {
    // With n = 0 this is the start of the body. The body must have at least n line ends: past the
    // last one find gives npos, and adding 1 wraps to offset 0.
    size_t pos = s.find("END OF HEADER");
    pos = s.find('\n', pos) + 1;
    for (int i = 0; i < n; i++) pos = s.find('\n', pos) + 1;
    return pos;
}

const BadCase BAD_CASES[] = {
    {"empty input", [](const std::string&) { return std::string(); }, "empty"},
    {"plain RINEX",
     [](const std::string& s) { return s.substr(s.find('\n', s.find('\n') + 1) + 1); },
     "not a compact RINEX"},
    {"unsupported CRINEX version", [](const std::string& s) { return "2.0" + s.substr(3); },
     "version"},
    {"no END OF HEADER", [](const std::string& s) { return replace_first(s, "END OF HEADER", "COMMENT"); },
     "END OF HEADER"},
    {"cut inside a line", [](const std::string& s) { return s.substr(0, s.size() - 3); },
     "truncated"},
    {"cut inside an epoch", [](const std::string& s) { return s.substr(0, body_line_end(s, 20)); },
     "truncated epoch"},
    {"cut after an epoch line", [](const std::string& s) { return s.substr(0, body_line_end(s, 1)); },
     "truncated epoch"},
    {"letter in a value", [](const std::string& s) { return replace_first(s, "3&39975899571", "3&3997x899571"); },
     "bad observation"},
    {"difference without a starting value",
     [](const std::string& s) { return replace_first(s, " 3&39975899571", " 39975899571"); },
     "bad observation"},
    {"difference order 0", [](const std::string& s) { return replace_first(s, "3&39975899571", "0&39975899571"); },
     "bad observation"},
    {"first epoch line not restarted",
     [](const std::string& s) { return replace_first(s, "> 2022 06 08 10 00 00", "  2022 06 08 10 00 00"); },
     "first epoch line"},
    {"satellite count beyond the list",
     [](const std::string& s) { return replace_first(s, "00.0000000  0 49", "00.0000000  0 52"); },
     "satellite list"},
    {"flags longer than the observations",
     [](const std::string& s) {
         // The 24 characters hold two flags for each of 12 observations; the two added ones would
         // belong to a thirteenth.
         return replace_first(s, "&&&5&&&4&&&6&&05&&&&&&06", "&&&5&&&4&&&6&&05&&&&&&06&&");
     },
     "flags"},
    {"a data line lost",  // the next epoch's data line is then read as an epoch line
     [](const std::string& s) {
         // Removes the sixth line of the body, which is the fourth satellite of the first epoch,
         // after the epoch and clock lines.
         const size_t a = body_line_end(s, 5), b = body_line_end(s, 6);
         return s.substr(0, a) + s.substr(b);
     },
     "line"},
    {"binary garbage", [](const std::string& s) { return s.substr(0, 1000) + std::string("\x1f\x8b\x08\x00\x01\x02", 6) + "\n"; },
     "line"},
};

TEST(HatanakaMalformed, IsRefusedWithTheLine) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    const std::string crx = read_file(crx_path);
    // The checks don't stop the loop, so one run reports on the whole table. decode also requires
    // the same status and message from the text read in pieces.
    for (const BadCase& c : BAD_CASES) {
        std::string rinex, message;
        EXPECT_EQ(decode(c.mutate(crx), &rinex, &message), -1) << c.what;
        EXPECT_NE(message.find("line "), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.what << ": " << message;
    }
}

TEST(HatanakaMalformed, CutAtAnEpochBoundaryIsAShorterFile) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    const std::string crx = read_file(crx_path);
    // epoch 1: epoch line, clock line and 49 satellite lines
    std::string rinex;
    ASSERT_EQ(decode(crx.substr(0, body_line_end(crx, 51)), &rinex), 1);
    EXPECT_EQ(read_rinex3(rinex).size(), 1u);
}

// Blank lines after the last epoch end the file, in memory as read in
// pieces (where they are looked past and kept); blank lines before more data
// are decoded as lines. A line longer than the longest allowed fails the
// decoding read in pieces rather than growing without bound.
TEST(HatanakaFormat, BlankLinesAndOverlongLines) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    const std::string crx = read_file(crx_path);
    std::string whole, text;
    ASSERT_EQ(decode(crx, &whole), 1);
    // The tails mix empty lines, blanks and a carriage return, as any of these may trail a file.
    for (const char* tail : {"\n   \n\r\n\n", "\n\n      "}) {  // the last line may lack its end
        ASSERT_EQ(decode(crx + tail, &text), 1);
        EXPECT_TRUE(text == whole);
    }
    const size_t cut = body_line_end(crx, 51);
    // The same kind of blank lines put between two epochs is an error, since data follows them.
    // The cut is after the whole first epoch, so the epoch before them is complete.
    EXPECT_EQ(decode(crx.substr(0, cut) + "\n\n  \n  \n \n" + crx.substr(cut), &text), -1);

    // One character over the limit, placed where the next epoch line would start.
    const std::string overlong = crx.substr(0, cut) + std::string(HATANAKA_MAX_LINE + 1, '1') + "\n";
    // Calls the stream decoder directly: decode would also demand the same result from memory,
    // while this limit is tested for reading in pieces.
    Pieces pieces{&overlong};
    char message[HATANAKA_MSG_LEN];
    EXPECT_EQ(hatanaka_decode_stream(next_piece, &pieces, append_text, &text, message), -1);
    EXPECT_NE(std::string(message).find("longer than 1 MiB"), std::string::npos) << message;
}

TEST(HatanakaFormat, CrlfLineEndsDecodeTheSame) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    const std::string crx = read_file(crx_path);
    std::string crlf;
    for (char ch : crx) {
        // Adds the carriage return before each line end and leaves the rest of the text as it is.
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    std::string a, b;
    ASSERT_EQ(decode(crx, &a), 1);
    ASSERT_EQ(decode(crlf, &b), 1);
    EXPECT_EQ(a, b);
}

// Both versions 1.0 and 3.0 must be recognised. Plain RINEX has its own version line in the same
// layout, and an empty text must give 0 and not a match.
TEST(HatanakaFormat, RecognisesCompactHeaders) {
    const std::string v1 = "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n";
    const std::string v3 = "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n";
    EXPECT_EQ(hatanaka_is_compact(v1.data(), v1.size()), 1);
    EXPECT_EQ(hatanaka_is_compact(v3.data(), v3.size()), 1);
    const std::string rnx = "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    EXPECT_EQ(hatanaka_is_compact(rnx.data(), rnx.size()), 0);
    EXPECT_EQ(hatanaka_is_compact("", 0), 0);
}

// A sink that takes nothing: 0 tells the decoder that the text could not be stored.
int refuse(const char*, size_t, void*) { return 0; }

TEST(HatanakaFormat, SinkFailureStopsDecoding) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    const std::string crx = read_file(crx_path);
    char message[HATANAKA_MSG_LEN];
    // decode can't be used here because it has append_text built in. The user pointer may be null
    // as refuse ignores it.
    EXPECT_EQ(hatanaka_decode(crx.data(), crx.size(), refuse, nullptr, message), -1);
    EXPECT_NE(std::string(message).find("could not be written"), std::string::npos) << message;
}

// ------------------------------------------------------------- files

TEST(HatanakaFile, DecodesIntoANewFileOrLeavesNone) {
    VEXAL_DATA_FILE(crx_path, KMS_CRX);
    TempDir dir;
    const std::string crx = read_file(crx_path);
    std::string expected;
    ASSERT_EQ(decode(crx, &expected), 1);
    ASSERT_EQ(hatanaka_decode_file(crx_path.c_str(), dir.file("ok.rnx").c_str()), 1);
    EXPECT_EQ(read_file(dir.file("ok.rnx")), expected);

    const std::string trace = dir.file("decode.trace");
    trace_open_file(trace.c_str());
    trace_set_level(2);
    ::vexal::testing::write_file(dir.file("cut.crx"), crx.substr(0, crx.size() / 2));
    // Half the file is enough for decoding to begin before the error is met, so the check below
    // concerns output that may already have been started.
    EXPECT_EQ(hatanaka_decode_file(dir.file("cut.crx").c_str(), dir.file("cut.rnx").c_str()), -1);
    // Closed before the trace is read back, so that its text is complete in the file; the level
    // goes back to 0 so that later tests run without tracing.
    trace_close_file();
    trace_set_level(0);
    // access gives 0 for an existing file, so any other value means that no output is left.
    EXPECT_NE(::access(dir.file("cut.rnx").c_str(), F_OK), 0) << "partial output left behind";
    // The leading 2 is the trace level, the reason for setting level 2 above. The message must
    // also name the input file.
    EXPECT_NE(read_file(trace).find("2 hatanaka_decode_file: compact rinex error " + dir.file("cut.crx")),
              std::string::npos)
        << read_file(trace);
}

}  // namespace
