/*
 * Picks the creator for a job type from a fixed table and lets it turn the parameter object into a
 * new tracker. The creator checks the object's class, has the matching DARAvoWrapperUtils function
 * build the configuration, and constructs the tracker from it. An unknown type or an object of
 * another class ends in a logged warning and null.
 */
#include "jobs/tracker_factory.h"

#include "jobs/conversion/conversion_params.h"
#include "jobs/conversion/conversion_tracker.h"
#include "jobs/daravo_wrapper_utils.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/geotagging/geotagging_tracker.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/post_processing/post_processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "jobs/stop_and_go/stop_and_go_tracker.h"

#include <QDebug>
#include <QLoggingCategory>

#include <functional>
#include <map>

namespace core::TrackerFactory {

namespace {

Q_LOGGING_CATEGORY(factoryLogs, "TrackerFactory")

using Type = clients::ServiceId::ServiceType;
using Creator = std::function<ProcessingTracker*(const QObject*)>;

// A creator: the parameter object of class Params becomes Tracker holding the
// configuration `build` makes of it.
template <typename Params, typename Tracker, typename Build>
Creator creator(const char* className, Build build) {
    // className is kept as a bare pointer, so the text must outlive the table; the string literals
    // passed below do.
    return [className, build](const QObject* object) -> ProcessingTracker* {
        const auto* params = qobject_cast<const Params*>(object);
        // qobject_cast also yields null for a null object, so a missing parameter object ends here
        // as well.
        if (!params) {
            qCWarning(factoryLogs) << "Failed to cast QObject to" << className;
            return nullptr;
        }
        // The caller takes ownership: nothing here keeps the pointer.
        return new Tracker(build(*params));
    };
}

const std::map<Type, Creator>& creators() {
    // Built on the first call and shared by later ones. A job type needs an entry here before
    // createTracker can make its tracker, and the build function must accept the parameter class
    // the entry names.
    static const std::map<Type, Creator> table = {
        {Type::Converter, creator<ConversionParams, impl::ConversionTracker>(
                              "core::ConversionParams", &DARAvoWrapperUtils::toConversionConfig)},
        {Type::PostProcessing, creator<PostProcessingParams, impl::PostProcessingTracker>(
                                   "core::PostProcessingParams", &DARAvoWrapperUtils::toPostProcessingConfig)},
        {Type::StopAndGo, creator<StopAndGoParams, impl::StopAndGoTracker>("core::StopAndGoParams",
                                                                           &DARAvoWrapperUtils::toSngConfig)},
        {Type::Geotagging, creator<GeotaggingParams, impl::GeotaggingTracker>(
                               "core::GeotaggingParams", &DARAvoWrapperUtils::toGeoTaggingConfig)},
    };
    return table;
}

}  // namespace

ProcessingTracker* createTracker(clients::ServiceId::ServiceType type, const QObject* params) {
    const auto it = creators().find(type);
    if (it == creators().end()) {
        qCWarning(factoryLogs) << "Couldn't find a factory function for" << type;
        return nullptr;
    }
    return it->second(params);
}

}  // namespace core::TrackerFactory
