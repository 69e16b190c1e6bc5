/*
 * Puts a PlotsFriend behind the PlotPuppeteer interface. Calls go straight down to the friend, and
 * the friend's signals come back up through signal-to-signal connections made in the constructor.
 * The first accepted resize also initializes the friend, once its display has a size. Input takes
 * a separate path: eventFilter turns hover moves into mouse moves, hands pointer, wheel and resize
 * events to the friend, and lets the watched object handle them as well. Where a call can fail,
 * lastError is read right after it and logged.
 */
#include "plotting/impl/plot_puppeteer_impl.h"

#include <QDebug>
#include <QHoverEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QSet>
#include <QThread>

#include "plot/plot.h"
#include "plotting/plots_friend.h"

namespace plotting {

namespace {

const QLoggingCategory& logCategory() {
    static const QLoggingCategory category("PlotPuppeteer");
    return category;
}

const QSet<int>& mouseEventTypes() {
    // Hover moves are missing here because replaceHoverMove has already turned them into MouseMove
    // when the type is looked up.
    static const QSet<int> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                 QEvent::MouseMove};
    return types;
}

// The mouse move that stands for the last hover move (one for the process;
// only the UI thread touches it).
struct HoverReplacement {
    bool filled = false;
    std::unique_ptr<QMouseEvent> event;
};

HoverReplacement& hoverReplacement() {
    static HoverReplacement replacement;
    return replacement;
}

// Returns either the event itself or a mouse move owned by the static replacement. The caller must
// not delete the result, and a replacement lives only until the next hover move overwrites it.
QEvent* replaceHoverMove(QEvent* event) {
    if (event->type() != QEvent::HoverMove) return event;
    auto* hover = dynamic_cast<QHoverEvent*>(event);
    if (hover == nullptr) return event;
    HoverReplacement& replacement = hoverReplacement();
    const QPointF position = hover->posF();
    // The one position serves as local, window and screen position alike, so the receiver must not
    // read real screen coordinates from it. No button is reported, which makes this a plain move
    // and not a drag.
    replacement.event = std::make_unique<QMouseEvent>(QEvent::MouseMove, position, position, position, Qt::NoButton,
                                                      Qt::NoButton, hover->modifiers());
    replacement.filled = true;
    return replacement.event.get();
}

}  // namespace

namespace impl {

PlotPuppeteerImpl::PlotPuppeteerImpl(std::unique_ptr<PlotsFriend> friendObject)
    : friendObject(std::move(friendObject)) {
    // The parameter hides the member of the same name and is null after the move, so the member
    // has to be reached through this.
    PlotsFriend* source = this->friendObject.get();
    connect(source, &PlotsFriend::plotChanged, this, &PlotPuppeteer::plotChanged);
    connect(source, &PlotsFriend::loadingProgressChanged, this, &PlotPuppeteer::loadingProgressChanged);
    connect(source, &PlotsFriend::loadingStarted, this, &PlotPuppeteer::loadingStarted);
    connect(source, &PlotsFriend::loadingFinished, this, &PlotPuppeteer::loadingFinished);
    connect(source, &PlotsFriend::plotTypesChanged, this, &PlotPuppeteer::plotTypesChanged);
    connect(source, &PlotsFriend::satelliteListChanged, this, &PlotPuppeteer::satelliteListChanged);
    connect(source, &PlotsFriend::observationTypesChanged, this, &PlotPuppeteer::observationTypesChanged);
    connect(source, &PlotsFriend::fixSolutionsChanged, this, &PlotPuppeteer::fixSolutionsChanged);
    connect(source, &PlotsFriend::floatSolutionsChanged, this, &PlotPuppeteer::floatSolutionsChanged);
    connect(source, &PlotsFriend::singleSolutionsChanged, this, &PlotPuppeteer::singleSolutionsChanged);
    connect(source, &PlotsFriend::baselineLengthChanged, this, &PlotPuppeteer::baselineLengthChanged);
    connect(source, &PlotsFriend::timeRangeChanged, this, &PlotPuppeteer::timeRangeChanged);
    connect(source, &PlotsFriend::dataUnderCursorChanged, this, &PlotPuppeteer::dataUnderCursorChanged);
}

// Defined here because the header only forward-declares PlotsFriend, and unique_ptr needs the
// complete type to delete it.
PlotPuppeteerImpl::~PlotPuppeteerImpl() = default;

void PlotPuppeteerImpl::loadFiles(const QStringList& files) { friendObject->loadFiles(files); }

void PlotPuppeteerImpl::addLayer(const QString& file) { friendObject->addLayer(file); }

void PlotPuppeteerImpl::clear() { friendObject->clear(); }

void PlotPuppeteerImpl::resize(const QSize& size) {
    if (QThread::currentThread() != thread()) {
        qCCritical(logCategory) << "resize called outside the UI thread; the plot window keeps its size";
        return;
    }
    // The size is set before the first initialize, so that initialize runs on a display that
    // already has its size. Later calls only resize. A call refused above leaves the flag false,
    // so the next accepted one still initializes.
    friendObject->resizeDisplay(size);
    if (!initialized) {
        friendObject->initialize();
        initialized = true;
    }
}

void PlotPuppeteerImpl::setPlotType(int index) { friendObject->setPlotType(index); }

void PlotPuppeteerImpl::setQualityFlag(int flag) { friendObject->setQualityFlag(flag); }

void PlotPuppeteerImpl::setObservationType(int index) { friendObject->setObservationType(index); }

void PlotPuppeteerImpl::setSatellite(int index) { friendObject->setSatellite(index); }

void PlotPuppeteerImpl::fitHorizontal() { friendObject->fitHorizontal(); }

void PlotPuppeteerImpl::fitVertical() { friendObject->fitVertical(); }

void PlotPuppeteerImpl::setCenterOrigin() { friendObject->setCenterOrigin(); }

void PlotPuppeteerImpl::showBasePosition() { friendObject->showBasePosition(); }

PlotColorPalette PlotPuppeteerImpl::colorPalette() { return friendObject->colorPalette(); }

void PlotPuppeteerImpl::toggleLayer(int index) {
    friendObject->toggleLayer(index);
    const QString error = friendObject->lastError();
    if (!error.isEmpty()) qCWarning(logCategory) << "Failed to toggle a solution:" << error;
}

bool PlotPuppeteerImpl::isLayerEnabled(int index) {
    const bool enabled = friendObject->isLayerEnabled(index);
    const QString error = friendObject->lastError();
    if (!error.isEmpty()) qCWarning(logCategory) << "Failed to check if layers is enabled:" << error;
    // The friend's answer is returned even when an error was logged.
    return enabled;
}

void PlotPuppeteerImpl::paint(QPainter* painter) { friendObject->paint(painter); }

bool PlotPuppeteerImpl::eventFilter(QObject* watched, QEvent* event) {
    // Only the local pointer changes: the watched object still receives its original hover event.
    event = replaceHoverMove(event);
    const int type = event->type();
    bool forwarded = false;
    bool failed = false;
    if (mouseEventTypes().contains(type)) {
        forwarded = friendObject->forwardMouseEvent(event);
        failed = !forwarded;
    } else if (type == QEvent::Wheel) {
        forwarded = friendObject->forwardWheelEvent(event);
        failed = !forwarded;
    } else if (type == QEvent::Resize) {
        forwarded = friendObject->forwardResizeEvent(event);
        failed = !forwarded;
    }
    // Returning false lets the event travel on to the watched object.
    if (forwarded) return false;
    // Event types outside the three branches set neither flag and pass without a warning.
    if (failed) {
        const QString error = friendObject->lastError();
        qCWarning(logCategory) << "Failed to forward an event to Plot:" << error;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace impl

}  // namespace plotting
