/*
 * Turns the geotagging service's numeric result code and its text into the end state and message
 * of a job. Progress reports go straight to showProgress. The final result passes through
 * geotaggingMessage, which hands code 1 to geotaggingSuccessMessage and puts a fixed text before
 * the service's own for the codes in its table. On success just the first line is parsed and
 * reworded; the lines after it are appended as they came.
 */
#include "jobs/geotagging/geotagging_tracker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>

namespace core::impl {

namespace {

// The first line of the service's text, made into sentences; `more` says
// whether lines follow (one per photo skipped).
QString firstLineMessage(const QString& serviceMessage, bool more) {
    // The pattern is anchored at both ends, so a line with any other wording fails to match and is
    // returned as it came. "Tagged 3 of 5 images" gives tagged "3", total "5" and no names; with
    // "; 1 in EXIF only, their XMP cannot be read: a.jpg" added, count is "1" and names is
    // "a.jpg".
    static const QRegularExpression pattern(QStringLiteral(
        "^Tagged (?<tagged>\\d+) of (?<total>\\d+) images(; (?<count>\\d+) in EXIF only, their XMP cannot be read: "
        "(?<names>.*))?$"));
    const QRegularExpressionMatch match = pattern.match(serviceMessage);
    if (!match.hasMatch()) return serviceMessage;
    const auto text = [](const char* sentence) { return QCoreApplication::translate("GeotaggingTracker", sentence); };
    const QString tagged = match.captured(QStringLiteral("tagged")), total = match.captured(QStringLiteral("total"));
    // The counts are compared as text, and equality wins over `more`. For 3 of 5, the short
    // sentence is chosen when lines follow, because the closing sentence below introduces them;
    // without such lines the text points to the log instead.
    QString message =
        tagged == total ? text(QT_TRANSLATE_NOOP("GeotaggingTracker", "All %1 photos were tagged.")).arg(total)
        : more          ? text(QT_TRANSLATE_NOOP("GeotaggingTracker", "%1 of %2 photos were tagged.")).arg(tagged, total)
                        : text(QT_TRANSLATE_NOOP("GeotaggingTracker",
                                                 "%1 of %2 photos were tagged; the others could not be (see the "
                                                 "log)."))
                              .arg(tagged, total);
    // The length is 0 too when the optional EXIF part did not occur, so this one test covers both
    // cases.
    if (match.capturedLength(QStringLiteral("names")) > 0) {
        const char* sentence =
            match.captured(QStringLiteral("count")) == QLatin1String("1")
                ? QT_TRANSLATE_NOOP("GeotaggingTracker",
                                    "The XMP metadata of %1 could not be read: only its EXIF GPS position was written "
                                    "(its drone position tags were overwritten to match).")
                : QT_TRANSLATE_NOOP("GeotaggingTracker",
                                    "The XMP metadata of %1 could not be read: only their EXIF GPS positions were "
                                    "written (their drone position tags were overwritten to match).");
        message += QLatin1Char(' ') + text(sentence).arg(match.captured(QStringLiteral("names")));
    }
    // The lines that follow name the others.
    if (more && tagged != total)
        message += QLatin1Char(' ') + text(QT_TRANSLATE_NOOP("GeotaggingTracker", "The others could not be tagged:"));
    return message;
}

}  // namespace

QString geotaggingSuccessMessage(const QString& serviceMessage) {
    // The lines after the first (one per photo skipped, with its reason)
    // are shown as the service wrote them.
    const int end = serviceMessage.indexOf(QLatin1Char('\n'));
    if (end < 0) return firstLineMessage(serviceMessage, false);
    // mid(end) keeps the line break itself, so the list starts on a new line below the reworded
    // sentence.
    return firstLineMessage(serviceMessage.left(end), true) + serviceMessage.mid(end);
}

QString geotaggingMessage(int code, const QString& errorMessage) {
    // Code 2, which onFinished takes as an abort, has no entry here, so like an unknown code it
    // yields the service's text alone. Code 5 with "3 and 4" gives "Events and images number
    // mismatch: 3 and 4".
    static const QHash<int, QString> texts = {
        {3, QStringLiteral("No file or directory found")},
        {4, QStringLiteral("No images found in directory")},
        {5, QStringLiteral("Events and images number mismatch")},
        {6, QStringLiteral("Image copy failed")},
        {7, QStringLiteral("ImageTaggingFailed")},
        {8, QStringLiteral("Failed to setup magic library")},
    };
    if (code == 1) return geotaggingSuccessMessage(errorMessage);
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
    // Everything but 1 and 2 counts as Failed, including 0 and codes without a text, so each
    // result ends the job.
    const State state = result.error == 1 ? State::Finished : result.error == 2 ? State::Aborted : State::Failed;
    const QString text = geotaggingMessage(result.error, errorMessage);
    // Set before the state, as in finishWith, so that the failure text is in place once the state
    // reads Failed.
    if (state == State::Failed) setFailure(text);
    setState(state);
    setMessage(text);
    if (state == State::Failed) qCCritical(loggingCategory()) << message();
    releaseTrackingSource();
}

}  // namespace core::impl
