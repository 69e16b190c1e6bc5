// The choices of a finished job as a flat map of named values (enum key names
// and flags; no path, time or number), which the panels attach as tags to the
// job's completion event.
#pragma once

#include <QObject>
#include <QVariantMap>

namespace core {

class ConversionParams;
class PostProcessingParams;
class StopAndGoParams;

class SettingsSerializer : public QObject {
    Q_OBJECT
public:
    explicit SettingsSerializer(QObject* parent = nullptr) : QObject(parent) {}

    // "converter.fileFormat", "converter.rnxVersion", "converter.interpolateTime".
    Q_INVOKABLE QVariantMap conversionParams(const core::ConversionParams* params) const;
    // Ten "ppk." entries; "ppk.StaticModeSolution" as the eleventh when the
    // rover mode is Static.
    Q_INVOKABLE QVariantMap postProcessingParams(const core::PostProcessingParams* params) const;
    // "sng.Quality.Single", "sng.Quality.Float", "sng.Quality.Fix" from the
    // bits of the quality filter.
    Q_INVOKABLE QVariantMap stopAndGoParams(const core::StopAndGoParams* params) const;
};

}  // namespace core
