// The short form of the post-processing engine's progress lines for the
// progress bar: "processing : 2023/05/12 10:22:33 Q=1" reads "FIX at 10:22:33".
#pragma once

#include <QString>

namespace core::ProcessingProgressMessageFormatter {

struct ParsedProgress {
    QString time;     // "HH:mm:ss"
    QString quality;  // "FIX", "FLOAT", "SINGLE" or "UNKNOWN"

    bool isValid() const { return !time.isEmpty() && !quality.isEmpty(); }
};

// "<quality> at <time>" from the text's last time-of-day token and its last
// "Q=" token, after the pass the service puts in front ("backward 2/2: FIX at
// 10:22:33"); the text unchanged (with the warning "Failed to parse") when one
// of them is missing; the line of the passes' combination unchanged; an empty
// text stays empty.
QString format(const QString& text);
// The last time and quality tokens of the text, split at every space.
ParsedProgress parse(const QString& text);
// "Q=1" FIX, "Q=2" FLOAT, "Q=5" SINGLE, any other "Q=..." UNKNOWN.
QString qualityName(const QString& token);

}  // namespace core::ProcessingProgressMessageFormatter
