/*
 * Builds the option lists from Qt's enum meta-objects, so a key added to a listed enum shows up
 * without a change here. Most methods return the values of a whole enum; navigationSystems and
 * qualityValues cut a range out by naming the keys on either side of it. The ranges work on key
 * indexes, that is on declaration order, and not on the numeric values.
 */
#include "params/qml_models.h"

#include "inputs/antenna_info.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"

#include <QMetaEnum>

namespace core {

namespace {

// The values of the keys with index first, first + 1, ... below `end` (all
// keys from `first` on when `end` is not above `first`).
QVariantList enumValues(const QMetaEnum& metaEnum, int first = 0, int end = -1) {
    // The default end of -1 is never above first, so it selects the run to the last key.
    const int bound = end > first ? end : metaEnum.keyCount();
    QVariantList values;
    for (int index = first; index < bound; ++index) values.append(metaEnum.value(index));
    return values;
}

template <typename Enum>
QVariantList enumValues() {
    // QMetaEnum::fromType compiles only for enums declared to the meta-object system, as with
    // Q_ENUM.
    return enumValues(QMetaEnum::fromType<Enum>());
}

// Index of the first key with `value`; -1 when none has it.
int keyIndexOf(const QMetaEnum& metaEnum, int value) {
    for (int index = 0; index < metaEnum.keyCount(); ++index)
        if (metaEnum.value(index) == value) return index;
    return -1;
}

// The keys strictly between the key of `below` and the key of `above`.
template <typename Enum>
QVariantList enumValuesBetween(Enum below, Enum above) {
    // The key of `below` must be declared before that of `above`, with at least one key between
    // them. If they have indexes 0 and 4, the range starts at 1 and stops before 4, giving the
    // values of keys 1, 2 and 3.
    const QMetaEnum metaEnum = QMetaEnum::fromType<Enum>();
    return enumValues(metaEnum, keyIndexOf(metaEnum, static_cast<int>(below)) + 1,
                      keyIndexOf(metaEnum, static_cast<int>(above)));
}

}  // namespace

QVariantList QmlModels::rinexVersions() const { return enumValues<ConversionParams::RinexVersion>(); }

QVariantList QmlModels::navigationSystems() const {
    using System = ConversionParams::NavigationSystem;
    // The range stops before LEO, so keys declared after LEO are left out as well.
    return enumValuesBetween(System::NONE, System::LEO);
}

QVariantList QmlModels::positioningOptions() const { return enumValues<PostProcessingParams::PositioningOption>(); }
QVariantList QmlModels::positioningModes() const { return enumValues<PostProcessingParams::PositioningMode>(); }
QVariantList QmlModels::filterTypes() const { return enumValues<PostProcessingParams::FilterType>(); }

// The map keys are plain strings that QML looks the lists up by, so renaming one here means
// renaming it there.
QVariantMap QmlModels::ambiguityResolutions() const {
    return {
        {QStringLiteral("gps"), enumValues<PostProcessingParams::GpsAr>()},
        {QStringLiteral("glo"), enumValues<PostProcessingParams::GloAr>()},
        {QStringLiteral("bds"), enumValues<PostProcessingParams::BdsAr>()},
    };
}

QVariantList QmlModels::solutionFormats() const { return enumValues<PostProcessingParams::SolutionFormat>(); }
QVariantList QmlModels::timeFormats() const { return enumValues<PostProcessingParams::TimeFormat>(); }
QVariantList QmlModels::latLonFormats() const { return enumValues<PostProcessingParams::LatLonFormat>(); }
QVariantList QmlModels::solutionsForStaticMode() const { return enumValues<PostProcessingParams::StaticModeSolution>(); }
QVariantList QmlModels::debugTraceLevels() const { return enumValues<PostProcessingParams::DebugTraceLvl>(); }

QVariantList QmlModels::qualityValues() const {
    using Quality = StopAndGoParams::Quality;
    return enumValuesBetween(Quality::NoQuality, Quality::AllQuality);
}

QVariantList QmlModels::receiverTypes() const { return enumValues<AntennaInfo::ReceiverType>(); }

}  // namespace core
