// Receiver decoding speed: MB per second of receiver data through the file
// entries (one message per call) and, for u-blox, the byte entry:
// - u-blox: the 5-minute ZED-F9T capture (1 Hz RXM-RAWX of GPS, GLONASS,
//   Galileo, BeiDou, QZSS and SBAS with navigation messages), unpacked;
// - Javad GREIS: the 2-minute capture of raw measurements;
// - SkyTraq and Superstar II: their small captures repeated to about 1 MB;
// - NVS BINR: synthetic 1 Hz raw measurements of 22 satellites (about 1 MB);
// - Septentrio SBF: the measurement capture repeated (3.2 MB);
// - NovAtel OEM4 RANGECMPB and BINEX 0x7F-05: the 30-minute UofC RINEX
//   epochs written by the tests' writers.
// Each input is held in memory and in a temporary file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../engine/rcv/tests/raw_frames.h"
#include "../engine/rcv/tests/rcv_writers.h"
#include "rcv/rcv.h"

namespace {

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// The bytes of a data file (gzip or plain); empty when it is missing.
std::string read_data(const std::string& relative) {
    std::string out;
    gzFile gz = gzopen((data_folder() + "/" + relative).c_str(), "rb");
    if (!gz) return out;
    char buff[65536];
    for (int n; (n = gzread(gz, buff, sizeof buff)) > 0;) out.append(buff, static_cast<size_t>(n));
    gzclose(gz);
    return out;
}

std::string repeated(const std::string& bytes, size_t target) {
    std::string out;
    while (!bytes.empty() && out.size() < target) out += bytes;
    return out;
}

void put_le(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; i++) s += static_cast<char>(v >> (8 * i));
}
void put_r8(std::string& s, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_le(s, u, 8);
}

// 1 Hz NVS raw-measurement frames of 14 GPS and 8 GLONASS satellites.
std::string nvs_synthetic() {
    std::string out;
    for (int epoch = 0; out.size() < 1000000; epoch++) {
        std::string p;
        put_r8(p, (100000 + epoch) * 1000.0 - 18000.0);  // UTC time of week (ms)
        put_le(p, 2100, 2);
        put_r8(p, 18000.0);
        p.append(9, '\0');
        for (int i = 0; i < 22; i++) {
            const bool glonass = i >= 14;
            p += static_cast<char>(glonass ? 1 : 2);
            p += static_cast<char>(glonass ? i - 13 : i + 1);
            p += static_cast<char>(glonass ? i - 16 : 0);
            p += static_cast<char>(35 + i);
            put_r8(p, 1.1e8 + 1000.0 * epoch * (i - 11));
            put_r8(p, 70.0 + 0.1 * i + 1e-6 * epoch);
            put_r8(p, 1000.0 * (i - 11));
            p += static_cast<char>(0x08 | 0x10);  // a DLE in every entry
            p += '\0';
        }
        out += rcvtest::nvs_frame(0xF5, p);
    }
    return out;
}

// The UofC RINEX epochs (30 minutes at 1 Hz) written by `write` one by one.
template <typename Write>
std::string uofc_written(Write write) {
    std::string out;
    const std::string path = data_folder() + "/relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o";
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        std::fclose(fp);
        for (const rcvtest::Epoch& e : rcvtest::rinex_epochs(path, 0)) out += write(e);
    }
    return out;
}

struct Input {
    std::string bytes;
    std::string path;  // temporary file, removed at exit
};

std::vector<std::string>& temporary_files() {
    static std::vector<std::string> files;
    return files;
}

void remove_temporary_files() {
    for (const std::string& f : temporary_files()) std::remove(f.c_str());
}

// The input of a benchmark by name, built once.
const Input& input(const std::string& name) {
    static std::map<std::string, Input> inputs;
    const auto it = inputs.find(name);
    if (it != inputs.end()) return it->second;
    Input in;
    if (name == "ubx") in.bytes = read_data("binary/ubx/navsol_F9T-L2-5min.ubx.gz");
    if (name == "greis") in.bytes = read_data("binary/javad_greis/gpsd_greis-raw-2m.log");
    if (name == "skytraq") in.bytes = repeated(read_data("binary/skytraq/gpsd_skytraq-bin.log"), 1000000);
    if (name == "superstar2") {
        in.bytes = repeated(read_data("binary/novatel_superstar2/gpsd_superstar2.log"), 1000000);
    }
    if (name == "nvs") in.bytes = nvs_synthetic();
    if (name == "sbf") {
        in.bytes = repeated(read_data("binary/sbf/pysbf2_pygpsdata_x5_measurements.log"), 3200000);
    }
    if (name == "oem4_rangecmp") {
        in.bytes = uofc_written([](const rcvtest::Epoch& e) {
            int week = 0;
            const double tow = gnsstime_to_gpsweek(e.time, &week);
            return rcvtest::oem4_frame(140, rcvtest::oem4_rangecmp_body(e, 100.0), week, tow);
        });
    }
    if (name == "binex_obs") {
        in.bytes = uofc_written([](const rcvtest::Epoch& e) { return rcvtest::binex_obs_record(e); });
    }
    if (!in.bytes.empty()) {
        char file[] = "/tmp/rcv_bench-XXXXXX";
        const int fd = mkstemp(file);
        if (fd >= 0) {
            if (write(fd, in.bytes.data(), in.bytes.size()) == static_cast<ssize_t>(in.bytes.size())) {
                in.path = file;
            }
            close(fd);
            if (temporary_files().empty()) std::atexit(remove_temporary_files);
            temporary_files().push_back(file);
        }
    }
    return inputs.emplace(name, in).first->second;
}

// Decodes the whole input once per iteration with `decode` (which gives the
// epochs it saw) and reports the bytes and epochs per second.
template <typename Decode>
void run(benchmark::State& state, const char* name, int format, Decode decode) {
    const Input& in = input(name);
    if (in.bytes.empty() || in.path.empty()) {
        state.SkipWithError("test data missing");
        return;
    }
    auto raw = std::make_unique<rawctrl_t>();
    int64_t epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), format, nullptr);
        // GREIS captures carry no date: the date of the capture.
        if (format == RAWFMT_JAVAD) raw->msg_time = gnsstime_from_gpsweek(2026, 561600.0);
        epochs += decode(raw.get(), in);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
    state.counters["epochs/s"] = benchmark::Counter(static_cast<double>(epochs), benchmark::Counter::kIsRate);
}

int64_t file_entry(rawctrl_t* raw, int format, const Input& in) {
    int64_t epochs = 0;
    FILE* fp = std::fopen(in.path.c_str(), "rb");
    for (int r; (r = input_rawf(raw, format, fp)) != RAW_EOF;) epochs += r == RAW_OBS;
    std::fclose(fp);
    return epochs;
}

void BM_FileEntry(benchmark::State& state, const char* name, int format) {
    run(state, name, format, [format](rawctrl_t* raw, const Input& in) { return file_entry(raw, format, in); });
}
BENCHMARK_CAPTURE(BM_FileEntry, Ubx, "ubx", RAWFMT_UBX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, Greis, "greis", RAWFMT_JAVAD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, SkyTraq, "skytraq", RAWFMT_STQ)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, Superstar2, "superstar2", RAWFMT_SS2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, Nvs, "nvs", RAWFMT_NVS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, Sbf, "sbf", RAWFMT_SEPT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, Oem4Rangecmp, "oem4_rangecmp", RAWFMT_OEM4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileEntry, BinexObservation, "binex_obs", RAWFMT_BINEX)->Unit(benchmark::kMillisecond);

void BM_UbxByteEntry(benchmark::State& state) {
    run(state, "ubx", RAWFMT_UBX, [](rawctrl_t* raw, const Input& in) {
        int64_t epochs = 0;
        for (char c : in.bytes) epochs += input_ubx(raw, static_cast<uint8_t>(c)) == RAW_OBS;
        return epochs;
    });
}
BENCHMARK(BM_UbxByteEntry)->Unit(benchmark::kMillisecond);

}  // namespace
