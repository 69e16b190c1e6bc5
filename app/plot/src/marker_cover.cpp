/*
 * Records, for each pixel of a chart's area, the latest series whose opaque markers paint it, so
 * that hidden line segments can be left out. begin sets up the area and the marker's pixels, add
 * must then run for every series before its line is tested, and covers answers from the finished
 * map.
 */
#include "marker_cover.h"

#include <QPainter>

#include <algorithm>

void MarkerCover::begin(const ChartFrame* frame, const QPainter& painter, int style, int size) {
    footprint = frame->OpaqueMarkerPixels(painter, style, size);
    left = frame->Left;
    top = frame->Top;
    width = std::max(frame->Width, 0);
    height = std::max(frame->Height, 0);
    // An empty footprint is what makes active() false, so a chart without area switches the whole
    // test off.
    if (width == 0 || height == 0) footprint.clear();
    if (footprint.empty()) return;
    last.assign(static_cast<size_t>(width) * height, -1);
}

void MarkerCover::add(const ChartFrame* frame, int series, const double* x, const double* y,
                      const QVector<QColor>& colors, int n) {
    if (!active()) return;
    n = std::min(n, static_cast<int>(colors.size()));
    // DrawMarkers' choice: points inside whose pixel differs from the
    // previous drawn one.
    QPoint previous(0, 0), p;
    bool first = true;
    for (int i = 0; i < n; i++) {
        if (!frame->PosToPixel(x[i], y[i], p) || p == previous) continue;
        previous = p;
        if (first) {
            first = false;
            continue;
        }
        if (colors[i].alpha() != 255) continue;
        for (const QPoint& d : footprint) {
            const int px = p.x() + d.x() - left, py = p.y() + d.y() - top;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            int& l = last[static_cast<size_t>(py) * width + px];
            // The highest series number is kept, so the order of the add calls does not matter.
            l = std::max(l, series);
        }
    }
}

bool MarkerCover::covers(int series, QPoint a, QPoint b) const {
    // A thin line between whole pixels paints within its box; antialiased,
    // also the pixels next to it.
    const int x0 = std::min(a.x(), b.x()) - 1 - left, x1 = std::max(a.x(), b.x()) + 1 - left;
    const int y0 = std::min(a.y(), b.y()) - 1 - top, y1 = std::max(a.y(), b.y()) + 1 - top;
    // Pixels outside the area have no record, so a box that reaches past the edge counts as not
    // covered and its segment is drawn. With the area at the origin, a segment from (10,5) to
    // (12,5) tests columns 9 to 13 and rows 4 to 6, 15 pixels.
    if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) return false;
    for (int y = y0; y <= y1; y++) {
        const int* row = last.data() + static_cast<size_t>(y) * width;
        for (int x = x0; x <= x1; x++) {
            if (row[x] < series) return false;
        }
    }
    return true;
}
