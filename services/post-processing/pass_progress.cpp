/*
 * Turns the engine's epoch fractions and text lines into a bar value and labelled lines.
 * fraction() moves a combined run to its second pass, line() moves any run to combining, and both
 * depend on that shared stage, so calls must follow the engine's order.
 */
#include "services/post-processing/pass_progress.h"

#include <algorithm>
#include <cstring>

namespace services::post {

namespace {

constexpr const char* kEpochLine = "processing : ";
constexpr const char* kCombiningLine = "combining  : ";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

PassProgress::PassProgress(FilterType filter) : m_filter(filter) {}

bool PassProgress::isEpochLine(const char* engineLine) {
    return engineLine && std::strncmp(engineLine, kEpochLine, std::strlen(kEpochLine)) == 0;
}

bool PassProgress::backwardNow() const {
    return m_filter == FilterType::Backward || (m_filter == FilterType::Combined && m_stage == Stage::Second);
}

double PassProgress::fraction(double engineFraction) {
    const double value = std::clamp(engineFraction, 0.0, 1.0);
    if (m_stage == Stage::Combining) return 1.0;
    // After 0.98, a fraction of 0.97 starts the second pass: the bar is cleared, then becomes 1 -
    // 0.97 = 0.03. Without the clearing, max() would hold it at 0.98. An equal fraction does not
    // switch.
    if (m_filter == FilterType::Combined && m_stage == Stage::First && m_seen && value < m_lastEngine) {
        m_stage = Stage::Second;
        m_bar = 0.0;
    }
    m_seen = true;
    m_lastEngine = value;
    m_bar = std::max(m_bar, backwardNow() ? 1.0 - value : value);
    return m_bar;
}

std::string PassProgress::line(const std::string& engineLine) {
    if (startsWith(engineLine, kCombiningLine)) {
        m_stage = Stage::Combining;
        m_bar = 1.0;
        return "combining forward and backward solutions";
    }
    // Other lines pass unchanged, as do epoch lines once combining has begun.
    if (!startsWith(engineLine, kEpochLine) || m_stage == Stage::Combining) return engineLine;
    switch (m_filter) {
        case FilterType::Backward:
            return "backward: " + engineLine;
        case FilterType::Combined:
            return (m_stage == Stage::First ? "forward 1/2: " : "backward 2/2: ") + engineLine;
        default:
            return engineLine;
    }
}

}  // namespace services::post
