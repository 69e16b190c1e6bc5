// The client behind sentry::Client: settings file, DSN check, start of the
// reporter with the user context, tags and shutdown.
#pragma once

#include "reporter_options.h"

#include <faultline/export.h>

#include <QFlags>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sentry::impl {

class FAULTLINE_EXPORT Client {
public:
    enum MinimumOption : unsigned {
        HandlerPath = 1,
        DatabasePath = 2,
        Dsn = 4,
        SettingsFile = 8,
    };
    using MinimumOptions = QFlags<MinimumOption>;

    struct OptionsDeleter {
        void operator()(rpt_options* options) const { rpt_options_free(options); }
    };

    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setDSN(std::string&& dsn);
    void setSettingsPath(std::string&& path);
    void run() const;
    static void addTag(std::string&& key, std::string&& value);
    // No DSN was configured: reporting is off by intent, so nothing else of
    // the set-up is checked or reported as missing.
    bool reportingOff() const { return m_reportingOff; }

private:
    bool m_reportingOff = false;
    void _loadSettings() const;
    nlohmann::json _readSettingsFile() const;
    std::string _getAbsolutePath(const std::string& path) const;
    std::string _getAbsolutePathRelativeToHomeDir(const std::string& path) const;
    std::string _getAbsolutePathRelativeToSettingsFile(const std::string& path) const;
    bool _isRelativeHome(const std::string& path) const;

    void _setHandlerPath(nlohmann::json value);
    void _setDatabasePath(nlohmann::json value);
    void _setAttachment(nlohmann::json value);
    void _enableSymbolizeStacktraces(nlohmann::json value);
    void _setEnvironment(nlohmann::json value);
    void _setRelease(nlohmann::json value);
    void _enableDebuging(nlohmann::json value);
    void _enableAutoSessionTracking(nlohmann::json value);
    void _setHttpProxy(nlohmann::json value);
    void _setSslSertificatesFile(nlohmann::json value);
    void _setSampleRate(nlohmann::json value);
    void _enableSystemCrashReporter(nlohmann::json value);

    std::map<std::string, std::function<void(nlohmann::json)>> handlers;
    std::unique_ptr<rpt_options, OptionsDeleter> options;
    std::string settingsPath;
    MinimumOptions minimumOptions;
};

// The proxy URL as it may be logged: a "user:password@" part becomes "***@".
std::string maskProxyCredentials(const std::string& proxy);

}  // namespace sentry::impl

Q_DECLARE_OPERATORS_FOR_FLAGS(sentry::impl::Client::MinimumOptions)
