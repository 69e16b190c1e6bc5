/*
 * Starts one service per job and joins it to the job's tracker once it is up. A request is checked
 * in request, then startService makes the tracker, files it in m_trackers under a fresh ServiceId
 * and asks the spawnery client for a service. The caller gets the tracker at once;
 * onServiceCreated or onServiceFailed later finds it by the same id and gives it a client or fails
 * it. The table holds plain pointers, and each entry is removed on its tracker's destroyed signal.
 * Requests are refused until the loader has delivered a context with a client.
 */
#include "jobs/impl/processing_manager_impl.h"

#include "clients/impl/clients_factory_impl.h"
#include "clients/geotagging_client.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/spawnery_client.h"
#include "clients/stop_and_go_client.h"
#include "diagnostics/local_logging.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "jobs/tracker_factory.h"
#include "resources/file_utils.h"
#include "spawnery/impl/spawnery_loader_impl.h"
#include "spawnery/service_table_probe.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTime>

namespace core {

namespace {

Q_LOGGING_CATEGORY(managerLogs, "ProcessingManager")
Q_LOGGING_CATEGORY(serviceTableLogs, "ServiceTable")

using Type = clients::ServiceId::ServiceType;

// The critical text of a job whose service could not be had.
QString startFailureText(Type type) {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a type left out here. The return after the switch covers values outside the enumeration.
    switch (type) {
    case Type::Converter:
        return QStringLiteral("Couldn't start the conversion service");
    case Type::PostProcessing:
        return QStringLiteral("Couldn't start the post-processing service");
    case Type::StopAndGo:
        return QStringLiteral("Couldn't start the stop-and-go service");
    case Type::Geotagging:
        return QStringLiteral("Couldn't start the geotagging service");
    }
    return QStringLiteral("Couldn't start the service");
}

// Tries for a free log name; more than one only when another process takes
// the name between the search and the creation.
constexpr int kLogNameAttempts = 5;

}  // namespace

namespace impl {

std::unique_ptr<ProcessingManager> makeProcessingManager(const SpawnerySettings& settings) {
    // One clients factory is shared by the loader and the manager, hence the shared pointer.
    const std::shared_ptr<clients::ClientsFactory> clientsFactory =
        std::make_shared<clients::impl::ClientsFactoryImpl>();
    auto loader = std::make_unique<SpawneryLoaderImpl>(settings, clientsFactory);
    auto manager = std::make_unique<ProcessingManagerImpl>(std::move(loader), clientsFactory);
    QHash<int, QString> reasons;
    // Only types with a reason enter the table, so a missing key means that no obstacle was found.
    // The reasons are for display: request() does not consult them.
    for (const Type type : {Type::Converter, Type::PostProcessing, Type::StopAndGo, Type::Geotagging}) {
        const QString reason = serviceUnavailableReason(settings, type);
        if (!reason.isEmpty()) {
            qCInfo(serviceTableLogs).noquote() << QStringLiteral("No %1 job can run: %2")
                                                 .arg(clients::serviceTypeName(type), reason);
            reasons.insert(static_cast<int>(type), reason);
        }
    }
    manager->setUnavailableReasons(std::move(reasons));
    return manager;
}

// value() returns an empty string for a type without an entry, so callers can test for emptiness.
QString ProcessingManagerImpl::unavailableReason(int serviceType) const { return m_unavailable.value(serviceType); }

ProcessingManagerImpl::ProcessingManagerImpl(std::unique_ptr<SpawneryLoader> loader,
                                             std::shared_ptr<clients::ClientsFactory> clientsFactory)
    : m_loader(std::move(loader)), m_clientsFactory(std::move(clientsFactory)) {
    connect(m_loader.get(), &SpawneryLoader::loaded, this, &ProcessingManagerImpl::onSpawneryLoaded);
    // The loader is its own context object and the connection is direct, so the lambda runs in
    // whichever thread emits the signal. It therefore must not touch the manager's members.
    connect(
        m_loader.get(), &SpawneryLoader::failedToLoad, m_loader.get(),
        [] { qCCritical(managerLogs) << "Spawnery has failed to load"; }, Qt::DirectConnection);
    // Comes after both connections: a loader that reports from inside load() would otherwise go
    // unheard.
    m_loader->load();
}

// The table goes first (the trackers belong to QML), then the clients
// factory reference, the loader, and the context, which shuts the factory
// down.
ProcessingManagerImpl::~ProcessingManagerImpl() = default;

ProcessingTracker* ProcessingManagerImpl::convertRinex(const ConversionParams* params) {
    return request(Type::Converter, params, "Can't proceed to convert RINEX as ConversionParams is nullptr",
                   "Spawnery is not loaded. Can't start the conversion");
}

ProcessingTracker* ProcessingManagerImpl::runPostProcessing(const PostProcessingParams* params) {
    return request(Type::PostProcessing, params, "Can't start post-processing: PostProcessingParams is nullptr",
                   "Can't start the post-processing: Spawnery is not loaded");
}

ProcessingTracker* ProcessingManagerImpl::runStopAndGo(const StopAndGoParams* params) {
    return request(Type::StopAndGo, params, "Can't start Stop & Go: StopAndGoParams is nullptr",
                   "Can't start Stop & Go: Spawnery is not loaded");
}

ProcessingTracker* ProcessingManagerImpl::runGeotagging(const GeotaggingParams* params) {
    return request(Type::Geotagging, params, "Can't start Geotagging: GeotaggingParams is nullptr",
                   "Can't start Geotagging: Spawnery is not loaded");
}

// Common entry of the four job kinds. The parameters are checked first, so a null pointer gets its
// own warning even while nothing is loaded. In both refusals nullptr is returned before a tracker
// or table entry exists, so there is nothing to undo.
ProcessingTracker* ProcessingManagerImpl::request(Type type, const QObject* params, const char* nullText,
                                                  const char* notLoadedText) {
    if (!params) {
        qCWarning(managerLogs) << nullText;
        return nullptr;
    }
    // The context is null before loading ends and also after a failed load, so both cases end
    // here.
    if (!m_context || !m_context->client) {
        qCCritical(managerLogs) << notLoadedText;
        return nullptr;
    }
    return startService(type, params);
}

ProcessingTracker* ProcessingManagerImpl::startService(Type type, const QObject* params) {
    clients::ServiceId svcId;
    svcId.uniqueId = nextUniqueId();
    svcId.type = type;
    ProcessingTracker* tracker = TrackerFactory::createTracker(type, params);
    if (!tracker) return nullptr;
    // The tracker is filed before the service is requested, so that a reply finds it however early
    // it comes.
    m_trackers.insert(svcId, tracker);
    connect(tracker, &QObject::destroyed, this, &ProcessingManagerImpl::onTrackerDestroyed);

    clients::ServiceSpecification spec;
    spec.svcId = svcId;
    // May be empty when no log file could be made; the job is started all the same.
    spec.logFilePath = serviceLogFilePath(type);
    tracker->setLogFilePath(spec.logFilePath);
    m_context->client->createService(spec);
    return tracker;
}

// Numbers are unique among the trackers now in the table, across all service types, and can be
// used again later. With 1, 2 and 5 held the next is 6; once the tracker of 5 is destroyed it is
// 3.
int ProcessingManagerImpl::nextUniqueId() const {
    int largest = 0;
    for (auto it = m_trackers.cbegin(); it != m_trackers.cend(); ++it) largest = std::max(largest, it.key().uniqueId);
    return largest + 1;
}

QString ProcessingManagerImpl::serviceLogFilePath(Type type) {
    const QString name = clients::serviceTypeName(type);
    const QString dir = LocalLogging::instance()->makeLogsSubdir(name);
    if (dir.isEmpty()) {
        qCWarning(managerLogs) << "Failed to get a logs directory for" << name;
        return {};
    }
    // At 14:05:09 the name ends in "_14-05-09.log". Hyphens are used because Windows allows no
    // colons in file names.
    const QString wanted = dir + QLatin1Char('/') +
                           QStringLiteral("%1_%2.log").arg(name.toLower(), QTime::currentTime().toString(QStringLiteral("hh-mm-ss")));
    // The name is claimed by creating the file, so that a second service of
    // this kind started in the same second logs elsewhere.
    for (int attempt = 0; attempt < kLogNameAttempts; ++attempt) {
        const QString path = FileUtils::uniqueFilePath(wanted);
        if (path.isEmpty()) return {};
        QFile file(path);
        // NewOnly makes open() fail if the file exists, so checking and claiming the name are one
        // step. The QFile closes when it goes out of scope and leaves the empty file behind to
        // hold the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        // If the file exists now, someone else took the name first and another search is
        // worthwhile. If it does not, opening failed for another reason, such as missing
        // permission, and trying again would not help.
        if (!QFileInfo::exists(path)) {
            qCWarning(managerLogs) << "Couldn't create the service log file" << path << file.errorString();
            return {};
        }
    }
    qCWarning(managerLogs) << "Couldn't find a free name for the service log" << wanted;
    return {};
}

// Picks the client class that the tracker of the same type will accept: setTrackingSource refuses
// any other class. A null result makes onServiceCreated fail the job.
std::unique_ptr<clients::ServiceClient> ProcessingManagerImpl::createClient(const QString& address, Type type) {
    switch (type) {
    case Type::Converter:
        return m_clientsFactory->createRinexConverterClient(address);
    case Type::PostProcessing:
        return m_clientsFactory->createPostProcessingClient(address);
    case Type::StopAndGo:
        return m_clientsFactory->createStopAndGoClient(address);
    case Type::Geotagging:
        return m_clientsFactory->createGeotaggingClient(address);
    }
    qCWarning(managerLogs).noquote()
        << QStringLiteral("ServiceType %1 is not supported yet").arg(clients::serviceTypeName(type));
    return nullptr;
}

void ProcessingManagerImpl::onSpawneryLoaded() {
    m_context = m_loader->takeContext();
    if (!m_context || !m_context->client) {
        // A context without a client is dropped, so that later requests are refused as not loaded.
        m_context.reset();
        qCCritical(managerLogs) << "Spawnery loaded, but its Context is nullptr";
        return;
    }
    clients::SpawneryClient* client = m_context->client.get();
    connect(client, &clients::SpawneryClient::finished, this, &ProcessingManagerImpl::onServiceCreated);
    connect(client, &clients::SpawneryClient::errorOccurred, this, &ProcessingManagerImpl::onServiceFailed);
    qCInfo(managerLogs) << "Spawnery has started";
}

void ProcessingManagerImpl::onServiceCreated(const QString& channel, const clients::ServiceId& svcId) {
    if (channel.isEmpty()) {
        qCWarning(managerLogs) << "Channel is empty";
        failTracker(svcId);
        return;
    }
    // The client is made before the tracker is looked up, so that a service nobody waits for any
    // more still gets an owner whose destruction ends it.
    std::unique_ptr<clients::ServiceClient> client = createClient(channel, svcId.type);
    if (!client) {
        qCWarning(managerLogs) << "Failed to create an instance of ServiceClient";
        failTracker(svcId);
        return;
    }
    // The entry is gone if the tracker was destroyed while its service was starting.
    ProcessingTracker* tracker = m_trackers.value(svcId, nullptr);
    if (!tracker) {
        // Destroying the client shuts the unwanted service down.
        qCWarning(managerLogs) << "There's no tracker in the map with such id";
        return;
    }
    // True means that the tracker has taken ownership, so the pointer must be released here or the
    // client would be deleted twice. After a refusal it still belongs to this function.
    if (tracker->setTrackingSource(client.get())) {
        client.release();  // the tracker owns it now
        return;
    }
    qCWarning(managerLogs) << "Failed to move the client to a tracker";
    client.reset();
    // If the refusal came from a job that had already ended, failTracker leaves its state alone,
    // so an aborted job stays Aborted.
    failTracker(svcId);
}

void ProcessingManagerImpl::onServiceFailed(const clients::ServiceId& svcId) {
    qCWarning(managerLogs) << "Failed to create a service" << svcId;
    failTracker(svcId);
}

void ProcessingManagerImpl::failTracker(const clients::ServiceId& svcId) {
    ProcessingTracker* tracker = m_trackers.value(svcId, nullptr);
    // A service can fail to start after the user has aborted the job; without the hasEnded() test
    // that job would turn from Aborted to Failed.
    if (tracker && !tracker->hasEnded()) tracker->fail(startFailureText(svcId.type));
}

// QObject emits destroyed from its own destructor, when the ProcessingTracker part is already
// gone. The object may therefore only be compared by address, not cast down or asked for anything,
// and since the table is keyed by id the search goes through its values.
void ProcessingManagerImpl::onTrackerDestroyed(QObject* object) {
    for (auto it = m_trackers.begin(); it != m_trackers.end(); ++it) {
        if (static_cast<QObject*>(it.value()) == object) {
            // erase() invalidates the loop's iterator, so the function returns at once; a tracker
            // is filed under one id only.
            m_trackers.erase(it);
            return;
        }
    }
    qCWarning(managerLogs) << "Destroyed tracker is not in the map";
}

}  // namespace impl
}  // namespace core
