// The update information document that the maker's update server publishes
// ("update-config.json"): the release it offers, where its release notes lie
// and what the maintenance tool of each platform needs.
#pragma once

#include <QJsonObject>
#include <QString>

namespace core {

// What the update information document ("update-config.json") says.
struct UpdateConfig {
    QString version;          // "version": the display version
    QString mappedVersion;    // "mapped_semantic_version": as the maintenance tool lists it
    QString releaseNotesUrl;  // "release_notes_url"
    QJsonObject platformSpecific;  // "platform"/<this platform>: "maintenance_tool"

    // The three texts are set and the release notes URL is a valid URL.
    bool isValid() const;
};

// "[UpdateConfig = version:..., mappedVersion:..., releaseNotesUrl:...,
// platformSpecific:{...}]"
QString toDebugString(const UpdateConfig& config);

// The key of the running platform's section under "platform": "linux", or
// "windows" on Windows.
QString updatePlatformKey();

// The document read from a JSON object (missing keys read as empty).
UpdateConfig updateConfigFromJson(const QJsonObject& document);

}  // namespace core
