// Outcome of a job or a result-file operation, as the services report it and
// the desktop program's clients receive it.
#pragma once

namespace daravowrapper {

enum class Status : int { Abort = -1, Error = 0, Ok = 1 };

}  // namespace daravowrapper
