/*
 * Turns a JSON settings file and a DSN into reporter options and starts the reporter with them.
 * The constructor fills a table from settings key to setter; run() reads the file, passes each
 * known key's value to its setter and calls rpt_init only if the bits for handler, database and
 * DSN are set in minimumOptions. setSettingsPath and setDSN must therefore come before run().
 * Among the setters only those for handler and database touch a bit, so a bad optional entry does
 * not stop the start.
 */
#include "client_impl.h"

#include "paths.h"
#include "reporter_core.h"

#include <faultline/logging.h>

#include <QRegularExpression>
#include <QString>
#include <QSysInfo>

#include <filesystem>
#include <fstream>

#ifndef FAULTLINE_INGEST_DOMAIN
#define FAULTLINE_INGEST_DOMAIN "ingest.sentry.io"
#endif

namespace fs = std::filesystem;

namespace sentry::impl {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

void logInfo(const QString& message) { qCInfo(sentryImpl).noquote() << message; }
void logWarning(const QString& message) { qCWarning(sentryImpl).noquote() << message; }
void logCritical(const QString& message) { qCCritical(sentryImpl).noquote() << message; }

// Compact text on one line for the log. Bytes that are not valid UTF-8 become U+FFFD; the default
// error handler would throw out of a setter that is only trying to log.
QString jsonText(const nlohmann::json& value) {
    return text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

const char* enabledText(bool enabled) { return enabled ? "enabled" : "disabled"; }

// Follows symbolic links. With the error_code overload an unreachable path counts as no file
// instead of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// https://<key>@<organisation>.<ingestion domain>/<project>, searched
// anywhere in the text.
const QRegularExpression& dsnPattern() {
    // Compiled once, on first use. Escaping makes the dots of the domain match only dots. Letters
    // must be lower case, so a key such as "Ab1" is turned down.
    static const QRegularExpression pattern(
        QStringLiteral("https://[a-z0-9]*@[a-z0-9]*\\.") +
        QRegularExpression::escape(QStringLiteral(FAULTLINE_INGEST_DOMAIN)) +
        QStringLiteral("/[0-9]*"));
    return pattern;
}

}  // namespace

std::string maskProxyCredentials(const std::string& proxy) {
    const std::size_t scheme = proxy.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = proxy.find_first_of("/?#", start);
    if (end == std::string::npos) end = proxy.size();
    // The last '@' before end counts, so one inside the password is masked too and one in the path
    // or query is left alone.
    const std::size_t at = proxy.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end) return proxy;
    return proxy.substr(0, start) + "***" + proxy.substr(at);
}

// The lambdas hold `this`, which stays valid because the class cannot be copied. They also let the
// const run() change options and flags, as the captured pointer is not const.
Client::Client() : options(rpt_options_new()) {
    handlers.emplace("handler_path", [this](nlohmann::json v) { _setHandlerPath(std::move(v)); });
    handlers.emplace("database_path", [this](nlohmann::json v) { _setDatabasePath(std::move(v)); });
    handlers.emplace("attachments_path", [this](nlohmann::json v) { _setAttachment(std::move(v)); });
    handlers.emplace("enable_symbolize_stacktraces",
                     [this](nlohmann::json v) { _enableSymbolizeStacktraces(std::move(v)); });
    handlers.emplace("environment", [this](nlohmann::json v) { _setEnvironment(std::move(v)); });
    handlers.emplace("release", [this](nlohmann::json v) { _setRelease(std::move(v)); });
    handlers.emplace("enable_debug", [this](nlohmann::json v) { _enableDebuging(std::move(v)); });
    handlers.emplace("enable_auto_session_tracking",
                     [this](nlohmann::json v) { _enableAutoSessionTracking(std::move(v)); });
    handlers.emplace("http_proxy", [this](nlohmann::json v) { _setHttpProxy(std::move(v)); });
    handlers.emplace("ssl_sertificates_path",
                     [this](nlohmann::json v) { _setSslSertificatesFile(std::move(v)); });
    handlers.emplace("sample_rate", [this](nlohmann::json v) { _setSampleRate(std::move(v)); });
    handlers.emplace("enable_system_crash_reporter",
                     [this](nlohmann::json v) { _enableSystemCrashReporter(std::move(v)); });
}

// Stops the reporter before the members go. The reporter works on its own copy of the options, so
// freeing them afterwards does not affect it.
Client::~Client() { rpt_shutdown(); }

// A relative path counts from the executable's directory, not the working directory: for
// "/opt/app/prog", "etc/f.json" becomes "/opt/app/etc/f.json". If the file is missing, a path
// accepted earlier stays in force.
void Client::setSettingsPath(std::string&& path) {
    std::string resolved;
    if (_isRelativeHome(path))
        resolved = _getAbsolutePathRelativeToHomeDir(path);
    else if (fs::path(path).is_relative())
        resolved = (fs::path(executableDirectory()) / path).string();
    else
        resolved = path;

    if (isRegularFile(resolved)) {
        settingsPath = resolved;
        minimumOptions.setFlag(SettingsFile);
    } else {
        logCritical(QStringLiteral("Settings file ") + text(resolved) + QStringLiteral(" not found!"));
    }
}

// An empty DSN makes run() return silently. A malformed one leaves reporting wanted but the Dsn
// bit clear, so run() ends in its critical message. A match stores the whole string, not just the
// matched part.
void Client::setDSN(std::string&& dsn) {
    if (dsn.empty()) {
        minimumOptions.setFlag(Dsn, false);
        m_reportingOff = true;
        logInfo(QStringLiteral("Crash reporting is off: no DSN is configured"));
        return;
    }
    m_reportingOff = false;
    if (dsnPattern().match(text(dsn)).hasMatch()) {
        rpt_options_set_dsn(options.get(), dsn);
        minimumOptions.setFlag(Dsn);
    } else {
        minimumOptions.setFlag(Dsn, false);
        logWarning(QStringLiteral("DSN is not valid!"));
    }
}

void Client::run() const {
    if (m_reportingOff) return;
    // Must come before the check below, because only the setters called from here raise
    // HandlerPath and DatabasePath.
    if (minimumOptions.testFlag(SettingsFile)) _loadSettings();
    if (minimumOptions.testFlag(HandlerPath) && minimumOptions.testFlag(DatabasePath) &&
        minimumOptions.testFlag(Dsn)) {
        if (rpt_init(options.get()) == 0) {
            // Set only after a successful start. The id belongs to the machine, so all accounts on
            // one computer share it.
            rpt_value user = rpt_value_new_object();
            rpt_value_set_by_key(user, "id",
                                 rpt_value_new_string(QSysInfo::machineUniqueId().toStdString()));
            rpt_value_set_by_key(user, "ip_address", rpt_value_new_string("{{auto}}"));
            rpt_set_user(std::move(user));
            logInfo(QStringLiteral("Started!"));
        } else {
            logInfo(QStringLiteral("Initialization error!"));
        }
        return;
    }
    logCritical(QStringLiteral("Not started because the minimum required settings are missing!"));
}

// Goes straight to the process-wide scope, so tags may be set before run(); a repeated key
// replaces the earlier value.
void Client::addTag(std::string&& key, std::string&& value) { rpt_set_tag(key, value); }

// items() walks the keys in sorted order, not in file order, so no setter may rely on the order of
// the file. Unknown keys are skipped without a message.
void Client::_loadSettings() const {
    nlohmann::json settings = _readSettingsFile();
    for (auto& [key, value] : settings.items()) {
        const auto handler = handlers.find(key);
        if (handler != handlers.end()) handler->second(std::move(value));
    }
}

// An unreadable file, broken JSON or a top-level array all yield an empty object, so _loadSettings
// simply finds nothing to apply. The false passed to parse turns a syntax error into a discarded
// value instead of an exception.
nlohmann::json Client::_readSettingsFile() const {
    std::ifstream file(settingsPath, std::ios::binary);
    if (!file) return nlohmann::json::object();
    nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return nlohmann::json::object();
    return document;
}

bool Client::_isRelativeHome(const std::string& path) const { return !path.empty() && path[0] == '~'; }

std::string Client::_getAbsolutePathRelativeToHomeDir(const std::string& path) const {
    if (!_isRelativeHome(path)) return path;
    // Leading slashes must go, since home / "/x" would yield "/x" and lose the home directory.
    // With home "/home/u", "~//a/../b" becomes "/home/u/b" and "~" gives "/home/u".
    std::string rest = path.substr(1);
    const std::size_t first = rest.find_first_not_of('/');
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    const fs::path home(homeDirectory());
    return (rest.empty() ? home : home / rest).lexically_normal().string();
}

// With the settings in "/opt/app/etc/f.json", "../db" becomes "/opt/app/db". Normalising works on
// the text alone and does not resolve symbolic links.
std::string Client::_getAbsolutePathRelativeToSettingsFile(const std::string& path) const {
    const fs::path base = minimumOptions.testFlag(SettingsFile) ? fs::path(settingsPath).parent_path()
                                                                 : fs::path(executableDirectory());
    return (base / path).lexically_normal().string();
}

// The '~' is tested first because std::filesystem sees "~/x" as an ordinary relative path. An
// absolute path is returned as written.
std::string Client::_getAbsolutePath(const std::string& path) const {
    if (_isRelativeHome(path)) return _getAbsolutePathRelativeToHomeDir(path);
    if (fs::path(path).is_absolute()) return path;
    return _getAbsolutePathRelativeToSettingsFile(path);
}

// Failures clear the bit as well, so a path accepted in an earlier run() cannot satisfy the check
// in a later one.
void Client::_setHandlerPath(nlohmann::json value) {
    if (!value.is_string()) {
        logCritical(QStringLiteral("Wrong handler path: ") + jsonText(value));
        minimumOptions.setFlag(HandlerPath, false);
        return;
    }
    // Executables carry no extension here: the name is used as given.
    const std::string path = _getAbsolutePath(value.get<std::string>());
    if (isRegularFile(path)) {
        logInfo(QStringLiteral("Uses this handler: ") + text(path));
        rpt_options_set_handler_path(options.get(), path);
        minimumOptions.setFlag(HandlerPath);
    } else {
        logCritical(QStringLiteral("Handler not found!"));
        minimumOptions.setFlag(HandlerPath, false);
    }
}

void Client::_setDatabasePath(nlohmann::json value) {
    // Cleared up front, so that each early return below leaves the bit unset and run() does not
    // start.
    minimumOptions.setFlag(DatabasePath, false);
    if (!value.is_string()) {
        logCritical(QStringLiteral("Wrong database path: ") + jsonText(value));
        return;
    }
    const std::string path = _getAbsolutePath(value.get<std::string>());
    std::error_code error;
    // A final symbolic link is not followed, so a dangling one counts as present. Whether the path
    // is a usable directory is decided in rpt_init.
    const bool present = fs::exists(fs::symlink_status(path, error));
    // A missing path may be reported through error too; that case has to go on to the creation
    // step.
    if (error && error != std::errc::no_such_file_or_directory) {
        logCritical(QStringLiteral("Cannot create database: ") + text(error.message()));
        return;
    }
    if (!present) {
        logWarning(QStringLiteral("Database path doesn't exixt! Trying to create.."));
        fs::create_directories(path, error);
        if (error) {
            logCritical(QStringLiteral("Cannot create database: ") + text(error.message()));
            return;
        }
    }
    logInfo(QStringLiteral("Database uses this path: ") + text(path));
    rpt_options_set_database_path(options.get(), path);
    minimumOptions.setFlag(DatabasePath);
}

void Client::_setAttachment(nlohmann::json value) {
    if (!value.is_string()) {
        logCritical(QStringLiteral("Wrong attachment path: ") + jsonText(value));
        return;
    }
    const std::string path = _getAbsolutePath(value.get<std::string>());
    if (isRegularFile(path)) {
        logInfo(QStringLiteral("Uses this attachment: ") + text(path));
        rpt_options_add_attachment(options.get(), path);
    } else {
        logCritical(QStringLiteral("Attachment not found!"));
    }
}

void Client::_setSslSertificatesFile(nlohmann::json value) {
    if (!value.is_string()) {
        logCritical(QStringLiteral("Wrong SSL sertificate path: ") + jsonText(value));
        return;
    }
    const std::string path = _getAbsolutePath(value.get<std::string>());
    if (isRegularFile(path)) {
        logInfo(QStringLiteral("Uses SSL sertificate:  ") + text(path));
        rpt_options_set_ca_certs(options.get(), path);
    } else {
        logCritical(QStringLiteral("SSL sertificate not found!"));
    }
}

// A value of the wrong type is skipped without a message and the option keeps what it had; the
// setters below do the same.
void Client::_setEnvironment(nlohmann::json value) {
    if (!value.is_string()) return;
    const std::string environment = value.get<std::string>();
    rpt_options_set_environment(options.get(), environment);
    logInfo(QStringLiteral("Enviroment: ") + text(environment));
}

void Client::_setRelease(nlohmann::json value) {
    if (!value.is_string()) return;
    const std::string release = value.get<std::string>();
    rpt_options_set_release(options.get(), release);
    logInfo(QStringLiteral("Release: ") + text(release));
}

void Client::_setHttpProxy(nlohmann::json value) {
    if (!value.is_string()) return;
    const std::string proxy = value.get<std::string>();
    // The options get the URL with its credentials; only the log line is masked.
    rpt_options_set_http_proxy(options.get(), proxy);
    logInfo(QStringLiteral("Uses http proxy: ") + text(maskProxyCredentials(proxy)));
}

void Client::_setSampleRate(nlohmann::json value) {
    // Integers pass too, so 1 and 0.25 are both accepted. The range is not checked here: the
    // reporter keeps every event at 1 or more and drops every event at 0 or less.
    if (!value.is_number()) return;
    const double rate = value.get<double>();
    rpt_options_set_sample_rate(options.get(), rate);
    logInfo(QStringLiteral("Sample rate: ") + QString::number(rate));
}

void Client::_enableDebuging(nlohmann::json value) {
    // Only JSON true and false count; 1 or "true" changes nothing. The switches below use the same
    // test.
    if (!value.is_boolean()) return;
    const bool enabled = value.get<bool>();
    rpt_options_set_debug(options.get(), enabled ? 1 : 0);
    logInfo(QStringLiteral("Debugging: ") + enabledText(enabled));
}

void Client::_enableAutoSessionTracking(nlohmann::json value) {
    if (!value.is_boolean()) return;
    const bool enabled = value.get<bool>();
    rpt_options_set_auto_session_tracking(options.get(), enabled ? 1 : 0);
    logInfo(QStringLiteral("Auto session tracking: ") + enabledText(enabled));
}

void Client::_enableSymbolizeStacktraces(nlohmann::json value) {
    if (!value.is_boolean()) return;
    const bool enabled = value.get<bool>();
    rpt_options_set_symbolize_stacktraces(options.get(), enabled ? 1 : 0);
    logInfo(QStringLiteral("Symbolize Stacktraces: ") + enabledText(enabled));
}

void Client::_enableSystemCrashReporter(nlohmann::json value) {
    if (!value.is_boolean()) return;
    const bool enabled = value.get<bool>();
    rpt_options_set_system_crash_reporter_enabled(options.get(), enabled ? 1 : 0);
    logInfo(QStringLiteral("System crashreporter: ") + enabledText(enabled));
}

}  // namespace sentry::impl
