/*
 * Carries a job from NotStarted through Running to its end, whether that comes by result, error or
 * abort. The tracker keeps its configuration until setTrackingSource brings a client, then
 * connects the client's signals and runs the configuration on it. TrackerTraits and the runJob
 * overloads supply what differs between the job kinds, while subclasses handle onProgressUpdated
 * and onFinished and can pass values on through showProgress and finishWith. The template bodies
 * are in this source file, so a new kind needs a traits specialization, a runJob overload and an
 * instantiation at the end.
 */
#include "jobs/job_tracker.h"

#include <QDebug>

namespace core::impl {

namespace {

// What differs between the trackers besides their result handling: the one
// client class taken, the logging category, and which refusal comes first
// when a second source is offered.
template <typename Client>
struct TrackerTraits;
template <>
struct TrackerTraits<clients::PostProcessingClient> {
    static constexpr const char* kClientName = "PostProcessingClient";
    static constexpr const char* kCategory = "PostProcessingTracker";
    static constexpr bool kHeldSourceFirst = false;
};
template <>
struct TrackerTraits<clients::StopAndGoClient> {
    static constexpr const char* kClientName = "StopAndGoClient";
    static constexpr const char* kCategory = "StopAndGoTracker";
    static constexpr bool kHeldSourceFirst = false;
};
template <>
struct TrackerTraits<clients::GeotaggingClient> {
    static constexpr const char* kClientName = "GeotaggingClient";
    static constexpr const char* kCategory = "GeotaggingTracker";
    // Matters only when a source is held and an object of the wrong class is offered: this tracker
    // then reports the held source, the others the wrong class.
    static constexpr bool kHeldSourceFirst = true;
};
template <>
struct TrackerTraits<clients::RinexConverterClient> {
    static constexpr const char* kClientName = "RinexConverterClient";
    static constexpr const char* kCategory = "ConversionTracker";
    static constexpr bool kHeldSourceFirst = false;
};

void runJob(clients::PostProcessingClient& client, const daravowrapper::post::PostProcessingConfig& config) {
    client.run(config);
}
void runJob(clients::StopAndGoClient& client, const daravowrapper::stopngo::SngConfig& config) { client.run(config); }
void runJob(clients::GeotaggingClient& client, const daravowrapper::geotagging::GeoTaggingConfig& config) {
    client.run(config);
}
// This client's run takes two arguments, which is why ConversionJobConfig bundles them into the
// single configuration a JobTracker stores.
void runJob(clients::RinexConverterClient& client, const ConversionJobConfig& config) {
    client.run(config.inputFile, config.conversionConfig);
}

// The tracker state of a job status; Failed (after the warning) for a status
// without one.
ProcessingTracker::State stateOf(daravowrapper::Status status, const QLoggingCategory& logs) {
    // The number is passed on as a plain int, so values outside the known ones get through to the
    // mapping. A status of 1 gives Finished; 7 gives nothing, and the job is then Failed rather
    // than left without an end.
    if (const auto state = DARAvoWrapperUtils::toTrackerState(static_cast<int>(status))) return *state;
    qCWarning(logs) << "Failed to map Status to State. Falling back to Failed";
    return ProcessingTracker::State::Failed;
}

}  // namespace

// ---------------------------------------------------------------------------

template <typename Client, typename Config, typename Result>
JobTracker<Client, Config, Result>::JobTracker(Config config, QObject* parent)
    : ProcessingTracker(parent), m_config(std::move(config)) {
    setState(State::NotStarted);
}

template <typename Client, typename Config, typename Result>
JobTracker<Client, Config, Result>::~JobTracker() {
    // Stops a service still at work when its tracker is destroyed. The subclass part is already
    // gone, so this class's own abort() runs whatever a subclass overrides; it needs nothing but
    // the client.
    if (state() == State::Running) abort();
}

// Returns true only if the client was taken over and its job started. On false the source stays
// with the caller, which must dispose of it; ProcessingManagerImpl relies on this.
template <typename Client, typename Config, typename Result>
bool JobTracker<Client, Config, Result>::setTrackingSource(QObject* source) {
    using Traits = TrackerTraits<Client>;
    // The cast gives null for a null source as well as for another class, so both are refused in
    // the same way.
    auto* client = qobject_cast<Client*>(source);
    const auto refuseHeld = [this] {
        qCWarning(loggingCategory()) << "A tracking source is already set";
        return false;
    };
    const auto refuseClass = [this] {
        qCWarning(loggingCategory()).noquote()
            << QStringLiteral("This tracking source is not %1").arg(QLatin1String(Traits::kClientName));
        return false;
    };
    if (Traits::kHeldSourceFirst) {
        if (trackingSource()) return refuseHeld();
        if (!client) return refuseClass();
    } else {
        if (!client) return refuseClass();
        if (trackingSource()) return refuseHeld();
    }
    if (hasEnded()) {
        // An aborted job stays aborted: its late service is not started.
        qCWarning(loggingCategory()) << "The job has ended: it takes no tracking source";
        return false;
    }

    takeTrackingSource(client);
    // The signals are connected before runJob, so that nothing the client emits from inside run()
    // is lost.
    connect(client, &Client::progressUpdated, this, &JobTracker::onProgressUpdated);
    connect(client, &Client::finished, this, &JobTracker::onFinished);
    // Errors go straight to the base class's fail, without passing through the subclass's
    // onFinished.
    connect(client, &Client::errorOccurred, this, &ProcessingTracker::fail);
    runJob(*client, m_config);
    setState(State::Running);
    return true;
}

template <typename Client, typename Config, typename Result>
void JobTracker<Client, Config, Result>::abort() {
    if (auto* client = qobject_cast<Client*>(trackingSource())) {
        // The state is not changed here: the job stays Running until the client reports its
        // result, for example status -1, which finishWith turns into Aborted.
        client->abort();
        return;
    }
    if (state() == State::NotStarted) {
        // The service is not there yet: nothing to stop, the job just ends.
        qCInfo(loggingCategory()) << "The job is aborted before its service has started";
        // This also makes hasEnded() block the late client in setTrackingSource, so its service
        // never runs the job.
        setState(State::Aborted);
        return;
    }
    qCWarning(loggingCategory()).noquote()
        << QStringLiteral("Failed to cast client to %1").arg(QLatin1String(TrackerTraits<Client>::kClientName));
}

template <typename Client, typename Config, typename Result>
const QLoggingCategory& JobTracker<Client, Config, Result>::loggingCategory() const {
    // Each instantiation has its own static category, made on first use. QLoggingCategory keeps
    // the name's pointer rather than a copy, so the name must be a string that lives as long as
    // the program, as the literals in the traits do.
    static const QLoggingCategory logs(TrackerTraits<Client>::kCategory);
    return logs;
}

template <typename Client, typename Config, typename Result>
void JobTracker<Client, Config, Result>::showProgress(const clients::ServiceClient::JobProgress& progress,
                                                      const QString& message) {
    setProgressValue(progress.value);
    setIndeterminate(progress.indeterminate);
    setMessage(message);
}

template <typename Client, typename Config, typename Result>
void JobTracker<Client, Config, Result>::finishWith(daravowrapper::Status status, const QVariant& result,
                                                    const QString& errorText) {
    const State state = stateOf(status, loggingCategory());
    // Result, message and failure text are stored before setState, so that they are complete by
    // the time the state shows the job as ended.
    setResult(result);
    setMessage(errorText);
    if (state == State::Failed) setFailure(errorText);
    setState(state);
    if (state == State::Failed) qCCritical(loggingCategory()).noquote() << errorText;
    releaseTrackingSource();
}

// Without these lines the subclasses in other source files would not link, because the member
// bodies can be seen only here. The arguments must match those of the subclass's base exactly.
template class JobTracker<clients::PostProcessingClient, daravowrapper::post::PostProcessingConfig,
                          clients::PostProcessingClient::PostProcResult>;
template class JobTracker<clients::StopAndGoClient, daravowrapper::stopngo::SngConfig,
                          clients::StopAndGoClient::StopAndGoResult>;
template class JobTracker<clients::GeotaggingClient, daravowrapper::geotagging::GeoTaggingConfig,
                          clients::GeotaggingClient::GeotaggingResult>;
template class JobTracker<clients::RinexConverterClient, ConversionJobConfig, clients::RinexConverterClient::ConvResult>;

}  // namespace core::impl
