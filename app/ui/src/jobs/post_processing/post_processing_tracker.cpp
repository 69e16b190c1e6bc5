/*
 * Turns the post-processing client's progress and outcome into tracker properties. Progress text
 * goes through the formatter before it is shown. At the end the result is logged, its file paths
 * are gathered into a list, and finishWith sets the final state and releases the client.
 */
#include "jobs/post_processing/post_processing_tracker.h"

#include "jobs/progress_message_formatter.h"

#include <QDebug>
#include <QVariantList>

namespace core::impl {

PostProcessingTracker::PostProcessingTracker(daravowrapper::post::PostProcessingConfig config, QObject* parent)
    : JobTracker(std::move(config), parent) {}

void PostProcessingTracker::onProgressUpdated(const clients::ServiceClient::JobProgress& progress) {
    qCDebug(loggingCategory()) << "progressUpdated" << progress;
    showProgress(progress, ProcessingProgressMessageFormatter::format(QString::fromStdString(progress.message)));
}

void PostProcessingTracker::onFinished(const clients::PostProcessingClient::PostProcResult& result) {
    const QString errorText = QString::fromStdString(result.errorMsg);
    // The multi-argument arg() fills its markers in one pass, so a "%1" inside a path or error
    // text is not replaced again.
    qCInfo(loggingCategory()) << "finished:"
                              << QStringLiteral("[Result = type:%1, value:%2, errorMsg:%3]")
                                     .arg(QString::number(static_cast<int>(result.type)),
                                          QStringLiteral("[SolutionFiles = solutionFile:\"%1\", eventsFile:\"%2\"]")
                                              .arg(result.value.solutionFile, result.value.eventsFile),
                                          errorText);
    QVariantList files;
    // A job without events has no events file.
    if (!result.value.solutionFile.isEmpty()) files << result.value.solutionFile;
    // An events file without a solution file is dropped, so the first entry of a non-empty list is
    // the solution.
    if (!result.value.solutionFile.isEmpty() && !result.value.eventsFile.isEmpty()) files << result.value.eventsFile;
    finishWith(result.type, files, errorText);
}

}  // namespace core::impl
