// Raw-data control record: initial state, release and the routing of
// receiver formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {


}  // namespace

TEST(RawControl, FormatsWithoutADecoderHereTakeEveryByteAndGiveEndOfInputForFiles) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_rawx.ubx");
    const std::string bytes = vexal::testing::read_file(path);
    // The input is a u-blox capture. NVS does have a decoder, but finds no frame of its own in
    // these bytes. The bare numbers, 99 and -1 among them, check that codes without a decoder are
    // routed to a harmless result.
    struct Case {
        int format;
        int file_result;  // first call of the file entry
    } cases[] = {{RAWFMT_RTCM2, RAW_EOF}, {RAWFMT_RTCM3, RAW_EOF}, {RAWFMT_SS2, RAW_EOF},
                 {RAWFMT_CRES, RAW_EOF},  {RAWFMT_STQ, RAW_EOF},   {RAWFMT_GW10, RAW_EOF},
                 {RAWFMT_JAVAD, RAW_EOF}, {RAWFMT_NVS, RAW_EOF},   {RAWFMT_LEXR, RAW_NONE},
                 {18, RAW_EOF},           {22, RAW_EOF},           {99, RAW_EOF},
                 {-1, RAW_EOF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Raw raw(c.format);
        int nonzero = 0;
        // Each byte must return 0. Counting the exceptions gives one check per format instead of
        // one per byte.
        for (char b : bytes) nonzero += input_raw(raw.get(), c.format, static_cast<uint8_t>(b)) != 0;
        EXPECT_EQ(nonzero, 0);
        // The file is opened again for each format, so every first call starts at the beginning of
        // the data.
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(input_rawf(raw.get(), c.format, fp), c.file_result);
        std::fclose(fp);
        EXPECT_EQ(raw->obs_data.n, 0);
    }
    // The same bytes routed as u-blox give both epochs.
    Raw ubx(RAWFMT_UBX);
    // This is the control for the loop above: it shows that the capture holds decodable epochs and
    // that the zeros came from the routing.
    int epochs = 0;
    for (char b : bytes) epochs += input_raw(ubx.get(), RAWFMT_UBX, static_cast<uint8_t>(b)) == 1;
    EXPECT_EQ(epochs, 2);
}

TEST(RawControl, InitialisedRecordHoldsEmptyTablesAndTheCarrierWavelengths) {
    // 408 characters are more than the option field takes. The first 255 must be kept and
    // terminated, without writing past the field.
    const std::string long_opt = "-EPHALL " + std::string(400, 'x');
    Raw raw(RAWFMT_UBX, long_opt.c_str());
    const navdata_t& nav = raw->nav_data;
    EXPECT_EQ(nav.n, MAX_SAT);
    EXPECT_EQ(nav.na, MAX_SAT);
    EXPECT_EQ(nav.ng, NAV_GLO_SLOTS);
    EXPECT_EQ(nav.ns, SBAS_SEPH_ENTRIES);
    EXPECT_EQ(raw->obs_data.nmax, RAW_MAX_OBS);
    EXPECT_EQ(raw->obs_pending.nmax, RAW_MAX_OBS);
    for (int i = 0; i < MAX_SAT; i++) {
        // Zero is a valid issue number, so -1 marks an entry that holds no ephemeris yet.
        EXPECT_EQ(nav.eph[i].iode, -1);
        EXPECT_EQ(nav.eph[i].iodc, -1);
        EXPECT_EQ(nav.alm[i].health, -1);
        EXPECT_EQ(nav.alm[i].week, 0);
    }
    for (int i = 0; i < NAV_GLO_SLOTS; i++) EXPECT_EQ(nav.geph[i].iode, -1);
    EXPECT_EQ(raw->day_ms, -1);
    EXPECT_EQ(raw->format, RAWFMT_UBX);
    EXPECT_EQ(std::string(raw->rcv_opt), long_opt.substr(0, 255));
    // The options contain no -TADJ, so no time adjuster may be created.
    EXPECT_EQ(raw->time_adj, nullptr);

    struct Wavelength {
        int sat;
        double l1, l2, l5;
    } rows[] = {
        {sat_from_system(SYS_GPS, 5), CLIGHT / 1575.42e6, CLIGHT / 1227.60e6, CLIGHT / 1176.45e6},
        {sat_from_system(SYS_GLO, 5), CLIGHT / 1602.0e6, CLIGHT / 1246.0e6, 0.0},
        {sat_from_system(SYS_SBS, 133), CLIGHT / 1575.42e6, CLIGHT / 1227.60e6,
         CLIGHT / 1176.45e6},
    };
    for (const Wavelength& w : rows) {
        EXPECT_DOUBLE_EQ(nav.lam[w.sat - 1][0], w.l1) << w.sat;
        EXPECT_DOUBLE_EQ(nav.lam[w.sat - 1][1], w.l2) << w.sat;
        EXPECT_DOUBLE_EQ(nav.lam[w.sat - 1][2], w.l5) << w.sat;
    }
}

TEST(RawControl, InitialiseReleaseAndInitialiseAgainWithATimeAdjuster) {
    // The record is handled without the Raw helper because the test makes the init and release
    // calls itself. free_raw frees what the record owns but not the record, so its fields can
    // still be read afterwards.
    auto raw = std::make_unique<rawctrl_t>();
    ASSERT_EQ(init_raw(raw.get(), RAWFMT_UBX, "-TADJ=1:linear"), 1);
    EXPECT_NE(raw->time_adj, nullptr);
    free_raw(raw.get());
    EXPECT_EQ(raw->time_adj, nullptr);
    // The pointers must be null after the release, since the second free_raw at the end relies on
    // that.
    EXPECT_EQ(raw->obs_data.data, nullptr);
    EXPECT_EQ(raw->nav_data.eph, nullptr);
    EXPECT_EQ(raw->nav_data.n, 0);
    ASSERT_EQ(init_raw(raw.get(), RAWFMT_UBX, nullptr), 1);
    // Null options must leave an empty string, not the -TADJ text of the first initialisation.
    EXPECT_EQ(raw->rcv_opt[0], '\0');
    free_raw(raw.get());
    free_raw(raw.get());  // a second release finds nothing to free
}

TEST(RawControl, PrivateStatesOfRt17SbfAndCmrLiveFromInitialisationToRelease) {
    for (int format : {RAWFMT_RT17, RAWFMT_SEPT, RAWFMT_CMR}) {
        SCOPED_TRACE(format);
        auto raw = std::make_unique<rawctrl_t>();
        ASSERT_EQ(init_raw(raw.get(), format, nullptr), 1);
        // These three formats keep decoder state of their own behind rcv_state, created by
        // init_raw and cleared by free_raw.
        EXPECT_NE(raw->rcv_state, nullptr);
        free_raw(raw.get());
        EXPECT_EQ(raw->rcv_state, nullptr);
        free_raw(raw.get());
    }
    // Another format's record has none, and the Trimble entries take its
    // bytes without one.
    Raw ubx(RAWFMT_UBX);
    EXPECT_EQ(ubx->rcv_state, nullptr);
    // On a record of another format both calls report success but attach no state.
    EXPECT_EQ(init_rt17pkt(ubx.get()), 1);
    EXPECT_EQ(init_cmr(ubx.get()), 1);
    EXPECT_EQ(ubx->rcv_state, nullptr);
    // This is a complete packet, not noise: the sum 0x00 + 0x93 + 0x01 + 0x00 = 0x94 matches the
    // checksum byte before the final 0x03. Both entries therefore get through a whole packet with
    // rcv_state null.
    for (uint8_t b : {0x02, 0x00, 0x93, 0x01, 0x00, 0x94, 0x03}) {
        EXPECT_EQ(input_cmrpkt(ubx.get(), b), 0);
        EXPECT_EQ(input_rt17pkt(ubx.get(), b), 0);
    }
    EXPECT_EQ(update_cmrrover(ubx.get(), nullptr, nullptr), 0);
}

TEST(RawControl, FormatNamesFollowTheCodes) {
    EXPECT_STREQ(raw_format_name(RAWFMT_RTCM2), "RTCM 2");
    EXPECT_STREQ(raw_format_name(RAWFMT_UBX), "u-blox");
    EXPECT_STREQ(raw_format_name(RAWFMT_TERSUS), "TERSUS");
    EXPECT_STREQ(raw_format_name(RAWFMT_LEXR), "LEX Receiver");
    EXPECT_STREQ(raw_format_name(22), "NMEA 0183");
    // Codes without a name give an empty string and not a null pointer, so callers can print the
    // result directly. 22 is the last named code, and 0 and 23 lie on either side of the range.
    EXPECT_STREQ(raw_format_name(0), "");
    EXPECT_STREQ(raw_format_name(23), "");
}
