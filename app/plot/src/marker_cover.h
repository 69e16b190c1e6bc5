// MarkerCover: what the markers of a stack of series paint over.
//
// The dense plots draw series after series, each as its line, then its
// markers. A line segment whose pixels (and the pixels around them, where
// antialiasing may reach) all get a fully opaque marker of its own series
// or a later one afterwards is not seen in the picture: it is left out, and
// the rest of the line is drawn in pieces of consecutive segments.
#pragma once

#include <QColor>
#include <QPoint>
#include <QVector>

#include <vector>

#include "chart_frame.h"

class QPainter;

class MarkerCover {
public:
    // For markers of this style and size that the frame draws with the
    // painter's present state; inactive where their pixels are not known.
    void begin(const ChartFrame* frame, const QPainter& painter, int style, int size);
    bool active() const { return !footprint.empty(); }
    // The markers DrawMarkers draws of n points of series `series` (0, 1, ...
    // in drawing order); its first marker, which DrawMarkers leaves out where
    // it repeats the frame's last one, and translucent ones are not counted.
    void add(const ChartFrame* frame, int series, const double* x, const double* y, const QVector<QColor>& colors,
             int n);
    // Whether markers of series `series` or later paint every pixel of the
    // box from a to b and the pixels around it.
    bool covers(int series, QPoint a, QPoint b) const;

    // Draws the line of n points of series `series` through draw(x, y, n)
    // without the segments that the markers paint over: in pieces of the
    // segments left, each of at least two points.
    template <class Draw>
    void drawLine(const ChartFrame* frame, int series, const double* x, const double* y, int n, Draw draw) const {
        if (!active() || n < 3) {
            draw(x, y, n);
            return;
        }
        QPoint a, b;
        frame->PosToPixel(x[0], y[0], a);
        int start = 0;
        for (int i = 1; i < n; i++) {
            frame->PosToPixel(x[i], y[i], b);
            if (covers(series, a, b)) {
                if (i - 1 > start) draw(x + start, y + start, i - start);
                start = i;
            }
            a = b;
        }
        if (n - 1 > start) draw(x + start, y + start, n - start);
    }

private:
    std::vector<QPoint> footprint;
    std::vector<int> last;  // per pixel of the area: the last series painting it, -1 none
    int left = 0, top = 0, width = 0, height = 0;
};
