// The crash-report client: one per process, configured by setup() and
// started by run(). Nothing here throws or returns a failure; problems are
// logged in the "Faultline" category and the program goes on.
#pragma once

#include <faultline/export.h>

#include <memory>
#include <string>

namespace sentry {

namespace impl {
class Client;
}

class FAULTLINE_EXPORT Client {
public:
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Settings file (relative names are looked up beside the executable,
    // "~/..." under the home directory) and the DSN of the project.
    static void setup(const std::string& settingsPath, const std::string& dsn);
    // Reads the settings file and starts reporting when the minimum
    // settings (handler, database, DSN) are present.
    static void run();
    // A tag carried by every later event; may be set before or after run().
    static void addTag(std::string key, std::string value);
    static void setDSN(std::string dsn);
    static void setSettingsPath(std::string path);

    static Client& instance();

private:
    Client();

    std::unique_ptr<impl::Client> m_impl;
};

}  // namespace sentry
