// Crash-report events of a test process: the crash-report client started
// once, the way the program starts it, with its database in a temporary
// folder, and the events an action leaves in that database.
#pragma once

#include "desktop_test_support.h"
#include "startup/startup.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace crash_testing {

using Json = nlohmann::ordered_json;

// The client of this test process, started once the way the program starts it.
class CrashReporting {
public:
    static CrashReporting& instance() {
        static CrashReporting reporting;
        return reporting;
    }
    std::string database() const { return m_dir.file("db"); }

private:
    CrashReporting() {
        desktop_testing::writeFile(m_dir.file("handler"), "");
        desktop_testing::writeFile(m_dir.file("sentry-settings.json"),
                                   R"({"handler_path": "handler", "database_path": "db"})");
        core::startCrashReporting(m_dir.file("sentry-settings.json"),
                                  std::string("https://0a1b2c3d@o42.") + FAULTLINE_INGEST_DOMAIN + "/7");
    }
    vexal::testing::TempDir m_dir;
};

inline std::set<std::string> eventFiles() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CrashReporting::instance().database(), error))
        if (entry.path().extension() == ".json") names.insert(entry.path().string());
    return names;
}

// The events `action` captured, in no given order.
inline std::vector<Json> capturedBy(const std::function<void()>& action) {
    CrashReporting::instance();
    const auto before = eventFiles();
    action();
    QCoreApplication::processEvents();
    std::vector<Json> events;
    for (const std::string& path : eventFiles())
        if (!before.count(path)) events.push_back(Json::parse(vexal::testing::read_file(path)));
    return events;
}

inline Json capturedOne(const std::function<void()>& action) {
    const auto events = capturedBy(action);
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? Json() : events.front();
}

inline std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
    return names;
}

}  // namespace crash_testing
