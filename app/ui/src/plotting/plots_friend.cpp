/*
 * Drives a Plot window that this object owns, through the window's own widgets, option fields and
 * event handlers. Calls go down by setting combo boxes, firing menu actions or calling the
 * window's functions. What the window reports comes back through the connections made in the
 * constructor: lists are turned into display names, and the status and cursor texts are parsed
 * into typed values before they are emitted. The layer calls and the event forwarding share one
 * error string, read through lastError(). The palette is kept outside the object, in a cache
 * shared by the process.
 */
#include "plotting/plots_friend.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QWheelEvent>

#include "plot/plot.h"
#include "plotting/plot_utils.h"

namespace plotting {

namespace {

// Names the event by its numeric type: a resize event (QEvent::Resize, 14) given to
// forwardMouseEvent reads "Couldn't cast event with type 14 to QMouseEvent".
QString castError(const QEvent* event, const char* className) {
    return QStringLiteral("Couldn't cast event with type %1 to %2").arg(static_cast<int>(event->type())).arg(QLatin1String(className));
}

QString layerError(int index) { return QStringLiteral("Unsupported solution layer index: %1").arg(index); }

// Reads eight consecutive colours, so the pointer must have at least eight valid elements from it
// onwards.
MarkColorSet markColorSet(const QColor* colors) {
    MarkColorSet set;
    set.mark1 = colors[0];
    set.mark2 = colors[1];
    set.mark3 = colors[2];
    set.mark4 = colors[3];
    set.mark5 = colors[4];
    set.mark6 = colors[5];
    set.mark7 = colors[6];
    set.mark8 = colors[7];
    return set;
}

// The colours of the first plot window asked, for every plot item of the
// process (the options file is one for all of them).
struct PaletteCache {
    // Tells a palette already read from the default-constructed one, which could not be recognised
    // by its colours.
    bool filled = false;
    PlotColorPalette palette;
};

PaletteCache& paletteCache() {
    static PaletteCache cache;
    return cache;
}

}  // namespace

// The window must not be null, as the methods dereference it unchecked. The parameter is empty
// after the move, so the connections use the member. The lambdas have the window as context and a
// direct connection: they run inside the window's emit, in the emitting thread, and the
// connections end with the window.
PlotsFriend::PlotsFriend(std::unique_ptr<Plot> plotWindow) : plot(std::move(plotWindow)) {
    Plot* window = plot.get();
    connect(window, &Plot::RefreshRequested, this, &PlotsFriend::plotChanged);
    connect(window, &Plot::PlotLoadingProgress, this, &PlotsFriend::loadingProgressChanged);
    connect(window, &Plot::LoadingStarted, this, &PlotsFriend::loadingStarted);
    connect(window, &Plot::LoadingFinished, this, &PlotsFriend::loadingFinished);
    connect(
        window, &Plot::PlotTypeListUpdated, window,
        [this](const QStringList& list, int index) { emit plotTypesChanged(toDisplayPlotTypes(list), index); },
        Qt::DirectConnection);
    connect(
        window, &Plot::SatelliteListUpdated, window,
        [this](const QStringList& list, int index) { emit satelliteListChanged(toDisplaySatellites(list), index); },
        Qt::DirectConnection);
    connect(
        window, &Plot::ObservationTypeUpdated, window,
        [this](const QStringList& list, int index) {
            emit observationTypesChanged(toDisplayObservationTypes(list), index);
        },
        Qt::DirectConnection);
    connect(
        window, &Plot::StatusBarUpdated, window, [this](const QString& text) { onStatusText(text); },
        Qt::DirectConnection);
    connect(
        window, &Plot::PointInfoUpdated, window, [this](const QString& text) { onPointInfo(text); },
        Qt::DirectConnection);
}

// Defined here, where Plot is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
PlotsFriend::~PlotsFriend() = default;

// The first observation file found decides for the whole list: of three files with an observation
// file in second place, all three go to ReadObsRnx. A list without one, an empty list included,
// goes to ReadSol as solutions in slot 0; addLayer uses slot 1.
void PlotsFriend::loadFiles(const QStringList& files) {
    for (const QString& file : files) {
        if (plot->IsObservationFile(file)) {
            plot->ReadObsRnx(files);
            return;
        }
    }
    plot->ReadSol(files, 0);
}

void PlotsFriend::addLayer(const QString& file) { plot->ReadSol(QStringList{file}, 1); }

void PlotsFriend::clear() { plot->Clear(); }

void PlotsFriend::resizeDisplay(const QSize& size) { plot->Disp->setFixedSize(size); }

void PlotsFriend::initialize() {
    plot->UpdateColor();
    plot->UpdateSatMask();
    plot->UpdateOrigin();
    plot->UpdateSize();
    // A load that ended before this first sizing fitted its view to the
    // display's default size (a few pixels): the picture would show the data
    // shrunk in the middle, or not show the fit at all, depending on which
    // came first. Fit it again, as the load does, to the real size.
    if (plot->DataLoaded) {
        plot->FitTime();
        // One filled slot is enough, so data that sits only in the second one is fitted too.
        const bool solutions = plot->SolData[0].n > 0 || plot->SolData[1].n > 0;
        if (plot->AutoScale && plot->PlotType <= 3 && solutions) {
            plot->FitRange(1);
        } else {
            // Without a range to fit, the window's current YRange is applied again.
            plot->SetRange(1, plot->YRange);
        }
    }
    plot->Refresh();
    plot->PointerPos[0] = 0;
    plot->PointerPos[1] = 0;
}

void PlotsFriend::setPlotType(int index) { plot->PlotTypeS->setCurrentIndex(index); }

// Unlike the other selectors, the value is not used as an index directly but translated to a
// solution status first.
void PlotsFriend::setQualityFlag(int flag) { plot->QFlag->setCurrentIndex(qualityFlagToSolutionStatus(flag)); }

void PlotsFriend::setObservationType(int index) { plot->ObsType->setCurrentIndex(index); }

void PlotsFriend::setSatellite(int index) { plot->SatList->setCurrentIndex(index); }

// Emits the action's triggered signal directly, so the connected slots run as for a menu click;
// setCenterOrigin and fitVertical work the same way.
void PlotsFriend::fitHorizontal() { plot->MenuFitHoriz->triggered(true); }

void PlotsFriend::fitVertical() { plot->MenuFitVert->triggered(true); }

void PlotsFriend::setCenterOrigin() { plot->MenuCenterOri->triggered(true); }

void PlotsFriend::showBasePosition() {
    // toggle() changes the checked state without emitting clicked, so the click handler has to be
    // called by hand, and after the toggle so that it finds the new state. toggleLayer follows the
    // same order.
    plot->BtnShowMap->toggle();
    plot->MenuShowMapClick();
}

// The window's colours are read at the first call only, so they must be set by then; later calls,
// from other instances too, get the stored copy.
PlotColorPalette PlotsFriend::colorPalette() {
    PaletteCache& cache = paletteCache();
    if (!cache.filled) {
        cache.palette.background = plot->CColor[0];
        cache.palette.grid = plot->CColor[1];
        cache.palette.text = plot->CColor[2];
        cache.palette.line = plot->CColor[3];
        cache.palette.markColorSet1 = markColorSet(&plot->MColor[0]);
        // The first set takes elements 0 to 7, so the second starts at 8 and ends at 15.
        cache.palette.markColorSet2 = markColorSet(&plot->MColor[8]);
        cache.filled = true;
    }
    return cache.palette;
}

void PlotsFriend::toggleLayer(int index) {
    // Cleared on entry, so after a layer call an empty lastError() means that the index was valid.
    // This matters most for isLayerEnabled, where false can also mean a hidden layer.
    errorString.clear();
    if (index == 0) {
        plot->BtnSol1->toggle();
        plot->BtnSol1Click();
    } else if (index == 1) {
        plot->BtnSol2->toggle();
        plot->BtnSol2Click();
    } else {
        errorString = layerError(index);
    }
}

bool PlotsFriend::isLayerEnabled(int index) {
    errorString.clear();
    if (index == 0) return plot->BtnSol1->isChecked();
    if (index == 1) return plot->BtnSol2->isChecked();
    errorString = layerError(index);
    return false;
}

void PlotsFriend::paint(QPainter* painter) { plot->RenderPlot(*painter); }

// The error string is set on failure but not cleared on success, so lastError() tells about this
// call only when it returned false. The same holds for the wheel and resize versions.
bool PlotsFriend::forwardMouseEvent(QEvent* event) {
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse == nullptr) {
        errorString = castError(event, "QMouseEvent");
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        plot->mousePressEvent(mouse);
        break;
    case QEvent::MouseButtonRelease:
        plot->mouseReleaseEvent(mouse);
        break;
    case QEvent::MouseButtonDblClick:
        plot->mouseDoubleClickEvent(mouse);
        break;
    // Any mouse event other than a press, release or double click is handled as a move.
    default:
        plot->mouseMoveEvent(mouse);
        break;
    }
    return true;
}

bool PlotsFriend::forwardWheelEvent(QEvent* event) {
    auto* wheel = dynamic_cast<QWheelEvent*>(event);
    if (wheel == nullptr) {
        errorString = castError(event, "QWheelEvent");
        return false;
    }
    plot->wheelEvent(wheel);
    return true;
}

bool PlotsFriend::forwardResizeEvent(QEvent* event) {
    auto* resize = dynamic_cast<QResizeEvent*>(event);
    if (resize == nullptr) {
        errorString = castError(event, "QResizeEvent");
        return false;
    }
    // Both widgets get the new size before the handler runs, so that it works with the new
    // dimensions.
    plot->Disp->setFixedSize(resize->size());
    plot->setFixedSize(resize->size());
    plot->resizeEvent(resize);
    return true;
}

// One status text feeds five signals, all emitted each time. A status missing from the text gives
// a default-constructed quality, which replaces the values shown before.
void PlotsFriend::onStatusText(const QString& text) {
    const TimeRange range = parseTimeRange(text);
    const QString baseline = parseBaselineLength(text);
    const QMap<int, SolutionQuality> qualities = parseSolutionQualities(text);
    emit fixSolutionsChanged(qualities.value(1));
    emit floatSolutionsChanged(qualities.value(2));
    emit singleSolutionsChanged(qualities.value(3));
    emit baselineLengthChanged(baseline);
    emit timeRangeChanged(range);
}

// A position is tried first and a time only when there is none. If neither parses, an invalid
// QVariant is still emitted, so receivers can drop the previous value.
void PlotsFriend::onPointInfo(const QString& text) {
    QVariant value;
    if (const std::optional<Position> position = parsePosition(text)) {
        value = QVariant::fromValue(*position);
    } else {
        const QDateTime time = parseGpstDateTime(text);
        if (time.isValid()) value = time;
    }
    emit dataUnderCursorChanged(value);
}

}  // namespace plotting
