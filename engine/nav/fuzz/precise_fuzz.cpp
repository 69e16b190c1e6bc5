// libFuzzer target of the precise-product readers: the input (all but its
// last byte, whose bits 0-1 pick the SP3 merge options) is read as an SP3
// orbit and clock file (readsp3h, readsp3b) and as an IONEX file (readtec).
// The epochs and maps read are then used once (interpolation at the first
// epoch), so that impossible values reach the arithmetic on them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "fuzz_input.h"
#include "nav/ionex.h"
#include "nav/navdata.h"
#include "nav/precise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static navdata_t* nav = new navdata_t();
    if (size < 1) return 0;
    const int mode = data[size - 1];
    if (const char* path = vexal::fuzzing::input_path(data, size - 1)) {
        if (readtec(path, nav, 0) > 0 && nav->nt > 0) {
            const double pos[3] = {0.8, 0.2, 300.0}, azel[2] = {1.0, 0.7};
            double delay, var;
            iontec(nav->tec[0].time, nav, pos, azel, 1, &delay, &var);
        }
        free_navdata(nav, NAV_ALL);
    }
    if (FILE* fp = vexal::fuzzing::input_stream(data, size - 1)) {
        gnsstime_t time{0, 0.0};
        char type = ' ', tsys[4] = "";
        int sats[MAX_SAT];
        double bfact[2];
        const int ns = readsp3h(fp, &time, &type, sats, bfact, tsys);
        if (ns > 0 && readsp3b(fp, type, sats, ns, bfact, tsys, 0, mode & 3, nav) > 0) {
            combpeph(nav, 0);
            double rs[6], dts[2], var;
            if (nav->ne > 0) peph2pos(gnsstime_add(nav->peph[0].time, 450.0), sats[0], nav, 1, rs, dts, &var);
        }
        std::fclose(fp);
    }
    free_navdata(nav, NAV_ALL);
    return 0;
}
