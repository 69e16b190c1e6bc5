// libFuzzer target of the antenna calibration readers: the input (all but
// its last byte, which picks the directions the models are asked for) is
// read as an ANTEX file and as an NGS calibration file; every record read is
// searched for and used once by the antenna models, so that impossible
// values reach them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "geo/antenna.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[size - 1];
    const char* path = vexal::fuzzing::input_path(data, size - 1);
    if (!path) return 0;
    antpcvset_t set{};
    readantex(path, &set);
    read_ngs_pcv(path, &set);
    {
        const double del[3] = {0.0, 0.0, 0.1};
        for (int i = 0; i < set.n && i < 16; i++) {
            const antpcv_t& pcv = set.pcv[i];
            double dant[ANT_NUM_FREQ];
            if (pcv.sat) {
                antmodel_s(&pcv, 0.01 * (mode >> 1), dant);
            } else {
                const double azel[2] = {0.1 * (mode >> 1), 0.02 * mode};
                antmodel(&pcv, del, azel, 1, dant);
            }
            searchpcv(pcv.sat, pcv.type, pcv.ts, &set);
        }
    }
    std::free(set.pcv);
    return 0;
}
