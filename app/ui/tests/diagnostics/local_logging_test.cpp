// The per-launch log: line format, the launch directory, the line writer and
// the persistent user id.

#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

using desktop_testing::LogRecorder;

namespace {

namespace fs = std::filesystem;

// The name is repeated in the line pattern of the writer test; changing one means changing the
// other.
Q_LOGGING_CATEGORY(surveyLogs, "SurveyCheck")

// Runs `action` with standard error going to a file; returns what it wrote.
std::string captureStandardError(const std::function<void()>& action) {
    // Lives until the function returns, and the file is read in the return statement, while the
    // folder is still held.
    vexal::testing::TempDir dir;
    const std::string path = dir.file("stderr");
    // Pushes out text buffered earlier, so that it goes to the real standard error and not into
    // the capture file.
    std::fflush(stderr);
    // Keeps a second descriptor for the original target. The redirection works on descriptor 2
    // itself, so it also catches output that doesn't pass through C++ streams.
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    action();
    // Has to come before descriptor 2 is put back, or text still buffered would miss the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return vexal::testing::read_file(path);
}

// A fixed time with one-digit hours, minutes and seconds and 42 milliseconds, so the expected
// "09:05:07.042" shows the zero padding of each part.
core::LogMessage message(QtMsgType type, const QString& category, const QString& text) {
    return {QTime(9, 5, 7, 42), type, category, text};
}

}  // namespace

TEST(LocalLogging, FormatsOneLinePerMessage) {
    struct Row {
        // An int and not a QtMsgType, so that the rows with 7 and -1 can hold values outside the
        // enumeration; both are expected to be written as debug.
        int type;
        QString category;
        QString text;
        QString line;
    } rows[] = {
        {QtWarningMsg, "LocalLogging", "T", "[09:05:07.042] [LocalLogging] [warn] T\n"},
        {QtInfoMsg, "default", "Vexal studio 1.8", "[09:05:07.042] [default] [info] Vexal studio 1.8\n"},
        {QtCriticalMsg, "ClientsFactory", "a", "[09:05:07.042] [ClientsFactory] [critical] a\n"},
        {QtFatalMsg, "qml", "b", "[09:05:07.042] [qml] [fatal] b\n"},
        {QtDebugMsg, "qml", "c", "[09:05:07.042] [qml] [debug] c\n"},
        {7, "odd", "d", "[09:05:07.042] [odd] [debug] d\n"},     // no such type
        {-1, "odd", "e", "[09:05:07.042] [odd] [debug] e\n"},
        // Markers in the text stay; the text is substituted last.
        {QtInfoMsg, "default", "%1 of %2 epochs", "[09:05:07.042] [default] [info] %1 of %2 epochs\n"},
        {QtInfoMsg, "default", "two\nlines", "[09:05:07.042] [default] [info] two\nlines\n"},
    };
    for (const Row& row : rows) {
        const QString line =
            core::LocalLogging::formatLogLine(message(static_cast<QtMsgType>(row.type), row.category, row.text));
        // The line includes its closing newline. A newline inside the text is kept, so such a
        // message takes two lines and the second has no prefix.
        EXPECT_EQ(line, row.line) << row.text.toStdString();
    }
}

TEST(LocalLogging, WritesEveryLevelButDebugToStandardErrorAndFile) {
    core::LocalLogging* logging = core::LocalLogging::instance();
    // Holds also when another test of this process has set the log up already, because a repeated
    // call returns true.
    ASSERT_TRUE(logging->setUp());
    const QString dir = logging->logsDirPath();
    ASSERT_FALSE(dir.isEmpty());
    const std::string logFile = (dir + "/ui.log").toStdString();
    // The log is shared by the whole process. Its size now marks where the lines of this test
    // begin.
    const auto before = fs::file_size(logFile);

    const std::string err = captureStandardError([&] {
        // One debug message with a category and one without. Had either been written, its line
        // would fail the pattern below, which has no debug level.
        qCDebug(surveyLogs) << "hidden";
        qDebug() << "hidden too";
        qCInfo(surveyLogs) << "an info";
        qCWarning(surveyLogs) << "a warning with %1";
        qCCritical(surveyLogs) << "a critical";
        // A fatal message ends the process; the writer gets it as broadcast.
        Q_EMIT core::MessageHandler::instance()->messageHandled(
            {QTime::currentTime(), QtFatalMsg, QStringLiteral("SurveyCheck"), QStringLiteral("a fatal")});
    });
    std::vector<std::string> fileLines;
    {
        // Drops the bytes that were there before. The file is read while logging is still active,
        // so the test also requires that lines have reached it by the time the logging calls
        // return.
        std::istringstream added(vexal::testing::read_file(logFile).substr(before));
        for (std::string line; std::getline(added, line);) fileLines.push_back(line);
    }

    // Group 1 is the level and group 2 the text; regex_match needs the whole line to fit, so a
    // foreign category fails too.
    const std::regex linePattern(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[SurveyCheck\] \[(info|warn|critical|fatal)\] (.*)$)");
    std::vector<std::string> texts;
    for (const std::string& line : fileLines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, linePattern)) << line;
        texts.push_back(match[2]);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"an info", "a warning with %1", "a critical", "a fatal"}));
    std::string fileText;
    // getline removed the newlines. With them restored, standard error must hold the same
    // characters as the file, in the same order.
    for (const std::string& line : fileLines) fileText += line + "\n";
    EXPECT_EQ(err, fileText);
}

TEST(LocalLogging, SecondSetUpAndSubdirectories) {
    core::LocalLogging* logging = core::LocalLogging::instance();
    ASSERT_TRUE(logging->setUp());
    // Started between the two setUp calls, so it records the warning of the second one whether or
    // not the first was the first of the process.
    LogRecorder recorder;
    EXPECT_TRUE(logging->setUp());
    EXPECT_EQ(recorder.texts(QtWarningMsg, "LocalLogging"), QStringList{"Local logging is already set up"});

    const QString dir = logging->logsDirPath();
    // The launch directory lies under <data>/Vexal/Vexal Studio/logs.
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    EXPECT_TRUE(dir.startsWith(data + "/Vexal/Vexal Studio/logs/")) << dir.toStdString();
    // Day, month, year, then the time with hyphens. The pattern is anchored at both ends, so a
    // name with a " (1)" suffix would not match.
    EXPECT_TRUE(QRegularExpression(R"(^\d\d\.\d\d\.\d{4}_\d\d-\d\d-\d\d$)").match(QDir(dir).dirName()).hasMatch());

    // The folder name is the given name in lower case, so spellings that differ in case share a
    // folder, and asking for one that exists returns its path again.
    const QString first = logging->makeLogsSubdir("Post-Processing");
    EXPECT_EQ(first, dir + "/post-processing");
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_EQ(logging->makeLogsSubdir("POST-processing"), first);
}

TEST(LocalLogging, LaunchDirectoryOfTheSameSecondGetsItsOwnName) {
    vexal::testing::TempDir base;
    const QString root = QString::fromStdString(base.path());
    const QString name = "14.03.2021_09-26-53";
    // Puts a launch folder with a log in place, so the plain name is already taken when the calls
    // below ask for it.
    const std::string runningLog = base.file(name.toStdString() + "/ui.log");
    desktop_testing::writeFile(runningLog, "running launch\n");

    // The number is the first one free: the plain name is taken, so " (1)" is created; that folder
    // now exists, so the same request gives " (2)". A free name gets no suffix.
    EXPECT_EQ(core::LocalLogging::createLaunchDirectory(root, name), root + "/" + name + " (1)");
    EXPECT_EQ(core::LocalLogging::createLaunchDirectory(root, name), root + "/" + name + " (2)");
    EXPECT_EQ(core::LocalLogging::createLaunchDirectory(root, "15.03.2021_10-00-00"),
              root + "/15.03.2021_10-00-00");
    // The running launch's log is untouched.
    EXPECT_EQ(vexal::testing::read_file(runningLog), "running launch\n");

    // A base that cannot hold directories: empty, with the warning naming the path.
    desktop_testing::writeFile(base.file("plain-file"), "");
    LogRecorder recorder;
    // A regular file stands where a folder is needed. That fails for root as well, which a folder
    // without write permission would not.
    EXPECT_EQ(core::LocalLogging::createLaunchDirectory(root + "/plain-file", name), QString());
    // The message is logged as a QString through QDebug, which puts it in quotes and escapes the
    // quotes around the path; hence the backslashes in the expected text.
    EXPECT_EQ(recorder.texts(QtWarningMsg, "LocalLogging"),
              QStringList{"\"Failed to create a directory for the application logs. Make sure that you "
                          "have sufficient permissions for \\\"" + root + "/plain-file/" + name + "\\\".\""});
}

TEST(StudioUserId, StoredOnceAndReplacedWhenNotAUuid) {
    // Returns the stored id, or makes and stores one when there is none, so the call right after
    // must give the same value.
    const QUuid first = core::studioUserId();
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(core::studioUserId(), first);
    {
        // As a later launch reads it: from the settings file.
        QSettings settings;
        // Brings the object in line with the stored settings before the value is read.
        settings.sync();
        EXPECT_EQ(settings.value("Misc/studioUserId").value<QUuid>(), first);
    }
    {
        QSettings settings;
        // The object goes out of scope at once, which writes the change before the next call reads
        // it.
        settings.setValue("Misc/studioUserId", "not-a-uuid");
    }
    const QUuid replaced = core::studioUserId();
    EXPECT_FALSE(replaced.isNull());
    // The earlier id is gone for good: an unreadable entry leads to a new id, which is then stored
    // in its place.
    EXPECT_NE(replaced, first);
    EXPECT_EQ(core::studioUserId(), replaced);
    {
        // A UUID stored as text is taken as it is.
        QSettings settings;
        // Text in the usual UUID form converts, so it counts as a stored id and is not replaced.
        settings.setValue("Misc/studioUserId", "{0a1b2c3d-0000-4000-8000-00000000abcd}");
    }
    EXPECT_EQ(core::studioUserId(), QUuid("{0a1b2c3d-0000-4000-8000-00000000abcd}"));
}
