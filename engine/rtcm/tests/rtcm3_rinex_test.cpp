// RTCM 3 streams written as RINEX: the observation epochs and the
// navigation records that the decoders fill, through the RINEX writers and
// back through the RINEX readers, for the shared RTCM 3 captures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "rinex/rinex.h"
#include "rinex/tests/rinex_roundtrip.h"
#include "rtcm/rtcm.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

constexpr int ALL_SYSTEMS = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
constexpr int NOT_IN_RINEX2 = SYS_QZS | SYS_CMP | SYS_IRN;

struct Control {
    std::unique_ptr<rtcmctr_t> rtcm{new rtcmctr_t()};
    Control() {
        EXPECT_EQ(init_rtcm(rtcm.get(), nullptr), 1);
        // A fixed reference time, so that nothing depends on the day the
        // test runs (the captures' weeks are resolved near it).
        rtcm->time = gnsstime_from_gpsweek(2100, 302400.0);
    }
    ~Control() { free_rtcm(rtcm.get()); }
    rtcmctr_t* operator->() { return rtcm.get(); }
    rtcmctr_t* get() { return rtcm.get(); }
};

// The epochs of a capture as a converter gathers them: each completed
// observation buffer, and the buffers of one instant (a legacy and an MSM
// message of the same epoch) joined into one epoch.
std::vector<rnxtest::Epoch> decode_epochs(Control& ctl, const std::string& path) {
    std::vector<rnxtest::Epoch> epochs;
    FILE* fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return epochs;
    for (int status; (status = input_rtcm3f(ctl.get(), fp)) != RTCM_EOF;) {
        if (status != RTCM_OBS || ctl->obs.n <= 0) continue;
        rnxtest::Epoch e(ctl->obs.data, ctl->obs.data + ctl->obs.n);
        if (!epochs.empty() && gnsstime_diff(epochs.back()[0].time, e[0].time) == 0.0)
            epochs.back().insert(epochs.back().end(), e.begin(), e.end());
        else
            epochs.push_back(e);
    }
    std::fclose(fp);
    return epochs;
}

int64_t values_of_systems(const std::vector<rnxtest::Epoch>& epochs, int systems) {
    int64_t n = 0;
    for (const auto& e : epochs) {
        for (const satobs_t& o : e) {
            if (!(sat_to_system(o.sat, nullptr) & systems)) continue;
            for (int s = 0; s < OBS_NUM_SLOTS; s++) n += (o.P[s] != 0) + (o.L[s] != 0) + (o.D[s] != 0) + (o.snr[s] != 0);
        }
    }
    return n;
}

// Satellites given twice in one epoch.
int doubled_satellites(const std::vector<rnxtest::Epoch>& epochs) {
    int n = 0;
    for (const auto& e : epochs) {
        for (size_t i = 0; i < e.size(); i++) {
            for (size_t j = 0; j < i; j++) n += e[i].sat == e[j].sat;
        }
    }
    return n;
}

struct StreamCase {
    const char* file;
    int64_t min_values;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.file; }

class Rtcm3ToRinex : public ::testing::TestWithParam<StreamCase> {};

// The observations of a capture written at every version come back value
// for value (signal by signal, by the independent column checker's
// approval) or are counted as left out; a satellite given by a legacy and
// an MSM message of one instant is one line. The navigation records the
// stream filled are written as a mixed file: only records with a time, so
// no "1970" record for the GLONASS entries that observation messages fill
// with a frequency channel alone.
TEST_P(Rtcm3ToRinex, ObservationsAndNavigationComeBack) {
    const StreamCase& c = GetParam();
    VEXAL_DATA_FILE(path, std::string("binary/rtcm3/") + c.file);
    Control ctl;
    const auto epochs = decode_epochs(ctl, path);
    const int64_t not_in_v2 = values_of_systems(epochs, NOT_IN_RINEX2);
    const int doubled = doubled_satellites(epochs);
    for (double version : {2.11, 3.02, 3.03, 3.04, 3.05}) {
        SCOPED_TRACE("written as " + std::to_string(version));
        vexal::testing::TempDir dir;
        TraceCapture trace;
        const auto rt = rnxtest::round_trip(epochs, &ctl->nav, version, ALL_SYSTEMS, dir.file("out.obs"));
        EXPECT_EQ(rt.faults, "");
        EXPECT_GE(rt.values, c.min_values);
        EXPECT_EQ(rt.missing, rt.count.values_left_out) << "first value not found: " << rt.first_missing;
        EXPECT_EQ(rt.flags_differ, 0);
        EXPECT_EQ(rt.count.merged_records, doubled);
        EXPECT_EQ(trace.count("given twice in the epoch: one line"), doubled);
        if (version < 3) {
            EXPECT_EQ(rt.count.undefined_system_values, not_in_v2);
        } else {
            EXPECT_EQ(rt.count.undefined_system_values, 0);
            EXPECT_EQ(rt.count.values_left_out, rt.count.replaced_values);
        }
    }

    // Navigation records the stream filled, as one mixed file.
    int with_time = 0, channel_only = 0;
    for (int i = 0; i < ctl->nav.n; i++) with_time += ctl->nav.eph[i].sat != 0 && ctl->nav.eph[i].toe.time != 0;
    for (int i = 0; i < ctl->nav.ng; i++) {
        const gloeph_t& g = ctl->nav.geph[i];
        if (!g.sat) continue;
        (g.toe.time ? with_time : channel_only)++;
    }
    rnxoutopt_t opt{};
    opt.version = 3.04;
    opt.systems = ALL_SYSTEMS;
    vexal::testing::TempDir dir;
    const std::string nav_path = dir.file("out.nav");
    FILE* fp = std::fopen(nav_path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    TraceCapture trace;
    ASSERT_EQ(outrnxnavh(fp, &opt, &ctl->nav), 1);
    int written = 0;
    for (int i = 0; i < ctl->nav.n; i++) written += outrnxknavb(fp, &opt, &ctl->nav.eph[i]);
    for (int i = 0; i < ctl->nav.ng; i++) written += outrnxgnavb(fp, &opt, &ctl->nav.geph[i]);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(written, with_time);
    EXPECT_EQ(trace.count("no ephemeris (reference time unset"), channel_only);
    const std::string text = vexal::testing::read_file(nav_path);
    EXPECT_EQ(text.find(" 1970 "), std::string::npos) << text;
    EXPECT_EQ(rnxtest::column_faults({nav_path}, 3.04), "");
    auto back = std::make_unique<navdata_t>();
    stainfo_t sta{};
    readrnx(nav_path.c_str(), 1, "", nullptr, back.get(), &sta);
    EXPECT_EQ(back->n + back->ng, with_time);
    free_navdata(back.get(), NAV_ALL);
}

INSTANTIATE_TEST_SUITE_P(
    SharedCaptures, Rtcm3ToRinex,
    ::testing::Values(StreamCase{"gnssconv_1012_first.rtcm", 1000}, StreamCase{"gnssconv_mixed-msm-legacy.rtcm", 100},
                      StreamCase{"gnssconv_msm.rtcm", 100}, StreamCase{"gnssconv_msm7.rtcm", 100},
                      StreamCase{"gnssconv_piksi-5Hz.rtcm3", 100}, StreamCase{"gnssconv_jenoba-jrr32m.rtcm3", 100},
                      StreamCase{"gnssconv_glo_day_rollover.rtcm", 100}, StreamCase{"gnssconv_sept.rtcm", 100},
                      StreamCase{"gnssconv_trimble.rtcm", 100}, StreamCase{"gnssconv_leica.rtcm", 100},
                      StreamCase{"gnssconv_javad.rtcm", 100}, StreamCase{"gnssconv_topcon.rtcm", 100},
                      StreamCase{"gnssconv_hemi.rtcm", 100}, StreamCase{"gnssconv_navcom.rtcm", 100},
                      StreamCase{"gnssconv_geo++_TRM.rtcm", 100}, StreamCase{"gnssconv_geo++_SEP1.rtcm", 100},
                      StreamCase{"gnssconv_test_glo_eph.rtcm", 0}, StreamCase{"gnssconv_test_gal_eph.rtcm", 0},
                      StreamCase{"gnssconv_test_bds_eph.rtcm", 0}, StreamCase{"gpsd_ublox-f9p-rtcm.log", 100},
                      StreamCase{"gpsd_ublox-zed-f9t-rtcm3.log", 100}, StreamCase{"pyrtcm_pygpsdata-MIXED-RTCM3.log", 100},
                      StreamCase{"pyrtcm_pygpsdata-NTRIP-USCL00CHL0.log", 0}, StreamCase{"gnssconv_geo++_LEI.rtcm", 100},
                      StreamCase{"gnssconv_geo++_JAV.rtcm", 100}));

}  // namespace
