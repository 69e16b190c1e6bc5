// A result-file filter: tells whether a result file of a finished job gets
// no plot tab. The kinds live in impl/; QML combines them through
// ResultsFilterBuilder into a CompositeResultsFilter.
#pragma once

#include <QString>

namespace plotting {

class ResultFileFilter {
public:
    virtual ~ResultFileFilter() = default;
    // True when `filePath` is a file this filter removes.
    virtual bool matches(const QString& filePath) const = 0;
};

}  // namespace plotting
