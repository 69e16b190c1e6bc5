// The passes of a post-processing run as its progress shows them.
//
// The engine reports the time of each epoch it processes as the fraction of
// the rover's span: a forward pass runs from 0 to 1, a backward pass from 1
// to 0, and a combined run does one after the other, then combines them
// (which it announces with a "combining" line). PassProgress turns that into
// a bar that each pass fills from its start and never moves back within a
// pass, and names the pass in front of each epoch line:
//   forward run    "processing : ..."                  (as the engine says it)
//   backward run   "backward: processing : ..."
//   combined run   "forward 1/2: processing : ...", "backward 2/2: processing : ...",
//                  then "combining forward and backward solutions" with a full bar.
// The pass of a combined run changes at the first fraction below the one
// before it: forward epochs come in rising time, backward ones in falling.
#pragma once

#include <string>

#include "services/job_records/post_processing_config.h"

namespace services::post {

class PassProgress {
public:
    using FilterType = daravowrapper::post::PostProcessingOptions::FilterType;

    // An unknown filter type is shown as a forward run.
    explicit PassProgress(FilterType filter);

    // The bar's value (0 to 1) for the engine's fraction of its span.
    double fraction(double engineFraction);
    // The line to show for an engine line.
    std::string line(const std::string& engineLine);
    // Whether an engine line reports an epoch ("processing : ...").
    static bool isEpochLine(const char* engineLine);

private:
    enum class Stage { First, Second, Combining };

    bool backwardNow() const;

    const FilterType m_filter;
    Stage m_stage = Stage::First;
    bool m_seen = false;         // a fraction of this run has come
    double m_lastEngine = 0.0;   // the engine's latest fraction
    double m_bar = 0.0;          // the bar of the current pass
};

}  // namespace services::post
