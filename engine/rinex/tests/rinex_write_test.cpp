// RINEX writing: real observation and navigation files read, written as
// version 3 and 2 and read again by the readers of this area; line layouts
// against the column definitions of the RINEX formats; time marks; refused
// inputs and failing streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "rinex/rinex_write.h"
#include "rinex/tests/rinex_roundtrip.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;

constexpr int ALL_SYSTEMS = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
// System bits of the rows of the type tables (G R E J S C I).
constexpr int ALL_ROWS_SYS[RNX_NUM_SYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_CMP, SYS_IRN};

// Everything a writer put into a memory stream.
class Capture {
public:
    Capture() : fp_(open_memstream(&buf_, &size_)) {}
    ~Capture() {
        if (fp_) std::fclose(fp_);
        std::free(buf_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* fp() { return fp_; }
    std::string text() {
        std::fflush(fp_);
        return std::string(buf_, size_);
    }

private:
    char* buf_ = nullptr;
    size_t size_ = 0;
    FILE* fp_;
};

std::string blanks(size_t n) { return std::string(n, ' '); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ObsSet {
    obsset_t obs{};
    ~ObsSet() { free_obsset(&obs); }
};

// A header as the reader sees it.
struct Header {
    int ok = 0;
    double ver = 0;
    char type = ' ';
    int sys = 0;
    int tsys = RNX_TSYS_GPS;
    rnx_obstypes_t tobs = {};
    obsset_t times = {};
    stainfo_t sta = {};
    NavSet nav;
};

std::unique_ptr<Header> read_header(const std::string& path) {
    auto h = std::make_unique<Header>();
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        ADD_FAILURE() << "cannot open " << path;
        return h;
    }
    h->ok = readrnxh(fp, &h->times, &h->ver, &h->type, &h->sys, &h->tsys, h->tobs, h->nav.get(),
                     &h->sta);
    std::fclose(fp);
    return h;
}

// Whole file through the file driver (records of receiver 1).
void read_file(const std::string& path, ObsSet* obs, navdata_t* nav, stainfo_t* sta = nullptr) {
    stainfo_t local;
    ASSERT_GT(readrnx(path.c_str(), 1, "", obs ? &obs->obs : nullptr, nav, sta ? sta : &local), 0)
        << path;
}

// Epochs of a set in file order: first record and count.
std::vector<std::pair<int, int>> epochs_of(const obsset_t& obs) {
    std::vector<std::pair<int, int>> epochs;
    for (int i = 0; i < obs.n;) {
        int j = i + 1;
        while (j < obs.n && gnsstime_diff(obs.data[j].time, obs.data[i].time) == 0.0) j++;
        epochs.emplace_back(i, j - i);
        i = j;
    }
    return epochs;
}

// Writes a whole observation file; epochs whose first record has a time
// mark get the event flag.
void write_obs_file(const std::string& path, const rnxoutopt_t& opt, const navdata_t* nav,
                    const obsset_t& obs) {
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(outrnxobsh(fp, &opt, nav), 1);
    for (const auto& e : epochs_of(obs)) {
        const satobs_t* first = obs.data + e.first;
        const int flag = first->event_time.time != 0 ? 5 : 0;
        EXPECT_EQ(outrnxobsb(fp, &opt, first, e.second, flag, 0), 1);
    }
    EXPECT_EQ(std::fclose(fp), 0);
}

void set_text(char* dst, const char* src) { std::snprintf(dst, RNXOUT_TEXT_LEN, "%s", src); }

// Writer options describing a read header.
std::unique_ptr<rnxoutopt_t> options_from(const Header& h, double version, int systems) {
    std::unique_ptr<rnxoutopt_t> opt(new rnxoutopt_t());
    opt->version = version;
    opt->systems = systems;
    set_text(opt->program, "vexal rinex_write");
    set_text(opt->run_by, "tests");
    set_text(opt->comments[0], "written by the round-trip test");
    set_text(opt->marker_name, h.sta.marker_name);
    set_text(opt->marker_number, h.sta.marker_number);
    set_text(opt->marker_type, "GEODETIC");
    set_text(opt->observer, h.sta.observer);
    set_text(opt->agency, h.sta.agency);
    set_text(opt->receiver[0], h.sta.receiver_serial);
    set_text(opt->receiver[1], h.sta.receiver_type);
    set_text(opt->receiver[2], h.sta.receiver_version);
    set_text(opt->antenna[0], h.sta.antenna_serial);
    set_text(opt->antenna[1], h.sta.antenna_descriptor);
    for (int i = 0; i < 3; i++) opt->approx_position[i] = h.sta.approx_position[i];
    opt->antenna_delta[0] = h.sta.antenna_delta[2];  // the reader keeps east, north, up
    opt->antenna_delta[1] = h.sta.antenna_delta[0];
    opt->antenna_delta[2] = h.sta.antenna_delta[1];
    opt->interval = 5.0;
    opt->time_first = h.times.first_time;
    opt->time_last = h.times.last_time;
    return opt;
}

void set_types(rnxoutopt_t* opt, int row, const std::vector<const char*>& types) {
    opt->obs_type_count[row] = static_cast<int>(types.size());
    for (size_t i = 0; i < types.size(); i++) std::snprintf(opt->obs_types[row][i], 4, "%s", types[i]);
}

int slot_of_code(const satobs_t& o, const char* code) {
    const uint8_t c = obscode_from_text(code, nullptr);
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        if (o.code[s] == c) return s;
    }
    return -1;
}

int64_t key_of(const satobs_t& o, gnsstime_t t0) {
    return std::llround(gnsstime_diff(o.time, t0) * 1000.0) * 256 + o.sat;
}

// Faults the independent column checker of version 3 finds in the files.
std::string column_faults(const std::vector<std::string>& paths) { return rnxtest::column_faults(paths, 3.04); }

// One epoch of records written as a whole file (header and epoch), which
// the column checker accepts, then read back into `back`.
void write_epoch_and_read_back(const std::string& path, const rnxoutopt_t& opt, const satobs_t* recs, int n,
                               ObsSet* back) {
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(outrnxobsh(fp, &opt, nullptr), 1);
    ASSERT_EQ(outrnxobsb(fp, &opt, recs, n, 0, 0), 1);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(column_faults({path}), "");
    NavSet nav;
    read_file(path, back, nav.get());
    ASSERT_EQ(back->obs.n, n);
}

// A real file read whole: its header, its records and navigation data.
struct RealFile {
    std::unique_ptr<Header> header;
    ObsSet obs;
    NavSet nav;
};

void read_real_file(const std::string& path, RealFile* file) {
    file->header = read_header(path);
    ASSERT_EQ(file->header->ok, 1);
    read_file(path, &file->obs, file->nav.get());
    ASSERT_GT(file->obs.obs.n, 5000);
}

const char* const ROSALIA = "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx";

// ---- Observation files ----

// A real multi-system RINEX 3.04 file written as 3.04 reads back record for
// record: every signal, loss-of-lock flag and signal strength. Values are
// written with the file's three decimals, so they agree well within 1 mm.
TEST(RinexWrite, Rinex3ObservationFileRoundTrip) {
    VEXAL_DATA_FILE(path, ROSALIA);
    RealFile input;
    read_real_file(path, &input);
    const auto& h = input.header;
    const ObsSet& orig = input.obs;
    NavSet& nav = input.nav;

    auto opt = options_from(*h, 3.04, ALL_SYSTEMS);
    for (int s = 0; s < RNX_NUM_SYS; s++) {
        int n = 0;
        while (n < RNX_MAX_OBSTYPE && h->tobs[s][n][0]) n++;
        opt->obs_type_count[s] = n;
        std::memcpy(opt->obs_types[s], h->tobs[s], sizeof h->tobs[s]);
    }
    TempDir dir;
    const std::string out = dir.file("rosr.rnx");
    write_obs_file(out, *opt, nav.get(), orig.obs);

    // The written file keeps the format's column rules (two-digit satellite
    // numbers and date fields, no strength beside a missing value).
    EXPECT_EQ(column_faults({out}), "");

    ObsSet back;
    NavSet nav2;
    read_file(out, &back, nav2.get());

    std::map<int64_t, const satobs_t*> expected;
    const gnsstime_t t0 = orig.obs.data[0].time;
    for (int i = 0; i < orig.obs.n; i++) {
        if (!obs_values_empty(&orig.obs.data[i])) expected[key_of(orig.obs.data[i], t0)] = &orig.obs.data[i];
    }
    ASSERT_EQ(back.obs.n, static_cast<int>(expected.size()));
    int values = 0;
    for (int i = 0; i < back.obs.n; i++) {
        const satobs_t& b = back.obs.data[i];
        auto it = expected.find(key_of(b, t0));
        ASSERT_NE(it, expected.end()) << "unexpected record sat=" << int(b.sat);
        const satobs_t& o = *it->second;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            ASSERT_EQ(b.code[s], o.code[s]) << "sat " << int(b.sat) << " slot " << s;
            EXPECT_NEAR(b.L[s], o.L[s], 1e-3);
            EXPECT_NEAR(b.P[s], o.P[s], 1e-3);
            EXPECT_NEAR(b.D[s], o.D[s], 1e-3);
            EXPECT_EQ(b.snr[s], o.snr[s]);
            EXPECT_EQ(b.lli[s], o.lli[s]);
            EXPECT_EQ(b.phase_quality[s], o.phase_quality[s]);
            EXPECT_EQ(b.range_quality[s], o.range_quality[s]);
            values += (o.L[s] != 0) + (o.P[s] != 0);
        }
    }
    EXPECT_GT(values, 40000);

    // The header the reader takes back: station, types (BeiDou bands
    // unchanged in 3.04), times and GLONASS channels.
    auto h2 = read_header(out);
    ASSERT_EQ(h2->ok, 1);
    EXPECT_DOUBLE_EQ(h2->ver, 3.04);
    EXPECT_EQ(h2->type, 'O');
    EXPECT_EQ(h2->sys, SYS_NONE);  // mixed
    EXPECT_STREQ(h2->sta.marker_name, "rref");
    EXPECT_STREQ(h2->sta.receiver_type, h->sta.receiver_type);
    EXPECT_STREQ(h2->sta.receiver_version, h->sta.receiver_version);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(h2->sta.approx_position[i], h->sta.approx_position[i], 1e-4);
    for (int s = 0; s < RNX_NUM_SYS; s++) {
        for (int j = 0; j < RNX_MAX_OBSTYPE; j++) EXPECT_STREQ(h2->tobs[s][j], h->tobs[s][j]);
    }
    EXPECT_STREQ(h2->tobs[RNX_SYS_CMP][1], "C1P");
    EXPECT_EQ(gnsstime_diff(h2->times.first_time, h->times.first_time), 0.0);
    EXPECT_EQ(gnsstime_diff(h2->times.last_time, h->times.last_time), 0.0);
    for (int s = 0; s < NAV_GLO_SLOTS; s++) EXPECT_EQ(h2->nav->glo_fcn[s], h->nav->glo_fcn[s]) << s;
    EXPECT_EQ(h->nav->glo_fcn[1], -4 + 8);  // "R02 -4" in the file
}

// Satellites of the later BeiDou, NavIC and SBAS numbers are written with
// their RINEX ids and read back as the same satellites with their values.
TEST(RinexWrite, LaterBeidouNavicAndSbasNumbersRoundTrip) {
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = ALL_SYSTEMS;
    set_types(&opt, RNX_SYS_CMP, {"C2I", "L2I"});
    set_types(&opt, RNX_SYS_IRN, {"C5A", "L5A"});
    set_types(&opt, RNX_SYS_SBS, {"C1C", "L1C"});
    struct Case {
        int sys, prn;
        const char* rinex_id;
        uint8_t code;
    } cases[] = {
        {SYS_CMP, 38, "C38", CODE_L2I}, {SYS_CMP, 45, "C45", CODE_L2I}, {SYS_CMP, 63, "C63", CODE_L2I},
        {SYS_IRN, 11, "I11", CODE_L5A}, {SYS_IRN, 14, "I14", CODE_L5A}, {SYS_SBS, 143, "S43", CODE_L1C},
        {SYS_SBS, 148, "S48", CODE_L1C}, {SYS_SBS, 158, "S58", CODE_L1C},
    };
    std::vector<satobs_t> recs;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        satobs_t o{};
        o.time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 5.0});
        o.sat = static_cast<uint8_t>(sat_from_system(cases[i].sys, cases[i].prn));
        ASSERT_GT(o.sat, 0) << cases[i].rinex_id;
        o.code[cases[i].sys == SYS_IRN ? 2 : 0] = cases[i].code;
        o.P[cases[i].sys == SYS_IRN ? 2 : 0] = 21000000.125 + 1000.0 * i;
        o.L[cases[i].sys == SYS_IRN ? 2 : 0] = 110000000.25 + i;
        recs.push_back(o);
    }
    TempDir dir;
    const std::string path = dir.file("later.rnx");
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(outrnxobsh(fp, &opt, nullptr), 1);
    ASSERT_EQ(outrnxobsb(fp, &opt, recs.data(), static_cast<int>(recs.size()), 0, 0), 1);
    ASSERT_EQ(std::fclose(fp), 0);

    const std::string text = vexal::testing::read_file(path);
    for (const Case& c : cases) EXPECT_NE(text.find(std::string("\n") + c.rinex_id + " "), std::string::npos) << c.rinex_id;
    ObsSet back;
    NavSet nav;
    read_file(path, &back, nav.get());
    ASSERT_EQ(back.obs.n, static_cast<int>(recs.size()));
    for (const satobs_t& o : recs) {
        const satobs_t* b = nullptr;
        for (int i = 0; i < back.obs.n; i++) {
            if (back.obs.data[i].sat == o.sat) b = &back.obs.data[i];
        }
        char id[8];
        ASSERT_NE(b, nullptr) << sat_to_id(o.sat, id);
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            EXPECT_EQ(b->code[s], o.code[s]) << sat_to_id(o.sat, id) << " slot " << s;
            EXPECT_NEAR(b->P[s], o.P[s], 1e-3) << sat_to_id(o.sat, id);
            EXPECT_NEAR(b->L[s], o.L[s], 1e-3) << sat_to_id(o.sat, id);
        }
    }
}

// Whether a RINEX 3 version defines a system's observation type (engine
// naming, BeiDou B1I by band 2): NavIC from 3.03, BeiDou B1C, B2a and B2a+b
// (bands 1, 5, 8) and GLONASS bands 4 and 6 from 3.04.
bool version_defines(double version, int row, const char* type) {
    if (row == RNX_SYS_IRN) return version >= 3.03 - 1e-6;
    if (row == RNX_SYS_CMP && std::strchr("158", type[1])) return version >= 3.04 - 1e-6;
    if (row == RNX_SYS_GLO && std::strchr("46", type[1])) return version >= 3.04 - 1e-6;
    return true;
}

// Values of `orig` (records of systems with types, of codes among the types
// written) missing from `back`, found by satellite, time and code; `checked`
// counts the values looked for.
int missing_values(const obsset_t& orig, const obsset_t& back, const rnxoutopt_t& opt, int* checked) {
    std::map<int64_t, const satobs_t*> by_key;
    const gnsstime_t t0 = orig.data[0].time;
    for (int i = 0; i < back.n; i++) by_key[key_of(back.data[i], t0)] = &back.data[i];
    int missing = 0;
    *checked = 0;
    for (int i = 0; i < orig.n; i++) {
        const satobs_t& o = orig.data[i];
        const int sys = sat_to_system(o.sat, nullptr);
        int row = 0;
        while (row < RNX_NUM_SYS && ALL_ROWS_SYS[row] != sys) row++;
        if (row == RNX_NUM_SYS || !(opt.systems & sys) || obs_values_empty(&o)) continue;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            if (!o.code[s]) continue;
            const std::string code = obscode_to_text(o.code[s], nullptr);
            for (int j = 0; j < opt.obs_type_count[row]; j++) {
                const std::string type(opt.obs_types[row][j], strnlen(opt.obs_types[row][j], 3));
                if (type.size() != 3 || type.substr(1) != code) continue;
                double want = 0;
                switch (type[0]) {
                    case 'C': want = o.P[s]; break;
                    case 'L': want = o.L[s]; break;
                    case 'D': want = o.D[s]; break;
                    case 'S': want = o.snr[s] * 0.25; break;
                }
                if (want == 0.0) continue;
                (*checked)++;
                auto it = by_key.find(key_of(o, t0));
                bool found = false;
                for (int b = 0; it != by_key.end() && b < OBS_NUM_SLOTS && !found; b++) {
                    const satobs_t& r = *it->second;
                    if (r.code[b] != o.code[s]) continue;
                    const double got = type[0] == 'C' ? r.P[b] : type[0] == 'L' ? r.L[b] : type[0] == 'D' ? r.D[b] : r.snr[b] * 0.25;
                    found = std::fabs(got - want) < 1e-3;
                }
                missing += !found;
            }
        }
    }
    return missing;
}

// Each RINEX 3 version written: the real multi-system file (GPS, GLONASS,
// Galileo, BeiDou with B1C, QZSS, NavIC, SBAS) written as 3.02, 3.03 and
// 3.04 with an INTERVAL beyond its column. Each file passes the independent
// column check (which knows the systems and types of every version), reads
// back with every value of the types written, and leaves INTERVAL out with a
// trace. Asked for a version that lacks some of the types, the file is the
// oldest version that has them; with the types of the version asked for, it
// is that version.
TEST(RinexWrite, EachVersionWrittenPassesTheColumnCheckAndKeepsEveryValue) {
    VEXAL_DATA_FILE(path, ROSALIA);
    RealFile in;
    read_real_file(path, &in);
    struct Case {
        double asked;
        bool only_defined;  // only the types the version asked for defines
        double written;
    } cases[] = {{3.02, false, 3.04}, {3.03, false, 3.04}, {3.04, false, 3.04}, {3.02, true, 3.02}, {3.03, true, 3.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + (c.only_defined ? " (its own types)" : " (every type)"));
        auto opt = options_from(*in.header, c.asked, ALL_SYSTEMS);
        opt->interval = 1.5e6;
        for (int s = 0; s < RNX_NUM_SYS; s++) {
            for (int j = 0; j < RNX_MAX_OBSTYPE && in.header->tobs[s][j][0]; j++) {
                if (c.only_defined && !version_defines(c.asked, s, in.header->tobs[s][j])) continue;
                std::memcpy(opt->obs_types[s][opt->obs_type_count[s]++], in.header->tobs[s][j], 4);
            }
        }
        TempDir dir;
        const std::string out = dir.file("rosr.rnx");
        TraceCapture trace;
        write_obs_file(out, *opt, in.nav.get(), in.obs.obs);
        EXPECT_EQ(trace.count("INTERVAL 1.5e+06 s does not fit its column (F10.3): left out"), 1) << trace.text();
        EXPECT_EQ(column_faults({out}), "");
        auto back_header = read_header(out);
        EXPECT_NEAR(back_header->ver, c.written, 1e-9);
        ObsSet back;
        NavSet nav2;
        read_file(out, &back, nav2.get());
        int checked = 0;
        EXPECT_EQ(missing_values(in.obs.obs, back.obs, *opt, &checked), 0);
        EXPECT_GT(checked, 40000);
    }
}

// A record that holds one signal in two slots (two sources of the same
// epoch, GLONASS 2C from an MSM and a legacy message): each type takes the
// slot that has its value, so that values split over the slots are all
// written; a second, different value of one type cannot be, and is counted
// and reported.
TEST(RinexWrite, ASignalHeldTwiceInARecordLosesNothingSilently) {
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = SYS_GLO;
    set_types(&opt, RNX_SYS_GLO, {"C1C", "L1C", "C2C", "L2C", "S2C"});
    const uint8_t c1c = obscode_from_text("1C", nullptr), c2c = obscode_from_text("2C", nullptr);
    satobs_t split{}, twice{};
    for (satobs_t* o : {&split, &twice}) {
        o->time = gnsstime_from_calendar({2024, 3, 1, 10, 0, 0.0});
        o->code[0] = c1c;
        o->P[0] = 20100000.125;
        o->L[0] = 105600000.5;
        o->code[1] = c2c;
        o->code[4] = c2c;
    }
    split.sat = static_cast<uint8_t>(sat_from_system(SYS_GLO, 5));
    split.P[1] = 20100003.25;       // the pseudorange in one slot,
    split.L[4] = 82100000.75;       // phase and strength in the other
    split.snr[4] = 180;
    twice.sat = static_cast<uint8_t>(sat_from_system(SYS_GLO, 6));
    twice.P[1] = 20200003.25;
    twice.P[4] = 20200003.5;        // a second pseudorange: no column for it
    twice.L[4] = 83100000.75;
    const satobs_t recs[] = {split, twice};
    TempDir dir;
    TraceCapture trace;
    ObsSet back;
    write_epoch_and_read_back(dir.file("twice.rnx"), opt, recs, 2, &back);
    EXPECT_EQ(trace.count("values of a signal held twice in the record left out"), 1) << trace.text();
    EXPECT_NE(trace.text().find("R06: 1 values"), std::string::npos) << trace.text();
    ASSERT_EQ(back.obs.n, 2);
    const satobs_t& b = back.obs.data[0];
    const int s2 = slot_of_code(b, "2C");
    ASSERT_GE(s2, 0);
    EXPECT_NEAR(b.P[s2], split.P[1], 1e-3);
    EXPECT_NEAR(b.L[s2], split.L[4], 1e-3);
    EXPECT_EQ(b.snr[s2], split.snr[4]);
    const satobs_t& b6 = back.obs.data[1];
    EXPECT_NEAR(b6.P[slot_of_code(b6, "2C")], twice.P[1], 1e-3);
    EXPECT_NEAR(b6.L[slot_of_code(b6, "2C")], twice.L[4], 1e-3);
}

// The same file written as RINEX 2.11 with GPS and GLONASS: every signal that
// version 2 names comes back with its value, loss-of-lock flag and strength.
// Which RINEX 3 signal each version 2 type carries (and the code the 2.11
// reader gives it back) follows the version 2 conventions; codes that would
// compete for a type are masked.
TEST(RinexWrite, Rinex3FileWrittenAsRinex211) {
    VEXAL_DATA_FILE(path, ROSALIA);
    auto h = read_header(path);
    ObsSet orig;
    NavSet nav;
    read_file(path, &orig, nav.get());

    auto opt = options_from(*h, 2.11, SYS_GPS | SYS_GLO);
    set_types(opt.get(), 0, {"C1", "P1", "L1", "D1", "S1", "P2", "L2", "D2", "S2", "C5", "L5"});
    opt->code_mask[RNX_SYS_GPS][CODE_L2L - 1] = '0';
    opt->code_mask[RNX_SYS_GPS][CODE_L1L - 1] = '0';
    opt->code_mask[RNX_SYS_GLO][CODE_L2C - 1] = '0';
    TempDir dir;
    const std::string out = dir.file("rosr.25o");
    write_obs_file(out, *opt, nav.get(), orig.obs);

    auto h2 = read_header(out);
    ASSERT_EQ(h2->ok, 1);
    EXPECT_DOUBLE_EQ(h2->ver, 2.11);
    EXPECT_EQ(h2->sys, SYS_NONE);
    const char* gps_types[] = {"C1C", "C1W", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W", "S2W", "C5X", "L5X"};
    for (int j = 0; j < 11; j++) EXPECT_STREQ(h2->tobs[RNX_SYS_GPS][j], gps_types[j]);
    EXPECT_STREQ(h2->tobs[RNX_SYS_GLO][5], "C2P");

    ObsSet back;
    NavSet nav2;
    read_file(out, &back, nav2.get());

    // type: (pseudorange code as reread or frequency slot, value kind, the
    // RINEX 3 code it carries) per system.
    struct Carried {
        int sys;
        char kind;            // 'P', 'L', 'D', 'S'
        const char* back;     // code of the reread pseudorange; null: frequency slot
        int back_slot;
        const char* source;   // RINEX 3 code of the original signal
    };
    const Carried carried[] = {
        {SYS_GPS, 'P', "1C", 0, "1C"}, {SYS_GPS, 'P', "1W", 0, "1W"}, {SYS_GPS, 'L', nullptr, 0, "1C"},
        {SYS_GPS, 'D', nullptr, 0, "1C"}, {SYS_GPS, 'S', nullptr, 0, "1C"}, {SYS_GPS, 'P', "2W", 0, "2W"},
        {SYS_GPS, 'L', nullptr, 1, "2W"}, {SYS_GPS, 'D', nullptr, 1, "2W"}, {SYS_GPS, 'S', nullptr, 1, "2W"},
        {SYS_GPS, 'P', "5X", 0, "5Q"}, {SYS_GPS, 'L', nullptr, 2, "5Q"},
        {SYS_GLO, 'P', "1C", 0, "1C"}, {SYS_GLO, 'L', nullptr, 0, "1C"}, {SYS_GLO, 'D', nullptr, 0, "1C"},
        {SYS_GLO, 'S', nullptr, 0, "1C"}, {SYS_GLO, 'P', "2P", 0, "2P"}, {SYS_GLO, 'L', nullptr, 1, "2P"},
        {SYS_GLO, 'D', nullptr, 1, "2P"}, {SYS_GLO, 'S', nullptr, 1, "2P"},
    };
    auto value = [](const satobs_t& o, int s, char kind) -> double {
        if (s < 0) return 0.0;
        switch (kind) {
            case 'P': return o.P[s];
            case 'L': return o.L[s];
            case 'D': return o.D[s];
            default: return o.snr[s] * 0.25;
        }
    };

    std::map<int64_t, const satobs_t*> expected;
    const gnsstime_t t0 = orig.obs.data[0].time;
    for (int i = 0; i < orig.obs.n; i++) {
        const satobs_t& o = orig.obs.data[i];
        if ((sat_to_system(o.sat, nullptr) & (SYS_GPS | SYS_GLO)) && !obs_values_empty(&o))
            expected[key_of(o, t0)] = &o;
    }
    ASSERT_EQ(back.obs.n, static_cast<int>(expected.size()));
    int compared = 0;
    for (int i = 0; i < back.obs.n; i++) {
        const satobs_t& b = back.obs.data[i];
        auto it = expected.find(key_of(b, t0));
        ASSERT_NE(it, expected.end());
        const satobs_t& o = *it->second;
        const int sys = sat_to_system(b.sat, nullptr);
        for (const Carried& c : carried) {
            if (c.sys != sys) continue;
            const int bs = c.back ? slot_of_code(b, c.back) : c.back_slot;
            const int os = slot_of_code(o, c.source);
            const double want = value(o, os, c.kind);
            EXPECT_NEAR(value(b, bs, c.kind), want, 1e-3)
                << "sat " << int(b.sat) << " " << c.kind << c.source;
            if (c.kind == 'L' && os >= 0 && bs >= 0) {
                EXPECT_EQ(b.lli[bs], o.lli[os]);
            }
            compared += want != 0.0;
        }
    }
    EXPECT_GT(compared, 20000);
}

// Time marks of a real version 2 file (an event epoch before an observation
// epoch) survive writing as version 3 and as version 2; so do marks written
// after an epoch's data and invalid marks, which the reader attaches to the
// next observation epoch.
TEST(RinexWrite, TimeMarksSurvive) {
    VEXAL_DATA_FILE(path, "rinex/obs_v2/orekit_aiub0000.00o");
    auto h = read_header(path);
    ObsSet orig;
    NavSet nav;
    read_file(path, &orig, nav.get());
    int marked = 0;
    for (int i = 0; i < orig.obs.n; i++) {
        satobs_t& o = orig.obs.data[i];
        o.mark_valid = 1;
        if (o.event_time.time) {
            marked++;
            // 01 3 24 13 13 1.2345678 in the file
            EXPECT_NEAR(gnsstime_diff(o.event_time, gnsstime_from_calendar({2001, 3, 24, 13, 13, 1.2345678})), 0.0, 1e-7);
        }
    }
    ASSERT_GT(marked, 0);

    for (double version : {3.03, 2.10}) {
        auto opt = options_from(*h, version, SYS_GPS | SYS_GLO);
        if (version > 3) {
            // The 2.10 reader files each band's phase under that band's
            // pseudorange code (P1: 1W, 1P).
            set_types(opt.get(), RNX_SYS_GPS, {"C1W", "L1W", "L2W", "C2W"});
            set_types(opt.get(), RNX_SYS_GLO, {"C1P", "L1P", "L2P", "C2P"});
        } else {
            set_types(opt.get(), 0, {"P1", "L1", "L2", "P2"});
        }
        TempDir dir;
        const std::string out = dir.file("aiub.obs");
        write_obs_file(out, *opt, nav.get(), orig.obs);
        ObsSet back;
        NavSet nav2;
        read_file(out, &back, nav2.get());
        ASSERT_EQ(back.obs.n, orig.obs.n) << version;
        for (int i = 0; i < back.obs.n; i++) {
            const satobs_t& b = back.obs.data[i];
            const satobs_t& o = orig.obs.data[i];
            EXPECT_EQ(b.sat, o.sat);
            EXPECT_EQ(gnsstime_diff(b.time, o.time), 0.0);
            EXPECT_EQ(b.event_time.time != 0, o.event_time.time != 0) << version << " record " << i;
            if (o.event_time.time) {
                EXPECT_NEAR(gnsstime_diff(b.event_time, o.event_time), 0.0, 1e-7);
            }
            EXPECT_EQ(b.mark_count, o.mark_count);
            EXPECT_NEAR(b.L[0], o.L[0], 1e-3);
            EXPECT_NEAR(b.L[1], o.L[1], 1e-3);
        }
    }

    // Marks after the data and invalid marks, in both versions.
    satobs_t ep[2] = {};
    for (int k = 0; k < 2; k++) {
        ep[k].sat = 5;
        ep[k].time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 10.0 * k});
        ep[k].code[0] = CODE_L1C;
        ep[k].P[0] = 20000000.0 + k;
        ep[k].L[0] = 100000000.0 + k;
    }
    ep[0].event_time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 3.25});  // after epoch 0
    ep[0].mark_valid = 1;
    ep[1].event_time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 7.5});   // invalid marks
    for (double version : {3.04, 2.11}) {
        rnxoutopt_t opt{};
        opt.version = version;
        opt.systems = SYS_GPS;
        set_types(&opt, 0, version > 3 ? std::vector<const char*>{"C1C", "L1C"}
                                       : std::vector<const char*>{"C1", "L1"});
        TempDir dir;
        const std::string out = dir.file("marks.obs");
        FILE* fp = std::fopen(out.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(outrnxobsh(fp, &opt, nullptr), 1);
        ASSERT_EQ(outrnxobsb(fp, &opt, &ep[0], 1, 5, 0), 1);
        ASSERT_EQ(outrnxobsb(fp, &opt, &ep[1], 1, 0, 2), 1);  // two invalid marks first
        std::fclose(fp);

        const std::string text = vexal::testing::read_file(out);
        EXPECT_EQ(text.find("\n\n"), std::string::npos) << "empty line in\n" << text;
        if (version > 3) {
            EXPECT_EQ(column_faults({out}), "");
        }
        const char* mark_line = version > 3 ? "> 2025 01 01 00 00  3.2500000  5  0"
                                            : " 25  1  1  0  0  3.2500000  5  0";
        EXPECT_NE(text.find(std::string("\n") + mark_line + "\n"), std::string::npos) << text;
        size_t comments = 0;
        for (size_t p = 0; (p = text.find(" Time mark is not valid", p)) != std::string::npos; p++) comments++;
        EXPECT_EQ(comments, 2u) << text;

        ObsSet back;
        NavSet nav2;
        read_file(out, &back, nav2.get());
        ASSERT_EQ(back.obs.n, 2);
        EXPECT_EQ(back.obs.data[0].event_time.time, 0);
        // The mark after epoch 0 and the two invalid marks precede epoch 1.
        EXPECT_EQ(back.obs.data[1].mark_count, 2);
        EXPECT_NEAR(gnsstime_diff(back.obs.data[1].event_time, ep[1].event_time), 0.0, 1e-7);
        EXPECT_NEAR(back.obs.data[1].P[0], 20000001.0, 1e-3);

        // Mode 2 leaves invalid marks out.
        opt.time_mark_mode = 2;
        Capture cap;
        ASSERT_EQ(outrnxobsb(cap.fp(), &opt, &ep[1], 1, 0, 2), 1);
        EXPECT_EQ(cap.text().find("Time mark"), std::string::npos);
    }
}

// Line layouts against the column definitions of the formats.
TEST(RinexWrite, ObservationLineLayouts) {
    // Version 2 with 13 satellites: the 13th id continues on a line that
    // starts with 32 blanks; values five to a line, 16 columns each.
    rnxoutopt_t opt{};
    opt.version = 2.11;
    opt.systems = SYS_GPS;
    set_types(&opt, 0, {"X1", "C1", "L1", "P2", "L2", "S1"});
    std::vector<satobs_t> recs(13);
    for (int i = 0; i < 13; i++) {
        satobs_t& o = recs[i];
        o.time = gnsstime_from_calendar({2007, 11, 20, 18, 50, 25.0});
        o.time = gnsstime_add(o.time, -0.00000004);  // rounds to the whole second
        o.sat = static_cast<uint8_t>(i + 1);
        o.code[0] = CODE_L1C;
        o.code[1] = CODE_L2W;
        o.P[0] = 20000000.123 + i;
        o.L[0] = 105000000.5;
        o.lli[0] = 9;  // written as 9 AND 7 = 1
        o.phase_quality[0] = 7;
        o.range_quality[0] = 1;
        o.P[1] = 1e9;  // too wide for the field: blank
        o.L[1] = -1234.5;
        o.snr[0] = 181;
    }
    {
        // X1 (a receiver channel) is no RINEX 2 type: the header leaves it
        // out with a trace naming it, and the epochs follow the header.
        TraceCapture trace;
        Capture head;
        ASSERT_EQ(outrnxobsh(head.fp(), &opt, nullptr), 1);
        EXPECT_NE(head.text().find("     5    C1    L1    P2    L2    S1"), std::string::npos) << head.text();
        EXPECT_EQ(trace.count("RINEX 2.11 defines no type X1 of the systems written"), 1) << trace.text();
        Capture cap;
        ASSERT_EQ(outrnxobsb(cap.fp(), &opt, recs.data(), 13, 0, 0), 1);
        const auto lines = lines_of(cap.text());
        ASSERT_EQ(lines.size(), 2u + 13u);
        EXPECT_EQ(lines[0], " 07 11 20 18 50 25.0000000  0 13G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12");
        EXPECT_EQ(lines[1], std::string(32, ' ') + "G13");
        // C1, L1 with loss of lock and quality, P2 blank, L2, S1.
        EXPECT_EQ(lines[2], "  20000000.123 1" + std::string(" 105000000.50017") + std::string(16, ' ') +
                                "     -1234.500  " + "        45.250  ");
    }

    // Version 3 with 14 types: 13 on the first line, the 14th continued after
    // six blanks and padded to column 60; records without phase and
    // pseudorange are left out; a satellite only after its system's types.
    opt = rnxoutopt_t{};
    opt.version = 3.04;
    opt.systems = SYS_GPS | SYS_GAL;
    set_types(&opt, RNX_SYS_GPS, {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W", "S2W", "C5X",
                                  "L5X", "D5X", "S5X", "C1W", "L1W"});
    {
        Capture cap;
        ASSERT_EQ(outrnxobsh(cap.fp(), &opt, nullptr), 1);
        const auto lines = lines_of(cap.text());
        std::vector<std::string> types;
        for (const auto& l : lines) {
            ASSERT_LE(l.size(), 80u) << l;
            if (l.size() > 60 && l.compare(60, 19, "SYS / # / OBS TYPES") == 0) types.push_back(l);
        }
        ASSERT_EQ(types.size(), 2u);
        EXPECT_EQ(types[0], "G   14 C1C L1C D1C S1C C2W L2W D2W S2W C5X L5X D5X S5X C1W  SYS / # / OBS TYPES ");
        EXPECT_EQ(types[1], "       L1W" + std::string(50, ' ') + "SYS / # / OBS TYPES ");
    }
    satobs_t three[3] = {};
    for (auto& o : three) o.time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 5.0});
    three[0].sat = 3;  // Doppler and strength only: left out
    three[0].code[0] = CODE_L1C;
    three[0].D[0] = 100.0f;
    three[0].snr[0] = 160;
    three[1].sat = static_cast<uint8_t>(sat_from_system(SYS_GAL, 11));  // Galileo without types
    three[1].code[0] = CODE_L1C;
    three[1].P[0] = 21000000.0;
    three[2].sat = 7;
    three[2].code[0] = CODE_L5Q;  // carried by the X types
    three[2].P[0] = 22000000.0;
    three[2].range_quality[0] = 12;  // no strength digit 1..9 in version 3
    three[2].code[1] = CODE_L1C;
    three[2].range_quality[1] = 5;  // beside a missing value: left blank
    three[2].L[1] = 110000000.5;
    three[2].phase_quality[1] = 7;
    {
        Capture cap;
        ASSERT_EQ(outrnxobsb(cap.fp(), &opt, three, 3, 0, 0), 1);
        const auto lines = lines_of(cap.text());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "> 2025 01 01 00 00  5.0000000  0  1" + std::string(21, ' '));
        EXPECT_EQ(lines[1].substr(0, 3), "G07");
        EXPECT_EQ(lines[1].substr(3, 16), std::string(16, ' '));  // C1C
        EXPECT_EQ(lines[1].substr(3 + 16, 16), " 110000000.500 7");  // L1C
        EXPECT_EQ(lines[1].substr(3 + 8 * 16, 16), "  22000000.000  ");
        EXPECT_EQ(lines[1].size(), 3u + 14 * 16);
    }

    // At most 64 satellites per epoch.
    opt.systems = ALL_SYSTEMS;
    for (int s = 0; s < RNX_NUM_SYS; s++) set_types(&opt, s, {"C1C"});
    std::vector<satobs_t> many;
    for (int sat = 1; sat <= MAX_SAT && many.size() < 70; sat++) {
        satobs_t o{};
        o.sat = static_cast<uint8_t>(sat);
        o.time = three[0].time;
        o.code[0] = CODE_L1C;
        o.P[0] = 20000000.0;
        many.push_back(o);
    }
    {
        Capture cap;
        ASSERT_EQ(outrnxobsb(cap.fp(), &opt, many.data(), static_cast<int>(many.size()), 0, 0), 1);
        const auto lines = lines_of(cap.text());
        ASSERT_EQ(lines.size(), 65u);
        EXPECT_EQ(lines[0].substr(32, 3), " 64");
    }
}

// BeiDou B1I as the decoders give it (code 2I) and B1C (1P) written as 3.02,
// 3.03 and 3.04 under each version's types and read back as the same
// signals. B1C has no type before 3.04: a file asked for as 3.02 or 3.03
// with it is written as 3.04 (the trace says so), so that its values are not
// lost and no header lists a type its version lacks.
TEST(RinexWrite, BeidouB1SignalsRoundTripPerVersion) {
    struct Case {
        double version;
        bool b1c;           // C1P among the types asked for
        double written;     // the version of the file
        const char* type_line;
    } cases[] = {{3.02, false, 3.02, "C    3 C1I L1I C7I"},
                 {3.03, false, 3.03, "C    3 C2I L2I C7I"},
                 {3.02, true, 3.04, "C    4 C2I L2I C7I C1P"},
                 {3.03, true, 3.04, "C    4 C2I L2I C7I C1P"},
                 {3.04, true, 3.04, "C    4 C2I L2I C7I C1P"}};
    satobs_t o{};
    o.time = gnsstime_from_calendar({2025, 8, 11, 3, 4, 5.0});
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_CMP, 19));
    o.code[0] = CODE_L2I;
    o.P[0] = 21800123.456;
    o.L[0] = 113520000.125;
    o.code[1] = CODE_L7I;
    o.P[1] = 21800125.5;
    o.code[3] = CODE_L1P;
    o.P[3] = 21800124.75;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.b1c ? " with B1C" : ""));
        rnxoutopt_t opt{};
        opt.version = c.version;
        opt.systems = SYS_CMP;
        if (c.b1c) set_types(&opt, RNX_SYS_CMP, {"C2I", "L2I", "C7I", "C1P"});
        else set_types(&opt, RNX_SYS_CMP, {"C2I", "L2I", "C7I"});
        TempDir dir;
        const std::string path = dir.file("b1.rnx");
        TraceCapture trace;
        ObsSet back;
        write_epoch_and_read_back(path, opt, &o, 1, &back);
        EXPECT_EQ(trace.count("is written as version 3.04"), c.written != c.version ? 1 : 0) << trace.text();
        const std::string text = vexal::testing::read_file(path);
        char version_line[16];
        std::snprintf(version_line, sizeof version_line, "%9.2f", c.written);
        EXPECT_EQ(text.rfind(version_line, 0), 0u) << text;
        EXPECT_NE(text.find(std::string(c.type_line) + "  "), std::string::npos) << text;
        EXPECT_NE(text.find("\nC19  21800123.456   113520000.125"), std::string::npos) << text;
        ASSERT_EQ(back.obs.n, 1);
        const satobs_t& b = back.obs.data[0];
        const int b1i = slot_of_code(b, "2I");
        ASSERT_GE(b1i, 0);
        EXPECT_NEAR(b.P[b1i], o.P[0], 1e-3);
        EXPECT_NEAR(b.L[b1i], o.L[0], 1e-3);
        EXPECT_EQ(slot_of_code(b, "1I"), -1);
        const int b2i = slot_of_code(b, "7I");
        ASSERT_GE(b2i, 0);
        EXPECT_NEAR(b.P[b2i], o.P[1], 1e-3);
        const int b1c = slot_of_code(b, "1P");
        if (c.b1c) {
            ASSERT_GE(b1c, 0);
            EXPECT_NEAR(b.P[b1c], o.P[3], 1e-3);
        }
    }
}

// The column checker is not vacuous: the blank-padded forms this writer
// once wrote (ids "G 7", date fields " 1", a strength digit beside a missing
// value) are each reported.
TEST(RinexWrite, ColumnCheckerReportsBlankPaddedForms) {
    const std::string head =
        "     3.04           OBSERVATION DATA    G: GPS              RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES \n"
        "                                                            END OF HEADER       \n";
    const std::string good_epoch = "> 2025 01 01 00 00  5.0000000  0  1\n";
    const std::string good_sat = "G07  22000000.000 5 110000000.500 7\n";
    struct Case {
        std::string body, fault;
    } cases[] = {
        {good_epoch + good_sat, ""},
        {"> 2025  1 01 00 00  5.0000000  0  1\n" + good_sat, "epoch month: not an I2.2 field"},
        {good_epoch + "G 7  22000000.000 5 110000000.500 7\n", "satellite number: not an I2.2"},
        {good_epoch + "G07" + blanks(15) + "5 110000000.500 7\n", "signal strength given for a missing value"},
        {good_epoch + "G07  22000000.000 c 110000000.500 7\n", "signal strength 'c' is not 1..9"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("c.rnx");
        FILE* fp = std::fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        std::fputs((head + c.body).c_str(), fp);
        std::fclose(fp);
        const std::string faults = column_faults({path});
        if (c.fault.empty()) EXPECT_EQ(faults, "");
        else EXPECT_NE(faults.find(c.fault), std::string::npos) << c.body << faults;
    }
}

// The RINEX 2 column checker is not vacuous either: what a version 2 reader
// drops or misreads (a BeiDou satellite, a value of a type the satellite's
// system lacks, a strength beside a missing value, a three-digit year) is
// each reported.
TEST(RinexWrite, Rinex2ColumnCheckerReportsWhatVersion2Lacks) {
    const std::string head =
        "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
        "vexal               tests               20250101 000000 UTC PGM / RUN BY / DATE\n"
        "TEST                                                        MARKER NAME\n"
        "                                                            OBSERVER / AGENCY\n"
        "                                                            REC # / TYPE / VERS\n"
        "                                                            ANT # / TYPE\n"
        "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ\n"
        "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n"
        "     1     1                                                WAVELENGTH FACT L1/2\n"
        "     2    C1    C6                                          # / TYPES OF OBSERV\n"
        "  2025     1     1     0     0    5.0000000     GPS         TIME OF FIRST OBS\n"
        "                                                            END OF HEADER\n";
    const std::string epoch = " 25  1  1  0  0  5.0000000  0  1";
    struct Case {
        std::string body, fault;
    } cases[] = {
        {epoch + "G07\n  22000000.000 5                \n", ""},
        {epoch + "E11\n  22000000.000 5  23000000.000  \n", ""},
        {epoch + "C07\n  22000000.000 5                \n", "C07': system not defined in RINEX 2"},
        {epoch + "R07\n  22000000.000 5  23000000.000  \n", "C6: a value of a type system R does not have"},
        {epoch + "G07\n               5                \n", "signal strength given for a missing value"},
        {" 2025 1  1  0  0  5.0000000  0  1G07\n  22000000.000 5\n", "epoch"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("c.11o");
        vexal::testing::write_file(path, head + c.body);
        const std::string faults = rnxtest::column_faults({path}, 2.11);
        if (c.fault.empty()) EXPECT_EQ(faults, "") << c.body;
        else EXPECT_NE(faults.find(c.fault), std::string::npos) << c.body << faults;
    }
}

// Observation header forms: version 3.02 GLONASS lines without channels,
// coordinates out of range, BeiDou band digits of the type lines.
TEST(RinexWrite, ObservationHeaderForms) {
    rnxoutopt_t opt{};
    opt.version = 3.02;
    opt.systems = SYS_GPS | SYS_CMP;
    opt.approx_position[0] = 1e8;
    opt.approx_position[1] = NAN;
    opt.approx_position[2] = 4695247.2003;
    set_types(&opt, RNX_SYS_GPS, {"C1C"});
    set_types(&opt, RNX_SYS_CMP, {"C2I", "L2I", "C7I"});
    Capture cap;
    ASSERT_EQ(outrnxobsh(cap.fp(), &opt, nullptr), 1);
    const std::string text = cap.text();
    const auto lines = lines_of(text);
    auto line_with = [&](const char* label) -> std::string {
        for (const auto& l : lines) {
            if (l.size() > 60 && l.compare(60, std::strlen(label), label) == 0) return l;
        }
        return "";
    };
    EXPECT_EQ(line_with("APPROX POSITION XYZ").substr(0, 42),
              "        0.0000        0.0000  4695247.2003");
    EXPECT_EQ(line_with("GLONASS SLOT / FRQ #"), "  0" + std::string(57, ' ') + "GLONASS SLOT / FRQ #");
    EXPECT_EQ(line_with("GLONASS COD/PHS/BIS").substr(0, 60),
              " C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000        ");
    // A version 3.02 file names BeiDou B1I by band 1; the reader gives the
    // engine's band 2 back.
    EXPECT_EQ(line_with("SYS / # / OBS TYPES").substr(0, 6), "G    1");
    EXPECT_NE(text.find("C    3 C1I L1I C7I"), std::string::npos) << text;
    EXPECT_EQ(line_with("END OF HEADER"), std::string(60, ' ') + "END OF HEADER       ");

    TempDir dir;
    const std::string path = dir.file("h.rnx");
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
    auto h = read_header(path);
    ASSERT_EQ(h->ok, 1);
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][0], "C2I");
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][2], "C7I");

    // Other versions keep the band digits as given.
    opt.version = 3.04;
    set_types(&opt, RNX_SYS_CMP, {"C2I", "C1P"});
    Capture cap4;
    ASSERT_EQ(outrnxobsh(cap4.fp(), &opt, nullptr), 1);
    EXPECT_NE(cap4.text().find("C    2 C2I C1P"), std::string::npos);

    // Version 2 with a GLONASS channel table: no version 3 lines; types
    // continue after nine.
    opt = rnxoutopt_t{};
    opt.version = 2.11;
    opt.systems = SYS_GPS;
    set_types(&opt, 0, {"C1", "P1", "L1", "D1", "S1", "P2", "L2", "D2", "S2", "C5"});
    Capture cap2;
    ASSERT_EQ(outrnxobsh(cap2.fp(), &opt, nullptr), 1);
    const auto l2 = lines_of(cap2.text());
    EXPECT_EQ(l2[0], "     2.11" + blanks(11) + "OBSERVATION DATA    G (GPS)" + blanks(13) +
                         "RINEX VERSION / TYPE");
    EXPECT_NE(cap2.text().find("    10    C1    P1    L1    D1    S1    P2    L2    D2    S2"
                               "# / TYPES OF OBSERV \n" +
                               blanks(10) + "C5" + blanks(48) + "# / TYPES OF OBSERV \n"),
              std::string::npos)
        << cap2.text();
    EXPECT_EQ(cap2.text().find("GLONASS"), std::string::npos);
}

// Value fields and navigation numbers against their column definitions.
TEST(RinexWrite, FieldFormats) {
    struct FloatCase {
        double value;
        const char* text;
    };
    const FloatCase floats[] = {
        {1.5, "  .150000000000E+01"},
        {-1.5, " -.150000000000E+01"},
        {0.0, "  .000000000000E+00"},
        {-4.691371321678e-04, " -.469137132168E-03"},
        {518400.0, "  .518400000000E+06"},
        {9.9999999999996, "  .100000000000E+02"},  // 13 digits would widen the field
        {0.001, "  .100000000000E-02"},
        {1000.0, "  .100000000000E+04"},
    };
    for (const auto& c : floats) {
        Capture cap;
        ASSERT_EQ(outrnxfloat(cap.fp(), c.value), 1);
        EXPECT_EQ(cap.text(), c.text) << c.value;
    }

    struct ValueCase {
        double value;
        int lli, quality;
        const char* text;
    };
    const ValueCase values[] = {
        {0.0, 1, 5, "              15"},
        {1e9, -1, 0, "                "},
        {-1e9, -1, 0, "                "},
        {123456789.1234, 9, 7, " 123456789.12317"},
        {-0.5, 0, 0, "        -0.500  "},
        {20000000.0, -1, 12, "  20000000.000 c"},
    };
    for (const auto& c : values) {
        Capture cap;
        ASSERT_EQ(outrnxobsval(cap.fp(), c.value, c.lli, c.quality), 1);
        EXPECT_EQ(cap.text(), c.text) << c.value;
    }

    struct IdCase {
        int sys, prn;
        const char* id;
    };
    const IdCase ids[] = {{SYS_GPS, 5, "G 5"},     {SYS_GLO, 24, "R24"}, {SYS_GAL, 36, "E36"},
                          {SYS_QZS, 193, "J 1"},   {SYS_SBS, 120, "S20"}, {SYS_CMP, 37, "C37"},
                          {SYS_IRN, 7, "I 7"}};
    for (const auto& c : ids) {
        char id[RNX_SAT_ID_SIZE];
        ASSERT_EQ(rnx_sat_id(sat_from_system(c.sys, c.prn), id, sizeof id), 1);
        EXPECT_STREQ(id, c.id);
    }
    char date[RNX_DATE_SIZE];
    ASSERT_EQ(rnx_date_now(date, sizeof date), 1);
    EXPECT_EQ(std::strlen(date), 19u);
    EXPECT_STREQ(date + 15, " UTC");

    // Type-to-slot matching: version 3 'X' types take the combined tracking
    // modes; version 2 types follow their conventions; masked codes are
    // passed over.
    const uint8_t codes[6] = {CODE_L1C, CODE_L2W, CODE_L5Q, CODE_L1W, CODE_L2L, 0};
    char mask[MAX_OBSCODE];
    std::memset(mask, '1', sizeof mask);
    struct SlotCase {
        double version;
        const char* type;
        int slot;
    };
    const SlotCase slots[] = {{3.04, "C5X", 2}, {3.04, "L2L", 4}, {3.04, "C2X", 4}, {3.04, "C1P", -1},
                              {3.04, "C1W", 3}, {2.11, "C1", 0},  {2.11, "P1", 3},  {2.11, "C2", 4},
                              {2.11, "P2", 1},  {2.11, "L2", 1},  {2.11, "L5", 2},  {2.11, "CB", -1},
                              {2.12, "CC", 4}};
    for (const auto& c : slots) {
        EXPECT_EQ(rnx_obstype_slot(c.version, SYS_GPS, codes, c.type, mask), c.slot) << c.type;
    }
    mask[CODE_L2W - 1] = '0';
    EXPECT_EQ(rnx_obstype_slot(2.11, SYS_GPS, codes, "L2", mask), 4);
    EXPECT_EQ(rnx_obstype_slot(2.11, SYS_GPS, codes, "P2", mask), -1);
}

// ---- Round trips of every kind of observation file ----

// The systems a RINEX 2 file cannot hold.
constexpr int NOT_IN_RINEX2 = SYS_QZS | SYS_CMP | SYS_IRN;

// Values of satellites of the given systems in the epochs.
int64_t values_of_systems(const std::vector<rnxtest::Epoch>& epochs, int systems) {
    int64_t n = 0;
    for (const auto& e : epochs) {
        for (const satobs_t& o : e) {
            if (!(sat_to_system(o.sat, nullptr) & systems)) continue;
            for (int s = 0; s < OBS_NUM_SLOTS; s++)
                n += (o.P[s] != 0) + (o.L[s] != 0) + (o.D[s] != 0) + (o.snr[s] != 0);
        }
    }
    return n;
}

// Values of records without phase and pseudorange (Doppler and strength
// alone), which an observation file does not carry.
int64_t values_without_phase_or_range(const std::vector<rnxtest::Epoch>& epochs, int systems) {
    int64_t n = 0;
    for (const auto& e : epochs) {
        for (const satobs_t& o : e) {
            if (!(sat_to_system(o.sat, nullptr) & systems) || !obs_values_empty(&o)) continue;
            for (int s = 0; s < OBS_NUM_SLOTS; s++) n += (o.D[s] != 0) + (o.snr[s] != 0);
        }
    }
    return n;
}

struct ObsFileCase {
    const char* file;
    int64_t min_values;  // values the file must yield (a floor against a reader that reads nothing)
};

void PrintTo(const ObsFileCase& c, std::ostream* os) { *os << c.file; }

class RinexObservationRoundTrip : public ::testing::TestWithParam<ObsFileCase> {};

// A real file read, written at every version and read again: the column
// checker of the version accepts the file, and every value read comes back
// (by satellite, time, signal and kind) except the ones the writer counts
// as left out: in version 3 only Doppler and strength of records without
// phase and pseudorange; in version 2 also every value of QZSS, BeiDou and
// NavIC (named by one trace) and what one band's single column per kind
// cannot hold.
TEST_P(RinexObservationRoundTrip, EveryValueComesBackOrIsCounted) {
    const ObsFileCase& c = GetParam();
    VEXAL_DATA_FILE(path, c.file);
    ObsSet in;
    NavSet nav;
    stainfo_t sta{};
    ASSERT_GT(readrnx(path.c_str(), 1, "", &in.obs, nav.get(), &sta), 0);
    const auto epochs = rnxtest::epochs_of_set(in.obs);
    const int64_t not_in_v2 = values_of_systems(epochs, NOT_IN_RINEX2);
    const int64_t no_phase_or_range = values_without_phase_or_range(epochs, ALL_SYSTEMS);
    for (double version : {2.11, 3.02, 3.03, 3.04, 3.05}) {
        SCOPED_TRACE("written as " + std::to_string(version));
        TempDir dir;
        TraceCapture trace;
        const auto rt = rnxtest::round_trip(epochs, nav.get(), version, ALL_SYSTEMS, dir.file("out.obs"));
        EXPECT_EQ(rt.faults, "");
        EXPECT_GE(rt.values, c.min_values);
        EXPECT_EQ(rt.missing, rt.count.values_left_out) << "first value not found: " << rt.first_missing;
        EXPECT_EQ(rt.flags_differ, 0);
        if (version < 3) {
            EXPECT_EQ(rt.count.undefined_system_values, not_in_v2);
            EXPECT_EQ(trace.count("defines no QZSS, BeiDou, NavIC observations"), 1) << trace.text();
        } else {
            EXPECT_EQ(rt.count.undefined_system_values, 0);
            EXPECT_EQ(rt.count.values_left_out, no_phase_or_range + rt.count.replaced_values);
            EXPECT_GE(rt.version_read, version - 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SharedFiles, RinexObservationRoundTrip,
    ::testing::Values(
        ObsFileCase{ROSALIA, 80000},
        ObsFileCase{"relative/tuwien_rosalia_2025-001_5s/ROSA01TUW_R_20250010045_15M_05S_AA.rnx", 50000},
        ObsFileCase{"rinex/obs_v3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx", 5000},
        ObsFileCase{"rinex/obs_v3/DUTH0630.22O", 100},
        ObsFileCase{"rinex/obs_v3/GEOP092I.24o.gz", 10000},
        ObsFileCase{"rinex/obs_v3/gnsslibpy_pixel6.23o", 1000},
        ObsFileCase{"rinex/obs_v3/gnsslibpy_rinex_obs_mixed_types.20o", 100},
        ObsFileCase{"rinex/obs_v3/gnsstk_76193040.14o", 1000},
        ObsFileCase{"rinex/obs_v3/georinex_demo3.10o", 50},
        ObsFileCase{"relative/spirent_2023-008_rose_1Hz/klobuchar_saastamoinen/Base-static_MO_Spirent.obs.gz", 1000},
        ObsFileCase{"rinex/obs_v2/gnsstk_mixed211.05o", 30},
        ObsFileCase{"rinex/obs_v2/delf0010.21o", 1000},
        ObsFileCase{"relative/nl_2021-001_delf-zegv_30s/zegv0010.21o", 500},
        ObsFileCase{"relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o", 10000},
        ObsFileCase{"relative/uofc_2008-020_nw1-kref-krvr_5s/KREF0200.08o", 10000},
        ObsFileCase{"relative/gogps_yamatogawa_2010-006_1Hz/yamatogawa_rover.obs", 1000},
        ObsFileCase{"precise/zimm_2015-235/ZIMM2350.15O", 10000},
        ObsFileCase{"rinex/obs_v2/orekit_aiub0000.00o", 20}));

// ---- Navigation files ----

void expect_time(gnsstime_t a, gnsstime_t b, const char* what, int sat) {
    EXPECT_NEAR(gnsstime_diff(a, b), 0.0, 1e-6) << what << " sat " << sat;
}

// Twelve digits are written: relative agreement within half a unit of the
// twelfth digit.
void expect_value(double a, double b, const char* what, int sat, double rel = 5e-12) {
    EXPECT_NEAR(a, b, std::fabs(b) * rel + 1e-300) << what << " sat " << sat;
}

void expect_same(const kepleph_t& a, const kepleph_t& b) {
    const int s = b.sat;
    EXPECT_EQ(a.sat, b.sat);
    EXPECT_EQ(a.iode, b.iode) << s;
    EXPECT_EQ(a.iodc, b.iodc) << s;
    EXPECT_EQ(a.ura, b.ura) << s;
    EXPECT_EQ(a.health, b.health) << s;
    EXPECT_EQ(a.week, b.week) << s;
    EXPECT_EQ(a.code, b.code) << s;
    EXPECT_EQ(a.flag, b.flag) << s;
    expect_time(a.toe, b.toe, "toe", s);
    expect_time(a.toc, b.toc, "toc", s);
    expect_time(a.ttr, b.ttr, "ttr", s);
    expect_value(a.a, b.a, "a", s, 1e-11);  // written as its square root
    const std::pair<double, double> v[] = {
        {a.ecc, b.ecc},         {a.i0, b.i0},     {a.omega0, b.omega0}, {a.omega, b.omega},
        {a.m0, b.m0},           {a.delta_n, b.delta_n}, {a.omega_dot, b.omega_dot},
        {a.idot, b.idot},       {a.crc, b.crc},   {a.crs, b.crs},       {a.cuc, b.cuc},
        {a.cus, b.cus},         {a.cic, b.cic},   {a.cis, b.cis},       {a.toe_sow, b.toe_sow},
        {a.fit, b.fit},         {a.af0, b.af0},   {a.af1, b.af1},       {a.af2, b.af2},
        {a.tgd[0], b.tgd[0]},   {a.tgd[1], b.tgd[1]},
    };
    for (const auto& p : v) expect_value(p.first, p.second, "value", s);
}

void expect_same(const gloeph_t& a, const gloeph_t& b) {
    const int s = b.sat;
    EXPECT_EQ(a.sat, b.sat);
    EXPECT_EQ(a.iode, b.iode) << s;
    EXPECT_EQ(a.frq, b.frq) << s;
    EXPECT_EQ(a.health, b.health) << s;
    EXPECT_EQ(a.age, b.age) << s;
    expect_time(a.toe, b.toe, "toe", s);
    expect_time(a.tof, b.tof, "tof", s);
    for (int i = 0; i < 3; i++) {
        expect_value(a.pos[i], b.pos[i], "pos", s);
        expect_value(a.vel[i], b.vel[i], "vel", s);
        expect_value(a.acc[i], b.acc[i], "acc", s);
    }
    expect_value(a.taun, b.taun, "taun", s);
    expect_value(a.gamn, b.gamn, "gamn", s);
}

void expect_same(const sbaseph_t& a, const sbaseph_t& b) {
    const int s = b.sat;
    EXPECT_EQ(a.sat, b.sat);
    EXPECT_EQ(a.ura, b.ura) << s;
    EXPECT_EQ(a.health, b.health) << s;
    EXPECT_EQ(a.iodn, b.iodn) << s;
    expect_time(a.t0, b.t0, "t0", s);
    expect_time(a.tof, b.tof, "tof", s);
    for (int i = 0; i < 3; i++) {
        expect_value(a.pos[i], b.pos[i], "pos", s);
        expect_value(a.vel[i], b.vel[i], "vel", s);
        expect_value(a.acc[i], b.acc[i], "acc", s);
    }
    expect_value(a.af0, b.af0, "af0", s);
    expect_value(a.af1, b.af1, "af1", s);
}

// Writes the header the case names and every record of the set.
enum class NavHeader { Gnss, Glonass, Sbas, Galileo, Qzss, Beidou, Navic };

void write_nav_file(const std::string& path, const rnxoutopt_t& opt, NavHeader header,
                    const navdata_t* nav) {
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    int stat = 0;
    switch (header) {
        case NavHeader::Gnss: stat = outrnxnavh(fp, &opt, nav); break;
        case NavHeader::Glonass: stat = outrnxgnavh(fp, &opt); break;
        case NavHeader::Sbas: stat = outrnxhnavh(fp, &opt); break;
        case NavHeader::Galileo: stat = outrnxlnavh(fp, &opt); break;
        case NavHeader::Qzss: stat = outrnxqnavh(fp, &opt); break;
        case NavHeader::Beidou: stat = outrnxcnavh(fp, &opt); break;
        case NavHeader::Navic: stat = outrnxinavh(fp, &opt); break;
    }
    EXPECT_EQ(stat, 1);
    for (int i = 0; i < nav->n; i++) EXPECT_EQ(outrnxknavb(fp, &opt, &nav->eph[i]), 1) << i;
    for (int i = 0; i < nav->ng; i++) EXPECT_EQ(outrnxgnavb(fp, &opt, &nav->geph[i]), 1) << i;
    for (int i = 0; i < nav->ns; i++) EXPECT_EQ(outrnxhnavb(fp, &opt, &nav->seph[i]), 1) << i;
    EXPECT_EQ(std::fclose(fp), 0);
}

// Navigation files of every system, read, written and read again: every
// record equal field by field, header parameters kept.
TEST(RinexWrite, NavigationRecordsRoundTrip) {
    struct NavCase {
        const char* file;
        double version;
        NavHeader header;
        int systems;
        const char* has;  // system letters the file must hold
    };
    const NavCase cases[] = {
        {"rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx", 3.04, NavHeader::Gnss, ALL_SYSTEMS, "GRECJIS"},
        {"rinex/nav_v3/gnsslibpy_BRDC00WRD_S_20230730000_01D_MN.rnx", 3.04, NavHeader::Gnss, ALL_SYSTEMS, "GRECJ"},
        {"rinex/nav_v3/orekit_Example_QZSS_Rinex302.n", 3.02, NavHeader::Qzss, SYS_QZS, "J"},
        {"rinex/nav_v3/georinex_qzss_nav3.14n", 3.02, NavHeader::Gnss, SYS_QZS, "J"},
        {"rinex/nav_v3/orekit_Example_Beidou_Rinex302.n", 3.02, NavHeader::Beidou, SYS_CMP, "C"},
        {"rinex/nav_v3/orekit_Example_NavIC_Rinex303.n", 3.03, NavHeader::Navic, SYS_IRN, "I"},
        {"rinex/nav_v3/orekit_Example_SBAS_Rinex304.n", 3.04, NavHeader::Sbas, SYS_SBS, "S"},
        {"rinex/nav_v3/orekit_Example_Glonass_Rinex303.n", 3.03, NavHeader::Glonass, SYS_GLO, "R"},
        {"rinex/nav_v3/orekit_Example_Galileo_Rinex304.n", 3.04, NavHeader::Galileo, SYS_GAL, "E"},
        {"rinex/nav_v2/gnsslibpy_zim21380.20n", 2.11, NavHeader::Gnss, SYS_GPS, "G"},
        {"rinex/nav_v2/amel0010.21g", 2.11, NavHeader::Glonass, SYS_GLO, "R"},
        {"rinex/nav_v3/orekit_Example_SBAS_Rinex301.n", 2.11, NavHeader::Sbas, SYS_SBS, "S"},
        {"rinex/nav_v3/orekit_Example_Galileo_Rinex302.n", 3.00, NavHeader::Galileo, SYS_GAL, "E"},
        {"rinex/nav_v3/orekit_Example_QZSS_Rinex302.n", 3.01, NavHeader::Qzss, SYS_QZS, "J"},
        {"rinex/nav_v3/gnsstk_rinnav_BDS_D1_test.14n", 3.04, NavHeader::Beidou, SYS_CMP, "C"},
        {"rinex/nav_v3/gnsstk_rinnav_BDS_D2_test.14n", 3.02, NavHeader::Beidou, SYS_CMP, "C"},
        {"relative/tuwien_rosalia_2025-001_5s/rref001a00.25p", 3.04, NavHeader::Gnss, ALL_SYSTEMS, "GRECS"},
        {"rinex/nav_v3/orekit_Example_Mixed_Rinex304.n", 3.05, NavHeader::Gnss, ALL_SYSTEMS, "GRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.version));
        VEXAL_DATA_FILE(path, c.file);
        NavSet orig;
        read_file(path, nullptr, orig.get());
        std::string letters;
        char id[8];
        for (int i = 0; i < orig->n; i++) letters += sat_to_id(orig->eph[i].sat, id)[0];
        if (orig->ng) letters += 'R';
        if (orig->ns) letters += 'S';
        for (const char* p = c.has; *p; p++) EXPECT_NE(letters.find(*p), std::string::npos) << *p;

        rnxoutopt_t opt{};
        opt.version = c.version;
        opt.systems = c.systems;
        opt.write_iono = opt.write_time_corr = opt.write_leap_seconds = 1;
        set_text(opt.program, "vexal");
        TempDir dir;
        const std::string out = dir.file("nav.rnx");
        write_nav_file(out, opt, c.header, orig.get());

        EXPECT_EQ(rnxtest::column_faults({out}, c.version), "");
        NavSet back;
        read_file(out, nullptr, back.get());
        ASSERT_EQ(back->n, orig->n);
        ASSERT_EQ(back->ng, orig->ng);
        ASSERT_EQ(back->ns, orig->ns);
        for (int i = 0; i < orig->n; i++) expect_same(back->eph[i], orig->eph[i]);
        for (int i = 0; i < orig->ng; i++) expect_same(back->geph[i], orig->geph[i]);
        for (int i = 0; i < orig->ns; i++) expect_same(back->seph[i], orig->seph[i]);

        if (c.header == NavHeader::Gnss) {
            EXPECT_EQ(back->leaps, orig->leaps);
            for (int i = 0; i < 8; i++) {
                if (c.systems & SYS_GPS) expect_value(back->ion_gps[i], orig->ion_gps[i], "ion_gps", i, 1e-9);
                if (c.systems & SYS_QZS) expect_value(back->ion_qzs[i], orig->ion_qzs[i], "ion_qzs", i, 1e-9);
                if (c.systems & SYS_IRN) expect_value(back->ion_irn[i], orig->ion_irn[i], "ion_irn", i, 1e-9);
            }
            for (int i = 0; i < 3; i++) {
                if (c.systems & SYS_GAL) expect_value(back->ion_gal[i], orig->ion_gal[i], "ion_gal", i, 1e-9);
            }
            for (int i = 0; i < 4; i++) {
                if (c.systems & SYS_GPS) expect_value(back->utc_gps[i], orig->utc_gps[i], "utc_gps", i, 1e-9);
                if (c.systems & SYS_GAL) expect_value(back->utc_gal[i], orig->utc_gal[i], "utc_gal", i, 1e-9);
                if (c.systems & SYS_QZS) expect_value(back->utc_qzs[i], orig->utc_qzs[i], "utc_qzs", i, 1e-9);
                if (c.systems & SYS_CMP) expect_value(back->utc_bds[i], orig->utc_bds[i], "utc_bds", i, 1e-9);
                if (c.systems & SYS_IRN) expect_value(back->utc_irn[i], orig->utc_irn[i], "utc_irn", i, 1e-9);
            }
        }
    }
}

// ---- Navigation values as the file gives them ----

// One navigation record of a file, read here from the text by the format's
// columns (independently of the engine's reader): its satellite, its epoch
// fields and its numbers in file order (a blank field is 0).
struct NavText {
    std::string id;     // "G05", "R12"; version 2 files: the file type and the number
    std::string epoch;  // year month day hour minute second as numbers
    std::vector<double> v;
};

double nav_number(const std::string& field) {
    std::string f = field;
    for (char& ch : f) {
        if (ch == 'D' || ch == 'd') ch = 'E';
    }
    const char* p = f.c_str();
    while (*p == ' ') p++;
    return *p ? std::atof(p) : 0.0;
}

std::vector<NavText> nav_records(const std::string& path) {
    std::vector<NavText> recs;
    std::istringstream in(vexal::testing::read_file(path));
    std::string line;
    double version = 0;
    char type = ' ';
    while (std::getline(in, line)) {
        if (line.size() > 60 && line.compare(60, 20, "RINEX VERSION / TYPE") == 0) {
            version = std::atof(line.substr(0, 9).c_str());
            type = line[20];
        }
        if (line.size() > 60 && line.compare(60, 13, "END OF HEADER") == 0) break;
    }
    const bool v3 = version >= 3.0;
    const size_t first = v3 ? 23 : 22, next = v3 ? 4 : 3;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < first) continue;
        if (line.compare(0, next, std::string(next, ' ')) == 0) {  // continuation line
            if (recs.empty()) continue;
            // Four fields a line; fields cut off at the line's end are blank.
            for (size_t p = next; p < next + 4 * 19; p += 19)
                recs.back().v.push_back(p < line.size() ? nav_number(line.substr(p, 19)) : 0.0);
            continue;
        }
        NavText r;
        std::istringstream ep(line.substr(v3 ? 3 : 2, first - (v3 ? 3 : 2)));
        double f[6] = {};
        for (double& x : f) ep >> x;
        if (!v3 && f[0] < 100) f[0] += f[0] < 80 ? 2000 : 1900;
        char text[64];
        std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f %.0f %.0f", f[0], f[1], f[2], f[3], f[4], f[5]);
        r.epoch = text;
        r.id = v3 ? line.substr(0, 3) : std::string(1, type) + std::to_string(std::atoi(line.substr(0, 2).c_str()));
        if (v3 && r.id[1] == ' ') r.id[1] = '0';
        for (size_t p = first; p < first + 3 * 19; p += 19)
            r.v.push_back(p < line.size() ? nav_number(line.substr(p, 19)) : 0.0);
        recs.push_back(r);
    }
    return recs;
}

// URA classes of IS-GPS-200 (upper bounds, m) and the nominal value of a
// class N, 2^(1 + N/2) up to N = 6 and 2^(N - 2) above (N = 15 included).
double ura_nominal(double metres) {
    static const double bounds[] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48, 96, 192, 384, 768, 1536, 3072, 6144};
    int n = 0;
    while (n < 15 && metres > bounds[n]) n++;
    return n <= 6 ? std::pow(2.0, 1.0 + n / 2.0) : std::pow(2.0, n - 2.0);
}

// Galileo SISA classes (the encoding of the Galileo signal-in-space ICD):
// the value the class of a number holds, its lower end; -1 (no accuracy
// prediction) stays; beyond the 6 m the encoding holds, its last class.
double sisa_nominal(double metres) {
    if (metres < 0) return -1.0;
    if (metres > 6.0) return 2.0 + 25 * 0.16;
    if (metres <= 0.5) return std::floor(metres / 0.01 + 1e-9) * 0.01;
    if (metres <= 1.0) return 0.5 + std::floor((metres - 0.5) / 0.02 + 1e-9) * 0.02;
    if (metres <= 2.0) return 1.0 + std::floor((metres - 1.0) / 0.04 + 1e-9) * 0.04;
    return 2.0 + std::floor((metres - 2.0) / 0.16 + 1e-9) * 0.16;
}

struct NavTextCase {
    const char* file;
    double version;  // written as
    int min_records;
};

void PrintTo(const NavTextCase& c, std::ostream* os) { *os << c.file << " as " << c.version; }

class NavigationValuesAsRead : public ::testing::TestWithParam<NavTextCase> {};

// Every navigation value of a real file that the engine's records hold is
// written back as the file gives it: compared in the two texts, record by
// record and field by field. The accuracy fields (URA, SISA), which the
// records hold as indexes, are written as the nominal value of their class;
// the transmission time as the same time of the record's week (a multiple
// of 604800 s apart at most, as the format lets the value refer to the
// week); the GLONASS frame time as the same time of the UTC day (version 3
// counts it in the week); spare fields and fields the records do not hold
// are not compared. The BeiDou transmission times of the GNSSTk test files
// (1261 s of week 1) and the SBAS IODN of the Rosalia file (5, 63, 242)
// are among them.
TEST_P(NavigationValuesAsRead, EveryValueTheRecordsHoldIsWrittenBack) {
    const NavTextCase& c = GetParam();
    VEXAL_DATA_FILE(path, c.file);
    NavSet nav;
    read_file(path, nullptr, nav.get());
    rnxoutopt_t opt{};
    opt.version = c.version;
    opt.systems = ALL_SYSTEMS;
    TempDir dir;
    const std::string out = dir.file("nav.rnx");
    FILE* fp = std::fopen(out.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    const auto orig = nav_records(path);
    // Version 2 files hold one system, named by the file type: N GPS, G
    // GLONASS, H SBAS.
    const char type = orig.empty() ? 'N' : orig[0].id[0];
    if (c.version < 3) opt.systems = type == 'G' ? SYS_GLO : type == 'H' ? SYS_SBS : SYS_GPS;
    if (c.version < 3 && type == 'G') EXPECT_EQ(outrnxgnavh(fp, &opt), 1);
    else if (c.version < 3 && type == 'H') EXPECT_EQ(outrnxhnavh(fp, &opt), 1);
    else EXPECT_EQ(outrnxnavh(fp, &opt, nav.get()), 1);
    for (int i = 0; i < nav->n; i++) outrnxknavb(fp, &opt, &nav->eph[i]);
    for (int i = 0; i < nav->ng; i++) outrnxgnavb(fp, &opt, &nav->geph[i]);
    for (int i = 0; i < nav->ns; i++) outrnxhnavb(fp, &opt, &nav->seph[i]);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(rnxtest::column_faults({out}, c.version), "");

    // Written records by satellite and epoch; a file may hold several of
    // one epoch (Galileo I/NAV and F/NAV, or repeats with other group
    // delays): each original takes the written one it agrees with best.
    std::multimap<std::string, const NavText*> written;
    const auto back = nav_records(out);
    for (const NavText& r : back) written.insert({r.id + " " + r.epoch, &r});
    auto disagreement = [](const NavText& a, const NavText& b) {
        int n = 0;
        for (size_t k = 0; k < a.v.size() && k < b.v.size(); k++) n += std::fabs(a.v[k] - b.v[k]) > std::fabs(a.v[k]) * 1e-11;
        return n;
    };
    int compared = 0, records = 0;
    for (const NavText& o : orig) {
        // Version 2 files name the system by the file type.
        const char sys = c.version < 3 ? (o.id[0] == 'N' ? 'G' : o.id[0] == 'G' ? 'R' : o.id[0] == 'H' ? 'S' : o.id[0])
                                       : o.id[0];
        // Records of satellites beyond the engine's numbering (SBAS S01) are
        // not read.
        if (c.version >= 3 && !sat_from_id(o.id.c_str())) continue;
        auto range = written.equal_range(o.id + " " + o.epoch);
        auto it = range.first;
        for (auto j = range.first; j != range.second; ++j) {
            if (disagreement(o, *j->second) < disagreement(o, *it->second)) it = j;
        }
        if (range.first == range.second) {
            ADD_FAILURE() << o.id << " " << o.epoch << " not written";
            continue;
        }
        records++;
        const NavText w = *it->second;
        const bool kepler = std::strchr("GECJI", sys) != nullptr;
        const size_t n = kepler ? 29 : 15;
        ASSERT_GE(w.v.size(), n) << o.id;
        written.erase(it);
        for (size_t k = 0; k < n; k++) {
            const double a = k < o.v.size() ? o.v[k] : 0.0, b = w.v[k];
            const std::string where = o.id + " " + o.epoch + " value " + std::to_string(k);
            if (kepler) {
                const bool spare = (sys == 'E' && (k == 22 || k == 28)) || (sys == 'C' && (k == 20 || k == 22)) ||
                                   (sys == 'I' && (k == 20 || k == 22 || k == 26 || k == 28));
                if (spare) continue;
                if (k == 23) {
                    const double nominal = sys == 'E' ? sisa_nominal(a) : ura_nominal(a);
                    EXPECT_NEAR(b, nominal, std::fabs(nominal) * 0.015 + 1e-12) << where << " accuracy " << a;
                } else if (k == 27) {
                    const double weeks = (b - a) / 604800.0;
                    EXPECT_NEAR(weeks, std::round(weeks), 1e-9) << where << " transmission time";
                    EXPECT_LE(std::fabs(weeks), 1.0 + 1e-9) << where << " transmission time";
                } else {
                    EXPECT_NEAR(b, a, std::fabs(a) * 1e-11) << where;
                }
            } else {
                if (sys == 'S' && k == 10) {
                    EXPECT_NEAR(b, ura_nominal(a), ura_nominal(a) * 0.015) << where << " accuracy " << a;
                } else if (sys == 'R' && k == 2) {
                    EXPECT_NEAR(std::fmod(b, 86400.0), std::fmod(a, 86400.0), 1e-6) << where << " frame time";
                    if (c.version >= 3) EXPECT_LT(b, 604800.0) << where;
                    else EXPECT_LT(b, 86400.0) << where;
                } else {
                    EXPECT_NEAR(b, a, std::fabs(a) * 1e-11) << where;
                }
            }
            compared++;
        }
    }
    EXPECT_GE(records, c.min_records);
}

INSTANTIATE_TEST_SUITE_P(
    SharedFiles, NavigationValuesAsRead,
    ::testing::Values(NavTextCase{"rinex/nav_v3/gnsstk_rinnav_BDS_D1_test.14n", 3.04, 1},
                      NavTextCase{"rinex/nav_v3/gnsstk_rinnav_BDS_D2_test.14n", 3.04, 1},
                      NavTextCase{"relative/tuwien_rosalia_2025-001_5s/rref001a00.25p", 3.04, 100},
                      NavTextCase{"rinex/nav_v3/orekit_Example_Mixed_Rinex304.n", 3.04, 4},
                      NavTextCase{"rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx", 3.04, 40},
                      NavTextCase{"rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx", 3.04, 6},
                      NavTextCase{"rinex/nav_v3/gnsstk_rinex3_nav_gal.20n", 3.04, 1},
                      NavTextCase{"rinex/nav_v3/orekit_Example_NavIC_Rinex303.n", 3.03, 2},
                      NavTextCase{"rinex/nav_v3/orekit_Example_SBAS_Rinex304.n", 3.04, 1},
                      NavTextCase{"rinex/nav_v3/orekit_Example_QZSS_Rinex304.n", 3.04, 1},
                      NavTextCase{"rinex/nav_v2/gnsslibpy_zim21380.20n", 2.11, 4},
                      NavTextCase{"rinex/nav_v2/amel0010.21g", 2.11, 6}));

// QZSS fit-interval flags: flag 1 (longer than two hours) and flag 0 come
// back as they were in both versions.
TEST(RinexWrite, QzssFitFlagsSurvive) {
    VEXAL_DATA_FILE(path, "rinex/nav_v3/orekit_Example_QZSS_Rinex302.n");  // flag 1 in the file
    NavSet orig;
    read_file(path, nullptr, orig.get());
    ASSERT_GT(orig->n, 0);
    EXPECT_EQ(orig->eph[0].fit, 2.0);
    for (double fit : {1.0, 2.0}) {
        for (double version : {3.04, 3.01}) {
            kepleph_t eph = orig->eph[0];
            eph.fit = fit;
            rnxoutopt_t opt{};
            opt.version = version;
            opt.systems = SYS_QZS;
            TempDir dir;
            const std::string out = dir.file("q.rnx");
            FILE* fp = std::fopen(out.c_str(), "w");
            ASSERT_NE(fp, nullptr);
            ASSERT_EQ(outrnxqnavh(fp, &opt), 1);
            ASSERT_EQ(outrnxknavb(fp, &opt, &eph), 1);
            std::fclose(fp);
            const auto lines = lines_of(vexal::testing::read_file(out));
            // The flag is the second value of the record's last line.
            EXPECT_EQ(lines.back().substr(23, 19),
                      fit == 1.0 ? "  .000000000000E+00" : "  .100000000000E+01");
            NavSet back;
            read_file(out, nullptr, back.get());
            ASSERT_EQ(back->n, 1);
            EXPECT_EQ(back->eph[0].fit, fit) << version;
        }
    }
}

// Navigation header lines against their columns.
TEST(RinexWrite, NavigationHeaderLines) {
    auto nav = std::make_unique<navdata_t>();
    nav->ion_gps[0] = 1.1176e-08;
    nav->utc_gps[0] = -9.3132257462e-10;
    nav->utc_gps[1] = 1.421085472e-14;
    nav->utc_gps[2] = 61440;
    nav->utc_gps[3] = 2107;
    nav->leaps = 18;
    rnxoutopt_t opt{};
    opt.version = 2.11;
    opt.systems = SYS_GPS;
    opt.write_iono = opt.write_time_corr = opt.write_leap_seconds = 1;
    Capture cap;
    ASSERT_EQ(outrnxnavh(cap.fp(), &opt, nav.get()), 1);
    const auto lines = lines_of(cap.text());
    EXPECT_EQ(lines[0], "     2.11" + blanks(11) + "N: GPS NAV DATA" + blanks(25) + "RINEX VERSION / TYPE");
    EXPECT_EQ(lines[2], "    1.1176E-08  0.0000E+00  0.0000E+00  0.0000E+00" + blanks(10) + "ION ALPHA" + blanks(11));
    EXPECT_EQ(lines[4], "    -.931322574620E-09  .142108547200E-13    61440     2107 DELTA-UTC: A0,A1,T,W");
    EXPECT_EQ(lines[5], "    18" + blanks(54) + "LEAP SECONDS" + blanks(8));

    opt.version = 3.04;
    opt.systems = SYS_GPS | SYS_GAL;
    Capture cap3;
    ASSERT_EQ(outrnxnavh(cap3.fp(), &opt, nav.get()), 1);
    const std::string t3 = cap3.text();
    EXPECT_EQ(lines_of(t3)[0], "     3.04" + blanks(11) + "N: GNSS NAV DATA    M: Mixed" + blanks(12) +
                                   "RINEX VERSION / TYPE");
    EXPECT_NE(t3.find("\nGPUT -9.3132257462E-10 1.421085472E-14  61440 2107" + blanks(10) +
                      "TIME SYSTEM CORR    \n"),
              std::string::npos)
        << t3;
    EXPECT_NE(t3.find("\nGAL    0.0000E+00"), std::string::npos);
    EXPECT_EQ(t3.find("QZSA"), std::string::npos);
}

// ---- Versions written and refused ----

// A version the writers do not produce to its definition (RINEX 4, the 2.12
// draft, none at all) is refused by every writer with an error naming it,
// and nothing is written; version 2 has navigation files of GPS, GLONASS
// and SBAS only.
TEST(RinexWrite, VersionsNotWrittenInFullAreRefused) {
    satobs_t o{};
    o.sat = 1;
    o.time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 5.0});
    o.code[0] = CODE_L1C;
    o.P[0] = 2e7;
    kepleph_t eph{};
    eph.sat = 1;
    eph.toc = eph.toe = eph.ttr = o.time;
    gloeph_t geph{};
    geph.sat = sat_from_system(SYS_GLO, 3);
    geph.toe = geph.tof = o.time;
    sbaseph_t seph{};
    seph.sat = sat_from_system(SYS_SBS, 120);
    seph.t0 = seph.tof = o.time;
    auto nav = std::make_unique<navdata_t>();
    for (double version : {4.00, 4.01, 2.12, 3.06, 2.20, 1.00, 0.0, -3.04, double(NAN)}) {
        SCOPED_TRACE(version);
        rnxoutopt_t opt{};
        opt.version = version;
        opt.systems = ALL_SYSTEMS;
        set_types(&opt, 0, {"C1C"});
        TraceCapture trace(1);
        Capture cap;
        EXPECT_EQ(outrnxobsh(cap.fp(), &opt, nav.get()), 0);
        EXPECT_EQ(outrnxobsb(cap.fp(), &opt, &o, 1, 0, 0), 0);
        EXPECT_EQ(outrnxnavh(cap.fp(), &opt, nav.get()), 0);
        EXPECT_EQ(outrnxgnavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxhnavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxlnavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxqnavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxcnavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxinavh(cap.fp(), &opt), 0);
        EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &eph), 0);
        EXPECT_EQ(outrnxgnavb(cap.fp(), &opt, &geph), 0);
        EXPECT_EQ(outrnxhnavb(cap.fp(), &opt, &seph), 0);
        EXPECT_EQ(cap.text(), "");
        char text[64];
        std::snprintf(text, sizeof text, "RINEX version %.2f is not written", version);
        EXPECT_EQ(trace.count(text), 12) << trace.text();
    }

    // Version 2: Galileo, QZSS, BeiDou and NavIC have no navigation file; a
    // GPS file names the other systems asked for and holds GPS alone.
    rnxoutopt_t opt{};
    opt.version = 2.11;
    opt.systems = ALL_SYSTEMS;
    TraceCapture trace;
    for (auto header : {outrnxlnavh, outrnxqnavh, outrnxcnavh, outrnxinavh}) {
        Capture cap;
        EXPECT_EQ(header(cap.fp(), &opt), 0);
        EXPECT_EQ(cap.text(), "");
    }
    Capture cap;
    EXPECT_EQ(outrnxnavh(cap.fp(), &opt, nav.get()), 1);
    EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &eph), 1);
    for (int sys : {SYS_GAL, SYS_QZS, SYS_CMP, SYS_IRN}) {
        kepleph_t other = eph;
        other.sat = sat_from_system(sys, sys == SYS_QZS ? 193 : 5);
        EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &other), 0) << sys;
    }
    EXPECT_EQ(trace.count("no Galileo navigation file"), 1);
    EXPECT_EQ(trace.count("no BeiDou navigation file"), 1);
    EXPECT_EQ(trace.count("holds one system, this one GPS: GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC asked for"), 1)
        << trace.text();
    EXPECT_EQ(lines_of(cap.text()).size(), 3u + 8u);  // the header and the GPS record
}

// Navigation records without a time are never written: a GLONASS entry
// holding only a frequency channel (as RTCM observation messages fill it),
// a Keplerian record without time of clock or ephemeris, an SBAS record
// without reference time.
TEST(RinexWrite, NavigationRecordsWithoutATimeAreNotWritten) {
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = ALL_SYSTEMS;
    const gnsstime_t t = gnsstime_from_calendar({2025, 1, 1, 0, 15, 0.0});
    gloeph_t channel_only{};
    channel_only.sat = sat_from_system(SYS_GLO, 5);
    channel_only.frq = 1;
    kepleph_t no_toe{};
    no_toe.sat = 3;
    no_toe.toc = t;
    sbaseph_t no_t0{};
    no_t0.sat = sat_from_system(SYS_SBS, 123);
    no_t0.tof = t;
    TraceCapture trace;
    Capture cap;
    EXPECT_EQ(outrnxgnavb(cap.fp(), &opt, &channel_only), 0);
    EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &no_toe), 0);
    EXPECT_EQ(outrnxhnavb(cap.fp(), &opt, &no_t0), 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(trace.count("R05: no ephemeris (reference time unset, channel 1 only): not written"), 1) << trace.text();
    EXPECT_EQ(trace.count("G03: no time of clock or ephemeris: not written"), 1);
    EXPECT_EQ(trace.count("S23: no reference time: not written"), 1);
    channel_only.toe = channel_only.tof = t;  // with its ephemeris time it is written
    EXPECT_EQ(outrnxgnavb(cap.fp(), &opt, &channel_only), 1);
    EXPECT_EQ(cap.text().rfind("R05 2025 01 01 00 14 42", 0), 0u) << cap.text();  // UTC
}

// A satellite given by two records of one epoch (a legacy and an MSM message
// of the instant) is written on one line: the later record's values that
// are not empty over the earlier's, its other signals beside them; the
// trace names the satellite and the count says what was replaced.
TEST(RinexWrite, ASatelliteTwiceInAnEpochIsOneLine) {
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = SYS_GPS;
    set_types(&opt, RNX_SYS_GPS, {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "C2L"});
    satobs_t legacy{}, msm{}, other{};
    for (satobs_t* o : {&legacy, &msm, &other}) o->time = gnsstime_from_calendar({2025, 1, 1, 0, 0, 5.0});
    legacy.sat = msm.sat = 5;
    other.sat = 7;
    legacy.code[0] = CODE_L1C, legacy.P[0] = 21000000.125, legacy.L[0] = 110000000.5, legacy.snr[0] = 160;
    legacy.code[1] = CODE_L2W, legacy.P[1] = 21000003.25, legacy.L[1] = 85700000.25;
    msm.code[0] = CODE_L1C, msm.P[0] = 21000000.127, msm.D[0] = -1234.5f;  // a finer pseudorange, a Doppler
    msm.code[1] = CODE_L2L, msm.P[1] = 21000003.5;                        // a signal the legacy record lacks
    other.code[0] = CODE_L1C, other.P[0] = 22000000.0;
    const satobs_t epoch[] = {legacy, other, msm};
    TempDir dir;
    TraceCapture trace;
    const std::string path = dir.file("twice.rnx");
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    rnxoutcount_t count{};
    ASSERT_EQ(outrnxobsh(fp, &opt, nullptr), 1);
    ASSERT_EQ(outrnxobsb(fp, &opt, epoch, 3, 0, 0, &count), 1);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(rnxtest::column_faults({path}, 3.04), "");
    EXPECT_EQ(trace.count("G05 given twice in the epoch: one line, the later record's values over the earlier's (1 replaced"), 1)
        << trace.text();
    EXPECT_EQ(count.merged_records, 1);
    EXPECT_EQ(count.replaced_values, 1);
    EXPECT_EQ(count.values_left_out, 1);
    const std::string text = vexal::testing::read_file(path);
    EXPECT_NE(text.find("\n> 2025 01 01 00 00  5.0000000  0  2"), std::string::npos) << text;
    ObsSet back;
    NavSet nav;
    read_file(path, &back, nav.get());
    ASSERT_EQ(back.obs.n, 2);
    const satobs_t& b = back.obs.data[0];
    EXPECT_EQ(b.sat, 5);
    EXPECT_NEAR(b.P[slot_of_code(b, "1C")], 21000000.127, 1e-6);  // the later value
    EXPECT_NEAR(b.L[slot_of_code(b, "1C")], 110000000.5, 1e-6);   // the earlier, which the later lacks
    EXPECT_NEAR(b.D[slot_of_code(b, "1C")], -1234.5, 1e-3);
    EXPECT_EQ(b.snr[slot_of_code(b, "1C")], 160);
    EXPECT_NEAR(b.P[slot_of_code(b, "2W")], 21000003.25, 1e-6);
    EXPECT_NEAR(b.L[slot_of_code(b, "2W")], 85700000.25, 1e-6);
    EXPECT_NEAR(b.P[slot_of_code(b, "2L")], 21000003.5, 1e-6);
    EXPECT_EQ(back.obs.data[1].sat, 7);
}

// ---- Refused input and failing streams ----

TEST(RinexWriteMalformed, RefusedInputWritesNothing) {
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = SYS_GPS;
    set_types(&opt, RNX_SYS_GPS, {"C1C"});
    satobs_t o{};
    o.sat = 1;
    o.code[0] = CODE_L1C;
    o.P[0] = 2e7;

    Capture cap;
    EXPECT_EQ(outrnxobsb(cap.fp(), &opt, &o, 0, 0, 0), 0);
    EXPECT_EQ(outrnxobsb(cap.fp(), &opt, nullptr, 1, 0, 0), 0);
    for (int bad : {RNX_MAX_OBSTYPE + 1, -1}) {
        opt.obs_type_count[RNX_SYS_GAL] = bad;  // beyond the type table
        EXPECT_EQ(outrnxobsh(cap.fp(), &opt, nullptr), 0);
        EXPECT_EQ(outrnxobsb(cap.fp(), &opt, &o, 1, 0, 0), 0);
    }
    opt.obs_type_count[RNX_SYS_GAL] = 0;

    kepleph_t eph{};
    eph.sat = sat_from_system(SYS_GLO, 3);  // not a Keplerian system
    EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &eph), 0);
    eph.sat = sat_from_system(SYS_GAL, 3);  // not in systems
    EXPECT_EQ(outrnxknavb(cap.fp(), &opt, &eph), 0);
    gloeph_t geph{};
    geph.sat = 5;
    EXPECT_EQ(outrnxgnavb(cap.fp(), &opt, &geph), 0);
    sbaseph_t seph{};
    seph.sat = sat_from_system(SYS_SBS, 120);
    EXPECT_EQ(outrnxhnavb(cap.fp(), &opt, &seph), 0);
    EXPECT_EQ(cap.text(), "");

    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(rnx_sat_id(1, small, sizeof small), 0);
    EXPECT_EQ(small[0], '\0');
    char date[RNX_DATE_SIZE - 1];
    EXPECT_EQ(rnx_date_now(date, sizeof date), 0);
    char id[RNX_SAT_ID_SIZE];
    EXPECT_EQ(rnx_sat_id(0, id, sizeof id), 0);
    EXPECT_EQ(rnx_sat_id(MAX_SAT + 1, id, sizeof id), 0);

    // Texts that fill their whole field (no terminator) stay within it.
    std::memset(opt.marker_name, 'M', sizeof opt.marker_name);
    std::memset(opt.comments[0], 'C', sizeof opt.comments[0]);
    std::memset(opt.obs_types[RNX_SYS_GPS][0], 'L', 4);
    Capture cap2;
    ASSERT_EQ(outrnxobsh(cap2.fp(), &opt, nullptr), 1);
    for (const auto& l : lines_of(cap2.text())) EXPECT_EQ(l.size(), 80u) << l;
}

TEST(RinexWriteMalformed, FailingStreamIsReported) {
    FILE* fp = std::fopen("/dev/full", "w");
    if (!fp) GTEST_SKIP() << "/dev/full not available";
    std::setvbuf(fp, nullptr, _IONBF, 0);
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = SYS_GPS;
    set_types(&opt, RNX_SYS_GPS, {"C1C"});
    satobs_t o{};
    o.sat = 1;
    o.code[0] = CODE_L1C;
    o.P[0] = 2e7;
    kepleph_t eph{};
    eph.sat = 1;
    EXPECT_EQ(outrnxobsh(fp, &opt, nullptr), 0);
    EXPECT_EQ(outrnxobsb(fp, &opt, &o, 1, 0, 0), 0);
    EXPECT_EQ(outrnxnavh(fp, &opt, std::make_unique<navdata_t>().get()), 0);
    EXPECT_EQ(outrnxknavb(fp, &opt, &eph), 0);
    std::fclose(fp);
}

}  // namespace
