/*
 * Hands the converter's progress and final result on to the JobTracker base, logging each first.
 * Standard strings become QString on the way, while the result type and value pass unchanged.
 */
#include "jobs/conversion/conversion_tracker.h"

#include <QDebug>

namespace core::impl {

ConversionTracker::ConversionTracker(ConversionJobConfig config, QObject* parent)
    : JobTracker(std::move(config), parent) {}

void ConversionTracker::onProgressUpdated(const clients::ServiceClient::JobProgress& progress) {
    qCDebug(loggingCategory()) << "Conversion progress updated:" << progress;
    showProgress(progress, QString::fromStdString(progress.message));
}

void ConversionTracker::onFinished(const clients::RinexConverterClient::ConvResult& result) {
    const QString errorText = QString::fromStdString(result.errorMsg);
    // All three texts go into a single arg() call, so a "%1" inside a file name is not taken for a
    // placeholder.
    qCInfo(loggingCategory()) << "Conversion finished:"
                              << QStringLiteral("[Result = type:%1, value:(%2), errorMsg:%3]")
                                     .arg(QString::number(static_cast<int>(result.type)),
                                          result.value.join(QStringLiteral(", ")), errorText);
    finishWith(result.type, result.value, errorText);
}

}  // namespace core::impl
