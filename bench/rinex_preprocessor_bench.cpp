// The RINEX header preprocessor of the processing panels: its construction,
// which reads the antenna type names of the antenna calibration file on the
// UI thread (once per panel; igs05_1627, 2.7 MB), and one header scan of the
// UofC rover file (the pool task, run here directly). Milliseconds per
// iteration; one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "inputs/preprocessor_checks.h"
#include "inputs/rinex_preprocessor.h"

namespace {

std::string dataFile(const char* relative) {
    const char* env = std::getenv("VEXAL_TEST_DATA");
    const std::string folder = env && *env ? env : std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
    return folder + "/" + relative;
}

const QString kAntex = QString::fromStdString(dataFile("precise/antex/igs05_1627_I05.ATX"));
const QString kRover = QString::fromStdString(dataFile("relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o"));

void BM_ConstructWithIgsAntex(benchmark::State& state) {
    for (auto _ : state) {
        core::RinexPreprocessor preprocessor(kAntex);
        if (preprocessor.supportedAntennaTypes().isEmpty()) {
            state.SkipWithError("no antenna types read (test data missing?)");
            return;
        }
        benchmark::DoNotOptimize(preprocessor.supportedAntennaTypes().size());
    }
}
BENCHMARK(BM_ConstructWithIgsAntex)->Unit(benchmark::kMillisecond);

void BM_ScanUofcRoverHeader(benchmark::State& state) {
    const QStringList supported = core::RinexPreprocessor(kAntex).supportedAntennaTypes();
    for (auto _ : state) {
        const core::RinexHeaderScanResult result = core::scanRinexHeader(kRover, supported);
        if (result.markerName.isEmpty()) {
            state.SkipWithError("header not read (test data missing?)");
            return;
        }
        benchmark::DoNotOptimize(result.receiverPosition.axis1());
    }
}
BENCHMARK(BM_ScanUofcRoverHeader)->Unit(benchmark::kMillisecond);

}  // namespace
