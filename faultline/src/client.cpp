#include <faultline/client.h>
#include <faultline/logging.h>

#include "client_impl.h"

#include <exception>
#include <utility>

namespace sentry {

namespace {

// The client never throws to its caller: an unexpected failure becomes a
// log line and the program goes on.
template <typename Action>
void guarded(Action&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        qCCritical(sentryImpl).noquote() << "Unexpected error:" << e.what();
    } catch (...) {
        qCCritical(sentryImpl).noquote() << "Unexpected error";
    }
}

}  // namespace

Client::Client() : m_impl(std::make_unique<impl::Client>()) {}

Client::~Client() = default;

Client& Client::instance() {
    static Client client;
    return client;
}

void Client::setup(const std::string& settingsPath, const std::string& dsn) {
    // Without a DSN reporting is off by intent: a missing settings file is
    // then no fault.
    setDSN(dsn);
    if (!dsn.empty()) setSettingsPath(settingsPath);
}

void Client::run() {
    guarded([] { instance().m_impl->run(); });
}

void Client::addTag(std::string key, std::string value) {
    guarded([&] {
        instance();
        impl::Client::addTag(std::move(key), std::move(value));
    });
}

void Client::setDSN(std::string dsn) {
    guarded([&] { instance().m_impl->setDSN(std::move(dsn)); });
}

void Client::setSettingsPath(std::string path) {
    guarded([&] { instance().m_impl->setSettingsPath(std::move(path)); });
}

}  // namespace sentry
