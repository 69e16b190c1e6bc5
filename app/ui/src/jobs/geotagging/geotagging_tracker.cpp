#include "jobs/geotagging/geotagging_tracker.h"

#include <QDebug>
#include <QHash>

namespace core::impl {

QString geotaggingMessage(int code, const QString& errorMessage) {
    static const QHash<int, QString> texts = {
        {3, QStringLiteral("No file or directory found")},
        {4, QStringLiteral("No images found in directory")},
        {5, QStringLiteral("Events and images number mismatch")},
        {6, QStringLiteral("Image copy failed")},
        {7, QStringLiteral("ImageTaggingFailed")},
        {8, QStringLiteral("Failed to setup magic library")},
    };
    const auto text = texts.constFind(code);
    return text == texts.cend() ? errorMessage : *text + QStringLiteral(": ") + errorMessage;
}

GeotaggingTracker::GeotaggingTracker(daravowrapper::geotagging::GeoTaggingConfig config, QObject* parent)
    : JobTracker(std::move(config), parent) {}

void GeotaggingTracker::onProgressUpdated(const clients::ServiceClient::JobProgress& progress) {
    showProgress(progress, QString::fromStdString(progress.message));
}

void GeotaggingTracker::onFinished(const clients::GeotaggingClient::GeotaggingResult& result) {
    const QString errorMessage = QString::fromStdString(result.errorMessage);
    qCInfo(loggingCategory()) << "finished:"
                              << QStringLiteral("[Result = error:%1, errorMessage:%2]")
                                     .arg(QString::number(result.error), errorMessage);
    const State state = result.error == 1 ? State::Finished : result.error == 2 ? State::Aborted : State::Failed;
    setState(state);
    setMessage(geotaggingMessage(result.error, errorMessage));
    if (state == State::Failed) qCCritical(loggingCategory()) << message();
    releaseTrackingSource();
}

}  // namespace core::impl
