// libFuzzer target of the RINEX readers: the input (all but its last byte)
// is read as a whole file by readrnxfp, which reads its header and then its
// body by the type the header names (observation, navigation of every
// system, clock), and, with bit 3 of the last byte, record by record by the
// stream reader (open_rnxctr and input_rnxctr). The last byte also picks the
// receiver options (bits 0-2) and a time window with an interval (bit 5). A
// clock file (refused where observation and navigation files are read) is
// read again as the clock-file entry reads it.
//
// The observation set is kept from input to input (emptied, not freed), as
// a caller reading many files keeps it: the reader is then timed, not the
// set's first allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/gnsstime.h"
#include "fuzz_input.h"
#include "rinex/rinex.h"
#include "rinex/rinex_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const options[] = {
        "",          "-SYS=GR",  "-GL1C=0.25 -RL2P=-0.5 -EL5Q=1", "-TADJ=1",
        "-SYS=CJI",  "-GL1W",    "-TADJ=0.5:linear -SYS=E",       "-CL2I=3 -IL5A=-2 -JL1C=1"};
    static obsset_t obs{};
    static navdata_t* nav = new navdata_t();
    if (size < 1) return 0;
    const int mode = data[size - 1];
    const char* opt = options[mode & 7];
    const gnsstime_t ts = (mode & 0x20) ? gnsstime_from_calendar({2021, 1, 1, 0, 5, 0}) : gnsstime_t{0, 0.0};
    const gnsstime_t te = (mode & 0x20) ? gnsstime_from_calendar({2021, 1, 1, 0, 30, 0}) : gnsstime_t{0, 0.0};
    const double tint = (mode & 0x20) ? 30.0 : 0.0;

    char type = ' ';
    for (int clock = 0; clock < 2; clock++) {
        FILE* fp = vexal::fuzzing::input_stream(data, size - 1);
        if (!fp) break;
        obs.n = 0;
        obs.first_time = obs.last_time = {0, 0.0};
        stainfo_t sta{};
        readrnxfp(fp, ts, te, tint, opt, clock, 1, &type, &obs, nav, &sta);
        std::fclose(fp);
        free_navdata(nav, NAV_ALL);
        if (type != 'C') break;
    }
    if (mode & 0x08) {
        FILE* fp = vexal::fuzzing::input_stream(data, size - 1);
        std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
        if (fp && init_rnxctr(rnx.get(), opt)) {
            if (open_rnxctr(rnx.get(), fp)) {
                for (int i = 0; i < 100000 && input_rnxctr(rnx.get(), fp) != -2; i++) {
                }
            }
            free_rnxctr(rnx.get());
        }
        if (fp) std::fclose(fp);
    }
    return 0;
}
