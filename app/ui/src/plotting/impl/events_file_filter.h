// The empty-events-file kind of the result-file filters.
#pragma once

#include "plotting/result_file_filter.h"

namespace plotting::impl {

// Events files ("..._events.pos", "..._events (2).nmea") that hold no event
// line after their "%" header lines. Only files with such a name are opened;
// one that cannot be opened stays, with a warning.
class EventsFileFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

}  // namespace plotting::impl
