// Receiver decoding speed: MB per second of a u-blox capture through the
// file entry (input_ubxf, one message per call) and the byte entry
// (input_ubx), on the 5-minute ZED-F9T capture (1 Hz RXM-RAWX of GPS,
// GLONASS, Galileo, BeiDou, QZSS and SBAS with navigation messages),
// unpacked into memory and into a temporary file; and through the file
// entry (input_rawf) the Septentrio SBF measurement capture repeated, and
// the 30-minute UofC RINEX epochs written as NovAtel OEM4 RANGECMPB logs
// and as BINEX 0x7F-05 records by the tests' writers.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../engine/rcv/tests/rcv_writers.h"
#include "rcv/rcv.h"

namespace {

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// The unpacked capture; empty when the data file is missing.
const std::string& capture() {
    static const std::string bytes = [] {
        std::string out;
        const std::string path = data_folder() + "/binary/ubx/navsol_F9T-L2-5min.ubx.gz";
        gzFile gz = gzopen(path.c_str(), "rb");
        if (!gz) return out;
        char buff[65536];
        for (int n; (n = gzread(gz, buff, sizeof buff)) > 0;) out.append(buff, static_cast<size_t>(n));
        gzclose(gz);
        return out;
    }();
    return bytes;
}

// Bytes in a temporary file, removed at exit ("" when it cannot be written).
std::string temporary_file(const std::string& bytes) {
    static std::vector<std::string> made;
    char name[] = "/tmp/rcv_bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string();
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (made.empty()) {
        std::atexit([] {
            for (const std::string& f : made) std::remove(f.c_str());
        });
    }
    made.push_back(name);
    return ok ? std::string(name) : std::string();
}

// The capture as a temporary file.
const std::string& capture_file() {
    static const std::string path = capture().empty() ? std::string() : temporary_file(capture());
    return path;
}

// Decodes the whole capture once per iteration with `decode` (which gives
// the epochs it saw) and reports the bytes and epochs per second.
template <typename Decode>
void run(benchmark::State& state, bool need_file, Decode decode) {
    if (capture().empty() || (need_file && capture_file().empty())) {
        state.SkipWithError("test data missing: binary/ubx/navsol_F9T-L2-5min.ubx.gz");
        return;
    }
    auto raw = std::make_unique<rawctrl_t>();
    int64_t epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), RAWFMT_UBX, nullptr);
        epochs += decode(raw.get());
        free_raw(raw.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(capture().size()));
    state.counters["epochs/s"] =
        benchmark::Counter(static_cast<double>(epochs), benchmark::Counter::kIsRate);
}

void BM_UbxFileEntry(benchmark::State& state) {
    run(state, true, [](rawctrl_t* raw) {
        int64_t epochs = 0;
        FILE* fp = std::fopen(capture_file().c_str(), "rb");
        for (int r; (r = input_ubxf(raw, fp)) != RAW_EOF;) epochs += r == RAW_OBS;
        std::fclose(fp);
        return epochs;
    });
}
BENCHMARK(BM_UbxFileEntry)->Unit(benchmark::kMillisecond);

void BM_UbxByteEntry(benchmark::State& state) {
    run(state, false, [](rawctrl_t* raw) {
        int64_t epochs = 0;
        for (char c : capture()) epochs += input_ubx(raw, static_cast<uint8_t>(c)) == RAW_OBS;
        return epochs;
    });
}
BENCHMARK(BM_UbxByteEntry)->Unit(benchmark::kMillisecond);

// A stream of one format for the file entry: its bytes and temporary file.
struct Stream {
    int format = 0;
    std::string bytes;
    std::string path;
};

Stream make_stream(int format, std::string bytes) {
    Stream s;
    s.format = format;
    s.bytes = std::move(bytes);
    if (!s.bytes.empty()) s.path = temporary_file(s.bytes);
    return s;
}

const std::vector<rcvtest::Epoch>& uofc_epochs() {
    static const std::vector<rcvtest::Epoch> epochs =
        rcvtest::rinex_epochs(data_folder() + "/relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o", 0);
    return epochs;
}

// Decodes the whole stream once per iteration through input_rawf and
// reports bytes and epochs per second.
void run_file_entry(benchmark::State& state, const Stream& s, const char* missing) {
    if (s.path.empty()) {
        state.SkipWithError(missing);
        return;
    }
    auto raw = std::make_unique<rawctrl_t>();
    int64_t epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), s.format, nullptr);
        FILE* fp = std::fopen(s.path.c_str(), "rb");
        for (int r; (r = input_rawf(raw.get(), s.format, fp)) != RAW_EOF;) epochs += r == RAW_OBS;
        std::fclose(fp);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.bytes.size()));
    state.counters["epochs/s"] = benchmark::Counter(static_cast<double>(epochs), benchmark::Counter::kIsRate);
}

void BM_SbfFileEntry(benchmark::State& state) {
    static const Stream s = [] {
        std::string one;
        if (FILE* fp = std::fopen((data_folder() + "/binary/sbf/pysbf2_pygpsdata_x5_measurements.log").c_str(), "rb")) {
            char buff[4096];
            for (size_t n; (n = std::fread(buff, 1, sizeof buff, fp)) > 0;) one.append(buff, n);
            std::fclose(fp);
        }
        std::string bytes;
        for (int i = 0; !one.empty() && i < 1000; i++) bytes += one;  // 3.2 MB
        return make_stream(RAWFMT_SEPT, bytes);
    }();
    run_file_entry(state, s, "test data missing: binary/sbf/pysbf2_pygpsdata_x5_measurements.log");
}
BENCHMARK(BM_SbfFileEntry)->Unit(benchmark::kMillisecond);

void BM_Oem4RangecmpFileEntry(benchmark::State& state) {
    static const Stream s = [] {
        std::string bytes;
        for (const rcvtest::Epoch& e : uofc_epochs()) {
            int week = 0;
            const double tow = gnsstime_to_gpsweek(e.time, &week);
            bytes += rcvtest::oem4_frame(140, rcvtest::oem4_rangecmp_body(e, 100.0), week, tow);
        }
        return make_stream(RAWFMT_OEM4, bytes);
    }();
    run_file_entry(state, s, "test data missing: relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
}
BENCHMARK(BM_Oem4RangecmpFileEntry)->Unit(benchmark::kMillisecond);

void BM_BinexObservationFileEntry(benchmark::State& state) {
    static const Stream s = [] {
        std::string bytes;
        for (const rcvtest::Epoch& e : uofc_epochs()) bytes += rcvtest::binex_obs_record(e);
        return make_stream(RAWFMT_BINEX, bytes);
    }();
    run_file_entry(state, s, "test data missing: relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
}
BENCHMARK(BM_BinexObservationFileEntry)->Unit(benchmark::kMillisecond);

}  // namespace
