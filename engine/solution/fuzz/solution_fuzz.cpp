// libFuzzer target of the solution readers: the input (all but its last
// byte) is read as a solution file (text positions in LLH, XYZ or ENU, or
// NMEA, as its header and lines say; readsol) or, with bit 0 of the last
// byte, as a solution-status file (readsolstatdata).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_input.h"
#include "solution/solstat.h"
#include "solution/solution_in.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[size - 1];
    if (mode & 1) {
        if (FILE* fp = vexal::fuzzing::input_stream(data, size - 1)) {
            solstatlist_t list{};
            readsolstatdata(fp, {0, 0.0}, {0, 0.0}, 0.0, &list);
            sort_solstat(&list);
            freesolstatbuf(&list);
            std::fclose(fp);
        }
    } else if (const char* path = vexal::fuzzing::input_path(data, size - 1)) {
        solbuf_t buf{};
        const char* files[] = {path};
        readsol(files, 1, &buf);
        freesolbuf(&buf);
    }
    return 0;
}
