// UBX decoding speed: MB per second of a u-blox capture through the file
// entry (input_ubxf, one message per call) and the byte entry (input_ubx),
// on the 5-minute ZED-F9T capture (1 Hz RXM-RAWX of GPS, GLONASS, Galileo,
// BeiDou, QZSS and SBAS with navigation messages), unpacked into memory and
// into a temporary file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// The capture as a temporary file, removed at exit.
const std::string& capture_file() {
    static const std::string path = [] {
        char name[] = "/tmp/rcv_bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return std::string();
        const std::string& bytes = capture();
        const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        static const std::string kept = name;
        std::atexit([] { std::remove(kept.c_str()); });
        return ok ? kept : std::string();
    }();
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

}  // namespace
