// libFuzzer target of the TLE reader: the input is read as a TLE file and as
// a satellite-name file, and every set found is propagated once, so that
// impossible numbers reach the conversions and the orbit model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/gnsstime.h"
#include "fuzz_input.h"
#include "nav/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vexal::fuzzing::input_path(data, size);
    if (!path) return 0;

    tleset_t tle{};
    tle_load_file(path, &tle);
    tle_load_names(path, &tle);
    for (int i = 0; i < tle.n && i < 8; i++) {
        const tlerec_t& r = tle.data[i];
        double rs[6];
        tle_sat_position(gnsstime_add(r.epoch, 3600.0 * i), r.name, r.satno, r.desig, &tle, nullptr, rs);
    }
    std::free(tle.data);
    return 0;
}
