/*
 * Reads the current choices from a parameter object and returns them as a map from fixed dotted
 * names to enum key names or flags. The three methods are independent and keep no state; a null
 * object gives an empty map. Enum choices go out as the key's source text, so renaming an enum key
 * changes the value that is reported.
 */
#include "params/settings_serializer.h"

#include "jobs/conversion/conversion_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"

#include <QMetaEnum>

namespace core {

namespace {

// The key name of `value` in its enum; empty when the value has no key.
template <typename Enum>
QString keyName(Enum value) {
    // valueToKey returns null for a value without a key, and fromLatin1 turns that into an empty
    // string, so the entry stays in the map with an empty text.
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
}

// One shared bit is enough, so this answers for a single quality only when its value is a single
// bit.
bool hasBit(int bits, StopAndGoParams::Quality quality) { return (bits & static_cast<int>(quality)) != 0; }

}  // namespace

QVariantMap SettingsSerializer::conversionParams(const ConversionParams* params) const {
    if (!params) return {};
    return {
        {QStringLiteral("converter.fileFormat"), keyName(params->fileFormat())},
        {QStringLiteral("converter.rnxVersion"), keyName(params->rnxVersion())},
        {QStringLiteral("converter.interpolateTime"), params->interpolateTime()},
    };
}

QVariantMap SettingsSerializer::postProcessingParams(const PostProcessingParams* params) const {
    if (!params) return {};
    QVariantMap map = {
        {QStringLiteral("ppk.PositioningOption"), keyName(params->basePosOpt())},
        {QStringLiteral("ppk.ProcessingMode"), keyName(params->roverPosMode())},
        {QStringLiteral("ppk.FilterType"), keyName(params->filterType())},
        {QStringLiteral("ppk.GpsAr"), keyName(params->gpsAr())},
        {QStringLiteral("ppk.GloAr"), keyName(params->gloAr())},
        {QStringLiteral("ppk.BdsAr"), keyName(params->bdsAr())},
        {QStringLiteral("ppk.SolutionFormat"), keyName(params->solutionFmt())},
        {QStringLiteral("ppk.TimeFormat"), keyName(params->timeFmt())},
        {QStringLiteral("ppk.LatLonFormat"), keyName(params->latLonFmt())},
        {QStringLiteral("ppk.DebugTraceLvl"), keyName(params->traceLvl())},
    };
    // The static solution choice has a meaning only in static mode; leaving the entry out keeps an
    // unused setting from being reported as a choice.
    if (params->roverPosMode() == PostProcessingParams::PositioningMode::Static)
        map.insert(QStringLiteral("ppk.StaticModeSolution"), keyName(params->staticModeSol()));
    return map;
}

QVariantMap SettingsSerializer::stopAndGoParams(const StopAndGoParams* params) const {
    if (!params) return {};
    using Quality = StopAndGoParams::Quality;
    // The filter combines the qualities as bits: with just the Single and Fix bits set, the
    // entries become true, false and true.
    const int filter = params->qualityFilter();
    return {
        {QStringLiteral("sng.Quality.Single"), hasBit(filter, Quality::Single)},
        {QStringLiteral("sng.Quality.Float"), hasBit(filter, Quality::Float)},
        {QStringLiteral("sng.Quality.Fix"), hasBit(filter, Quality::Fix)},
    };
}

}  // namespace core
