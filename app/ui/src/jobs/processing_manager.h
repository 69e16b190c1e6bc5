// The one object through which the QML window starts jobs. A panel hands it
// a parameter object and gets the job's tracker at once; the manager asks the
// service factory for a fresh service program for the job and, when the
// service is up, gives the tracker its client, which starts the job.
#pragma once

#include <QObject>
#include <QString>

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
    // Why no job of the service type `serviceType` (clients::ServiceId's
    // ServiceType: 0 conversion, 1 post-processing, 2 Stop & Go, 3
    // geotagging) can run, in a user's words ("no conversion service is
    // installed with Vexal Studio"), as far as can be told before a job;
    // empty when it can (by default).
    Q_INVOKABLE virtual QString unavailableReason(int serviceType) const;
};

}  // namespace core
