#include "startup/qml_registration.h"

#include "diagnostics/logs_exporter.h"
#include "diagnostics/qml_message_handler.h"
#include "diagnostics/sentry_provider.h"
#include "inputs/antenna_info.h"
#include "inputs/file_name_filter.h"
#include "inputs/input_preprocessors.h"
#include "inputs/rinex_preprocessor.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/conversion/rtcm_date_detector.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/processing_manager.h"
#include "jobs/processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/qml_models.h"
#include "params/settings_serializer.h"
#include "plotting/plot_params.h"
#include "plotting/plot_utils.h"
#include "plotting/processing_results_model.h"
#include "plotting/resize_event_watcher.h"
#include "plotting/result_file_filters.h"
#include "plotting/ruv_aruz.h"
#include "plotting/value_types.h"
#include "qml_bridge/date_formatter.h"
#include "qml_bridge/math_utils.h"
#include "qml_bridge/object_creator.h"
#include "qml_bridge/qml_utils.h"
#include "ui/clipboard.h"
#include "ui/folder_dialog.h"
#include "ui/modal_windows_tracker.h"
#include "ui/validators.h"
#include "updates/auto_update_manager.h"

namespace core {

namespace {

constexpr const char* kCore = "Core";
constexpr const char* kPlotting = "Plotting";
constexpr const char* kUi = "UI";
const QString kReferenceOnly = QStringLiteral("Reference only");

// The read-only pointer of a parameter object, as QML hands one to an
// invokable. QML passes objects as QObject pointers, which Qt converts to a
// pointer-to-const type only through a registered converter (null for an
// object of another class).
template <typename T>
void registerParamsPointer(const char* name) {
    qRegisterMetaType<const T*>(name);
    if (!QMetaType::hasRegisteredConverterFunction<QObject*, const T*>())
        QMetaType::registerConverter<QObject*, const T*>([](QObject* object) { return qobject_cast<const T*>(object); });
}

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
    registerCreatable<core::QmlUtils>(kCore);
    registerCreatable<core::QmlModels>(kCore);
    registerCreatable<core::MathUtils>(kCore);
    registerCreatable<core::ConversionParams>(kCore);
    registerCreatable<core::PostProcessingParams>(kCore);
    registerCreatable<core::StopAndGoParams>(kCore);
    registerCreatable<core::ProcessingManagerFactory>(kCore);
    registerCreatable<core::BaseCoordinatePreprocessor>(kCore);
    registerCreatable<core::AutoUpdateManagerFactory>(kCore);
    registerCreatable<core::CsvPreprocessor>(kCore);
    registerCreatable<core::QmlMessageHandler>(kCore);
    registerCreatable<core::RinexPreprocessor>(kCore);
    registerCreatable<core::AntennaInfo>(kCore);
    registerCreatable<core::RtcmDateDetector>(kCore);
    registerCreatable<core::GeotaggingParams>(kCore);
    registerCreatable<core::GeotaggerPreprocessor>(kCore);
    registerCreatable<core::SentryProvider>(kCore);
    registerCreatable<core::RinexNameFilterHandler>(kCore);
    registerCreatable<core::DateFormatter>(kCore);
    registerCreatable<core::SettingsSerializer>(kCore);

    // Core, reference only
    registerUncreatable<core::ProcessingManager>(kCore, kReferenceOnly);
    registerUncreatable<core::ProcessingTracker>(kCore, kReferenceOnly);
    registerUncreatable<core::AutoUpdateManager>(kCore, kReferenceOnly);
    registerUncreatable<core::LogsExporter>(kCore, kReferenceOnly);
    registerUncreatable<core::FileNameFilter>(kCore, kReferenceOnly);

    // Core, singletons
    registerSingleton<core::ObjectCreator, &core::ObjectCreator::instance>(kCore);

    // Plotting, creatable
    registerCreatable<plotting::RuvAruz>(kPlotting);
    registerCreatable<plotting::ResizeEventWatcher>(kPlotting);
    registerCreatable<plotting::PlotUtils>(kPlotting);
    registerCreatable<plotting::ProcessingResultsModel>(kPlotting);
    registerCreatable<plotting::ResultsFilterBuilder>(kPlotting);

    // Plotting, reference only
    registerUncreatable<plotting::PlotParams>(kPlotting, kReferenceOnly);
    registerUncreatable<plotting::CompositeResultsFilter>(kPlotting, kReferenceOnly);

    // UI
    registerCreatable<ui::Clipboard>(kUi);
    registerCreatable<ui::DmsValidator>(kUi);
    registerCreatable<ui::DoubleValidator>(kUi);
    registerCreatable<ui::FolderDialog>(kUi);
    registerSingleton<ui::ModalWindowsTracker, &ui::ModalWindowsTracker::instance>(kUi);
}

void registerMetaTypes() {
    // Values that invokables return to QML (MathUtils.degreesToDms gives a
    // core::Dms whether or not a parameter object exists yet).
    registerJobValueTypes();

    registerParamsPointer<core::ConversionParams>("const core::ConversionParams*");
    registerParamsPointer<core::PostProcessingParams>("const core::PostProcessingParams*");
    registerParamsPointer<core::StopAndGoParams>("const core::StopAndGoParams*");
    registerParamsPointer<core::GeotaggingParams>("const core::GeotaggingParams*");

    // The plot window's values that QML reads and hands back.
    plotting::registerValueTypes();
}

}  // namespace core
