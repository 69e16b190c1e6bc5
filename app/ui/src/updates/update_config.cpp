/*
 * Turns the update information document into an UpdateConfig, and tests and prints the result.
 * Reading never fails: absent or mistyped entries become empty values, and it is left to the
 * caller to ask isValid() afterwards.
 */
#include "updates/update_config.h"

#include <QJsonDocument>
#include <QUrl>

namespace core {

namespace {

QString jsonString(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

}  // namespace

bool UpdateConfig::isValid() const {
    // A relative reference could not be downloaded: the notes need an
    // address of their own.
    const QUrl notes(releaseNotesUrl, QUrl::StrictMode);
    // "notes.html" parses as a valid URL but is relative, so it is refused. platformSpecific is
    // not examined here.
    return !version.isEmpty() && !mappedVersion.isEmpty() && !releaseNotesUrl.isEmpty() && notes.isValid() &&
           !notes.isRelative();
}

QString toDebugString(const UpdateConfig& config) {
    // One arg() call with three texts fills the places in a single pass, so a "%2" inside the
    // version is not replaced.
    return QStringLiteral("[UpdateConfig = version:%1, mappedVersion:%2, releaseNotesUrl:%3,")
               .arg(config.version, config.mappedVersion, config.releaseNotesUrl) +
           QStringLiteral("platformSpecific:") +
           QString::fromUtf8(QJsonDocument(config.platformSpecific).toJson(QJsonDocument::Compact)) +
           QStringLiteral("]");
}

QString updatePlatformKey() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

UpdateConfig updateConfigFromJson(const QJsonObject& document) {
    UpdateConfig config;
    config.version = jsonString(document, "version");
    config.mappedVersion = jsonString(document, "mapped_semantic_version");
    config.releaseNotesUrl = jsonString(document, "release_notes_url");
    config.platformSpecific =
        document.value(QLatin1String("platform")).toObject().value(updatePlatformKey()).toObject();
    return config;
}

}  // namespace core
