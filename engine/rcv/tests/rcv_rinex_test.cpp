// Receiver logs written as RINEX: the observation epochs of the shared
// u-blox, Septentrio SBF, Javad GREIS, SkyTraq and SuperStar II captures
// through the RINEX writer at every version and back through the RINEX
// reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "rcv_test_support.h"
#include "rinex/tests/rinex_roundtrip.h"
#include "test_data.h"

namespace {

using rcvtest::ClockAt;
using rcvtest::Raw;

constexpr int ALL_SYSTEMS = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
constexpr int NOT_IN_RINEX2 = SYS_QZS | SYS_CMP | SYS_IRN;

struct LogCase {
    const char* file;
    int format;
    int year, month, day;  // the capture's date, for the decoders' week
    int64_t min_values;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.file; }

class ReceiverLogToRinex : public ::testing::TestWithParam<LogCase> {};

// Every value of the decoded epochs comes back from the file written at each
// version (accepted by the independent column checker), or is counted as
// left out: in version 3 nothing, in version 2 the QZSS, BeiDou and NavIC
// values and what one band's single column per kind cannot hold.
TEST_P(ReceiverLogToRinex, EveryValueComesBackOrIsCounted) {
    const LogCase& c = GetParam();
    VEXAL_DATA_FILE(path, std::string("binary/") + c.file);
    const ClockAt clock(c.year, c.month, c.day);
    Raw raw(c.format);
    // Captures without a date message (GREIS) take the date given.
    raw->msg_time = gnsstime_utc_to_gps(gnsstime_from_calendar(
        {static_cast<double>(c.year), static_cast<double>(c.month), static_cast<double>(c.day), 12.0, 0.0, 0.0}));
    std::vector<rnxtest::Epoch> epochs;
    rcvtest::run_format_file(raw.get(), c.format, path, [&](int r) {
        if (r == RAW_OBS && raw->obs_data.n > 0)
            epochs.emplace_back(raw->obs_data.data, raw->obs_data.data + raw->obs_data.n);
    });
    int64_t not_in_v2 = 0, no_phase_or_range = 0;
    for (const auto& e : epochs) {
        for (const satobs_t& o : e) {
            int64_t values = 0, dop_snr = 0;
            for (int s = 0; s < OBS_NUM_SLOTS; s++) {
                values += (o.P[s] != 0) + (o.L[s] != 0) + (o.D[s] != 0) + (o.snr[s] != 0);
                dop_snr += (o.D[s] != 0) + (o.snr[s] != 0);
            }
            if (sat_to_system(o.sat, nullptr) & NOT_IN_RINEX2) not_in_v2 += values;
            if (obs_values_empty(&o)) no_phase_or_range += dop_snr;
        }
    }
    for (double version : {2.11, 3.02, 3.03, 3.04, 3.05}) {
        SCOPED_TRACE("written as " + std::to_string(version));
        vexal::testing::TempDir dir;
        const auto rt = rnxtest::round_trip(epochs, &raw->nav_data, version, ALL_SYSTEMS, dir.file("out.obs"));
        EXPECT_EQ(rt.faults, "");
        EXPECT_GE(rt.values, c.min_values);
        EXPECT_EQ(rt.missing, rt.count.values_left_out) << "first value not found: " << rt.first_missing;
        EXPECT_EQ(rt.flags_differ, 0);
        if (version < 3) {
            EXPECT_EQ(rt.count.undefined_system_values, not_in_v2);
        } else {
            EXPECT_EQ(rt.count.undefined_system_values, 0);
            EXPECT_EQ(rt.count.values_left_out, no_phase_or_range + rt.count.replaced_values);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SharedCaptures, ReceiverLogToRinex,
    ::testing::Values(LogCase{"ubx/gnssconv_rxm_rawx.ubx", RAWFMT_UBX, 2020, 1, 22, 200},
                      LogCase{"ubx/gpsd_ublox-neo-m8t.log", RAWFMT_UBX, 2020, 6, 10, 100},
                      LogCase{"ubx/pyubx2_pygpsdata-RXMRAWX.log", RAWFMT_UBX, 2021, 1, 1, 100},
                      LogCase{"sbf/pysbf2_pygpsdata_x5_measurements.log", RAWFMT_SEPT, 2025, 5, 19, 100},
                      LogCase{"javad_greis/gpsd_greis-raw-2m.log", RAWFMT_JAVAD, 2018, 11, 10, 20000},
                      LogCase{"skytraq/gpsd_skytraq-bin.log", RAWFMT_STQ, 2016, 3, 30, 40},
                      LogCase{"novatel_superstar2/gpsd_superstar2.log", RAWFMT_SS2, 2021, 1, 1, 10}));

}  // namespace
