// The settings file of the time-converting services and the time-zone
// start-up check.
#include "services/stopngo/service_settings.h"

#include "services/common/paths.h"
#include "services/spawnery/tests/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_data.h"

namespace fs = std::filesystem;
using services::common::ServiceSettings;
using services::spawnery::testing::LogCapture;

// Each row writes its own file and loads it into a fresh ServiceSettings, then checks the return
// value, the held path and the log together. The block after the loop reuses one object for two
// loads.
TEST(ServiceSettings, LoadsTheDatabasePathOrLogsWhyNot) {
    vexal::testing::TempDir dir;
    // A directory under a .json name exists but holds nothing to read, so it reaches another
    // message than the missing file does.
    fs::create_directory(dir.file("folder.json"));
    const std::string executableDir = services::common::executableDirectory();
    struct Row {
        std::string name;
        std::optional<std::string> content;  // no value: no file
        std::optional<std::string> path;     // the held path after a successful load
        std::string log;                     // "{file}" stands for the settings file
    };
    const std::vector<Row> rows = {
        {"missing", std::nullopt, std::nullopt, "[error] No such file: '{file}'"},
        {"syntax", "{\"timezone-database\": ", std::nullopt, "[error] Failed to parse '{file}': "},
        {"comment", "// tz\n{\"timezone-database\": \"tz\"}", std::nullopt, "[error] Failed to parse '{file}': "},
        {"array", "[\"tz\"]", std::nullopt, "[error] Couldn't convert JSON to ServiceSettings: "},
        {"number", "{\"timezone-database\": 5}", std::nullopt, "[error] Couldn't convert JSON to ServiceSettings: "},
        {"no key", "{\"tz\": \"x\"}", std::nullopt, "[error] Couldn't convert JSON to ServiceSettings: "},
        {"relative", "{\"timezone-database\": \"tzdata\", \"other\": [1]}", executableDir + "/tzdata", ""},
        {"absolute", "{\"timezone-database\": \"/usr/share/zoneinfo/../zoneinfo/\"}", "/usr/share/zoneinfo", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.file(row.name + ".json");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the load.
        if (row.content) std::ofstream(file) << *row.content;
        LogCapture log;
        ServiceSettings settings;
        EXPECT_EQ(settings.loadFromFile(file), row.path.has_value());
        // The relative path comes back joined to the executable's folder. The absolute one comes
        // back as /usr/share/zoneinfo, without its ".." step and trailing slash.
        EXPECT_EQ(settings.timezoneDatabase(), row.path);
        std::string expectedLog = row.log;
        // Only messages that quote the path hold the six-character placeholder; the others are
        // compared as they stand.
        if (const std::size_t at = expectedLog.find("{file}"); at != std::string::npos)
            expectedLog.replace(at, 6, file);
        EXPECT_TRUE(log.contains(expectedLog)) << log.text();
    }

    // A folder is no settings file, and a failed load keeps what was held.
    std::ofstream(dir.file("good.json")) << "{\"timezone-database\": \"/usr/share/zoneinfo\"}";
    ServiceSettings settings;
    // Asserted, because the check after the failed load means something only if a path is held by
    // now.
    ASSERT_TRUE(settings.loadFromFile(dir.file("good.json")));
    LogCapture log;
    EXPECT_FALSE(settings.loadFromFile(dir.file("folder.json")));
    EXPECT_TRUE(log.contains("[error] Couldn't read file: '" + dir.file("folder.json") + "'")) << log.text();
    EXPECT_EQ(settings.timezoneDatabase(), std::optional<std::string>("/usr/share/zoneinfo"));
}

TEST(TimezoneDatabase, UsesTheSystemDatabaseAndChecksTheConfiguredFolder) {
    {
        // The block ends this capture before the one for the failing call begins.
        LogCapture log;
        EXPECT_TRUE(services::common::initTimezoneDatabase("/usr/share/zoneinfo"));
        EXPECT_TRUE(log.contains("Time zones and leap seconds come from the system database")) << log.text();
    }
    LogCapture log;
    EXPECT_FALSE(services::common::initTimezoneDatabase("/nonexistent/tzdata"));
    EXPECT_TRUE(log.contains("[error] Time-zone database folder '/nonexistent/tzdata' not found")) << log.text();
    // The refused folder does not undo the set-up: the database from the first call still works.
    EXPECT_TRUE(services::common::isTimezoneDatabaseUsable());
}
