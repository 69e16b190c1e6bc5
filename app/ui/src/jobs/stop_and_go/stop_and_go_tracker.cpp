/*
 * Passes what the stop-and-go service client reports on to the shared job tracker: progress goes
 * to showProgress with the service's message as its text, and the outcome goes to finishWith. Both
 * callbacks log before they hand over.
 */
#include "jobs/stop_and_go/stop_and_go_tracker.h"

#include <QDebug>

namespace core::impl {

StopAndGoTracker::StopAndGoTracker(daravowrapper::stopngo::SngConfig config, QObject* parent)
    : JobTracker(std::move(config), parent) {}

void StopAndGoTracker::onProgressUpdated(const clients::ServiceClient::JobProgress& progress) {
    qCDebug(loggingCategory()) << "progressUpdated" << progress;
    showProgress(progress, QString::fromStdString(progress.message));
}

void StopAndGoTracker::onFinished(const clients::StopAndGoClient::StopAndGoResult& result) {
    const QString errorText = QString::fromStdString(result.errorMsg);
    qCInfo(loggingCategory()) << "finished:"
                              << QStringLiteral("[Result = type:%1, value:%2, errorMsg:%3]")
                                     .arg(QString::number(static_cast<int>(result.type)), result.value, errorText);
    // There is no branch on the type here: failures and successes alike go to finishWith.
    finishWith(result.type, result.value, errorText);
}

}  // namespace core::impl
