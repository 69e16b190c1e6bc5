// The crash-report hook on the program's messages against a running
// crash-report client whose database is a temporary folder: exception events
// from critical and fatal messages, with the user's login name masked.

#include "crash_report_events.h"
#include "diagnostics/message_handler.h"
#include "diagnostics/sentry_handler.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QTime>

using crash_testing::capturedBy;
using crash_testing::capturedOne;
using crash_testing::Json;

namespace {

Q_LOGGING_CATEGORY(clientsFactoryLogs, "ClientsFactory")

}  // namespace

TEST(SentryHandler, CriticalAndFatalMessagesBecomeExceptionEvents) {
    ASSERT_EQ(qgetenv("USER"), "surveyor");  // set by the test program
    struct Row {
        QtMsgType type;
        std::string category;
        std::string text;
        const char* level;  // null: no event
        std::string value;
    } rows[] = {
        {QtInfoMsg, "ClientsFactory", "Connected", nullptr, ""},
        {QtWarningMsg, "ClientsFactory", "Retrying", nullptr, ""},
        {QtCriticalMsg, "ClientsFactory", "Failed to establish connection with localhost:5",
         "error", "Failed to establish connection with localhost:5"},
        {QtCriticalMsg, "PostProcessingTracker",
         "No such file: /home/surveyor/jobs/surveyor/base.obs (owner surveyor, not Surveyor)", "error",
         "No such file: /home/********/jobs/********/base.obs (owner ********, not Surveyor)"},
        {QtFatalMsg, "qml", "surveyor", "fatal", "********"},
    };
    for (const Row& row : rows) {
        // Broadcast as the message handler does (a real fatal message would end the program).
        const auto events = capturedBy([&] {
            Q_EMIT core::MessageHandler::instance()->messageHandled(
                {QTime::currentTime(), row.type, QString::fromStdString(row.category),
                 QString::fromStdString(row.text)});
        });
        if (!row.level) {
            EXPECT_TRUE(events.empty()) << row.text;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << row.text;
        const Json& event = events.front();
        EXPECT_EQ(event["logger"], row.category);
        EXPECT_EQ(event["level"], row.level);
        EXPECT_EQ(event["exception"], Json({{"type", "Error"}, {"value", row.value}}));
        EXPECT_FALSE(event.contains("extra"));
    }
    // Through Qt's logging itself.
    const Json event = capturedOne([] { qCCritical(clientsFactoryLogs) << "surveyor lost"; });
    EXPECT_EQ(event["exception"]["value"], "******** lost");
}

TEST(SentryHandler, MaskingReplacesEveryOccurrence) {
    struct Row {
        QString text, login, masked;
    } rows[] = {
        {"a surveyor b surveyor c surveyor", "surveyor", "a ******** b ******** c ********"},
        {"Surveyor SURVEYOR", "surveyor", "Surveyor SURVEYOR"},  // case-sensitive
        {"anything", "", "anything"},
        {"bobby", "bob", "***by"},
    };
    for (const Row& row : rows) EXPECT_EQ(core::maskUserName(row.text, row.login), row.masked);
}
