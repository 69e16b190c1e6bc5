// Round trip of observation epochs through the RINEX writer for the tests of
// the readers and decoders that produce them (RINEX, RTCM 3, receiver logs):
// the epochs written as a whole file at one version with a type for every
// signal they hold, the file checked by the independent column checker of
// its version (testing/truth/rinex2_columns.py, rinex3_columns.py), read
// back by the RINEX reader, and every value of the epochs looked for in what
// was read: by satellite, time, signal (version 3: its code; version 2: a
// code of the same band, which is all a version 2 type names) and kind,
// the same number in the file's three decimals. What is not found must be what the
// writer counted as left out.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "rinex/rinex.h"
#include "rinex/rinex_write.h"
#include "test_data.h"

namespace rnxtest {

using Epoch = std::vector<satobs_t>;

// Faults the independent column checker of the version finds in the files
// (empty when it accepts them all). The checker runs from an argument
// vector, its report goes to a file of a private folder.
inline std::string column_faults(const std::vector<std::string>& paths, double version) {
    const std::string script = ::vexal::testing::source_dir() +
                               (version < 2.995 ? "/testing/truth/rinex2_columns.py" : "/testing/truth/rinex3_columns.py");
    ::vexal::testing::TempDir dir;
    const std::string report = dir.file("report.txt");
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), paths.begin(), paths.end());
    spawn_io io;
    io.stdout_path = report.c_str();
    std::string errors;
    io.stderr_text = &errors;
    const int status = spawn_program(args, io);
    if (status == 0) return "";
    std::string text;
    if (FILE* fp = std::fopen(report.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) text.append(buf, n);
        std::fclose(fp);
    }
    return text.empty() ? "column checker failed (status " + std::to_string(status) + "): " + errors : text;
}

// Epochs of a set in file order: runs of records of one time.
inline std::vector<Epoch> epochs_of_set(const obsset_t& obs) {
    std::vector<Epoch> epochs;
    for (int i = 0; i < obs.n;) {
        int j = i + 1;
        while (j < obs.n && gnsstime_diff(obs.data[j].time, obs.data[i].time) == 0.0) j++;
        epochs.emplace_back(obs.data + i, obs.data + j);
        i = j;
    }
    return epochs;
}

// Every RINEX 2 observation type: kinds C, P, L, D, S on bands 1, 2, 5, 6,
// 7, 8 (the writer keeps those of the systems written).
inline std::vector<std::string> rinex2_types() {
    std::vector<std::string> types;
    for (char band : std::string("125678")) {
        for (char kind : std::string("CPLDS")) types.push_back(std::string(1, kind) + band);
    }
    return types;
}

// Row of a system in the type tables (G R E J S C I).
inline int row_of(int sys) {
    const int rows[RNX_NUM_SYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_CMP, SYS_IRN};
    for (int r = 0; r < RNX_NUM_SYS; r++) {
        if (rows[r] == sys) return r;
    }
    return -1;
}

// A value as an observation file writes it (three decimals).
inline std::string file_text(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

inline void set_text(char* dst, const char* src) { std::snprintf(dst, RNXOUT_TEXT_LEN, "%s", src); }

// Writer options for the epochs: version, systems, and the types of every
// signal they hold (version 3: C, L, D, S of each code of each system, in
// code order; version 2: every type of rinex2_types).
inline std::unique_ptr<rnxoutopt_t> options_for(const std::vector<Epoch>& epochs, double version, int systems) {
    std::unique_ptr<rnxoutopt_t> opt(new rnxoutopt_t());
    opt->version = version;
    opt->systems = systems;
    set_text(opt->program, "vexal round trip");
    set_text(opt->run_by, "tests");
    set_text(opt->marker_name, "ROUNDTRIP");
    if (version < 2.995) {
        const auto types = rinex2_types();
        opt->obs_type_count[0] = static_cast<int>(types.size());
        for (size_t i = 0; i < types.size(); i++) std::snprintf(opt->obs_types[0][i], 4, "%s", types[i].c_str());
    } else {
        std::set<int> codes[RNX_NUM_SYS];
        for (const Epoch& e : epochs) {
            for (const satobs_t& o : e) {
                const int row = row_of(sat_to_system(o.sat, nullptr));
                if (row < 0) continue;
                for (int s = 0; s < OBS_NUM_SLOTS; s++) {
                    if (o.code[s]) codes[row].insert(o.code[s]);
                }
            }
        }
        for (int r = 0; r < RNX_NUM_SYS; r++) {
            int n = 0;
            for (int code : codes[r]) {
                for (char kind : std::string("CLDS")) {
                    if (n >= RNX_MAX_OBSTYPE - 1) break;
                    std::snprintf(opt->obs_types[r][n++], 4, "%c%s", kind,
                                  obscode_to_text(static_cast<uint8_t>(code), nullptr));
                }
            }
            opt->obs_type_count[r] = n;
        }
    }
    bool first = true;
    for (const Epoch& e : epochs) {
        if (e.empty()) continue;
        if (first || gnsstime_diff(e[0].time, opt->time_first) < 0) opt->time_first = e[0].time;
        if (first || gnsstime_diff(e[0].time, opt->time_last) > 0) opt->time_last = e[0].time;
        first = false;
    }
    return opt;
}

struct RoundTrip {
    double version_read = 0;  // the version of the file written, as read back
    int64_t values = 0;       // values of the epochs of the systems written
    int64_t missing = 0;      // of those, not found in the file read back
    int64_t flags_differ = 0; // loss-of-lock or quality of a phase found by its code, differing
    int records_read = 0;
    rnxoutcount_t count{};    // what the writer reported as left out
    std::string faults;       // the column checker's report
    std::string first_missing;
};

// A value of slot s of a record, by kind ('C' pseudorange, 'L', 'D', 'S' in
// dB-Hz); 0 when absent.
inline double value_of(const satobs_t& o, char kind, int s) {
    switch (kind) {
        case 'C': return o.P[s];
        case 'L': return o.L[s];
        case 'D': return o.D[s];
        default: return o.snr[s] * 0.25;
    }
}

// Writes the epochs as a file at `path`, checks it, reads it back and looks
// for every value. Epochs whose first record carries a time mark are written
// with the event flag.
inline RoundTrip round_trip(const std::vector<Epoch>& epochs, const navdata_t* nav, double version, int systems,
                            const std::string& path) {
    RoundTrip rt;
    auto opt = options_for(epochs, version, systems);
    FILE* fp = std::fopen(path.c_str(), "w");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return rt;
    EXPECT_EQ(outrnxobsh(fp, opt.get(), nav), 1);
    for (const Epoch& e : epochs) {
        if (e.empty()) continue;
        const int flag = e[0].event_time.time != 0 ? 5 : 0;
        EXPECT_EQ(outrnxobsb(fp, opt.get(), e.data(), static_cast<int>(e.size()), flag, 0, &rt.count), 1);
    }
    EXPECT_EQ(std::fclose(fp), 0);
    rt.faults = column_faults({path}, version);

    obsset_t back{};
    auto nav2 = std::make_unique<navdata_t>();
    stainfo_t sta{};
    readrnx(path.c_str(), 1, "", &back, nav2.get(), &sta);
    rt.records_read = back.n;
    if (FILE* h = std::fopen(path.c_str(), "r")) {
        char line[128] = "";
        if (std::fgets(line, sizeof line, h)) rt.version_read = std::atof(line);
        std::fclose(h);
    }

    // Records read, by satellite and time (1 us steps; neighbours searched).
    std::map<std::pair<int, long long>, std::vector<const satobs_t*>> read;
    const gnsstime_t t0 = epochs.empty() || epochs[0].empty() ? gnsstime_t{0, 0.0} : epochs[0][0].time;
    auto key_time = [&](gnsstime_t t) { return std::llround(gnsstime_diff(t, t0) * 1e6); };
    for (int i = 0; i < back.n; i++) read[{back.data[i].sat, key_time(back.data[i].time)}].push_back(&back.data[i]);
    const bool v2 = version < 2.995;
    auto band_of = [](uint8_t code) { return obscode_to_text(code, nullptr)[0]; };

    for (const Epoch& e : epochs) {
        for (const satobs_t& o : e) {
            if (!(sat_to_system(o.sat, nullptr) & systems)) continue;
            std::vector<const satobs_t*> found;
            for (long long dk = -1; dk <= 1; dk++) {
                auto it = read.find({o.sat, key_time(o.time) + dk});
                if (it != read.end()) found.insert(found.end(), it->second.begin(), it->second.end());
            }
            for (int s = 0; s < OBS_NUM_SLOTS; s++) {
                for (char kind : std::string("CLDS")) {
                    const double v = value_of(o, kind, s);
                    if (v == 0.0) continue;
                    rt.values++;
                    bool hit = false;
                    for (const satobs_t* b : found) {
                        for (int t = 0; t < OBS_NUM_SLOTS && !hit; t++) {
                            if (!o.code[s] || !b->code[t]) continue;
                            const bool same = v2 ? band_of(o.code[s]) == band_of(b->code[t]) : o.code[s] == b->code[t];
                            // The same number in the file's three decimals.
                            if (!same || value_of(*b, kind, t) == 0.0 || file_text(value_of(*b, kind, t)) != file_text(v))
                                continue;
                            hit = true;
                            if (kind == 'L' && o.code[s] == b->code[t] &&
                                ((b->lli[t] & 3) != (o.lli[s] & 3) ||
                                 (!v2 && o.phase_quality[s] >= 1 && o.phase_quality[s] <= 9 &&
                                  b->phase_quality[t] != o.phase_quality[s])))
                                rt.flags_differ++;
                        }
                    }
                    if (!hit) {
                        rt.missing++;
                        if (rt.first_missing.empty()) {
                            char id[8];
                            rt.first_missing = std::string(sat_to_id(o.sat, id)) + " " + kind +
                                               obscode_to_text(o.code[s], nullptr) + " " + std::to_string(v) + " at " +
                                               std::to_string(gnsstime_diff(o.time, t0)) + " s";
                        }
                    }
                }
            }
        }
    }
    free_obsset(&back);
    return rt;
}

}  // namespace rnxtest
