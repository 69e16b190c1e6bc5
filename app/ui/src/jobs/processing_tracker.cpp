/*
 * Stores what QML sees of a job and signals real changes only, so a repeated value causes no new
 * notification. Each setter stores before it emits, so a handler reads the new value.
 */
#include "jobs/processing_tracker.h"

#include <QDebug>

namespace core {

ProcessingTracker::ProcessingTracker(QObject* parent) : QObject(parent) {}

ProcessingTracker::~ProcessingTracker() = default;

bool ProcessingTracker::hasEnded() const {
    return m_state == State::Finished || m_state == State::Failed || m_state == State::Aborted;
}

void ProcessingTracker::releaseTrackingSource() {
    // The member is emptied before the source is deleted, so code running during the deletion gets
    // null from trackingSource().
    std::unique_ptr<QObject> source = std::move(m_trackingSource);
    source.reset();
}

// The failure text is set before the state, so a stateChanged handler can already read the reason.
// A second call with the same text emits no signal but logs again.
void ProcessingTracker::fail(const QString& error) {
    setFailure(error);
    setState(State::Failed);
    qCCritical(loggingCategory()).noquote() << error;
    releaseTrackingSource();
}

void ProcessingTracker::setProgressValue(double value) {
    if (m_progressValue == value) return;
    m_progressValue = value;
    Q_EMIT progressValueChanged();
}

void ProcessingTracker::setIndeterminate(bool value) {
    if (m_indeterminate == value) return;
    m_indeterminate = value;
    Q_EMIT indeterminateChanged();
}

void ProcessingTracker::setResult(const QVariant& value) {
    if (m_result == value) return;
    m_result = value;
    Q_EMIT resultChanged();
}

void ProcessingTracker::setMessage(const QString& value) {
    if (m_message == value) return;
    m_message = value;
    Q_EMIT messageChanged();
}

void ProcessingTracker::setState(State value) {
    if (m_state == value) return;
    m_state = value;
    Q_EMIT stateChanged();
}

void ProcessingTracker::setFailure(const QString& value) {
    if (m_failure == value) return;
    m_failure = value;
    Q_EMIT failureChanged();
}

void ProcessingTracker::setLogFilePath(const QString& path) {
    if (m_logFilePath == path) return;
    m_logFilePath = path;
    Q_EMIT logFilePathChanged();
}

}  // namespace core
