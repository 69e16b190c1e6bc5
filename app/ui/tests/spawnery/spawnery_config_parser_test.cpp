// "spawnery.json": profiles, wrong JSON types, files that cannot be used, and
// the file the build writes beside the program.
#include "desktop_test_support.h"
#include "spawnery/spawnery_config_parser.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>

using core::impl::SpawnerySettings;
using desktop_testing::LogRecorder;
namespace Parser = core::impl::SpawneryConfigParser;
using Profile = SpawnerySettings::ConnectionProfile;

namespace {

// A table of "spawnery.json" texts is run through the parser, and each row's settings, warnings
// and problem text are compared with what it returns. One parameterised test writes the row's text
// to a private folder, reads it and checks the messages first, then the settings if there are any.
// Two separate tests cover a folder in place of the file and the file beside the built program. A
// row with `parsed` false never has its profile or settings columns compared, so their values
// there are only fillers.
struct ParserCase {
    const char* name;
    const char* json;  // nullptr: no file
    bool parsed;
    Profile profile;
    QString executable;    // local: executable; remote: host
    QString logsDir;       // local only
    QVariantMap argKeys;   // local only
    int port;              // remote only
    QStringList warnings;  // in order; "%path" stands for the file's path
    QString problem;       // what the window says is wrong with the file
};

// The first row of kCases copies this map during start-up, and objects of one source file are
// initialised in the order they are defined, so it has to stay above the table.
const QVariantMap kArgKeys{{"logfile", "--logfile"}, {"parent", "--parent"}};

// Only a missing or unknown profile name or an unusable file makes the read fail. Wrong types
// further down read as empty values: a port of "50051" or 50051.5 becomes 0. A profile without a
// settings object still parses, as an empty local one with a warning, even when "remote" was asked
// for. Rows that leave out the last column expect an empty problem text. In NotJson the position
// 31 is the closing comma, the last character of the text.
const ParserCase kCases[] = {
    {"LocalProfile",
     R"({"connection_profile": "local", "profiles": {"local": {"executable": "spawnery", "logs_dir": "",
        "arg_keys": {"logfile": "--logfile", "parent": "--parent"}}, "remote": {"host": "x", "port": 1}}})",
     true, Profile::Local, "spawnery", "", kArgKeys, 0, {}},
    {"RemoteProfile",
     R"({"connection_profile": "remote", "profiles": {"remote": {"host": "10.0.0.7", "port": 50051}}})", true,
     Profile::Remote, "10.0.0.7", "", {}, 50051, {}},
    {"RemotePortAsText",
     R"({"connection_profile": "remote", "profiles": {"remote": {"host": "h", "port": "50051"}}})", true,
     Profile::Remote, "h", "", {}, 0, {}},
    {"RemotePortNotWhole",
     R"({"connection_profile": "remote", "profiles": {"remote": {"host": "h", "port": 50051.5}}})", true,
     Profile::Remote, "h", "", {}, 0, {}},
    {"WrongTypesReadEmpty",
     R"({"connection_profile": "local", "profiles": {"local": {"executable": 7, "logs_dir": ["a"],
        "arg_keys": "--logfile", "other": 1}}})",
     true, Profile::Local, "", "", {}, 0, {}},
    {"CapitalisedProfileName",
     R"({"connection_profile": "Local", "profiles": {"local": {"executable": "spawnery"}}})", false, Profile::Local,
     "", "", {}, 0,
     {"Unknown value set to 'connection_profile': Local", "Couldn't get settings profile from the config file"},
     "its connection profile \"Local\" is neither \"local\" nor \"remote\""},
    {"ProfileWithoutSettings",
     R"({"connection_profile": "remote", "profiles": {"local": {"executable": "spawnery"}}})", true, Profile::Local,
     "", "", {}, 0, {"Profile object is empty"}},
    {"ProfileSettingsNotAnObject", R"({"connection_profile": "local", "profiles": {"local": "spawnery"}})", true,
     Profile::Local, "", "", {}, 0, {"Profile object is empty"}},
    {"ArrayDocument", R"([{"connection_profile": "local"}])", false, Profile::Local, "", "", {}, 0,
     {"connection_profile key is empty", "Couldn't get settings profile from the config file"},
     "it names no connection profile (its \"connection_profile\" is missing or not a text)"},
    {"ProfileNameNotText", R"({"connection_profile": 1, "profiles": {}})", false, Profile::Local, "", "", {}, 0,
     {"connection_profile key is empty", "Couldn't get settings profile from the config file"},
     "it names no connection profile (its \"connection_profile\" is missing or not a text)"},
    {"NotJson", R"({"connection_profile": "local",)", false, Profile::Local, "", "", {}, 0,
     {"%path is not a valid JSON: "}, "it is not valid JSON (unterminated object at character 31)"},
    {"Garbage", "\x7f\x45LF garbage", false, Profile::Local, "", "", {}, 0, {"%path is not a valid JSON: "},
     "it is not valid JSON (illegal value at character 1)"},
    {"NoFile", nullptr, false, Profile::Local, "", "", {}, 0, {"\"%path\" doesn't exist"}, "it does not exist"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to share the namespace of
// ParserCase. Without it a failure would print the row as raw bytes.
void PrintTo(const ParserCase& row, std::ostream* out) { *out << row.name; }

class SpawneryConfigParserTable : public ::testing::TestWithParam<ParserCase> {};

}  // namespace

TEST_P(SpawneryConfigParserTable, ReadsTheFile) {
    const ParserCase& row = GetParam();
    vexal::testing::TempDir dir;
    const std::string path = dir.file("spawnery.json");
    // The row with a null text writes nothing, which leaves the path without a file.
    if (row.json) vexal::testing::write_file(path, row.json);
    const QString qPath = QString::fromStdString(path);

    LogRecorder logs;
    QString problem;
    const std::optional<SpawnerySettings> settings = Parser::read(qPath, &problem);
    // Checked for rows that parse as well, where the text has to stay empty.
    EXPECT_EQ(problem, row.problem);

    QStringList expected;
    // The row is const and shared, so the placeholder is replaced in a copy.
    for (const QString& warning : row.warnings) expected << QString(warning).replace("%path", qPath);
    const QStringList warnings = logs.texts(QtWarningMsg, "SpawneryConfigParser");
    // Stopping here on a different count keeps the index in the loop below within both lists.
    ASSERT_EQ(warnings.size(), expected.size()) << warnings.join("\n").toStdString();
    // Only the beginning is compared, since the invalid JSON rows list their warning just up to
    // the colon.
    for (int i = 0; i < expected.size(); ++i) EXPECT_TRUE(warnings[i].startsWith(expected[i])) << warnings[i].toStdString();

    // After this check a missing value means the row expected none, so the test may end early and
    // everything below can dereference the settings.
    ASSERT_EQ(settings.has_value(), row.parsed);
    if (!settings) return;
    EXPECT_EQ(settings->profile, row.profile);
    if (row.profile == Profile::Local) {
        // The profile and the alternative held by the variant are separate fields. A null pointer
        // here shows that they disagree and ends the test before it is used.
        const auto* local = std::get_if<SpawnerySettings::LocalProfile>(&settings->settings);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->executable, row.executable);
        EXPECT_EQ(local->logs_dir, row.logsDir);
        EXPECT_EQ(local->arg_keys, row.argKeys);
    } else {
        const auto* remote = std::get_if<SpawnerySettings::RemoteProfile>(&settings->settings);
        ASSERT_NE(remote, nullptr);
        // For a remote row the `executable` column holds the host.
        EXPECT_EQ(remote->host, row.executable);
        EXPECT_EQ(remote->port, row.port);
    }
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Rows, SpawneryConfigParserTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpawneryConfigParser, AFolderInPlaceOfTheFileCannotBeOpened) {
    vexal::testing::TempDir dir;
    const QString path = QString::fromStdString(dir.file("spawnery.json"));
    // The path exists but is a folder, so this takes another way than the NoFile row: the problem
    // text names the folder, while the log speaks of permissions.
    std::filesystem::create_directory(path.toStdString());
    LogRecorder logs;
    QString problem;
    EXPECT_FALSE(Parser::read(path, &problem).has_value());
    EXPECT_EQ(problem, "it is a folder, not a file");
    EXPECT_EQ(logs.texts(QtWarningMsg, "SpawneryConfigParser"),
              QStringList{QStringLiteral("Couldn't open \"%1\" for reading. Check permissions").arg(path)});
}

// The build writes the file beside the program: the local profile starting
// "spawnery" with the log file and parent switches, logging to the launch's
// log folder.
TEST(SpawneryConfigParser, TheFileBesideTheProgram) {
    // Only the folder of the program's path is used; the program is not started.
    const QString path = QFileInfo(QStringLiteral(VEXAL_STUDIO_PROGRAM)).absolutePath() + "/spawnery.json";
    LogRecorder logs;
    // The problem argument is optional and is left out here.
    const std::optional<SpawnerySettings> settings = Parser::read(path);
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(logs.texts(QtWarningMsg, "SpawneryConfigParser").isEmpty());
    EXPECT_EQ(settings->profile, Profile::Local);
    // The profile check above does not stop the test, so std::get would throw here if the variant
    // held the remote alternative.
    const auto& local = std::get<SpawnerySettings::LocalProfile>(settings->settings);
    EXPECT_EQ(local.executable, "spawnery");
    EXPECT_EQ(local.logs_dir, "");
    // The maps are compared whole, so an additional switch in the built file fails the test too.
    EXPECT_EQ(local.arg_keys, kArgKeys);
}
