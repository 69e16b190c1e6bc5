// Helpers of the service-client tests: the service programs on loopback, the
// recorded signals of a client, and waits that keep the event loop running.
#pragma once

#include "clients/service_client.h"
#include "service_program.h"
#include "test_data.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace clients_testing {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `timeout` has passed.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

// Runs the event loop for `time`, so that signals still queued arrive.
inline void settle(std::chrono::milliseconds time) { QTest::qWait(static_cast<int>(time.count())); }

// True once the file holds `text` (the services log through a thread of
// their own), waiting at most a timeout.
using stopngo_testing::logContains;

// A service program with its log in a private folder, started with
// SPDLOG_LEVEL=trace so that every handler call is logged and with the test
// as its parent process.
struct ServiceRun {
    ServiceRun(const std::string& executable, const std::vector<std::string>& environment = {});

    vexal::testing::TempDir dir;
    std::string log;
    std::unique_ptr<stopngo_testing::Program> program;
    QString address;  // "localhost:<port>", empty when no handshake came

protected:
    ServiceRun() = default;
    void start(const std::string& executable, const std::vector<std::string>& environment);
};

// A private copy of spawnery whose "services.json" lists `table` (type name
// such as "post-processing" -> executable), children started with the
// test's environment plus `environment`.
using ServiceTable = std::vector<std::pair<std::string, std::string>>;
// Writes that copy of spawnery and its "services.json" into `dir` without
// starting it; returns the copy's path.
std::string writeSpawneryCopy(const std::string& dir, const ServiceTable& table);
struct SpawneryRun : ServiceRun {
    explicit SpawneryRun(const ServiceTable& table,
                         const std::vector<std::string>& environment = {});
};

// The processes whose parent is `parent`, and whether all of `pids` have
// ended within `timeout`.
std::set<int> childrenOf(int parent);
bool allGone(const std::set<int>& pids, std::chrono::milliseconds timeout);

// The signals of one job client, received in the test's thread (queued), in
// their order.
template <typename Client, typename Result>
class JobSignals : public QObject {
public:
    explicit JobSignals(Client* client) {
        connect(client, &Client::progressUpdated, this, [this](const clients::ServiceClient::JobProgress& p) {
            progress.push_back(p);
            order << "progress";
        });
        connect(client, &Client::finished, this, [this](const Result& r) {
            finished.push_back(r);
            order << "finished";
        });
        connect(client, &Client::errorOccurred, this, [this](const QString& e) {
            errors << e;
            order << "error";
        });
    }

    bool ended() const { return !finished.empty() || !errors.isEmpty(); }
    bool waitEnded(std::chrono::milliseconds timeout = 120s) {
        return waitFor([this] { return ended(); }, timeout);
    }
    bool waitProgress(std::chrono::milliseconds timeout = 60s) {
        return waitFor([this] { return !progress.empty() || ended(); }, timeout) && !progress.empty();
    }

    std::vector<clients::ServiceClient::JobProgress> progress;
    std::vector<Result> finished;
    QStringList errors;
    QStringList order;
};

}  // namespace clients_testing
