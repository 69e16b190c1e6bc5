// Stand-ins for the tests of the job orchestration: job clients and a factory
// client that record their calls and emit from pool threads, a clients
// factory that records the addresses asked for, a launcher that loads when
// told, and the settings of a local factory program anywhere on disk.
#pragma once

#include "clients/clients_factory.h"
#include "clients/geotagging_client.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/spawnery_client.h"
#include "clients/stop_and_go_client.h"
#include "spawnery/impl/spawnery_loader_impl.h"
#include "spawnery/spawnery_loader.h"
#include "spawnery/spawnery_settings.h"

#include <QMutex>
#include <QStringList>
#include <QtConcurrent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orchestration_testing {

// What stand-ins did, shared with the test (which may outlive them).
using Calls = std::shared_ptr<QStringList>;
inline Calls newCalls() { return std::make_shared<QStringList>(); }

// A job client that records "run ...", "abort" and "deleted".
template <typename Interface>
class StandIn : public Interface {
public:
    explicit StandIn(Calls calls) : m_calls(std::move(calls)) {}
    ~StandIn() override { *m_calls << "deleted"; }
    void abort() override { *m_calls << "abort"; }
    bool shutdown() override { return true; }

    // Runs `emitSignals` on a pool thread, as the real clients emit, and
    // returns once it has run.
    void fromPool(const std::function<void(Interface*)>& emitSignals) {
        QtConcurrent::run([this, emitSignals] { emitSignals(this); }).waitForFinished();
    }

protected:
    Calls m_calls;
};

class PostProcessingStandIn : public StandIn<clients::PostProcessingClient> {
public:
    using StandIn::StandIn;
    void run(const daravowrapper::post::PostProcessingConfig& config) override;
};

class StopAndGoStandIn : public StandIn<clients::StopAndGoClient> {
public:
    using StandIn::StandIn;
    void run(const daravowrapper::stopngo::SngConfig& config) override;
};

class GeotaggingStandIn : public StandIn<clients::GeotaggingClient> {
public:
    using StandIn::StandIn;
    void run(const daravowrapper::geotagging::GeoTaggingConfig& config) override;
};

class ConversionStandIn : public StandIn<clients::RinexConverterClient> {
public:
    using StandIn::StandIn;
    void run(clients::RinexConverterClient::InputFile input,
             clients::RinexConverterClient::ConversionConfig config) override;
};

// A factory client that records each request as "<id> <type> <log path>" and
// answers only when the test makes it.
class SpawneryStandIn : public clients::SpawneryClient {
public:
    explicit SpawneryStandIn(Calls calls) : m_calls(std::move(calls)) {}
    ~SpawneryStandIn() override { *m_calls << "deleted"; }
    bool shutdown() override { return true; }
    void createService(clients::ServiceSpecification spec) override;

    std::vector<clients::ServiceSpecification> requests() const;
    // The answers, emitted from a pool thread.
    void answer(const QString& channel, const clients::ServiceId& id);
    void refuse(const clients::ServiceId& id);

private:
    Calls m_calls;
    mutable QMutex m_mutex;
    std::vector<clients::ServiceSpecification> m_requests;
};

// A clients factory that records the addresses asked for ("spawnery
// <address>", "post-processing <address>", ...) and gives stand-ins, or
// nothing when `giveClients` is false.
class RecordingClientsFactory : public clients::ClientsFactory {
public:
    explicit RecordingClientsFactory(bool giveClients = true) : m_giveClients(giveClients) {}
    ~RecordingClientsFactory() = default;

    std::unique_ptr<clients::RinexConverterClient> createRinexConverterClient(const QString& address) override;
    std::unique_ptr<clients::SpawneryClient> createSpawneryClient(const QString& address) override;
    std::unique_ptr<clients::PostProcessingClient> createPostProcessingClient(const QString& address) override;
    std::unique_ptr<clients::StopAndGoClient> createStopAndGoClient(const QString& address) override;
    std::unique_ptr<clients::GeotaggingClient> createGeotaggingClient(const QString& address) override;

    QStringList addresses() const;
    // What the clients it gave did.
    const Calls clientCalls = newCalls();

private:
    void record(const QString& entry);

    bool m_giveClients;
    mutable QMutex m_mutex;
    QStringList m_addresses;
};

// A launcher whose load() only counts; loadNow() gives it a context with a
// factory stand-in and emits loaded().
class StandInLoader : public core::SpawneryLoader {
public:
    void load() override { ++loads; }
    std::unique_ptr<core::SpawneryContext> takeContext() override { return std::move(context); }
    // The factory client of the context handed over, valid while it lives.
    SpawneryStandIn* loadNow(Calls calls);

    int loads = 0;
    std::unique_ptr<core::SpawneryContext> context;
};

// `path` relative to this test program's folder, as "spawnery.json" names
// the factory program.
QString relativeToProgram(const std::string& path);

// The local profile starting `program` (a path anywhere) with the log-file
// and parent switches.
core::impl::SpawnerySettings localSettings(const std::string& program, const QString& logsDir = {});

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body);

// The process's command-line arguments after the program, from /proc.
QStringList commandLineArguments(qint64 pid);

// True once the process has ended (or is a zombie) within `timeoutMs`.
bool processGone(qint64 pid, int timeoutMs);

}  // namespace orchestration_testing
