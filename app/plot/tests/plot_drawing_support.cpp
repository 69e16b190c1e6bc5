/*
 * Builds windows and solution layers for drawing tests and reads the renderings back. Synthetic
 * layers start as east/north/up offsets, which are turned into ECEF positions about the window's
 * origin before they are stored, so the origin has to be set before a layer is filled. Results are
 * then found by exact colour, either as pixels with their centroid or as recorded texts.
 */
#include "plot_drawing_support.h"

#include <cmath>

#include "plot_window_support.h"

namespace plot_test {

std::unique_ptr<Plot> sizedPlot(const vexal::testing::TempDir& folder, int width, int height) {
    auto plot = makePlot(folder);
    plot->Disp->setFixedSize(width, height);
    plot->UpdateColor();
    plot->UpdateSatMask();
    plot->UpdateOrigin();
    plot->UpdateSize();
    return plot;
}

bool loadSolution(Plot& plot, const std::string& file, int layer) {
    plot.ReadSol({QString::fromStdString(file)}, layer);
    // The wait comes first: the record count is meaningful only once the load has ended.
    return waitIdle(plot) && plot.SolData[layer].n > 0;
}

void ecefFromEnu(const double* origin, double e, double n, double u, double* ecef) {
    // Latitude and longitude of the origin (fixed-point iteration on WGS 84).
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double p = std::hypot(origin[0], origin[1]);
    const double lon = std::atan2(origin[1], origin[0]);
    // This start value is exact for a point on the ellipsoid; the loop corrects it for height. The
    // origin must lie off the Earth's axis, where p and the cosine are zero.
    double lat = std::atan2(origin[2], p * (1.0 - e2));
    for (int i = 0; i < 6; i++) {
        const double nr = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        const double h = p / std::cos(lat) - nr;
        lat = std::atan2(origin[2], p * (1.0 - e2 * nr / (nr + h)));
    }
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    ecef[0] = origin[0] - so * e - sl * co * n + cl * co * u;
    ecef[1] = origin[1] + co * e - sl * so * n + cl * so * u;
    ecef[2] = origin[2] + cl * n + sl * u;
}

void setLayer(Plot& plot, int layer, gnsstime_t start, const std::vector<LocalSolution>& solutions) {
    // The old records are released before the buffer is initialised, which would otherwise lose
    // them.
    freesolbuf(&plot.SolData[layer]);
    initsolbuf(&plot.SolData[layer], 0, 0);
    for (const LocalSolution& s : solutions) {
        double r[3];
        ecefFromEnu(plot.OPos, s.e, s.n, s.u, r);
        addSolution(&plot.SolData[layer], gnsstime_add(start, s.t), r, s.status);
    }
    gnsstime_to_gpsweek(start, &plot.Week);
    (layer == 0 ? plot.BtnSol1 : plot.BtnSol2)->setChecked(true);
    plot.SolIndex[layer] = 0;
}

void setOriginN1(Plot& plot) {
    ecefFromGeodetic(kN1LatDeg, kN1LonDeg, kN1Height, plot.OPos);
    plot.OEpoch = gnsstime_t{0, 0.0};
    for (double& v : plot.OVel) v = 0.0;
}

QVector<QPoint> pixelsOf(const QImage& image, const QColor& color) {
    QVector<QPoint> out;
    const QRgb rgb = color.rgb();
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            // rgb() is fully opaque, so pixels blended by antialiasing do not match.
            if (image.pixel(x, y) == rgb) out.append(QPoint(x, y));
        }
    }
    return out;
}

QPointF centroid(const QVector<QPoint>& pixels) {
    if (pixels.isEmpty()) return QPointF(-1.0, -1.0);
    double x = 0.0, y = 0.0;
    for (const QPoint& p : pixels) {
        x += p.x();
        y += p.y();
    }
    return QPointF(x / pixels.size(), y / pixels.size());
}

QStringList textsOf(const QVector<Drawn>& drawn, const QColor& color) {
    QStringList out;
    for (const Drawn& d : drawnOf(drawn, Drawn::Text, color)) out << d.text;
    return out;
}

}  // namespace plot_test
