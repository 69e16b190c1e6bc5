// The plot puppeteer over the widget plot window: every call goes to the
// friend object that owns the hidden window.
#pragma once

#include "plotting/plot_puppeteer.h"

#include <memory>

namespace plotting {
class PlotsFriend;
}

namespace plotting::impl {

class PlotPuppeteerImpl : public PlotPuppeteer {
    Q_OBJECT

public:
    explicit PlotPuppeteerImpl(std::unique_ptr<PlotsFriend> friendObject);
    ~PlotPuppeteerImpl() override;

    void loadFiles(const QStringList& files) override;
    void addLayer(const QString& file) override;
    void clear() override;
    // Widgets are touched on the UI thread only: a call from any other
    // thread is refused with a critical message.
    void resize(const QSize& size) override;
    void setPlotType(int index) override;
    void setQualityFlag(int flag) override;
    void setObservationType(int index) override;
    void setSatellite(int index) override;
    void fitHorizontal() override;
    void fitVertical() override;
    void setCenterOrigin() override;
    void showBasePosition() override;
    PlotColorPalette colorPalette() override;
    void toggleLayer(int index) override;
    bool isLayerEnabled(int index) override;
    void paint(QPainter* painter) override;

    // Pointer, wheel and resize events of the watched mouse area go to the
    // plot window first; the event is never consumed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<PlotsFriend> friendObject;
    bool initialized = false;
};

}  // namespace plotting::impl
