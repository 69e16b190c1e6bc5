// The engine's process-wide stop request. The post-processing hooks set it
// (pos/hooks.h: hooks_set_abort). While a run is under way the file readers
// test it between lines, so that a request stops a long read as well as the
// epoch loop; outside a run they read to the end.
#pragma once

// Sets (non-zero) or clears the request; from any thread.
void engine_set_abort(int abort);

// 1 while a stop is requested, else 0.
int engine_abort_requested();

// Marks the start (non-zero) and the end (0) of a run of the driver.
void engine_set_run_active(int active);

// 1 when a run is under way and a stop is requested: readers stop then.
int engine_reading_stopped();
