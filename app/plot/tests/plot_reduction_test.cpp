// Dense data reach the painter reduced to what the pixels can show (per
// pixel column and row the first, last, lowest and highest point of a line;
// one marker per pixel and colour): the picture must stay the one that every
// point drawn gives. Both are drawn into images by the same process, without
// text, and compared pixel by pixel: equal without antialiasing, within
// antialiasing's partial coverage with it. Lines and markers are drawn on the
// surfaces the plots paint: an image (pixels written straight in), an image
// under a clipping painter and a pixmap (both through the painter).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart_frame.h"

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 300;

// A day of 1 Hz values: a slow wave with noise, runs that leave the area
// above and below, single outliers and a gap.
struct Series {
    std::vector<double> x, y;
};

Series daySeries(quint32 seed) {
    QRandomGenerator random(seed);
    Series s;
    for (int i = 0; i < 86400; i++) {
        if (i > 40000 && i < 40900) continue;  // a gap of 15 minutes
        double v = std::sin(i / 9000.0) + 0.2 * random.generateDouble();
        if (i % 7919 == 0) v += 3.0 * (i % 2 ? 1 : -1);      // outliers beyond the area
        if (i % 12007 == 0) v += 0.9;                          // outliers inside
        if (i > 60000 && i < 60300) v = 2.5 + 0.01 * (i % 7);  // a run above the area
        s.x.push_back(i);
        s.y.push_back(v);
    }
    return s;
}

// Index of the first point after the gap.
size_t gapIndex(const Series& s) {
    size_t i = 1;
    while (i < s.x.size() && s.x[i] - s.x[i - 1] <= 300.0) i++;
    return i;
}

// A frame over the day: x 0..86400 s on the area's width, y -1.5..1.5.
ChartFrame dayFrame(QPaintDevice* device) {
    ChartFrame frame(device);
    frame.SetArea(QPoint(40, 20), QPoint(kWidth - 20, kHeight - 30));
    const double xl[2] = {-500.0, 86900.0}, yl[2] = {-1.5, 1.5};
    frame.SetLimits(xl, yl);
    return frame;
}

QImage blank() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void preparePainter(QPainter& painter, bool antialiased) {
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setPen(QColor(Qt::white));
}

// Where a picture is drawn.
enum class Surface { Image, ClippedImage, Pixmap };

const char* surfaceName(Surface s) {
    switch (s) {
    case Surface::Image: return "image";
    case Surface::ClippedImage: return "clipped image";
    case Surface::Pixmap: return "pixmap";
    }
    return "";
}

// A white picture on a surface, drawn by draw(frame-ready device, painter)
// and read back as an image.
template <typename Draw>
QImage drawOn(Surface surface, bool antialiased, Draw draw) {
    QImage image = blank();
    QPixmap pixmap;
    QPaintDevice* device = &image;
    if (surface == Surface::Pixmap) {
        pixmap = QPixmap(kWidth, kHeight);
        pixmap.fill(Qt::white);
        device = &pixmap;
    }
    {
        QPainter painter(device);
        preparePainter(painter, antialiased);
        // A clip that hides nothing still sends every fill through the painter.
        if (surface == Surface::ClippedImage) painter.setClipRect(0, 0, kWidth, kHeight);
        draw(device, painter);
    }
    return surface == Surface::Pixmap ? pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) : image;
}

constexpr Surface kSurfaces[] = {Surface::Image, Surface::ClippedImage, Surface::Pixmap};

// The line as drawn before any reduction: every point's pixel, repeats
// dropped, through the frame's clipping polyline.
void fullLine(ChartFrame& frame, QPainter& painter, const Series& s, const QColor& color) {
    std::vector<QPoint> pixels;
    QPoint p;
    for (size_t i = 0; i < s.x.size(); i++) {
        frame.PosToPixel(s.x[i], s.y[i], p);
        if (pixels.empty() || pixels.back() != p) pixels.push_back(p);
    }
    frame.DrawPolyline(painter, pixels.data(), static_cast<int>(pixels.size()), color, 0);
}

// The markers as drawn one by one: each point inside whose pixel differs
// from the previous drawn one.
void fullMarkers(ChartFrame& frame, QPainter& painter, const Series& s, const QVector<QColor>& colors, int size) {
    QPoint previous(0, 0), p;
    for (size_t i = 0; i < s.x.size(); i++) {
        if (!frame.PosToPixel(s.x[i], s.y[i], p) || p == previous) continue;
        previous = p;
        frame.DrawMarker(painter, p, 0, colors[static_cast<int>(i)], size, 0);
    }
}

// How far a pixel is from white: 0 (white) .. 255 (full ink).
int ink(QRgb v) { return 255 - std::min({qRed(v), qGreen(v), qBlue(v)}); }

bool inkNear(const QImage& image, int x, int y, int level) {
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
            if (ink(image.pixel(px, py)) >= level) return true;
        }
    }
    return false;
}

// Pixels that differ; of them those with ink in one picture and none on or
// next to that pixel in the other (something shown by one picture only, not
// a rasteriser's choice between neighbouring pixels or antialiasing's
// partial coverage), and inked pixels.
struct Difference {
    int pixels = 0;
    int lost = 0;
    int inked = 0;
    QPoint first;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); y++) {
        for (int x = 0; x < a.width(); x++) {
            const QRgb va = a.pixel(x, y), vb = b.pixel(x, y);
            if (ink(vb) >= 128) d.inked++;
            if (va == vb) continue;
            d.pixels++;
            if ((ink(va) >= 128 && !inkNear(b, x, y, 32)) || (ink(vb) >= 128 && !inkNear(a, x, y, 32))) {
                if (d.lost == 0) d.first = QPoint(x, y);
                d.lost++;
            }
        }
    }
    return d;
}

// Without antialiasing the pictures are equal but for the odd pixel that the
// rasteriser moves to a neighbour (at most one in a thousand inked ones);
// with it, they differ only in partial coverage. Nothing is ever shown by
// one picture alone.
void expectSamePicture(const QImage& reduced, const QImage& full, bool antialiased) {
    const Difference d = compare(reduced, full);
    ASSERT_GT(d.inked, 1000);
    EXPECT_EQ(d.lost, 0) << "first at " << d.first.x() << "," << d.first.y();
    if (!antialiased) {
        EXPECT_LE(d.pixels, d.inked / 1000) << d.pixels << " of " << d.inked;
    }
}

}  // namespace

TEST(ReducedDrawing, TimeSeriesLineShowsEveryPixelOfTheFullLine) {
    const Series s = daySeries(7);
    const size_t gap = gapIndex(s);
    for (const Surface surface : kSurfaces) {
        for (const bool antialiased : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(surfaceName(surface), antialiased ? "antialiased" : "aliased")
                             .toStdString());
            const QImage reduced = drawOn(surface, antialiased, [&](QPaintDevice* device, QPainter& painter) {
                ChartFrame frame = dayFrame(device);
                // Broken at the gap as the time-series plots break it.
                frame.DrawPolyline(painter, s.x.data(), s.y.data(), static_cast<int>(gap), Qt::black, 0);
                frame.DrawPolyline(painter, s.x.data() + gap, s.y.data() + gap, static_cast<int>(s.x.size() - gap),
                                   Qt::black, 0);
            });
            const QImage full = drawOn(surface, antialiased, [&](QPaintDevice* device, QPainter& painter) {
                ChartFrame frame = dayFrame(device);
                Series a{{s.x.begin(), s.x.begin() + gap}, {s.y.begin(), s.y.begin() + gap}};
                Series b{{s.x.begin() + gap, s.x.end()}, {s.y.begin() + gap, s.y.end()}};
                fullLine(frame, painter, a, Qt::black);
                fullLine(frame, painter, b, Qt::black);
            });
            expectSamePicture(reduced, full, antialiased);
        }
    }
}

TEST(ReducedDrawing, TrackThroughFewPixelsAndAcrossTheBorderKeepsItsPicture) {
    // A track that stays a long while within a few pixels (a static
    // receiver), drives out of the area and back, then slowly along rows.
    QRandomGenerator random(11);
    Series s;
    for (int i = 0; i < 50000; i++) {
        s.x.push_back(0.3 * random.generateDouble() - 0.15);
        s.y.push_back(0.2 * random.generateDouble() - 0.1);
    }
    for (int i = 0; i < 3000; i++) {
        const double a = i / 3000.0 * 6.283;
        s.x.push_back(1.8 * std::sin(a) + 0.01 * random.generateDouble());
        s.y.push_back(0.7 * (1.0 - std::cos(a)) + 0.01 * random.generateDouble());
    }
    // A slow drive west along rows, its noise back and forth by several
    // pixels within each row.
    for (int i = 0; i < 6000; i++) {
        s.x.push_back(0.9 - 0.0003 * i + 0.04 * random.generateDouble());
        s.y.push_back(-0.3 - 0.004 * (i / 400) + 0.001 * random.generateDouble());
    }
    // The painter's own square caps (column spans filled), and flat and round
    // caps (runs on a column or row reduced, the line drawn by the painter).
    for (const Qt::PenCapStyle cap : {Qt::SquareCap, Qt::FlatCap, Qt::RoundCap}) {
        for (const bool antialiased : {false, true}) {
            SCOPED_TRACE(QStringLiteral("cap %1, %2").arg(cap).arg(antialiased ? "antialiased" : "aliased").toStdString());
            QImage reduced = blank(), full = blank();
            for (QImage* image : {&reduced, &full}) {
                ChartFrame frame(image);
                frame.SetArea(QPoint(30, 30), QPoint(kWidth - 30, kHeight - 30));
                frame.SetScale(0.004, 0.004);
                QPainter painter(image);
                preparePainter(painter, antialiased);
                QPen pen = painter.pen();
                pen.setCapStyle(cap);
                painter.setPen(pen);
                if (image == &reduced) {
                    frame.DrawPolyline(painter, s.x.data(), s.y.data(), static_cast<int>(s.x.size()), Qt::darkBlue, 0);
                } else {
                    fullLine(frame, painter, s, Qt::darkBlue);
                }
            }
            expectSamePicture(reduced, full, antialiased);
        }
    }
}

TEST(ReducedDrawing, MarkersOncePerPixelShowTheLastMarkerOnTop) {
    const Series s = daySeries(3);
    // Statuses that change every 40 s (several times within a pixel column,
    // so that markers of one colour come back over others) and single epochs
    // of other colours that must stay on top where they fall.
    const QColor palette[4] = {Qt::green, QColor(255, 170, 0), Qt::red, Qt::blue};
    QVector<QColor> colors(static_cast<int>(s.x.size()));
    for (int i = 0; i < colors.size(); i++) colors[i] = palette[(i / 40 + (i % 9973 == 0 ? 2 : 0)) % 4];
    for (const Surface surface : kSurfaces) {
        for (const bool antialiased : {false, true}) {
            for (const int size : {3, 7}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, size %3")
                                 .arg(surfaceName(surface), antialiased ? "antialiased" : "aliased")
                                 .arg(size)
                                 .toStdString());
                QColor pens[2];
                const QImage reduced = drawOn(surface, antialiased, [&](QPaintDevice* device, QPainter& painter) {
                    ChartFrame frame = dayFrame(device);
                    frame.DrawMarkers(painter, s.x.data(), s.y.data(), colors, static_cast<int>(s.x.size()), 0, size, 0);
                    pens[0] = painter.pen().color();
                });
                const QImage full = drawOn(surface, antialiased, [&](QPaintDevice* device, QPainter& painter) {
                    ChartFrame frame = dayFrame(device);
                    fullMarkers(frame, painter, s, colors, size);
                    pens[1] = painter.pen().color();
                });
                expectSamePicture(reduced, full, antialiased);
                // The painter is left as the last marker leaves it.
                EXPECT_EQ(pens[0], pens[1]);
            }
        }
    }
}

TEST(ReducedDrawing, PanelsOverTheSameTimesKeepTheirOwnPicture) {
    // Stacked panels: other times and values of the same count, then the
    // first times and values on a panel of another time span and width.
    const Series s = daySeries(5);
    Series other = s;
    for (double& v : other.y) v = -v;
    for (double& t : other.x) t += 3000.0;
    const auto panel = [](QImage* image, int index) {
        ChartFrame frame(image);
        const int top = 10 + 95 * index;
        frame.SetArea(QPoint(40 + 30 * (index == 2), top), QPoint(kWidth - 20, top + 85));
        const double xl[2] = {-500.0, index == 2 ? 50000.0 : 86900.0}, yl[2] = {-1.5, 1.5};
        frame.SetLimits(xl, yl);
        return frame;
    };
    for (const bool antialiased : {false, true}) {
        SCOPED_TRACE(antialiased ? "antialiased" : "aliased");
        QImage reduced = blank(), full = blank();
        for (QImage* image : {&reduced, &full}) {
            QPainter painter(image);
            preparePainter(painter, antialiased);
            const Series* drawn[3] = {&s, &other, &s};
            for (int i = 0; i < 3; i++) {
                ChartFrame frame = panel(image, i);
                if (image == &reduced) {
                    frame.DrawPolyline(painter, drawn[i]->x.data(), drawn[i]->y.data(),
                                       static_cast<int>(drawn[i]->x.size()), Qt::black, 0);
                } else {
                    fullLine(frame, painter, *drawn[i], Qt::black);
                }
            }
        }
        expectSamePicture(reduced, full, antialiased);
    }
}
