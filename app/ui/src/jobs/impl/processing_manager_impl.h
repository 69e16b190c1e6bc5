// The processing manager on a service factory: it asks the factory for a
// fresh service program per job, makes the job's tracker at once and gives
// the tracker its client when the service is up.
#pragma once

#include "clients/service_id.h"
#include "jobs/processing_manager.h"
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

namespace core::impl {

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
    QString unavailableReason(int serviceType) const override;
    // The reasons unavailableReason() gives, by service type.
    void setUnavailableReasons(QHash<int, QString> reasons) { m_unavailable = std::move(reasons); }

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
    QHash<int, QString> m_unavailable;
};

// A manager whose factory is started from `settings`, with a clients factory
// of its own; it names the services its factory's table cannot start.
std::unique_ptr<ProcessingManager> makeProcessingManager(const SpawnerySettings& settings);

}  // namespace core::impl
