// The reporter: a process-wide scope (user, tags, the last 100 breadcrumbs)
// and the capture of events as JSON documents in the database directory.
// There is no network transport. Every function may be called from any
// thread; the state is guarded by one mutex.
#pragma once

#include "reporter_options.h"
#include "reporter_value.h"

#include <cstddef>

constexpr std::size_t kRptMaxBreadcrumbs = 100;

// Starts the reporter with a copy of `options`. 0 when it runs: a DSN is set
// and the database directory exists or could be created and is writable.
// A running reporter is shut down first.
int rpt_init(const rpt_options* options);

// Stops capturing and removes the crash handler. Events are written as they
// are captured, so nothing is left to flush. Safe to call more than once.
void rpt_shutdown();

// Scope: kept whether or not the reporter runs, attached to every event.
void rpt_set_user(rpt_value user);
void rpt_set_tag(const std::string& key, const std::string& value);
void rpt_add_breadcrumb(rpt_value breadcrumb);

// Writes the event, completed with the scope, as "<event_id>.json" into the
// database directory. 0 when written; 1 when dropped by the sample rate;
// -1 when the reporter does not run, the event is not an object or the file
// could not be written.
int rpt_capture_event(rpt_value event);
