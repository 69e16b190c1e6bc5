// The progress bar's short form of the engine's progress lines.
#include "desktop_test_support.h"
#include "jobs/progress_message_formatter.h"

#include <gtest/gtest.h>

using desktop_testing::LogRecorder;
namespace Formatter = core::ProcessingProgressMessageFormatter;

// A line is shortened only if it has both a time of day and a Q= token; otherwise it comes back
// unchanged, with a warning.
TEST(ProgressMessageFormatter, EngineLinesAndTheirShortForm) {
    struct Row {
        QString text;
        QString shown;
        bool warned;
    };
    // The quality is matched as text: Q=1, Q=2 and Q=5 have names, while Q=4, Q=01 and Q=1.0
    // become UNKNOWN without a warning. If a token occurs twice the later one counts, and a pass
    // such as "forward 1/2: " stays in front. The empty text and the combining line have nothing
    // to shorten but are expected, so they cause no warning.
    const Row rows[] = {
        {"processing : 2023/05/12 10:22:33 Q=1", "FIX at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=2", "FLOAT at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=5", "SINGLE at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=4", "UNKNOWN at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=1.0", "UNKNOWN at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=01", "UNKNOWN at 10:22:33", false},
        {"processing : 2023/05/12 10:22:33 Q=2 (rover.obs-base.obs)", "FLOAT at 10:22:33", false},
        {"Q=1 10:00:00 Q=5", "SINGLE at 10:00:00", false},               // the last token wins
        {"10:00:00 Q=1 23:59:59", "FIX at 23:59:59", false},
        {"processing :  10:22:33 Q=1", "FIX at 10:22:33", false},          // an empty token between
        {"processing : 2023/05/12 10:22:33 q=1", "processing : 2023/05/12 10:22:33 q=1", true},
        {"reading rover file", "reading rover file", true},
        {"processing : 25:10:00 Q=1", "processing : 25:10:00 Q=1", true},  // not a time of day
        {"processing : 10:22 Q=1", "processing : 10:22 Q=1", true},
        {"", "", false},
        // The pass of a backward or combined run, as corvane names it.
        {"forward 1/2: processing : 2023/05/12 10:22:33 Q=2", "forward 1/2: FLOAT at 10:22:33", false},
        {"backward 2/2: processing : 2023/05/12 10:22:33 Q=1", "backward 2/2: FIX at 10:22:33", false},
        {"backward: processing : 2023/05/12 10:22:33 Q=5", "backward: SINGLE at 10:22:33", false},
        {"combining forward and backward solutions", "combining forward and backward solutions", false},
        {"forward 1/2: reading", "forward 1/2: reading", true},
    };
    for (const Row& row : rows) {
        // One recorder for each row, so that a warning is put down to the line that caused it.
        LogRecorder logs;
        EXPECT_EQ(Formatter::format(row.text), row.shown) << row.text.toStdString();
        const QStringList warnings = logs.texts(QtWarningMsg, "ProcessingProgressMessageFormatter");
        if (row.warned)
            EXPECT_EQ(warnings, QStringList{"Failed to parse \"" + row.text + "\""});
        else
            EXPECT_TRUE(warnings.isEmpty()) << row.text.toStdString();
    }
}

TEST(ProgressMessageFormatter, ParsedFieldsAndQualityNames) {
    // The tokens may come in any order; here the quality stands before the time.
    const Formatter::ParsedProgress parsed = Formatter::parse("Q=2 processing 10:22:33");
    EXPECT_EQ(parsed.time, "10:22:33");
    EXPECT_EQ(parsed.quality, "FLOAT");
    EXPECT_TRUE(parsed.isValid());
    // A time without a quality is not enough.
    EXPECT_FALSE(Formatter::parse("10:22:33").isValid());
    // The whole token is looked up, so a bare "Q=" is an unknown quality rather than an error.
    EXPECT_EQ(Formatter::qualityName("Q="), "UNKNOWN");
    EXPECT_EQ(Formatter::qualityName("Q=1"), "FIX");
}
