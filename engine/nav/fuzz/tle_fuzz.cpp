// libFuzzer target of the TLE reader: the input is read as a TLE file and as
// a satellite-name file, and every set found is propagated once, so that
// impossible numbers reach the conversions and the orbit model.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/gnsstime.h"
#include "nav/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("tle_fuzz", 0);
    static char path[64];
    if (fd < 0) return 0;
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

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
