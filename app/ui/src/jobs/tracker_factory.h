// Creates the tracker of a job from its QML parameter object, with the job
// configuration built from the parameters at this moment. Messages go to the
// category "TrackerFactory".
#pragma once

#include "clients/service_id.h"

#include <QObject>

namespace core {

class ProcessingTracker;

namespace TrackerFactory {

// A new tracker without a parent (state NotStarted), or null with a warning
// when the type is unknown or `params` is not of the type's parameter class.
ProcessingTracker* createTracker(clients::ServiceId::ServiceType type, const QObject* params);

}  // namespace TrackerFactory
}  // namespace core
