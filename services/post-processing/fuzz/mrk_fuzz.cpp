// libFuzzer target of the camera time-mark (MRK) reader of the
// post-processing service: the input is read as an MRK file and every mark
// is turned into the solution record the events file is made of.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "services/post-processing/mrk_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace daravowrapper::post;
    const char* path = vexal::fuzzing::input_path(data, size);
    if (!path) return 0;
    std::string reason;
    const auto marks = readMrkFile(path, &reason);
    if (!marks) return 0;
    for (const TimeMark& mark : *marks) solutionFromMark(mark);
    return 0;
}
