#include "startup/qml_registration.h"

#include "core/logs_exporter.h"
#include "core/object_creator.h"
#include "core/sentry_provider.h"
#include "ui/clipboard.h"
#include "ui/modal_windows_tracker.h"
#include "ui/validators.h"

namespace core {

namespace {

constexpr const char* kCore = "Core";
constexpr const char* kUi = "UI";
const QString kReferenceOnly = QStringLiteral("Reference only");

}  // namespace

QString qmlTypeName(const QMetaObject& metaObject) {
    const QString className = QString::fromLatin1(metaObject.className());
    const int separator = className.lastIndexOf(QStringLiteral("::"));
    return separator < 0 ? className : className.mid(separator + 2);
}

// One row per class, in this order (a row joins in its place when its class
// is built):
//   Core creatable:  QmlUtils, QmlModels, MathUtils, ConversionParams,
//     PostProcessingParams, StopAndGoParams, ProcessingManagerFactory,
//     BaseCoordinatePreprocessor, AutoUpdateManagerFactory, CsvPreprocessor,
//     QmlMessageHandler, RinexPreprocessor, AntennaInfo, RtcmDateDetector,
//     GeotaggingParams, GeotaggerPreprocessor, SentryProvider,
//     RinexNameFilterHandler, DateFormatter, SettingsSerializer
//   Core "Reference only":  ProcessingManager, ProcessingTracker,
//     AutoUpdateManager, LogsExporter, FileNameFilter
//   Core singleton:  ObjectCreator
//   Plotting creatable:  RuvAruz, ResizeEventWatcher, PlotUtils,
//     ProcessingResultsModel, ResultsFilterBuilder
//   Plotting "Reference only":  PlotParams, CompositeResultsFilter
//   UI creatable:  Clipboard, DmsValidator, DoubleValidator
//   UI singleton:  ModalWindowsTracker
void registerQmlTypes() {
    // Core, creatable
    registerCreatable<core::SentryProvider>(kCore);

    // Core, reference only
    registerUncreatable<core::LogsExporter>(kCore, kReferenceOnly);

    // Core, singletons
    registerSingleton<core::ObjectCreator, &core::ObjectCreator::instance>(kCore);

    // Plotting

    // UI
    registerCreatable<ui::Clipboard>(kUi);
    registerCreatable<ui::DmsValidator>(kUi);
    registerCreatable<ui::DoubleValidator>(kUi);
    registerSingleton<ui::ModalWindowsTracker, &ui::ModalWindowsTracker::instance>(kUi);
}

void registerMetaTypes() {
    // The parameter-object pointers ("const core::PostProcessingParams*" and
    // its three siblings) join here with their classes.
}

}  // namespace core
