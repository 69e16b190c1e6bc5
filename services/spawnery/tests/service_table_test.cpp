/*
 * Checks how the text of a services.json becomes a ServiceTable and what is left in the table when
 * loading fails. Each case writes a file to a fresh temporary folder, loads it under a LogCapture
 * and compares the result flag, the loaded types and the warning. Entries are taken in name order
 * and loading stops at the first bad one, so a failed load can still leave earlier entries behind.
 * The request numbers and the names used as JSON keys are checked on their own.
 */
#include "services/spawnery/service_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "log_capture.h"
#include "test_data.h"

using namespace services::spawnery;
using services::spawnery::testing::LogCapture;

namespace {

// Builds one valid entry by plain concatenation. Nothing is escaped, so `executable` must hold no
// quotes or backslashes.
std::string entry(const std::string& executable) {
    return R"({"executable": ")" + executable +
           R"(", "host": "localhost", "logs_dir": "", "arg_keys": {"channel": "--listen"}})";
}

// Reduces a table to its keys, so a case can state which entries were loaded without repeating
// their settings.
std::set<ServiceType> typesOf(const ServiceTable& table) {
    std::set<ServiceType> types;
    for (const auto& item : table) types.insert(item.first);
    return types;
}

struct TableCase {
    const char* what;
    std::string content;
    // The expected return value. False doesn't imply an empty table: `types` may still list the
    // entries read before the failure.
    bool loaded;
    std::set<ServiceType> types;
    std::string warning;  // part of the expected warning; empty: none
};

}  // namespace

TEST(ServiceTypes, RequestNumbersAndNamesMapToTheFactorysTypes) {
    // Valid numbers run from 1 to 4; 0, 5 and -1 lie outside and must give no value.
    EXPECT_FALSE(serviceTypeFromRequest(0));
    EXPECT_EQ(serviceTypeFromRequest(1), ServiceType::Converter);
    EXPECT_EQ(serviceTypeFromRequest(2), ServiceType::PostProcessing);
    EXPECT_EQ(serviceTypeFromRequest(3), ServiceType::StopAndGo);
    EXPECT_EQ(serviceTypeFromRequest(4), ServiceType::Geotagging);
    EXPECT_FALSE(serviceTypeFromRequest(5));
    EXPECT_FALSE(serviceTypeFromRequest(-1));

    EXPECT_EQ(serviceTypeFromName("converter"), ServiceType::Converter);
    EXPECT_EQ(serviceTypeFromName("post-processing"), ServiceType::PostProcessing);
    EXPECT_EQ(serviceTypeFromName("stop-and-go"), ServiceType::StopAndGo);
    EXPECT_EQ(serviceTypeFromName("geotagging"), ServiceType::Geotagging);
    // Names must match exactly: a capital, an underscore, a short form, an empty name and a
    // trailing space each fail.
    for (const char* other : {"Converter", "post_processing", "stopngo", "", "geotagging "})
        EXPECT_FALSE(serviceTypeFromName(other)) << other;
}

TEST(ServiceTable, LoadsEntriesInNameOrderAndStopsAtTheFirstBadOne) {
    using T = ServiceType;
    const std::string all = "{" + std::string("\"stop-and-go\": ") + entry("haltwise") +
                            ", \"geotagging\": " + entry("phototack") + ", \"converter\": " + entry("conv") +
                            ", \"post-processing\": " + entry("corvane") + "}";
    // Name order decides what survives a failure. With a bad 'post-processing' entry, 'converter'
    // and 'geotagging' sort before it and stay, though 'geotagging' comes later in the text.
    // 'Converter' sorts before the lower-case names, so its failure leaves the table empty.
    const std::vector<TableCase> cases = {
        {"empty object", "{}", true, {}, ""},
        {"four entries in any order", all, true, {T::Converter, T::PostProcessing, T::StopAndGo, T::Geotagging}, ""},
        {"extra members are ignored",
         R"({"geotagging": {"executable": "p", "host": "", "logs_dir": "", "arg_keys": {}, "remark": 1}})", true,
         {T::Geotagging}, ""},
        {"number in arg_keys",
         "{\"converter\": " + entry("c") +
             R"(, "post-processing": {"executable": "x", "host": "", "logs_dir": "", "arg_keys": {"parent": 5}},)"
             "\"geotagging\": " + entry("g") + "}",
         false, {T::Converter, T::Geotagging}, "Couldn't convert JSON of 'post-processing' service to ServiceSettings: "},
        {"logs_dir missing", R"({"converter": {"executable": "x", "host": "", "arg_keys": {}}})", false, {},
         "Couldn't convert JSON of 'converter' service to ServiceSettings: "},
        {"entry not an object", R"({"converter": "corvane"})", false, {},
         "Couldn't convert JSON of 'converter' service to ServiceSettings: "},
        {"capitalised name sorts first", "{\"Converter\": " + entry("c") + ", \"geotagging\": " + entry("g") + "}",
         false, {}, "Couldn't convert 'Converter' to ServiceType"},
        {"unknown name between valid ones",
         "{\"converter\": " + entry("c") + ", \"dummy\": " + entry("d") + ", \"geotagging\": " + entry("g") + "}",
         false, {T::Converter}, "Couldn't convert 'dummy' to ServiceType"},
        {"trailing comma", "{\"converter\": " + entry("c") + ",}", false, {}, "Failed to parse '"},
        {"comment", "// services\n{\"converter\": " + entry("c") + "}", false, {}, "Failed to parse '"},
        {"truncated", "{\"converter\": {\"executable\": \"c", false, {}, "Failed to parse '"},
        {"top-level number", "42", false, {}, "Couldn't convert JSON of '' service to ServiceSettings: "},
        {"top-level string", "\"corvane\"", false, {}, "Couldn't convert JSON of '' service to ServiceSettings: "},
        {"top-level null", "null", true, {}, ""},
        {"top-level array", "[" + entry("c") + "]", false, {}, "Failed to load '"},
    };

    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        vexal::testing::TempDir dir;
        const std::string path = dir.file("services.json");
        // The unnamed stream is closed at the end of this statement, so the content is written out
        // before the load opens the file.
        std::ofstream(path) << c.content;
        LogCapture log;
        ServiceTable table;
        EXPECT_EQ(loadServicesSettings(table, path), c.loaded);
        EXPECT_EQ(typesOf(table), c.types);
        // Searching for an empty string would always succeed, so a case with no warning compares
        // the whole log instead.
        if (c.warning.empty())
            EXPECT_EQ(log.text(), "");
        else
            EXPECT_TRUE(log.contains("[warning] " + c.warning)) << log.text();
    }
}

TEST(ServiceTable, KeepsEveryMemberOfAnEntryAndNamesAMissingFile) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("services.json");
    std::ofstream(path) << R"({"post-processing": {"executable": "bin/corvane", "host": "127.0.0.1",
        "logs_dir": "/var/log/vexal", "arg_keys": {"channel": "-l", "logfile": "-f", "parent": "-p"}}})";
    ServiceTable table;
    ASSERT_TRUE(loadServicesSettings(table, path));
    const ServiceSettings& settings = table.at(ServiceType::PostProcessing);
    EXPECT_EQ(settings.executable, "bin/corvane");
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.logs_dir, "/var/log/vexal");
    EXPECT_EQ(settings.arg_keys,
              (std::map<std::string, std::string>{{"channel", "-l"}, {"logfile", "-f"}, {"parent", "-p"}}));

    // A second load adds nothing and replaces nothing.
    std::ofstream(path) << R"({"post-processing": {"executable": "other", "host": "", "logs_dir": "",
        "arg_keys": {}}})";
    // The rewritten file is valid, so the load succeeds; only the executable's old value shows
    // that the first entry was kept.
    ASSERT_TRUE(loadServicesSettings(table, path));
    EXPECT_EQ(table.at(ServiceType::PostProcessing).executable, "bin/corvane");

    LogCapture log;
    const std::string missing = dir.file("absent.json");
    EXPECT_FALSE(loadServicesSettings(table, missing));
    EXPECT_TRUE(log.contains("[warning] No such file: '" + missing + "'")) << log.text();
    // A failed load leaves the entry from before in place.
    EXPECT_EQ(table.size(), 1u);
}
