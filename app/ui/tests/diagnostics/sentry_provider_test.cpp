// QML's crash-report provider against a running crash-report client whose
// database is a temporary folder: message events of every level, with the
// caller's tags as texts.

#include "crash_report_events.h"
#include "diagnostics/sentry_provider.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <functional>

using crash_testing::capturedOne;
using crash_testing::Json;
using desktop_testing::LogRecorder;

// Two stages share one provider: first each level without tags, then one info event whose tags
// have mixed value types.
TEST(SentryProvider, ProviderSendsMessageEventsWithTextTags) {
    core::SentryProvider provider;
    struct Row {
        std::function<void()> call;
        const char* level;
    } rows[] = {
        {[&] { provider.debug("PostProcessingPanel", "m"); }, "debug"},
        {[&] { provider.info("PostProcessingPanel", "m"); }, "info"},
        {[&] { provider.warning("PostProcessingPanel", "m"); }, "warning"},
        {[&] { provider.error("PostProcessingPanel", "m"); }, "error"},
        {[&] { provider.fatal("PostProcessingPanel", "m"); }, "fatal"},
    };
    // The level comes from which method is called, while the logger comes from the first argument,
    // so only the level differs between rows.
    for (const Row& row : rows) {
        const Json event = capturedOne(row.call);
        EXPECT_EQ(event["level"], row.level);
        EXPECT_EQ(event["logger"], "PostProcessingPanel");
        EXPECT_EQ(event["message"]["message"], "m");
        EXPECT_EQ(event["tags"], Json({{"studio.version", "1.8"}}));  // only the client's own
    }

    // Must exist before the call below, since the conversion warning is logged while the event is
    // being sent.
    LogRecorder recorder;
    const QVariantMap tags{{"navSystems", 63},
                           {"ar.gps", true},
                           {"antenna", "TRMR8_GNSS      NONE"},
                           {"elevation", 15.5},
                           {"nested", QVariantMap{{"a", 1}}}};
    const Json event = capturedOne([&] { provider.info("StopAndGoComponent", "Stop&Go completed", tags); });
    // Comparing the whole object also proves that "nested" is left out rather than sent empty or
    // as text. The rest arrive as strings: 63 becomes "63", true becomes "true", and the run of
    // spaces in the antenna name is kept.
    EXPECT_EQ(event["tags"], Json({{"antenna", "TRMR8_GNSS      NONE"},
                                   {"ar.gps", "true"},
                                   {"elevation", "15.5"},
                                   {"navSystems", "63"},
                                   {"studio.version", "1.8"}}));
    const QStringList warnings = recorder.texts(QtWarningMsg, "SentryProvider");
    // Stops the test here when nothing was logged, because warnings[0] needs an element.
    ASSERT_EQ(warnings.size(), 1);
    // Matches only up to the type name, so Qt's printing of the map's contents doesn't matter.
    EXPECT_TRUE(warnings[0].startsWith("Couldn't convert value to any of the supported types: QVariant(QVariantMap"))
        << warnings[0].toStdString();
}
