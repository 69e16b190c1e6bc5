#include "orchestration_test_support.h"

#include "service_clients_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace orchestration_testing {

void PostProcessingStandIn::run(const daravowrapper::post::PostProcessingConfig& config) {
    *m_calls << "run " + QString::fromStdString(config.inputFiles.roverLogFile);
}

void StopAndGoStandIn::run(const daravowrapper::stopngo::SngConfig& config) {
    *m_calls << "run " + QString::fromStdString(config.inputFiles.solutionFile);
}

void GeotaggingStandIn::run(const daravowrapper::geotagging::GeoTaggingConfig& config) {
    *m_calls << "run " + QString::fromStdString(config.imageDirPath);
}

// Notes the input path and the output folder with a space between: "/in.obs" and "/out" give "run
// /in.obs /out".
void ConversionStandIn::run(clients::RinexConverterClient::InputFile input,
                            clients::RinexConverterClient::ConversionConfig config) {
    *m_calls << "run " + QString::fromStdString(input.filePath) + " " + QString::fromStdString(config.outputDirPath);
}

// ---------------------------------------------------------------------------

void SpawneryStandIn::createService(clients::ServiceSpecification spec) {
    // The lock lets a test read requests() while another thread is still adding one.
    QMutexLocker lock(&m_mutex);
    // Nothing is emitted here: a request stays open until the test calls answer() or refuse().
    m_requests.push_back(spec);
}

std::vector<clients::ServiceSpecification> SpawneryStandIn::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void SpawneryStandIn::answer(const QString& channel, const clients::ServiceId& id) {
    // Directly connected slots have run by the time this returns. Slots reached through a queued
    // connection still wait for their own thread's event loop, so the test must let that run
    // before checking results. A blocking connection back to the calling thread would deadlock, as
    // that thread is waiting here.
    QtConcurrent::run([this, channel, id] { Q_EMIT finished(channel, id); }).waitForFinished();
}

void SpawneryStandIn::refuse(const clients::ServiceId& id) {
    QtConcurrent::run([this, id] { Q_EMIT errorOccurred(id); }).waitForFinished();
}

// ---------------------------------------------------------------------------

void RecordingClientsFactory::record(const QString& entry) {
    QMutexLocker lock(&m_mutex);
    m_addresses << entry;
}

QStringList RecordingClientsFactory::addresses() const {
    QMutexLocker lock(&m_mutex);
    return m_addresses;
}

std::unique_ptr<clients::RinexConverterClient> RecordingClientsFactory::createRinexConverterClient(
    const QString& address) {
    // Noted before the check below, so an address is listed even when no client is given. The
    // other create methods keep the same order.
    record("converter " + address);
    if (!m_giveClients) return nullptr;
    // The client shares ownership of the list, so its final "deleted" entry has somewhere to go
    // even after the factory is gone.
    return std::make_unique<ConversionStandIn>(clientCalls);
}

std::unique_ptr<clients::SpawneryClient> RecordingClientsFactory::createSpawneryClient(const QString& address) {
    record("spawnery " + address);
    if (!m_giveClients) return nullptr;
    return std::make_unique<SpawneryStandIn>(clientCalls);
}

std::unique_ptr<clients::PostProcessingClient> RecordingClientsFactory::createPostProcessingClient(
    const QString& address) {
    record("post-processing " + address);
    if (!m_giveClients) return nullptr;
    return std::make_unique<PostProcessingStandIn>(clientCalls);
}

std::unique_ptr<clients::StopAndGoClient> RecordingClientsFactory::createStopAndGoClient(const QString& address) {
    record("stop-and-go " + address);
    if (!m_giveClients) return nullptr;
    return std::make_unique<StopAndGoStandIn>(clientCalls);
}

std::unique_ptr<clients::GeotaggingClient> RecordingClientsFactory::createGeotaggingClient(const QString& address) {
    record("geotagging " + address);
    if (!m_giveClients) return nullptr;
    return std::make_unique<GeotaggingStandIn>(clientCalls);
}

// ---------------------------------------------------------------------------

SpawneryStandIn* StandInLoader::loadNow(Calls calls) {
    // Each call replaces a context that nobody has taken, and its client is destroyed with it.
    context = std::make_unique<core::SpawneryContext>();
    auto client = std::make_unique<SpawneryStandIn>(std::move(calls));
    // Taken before the move, which changes the owner but not the object's address.
    SpawneryStandIn* raw = client.get();
    context->client = std::move(client);
    // Emitted last, because a directly connected receiver may call takeContext() at once and needs
    // the client in place.
    Q_EMIT loaded();
    return raw;
}

// ---------------------------------------------------------------------------

QString relativeToProgram(const std::string& path) {
    // Works on the path text alone, so the file needn't exist: from "/b/tests", "/tmp/x.sh"
    // becomes "../../tmp/x.sh".
    return QDir(QCoreApplication::applicationDirPath()).relativeFilePath(QString::fromStdString(path));
}

core::impl::SpawnerySettings localSettings(const std::string& program, const QString& logsDir) {
    core::impl::SpawnerySettings settings;
    settings.profile = core::impl::SpawnerySettings::ConnectionProfile::Local;
    core::impl::SpawnerySettings::LocalProfile local;
    local.executable = relativeToProgram(program);
    local.logs_dir = logsDir;
    local.arg_keys = {{"logfile", "--logfile"}, {"parent", "--parent"}};
    // Must hold the kind of profile that `profile` names, here the local one.
    settings.settings = local;
    return settings;
}

void writeScript(const std::string& path, const std::string& body) {
    {
        // The inner block closes the stream, so the text is flushed before the script can be
        // started. Linux refuses to execute a file that is still open for writing.
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
}

QStringList commandLineArguments(qint64 pid) {
    // /proc files report a size of 0, which QFile would take for empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is passed along because the bytes contain null characters, at which a plain C
    // string would end.
    QStringList parts = QString::fromLocal8Bit(bytes.data(), static_cast<int>(bytes.size())).split(QChar('\0'));
    // Each argument ends with a null byte, so "prog", "--parent" and "7" split into four parts,
    // the last one empty. Only that one is dropped, which keeps a genuine empty last argument. If
    // the file can't be read, the single empty part goes here and the result is an empty list.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    if (!parts.isEmpty()) parts.removeFirst();
    return parts;
}

bool processGone(qint64 pid, int timeoutMs) {
    return clients_testing::allGone(std::set<int>{static_cast<int>(pid)}, std::chrono::milliseconds(timeoutMs));
}

}  // namespace orchestration_testing
