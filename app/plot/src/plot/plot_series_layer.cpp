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
//
// The pen's colour and the brush a drawing starts from are not part of the
// key: the series state their colours before they paint. The image is drawn
// from a translucent pen colour and brush, so that a drawing painting with
// them leaves translucent pixels and is not used; a colour or brush still
// the translucent one after the drawing was not set by it, and the
// painter's own stays. The panels of a plot are then drawn from the state
// the painter has before the first of them, each into its own image on its
// own thread (PrepareSeriesLayers), and laid over one by one in the order
// they are drawn.
//
// With four threads or more a panel's satellites are drawn in two runs at
// once, so that a machine busy with other work still gives each its share:
// the later run into an image of its own, laid over the earlier run's
// (opaque pixels: the last drawing over a pixel shows). It starts from the
// translucent colour and brush with the pen the earlier run left (checked
// after both) and without a marker memory; where its first marker repeats
// the memory the earlier run left, which drawn in one go leaves it out, the
// later run is drawn again from that memory.
#include <QPaintEngine>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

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
    QPen pen;  // the painter's, its colour the translucent one
    QPainter::RenderHints hints;
    // What the drawing left; the pen's colour and the brush only where
    // the drawing set them.
    std::vector<ChartFrame::MarkMemory> markAfter;
    QPen penAfter;
    QBrush brushAfter;
    bool colorSet = false, brushSet = false;
    QRect rect;  // device pixels the series may paint
    QImage image;
    bool usable = false;  // only alpha 0 or 255 within rect
};

namespace {

// The colour a layer's drawing starts from: translucent, so that painting
// with it shows.
const QColor kUnsetColor(1, 2, 3, 7);

QBrush unsetBrush() { return QBrush(kUnsetColor, Qt::SolidPattern); }

QPen keyPen(const QPen& pen) {
    QPen p = pen;
    p.setColor(kUnsetColor);
    return p;
}

// A pen that is its colour and shape alone (no gradient or pattern):
// another colour set on it gives the pen the drawing would see.
bool plainPen(const QPen& pen) {
    QPen p = pen;
    p.setColor(pen.color());
    return p == pen;
}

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
           !c.testRenderHint(QPainter::Antialiasing) && c.pen().widthF() <= 1.0 && plainPen(c.pen());
}

// Where n satellites (n >= 2) split into two runs, [0, split) and
// [split, n), the heavier of which weighs least (weight(s) their cost, one
// each without it).
size_t balancedSplit(size_t n, const std::function<size_t(size_t)>& weight) {
    size_t total = 0;
    for (size_t s = 0; s < n; s++) total += weight ? weight(s) : 1;
    size_t best = 1, bestCost = std::numeric_limits<size_t>::max(), sum = 0;
    for (size_t s = 0; s + 1 < n; s++) {
        sum += weight ? weight(s) : 1;
        const size_t cost = std::max(sum, total - sum);
        if (cost < bestCost) {
            bestCost = cost;
            best = s + 1;
        }
    }
    return best;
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

namespace {

// The device pixels a layer may paint: lines stay within the frames' areas;
// markers are drawn for points inside them and reach `margin` pixels beyond.
QRect seriesRect(const std::vector<ChartFrame*>& frames, int margin, QSize device) {
    QRect r;
    for (const ChartFrame* f : frames) r |= QRect(f->Left - margin, f->Top - margin, f->Width + 2 * margin, f->Height + 2 * margin);
    return r & QRect(QPoint(0, 0), device);
}

}  // namespace

// Whether the kept layer of `slot` holds the drawing from this state; if not,
// a layer set up for it (image cleared, not yet drawn) is kept there.
bool Plot::SeriesLayerReady(int slot, const std::vector<ChartFrame*>& frames, const QPainter& painter,
                            const std::shared_ptr<const void>& points, const std::vector<double>& options, int margin) {
    const QSize device(painter.device()->width(), painter.device()->height());
    std::vector<SeriesLayer::FrameState> before;
    for (const ChartFrame* f : frames) before.emplace_back(f);
    const QPen pen = keyPen(painter.pen());
    std::shared_ptr<SeriesLayer>& kept = SeriesLayers[slot];
    SeriesLayer* l = kept.get();
    if (l && l->points == points && l->options == options && l->before == before && l->device == device &&
        l->pen == pen && l->hints == painter.renderHints()) {
        return true;
    }
    if (!l) {
        kept = std::make_shared<SeriesLayer>();
        l = kept.get();
    }
    l->points = points;
    l->options = options;
    l->before = std::move(before);
    l->device = device;
    l->pen = pen;
    l->hints = painter.renderHints();
    l->rect = seriesRect(frames, margin, device);
    // The image reaches from the device's corner to the rectangle's far
    // corner: pixels are where they are on the device.
    const QSize size(l->rect.right() + 1, l->rect.bottom() + 1);
    if (l->image.size() != size || l->image.format() != QImage::Format_ARGB32_Premultiplied) {
        l->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    l->usable = false;
    return false;
}

// Draws a layer set up by SeriesLayerReady into its image; `frames` are those
// the drawing paints on (their marker memories are read after it).
void Plot::DrawSeriesImage(SeriesLayer& l, const std::vector<ChartFrame*>& frames,
                           const std::function<void(QPainter&)>& draw) {
    l.usable = false;
    if (l.rect.isEmpty() || l.image.isNull()) return;
    const QRect& r = l.rect;
    for (int y = r.top(); y <= r.bottom(); y++) {
        std::memset(l.image.scanLine(y) + static_cast<size_t>(r.left()) * 4, 0, static_cast<size_t>(r.width()) * 4);
    }
    QPainter p(&l.image);
    p.setRenderHints(l.hints);
    p.setPen(l.pen);
    p.setBrush(unsetBrush());
    draw(p);
    l.penAfter = p.pen();
    l.brushAfter = p.brush();
    p.end();
    l.colorSet = l.penAfter.color().rgba() != kUnsetColor.rgba();
    l.brushSet = !(l.brushAfter == unsetBrush());
    l.markAfter.clear();
    for (const ChartFrame* f : frames) l.markAfter.push_back(f->MarkState());
    l.usable = twoLevels(l.image, r);
}

bool Plot::DrawSeriesLayer(int slot, const std::vector<ChartFrame*>& frames, QPainter& painter,
                           const std::shared_ptr<const void>& points, const std::vector<double>& options, int margin,
                           const std::function<void(QPainter&)>& draw) {
    if (!KeepSeriesImages || slot < 0 || slot >= kSeriesLayers || frames.empty() || !layerable(painter) || margin < 0 || margin > 100) {
        draw(painter);
        return false;
    }
    std::vector<ChartFrame::MarkMemory> marks;
    for (const ChartFrame* f : frames) marks.push_back(f->MarkState());
    if (!SeriesLayerReady(slot, frames, painter, points, options, margin)) {
        DrawSeriesImage(*SeriesLayers[slot], frames, draw);
        if (!SeriesLayers[slot]->usable) {
            // Drawn again where it belongs, from the marker memory it started with.
            for (size_t i = 0; i < frames.size(); i++) frames[i]->SetMarkState(marks[i]);
            SeriesLayers[slot].reset();
            draw(painter);
            return false;
        }
    }
    const SeriesLayer* l = SeriesLayers[slot].get();
    painter.drawImage(l->rect.topLeft(), l->image, l->rect);
    for (size_t i = 0; i < frames.size(); i++) frames[i]->SetMarkState(l->markAfter[i]);
    QPen pen = l->penAfter;
    if (!l->colorSet) pen.setColor(painter.pen().color());
    painter.setPen(pen);
    if (l->brushSet) painter.setBrush(l->brushAfter);
    return true;
}

void Plot::PrepareSeriesLayers(QPainter& painter, const std::vector<SeriesJob>& jobs) {
    if (!KeepSeriesImages || !layerable(painter)) return;
    const bool threads = QThread::idealThreadCount() > 1;
    // Two runs of a job's satellites where there are threads for them and
    // each run can start from the same painter state: a solid pen (a run
    // then sets its colour before painting, the translucent start shows
    // where it does not).
    const bool runs = QThread::idealThreadCount() >= 4 && painter.pen().style() == Qt::SolidLine;
    // Each drawing on a copy of its frame: the copies' mapping and marker
    // memory are the thread's own.
    struct Task {
        SeriesLayer* layer;
        ChartFrame frame;
        const SeriesJob* job;
        size_t first = 0, end = 0;  // satellites of a run
        Task* earlier = nullptr;    // the run before this one
    };
    std::vector<std::unique_ptr<Task>> tasks;
    // A later run's own layer (image and state after it), one per job.
    static std::vector<SeriesLayer> later;
    if (later.size() < static_cast<size_t>(kSeriesLayers)) later.resize(kSeriesLayers);
    for (const SeriesJob& job : jobs) {
        if (job.slot < 0 || job.slot >= kSeriesLayers || !job.frame || job.margin < 0 || job.margin > 100) continue;
        if (SeriesLayerReady(job.slot, {job.frame}, painter, job.points, job.options, job.margin)) continue;
        SeriesLayer* layer = SeriesLayers[job.slot].get();
        if (!runs || !job.draws || job.satellites < 2) {
            tasks.push_back(std::unique_ptr<Task>(new Task{layer, *job.frame, &job}));
            continue;
        }
        const size_t split = balancedSplit(job.satellites, job.weight);
        SeriesLayer& second = later[static_cast<size_t>(job.slot)];
        second.rect = layer->rect;
        second.pen = layer->pen;
        second.hints = layer->hints;
        if (second.image.size() != layer->image.size() || second.image.format() != layer->image.format()) {
            second.image = QImage(layer->image.size(), layer->image.format());
        }
        tasks.push_back(std::unique_ptr<Task>(new Task{layer, *job.frame, &job, 0, split}));
        Task* first = tasks.back().get();
        tasks.push_back(std::unique_ptr<Task>(new Task{&second, *job.frame, &job, split, job.satellites, first}));
        // The later run starts without a marker memory; whether its first
        // marker would have been left out is checked when both are drawn.
        tasks.back()->frame.SetMarkState(ChartFrame::MarkMemory());
        tasks.back()->frame.FirstMarkAsked = ChartFrame::MarkMemory();
    }
    const auto run = [](Task& t) {
        ChartFrame* frame = &t.frame;
        if (t.end > t.first) {
            DrawSeriesImage(*t.layer, {frame}, [&](QPainter& c) { t.job->draws(c, frame, t.first, t.end); });
        } else {
            DrawSeriesImage(*t.layer, {frame}, [&](QPainter& c) { t.job->draw(c, frame); });
        }
    };
    static QThreadPool pool;
    if (tasks.size() > 1 && threads) {
        if (pool.maxThreadCount() != 2 * kSeriesLayers) {
            pool.setMaxThreadCount(2 * kSeriesLayers);
            pool.setExpiryTimeout(-1);  // kept: the threads' buffers serve the next frame
        }
        std::vector<QFuture<void>> running;
        for (size_t i = 1; i < tasks.size(); i++) running.push_back(QtConcurrent::run(&pool, run, std::ref(*tasks[i])));
        run(*tasks[0]);
        for (QFuture<void>& f : running) f.waitForFinished();
    } else {
        for (auto& t : tasks) run(*t);
    }
    for (auto& t : tasks) {
        if (!t->earlier) continue;
        Task& second = *t;
        SeriesLayer& a = *second.earlier->layer;
        SeriesLayer& b = *second.layer;
        if (!a.usable) continue;
        // The marker memory the first run left (or found).
        const ChartFrame::MarkMemory memory = a.markAfter[0];
        if (memory.has && second.frame.FirstMarkAsked == memory) {
            // Its first marker repeats that memory: drawn again from it,
            // the marker is left out as in one go.
            second.frame = *second.job->frame;
            second.frame.SetMarkState(memory);
            run(second);
        }
        // The later run starts from the earlier one's pen but for its
        // colour, which it sets itself.
        if (!b.usable || !(keyPen(a.penAfter) == a.pen)) {
            a.usable = false;
            continue;
        }
        const QRect& r = a.rect;
        for (int y = r.top(); y <= r.bottom(); y++) {
            QRgb* out = reinterpret_cast<QRgb*>(a.image.scanLine(y)) + r.left();
            const QRgb* in = reinterpret_cast<const QRgb*>(b.image.constScanLine(y)) + r.left();
            for (int x = 0; x < r.width(); x++) {
                if (in[x]) out[x] = in[x];
            }
        }
        const QColor color = b.colorSet ? b.penAfter.color() : a.penAfter.color();
        a.penAfter = b.penAfter;
        a.penAfter.setColor(color);
        a.colorSet = a.colorSet || b.colorSet;
        if (b.brushSet) a.brushAfter = b.brushAfter;
        a.brushSet = a.brushSet || b.brushSet;
        if (b.markAfter[0].has) a.markAfter = b.markAfter;
    }
    for (auto& t : tasks) {
        // A layer that cannot be used is drawn at its place as before.
        if (!t->earlier && !t->layer->usable) SeriesLayers[t->job->slot].reset();
    }
}

void Plot::PrepareSharedRowLayer(QPainter& painter, int slot, ChartFrame* const frames[2],
                                 const std::shared_ptr<const void>& points, const std::vector<double>& options,
                                 int margin, size_t satellites,
                                 const std::function<void(QPainter&, ChartFrame*, int, size_t)>& draw,
                                 const std::function<bool(const ChartFrame*, int, size_t, int&, int&)>& rows,
                                 const std::function<size_t(size_t)>& weight) {
    if (!KeepSeriesImages || slot < 0 || slot >= kSeriesLayers || !layerable(painter) || margin < 0 || margin > 100 ||
        QThread::idealThreadCount() < 2 || painter.pen().style() != Qt::SolidLine) {
        return;
    }
    const std::vector<ChartFrame*> both{frames[0], frames[1]};
    if (SeriesLayerReady(slot, both, painter, points, options, margin)) return;
    SeriesLayer& l = *SeriesLayers[slot];
    const QRect r = l.rect;
    if (r.isEmpty() || l.image.isNull()) {
        SeriesLayers[slot].reset();
        return;
    }
    // Rows both panels may paint.
    const int bandTop = std::max({frames[0]->Top - margin, frames[1]->Top - margin, r.top()});
    const int bandBottom = std::min({frames[0]->Top + frames[0]->Height - 1 + margin,
                                     frames[1]->Top + frames[1]->Height - 1 + margin, r.bottom()});
    const int bandRows = std::max(0, bandBottom - bandTop + 1);
    const size_t bandPixels = static_cast<size_t>(bandRows) * static_cast<size_t>(r.width());
    // The rows each panel may paint.
    int reachTop[2], reachBottom[2];
    for (int j = 0; j < 2; j++) {
        reachTop[j] = std::max(frames[j]->Top - margin, r.top());
        reachBottom[j] = std::min(frames[j]->Top + frames[j]->Height - 1 + margin, r.bottom());
    }
    // Each panel's satellites in one or two runs of about equal weight, each
    // run on its own thread: a busy machine gives every thread its share.
    const size_t runs = QThread::idealThreadCount() >= 4 && satellites >= 2 ? 2 : 1;
    const size_t split = runs == 2 ? balancedSplit(satellites, weight) : satellites;
    // The parts' images, kept for the next frame (drawn on the calling
    // thread only, one at a time).
    static std::vector<QImage> scratch;
    if (scratch.size() < 2 * runs) scratch.resize(2 * runs);
    for (QImage& image : scratch) {
        if (image.size() != l.image.size()) image = QImage(l.image.size(), QImage::Format_ARGB32_Premultiplied);
    }
    struct Part {
        int panel;
        size_t first, end;  // satellites [first, end)
        ChartFrame frame;
        QImage& image;
        std::vector<int> stamp;  // band pixel: the last satellite painting it, -1 none
        std::vector<QRgb> color;
        long lastColor = -1, lastBrush = -1;  // the last satellite setting the pen colour, the brush
        QColor penColor;
        QBrush brush;
        bool ok = true;
    };
    // Panel 0's runs, then panel 1's, each in satellite order.
    std::vector<std::unique_ptr<Part>> parts;
    for (int j = 0; j < 2; j++) {
        for (size_t k = 0; k < runs; k++) {
            const size_t first = k == 0 ? 0 : split, end = runs == 1 || k == 1 ? satellites : split;
            parts.emplace_back(new Part{j, first, end, *frames[j], scratch[parts.size()],
                                        std::vector<int>(bandPixels, -1), std::vector<QRgb>(bandPixels, 0)});
            // A later run starts without a marker memory; whether its first
            // marker would have been left out is checked below.
            if (k > 0) parts.back()->frame.SetMarkState(ChartFrame::MarkMemory());
            parts.back()->frame.FirstMarkAsked = ChartFrame::MarkMemory();
        }
    }
    const QPen startPen = l.pen;
    const QPainter::RenderHints hints = l.hints;
    const auto clearRows = [&r](QImage& image, int top, int bottom) {
        for (int y = top; y <= bottom; y++) {
            std::memset(image.scanLine(y) + static_cast<size_t>(r.left()) * 4, 0, static_cast<size_t>(r.width()) * 4);
        }
    };
    const auto run = [&](Part& q) {
        const int j = q.panel;
        if (q.image.isNull() || reachTop[j] > reachBottom[j]) {
            q.ok = false;
            return;
        }
        clearRows(q.image, reachTop[j], reachBottom[j]);
        QPainter p(&q.image);
        p.setRenderHints(hints);
        p.setPen(startPen);
        for (size_t s = q.first; s < q.end && q.ok; s++) {
            // Each satellite from the translucent colour and brush: what it
            // sets shows, what it paints without setting is translucent.
            QPen pen = p.pen();
            pen.setColor(kUnsetColor);
            p.setPen(pen);
            p.setBrush(unsetBrush());
            // Only a satellite that may paint the band has its pixels there
            // looked for.
            int top = 0, bottom = 0;
            const bool band = bandRows > 0 && rows(&q.frame, j, s, top, bottom) && top - margin <= bandBottom &&
                              bottom + margin >= bandTop;
            if (band) clearRows(q.image, bandTop, bandBottom);
            draw(p, &q.frame, j, s);
            if (p.pen().color().rgba() != kUnsetColor.rgba()) {
                q.lastColor = static_cast<long>(s);
                q.penColor = p.pen().color();
            }
            if (!(p.brush() == unsetBrush())) {
                q.lastBrush = static_cast<long>(s);
                q.brush = p.brush();
            }
            if (p.pen().style() != Qt::SolidLine) q.ok = false;
            for (int y = bandTop; band && y <= bandBottom && q.ok; y++) {
                const QRgb* line = reinterpret_cast<const QRgb*>(q.image.constScanLine(y)) + r.left();
                const size_t row = static_cast<size_t>(y - bandTop) * static_cast<size_t>(r.width());
                for (int x = 0; x < r.width(); x++) {
                    const QRgb v = line[x];
                    if (v == 0) continue;
                    const int a = qAlpha(v);
                    if (a != 255) {
                        q.ok = false;
                        break;
                    }
                    q.stamp[row + static_cast<size_t>(x)] = static_cast<int>(s);
                    q.color[row + static_cast<size_t>(x)] = v;
                }
            }
        }
        p.end();
        if (bandRows > 0) clearRows(q.image, bandTop, bandBottom);
        if (q.ok) q.ok = twoLevels(q.image, QRect(r.left(), reachTop[j], r.width(), reachBottom[j] - reachTop[j] + 1));
    };
    static QThreadPool pool;
    const int helpers = static_cast<int>(parts.size()) - 1;
    if (pool.maxThreadCount() != helpers) {
        pool.setMaxThreadCount(helpers);
        pool.setExpiryTimeout(-1);  // kept: the threads' buffers serve the next frame
    }
    std::vector<QFuture<void>> others;
    for (size_t i = 1; i < parts.size(); i++) others.push_back(QtConcurrent::run(&pool, run, std::ref(*parts[i])));
    run(*parts[0]);
    for (QFuture<void>& f : others) f.waitForFinished();
    // A panel's marker memory from run to run: a later run whose first
    // marker repeats the memory the earlier one left is drawn again from
    // that memory (the marker is then left out, as drawn in one go).
    ChartFrame::MarkMemory after[2];
    for (const auto& q : parts) {
        ChartFrame::MarkMemory& memory = after[q->panel];
        if (q->first == 0) {
            memory = q->frame.MarkState();
            continue;
        }
        if (memory.has && q->frame.FirstMarkAsked == memory) {
            Part& again = *q;
            again.frame = *frames[again.panel];
            again.frame.SetMarkState(memory);
            std::fill(again.stamp.begin(), again.stamp.end(), -1);
            again.lastColor = again.lastBrush = -1;
            again.ok = true;
            run(again);
        }
        if (q->frame.MarkState().has) memory = q->frame.MarkState();
    }
    for (const auto& q : parts) {
        if (!q->ok) {
            SeriesLayers[slot].reset();
            return;
        }
    }
    // Outside the band only one panel paints a pixel, its later run over its
    // earlier one; on the band satellite s is drawn on panel 0, then on
    // panel 1.
    const size_t width = static_cast<size_t>(r.width());
    for (int y = r.top(); y <= r.bottom(); y++) {
        QRgb* out = reinterpret_cast<QRgb*>(l.image.scanLine(y)) + r.left();
        if (y >= bandTop && y <= bandBottom) {
            const size_t row = static_cast<size_t>(y - bandTop) * width;
            for (size_t x = 0; x < width; x++) {
                long best = -1;
                QRgb v = 0;
                for (const auto& q : parts) {
                    const int s = q->stamp[row + x];
                    const long key = s < 0 ? -1 : 2L * s + q->panel;
                    if (key > best) {
                        best = key;
                        v = q->color[row + x];
                    }
                }
                out[x] = v;
            }
            continue;
        }
        const int j = y >= reachTop[0] && y <= reachBottom[0] ? 0 : y >= reachTop[1] && y <= reachBottom[1] ? 1 : -1;
        if (j < 0) {
            std::memset(out, 0, width * 4);
            continue;
        }
        bool firstRun = true;
        for (const auto& q : parts) {
            if (q->panel != j) continue;
            const QRgb* in = reinterpret_cast<const QRgb*>(q->image.constScanLine(y)) + r.left();
            if (firstRun) {
                std::memcpy(out, in, width * 4);
                firstRun = false;
            } else {
                for (size_t x = 0; x < width; x++) {
                    if (in[x]) out[x] = in[x];
                }
            }
        }
    }
    // The state as the last satellite setting it left it.
    long colorKey = -1, brushKey = -1;
    l.penAfter = startPen;
    l.colorSet = l.brushSet = false;
    l.brushAfter = unsetBrush();
    for (const auto& q : parts) {
        if (q->lastColor >= 0 && 2 * q->lastColor + q->panel > colorKey) {
            colorKey = 2 * q->lastColor + q->panel;
            l.colorSet = true;
            l.penAfter.setColor(q->penColor);
        }
        if (q->lastBrush >= 0 && 2 * q->lastBrush + q->panel > brushKey) {
            brushKey = 2 * q->lastBrush + q->panel;
            l.brushSet = true;
            l.brushAfter = q->brush;
        }
    }
    l.markAfter = {after[0], after[1]};
    l.usable = true;
}

void Plot::DropSeriesLayers() {
    for (auto& l : SeriesLayers) l.reset();
}
