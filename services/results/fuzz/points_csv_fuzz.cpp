// libFuzzer target of the points CSV reader (the table of collected points
// that the stop-and-go job and the desktop program read): the input is
// loaded as the table and every cell that the job reads is read in every
// row.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_input.h"
#include "services/results/collected_points_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using daravowrapper::stopngo::CollectedPointsCsv;
    const char* path = vexal::fuzzing::input_path(data, size);
    if (!path) return 0;
    CollectedPointsCsv table;
    if (!table.load(path).ok()) return 0;
    for (size_t row = 0; row < table.rowCount() && row < 256; row++) {
        try {
            table.latitude(row);
            table.longitude(row);
            table.ellipsoidalHeight(row);
            table.antennaHeight(row);
            table.antennaHeightUnits(row);
            table.averagingStart(row);
            table.averagingEnd(row);
            table.solutionStatusOf(row);
            table.lateralRms(row);
        } catch (const std::out_of_range&) {
            // a column the file lacks: as documented
        }
    }
    return 0;
}
