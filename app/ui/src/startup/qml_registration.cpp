#include "startup/qml_registration.h"

#include "diagnostics/logs_exporter.h"
#include "diagnostics/qml_message_handler.h"
#include "diagnostics/sentry_provider.h"
#include "inputs/antenna_info.h"
#include "inputs/base_coordinate_preprocessor.h"
#include "inputs/csv_preprocessor.h"
#include "inputs/file_name_filter.h"
#include "inputs/geotagger_preprocessor.h"
#include "inputs/rinex_name_filter_handler.h"
#include "inputs/rinex_preprocessor.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/conversion/rtcm_date_detector.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/processing_manager.h"
#include "jobs/processing_manager_factory.h"
#include "jobs/processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/qml_models.h"
#include "params/settings_serializer.h"
#include "plotting/plot_params.h"
#include "plotting/plot_utils.h"
#include "plotting/processing_results_model.h"
#include "plotting/resize_event_watcher.h"
#include "plotting/results_filter_builder.h"
#include "plotting/ruv_aruz.h"
#include "plotting/value_types.h"
#include "qml_bridge/date_formatter.h"
#include "qml_bridge/math_utils.h"
#include "qml_bridge/object_creator.h"
#include "qml_bridge/qml_utils.h"
#include "ui/clipboard.h"
#include "ui/dms_validator.h"
#include "ui/double_validator.h"
#include "ui/folder_dialog.h"
#include "ui/modal_windows_tracker.h"
#include "updates/auto_update_manager.h"
#include "updates/auto_update_manager_factory.h"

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

// One function per source folder, rows in the order of the folder's table:
//   jobs/        Core creatable: ProcessingManagerFactory, ConversionParams,
//                  PostProcessingParams, StopAndGoParams, GeotaggingParams,
//                  RtcmDateDetector; "Reference only": ProcessingManager,
//                  ProcessingTracker
//   params/      Core creatable: QmlModels, SettingsSerializer
//   inputs/      Core creatable: BaseCoordinatePreprocessor, CsvPreprocessor,
//                  GeotaggerPreprocessor, RinexPreprocessor, AntennaInfo,
//                  RinexNameFilterHandler; "Reference only": FileNameFilter
//   updates/     Core creatable: AutoUpdateManagerFactory; "Reference only":
//                  AutoUpdateManager
//   diagnostics/ Core creatable: QmlMessageHandler, SentryProvider;
//                  "Reference only": LogsExporter
//   qml_bridge/  Core creatable: QmlUtils, MathUtils, DateFormatter;
//                  singleton: ObjectCreator
//   plotting/    Plotting creatable: RuvAruz, ResizeEventWatcher, PlotUtils,
//                  ProcessingResultsModel, ResultsFilterBuilder;
//                  "Reference only": PlotParams, CompositeResultsFilter
//   ui/          UI creatable: Clipboard, DmsValidator, DoubleValidator,
//                  FolderDialog; singleton: ModalWindowsTracker
// The folders clients/, spawnery/, resources/ and startup/ have no QML types.
void registerJobsQmlTypes() {
    registerCreatable<core::ProcessingManagerFactory>(kCore);
    registerCreatable<core::ConversionParams>(kCore);
    registerCreatable<core::PostProcessingParams>(kCore);
    registerCreatable<core::StopAndGoParams>(kCore);
    registerCreatable<core::GeotaggingParams>(kCore);
    registerCreatable<core::RtcmDateDetector>(kCore);
    registerUncreatable<core::ProcessingManager>(kCore, kReferenceOnly);
    registerUncreatable<core::ProcessingTracker>(kCore, kReferenceOnly);
}

void registerParamsQmlTypes() {
    registerCreatable<core::QmlModels>(kCore);
    registerCreatable<core::SettingsSerializer>(kCore);
}

void registerInputsQmlTypes() {
    registerCreatable<core::BaseCoordinatePreprocessor>(kCore);
    registerCreatable<core::CsvPreprocessor>(kCore);
    registerCreatable<core::GeotaggerPreprocessor>(kCore);
    registerCreatable<core::RinexPreprocessor>(kCore);
    registerCreatable<core::AntennaInfo>(kCore);
    registerCreatable<core::RinexNameFilterHandler>(kCore);
    registerUncreatable<core::FileNameFilter>(kCore, kReferenceOnly);
}

void registerUpdatesQmlTypes() {
    registerCreatable<core::AutoUpdateManagerFactory>(kCore);
    registerUncreatable<core::AutoUpdateManager>(kCore, kReferenceOnly);
}

void registerDiagnosticsQmlTypes() {
    registerCreatable<core::QmlMessageHandler>(kCore);
    registerCreatable<core::SentryProvider>(kCore);
    registerUncreatable<core::LogsExporter>(kCore, kReferenceOnly);
}

void registerQmlBridgeQmlTypes() {
    registerCreatable<core::QmlUtils>(kCore);
    registerCreatable<core::MathUtils>(kCore);
    registerCreatable<core::DateFormatter>(kCore);
    registerSingleton<core::ObjectCreator, &core::ObjectCreator::instance>(kCore);
}

void registerPlottingQmlTypes() {
    registerCreatable<plotting::RuvAruz>(kPlotting);
    registerCreatable<plotting::ResizeEventWatcher>(kPlotting);
    registerCreatable<plotting::PlotUtils>(kPlotting);
    registerCreatable<plotting::ProcessingResultsModel>(kPlotting);
    registerCreatable<plotting::ResultsFilterBuilder>(kPlotting);
    registerUncreatable<plotting::PlotParams>(kPlotting, kReferenceOnly);
    registerUncreatable<plotting::CompositeResultsFilter>(kPlotting, kReferenceOnly);
}

void registerUiQmlTypes() {
    registerCreatable<ui::Clipboard>(kUi);
    registerCreatable<ui::DmsValidator>(kUi);
    registerCreatable<ui::DoubleValidator>(kUi);
    registerCreatable<ui::FolderDialog>(kUi);
    registerSingleton<ui::ModalWindowsTracker, &ui::ModalWindowsTracker::instance>(kUi);
}

void registerQmlTypes() {
    registerJobsQmlTypes();
    registerParamsQmlTypes();
    registerInputsQmlTypes();
    registerUpdatesQmlTypes();
    registerDiagnosticsQmlTypes();
    registerQmlBridgeQmlTypes();
    registerPlottingQmlTypes();
    registerUiQmlTypes();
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
