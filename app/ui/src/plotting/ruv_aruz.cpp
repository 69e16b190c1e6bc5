/*
 * A QML item that paints the plots of a list of result files. It hands the files to a
 * PlotPuppeteer, and a CSV file first to a converter whose result is then loaded or added as a
 * layer. What the puppeteer reports is stored in members and emitted again for QML. The list of
 * source files and the set of converted files together decide which plot types are offered.
 * Drawing goes through scheduleFrame: the polish step gives the puppeteer the item's size, then
 * paint lets it draw.
 */
#include "plotting/ruv_aruz.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickWindow>

#include <cmath>

#include "plotting/impl/csv_to_pos_conv_wrapper_impl.h"
#include "plotting/plot_utils.h"

namespace plotting {

namespace {

Q_LOGGING_CATEGORY(logRuvAruz, "RuvAruz")

constexpr int kLoadingTask = 0;
// Ids for the progress normalizer. With both registered, a finished conversion before any loading
// counts as 0.5 in total.
constexpr int kConversionTask = 1;

// A points CSV of the field app, whatever the case of its suffix ("POINTS.CSV"
// comes from file systems that keep upper-case names).
bool isCsvFile(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

bool isConvertedPlotType(PlotParams::PlotType type) {
    return type == PlotParams::PlotType::GroundTrack || type == PlotParams::PlotType::Position;
}

}  // namespace

RuvAruz::RuvAruz(QQuickItem* parent)
    : RuvAruz(makePlotPuppeteer(), std::make_unique<impl::CsvToPosConvWrapperImpl>(), parent) {}

// The lists given here are what QML reads until the puppeteer sends its own. Both helpers must be
// non-null, since the connections are made at once.
RuvAruz::RuvAruz(std::unique_ptr<PlotPuppeteer> puppeteer, std::unique_ptr<CsvToPosConvWrapper> csvConverter,
                 QQuickItem* parent)
    : QQuickPaintedItem(parent),
      m_plotTypes{QStringLiteral("Ground track")},
      m_satelliteList{QStringLiteral("All satellites")},
      m_observationTypes{QStringLiteral("All frequency")},
      m_qualityFlags{QStringLiteral("All quality flags"), QStringLiteral("Fix"), QStringLiteral("Float"),
                     QStringLiteral("Single")},
      m_puppeteer(std::move(puppeteer)),
      m_csvConverter(std::move(csvConverter)) {
    setAntialiasing(true);
    connectPuppeteer();
    connect(&m_progressNormalizer, &ProgressNormalizer::totalProgressUpdated, this, &RuvAruz::loadingProgressChanged);
    connectConverter();
}

RuvAruz::~RuvAruz() = default;

void RuvAruz::connectPuppeteer() {
    PlotPuppeteer* p = m_puppeteer.get();
    connect(p, &PlotPuppeteer::plotChanged, this, &RuvAruz::scheduleFrame);
    // Turns percent into a fraction: 40 becomes 0.4, which is the total when loading is the only
    // task, and 0.7 when a conversion at 1.0 is averaged in.
    connect(p, &PlotPuppeteer::loadingProgressChanged, this,
            [this](int percentage) { m_progressNormalizer.updateTaskProgress(kLoadingTask, percentage / 100.0); });
    connect(p, &PlotPuppeteer::loadingStarted, this, [this] { setState(State::Loading); });
    connect(p, &PlotPuppeteer::loadingFinished, this, [this] {
        setState(State::Ready);
        // Emitted past the normalizer, so its stored task values stay as they are until the next
        // reset.
        emit loadingProgressChanged(0.0);
    });
    // In this handler and those below, the member is set before the signal goes out, so a receiver
    // that reads the property back gets the new value.
    connect(p, &PlotPuppeteer::plotTypesChanged, this, [this](const QStringList& list, int index) {
        m_plotTypes = filterPlotTypes(list);
        emit plotTypesChanged(m_plotTypes);
        emit plotTypesCurrentIndexChanged(index);
    });
    connect(p, &PlotPuppeteer::satelliteListChanged, this, [this](const QStringList& list, int index) {
        m_satelliteList = list;
        emit satelliteListChanged(m_satelliteList);
        emit satelliteCurrentIndexChanged(index);
    });
    connect(p, &PlotPuppeteer::observationTypesChanged, this, [this](const QStringList& list, int index) {
        m_observationTypes = list;
        emit observationTypesChanged(m_observationTypes);
        emit observationCurrentIndexChanged(index);
    });
    connect(p, &PlotPuppeteer::qualityFlagsChanged, this, [this](const QStringList& list, int index) {
        m_qualityFlags = list;
        emit qualityFlagsChanged(m_qualityFlags);
        emit qualityCurrentIndexChanged(index);
    });
    connect(p, &PlotPuppeteer::fixSolutionsChanged, this, [this](const SolutionQuality& quality) {
        m_fixSolution = quality;
        emit fixSolutionChanged(m_fixSolution);
    });
    connect(p, &PlotPuppeteer::floatSolutionsChanged, this, [this](const SolutionQuality& quality) {
        m_floatSolution = quality;
        emit floatSolutionChanged(m_floatSolution);
    });
    connect(p, &PlotPuppeteer::singleSolutionsChanged, this, [this](const SolutionQuality& quality) {
        m_singleSolution = quality;
        emit singleSolutionChanged(m_singleSolution);
    });
    connect(p, &PlotPuppeteer::baselineLengthChanged, this, [this](const QString& length) {
        m_baselineLength = length;
        emit baselineLengthChanged(m_baselineLength);
    });
    connect(p, &PlotPuppeteer::timeRangeChanged, this, [this](const TimeRange& range) {
        m_timeRange = range;
        // A solution of one epoch (a static session's) spans the session it
        // was computed from, as its header states it.
        if (range.start.isValid() && range.start == range.end && !m_sourceFiles.isEmpty()) {
            // The session is used only if it contains the epoch: a solution at 10:00 with a header
            // span of 09:30 to 10:30 is reported as 09:30 to 10:30. Otherwise the single epoch
            // stands.
            if (const std::optional<TimeRange> session = observationSpanOf(m_sourceFiles.first());
                session && session->start <= range.start && range.start <= session->end) {
                m_timeRange.start = session->start;
                m_timeRange.end = session->end;
            }
        }
        emit timeRangeChanged(m_timeRange);
    });
    connect(p, &PlotPuppeteer::dataUnderCursorChanged, this, [this](const QVariant& data) {
        m_dataUnderCursor = data;
        emit dataUnderCursorChanged(m_dataUnderCursor);
    });
}

void RuvAruz::connectConverter() {
    CsvToPosConvWrapper* c = m_csvConverter.get();
    // Progress may come from the conversion's pool thread: with this item as
    // the receiver it is applied on the UI thread.
    connect(c, &CsvToPosConvWrapper::progressUpdated, this,
            [this](double value) { m_progressNormalizer.updateTaskProgress(kConversionTask, value); });
    connect(c, &CsvToPosConvWrapper::finished, this, &RuvAruz::onConversionFinished);
    connect(c, &CsvToPosConvWrapper::errorOccurred, this, &RuvAruz::onConversionFailed);
}

PlotColorPalette RuvAruz::palette() const { return m_puppeteer->colorPalette(); }

// Replaces the files shown. Without a CSV file they are loaded at once; with one, loading waits
// for the converter to report success or failure.
void RuvAruz::setSourceFiles(const QStringList& files) {
    if (!m_sourceFiles.isEmpty()) m_puppeteer->clear();
    m_progressNormalizer.reset();
    m_progressNormalizer.addTask(kLoadingTask);

    QStringList rest = files;
    QString csvFile;
    for (int i = 0; i < rest.size(); ++i) {
        // Takes out the first CSV file and stops, since takeAt shifts the entries behind it.
        if (isCsvFile(rest.at(i))) {
            csvFile = rest.takeAt(i);
            break;
        }
    }
    // Empty means that no CSV file was found: a path that passed isCsvFile has at least its
    // suffix.
    if (csvFile.isEmpty()) {
        loadSourceFiles(rest);
        return;
    }
    m_progressNormalizer.addTask(kConversionTask);
    // Set before the conversion starts, because onConversionFinished looks at this list. For a
    // lone CSV file it is empty, and the converted file is then loaded as the first source.
    m_sourceFiles = rest;
    m_csvConverter->convert(csvFile);
}

void RuvAruz::loadSourceFiles(const QStringList& files) {
    // Stored before loadFiles, because the handlers for plot types and time range look at the
    // first source file while the load reports back.
    m_sourceFiles = files;
    emit sourceFilesChanged(m_sourceFiles);
    m_puppeteer->loadFiles(m_sourceFiles);
}

void RuvAruz::appendLayerFile(const QString& file) {
    m_sourceFiles.append(file);
    emit sourceFilesChanged(m_sourceFiles);
    m_puppeteer->addLayer(file);
}

// Adds to the files shown without clearing them; only the progress starts again. A CSV file joins
// the list later, under the name of its converted file.
void RuvAruz::addSolutionLayer(const QString& solutionFile) {
    m_progressNormalizer.reset();
    m_progressNormalizer.addTask(kLoadingTask);
    if (isCsvFile(solutionFile)) {
        m_progressNormalizer.addTask(kConversionTask);
        m_csvConverter->convert(solutionFile);
        return;
    }
    appendLayerFile(solutionFile);
}

void RuvAruz::onConversionFinished(const QString& posFile) {
    // Recorded before the load, so that filterPlotTypes already knows the file as converted when
    // the new plot types arrive.
    m_convertedFiles.insert(posFile);
    if (m_sourceFiles.isEmpty()) {
        loadSourceFiles(QStringList{posFile});
    } else {
        appendLayerFile(posFile);
    }
}

void RuvAruz::onConversionFailed(const QString& errorString) {
    qCWarning(logRuvAruz) << "Failed to convert .csv to .pos:" << errorString;
    // Goes on with the files held, which do not include the CSV file. If it was the only one, an
    // empty list is announced and loaded.
    loadSourceFiles(m_sourceFiles);
}

void RuvAruz::removeSolutionLayer(int index) {
    if (index < 0 || index >= m_sourceFiles.size()) {
        qCWarning(logRuvAruz) << "Failed to remove a layer by invalid index" << index;
        return;
    }
    m_sourceFiles.removeAt(index);
    emit sourceFilesChanged(m_sourceFiles);
    // toggleLayer flips the state, so it is called only for a visible layer; a hidden one would be
    // shown by it.
    if (m_puppeteer->isLayerEnabled(index)) m_puppeteer->toggleLayer(index);
}

void RuvAruz::toggleSolutionLayer(int index) { m_puppeteer->toggleLayer(index); }

// A converted file can be plotted only as ground track or position, other files in every type. An
// index out of range and an empty path both give an empty string here, and so a warning and false.
bool RuvAruz::isLayerPlottable(int index, PlotParams::PlotType currentPlotType) {
    const QString path = m_sourceFiles.value(index);
    if (path.isEmpty()) {
        qCWarning(logRuvAruz) << "Cannot determine if the layer is plottable: invalid index given" << index;
        return false;
    }
    if (!m_convertedFiles.contains(path)) return true;
    return isConvertedPlotType(currentPlotType);
}

QStringList RuvAruz::filterPlotTypes(const QStringList& list) const {
    // The first source file alone decides: if it was converted, the list is cut down to the types
    // such a file supports.
    if (m_sourceFiles.isEmpty() || !m_convertedFiles.contains(m_sourceFiles.first())) return list;
    QStringList kept;
    for (const QString& name : list) {
        if (isConvertedPlotType(plotTypeFromDisplayName(name))) kept.append(name);
    }
    return kept;
}

void RuvAruz::setMouseArea(QObject* object) {
    if (object == nullptr) {
        qCCritical(logRuvAruz) << "MouseArea object is nullptr";
        return;
    }
    const char* className = object->metaObject()->className();
    // Compared by prefix, because QML appends a suffix to the class name of an item that declares
    // its own properties or handlers.
    if (!QByteArray(className).startsWith("QQuickMouseArea")) {
        qCCritical(logRuvAruz) << "Given object is not MouseArea, but" << className;
        return;
    }
    m_mouseArea = object;
    // The puppeteer sees the area's events before the area itself does. Qt drops the filter when
    // either object is destroyed.
    object->installEventFilter(m_puppeteer.get());
}

// Emits even when the state is unchanged, so two loads in a row are both reported.
void RuvAruz::setState(State state) {
    m_plotState = state;
    emit plotStateChanged(m_plotState);
}

void RuvAruz::paint(QPainter* painter) { m_puppeteer->paint(painter); }

void RuvAruz::scheduleFrame() {
    // polish() has updatePolish run before the next frame is drawn, so the puppeteer has the
    // current size by the time update() leads to paint.
    polish();
    update();
}

void RuvAruz::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    // A mere move leaves the picture valid, so only a change of size asks for a new frame.
    if (newGeometry.size() != oldGeometry.size()) scheduleFrame();
}

void RuvAruz::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // The window is null when the item leaves a scene, and then there is no frame to prepare.
    if (change == ItemSceneChange && value.window != nullptr) scheduleFrame();
}

void RuvAruz::updatePolish() {
    QQuickPaintedItem::updatePolish();
    // Rounds to whole pixels: 640.5 becomes 641, while 0.4 becomes 0 and counts as empty below.
    const QSize size(static_cast<int>(std::lround(width())), static_cast<int>(std::lround(height())));
    // An item not laid out yet has no size: the plot window's first sizing
    // (with its one-time set-up) waits for a real one.
    if (size.isEmpty()) return;
    m_puppeteer->resize(size);
}

// The selected index is not stored in this item; QML learns of index changes through the signals
// connected in connectPuppeteer.
void RuvAruz::setPlotType(int index) { m_puppeteer->setPlotType(index); }
void RuvAruz::setQualityFlag(int index) { m_puppeteer->setQualityFlag(index); }
void RuvAruz::setObservationType(int index) { m_puppeteer->setObservationType(index); }
void RuvAruz::setSatellite(int index) { m_puppeteer->setSatellite(index); }
void RuvAruz::fitHorizontal() { m_puppeteer->fitHorizontal(); }
void RuvAruz::fitVertical() { m_puppeteer->fitVertical(); }
void RuvAruz::setCenterOrigin() { m_puppeteer->setCenterOrigin(); }
void RuvAruz::showBasePosition() { m_puppeteer->showBasePosition(); }

}  // namespace plotting
