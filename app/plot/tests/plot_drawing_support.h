// Helpers of the drawing and pointer tests: a hidden window laid out for a
// drawing surface, layers of solutions given in east/north/up about an
// origin, renderings read back as pixels or as recorded primitives.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

#include "observation_plot_support.h"  // renderImage, renderRecorded, drawnOf
#include "plot/plot.h"
#include "plot_test_support.h"
#include "test_data.h"

namespace plot_test {

// A window (defaults, options file in `folder`) whose drawing surface is
// width x height, coloured and laid out as the plot view does it.
std::unique_ptr<Plot> sizedPlot(const vexal::testing::TempDir& folder, int width, int height);

// Reads a solution file into a layer (0 or 1) and waits for the end.
bool loadSolution(Plot& plot, const std::string& file, int layer);

// One solution of a synthetic layer: seconds after `start`, east, north, up
// (m) about the window's origin, status.
struct LocalSolution {
    double t, e, n, u;
    int status;
};

// ECEF of a point east/north/up (m) of an ECEF origin (the test's own
// closed-form geodesy).
void ecefFromEnu(const double* origin, double e, double n, double u, double* ecef);

// Replaces a layer by the given solutions (ECEF records about plot.OPos),
// switches its button on and sets the week of `start`.
void setLayer(Plot& plot, int layer, gnsstime_t start, const std::vector<LocalSolution>& solutions);

// The window's origin at the README position of N1.
void setOriginN1(Plot& plot);

// Pixels of an exact colour, and their centroid ((-1, -1) when none).
QVector<QPoint> pixelsOf(const QImage& image, const QColor& color);
QPointF centroid(const QVector<QPoint>& pixels);

// Texts drawn in a colour.
QStringList textsOf(const QVector<Drawn>& drawn, const QColor& color);

}  // namespace plot_test
