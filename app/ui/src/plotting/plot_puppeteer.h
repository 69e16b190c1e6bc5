// The bridge between a QML plot item and the widget plot window: the plot
// window lives hidden behind an interface that loads files into it, sets its
// selectors and toggles, keeps it at the item's size, paints its current plot
// into the item's painter, forwards the item's pointer input to it and turns
// its text signals into typed ones.
#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "plotting/value_types.h"

class QPainter;

namespace plotting {

class PlotPuppeteer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void loadFiles(const QStringList& files) = 0;
    virtual void addLayer(const QString& file) = 0;
    virtual void clear() = 0;
    virtual void resize(const QSize& size) = 0;
    virtual void setPlotType(int index) = 0;
    virtual void setQualityFlag(int flag) = 0;
    virtual void setObservationType(int index) = 0;
    virtual void setSatellite(int index) = 0;
    virtual void fitHorizontal() = 0;
    virtual void fitVertical() = 0;
    virtual void setCenterOrigin() = 0;
    virtual void showBasePosition() = 0;
    virtual PlotColorPalette colorPalette() = 0;
    virtual void toggleLayer(int index) = 0;
    virtual bool isLayerEnabled(int index) = 0;
    virtual void paint(QPainter* painter) = 0;

signals:
    void plotChanged();
    void loadingStarted();
    void loadingFinished();
    void loadingProgressChanged(int percentage);
    void plotTypesChanged(QStringList list, int currentIndex);
    void satelliteListChanged(QStringList list, int currentIndex);
    void observationTypesChanged(QStringList list, int currentIndex);
    // Part of the interface; the plot window's quality list never changes,
    // so the implementation here never emits it.
    void qualityFlagsChanged(QStringList list, int currentIndex);
    void fixSolutionsChanged(plotting::SolutionQuality quality);
    void floatSolutionsChanged(plotting::SolutionQuality quality);
    void singleSolutionsChanged(plotting::SolutionQuality quality);
    void baselineLengthChanged(QString length);
    void timeRangeChanged(plotting::TimeRange range);
    void dataUnderCursorChanged(QVariant data);
};

// A hidden plot window, the friend object that owns it and a puppeteer that
// owns the friend; null when the stack cannot be made.
std::unique_ptr<PlotPuppeteer> makePlotPuppeteer();

}  // namespace plotting
