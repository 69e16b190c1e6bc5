// The crash handler of the reporter: on SIGSEGV, SIGABRT, SIGBUS or SIGFPE it
// writes a small marker file (signal, time, process, program) into a
// directory, using only async-signal-safe calls, then lets the signal end the
// process as it would have without the handler.
#pragma once

#include <string>

// 0 when installed. `directory` must exist; it is copied.
int rpt_crash_handler_install(const std::string& directory);

// Restores the handlers that were in place before. Safe to call more than once.
void rpt_crash_handler_remove();
