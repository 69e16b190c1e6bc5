// RINEX observation reading: epochs and records of real version 2 and 3
// files against their text, signal slots, receiver options, time marks,
// loss-of-lock carrying, time systems and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rinex/rinex.h"
#include "rinex/tests/rinex_roundtrip.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;

// Builds one RINEX header line: the content is padded or cut to 60 columns, so the label starts at
// column 61, where the format keeps it. Content longer than 60 characters would lose its tail
// without any error.
std::string hl(const std::string& content, const std::string& label) {
    std::string s = content;
    s.resize(60, ' ');
    return s + label + "\n";
}

// One observation field: value (F14.3), loss-of-lock and strength digits.
std::string fld(double value, char lli = ' ', char ssi = ' ') {
    // A value that fits F14.3 gives exactly 16 characters, 14 for the number and one for each
    // digit. A wider number is not cut but grows the field, which would shift the fields after it;
    // the values used in these tests stay within 14 columns.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%14.3f%c%c", value, lli, ssi);
    return buf;
}
// One empty observation field, 14 + 1 + 1 columns, as wide as the output of fld. It keeps the
// following fields of a record in their columns when a value is left out.
const std::string BLANK(16, ' ');

// Result of reading one observation file, filled by read_obs. It owns the records in obs, so a
// pointer into obs.data is good only as long as the object lives and the set is not sorted again.
struct ObsFile {
    // Return value of readrnxh; 0 also when the file could not be opened.
    int header = 0;
    // Return value of readrnxobs. It stays -9 when the header was refused and the body was
    // therefore not read, which tells that case from a body result of 0 or 1.
    int body = -9;
    double ver = 0;
    // Time system of the epochs. The header reader sets it and the body reader gets the same
    // variable by pointer, so a test sees the value as it stands after both.
    int tsys = 0;
    obsset_t obs = {};
    stainfo_t sta = {};
    ObsFile() = default;
    // The destructor frees the record array, so a copy sharing that array would free it a second
    // time. read_obs hands the object out in a unique_ptr instead.
    ObsFile(const ObsFile&) = delete;
    ~ObsFile() { free_obsset(&obs); }
};

// Reads header and body of one file the way the tests need it and returns everything in one
// object. The result is not null even if the file does not open; the test is then marked failed
// and header stays 0. Records are left in the order the reader stored them, so a test that needs
// sorted records calls sortobs itself. Zero ts, te and tint are the defaults for reading without a
// time window or interval.
std::unique_ptr<ObsFile> read_obs(const std::string& path, const char* opt = "",
                                  gnsstime_t ts = {0, 0}, gnsstime_t te = {0, 0}, double tint = 0) {
    auto f = std::make_unique<ObsFile>();
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        ADD_FAILURE() << "cannot open " << path;
        return f;
    }
    // Receives what the header reader stores as navigation data. It is dropped on return, so tests
    // using read_obs cannot look at it.
    auto nav = std::make_unique<navdata_t>();
    // The table is static and shared by successive calls, hence the clearing below: without it,
    // types of the previous file would still stand in the rows of systems that the next header
    // does not list.
    static rnx_obstypes_t tobs;
    std::memset(tobs, 0, sizeof tobs);
    char type;
    int sys;
    // The station must be initialised before readrnxh, which fills it from the header; the body
    // reader gets the same struct and may change it again.
    init_stainfo(&f->sta);
    f->header = readrnxh(fp, &f->obs, &f->ver, &type, &sys, &f->tsys, tobs, nav.get(), &f->sta);
    // The body is read from the file position the header reader left behind, with the version,
    // time system and type table it found. After a refused header none of these can be relied on,
    // so the body is skipped.
    if (f->header == 1)
        f->body = readrnxobs(fp, ts, te, tint, opt, 1, f->ver, &f->tsys, tobs, &f->obs, &f->sta);
    std::fclose(fp);
    return f;
}

// Takes the calendar fields as they stand, with no leap-second step. Tests for files in UTC
// therefore add the offset themselves, for example 00:00:14 for an epoch written as 00:00:00.
gnsstime_t cal(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// Epochs of a sorted set: first record index and count.
struct Epoch {
    // The records of the epoch are obs.data[first] up to, but not including, obs.data[first +
    // count].
    int first, count;
};
// Splits the records into runs of equal time. Records at 0, 0, 30, 30, 30 s give {0, 2} and {2,
// 3}; an empty set gives an empty vector. The input must be in time order: the difference is
// signed, so a record earlier than the start of the run would also pass the test and be merged
// into it.
std::vector<Epoch> epochs_of(const obsset_t& obs) {
    std::vector<Epoch> out;
    for (int i = 0; i < obs.n;) {
        // Starting at i + 1 gives each epoch at least one record, so the outer loop moves on.
        // Times are compared with the first record of the run and not with the neighbour, so small
        // offsets cannot add up along a run.
        int j = i + 1;
        while (j < obs.n && gnsstime_diff(obs.data[j].time, obs.data[i].time) <= EPOCH_TOLERANCE) j++;
        out.push_back({i, j - i});
        i = j;
    }
    return out;
}

// Returns the first record of a satellite within a microsecond of the time, or null. The search is
// linear and needs no sorted set. SBAS satellites are looked up by their three-digit PRN, such as
// "121". The pointer leads into obs.data and does not outlive it.
const satobs_t* find_record(const obsset_t& obs, gnsstime_t t, const char* id) {
    const int sat = sat_from_id(id);
    for (int i = 0; i < obs.n; i++) {
        if (obs.data[i].sat == sat && std::fabs(gnsstime_diff(obs.data[i].time, t)) < 1e-6) return &obs.data[i];
    }
    return nullptr;
}

// Epoch lines of a RINEX 2 body taken straight from the text: the time of
// columns 1-26 and the satellite count of columns 30-32 of every line whose
// flag column holds 0 or 1.
struct EpochLine {
    // Time as printed, without any conversion between time systems.
    gnsstime_t time;
    int count;
};
// A second, much simpler reading of the epoch lines that shares nothing with the reader under test
// but the time functions. Comparing the two shows epochs that were lost, merged or given a wrong
// satellite count.
std::vector<EpochLine> rinex2_epoch_lines(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // The empty body is intended: the condition itself consumes the header lines, including the
    // END OF HEADER line, so the next loop starts with the first body line.
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
    }
    std::vector<EpochLine> out;
    while (std::getline(in, line)) {
        // The length test has to come first, since the indexes after it assume 32 characters.
        // Index 28 is column 29, the epoch flag, and index 26 is column 27, which is blank in an
        // epoch line; observation lines mostly fail here.
        if (line.size() < 32 || (line[28] != '0' && line[28] != '1') || line[26] != ' ') continue;
        double v[6];
        // An observation line that passed the column test is turned away here, because its first
        // 26 columns do not hold six numbers.
        if (std::sscanf(line.substr(0, 26).c_str(), "%lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3,
                        v + 4, v + 5) != 6)
            continue;
        // Two-digit years are placed in the 2000s: 07 becomes 2007 and 21 becomes 2021. A file
        // from the 1990s would get wrong times here. Index 29 with length 3 is the count field,
        // columns 30 to 32.
        out.push_back({cal(v[0] + 2000, v[1], v[2], v[3], v[4], v[5]), std::stoi(line.substr(29, 3))});
    }
    return out;
}

}  // namespace

// Checks the reader at two levels: totals and time span against fixed numbers, then epoch by epoch
// against rinex2_epoch_lines. The second level finds errors that cancel out in the totals, such as
// a record moved to a neighbouring epoch.
TEST(RinexObs, Rinex2EpochsMatchTheirEpochLines) {
    // Epoch counts and totals from python3 over the epoch-line pattern
    // (flag 0, count in columns 30-32).
    struct Case {
        // The epoch counts agree with the time spans, so none of the files has a gap: delf0010
        // covers 3120 s at 30 s, giving 104 + 1 = 105 epochs, and nw1 covers 1739 s at 1 s, giving
        // 1740.
        const char* file;
        int epochs, records;
        gnsstime_t first, last;
    } cases[] = {
        {"rinex/obs_v2/delf0010.21o", 105, 2079, cal(2021, 1, 1, 0, 0, 0), cal(2021, 1, 1, 0, 52, 0)},
        {"relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o", 1740, 15496, cal(2007, 11, 20, 18, 50, 25),
         cal(2007, 11, 20, 19, 19, 24)},
        {"relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o", 1809, 18857, cal(2007, 11, 20, 18, 49, 2),
         cal(2007, 11, 20, 19, 19, 10)},
    };
    for (const Case& c : cases) {
        VEXAL_DATA_FILE(path, c.file);
        auto f = read_obs(path);
        ASSERT_EQ(f->body, 1) << c.file;
        EXPECT_EQ(f->obs.n, c.records) << c.file;
        // sortobs returns the number of epochs and leaves the set in time order, which epochs_of
        // further down depends on.
        EXPECT_EQ(sortobs(&f->obs), c.epochs) << c.file;
        EXPECT_EQ(gnsstime_diff(f->obs.first_time, c.first), 0.0) << c.file;
        EXPECT_EQ(gnsstime_diff(f->obs.last_time, c.last), 0.0) << c.file;

        const auto lines = rinex2_epoch_lines(path);
        const auto epochs = epochs_of(f->obs);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(lines.size(), epochs.size()) << c.file;
        for (size_t k = 0; k < lines.size(); k++) {
            ASSERT_EQ(epochs[k].count, lines[k].count) << c.file << " epoch " << k;
            ASSERT_EQ(gnsstime_diff(f->obs.data[epochs[k].first].time, lines[k].time), 0.0)
                << c.file << " epoch " << k;
        }
        // Receiver number 1 is what read_obs passes to readrnxobs; it must arrive in the records.
        for (int i = 0; i < f->obs.n; i++) ASSERT_EQ(f->obs.data[i].rcv, 1);
    }
}

TEST(RinexObs, EpochsOffTheWholeSecondKeepTheirTime) {
    // The receiver-clock steering of the UofC receivers tags some epochs a
    // millisecond or two off the second; two epochs of a real file are
    // retagged so in a copy.
    VEXAL_DATA_FILE(src, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    std::string text = vexal::testing::read_file(src);
    // The search strings run up to the epoch flag in column 29, so they match a whole epoch tag
    // and not a stray number in the data.
    const std::string e1 = " 07 11 20 18 50 25.0000000  0";
    const std::string e2 = " 07 11 20 18 50 26.0000000  0";
    // Guards the replacement below: replace with a position of npos would throw instead of
    // reporting that the file differs from what the test expects.
    ASSERT_NE(text.find(e1), std::string::npos);
    // Old and new text have the same length, so the satellite count and list behind the flag stay
    // in their columns.
    text.replace(text.find(e1), e1.size(), " 07 11 20 18 50 25.0010000  0");
    text.replace(text.find(e2), e2.size(), " 07 11 20 18 50 26.0020000  0");
    TempDir dir;
    ::vexal::testing::write_file(dir.file("nw1.07o"), text);
    auto f = read_obs(dir.file("nw1.07o"));
    ASSERT_EQ(f->body, 1);
    // Same count as for the unchanged file: the shifted epochs are neither dropped nor merged with
    // a neighbour.
    ASSERT_EQ(sortobs(&f->obs), 1740);
    const auto epochs = epochs_of(f->obs);
    // The offset is checked with a nanosecond of tolerance because 0.001 s has no exact binary
    // form. A reader that rounds to the whole second would give 0 here.
    EXPECT_NEAR(gnsstime_diff(f->obs.data[epochs[0].first].time, cal(2007, 11, 20, 18, 50, 25)), 0.001, 1e-9);
    EXPECT_NEAR(gnsstime_diff(f->obs.data[epochs[1].first].time, cal(2007, 11, 20, 18, 50, 26)), 0.002, 1e-9);
    // The epoch still has its 8 satellites, so retagging did not split it.
    EXPECT_EQ(epochs[0].count, 8);
}

// Follows one record through the field layout of version 2, where five fields fill a line and the
// remaining three of the eight types stand on a continuation line.
TEST(RinexObs, Rinex2ValuesIncludingContinuationLines) {
    // First epoch, G04 of nw1_3240.07o (types C1 D1 D2 L1 L2 P2 S1 S2):
    //   "  23333534.961 5                                   -226316.75915   -126892.61757"
    //   "  23333531.52047        40.100          26.600  "
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    auto f = read_obs(path);
    const satobs_t* o = find_record(f->obs, cal(2007, 11, 20, 18, 50, 25), "G04");
    ASSERT_NE(o, nullptr);
    EXPECT_DOUBLE_EQ(o->P[0], 23333534.961);
    EXPECT_EQ(o->code[0], CODE_L1C);
    // The second of the two digits behind a value is the signal strength. Here the text has
    // "23333534.961 5", so the loss-of-lock column is blank and the strength is 5.
    EXPECT_EQ(o->range_quality[0], 5);
    EXPECT_DOUBLE_EQ(o->L[0], -226316.759);
    // In "-226316.75915" the value ends at .759; the digits 1 and 5 behind it are loss of lock and
    // strength.
    EXPECT_EQ(o->lli[0], 1);
    EXPECT_EQ(o->phase_quality[0], 5);
    EXPECT_DOUBLE_EQ(o->L[1], -126892.617);
    // The text has loss-of-lock digit 5, binary 101. Bits 0 and 1 are kept, which leaves 1.
    EXPECT_EQ(o->lli[1], 5 & 3);
    EXPECT_EQ(o->phase_quality[1], 7);
    EXPECT_DOUBLE_EQ(o->P[1], 23333531.520);  // continuation line
    EXPECT_EQ(o->code[1], CODE_L2W);
    EXPECT_EQ(o->range_quality[1], 7);
    // The stored number is the strength times 4 plus 0.5, cut to an integer: 40.1 * 4 + 0.5 =
    // 160.9 gives 160.
    EXPECT_EQ(o->snr[0], 160);  // 40.100 dB-Hz in 0.25 dB-Hz
    EXPECT_EQ(o->snr[1], 106);  // 26.600 -> 106.4 + 0.5
    // D1 is blank in this record, and a blank field reads as zero.
    EXPECT_EQ(o->D[0], 0.0f);
    // The file's types belong to bands 1 and 2 and fill slots 0 and 1, so the remaining slots must
    // be untouched, with no code either.
    for (int s = 2; s < OBS_NUM_SLOTS; s++) EXPECT_EQ(o->P[s] + o->L[s] + o->code[s], 0.0) << s;
    // The values of a record without an external event before it: mark count -1 and an event time
    // of zero.
    EXPECT_EQ(o->mark_count, -1);
    EXPECT_EQ(o->event_time.time, 0);
}

// Works in two steps. First the slot table is built from the real header and checked type by type;
// then sampled records show that values of the body land in those slots. A failure in the first
// part explains failures in the second.
TEST(RinexObs, MultiSystemSignalsTakeTheirPrioritySlots) {
    VEXAL_DATA_FILE(path, "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");

    // Slots of every code of the header's type rows under the built-in code
    // priorities: slot 0..2 the preferred code per band, 3..5 further codes
    // in table order; the channel number "X1" carries no signal.
    FILE* fp = std::fopen(path.c_str(), "r");
    // The header is read here directly because read_obs does not hand out the type table. Null is
    // passed for records, navigation data and station, which this step does not need.
    ASSERT_NE(fp, nullptr);
    static rnx_obstypes_t tobs;
    std::memset(tobs, 0, sizeof tobs);
    double ver;
    char type;
    int sys, tsys = 0;
    ASSERT_EQ(readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs, nullptr, nullptr), 1);
    std::fclose(fp);
    struct SlotCase {
        // row picks the system's line of the type table, sys is the system bit that the index
        // builder expects; the two are different numberings of the same system.
        int row, sys;
        const char* type;
        // Expected slot, or -1 for a type that is listed but gets no slot.
        int slot;
    } slots[] = {
        {RNX_SYS_GPS, SYS_GPS, "X1C", -1}, {RNX_SYS_GPS, SYS_GPS, "C1C", 0}, {RNX_SYS_GPS, SYS_GPS, "S1C", 0},
        {RNX_SYS_GPS, SYS_GPS, "L2W", 1},  {RNX_SYS_GPS, SYS_GPS, "C5Q", 2}, {RNX_SYS_GPS, SYS_GPS, "C1W", 3},
        {RNX_SYS_GPS, SYS_GPS, "L2L", 4},  {RNX_SYS_GPS, SYS_GPS, "D1L", 5}, {RNX_SYS_GLO, SYS_GLO, "C1C", 0},
        {RNX_SYS_GLO, SYS_GLO, "C2P", 1},  {RNX_SYS_GLO, SYS_GLO, "L3Q", 2}, {RNX_SYS_GLO, SYS_GLO, "C2C", 3},
        {RNX_SYS_GAL, SYS_GAL, "C1C", 0},  {RNX_SYS_GAL, SYS_GAL, "L7Q", 1}, {RNX_SYS_GAL, SYS_GAL, "C5Q", 2},
        {RNX_SYS_GAL, SYS_GAL, "C6C", 3},  {RNX_SYS_GAL, SYS_GAL, "S8Q", 4}, {RNX_SYS_QZS, SYS_QZS, "C1C", 0},
        {RNX_SYS_QZS, SYS_QZS, "L2L", 1},  {RNX_SYS_QZS, SYS_QZS, "C5Q", 2}, {RNX_SYS_QZS, SYS_QZS, "C1L", 3},
        {RNX_SYS_SBS, SYS_SBS, "C1C", 0},  {RNX_SYS_SBS, SYS_SBS, "L5I", 2}, {RNX_SYS_CMP, SYS_CMP, "C2I", 0},
        {RNX_SYS_CMP, SYS_CMP, "L7I", 1},  {RNX_SYS_CMP, SYS_CMP, "C6I", 2}, {RNX_SYS_CMP, SYS_CMP, "C1P", 3},
        {RNX_SYS_CMP, SYS_CMP, "L5P", 4},  {RNX_SYS_CMP, SYS_CMP, "D7D", 5}, {RNX_SYS_IRN, SYS_IRN, "C5A", 2},
    };
    for (const SlotCase& c : slots) {
        signal_index_t index;
        rnx_build_obs_index(ver, c.sys, "", tobs[c.row], &index);
        // Starts at -2 so that a type absent from the header row is told from one that is present
        // without a slot, which gives -1.
        int found = -2;
        for (int j = 0; j < index.n; j++) {
            if (!std::strcmp(tobs[c.row][j], c.type)) found = index.slot[j];
        }
        EXPECT_EQ(found, c.slot) << "row " << c.row << " " << c.type;
    }

    // Sampled records of the first epoch against the text.
    auto f = read_obs(path);
    ASSERT_EQ(f->body, 1);
    int systems = 0;
    // System codes are single bits, so OR collects the set of systems seen in the records.
    for (int i = 0; i < f->obs.n; i++) systems |= sat_to_system(f->obs.data[i].sat, nullptr);
    // QZSS is listed in the header but not observed at this site and hour.
    EXPECT_EQ(systems, SYS_GPS | SYS_GLO | SYS_GAL | SYS_CMP | SYS_IRN | SYS_SBS);

    // Expected values of one slot. Code 0 with zero values stands for a slot the satellite did not
    // fill: R12 has nothing in slot 1, the place of 2P, while its 2C values are found in slot 3.
    struct ValueCase {
        const char* sat;
        int slot;
        uint8_t code;
        double P, L;
    } values[] = {
        {"G28", 0, CODE_L1C, 24378208.344, 128108354.949}, {"G28", 1, CODE_L2W, 24378204.843, 99824671.153},
        {"G28", 4, CODE_L2L, 24378204.925, 99824677.162},  {"R12", 0, CODE_L1C, 23994118.384, 128172301.928},
        {"R12", 1, 0, 0.0, 0.0},                             {"R12", 3, CODE_L2C, 23994120.903, 99689584.636},
        {"E04", 0, CODE_L1C, 24098112.896, 126636460.687}, {"E04", 1, CODE_L7Q, 24098110.945, 97033129.026},
        {"E04", 2, CODE_L5Q, 24098111.155, 94566192.895},  {"C32", 0, CODE_L2I, 22712311.330, 118268995.777},
        {"C32", 2, CODE_L6I, 22712311.412, 96103258.144},  {"C32", 3, 0, 0.0, 0.0},
        {"I06", 2, CODE_L5A, 38449278.129, 150883455.934}, {"S121", 0, CODE_L1C, 38597721.169, 202832280.008},
    };
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    for (const ValueCase& c : values) {
        // "S121" is a label for this table; the engine's id for an SBAS satellite is the bare PRN,
        // so the lookup uses "121".
        const char* id = std::strcmp(c.sat, "S121") ? c.sat : "121";
        const satobs_t* o = find_record(f->obs, t0, id);
        ASSERT_NE(o, nullptr) << c.sat;
        EXPECT_EQ(o->code[c.slot], c.code) << c.sat << " slot " << c.slot;
        EXPECT_DOUBLE_EQ(o->P[c.slot], c.P) << c.sat << " slot " << c.slot;
        EXPECT_DOUBLE_EQ(o->L[c.slot], c.L) << c.sat << " slot " << c.slot;
    }
    const satobs_t* g28 = find_record(f->obs, t0, "G28");
    EXPECT_FLOAT_EQ(g28->D[0], 1965.265f);
    // 40.451 * 4 + 0.5 = 162.304, stored as 162.
    EXPECT_EQ(g28->snr[0], 162);  // 40.451 dB-Hz
    // Slot 4 is where the table above puts the 2L types of GPS, so S2L is expected there and not
    // in slot 1 with 2W.
    EXPECT_EQ(g28->snr[4], 160);  // S2L 40.024 dB-Hz
    EXPECT_EQ(g28->range_quality[0], 6);
    // Slot 3 is reserved for 1W by the header's type list, but a blank field leaves it at zero.
    EXPECT_EQ(g28->P[3], 0.0);  // C1W blank for this satellite
    // BeiDou-3 and later SBAS satellites have their records.
    const satobs_t* c41 = find_record(f->obs, t0, "C41");
    ASSERT_NE(c41, nullptr);
    EXPECT_EQ(c41->code[0], CODE_L2I);
    // Satellite S45 of the file, looked up by its PRN 145.
    EXPECT_NE(find_record(f->obs, t0, "145"), nullptr);
}

// Every observation record of the four Rosalia files is read: the records of
// each system counted in the text by awk (lines of the body that are not
// epoch lines, by their first letter) against the records read.
TEST(RinexObs, RosaliaReadsEveryRecordOfEverySystem) {
    const char* files[] = {"ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "ROSR01TUW_R_20250010015_15M_05S_AA.rnx",
                           "ROSR01TUW_R_20250010030_15M_05S_AA.rnx", "ROSR01TUW_R_20250010045_15M_05S_AA.rnx"};
    // Maps the system bits of the engine back to the letters of the file. A record of a system
    // missing here would not be counted and the maps below would differ.
    const std::pair<char, int> systems[] = {{'G', SYS_GPS}, {'R', SYS_GLO}, {'E', SYS_GAL}, {'J', SYS_QZS},
                                            {'C', SYS_CMP}, {'I', SYS_IRN}, {'S', SYS_SBS}};
    // Sums the counts taken from the text, not the records read; the latter are compared file by
    // file.
    int total = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        VEXAL_DATA_FILE(path, std::string("relative/tuwien_rosalia_2025-001_5s/") + name);
        std::map<char, int> expected;
        // awk prints one line per system, such as a letter and its count, which the loop below
        // reads in pairs. The order of the lines does not matter since they go into a map.
        std::istringstream awk(vexal::testing::command_output(
            "awk '/END OF HEADER/ {h = 1; next} h && substr($0, 1, 1) != \">\" {n[substr($0, 1, 1)]++} "
            "END {for (k in n) print k, n[k]}' '" + path + "'"));
        char letter;
        int count;
        while (awk >> letter >> count) expected[letter] = count;
        // Separates a failed awk command from a reader that finds too few records.
        ASSERT_FALSE(expected.empty()) << "awk gave nothing";

        // Has to exist before the file is read, as it collects the trace messages the reader
        // writes.
        TraceCapture trace;
        auto f = read_obs(path);
        ASSERT_EQ(f->body, 1);
        std::map<char, int> read;
        for (int i = 0; i < f->obs.n; i++) {
            const int sys = sat_to_system(f->obs.data[i].sat, nullptr);
            for (const auto& s : systems) {
                if (s.second == sys) read[s.first]++;
            }
        }
        // Compares letters as well as counts, so a system found on one side alone is an error too.
        EXPECT_EQ(read, expected);
        // Finds ids refused for their number, even if another error should make the counts agree.
        EXPECT_EQ(trace.count("outside the numbering"), 0);
        for (const auto& e : expected) total += e.second;
    }
    // The four files hold 39,377 records in all (BeiDou-3 C39, C41, C60,
    // NavIC I09 and SBAS S44, S45, S48 among them).
    EXPECT_EQ(total, 39377);
}

// Ids beyond the numbering (C64, I15, S59) are dropped with a level-2 trace
// that names them, in version 3 records and in version 2 epoch lines.
TEST(RinexObs, SatellitesBeyondTheNumberingAreRefusedByName) {
    TempDir dir;
    std::string v3 = hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    for (const char* s : {"C", "I", "S"}) v3 += hl(std::string(s) + "    1 C1C", "SYS / # / OBS TYPES");
    v3 += hl("", "END OF HEADER");
    // Column 32 holds the flag and columns 33 to 35 the count. It counts the lines in the text,
    // six, including the three that will be refused.
    v3 += "> 2025 01 01 00 00  0.0000000  0  6\n";
    // The ids come in pairs, the last number the engine knows and the first one beyond it, so a
    // limit that is off by one in either direction fails.
    for (const char* id : {"C63", "C64", "I14", "I15", "S58", "S59"}) v3 += std::string(id) + fld(20000000.0) + "\n";
    ::vexal::testing::write_file(dir.file("v3.rnx"), v3);

    std::string v2 = hl("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE");
    v2 += hl("     1    C1", "# / TYPES OF OBSERV");
    v2 += hl("", "END OF HEADER");
    // Version 2 names its satellites in the epoch line and the record lines carry no id. They are
    // matched by order, so the line of a refused satellite still has to be there.
    v2 += " 25  1  1  0  0  0.0000000  0  4S58S59C63C64\n";
    for (int k = 0; k < 4; k++) v2 += fld(20000000.0) + "\n";
    ::vexal::testing::write_file(dir.file("v2.rnx"), v2);

    struct Case {
        const char* file;
        // Kept ids are in the engine's form, so S58 appears as "158". Refused ids are in the form
        // of the file, because the trace quotes the text.
        std::vector<std::string> kept, refused;
    } cases[] = {
        {"v3.rnx", {"C63", "I14", "158"}, {"C64", "I15", "S59"}},
        {"v2.rnx", {"158", "C63"}, {"S59", "C64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new capture per file, so that messages from the first cannot satisfy the checks of the
        // second.
        TraceCapture trace;
        auto f = read_obs(dir.file(c.file));
        ASSERT_EQ(f->body, 1);
        std::vector<std::string> kept;
        for (int i = 0; i < f->obs.n; i++) {
            char id[8];
            kept.push_back(sat_to_id(f->obs.data[i].sat, id));
        }
        // Both lists are sorted before comparing: what counts is which satellites remain, not the
        // order of the records.
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> want = c.kept;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kept, want);
        const std::string text = trace.text();
        for (const auto& id : c.refused) {
            EXPECT_NE(text.find("outside the numbering, record dropped: " + id), std::string::npos) << id;
        }
    }
}

// In the third case the option text holds a second option containing G. The system list has to end
// at the blank, otherwise GPS would be let in as well. The last case names no system; nothing is
// kept and the body result is 0 instead of 1.
TEST(RinexObs, SystemOptionSelectsSystems) {
    VEXAL_DATA_FILE(path, "rinex/obs_v3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx");
    struct Case {
        const char* opt;
        int systems;
        int result;
    } cases[] = {
        {"", SYS_GPS | SYS_GLO | SYS_GAL | SYS_CMP, 1},
        {"-SYS=GR", SYS_GPS | SYS_GLO, 1},
        {"-SYS=C -GL1C=0", SYS_CMP, 1},
        {"-SYS= ", 0, 0},
    };
    for (const Case& c : cases) {
        auto f = read_obs(path, c.opt);
        EXPECT_EQ(f->body, c.result) << c.opt;
        // Stays 0 when no record is kept, which is what the last case expects.
        int systems = 0;
        for (int i = 0; i < f->obs.n; i++) systems |= sat_to_system(f->obs.data[i].sat, nullptr);
        EXPECT_EQ(systems, c.systems) << c.opt;
    }
}

// Reads the same file twice, without and with the shift, and compares the values slot by slot.
// Range, phase and strength of GPS 1C must move by 0.25 while other systems and slots stay as they
// were.
TEST(RinexObs, PhaseShiftOptionAddsToEveryTypeOfItsCode) {
    VEXAL_DATA_FILE(path, "rinex/obs_v3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx");
    auto plain = read_obs(path);
    auto shifted = read_obs(path, "-GL1C=0.25");
    // The comparison pairs records by index, which is only meaningful if both reads kept the same
    // number.
    ASSERT_EQ(plain->obs.n, shifted->obs.n);
    int gps = 0;
    for (int i = 0; i < plain->obs.n; i++) {
        const satobs_t& a = plain->obs.data[i];
        const satobs_t& b = shifted->obs.data[i];
        const bool is_gps = sat_to_system(a.sat, nullptr) == SYS_GPS;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            const double d = (is_gps && s == 0) ? 0.25 : 0.0;  // GPS 1C is slot 0
            // Zero means that no value was read, so empty slots are left out of the comparison.
            if (a.P[s] != 0.0) {
                EXPECT_NEAR(b.P[s] - a.P[s], d, 1e-6);
            }
            if (a.L[s] != 0.0) {
                EXPECT_NEAR(b.L[s] - a.L[s], d, 1e-6);
            }
            if (a.snr[s] != 0) {
                // Strength is stored in steps of 0.25 dB-Hz, so the shift appears as exactly one
                // step.
                EXPECT_EQ(b.snr[s] - a.snr[s], d != 0.0 ? 1 : 0);  // 0.25 dB-Hz
            }
        }
        // Counts the GPS records that really had a range in slot 0, so the test cannot pass on a
        // file that offers nothing to compare.
        gps += is_gps && a.P[0] != 0.0;
    }
    EXPECT_GT(gps, 100);
}

TEST(RinexObs, PriorityOptionMovesABandToTheForcedCode) {
    // The empty string ends the list, as in the type table filled from a header; the index below
    // must therefore report 8 types.
    static const char row[][4] = {"C1C", "L1C", "C1W", "L1W", "C2W", "L2W", "C5Q", "L5Q", ""};
    struct Case {
        const char* opt;
        // Expected slot for each entry of row. Code and phase of a signal share a slot, hence the
        // numbers in pairs.
        int slots[8];
    } cases[] = {
        {"", {0, 0, 3, 3, 1, 1, 2, 2}},
        {"-GL1W", {-1, -1, 0, 0, 1, 1, 2, 2}},  // 1C gets priority 0 and no slot
    };
    for (const Case& c : cases) {
        signal_index_t index;
        // Calls the index builder directly with a hand-made row, so the result depends on the
        // option and the built-in priorities and not on a file.
        rnx_build_obs_index(3.03, SYS_GPS, c.opt, row, &index);
        ASSERT_EQ(index.n, 8);
        for (int j = 0; j < 8; j++) EXPECT_EQ(index.slot[j], c.slots[j]) << c.opt << " " << row[j];
    }
}

TEST(RinexObs, Rinex211PseudorangesOfOneBand) {
    // C1 and P1 of a 2.11 file share band 1: with both present C1 keeps
    // slot 0 and P1 goes to slot 3; a blank one leaves the other alone.
    TempDir dir;
    std::string t = hl("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    t += hl("     4    C1    P1    L1    S1", "# / TYPES OF OBSERV");
    t += hl("", "END OF HEADER");
    t += " 21  1  1  0  0  0.0000000  0  3G01G02G03\n";
    // Field order is that of the type line: C1, P1, L1, S1. The three satellites cover both ranges
    // present, P1 blank, and both blank.
    t += fld(21000000.111, ' ', '7') + fld(21000000.222) + fld(110000000.333, '1', '6') + fld(45.3) + "\n";
    // The line ends after L1. The missing S1 is treated like a blank field.
    t += fld(22000000.111) + BLANK + fld(120000000.333) + "\n";
    t += BLANK + BLANK + fld(130000000.333) + "\n";
    ::vexal::testing::write_file(dir.file("c1p1.21o"), t);
    auto f = read_obs(dir.file("c1p1.21o"));
    ASSERT_EQ(f->obs.n, 3);
    // The set is not sorted, so records 0 to 2 are G01, G02 and G03 in the order of the epoch
    // line.
    const satobs_t* o = f->obs.data;
    EXPECT_DOUBLE_EQ(o[0].P[0], 21000000.111);
    EXPECT_EQ(o[0].code[0], CODE_L1C);
    EXPECT_EQ(o[0].range_quality[0], 7);
    EXPECT_DOUBLE_EQ(o[0].P[3], 21000000.222);
    EXPECT_EQ(o[0].code[3], CODE_L1W);
    EXPECT_EQ(o[0].range_quality[3], 1);  // blank strength
    EXPECT_EQ(o[0].lli[0], 1);
    // 45.3 * 4 + 0.5 = 181.7, stored as 181.
    EXPECT_EQ(o[0].snr[0], 181);  // 45.3 dB-Hz
    EXPECT_DOUBLE_EQ(o[1].P[0], 22000000.111);
    EXPECT_EQ(o[1].P[3], 0.0);
    EXPECT_EQ(o[2].P[0], 0.0);
    EXPECT_EQ(o[2].P[3], 0.0);
    // A phase without a pseudorange names its code from its type (L1: 1C),
    // so that a writer finds it again.
    EXPECT_EQ(o[2].code[0], CODE_L1C);
    // The phase is kept although the record has no range to go with it.
    EXPECT_DOUBLE_EQ(o[2].L[0], 130000000.333);
}

TEST(RinexObs, EventEpochsBecomeTimeMarksOfTheNextEpoch) {
    // The first four epochs of a real file with external-event epochs
    // (flag 5) put in front of the second and fourth.
    VEXAL_DATA_FILE(src, "rinex/obs_v2/delf0010.21o");
    const std::string text = vexal::testing::read_file(src);
    std::istringstream in(text);
    std::string line, out;
    int epochs = 0;
    while (std::getline(in, line)) {
        // Recognises the epoch lines of the source file by year 21, blanks in columns 27 and 28
        // and flag 0 in column 29. The length test protects the index accesses.
        const bool epoch = line.size() > 32 && line.compare(0, 4, " 21 ") == 0 && line[26] == ' ' &&
                           line[27] == ' ' && line[28] == '0';
        if (epoch) {
            // Stops before the fifth epoch line is copied, so the file ends with the complete
            // records of the fourth.
            if (++epochs == 5) break;
            // The event is written before the epoch line itself, which the common statement below
            // appends. Its time, 15.5 s, lies between the epochs at 0 and 30 s.
            if (epochs == 2) out += " 21  1  1  0  0 15.5000000  5  0\n";
            if (epochs == 4) {
                // Count 1 says that one special record follows. The reader has to pass over the
                // comment line and not take it for an observation.
                out += " 21  1  1  0  1 10.2500000  5  1\n";
                out += hl("SPECIAL RECORD OF THE EVENT", "COMMENT");
                // Second event before the same epoch. The expected values below show that the
                // later time, 20.75 s, is the one handed on.
                out += " 21  1  1  0  1 20.7500000  5  0\n";
            }
        }
        out += line + "\n";
    }
    TempDir dir;
    ::vexal::testing::write_file(dir.file("marks.21o"), out);
    auto f = read_obs(dir.file("marks.21o"));
    ASSERT_EQ(f->body, 1);
    const auto ep = epochs_of(f->obs);
    ASSERT_EQ(ep.size(), 4u);
    // Marks are numbered from 0 by the epochs that carry them: three events stand in the text, but
    // the fourth epoch has number 1, since two events before one epoch give one mark. Epochs
    // without a mark show -1 again.
    struct Expect {
        gnsstime_t event;
        int mark_count;
    } expect[] = {
        {{0, 0}, -1},
        {cal(2021, 1, 1, 0, 0, 15.5), 0},
        {{0, 0}, -1},
        {cal(2021, 1, 1, 0, 1, 20.75), 1},
    };
    for (size_t k = 0; k < ep.size(); k++) {
        // The mark belongs to the epoch, so it must be found in the record of each satellite and
        // not just in the first.
        for (int i = ep[k].first; i < ep[k].first + ep[k].count; i++) {
            const satobs_t& o = f->obs.data[i];
            EXPECT_EQ(o.mark_count, expect[k].mark_count) << "epoch " << k;
            // A time of zero in the table means that no event is expected.
            if (expect[k].event.time == 0) {
                EXPECT_EQ(o.event_time.time, 0) << "epoch " << k;
            } else {
                EXPECT_NEAR(gnsstime_diff(o.event_time, expect[k].event), 0.0, 1e-9) << "epoch " << k;
            }
            EXPECT_EQ(o.mark_valid, 0);
        }
    }
}

TEST(RinexObs, SpecialRecordsAndEventsOfARealFile) {
    // orekit_aiub0000.00o: event flags 2, 3, 4, 5 and a cycle-slip block
    // (flag 6) between six observation epochs.
    VEXAL_DATA_FILE(path, "rinex/obs_v2/orekit_aiub0000.00o");
    auto f = read_obs(path);
    ASSERT_EQ(f->body, 1);
    // Satellites per observation epoch, 24 in total. A larger number would mean that lines of the
    // event or slip blocks were taken for observations.
    EXPECT_EQ(f->obs.n, 3 + 5 + 4 + 4 + 4 + 4);
    ASSERT_EQ(sortobs(&f->obs), 6);
    const gnsstime_t t5 = cal(2001, 3, 24, 13, 14, 12);
    const satobs_t* g16 = find_record(f->obs, t5, "G16");
    ASSERT_NE(g16, nullptr);
    // The epoch after the event carries its time; the slip record of G16 at
    // the same time is no observation.
    EXPECT_NEAR(gnsstime_diff(g16->event_time, cal(2001, 3, 24, 13, 13, 1.2345678)), 0.0, 1e-9);
    EXPECT_EQ(g16->mark_count, 0);
    EXPECT_DOUBLE_EQ(g16->P[0], 21124965.133);  // P1
    EXPECT_DOUBLE_EQ(g16->L[0], 89551.302);     // L1
    EXPECT_EQ(g16->lli[0], 1);                  // digit 6 -> bits 0..1
    const satobs_t* r22 = find_record(f->obs, cal(2001, 3, 24, 13, 10, 54), "R22");
    ASSERT_NE(r22, nullptr);
    EXPECT_DOUBLE_EQ(r22->P[0], 22123456.789);
    // An epoch before the event must not carry its time; marks go forward to the next epoch.
    EXPECT_EQ(find_record(f->obs, cal(2001, 3, 24, 13, 11, 48), "G16")->event_time.time, 0);
}

// With an interval of 60 s the epochs at 30 and 90 s are dropped. G05 reports its slip in the
// epoch at 30 s, so the flag would be lost unless the reader carries it to 60 s.
TEST(RinexObs, LossOfLockOfDroppedEpochsReachesTheNextKeptEpoch) {
    TempDir dir;
    std::string t = hl("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    t += hl("G    2 C1C L1C", "SYS / # / OBS TYPES");
    t += hl("", "END OF HEADER");
    const char lli[4] = {' ', '1', ' ', ' '};  // slip in the epoch at 00:00:30
    for (int k = 0; k < 4; k++) {
        char e[64];
        // k = 0 to 3 gives 00:00, 00:30, 01:00 and 01:30 in minutes and seconds.
        std::snprintf(e, sizeof e, "> 2021 01 01 00 %02d %2d.0000000  0  2\n", k / 2, (k % 2) * 30);
        t += e;
        // Adding k makes the values of each epoch distinct; the loss-of-lock digit is set on the
        // phase of G05 alone.
        t += "G05" + fld(21000000.0 + k) + fld(110000000.0 + k, lli[k]) + "\n";
        t += "G07" + fld(22000000.0 + k) + fld(120000000.0 + k) + "\n";
    }
    ::vexal::testing::write_file(dir.file("lli.rnx"), t);
    // Zero start and end leave the time window open, so the interval of 60 s is the one filter at
    // work.
    auto f = read_obs(dir.file("lli.rnx"), "", {0, 0}, {0, 0}, 60.0);
    ASSERT_EQ(f->obs.n, 4);  // epochs 00:00 and 01:00
    const satobs_t* g05 = find_record(f->obs, cal(2021, 1, 1, 0, 1, 0), "G05");
    ASSERT_NE(g05, nullptr);
    // Tests the slip bit alone and leaves the other bits of the field open.
    EXPECT_EQ(g05->lli[0] & LLI_SLIP, LLI_SLIP);
    // The flag must stay with its satellite and must not spread to others of the epoch or, as the
    // next line checks, back to an earlier epoch.
    EXPECT_EQ(find_record(f->obs, cal(2021, 1, 1, 0, 1, 0), "G07")->lli[0], 0);
    EXPECT_EQ(find_record(f->obs, cal(2021, 1, 1, 0, 0, 0), "G05")->lli[0], 0);
}

TEST(RinexObs, UtcEpochsAreConvertedToGpsTime) {
    // A "R" file without a time-system name states its epochs in UTC;
    // GPS - UTC was 14 s in April 2006.
    VEXAL_DATA_FILE(path, "rinex/obs_v2/gnsstk_rinex2_obs_SystemGlonass.06o");
    auto f = read_obs(path);
    ASSERT_EQ(f->body, 1);
    EXPECT_EQ(f->tsys, RNX_TSYS_UTC);
    sortobs(&f->obs);
    EXPECT_EQ(gnsstime_diff(f->obs.data[0].time, cal(2006, 4, 12, 0, 0, 14)), 0.0);
    // The time span of the set has to be converted along with the records, or a later time
    // selection would be 14 s off.
    EXPECT_EQ(gnsstime_diff(f->obs.first_time, cal(2006, 4, 12, 0, 0, 14)), 0.0);
}

TEST(RinexObs, EpochHoldsEverySatelliteTheEngineNumbers) {
    TempDir dir;
    std::string t = hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    for (const char* s : {"G", "R", "E", "C"}) t += hl(std::string(s) + "    1 C1C", "SYS / # / OBS TYPES");
    t += hl("", "END OF HEADER");
    // 32 GPS, 27 GLONASS, 36 Galileo and 63 BeiDou ids make 158 satellites, the count expected for
    // the first epoch.
    std::vector<std::string> ids;
    for (int p = 1; p <= 32; p++) ids.push_back("G" + std::string(p < 10 ? "0" : "") + std::to_string(p));
    for (int p = 1; p <= 27; p++) ids.push_back("R" + std::string(p < 10 ? "0" : "") + std::to_string(p));
    for (int p = 1; p <= 36; p++) ids.push_back("E" + std::string(p < 10 ? "0" : "") + std::to_string(p));
    for (int p = 1; p <= 63; p++) ids.push_back("C" + std::string(p < 10 ? "0" : "") + std::to_string(p));
    char e[64];
    // The 0 before the number is the epoch flag; the count behind it fills its three columns,
    // giving "0158".
    std::snprintf(e, sizeof e, "> 2021 01 01 00 00  0.0000000  0%3zu\n", ids.size());
    t += e;
    for (const auto& id : ids) t += id + fld(20000000.0) + "\n";
    // An epoch of 250 lines (satellites repeated) keeps the first MAX_SAT.
    t += "> 2021 01 01 00 00 30.0000000  0250\n";
    for (int k = 0; k < 250; k++) t += ids[k % ids.size()] + fld(20000000.0) + "\n";
    t += "> 2021 01 01 00 01  0.0000000  0  1\nG01" + fld(20000000.0) + "\n";
    ::vexal::testing::write_file(dir.file("many.rnx"), t);
    auto f = read_obs(dir.file("many.rnx"));
    ASSERT_EQ(f->body, 1);
    const auto ep = epochs_of(f->obs);
    ASSERT_EQ(ep.size(), 3u);
    EXPECT_EQ(ep[0].count, 158);
    EXPECT_EQ(ep[1].count, RNX_MAX_EPOCH_OBS);
    // The lines beyond the limit must not disturb what follows: the short epoch after the long one
    // has to read normally.
    EXPECT_EQ(ep[2].count, 1);
}

// Calls the append function directly, without a file.
TEST(RinexObs, AddObsDataGrowsAndKeepsTheTimeSpan) {
    obsset_t obs = {};
    satobs_t rec = {};
    rec.sat = 1;
    // The times are deliberately out of order: 30, 0 and 60 s. Taking the span from the first
    // record added would give a start of 30 s instead of 0.
    const gnsstime_t times[] = {cal(2021, 1, 1, 0, 0, 30), cal(2021, 1, 1, 0, 0, 0), cal(2021, 1, 1, 0, 1, 0)};
    for (const gnsstime_t& t : times) {
        rec.time = t;
        ASSERT_EQ(addobsdata(&obs, &rec), 1);
    }
    EXPECT_EQ(obs.n, 3);
    // The first block has room for 262144 records, so three additions must not have enlarged it.
    EXPECT_EQ(obs.nmax, 262144);
    EXPECT_EQ(gnsstime_diff(obs.first_time, times[1]), 0.0);
    EXPECT_EQ(gnsstime_diff(obs.last_time, times[2]), 0.0);
    // The set is a plain local here, not part of an ObsFile, so it is freed by hand.
    free_obsset(&obs);
}

// Table of damaged or unusual files. Where the exact outcome is known the number of records is
// fixed; elsewhere the test demands that whatever was read is plausible and, if given, that one
// intact epoch is among it.
TEST(RinexObsMalformed, EveryOddFileReadsItsGoodEpochsOrFailsClearly) {
    struct Case {
        const char* file;
        // With 0 expected here, read_obs skips the body, so the record count of such a row is 0 as
        // well.
        int header;   // readrnxh
        int records;  // -1: any; else the record lines of the body (awk)
        gnsstime_t must_have;  // an epoch that must be read (time 0: none)
    } cases[] = {
        {"rinex/obs_v3_malformed/canvod_blank_observations.25o", 1, 35, {0, 0}},
        {"rinex/obs_v3_malformed/canvod_crlf_line_endings.25o", 1, 70, cal(2025, 1, 1, 0, 0, 5)},
        {"rinex/obs_v3_malformed/canvod_duplicate_epochs.25o", 1, 70, {0, 0}},
        {"rinex/obs_v3_malformed/canvod_event_epoch.25o", 1, 35, cal(2025, 1, 1, 0, 0, 0)},
        {"rinex/obs_v3_malformed/canvod_header_only.25o", 1, 0, {0, 0}},
        {"rinex/obs_v3_malformed/canvod_invalid_epoch_flag.25o", 1, 35, cal(2025, 1, 1, 0, 0, 5)},
        {"rinex/obs_v3_malformed/canvod_leap_second.25o", 1, 35, cal(2025, 1, 1, 0, 0, 5)},
        {"rinex/obs_v3_malformed/canvod_missing_end_of_header.25o", 0, 0, {0, 0}},
        {"rinex/obs_v3_malformed/canvod_reversed_epochs.25o", 1, 115, cal(2025, 1, 1, 0, 14, 45)},
        // The first epoch announces 99 satellites but lists 35: the next
        // epoch line ends it and is read in its own right.
        {"rinex/obs_v3_malformed/canvod_satellite_count_mismatch.25o", 1, 70, cal(2025, 1, 1, 0, 0, 5)},
        {"rinex/obs_v3_malformed/canvod_truncated_mid_epoch.25o", 1, 0, {0, 0}},
        {"rinex/obs_v3_malformed/canvod_wrong_version_v4.25o", 1, 6447, cal(2025, 1, 1, 0, 14, 55)},
        {"rinex/obs_v3_malformed/canvod_zero_satellites.25o", 1, 35, cal(2025, 1, 1, 0, 0, 5)},
        {"rinex/obs_v2/gnsstk_header_only.06o", 1, 0, {0, 0}},
        {"rinex/obs_v2/gnsstk_rinex2_obs_BadEpochFlag.06o", 1, -1, cal(2006, 4, 12, 0, 0, 30)},
        {"rinex/obs_v2/gnsstk_rinex2_obs_InvalidTimeFormat.06o", 1, -1, cal(2006, 4, 12, 0, 0, 30)},
        {"rinex/obs_v2/gnsstk_rinex2_obs_RinexContData.06o", 1, -1, cal(2006, 4, 12, 0, 0, 0)},
        {"rinex/obs_v2/georinex_wrong_obs2_count.10o", 1, 8, cal(2010, 3, 5, 0, 0, 30)},
        {"rinex/obs_v2/georinex_badtime.10o", 1, -1, {0, 0}},
        {"rinex/obs_v2/georinex_blank.10o", 1, 0, {0, 0}},
        {"rinex/obs_v2/orekit_short-first-line.06o", 0, 0, {0, 0}},
        {"rinex/obs_v2/orekit_unknown-version.06o", 0, 0, {0, 0}},
        {"rinex/obs_v2/orekit_inconsistent-number-of-sats.00o", 1, -1, {0, 0}},
        {"rinex/obs_v2/orekit_inconsistent-satellite-system.00o", 1, -1, {0, 0}},
        {"rinex/obs_v2/orekit_unknown-event-flag-3.00o", 1, -1, {0, 0}},
        {"rinex/obs_v2/orekit_truncate-sbch0440.16o", 1, -1, {0, 0}},
        {"rinex/obs_v3/georinex_junk_time_obs3.10o", 1, 4, cal(2010, 3, 5, 0, 1, 30)},
        {"rinex/obs_v3/gnsstk_rinex3_obs_BadEpochFlag.15o", 1, -1, {0, 0}},
        {"rinex/obs_v3/orekit_number-format-error.06o", 1, -1, {0, 0}},
        {"rinex/obs_v3/orekit_custom-system.01o", 1, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        VEXAL_DATA_FILE(path, c.file);
        auto f = read_obs(path);
        EXPECT_EQ(f->header, c.header) << c.file;
        if (c.records >= 0) {
            EXPECT_EQ(f->obs.n, c.records) << c.file;
        }
        // Starts as true when the row names no epoch, so the check after the loop then passes
        // without a search.
        bool found = c.must_have.time == 0;
        for (int i = 0; i < f->obs.n; i++) {
            const satobs_t& o = f->obs.data[i];
            // Every record has a real time (1980..2030) and satellite.
            ASSERT_GT(o.time.time, cal(1980, 1, 1, 0, 0, 0).time) << c.file;
            ASSERT_LT(o.time.time, cal(2030, 1, 1, 0, 0, 0).time) << c.file;
            // The fraction of a second has to be normalised to the range from 0 up to, but not
            // including, 1; time differences and sorting are built on whole seconds plus fraction.
            ASSERT_TRUE(o.time.fraction >= 0.0 && o.time.fraction < 1.0) << c.file;
            // Satellite numbers run from 1 to MAX_SAT. 0 would be an id that was not recognised
            // and still stored.
            ASSERT_GE(o.sat, 1) << c.file;
            ASSERT_LE(o.sat, MAX_SAT) << c.file;
            if (!found && std::fabs(gnsstime_diff(o.time, c.must_have)) < 1e-6) found = true;
        }
        EXPECT_TRUE(found) << c.file;
    }
}

// The marker name comes from a header line behind an event epoch. It reaches f->sta because
// read_obs passes the same station to the header and the body reader, and the later name replaces
// the earlier one.
TEST(RinexObsMalformed, HeaderLinesInsideTheBodyUpdateTheStation) {
    VEXAL_DATA_FILE(path, "rinex/obs_v3_malformed/canvod_event_epoch.25o");
    auto f = read_obs(path);
    EXPECT_STREQ(f->sta.marker_name, "NEW_MARKER");
}

// A count field that holds no count of three digits ("8e9", which converted
// would not fit an int) makes the line no valid epoch line: it is refused
// with a trace, and the next epoch reads. Version 2 and 3, epoch and event
// lines; header type counts of that kind do not overflow either.
TEST(RinexObsMalformed, CountFieldsBeyondTheirColumnsAreRefused) {
    TempDir dir;
    // The header also carries "9e99" as leap seconds, so the version 3 cases built on it check in
    // passing that this field neither stops the header nor harms the epochs.
    const std::string v3 = hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                           hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + hl("9e99", "LEAP SECONDS") +
                           hl("", "END OF HEADER");
    const std::string v2 = hl("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                           hl("     2    C1    L1", "# / TYPES OF OBSERV") + hl("", "END OF HEADER");
    // Record line of version 3, which begins with the satellite id; the version 2 line below has
    // none, as its id stands in the epoch line.
    const std::string g01 = "G01" + fld(20000000.0) + fld(105000000.0) + "\n";
    const std::string g01_v2 = fld(20000000.0) + fld(105000000.0) + "\n";
    // In "08e9" the first character is the flag 0 and the count field is "8e9"; in "58e9" the flag
    // is 5, an event. The broken line is at 0 s and the good epoch at 30 s, so the time of the
    // surviving record tells which of them was read.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"v3 epoch", v3 + "> 2021 01 01 00 00  0.0000000  08e9\n" + g01 + "> 2021 01 01 00 00 30.0000000  0  1\n" + g01},
        {"v3 event", v3 + "> 2021 01 01 00 00  0.0000000  58e9\n> 2021 01 01 00 00 30.0000000  0  1\n" + g01},
        {"v3 negative", v3 + "> 2021 01 01 00 00  0.0000000  0-9e9\n> 2021 01 01 00 00 30.0000000  0  1\n" + g01},
        {"v2 epoch", v2 + " 21  1  1  0  0  0.0000000  08e9G01\n" + g01_v2 + " 21  1  1  0  0 30.0000000  0  1G01\n" + g01_v2},
        {"v3 type count", hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                              hl("G  8e9 C1C L1C", "SYS / # / OBS TYPES") + hl("", "END OF HEADER") +
                              "> 2021 01 01 00 00 30.0000000  0  1\n" + g01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("count.rnx");
        ::vexal::testing::write_file(path, c.text);
        auto f = read_obs(path);
        ASSERT_EQ(f->header, 1);
        // Exactly one record: the line that followed the refused epoch line must be passed over
        // too, not attached to the next epoch.
        ASSERT_EQ(f->obs.n, 1);
        EXPECT_EQ(gnsstime_diff(f->obs.data[0].time, cal(2021, 1, 1, 0, 0, 30)), 0.0);
        EXPECT_EQ(f->obs.data[0].P[0], 20000000.0);
    }
}

// Fields the C library would read as not a number or infinite hold no
// observation; the record keeps its other values.
TEST(RinexObsMalformed, FieldsThatAreNoNumberHoldNoValue) {
    TempDir dir;
    // Each text is 16 columns wide like a normal field, so the neighbouring fields keep their
    // place. The last one uses the Fortran exponent letter D and is far beyond the largest double,
    // about 1.8e308.
    const std::string nan_phase = "           nan  ", word = "          nANT  ", neg_inf = "          -inf  ",
                      overflow = "     1.5D+1234  ";
    // G01 has a good range with bad phase and strength, G02 a good phase between a bad range and a
    // bad strength. Together they put an unusable text in each of the three field types.
    const std::string g01 = fld(20000000.0) + nan_phase + word, g02 = neg_inf + fld(105000000.0) + overflow;
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"v2", hl("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                   hl("     3    C1    L1    S1", "# / TYPES OF OBSERV") + hl("", "END OF HEADER") +
                   " 21  1  1  0  0 30.0000000  0  2G01G02\n" + g01 + "\n" + g02 + "\n"},
        {"v3", hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                   hl("G    3 C1C L1C S1C", "SYS / # / OBS TYPES") + hl("", "END OF HEADER") +
                   "> 2021 01 01 00 00 30.0000000  0  2\nG01" + g01 + "\nG02" + g02 + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("nan.rnx");
        ::vexal::testing::write_file(path, c.text);
        auto f = read_obs(path);
        ASSERT_EQ(f->header, 1);
        const satobs_t* a = find_record(f->obs, cal(2021, 1, 1, 0, 0, 30), "G01");
        const satobs_t* b = find_record(f->obs, cal(2021, 1, 1, 0, 0, 30), "G02");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The good value next to the bad ones must be exact, which shows that skipping a field
        // does not shift the columns.
        EXPECT_EQ(a->P[0], 20000000.0);
        EXPECT_EQ(a->L[0], 0.0);
        EXPECT_EQ(a->snr[0], 0);
        EXPECT_EQ(b->P[0], 0.0);
        EXPECT_EQ(b->L[0], 105000000.0);
        // The overflowing strength must give 0 and not the largest number the field can hold.
        EXPECT_EQ(b->snr[0], 0);
    }
}

// RINEX 3 lets a band's phase and SNR carry another tracking mode than its
// pseudorange: GLONASS records with C2P beside L2C and S2C (as the files of
// station DELF hold them). Every L2C and S2C value is read, in a slot named
// by its own code.
TEST(RinexObs, PhaseAndSnrOfAnotherTrackingModeThanThePseudorangeAreKept) {
    TempDir dir;
    // Values of one satellite, in the order of the header's type list below.
    struct Rec {
        const char* sat;
        double c1c, l1c, s1c, c2p, l2c, s2c;
    } recs[] = {
        {"R01", 21000000.125, 112000000.250, 45.5, 21000003.500, 87100000.750, 41.25},
        {"R08", 22000000.125, 117000000.250, 38.0, 22000004.500, 91000000.750, 33.75},
    };
    std::string t = hl("     3.04           OBSERVATION DATA    R", "RINEX VERSION / TYPE") +
                    hl("R    6 C1C L1C S1C C2P L2C S2C", "SYS / # / OBS TYPES") + hl("", "END OF HEADER");
    // Two epochs 30 s apart. The 2C phase grows by one cycle in the second, so a value taken from
    // the wrong epoch is noticed.
    for (int e = 0; e < 2; e++) {
        t += "> 2021 01 01 00 00 " + std::string(e ? "30" : " 0") + ".0000000  0  2\n";
        for (const Rec& r : recs)
            t += std::string(r.sat) + fld(r.c1c) + fld(r.l1c) + fld(r.s1c) + fld(r.c2p) + fld(r.l2c + e, '1') +
                 fld(r.s2c) + "\n";
    }
    const std::string path = dir.file("delf.rnx");
    ::vexal::testing::write_file(path, t);
    auto f = read_obs(path);
    ASSERT_EQ(f->obs.n, 4);
    const uint8_t c2c = obscode_from_text("2C", nullptr), c2p = obscode_from_text("2P", nullptr);
    int l2c_values = 0, s2c_values = 0;
    for (int i = 0; i < f->obs.n; i++) {
        const satobs_t& o = f->obs.data[i];
        // The set is unsorted and holds two satellites per epoch, so record i belongs to satellite
        // i % 2 and epoch i / 2; record 3 is R08 at 30 s. The id check below confirms the pairing.
        const Rec& r = recs[i % 2];
        const int e = i / 2;
        char id[8];
        ASSERT_STREQ(sat_to_id(o.sat, id), r.sat);
        // Slots are searched by code and not assumed, since the test is about the code a value is
        // stored under. -1 means that the code was not found.
        int s2 = -1, sp = -1;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            if (o.code[s] == c2c) s2 = s;
            if (o.code[s] == c2p) sp = s;
        }
        // Both must be known before they are used as indexes into the record.
        ASSERT_GE(s2, 0) << r.sat << ": no slot holds code 2C";
        ASSERT_GE(sp, 0) << r.sat << ": no slot holds code 2P";
        EXPECT_DOUBLE_EQ(o.P[sp], r.c2p);
        EXPECT_DOUBLE_EQ(o.L[s2], r.l2c + e);
        EXPECT_EQ(o.lli[s2], 1);
        // 41.25 * 4 + 0.5 = 165.5 gives 165 for R01, and 33.75 gives 135 for R08.
        EXPECT_EQ(o.snr[s2], static_cast<int>(r.s2c * 4 + 0.5));
        // The range of 2P must not be copied into the slot of 2C, where it would look like a
        // measurement of that signal.
        EXPECT_EQ(o.P[s2], 0.0) << "the file holds no C2C";
        l2c_values += o.L[s2] != 0.0;
        s2c_values += o.snr[s2] != 0;
    }
    // Two satellites in two epochs, so four values of each type.
    EXPECT_EQ(l2c_values, 4);
    EXPECT_EQ(s2c_values, 4);
}

namespace {

// A phase, Doppler or signal strength whose pseudorange is blank in the
// record keeps the code its type names, so that it is not taken as absent
// and a writer finds it again: files of both versions, the real GNSSTk
// example (E11 with L1 and L5 only) among them; each read record is written
// back (version 3.04 and 2.11) and every value comes back.
TEST(RinexObs, ValuesWithoutTheirPseudorangeKeepTheirCode) {
    // What one slot of a satellite must hold. Zero stands for a value that is blank in the file;
    // the slot is named by its code, so the table does not depend on slot numbers.
    struct Expect {
        const char* sat;
        const char* code;
        double P, L, D;
        // In steps of 0.25 dB-Hz: 45.0 gives 180, 40.5 gives 162 and 50.25 gives 201.
        int snr;
    };
    struct Case {
        const char* name;
        std::string text;  // a whole file, or empty for `file`
        const char* file;
        std::vector<Expect> expect;
    };
    // Ends with an epoch line for two satellites, so each text case only appends its two records.
    const std::string v3_head = hl("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                                hl("G    8 C1C L1C D1C S1C C5X L5X D5X S5X", "SYS / # / OBS TYPES") +
                                hl("", "END OF HEADER") + "> 2021 01 01 00 00  0.0000000  0  2\n";
    const Case cases[] = {
        {"L5X, D5X, S5X without C5X",
         v3_head + "G24" + fld(21000000.125) + fld(110000000.5) + fld(-1200.25) + fld(45.0) + BLANK +
             fld(82000000.75) + fld(-900.5) + fld(50.25) + "\n" + "G12" + fld(22000000.5) + fld(115000000.25) +
             BLANK + BLANK + fld(22000003.5) + fld(86000000.5) + "\n",
         nullptr,
         {{"G24", "1C", 21000000.125, 110000000.5, -1200.25, 180},
          {"G24", "5X", 0.0, 82000000.75, -900.5, 201},
          {"G12", "5X", 22000003.5, 86000000.5, 0.0, 0}}},
        {"D1C and S1C without C1C",
         v3_head + "G05" + BLANK + BLANK + fld(-1500.75) + fld(40.5) + fld(23000000.25) + fld(90000000.125) + "\n" +
             "G06" + fld(24000000.5) + "\n",
         nullptr,
         {{"G05", "1C", 0.0, 0.0, -1500.75, 162}, {"G05", "5X", 23000000.25, 90000000.125, 0.0, 0}}},
        {"GNSSTk mixed211.05o: E11 L1 and L5 only", "", "rinex/obs_v2/gnsstk_mixed211.05o",
         {{"E11", "1X", 0.0, 0.324, 0.0, 0}, {"E11", "5X", 0.0, 0.178, 0.0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("in.rnx");
        if (c.file) {
            path = vexal::testing::data_path(c.file);
            // A skip leaves the whole test and not just this case. The case with a data file is
            // last in the table, so the ones built from text have run by then.
            if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "test data file missing: " << path;
        } else {
            vexal::testing::write_file(path, c.text);
        }
        auto f = read_obs(path);
        ASSERT_EQ(f->body, 1);
        for (const Expect& e : c.expect) {
            const satobs_t* o = nullptr;
            // The second condition ends the search at the first match, so with several epochs the
            // earliest stored record is checked.
            for (int i = 0; i < f->obs.n && !o; i++) {
                char id[8];
                if (std::strcmp(sat_to_id(f->obs.data[i].sat, id), e.sat) == 0) o = &f->obs.data[i];
            }
            ASSERT_NE(o, nullptr) << e.sat;
            int s = 0;
            while (s < OBS_NUM_SLOTS && o->code[s] != obscode_from_text(e.code, nullptr)) s++;
            // If the code is not found, s equals OBS_NUM_SLOTS and would index past the arrays
            // below.
            ASSERT_LT(s, OBS_NUM_SLOTS) << e.sat << ": no slot of code " << e.code;
            EXPECT_DOUBLE_EQ(o->P[s], e.P) << e.sat << " " << e.code;
            EXPECT_DOUBLE_EQ(o->L[s], e.L) << e.sat << " " << e.code;
            // Doppler is stored as a float, so the expected value is narrowed the same way before
            // comparing.
            EXPECT_FLOAT_EQ(o->D[s], static_cast<float>(e.D)) << e.sat << " " << e.code;
            EXPECT_EQ(o->snr[s], e.snr) << e.sat << " " << e.code;
        }
        // Written again, every value comes back.
        const auto epochs = rnxtest::epochs_of_set(f->obs);
        // Both formats are tried because they name signals differently: version 3 types include
        // the tracking mode, as in L5X, while version 2 has plain L5.
        for (double version : {3.04, 2.11}) {
            const auto rt = rnxtest::round_trip(epochs, nullptr, version, SYS_GPS | SYS_GLO | SYS_GAL,
                                                dir.file("out.rnx"));
            EXPECT_EQ(rt.faults, "") << version;
            // A round trip that compared no value would also report none missing, so at least one
            // is required.
            EXPECT_GT(rt.values, 0);
            EXPECT_EQ(rt.missing, 0) << version << ": " << rt.first_missing;
        }
    }
}

}  // namespace
