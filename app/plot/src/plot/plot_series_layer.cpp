// The SNR/multipath panels' series kept as images.
//
// A day of observations puts hundreds of thousands of line points and
// markers on a panel; the view often does not change between drawings (the
// time cursor moves, the window is exposed again, a drag over the plot
// against elevation, whose axes are fixed). Each panel's series are drawn
// once into a transparent image from the device's corner to the panel's far
// corner, and the part of it around the panel is laid over the plot while
// the points, the options, the frame's mapping and the painter's state are
// what they were.
//
// The same pixels: the series are drawn without antialiasing in opaque
// colours, so every pixel of the image is either untouched (alpha 0) or
// holds the colour the same drawing would have left on the plot (alpha 255);
// laid over the plot source-over, it sets exactly those pixels. An image
// with any other alpha is not used: that drawing is made straight onto the
// plot again. The frame's marker memory (which drops a marker repeating the
// last one) is part of the key before the drawing and set as the drawing
// left it after, as are the painter's pen and brush.
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chart_frame.h"
#include "plot/plot.h"

struct Plot::SeriesLayer {
    // A frame's mapping and marker memory as the image was drawn.
    struct FrameState {
        const ChartFrame* frame = nullptr;
        int left = 0, top = 0, width = 0, height = 0;
        double centerX = 0.0, centerY = 0.0, scaleX = 0.0, scaleY = 0.0;
        ChartFrame::MarkMemory mark;
        explicit FrameState(const ChartFrame* f = nullptr) : frame(f) {
            if (!f) return;
            left = f->Left;
            top = f->Top;
            width = f->Width;
            height = f->Height;
            centerX = f->CenterX;
            centerY = f->CenterY;
            scaleX = f->ScaleX;
            scaleY = f->ScaleY;
            mark = f->MarkState();
        }
        bool operator==(const FrameState& o) const {
            return frame == o.frame && left == o.left && top == o.top && width == o.width && height == o.height &&
                   centerX == o.centerX && centerY == o.centerY && scaleX == o.scaleX && scaleY == o.scaleY &&
                   mark == o.mark;
        }
    };
    // What the image was drawn from.
    std::shared_ptr<const void> points;
    std::vector<double> options;
    std::vector<FrameState> before;
    QSize device;
    QPen pen;
    QBrush brush;
    QPainter::RenderHints hints;
    // What the drawing left.
    std::vector<ChartFrame::MarkMemory> markAfter;
    QPen penAfter;
    QBrush brushAfter;
    QRect rect;  // device pixels the series may paint
    QImage image;
    bool usable = false;  // only alpha 0 or 255 within rect
};

namespace {

// Whether an image laid over the painter's device source-over sets the
// pixels the same drawing would: a raster painter on an image or pixmap,
// unmoved, unclipped, at full opacity, blending source-over, one device
// pixel per pixel.
bool layerable(const QPainter& c) {
    const QPaintDevice* device = c.device();
    if (!device || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap)) return false;
    return c.paintEngine() && c.paintEngine()->type() == QPaintEngine::Raster && !c.hasClipping() &&
           c.deviceTransform().isIdentity() && c.opacity() == 1.0 &&
           c.compositionMode() == QPainter::CompositionMode_SourceOver && device->devicePixelRatioF() == 1.0 &&
           !c.testRenderHint(QPainter::Antialiasing) && c.pen().widthF() <= 1.0;
}

// Whether every pixel of r holds alpha 0 or 255.
bool twoLevels(const QImage& image, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); y++) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); x++) {
            const int a = qAlpha(line[x]);
            if (a != 0 && a != 255) return false;
        }
    }
    return true;
}

}  // namespace

bool Plot::DrawSeriesLayer(int slot, const std::vector<ChartFrame*>& frames, QPainter& painter,
                           const std::shared_ptr<const void>& points, const std::vector<double>& options, int margin,
                           const std::function<void(QPainter&)>& draw) {
    if (!KeepSeriesImages || slot < 0 || slot >= kSeriesLayers || frames.empty() || !layerable(painter) || margin < 0 || margin > 100) {
        draw(painter);
        return false;
    }
    const QSize device(painter.device()->width(), painter.device()->height());
    std::vector<SeriesLayer::FrameState> before;
    for (const ChartFrame* f : frames) before.emplace_back(f);
    std::shared_ptr<SeriesLayer>& kept = SeriesLayers[slot];
    SeriesLayer* l = kept.get();
    const bool same = l && l->points == points && l->options == options && l->before == before &&
                      l->device == device && l->pen == painter.pen() && l->brush == painter.brush() &&
                      l->hints == painter.renderHints();
    if (!same) {
        if (!l) {
            kept = std::make_shared<SeriesLayer>();
            l = kept.get();
        }
        l->points = points;
        l->options = options;
        l->before = before;
        l->device = device;
        l->pen = painter.pen();
        l->brush = painter.brush();
        l->hints = painter.renderHints();
        // Lines stay within the frames' areas; markers are drawn for points
        // inside them and reach `margin` pixels beyond.
        l->rect = QRect();
        for (const ChartFrame* f : frames) {
            l->rect |= QRect(f->Left - margin, f->Top - margin, f->Width + 2 * margin, f->Height + 2 * margin);
        }
        l->rect &= QRect(QPoint(0, 0), device);
        // The image reaches from the device's corner to the rectangle's far
        // corner: pixels are where they are on the device.
        const QSize size(l->rect.right() + 1, l->rect.bottom() + 1);
        if (l->image.size() != size || l->image.format() != QImage::Format_ARGB32_Premultiplied) {
            l->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        }
        l->usable = false;
        if (!l->rect.isEmpty() && !l->image.isNull()) {
            const QRect& r = l->rect;
            for (int y = r.top(); y <= r.bottom(); y++) {
                std::memset(l->image.scanLine(y) + static_cast<size_t>(r.left()) * 4, 0,
                            static_cast<size_t>(r.width()) * 4);
            }
            QPainter p(&l->image);
            p.setRenderHints(painter.renderHints());
            p.setFont(painter.font());
            p.setPen(painter.pen());
            p.setBrush(painter.brush());
            draw(p);
            l->penAfter = p.pen();
            l->brushAfter = p.brush();
            p.end();
            l->markAfter.clear();
            for (const ChartFrame* f : frames) l->markAfter.push_back(f->MarkState());
            l->usable = twoLevels(l->image, r);
        }
        if (!l->usable) {
            // Drawn again where it belongs, from the marker memory it started with.
            for (size_t i = 0; i < frames.size(); i++) frames[i]->SetMarkState(before[i].mark);
            kept.reset();
            draw(painter);
            return false;
        }
    }
    painter.drawImage(l->rect.topLeft(), l->image, l->rect);
    for (size_t i = 0; i < frames.size(); i++) frames[i]->SetMarkState(l->markAfter[i]);
    painter.setPen(l->penAfter);
    painter.setBrush(l->brushAfter);
    return true;
}

void Plot::DropSeriesLayers() {
    for (auto& l : SeriesLayers) l.reset();
}
