// The one object outside the plot window that reads its widgets and option
// fields and calls its protected event handlers (the plot window declares it
// a friend). It owns the window and turns its signals into typed ones.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "plotting/value_types.h"

class Plot;
class QEvent;
class QPainter;

namespace plotting {

class PlotsFriend : public QObject {
    Q_OBJECT

public:
    explicit PlotsFriend(std::unique_ptr<Plot> plot);
    ~PlotsFriend() override;

    void loadFiles(const QStringList& files);
    void addLayer(const QString& file);
    void clear();
    // "Disp" takes the size; the first call also brings colours, satellite
    // mask, origin and sizes up to date, fits data loaded before it to the
    // new size, refreshes and puts the last cursor position at (0, 0).
    void resizeDisplay(const QSize& size);
    void initialize();
    void setPlotType(int index);
    void setQualityFlag(int flag);
    void setObservationType(int index);
    void setSatellite(int index);
    void fitHorizontal();
    void fitVertical();
    void setCenterOrigin();
    void showBasePosition();
    PlotColorPalette colorPalette();
    // Layers 0 and 1; any other index sets errorString.
    void toggleLayer(int index);
    bool isLayerEnabled(int index);
    void paint(QPainter* painter);

    // Mouse press/release/double click/move, wheel and resize events to the
    // plot window's handlers; false with errorString set when the event is
    // not of the class its type promises.
    bool forwardMouseEvent(QEvent* event);
    bool forwardWheelEvent(QEvent* event);
    bool forwardResizeEvent(QEvent* event);

    const QString& lastError() const { return errorString; }

signals:
    void plotChanged();
    void loadingProgressChanged(int percentage);
    void loadingStarted();
    void loadingFinished();
    void plotTypesChanged(QStringList list, int currentIndex);
    void satelliteListChanged(QStringList list, int currentIndex);
    void observationTypesChanged(QStringList list, int currentIndex);
    void fixSolutionsChanged(plotting::SolutionQuality quality);
    void floatSolutionsChanged(plotting::SolutionQuality quality);
    void singleSolutionsChanged(plotting::SolutionQuality quality);
    void baselineLengthChanged(QString length);
    void timeRangeChanged(plotting::TimeRange range);
    void dataUnderCursorChanged(QVariant data);

private:
    void onStatusText(const QString& text);
    void onPointInfo(const QString& text);

    std::unique_ptr<Plot> plot;
    QString errorString;
};

}  // namespace plotting
