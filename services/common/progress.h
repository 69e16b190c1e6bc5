// Progress of a running job, as the jobs report it to their service.
#pragma once

#include <string>

namespace daravowrapper {

struct Progress {
    double value = 0.0;  // 0 to 1
    std::string message;  // UTF-8
    bool indeterminate = false;
};

}  // namespace daravowrapper
