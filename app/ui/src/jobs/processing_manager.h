// The one object through which the QML window starts jobs. A panel hands it
// a parameter object and gets the job's tracker at once; the manager asks the
// service factory for a fresh service program for the job and, when the
// service is up, gives the tracker its client, which starts the job.
#pragma once

#include "clients/service_id.h"
#include "spawnery/spawnery_loader.h"
#include "spawnery/spawnery_settings.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace clients {
class ClientsFactory;
class ServiceClient;
}  // namespace clients

namespace core {

class ConversionParams;
class GeotaggingParams;
class PostProcessingParams;
class ProcessingTracker;
class StopAndGoParams;

// Each operation returns the job's new tracker (state NotStarted, owned by
// the caller: QML when called from QML), or null when refused: a null
// parameter object (warning) or a service factory that has not started
// (critical). A job whose service cannot be had ends Failed with a critical
// message in its tracker's category.
class ProcessingManager : public QObject {
    Q_OBJECT
public:
    explicit ProcessingManager(QObject* parent = nullptr);

    Q_INVOKABLE virtual core::ProcessingTracker* convertRinex(const core::ConversionParams* params) = 0;
    Q_INVOKABLE virtual core::ProcessingTracker* runPostProcessing(const core::PostProcessingParams* params) = 0;
    Q_INVOKABLE virtual core::ProcessingTracker* runStopAndGo(const core::StopAndGoParams* params) = 0;
    Q_INVOKABLE virtual core::ProcessingTracker* runGeotagging(const core::GeotaggingParams* params) = 0;
};

// Creatable from QML; builds managers from "spawnery.json" beside the program.
class ProcessingManagerFactory : public QObject {
    Q_OBJECT
public:
    explicit ProcessingManagerFactory(QObject* parent = nullptr);

    // A new manager (owned by the caller), which starts its service factory
    // at once; null, with a critical message, when "spawnery.json" cannot be
    // read.
    Q_INVOKABLE core::ProcessingManager* makeProcessingManager();
};

namespace impl {

class ProcessingManagerImpl : public ProcessingManager {
public:
    // Starts the loader; requests are served once it has loaded.
    ProcessingManagerImpl(std::unique_ptr<SpawneryLoader> loader,
                          std::shared_ptr<clients::ClientsFactory> clientsFactory);
    ~ProcessingManagerImpl() override;

    ProcessingTracker* convertRinex(const ConversionParams* params) override;
    ProcessingTracker* runPostProcessing(const PostProcessingParams* params) override;
    ProcessingTracker* runStopAndGo(const StopAndGoParams* params) override;
    ProcessingTracker* runGeotagging(const GeotaggingParams* params) override;

    // "<launch log folder>/<type>/<type>_<hh-mm-ss>.log" in lower case,
    // created empty under a name no other service log has (" (N)" added when
    // taken); empty when no log folder can be had.
    static QString serviceLogFilePath(clients::ServiceId::ServiceType type);

private:
    ProcessingTracker* request(clients::ServiceId::ServiceType type, const QObject* params, const char* nullText,
                               const char* notLoadedText);
    ProcessingTracker* startService(clients::ServiceId::ServiceType type, const QObject* params);
    // 1 with no live tracker, else the largest number held plus 1.
    int nextUniqueId() const;
    std::unique_ptr<clients::ServiceClient> createClient(const QString& address, clients::ServiceId::ServiceType type);
    void onSpawneryLoaded();
    void onServiceCreated(const QString& channel, const clients::ServiceId& svcId);
    void onServiceFailed(const clients::ServiceId& svcId);
    void onTrackerDestroyed(QObject* object);
    // Ends the job of svcId Failed unless it has ended already.
    void failTracker(const clients::ServiceId& svcId);

    std::unique_ptr<SpawneryContext> m_context;
    std::unique_ptr<SpawneryLoader> m_loader;
    std::shared_ptr<clients::ClientsFactory> m_clientsFactory;
    QHash<clients::ServiceId, ProcessingTracker*> m_trackers;  // not owned
};

// A manager whose factory is started from `settings`, with a clients factory
// of its own.
std::unique_ptr<ProcessingManager> makeProcessingManager(const SpawnerySettings& settings);

}  // namespace impl
}  // namespace core
