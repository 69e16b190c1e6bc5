// Solution plots: the ground track with its overlays (map image, shapefile
// layers, base stations, waypoints, north arrow, velocity dial, scale bar),
// the position/velocity/acceleration series, the satellite-count plot and
// the residuals of the solution-status records.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart_frame.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "plot/plot.h"

namespace {

// Mark colour of a solution status (0..7) within a layer's block of eight.
int qualityIndex(int quality) { return std::max(0, std::min(quality, 7)); }

// An all-zero time stands for "no epoch" in the checks below. The exact comparison works because
// the empty value is set from literal zeros, not computed.
bool isZeroTime(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

// sin(10k degrees), k = 0..35, to four decimals (error ellipses).
const double kSin10[36] = {0.0,     0.1736,  0.342,   0.5,     0.6428,  0.766,   0.866,   0.9397,  0.9848,
                           1.0,     0.9848,  0.9397,  0.866,   0.766,   0.6428,  0.5,     0.342,   0.1736,
                           0.0,     -0.1736, -0.342,  -0.5,    -0.6428, -0.766,  -0.866,  -0.9397, -0.9848,
                           -1.0,    -0.9848, -0.9397, -0.866,  -0.766,  -0.6428, -0.5,    -0.342,  -0.1736};

// Standard deviation of a variance: 0 for a negative or undefined one.
double sigma(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

// The value and variance arrays of a series component (0 X, 1 Y, 2 Z).
const double* component(const SolutionSeries& s, int i) {
    // Any index other than 0 or 1 gives Z, so callers must keep i within 0..2. The pointer belongs
    // to the series and is valid only while the series lives.
    return i == 0 ? s.X.get() : i == 1 ? s.Y.get() : s.Z.get();
}
const double* componentVariance(const SolutionSeries& s, int i) {
    // The result can be null when the series carries no variances; DrawSolPnt tests for that
    // before it reads an element.
    return i == 0 ? s.VarX.get() : i == 1 ? s.VarY.get() : s.VarZ.get();
}

// The index of the last shown stacked panel, -1 when none is.
int lastShownPanel(const bool* shown) {
    // Starting at -1 means that no panel index matches when all three are switched off, so
    // DrawStackedAxes needs no special case.
    int last = -1;
    for (int i = 0; i < 3; i++) {
        if (shown[i]) last = i;
    }
    return last;
}

// Length of one tick step of the scale bar in a unit that suits it.
QString scaleBarText(double step) {
    // The first limit that the step stays under picks the unit, so the order of the tests matters:
    // a step of 0.5 gives "50 cm", 20 gives "20 m" and 2000 gives "2 km".
    if (step < 0.01) return QStringLiteral("%1 mm").arg(step * 1000.0, 0, 'f', 0);
    if (step < 1.0) return QStringLiteral("%1 cm").arg(step * 100.0, 0, 'f', 0);
    if (step < 1000.0) return QStringLiteral("%1 m").arg(step, 0, 'f', 0);
    return QStringLiteral("%1 km").arg(step / 1000.0, 0, 'f', 0);
}

// Mean, standard deviation and RMS of residuals from their sum, sum of
// squares and count.
QString residualStatistics(double sum, double sumSq, int count) {
    // An empty set yields zeros instead of a division by zero, so the label still appears with
    // three values of 0.000.
    const double mean = count > 0 ? sum / count : 0.0;
    double sd = 0.0;
    if (count > 1) {
        // This is the sum of (r - mean)^2 expanded so that the residuals need not be kept. For 1,
        // 2 and 3: sum 6, sumSq 14, mean 2, so (14 - 24 + 12) / 2 = 1 and STD is 1.000, while RMS
        // is sqrt(14 / 3) = 2.160. Rounding can push a tiny result below zero, which the next line
        // turns into 0.
        const double q = (sumSq - 2.0 * sum * mean + count * mean * mean) / (count - 1);
        sd = q >= 0.0 ? std::sqrt(q) : 0.0;
    }
    const double rms = count > 0 ? std::sqrt(sumSq / count) : 0.0;
    return QStringLiteral("AVE=%1m STD=%2m RMS=%3m").arg(mean, 0, 'f', 3).arg(sd, 0, 'f', 3).arg(rms, 0, 'f', 3);
}

}  // namespace

// ---------------------------------------------------------------- ground track

void Plot::DrawTrk(QPainter& c, int level) {
    // What is drawn later covers what was drawn earlier, so the order runs from the background
    // (image, map paths, axes) through tracks and current epochs to the fixed overlays. Level 0 is
    // the reduced pass: the functions called from here then leave out map lines, ellipses, marks
    // and arrows.
    trace_log(3, "DrawTrk: level=%d\n", level);
    ChartFrame* frame = TrackFrame;
    const int sel = CurrentLayer();
    const int M = MarkSize;
    const bool sol1 = BtnSol1->isChecked(), sol2 = BtnSol2->isChecked(), sol12 = BtnSol12->isChecked();
    const bool showTrack = BtnShowTrack->isChecked(), showMap = BtnShowMap->isChecked();
    const int qflag = QFlag->currentIndex();

    // The current epoch of the difference of the two layers.
    const auto currentDifference = [this] {
        const auto s1 = SolToPos(&SolData[0], SolIndex[0], 0, 0);
        const auto s2 = SolToPos(&SolData[1], SolIndex[1], 0, 0);
        return s1->Difference(*s2, 0);
    };

    // Follow the current epoch.
    if (showTrack && BtnFixCent->isChecked()) {
        // The centre has to move before anything is drawn, because every later step converts
        // positions to pixels through this frame. An empty result leaves the view where it is.
        const auto s = sol12 ? currentDifference() : SolToPos(&SolData[sel], SolIndex[sel], 0, 0);
        if (s->Count > 0) frame->SetCenter(s->X[0], s->Y[0]);
    }
    if (!sol12 && BtnShowImg->isChecked()) DrawTrkImage(c, level);
    if (showMap) DrawTrkPath(c, level);

    // Values 3 and 4 select range rings, 1 and 2 select axes, and 0 draws neither. The label
    // positions are set on the frame first because the drawing call that follows uses them.
    if (ShowGLabel >= 3) {
        frame->LabelPosX = 7;
        frame->LabelPosY = 7;
        frame->DrawRangeRings(c, ShowGLabel == 4);
    } else if (ShowGLabel >= 1) {
        frame->LabelPosX = 2;
        frame->LabelPosY = 4;
        frame->DrawAxes(c, ShowLabel != 0, ShowGLabel == 2, false);
    }

    // Error ellipses of whole tracks are the only use of their variances.
    const bool variances = level && ShowErr && PlotStyle <= 1 && !showTrack;
    if (sol1) {
        DrawTrkPnt(c, *SolToPos(&SolData[0], -1, qflag, 0, variances), level, 0);
        if (showMap) DrawTrkPos(c, SolData[0].ref_pos, 0, 8, CColor[2], tr("Base Station 1"));
    }
    if (sol2) {
        DrawTrkPnt(c, *SolToPos(&SolData[1], -1, qflag, 0, variances), level, 1);
        if (showMap) DrawTrkPos(c, SolData[1].ref_pos, 0, 8, CColor[2], tr("Base Station 2"));
    }
    if (sol12) {
        // Both series are taken with a quality filter of 0, and the user's filter goes to
        // SolDifference instead, so it acts on the differenced points rather than on the two
        // inputs.
        const auto s1 = SolToPos(&SolData[0], -1, 0, 0, variances);
        const auto s2 = SolToPos(&SolData[1], -1, 0, 0, variances);
        DrawTrkPnt(c, *SolDifference(s1, s2, qflag), level, 0);
    }

    // Marks of a current epoch: ring and cross in `ringColor`, core by quality.
    const auto currentMarks = [&](const SolutionSeries& s, const QColor& ringColor, const QColor& core,
                                  const QString& label) {
        // Point 0 is read without a check, so callers must first see that Count is above 0. The
        // marks go from backing to core, each later one painting over the earlier: with MarkSize 3
        // the sizes are 18, 16, 20, 12 and 10.
        QPoint p;
        frame->PosToPixel(s.X[0], s.Y[0], p);
        frame->DrawMarker(c, p, 0, CColor[0], 2 * M + 12, 0);
        frame->DrawMarker(c, p, 1, ringColor, 2 * M + 10, 0);
        frame->DrawMarker(c, p, 5, ringColor, 2 * M + 14, 0);
        frame->DrawMarker(c, p, 0, CColor[2], 2 * M + 6, 0);
        frame->DrawMarker(c, p, 0, core, 2 * M + 4, 0);
        if (!label.isEmpty()) DrawOutlinedLabel(frame, c, QPoint(p.x() + M + 8, p.y()), label, 1, 0);
    };
    // This stays zero when layer 1 is not shown or has no current record, and layer 2 is then
    // drawn without a time comparison.
    gnsstime_t t1{0, 0.0};
    if (showTrack && sol1) {
        // The epoch's own series (made anew: only its first point is drawn).
        auto s = MakeSolPos(&SolData[0], SolIndex[0], 0, 0, true);
        if (const plotsolrec_t* r = getsol(&SolData[0], SolIndex[0])) t1 = r->time;
        if (s->Count > 0) {
            // Cutting the count to one makes DrawTrkError draw a single ellipse. The series is a
            // fresh one, so changing its count does not disturb the series used for the whole
            // track.
            s->Count = 1;
            DrawTrkError(c, *s, 0);
            currentMarks(*s, CColor[2], MColor[qualityIndex(s->Quality[0])], sol2 ? QStringLiteral("1") : QString());
        }
    }
    if (showTrack && sol2) {
        auto s = MakeSolPos(&SolData[1], SolIndex[1], 0, 0, true);
        gnsstime_t t2{0, 0.0};
        if (const plotsolrec_t* r = getsol(&SolData[1], SolIndex[1])) t2 = r->time;
        // The second layer's mark is left out when its epoch differs from the first's by 0.05 s or
        // more: 100.00 and 100.04 count as the same epoch, 100.00 and 100.10 do not. A missing
        // second record leaves t2 at zero, which is far from any real t1 and so also counts as
        // apart.
        const bool apart = !isZeroTime(t1) && std::fabs(gnsstime_diff(t1, t2)) >= 0.05;
        if (s->Count > 0 && !apart) {
            s->Count = 1;
            DrawTrkError(c, *s, 1);
            // The second layer's colours start at index 8, so quality 1 takes MColor[9] here and
            // MColor[1] in the first layer.
            currentMarks(*s, CColor[1], MColor[8 + qualityIndex(s->Quality[0])],
                         sol1 ? QStringLiteral("2") : QString());
        }
    }
    if (showTrack && sol12) {
        auto s = currentDifference();
        if (s->Count > 0) {
            s->Count = 1;
            DrawTrkError(c, *s, 1);
            currentMarks(*s, CColor[2], MColor[qualityIndex(s->Quality[0])], QString());
        }
    }

    if (showMap) {
        for (int i = 0; i < NWayPnt && i < 99; i++) {
            // The first two values are kept in degrees and must be turned into radians for the
            // conversion; the third, the height, passes unchanged.
            const double pos[3] = {PntPos[i][0] * D2R, PntPos[i][1] * D2R, PntPos[i][2]};
            double rr[3];
            geodetic_to_ecef(pos, rr);
            // The selected waypoint stands out by size alone: DrawTrkPos derives marks of 20, 12
            // and 6 from size 12, against 16, 8 and 2 from size 8.
            DrawTrkPos(c, rr, 0, i == SelWayPnt ? 12 : 8, CColor[2], PntName[i]);
        }
    }

    QPoint topLeft, bottomRight;
    frame->GetArea(topLeft, bottomRight);
    if (ShowCompass) {
        DrawOutlinedMark(frame, c, QPoint(topLeft.x() + 47, topLeft.y() + 57), 13, CColor[2], 45, 0);
    }
    if (ShowArrow && showTrack) {
        // Kind 1 asks for velocities instead of positions. An empty series is acceptable, as
        // DrawTrkVel then shows 0 km/h without an arrow.
        const auto vel = SolToPos(&SolData[sel], SolIndex[sel], 0, 1);
        DrawTrkVel(c, vel.get());
    }
    if (ShowScale) {
        double xt, yt, sx, sy;
        frame->GetTickStep(xt, yt);
        frame->GetScale(sx, sy);
        QPoint p(bottomRight.x() - 70, bottomRight.y() - 25);
        // The tick step divided by the axis units per pixel gives the bar length in pixels, and
        // 0.5 rounds it: a step of 100 at 1.5 per pixel is 66.67, which becomes 67. The cap keeps
        // the conversion to int in range at extreme zooms.
        const double length = std::min(xt / sx + 0.5, 1e9);
        DrawOutlinedMark(frame, c, p, 11, CColor[2], static_cast<int>(length), 0);
        p.ry() -= 3;
        DrawOutlinedLabel(frame, c, p, scaleBarText(xt), 0, 1);
    }
}

void Plot::DrawTrkImage(QPainter& c, int level) {
    trace_log(3, "DrawTrkImage: level=%d\n", level);
    if (MapImage.isNull()) return;
    // The map position marks the centre of the image and is taken at height zero; the corners are
    // found from it through half the image's extent.
    const double pos[3] = {MapLat * D2R, MapLon * D2R, 0.0};
    double rr[3], enu[3] = {0.0, 0.0, 0.0};
    geodetic_to_ecef(pos, rr);
    // Without a plot origin there is nothing to convert against, so the offset stays zero and the
    // image is centred on the origin of the plot.
    if (vector_norm(OPos, 3) > 0.0) SolToXyz(gnsstime_t{0, 0.0}, rr, 0, enu);
    // With equal scaling switched on, the X scale serves both directions and MapScaleY is ignored.
    const double sx = MapScaleX, sy = MapScaleEq ? MapScaleX : MapScaleY;
    const double halfW = MapSize[0] / 2.0 * sx, halfH = MapSize[1] / 2.0 * sy;
    QPoint topLeft, bottomRight;
    // North is up while pixel rows grow downwards, so the top left corner takes the larger north
    // value. Swapping the signs would give an invalid rectangle and no image.
    TrackFrame->PosToPixel(enu[0] - halfW, enu[1] + halfH, topLeft);
    TrackFrame->PosToPixel(enu[0] + halfW, enu[1] - halfH, bottomRight);
    const QRect target(topLeft, bottomRight);
    // A valid rectangle is at least one pixel wide and high, which also protects the divisions by
    // its width and height below.
    if (!target.isValid()) return;
    // Only the part of the image over the frame is scaled: a deep zoom would
    // otherwise scale the whole image to billions of pixels.
    QPoint areaTopLeft, areaBottomRight;
    TrackFrame->GetArea(areaTopLeft, areaBottomRight);
    const QRectF visible = QRectF(target).intersected(QRectF(QRect(areaTopLeft, areaBottomRight)));
    if (visible.isEmpty()) return;
    // These factors are image pixels per screen pixel, used to map the visible part back to the
    // image. An image 1000 wide on a target 4000 wide gives 0.25, so a visible part that starts
    // 800 pixels into the target and is 600 wide reads 150 image columns from column 200.
    const double kx = MapImage.width() / static_cast<double>(target.width());
    const double ky = MapImage.height() / static_cast<double>(target.height());
    const QRectF source((visible.left() - target.left()) * kx, (visible.top() - target.top()) * ky,
                        visible.width() * kx, visible.height() * ky);
    c.drawImage(visible, MapImage, source);
}

void Plot::DrawTrkPath(QPainter& c, int level) {
    trace_log(3, "DrawTrkPath: level=%d\n", level);
    ChartFrame* frame = TrackFrame;
    const gnsstime_t none{0, 0.0};
    std::vector<QPoint> kept;
    // Layers are painted from the highest index down, so layer 0 ends up on top of the others.
    for (int layer = 11; layer >= 0; layer--) {
        if (!Gis.flag[layer]) continue;
        for (const gisitem_t* item = Gis.data[layer]; item; item = item->next) {
            // Point items are drawn at both levels, while lines and polygons wait for a non-zero
            // level because they convert every vertex.
            if (item->type == GIS_POINT) {
                double enu[3];
                SolToXyz(none, static_cast<const double*>(item->data), 0, enu);
                QPoint p;
                frame->PosToPixel(enu[0], enu[1], p);
                DrawOutlinedMark(frame, c, p, 1, CColor[2], 6, 0);
                DrawOutlinedMark(frame, c, p, 0, CColor[2], 2, 0);
                continue;
            }
            if (level == 0 || (item->type != GIS_POLYLINE && item->type != GIS_POLYGON)) continue;
            const auto* path = static_cast<const gispath_t*>(item->data);
            if (!path || path->n <= 0) continue;
            kept.clear();
            for (int i = 0; i < path->n; i++) {
                double enu[3];
                SolToXyz(none, path->pos + 3 * i, 0, enu);
                QPoint p;
                frame->PosToPixel(enu[0], enu[1], p);
                // Neighbouring vertices that land on the same pixel add nothing visible, so they
                // are dropped. On a zoomed-out map this shrinks long outlines greatly without
                // changing their shape on screen. Only consecutive repeats go, so a ring's closing
                // vertex survives unless the ring has shrunk to a single pixel.
                if (kept.empty() || kept.back() != p) kept.push_back(p);
            }
            const int n = static_cast<int>(kept.size());
            if (item->type == GIS_POLYLINE) {
                frame->DrawPolyline(c, kept.data(), n, MapColor[layer], 0);
                continue;
            }
            // Twice the signed area of the ring in pixels. The loop adds no closing edge, so it
            // counts on the last vertex repeating the first, as shapefile rings do. The square
            // (0,0), (10,0), (10,10), (0,10), (0,0) runs clockwise on screen and gives +200.
            double area = 0.0;
            for (int i = 0; i + 1 < n; i++) {
                // The casts make the products floating point; vertices far outside the view have
                // large pixel values whose product could overflow an int.
                area += static_cast<double>(kept[i].x()) * kept[i + 1].y() -
                        static_cast<double>(kept[i + 1].x()) * kept[i].y();
            }
            // A counter-clockwise ring gives a negative sum. Shapefiles store holes in that
            // direction, so such a ring is filled with CColor[0] instead of the layer's colour and
            // covers what was painted beneath it.
            const QColor color = area < 0.0 ? CColor[0] : MapColor[layer];
            frame->DrawFilledPolygon(c, kept.data(), n, color, color, 0);
        }
    }
}

void Plot::DrawTrkPnt(QPainter& c, const SolutionSeries& s, int level, int style) {
    trace_log(3, "DrawTrkPnt: level=%d style=%d\n", level, style);
    // PlotStyle 0 draws line and marks, 1 marks, 2 the line, and 3 neither. The ellipses go first
    // so that the line and marks stay readable above them, and they are left out while a current
    // epoch is shown, since DrawTrk then draws that epoch's own ellipse.
    if (level && PlotStyle <= 1 && !BtnShowTrack->isChecked()) DrawTrkError(c, s, style);
    if (PlotStyle % 2 == 0) TrackFrame->DrawPolyline(c, s.X.get(), s.Y.get(), s.Count, CColor[3], style);
    if (level && PlotStyle < 2) {
        QVector<QColor> colors(s.Count);
        // Over a map image each mark first gets a backing two pixels larger in CColor[0], which
        // leaves a thin edge around it. The same colour array is then overwritten for the real
        // marks.
        if (BtnShowImg->isChecked()) {
            colors.fill(CColor[0]);
            TrackFrame->DrawMarkers(c, s.X.get(), s.Y.get(), colors, s.Count, 0, MarkSize + 2, 0);
        }
        for (int i = 0; i < s.Count; i++) colors[i] = MColor[style * 8 + qualityIndex(s.Quality[i])];
        TrackFrame->DrawMarkers(c, s.X.get(), s.Y.get(), colors, s.Count, 0, MarkSize, 0);
    }
    // The direction arrows last, on top of the track's lines and marks.
    if (level) DrawTrkArrow(c, s);
}

void Plot::DrawTrkPos(QPainter& c, const double* position, int type, int size, const QColor& color,
                      const QString& label) {
    trace_log(3, "DrawTrkPos: type=%d\n", type);
    // A zero vector means that the position is not set, as with a layer that has no base station,
    // so nothing is drawn.
    if (vector_norm(position, 3) <= 0.0) return;
    double enu[3];
    SolToXyz(gnsstime_t{0, 0.0}, position, type, enu);
    QPoint p;
    TrackFrame->PosToPixel(enu[0], enu[1], p);
    DrawOutlinedMark(TrackFrame, c, p, 5, color, size + 8, 0);
    DrawOutlinedMark(TrackFrame, c, p, 1, color, size, 0);
    DrawOutlinedMark(TrackFrame, c, p, 1, color, size - 6, 0);
    DrawOutlinedLabel(TrackFrame, c, QPoint(p.x(), p.y() + 10), label, 0, 2);
}

void Plot::DrawTrkError(QPainter& c, const SolutionSeries& s, int style) {
    trace_log(3, "DrawTrkError: style=%d\n", style);
    // A series built without variances has no VarX array, so this test must come before any
    // element is read.
    if (!ShowErr || !s.VarX) return;
    const int lineStyle = ShowErr == 1 ? 0 : 1;
    double xs[37], ys[37];
    for (int i = 0; i < s.Count; i++) {
        // Written as a negated comparison so that an undefined value is rejected along with zero
        // and negative ones; sx is a divisor below.
        if (!(s.VarX[i] > 0.0) || !(s.VarY[i] > 0.0)) continue;
        const double sx = std::sqrt(s.VarX[i]);
        // The 2x2 covariance is split into a lower triangular factor with rows (sx, 0) and (a, b),
        // which maps the unit circle onto the one-sigma ellipse. With VarX 4, VarY 5 and CovXY 2:
        // sx = 2, a = 1, b = 2, so the curve passes through offsets (2, 1) at 0 degrees and (0, 2)
        // at 90.
        const double a = s.CovXY[i] / sx;
        const double b2 = s.VarY[i] - a * a;
        // A negative remainder means that the covariance is too large for the two variances, so no
        // ellipse exists and the point is skipped.
        if (!(b2 >= 0.0)) continue;
        const double b = std::sqrt(b2);
        for (int j = 0; j <= 36; j++) {
            // The cosine is read from the sine table as sin(90 - angle). Starting from 45 instead
            // of 9 adds a full turn, which keeps the index from going negative up to j = 36. That
            // last step repeats the first point and closes the curve.
            const double sn = kSin10[j % 36], cs = kSin10[(45 - j) % 36];
            xs[j] = s.X[i] + sx * cs;
            ys[j] = s.Y[i] + a * cs + b * sn;
        }
        TrackFrame->DrawPolyline(c, xs, ys, 37, CColor[1], lineStyle);
    }
}

void Plot::DrawTrkArrow(QPainter& c, const SolutionSeries& s) {
    trace_log(3, "DrawTrkArrow\n");
    if (!ShowArrow) return;
    // The direction comes from the points before and after, so the first and last points get no
    // arrow.
    for (int i = 1; i < s.Count - 1; i++) {
        const double dt = gnsstime_diff(s.Time[i + 1], s.Time[i - 1]);
        const double dE = s.X[i + 1] - s.X[i - 1], dN = s.Y[i + 1] - s.Y[i - 1];
        const double d = std::sqrt(dE * dE + dN * dN);
        // Slow points are skipped because their direction would be mostly noise. The test also
        // removes a distance of zero, which makes the divisions by d below possible.
        if (dt == 0.0 || d / dt < 0.5) continue;
        int week;
        const double tow = gnsstime_to_gpsweek(s.Time[i], &week);
        // Arrows appear at whole minutes of GPS time, within about 5 ms. Adding 0.005 first lets
        // times just below the minute pass: 119.997 becomes 120.002 and leaves 0.002, while
        // 120.006 leaves 0.011 and is skipped.
        if (std::fmod(tow + 0.005, 60.0) >= 0.01) continue;
        QPoint p;
        TrackFrame->PosToPixel(s.X[i], s.Y[i], p);
        // This moves the arrow 8 pixels to the left of the direction of travel, so that it sits
        // beside the track. Pixel rows grow downwards, which is why both terms are negative:
        // heading east gives (0, -8), which is up, and heading north gives (-8, 0).
        p.rx() += static_cast<int>(-8.0 * dN / d);
        p.ry() += static_cast<int>(-8.0 * dE / d);
        // The angle is counted in degrees from east towards north, so east is 0 and north is 90.
        const int rotation = dE * dE + dN * dN <= 1e-12 ? 0 : static_cast<int>(std::atan2(dN, dE) * R2D);
        // In the text colour, as the velocity arrow: the track's line colour
        // is a faint grey that leaves the arrows unseen on the background.
        DrawOutlinedMark(TrackFrame, c, p, 10, CColor[2], 15, rotation);
    }
}

void Plot::DrawTrkVel(QPainter& c, const SolutionSeries* velocity) {
    trace_log(3, "DrawTrkVel\n");
    double v = 0.0, az = 0.0;
    if (velocity && velocity->Count > 0) {
        const double e = velocity->X[0], n = velocity->Y[0];
        v = std::sqrt(e * e + n * n);
        // The azimuth is counted clockwise from north, hence east comes first in atan2. At low
        // speed it stays 0, as the direction means little there.
        if (v > 1.0) az = e * e + n * n <= 1e-12 ? 0.0 : std::atan2(e, n) * R2D;
    }
    QPoint topLeft, bottomRight;
    TrackFrame->GetArea(topLeft, bottomRight);
    const QPoint p(topLeft.x() + 52, bottomRight.y() - 52);
    DrawOutlinedMark(TrackFrame, c, p, 1, CColor[2], 45, 0);
    DrawOutlinedLabel(TrackFrame, c, QPoint(p.x(), p.y() + 22),
                      QStringLiteral("%1 km/h").arg(v * 3600.0 / 1000.0, 0, 'f', 0), 0, 2);
    // Marks are rotated from east towards north, so the azimuth is subtracted from 90: 10 m/s due
    // east has azimuth 90 and gives rotation 0, with "36 km/h" as the text. The hub is drawn
    // afterwards to cover the arrow at the centre.
    if (v >= 1.0) DrawOutlinedMark(TrackFrame, c, p, 10, CColor[2], 45, 90 - static_cast<int>(az));
    DrawOutlinedMark(TrackFrame, c, p, 0, CColor[0], 8, 0);
    DrawOutlinedMark(TrackFrame, c, p, 1, CColor[2], 8, 0);
}

// ---------------------------------------------------------------- stacked panels

void Plot::DrawStackedAxes(QPainter& c) {
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    const int last = lastShownPanel(shown);
    for (int i = 0; i < 3; i++) {
        if (!shown[i]) continue;
        ChartFrame* frame = StackFrames[i];
        // The lowest shown panel gets a different X label position from the panels above it: 1
        // against 0, or 6 against 5 when TimeLabel is set. This has to be worked out on each draw
        // because switching panels changes which one is last.
        frame->LabelPosX = (i == last ? 1 : 0) + (TimeLabel ? 5 : 0);
        frame->TimeLabelWeek = Week;
        frame->DrawAxes(c, ShowLabel != 0, ShowLabel != 0, true);
    }
}

void Plot::DrawPanelTitles(QPainter& c, const QString* titles) {
    // The titles array must hold three strings in panel order, including those of hidden panels.
    // Callers do this last so that the text lies on top of the data.
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    for (int i = 0; i < 3; i++) {
        if (!shown[i]) continue;
        QPoint topLeft, bottomRight;
        StackFrames[i]->GetArea(topLeft, bottomRight);
        DrawOutlinedLabel(StackFrames[i], c, topLeft + QPoint(5, 3), titles[i], 1, 2);
    }
}

void Plot::CenterStackOnTime(gnsstime_t t) {
    // TimeCursorPos places the epoch within the view: 0 puts it in the middle and 1 at the right
    // edge. With a span of 600 and a position of 0.5 the centre lies 150 before the epoch, three
    // quarters of the way across.
    const double x = TimeToAxis(t);
    for (ChartFrame* frame : StackFrames) {
        double xl[2], yl[2], xc, yc;
        frame->GetLimits(xl, yl);
        frame->GetCenter(xc, yc);
        // Hidden panels are moved too, so they show the same time when they are switched on again;
        // the vertical centre is kept.
        frame->SetCenter(x - (xl[1] - xl[0]) * TimeCursorPos / 2.0, yc);
    }
}

void Plot::DrawEpochCursor(QPainter& c, int panel, double x, const QColor& color) {
    ChartFrame* frame = StackFrames[panel];
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    // Taking the ends from the current limits makes the line cross the full height of the panel at
    // any zoom.
    const double xs[2] = {x, x}, ys[2] = {yl[0], yl[1]};
    frame->DrawPolyline(c, xs, ys, 2, color, 0);
}

void Plot::DrawCursorHandle(QPainter& c, int panel, double x, bool ring) {
    ChartFrame* frame = StackFrames[panel];
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    // The tiny offset keeps the handle just below the upper limit instead of exactly on it.
    frame->DrawMarker(c, x, yl[1] - 1e-6, 0, CColor[2], 5, 0);
    if (ring) frame->DrawMarker(c, x, yl[1] - 1e-6, 1, CColor[2], 9, 0);
}

void Plot::DrawCurrentPoint(QPainter& c, int panel, double x, double y, const QColor& ring,
                            const QColor& core) {
    ChartFrame* frame = StackFrames[panel];
    const int M = MarkSize;
    // Four marks on top of each other, from backing to core; with MarkSize 3 their sizes are 12,
    // 12, 8 and 6. The order matters, as a larger filled mark drawn later would hide the core.
    frame->DrawMarker(c, x, y, 0, CColor[0], 2 * M + 6, 0);
    frame->DrawMarker(c, x, y, 1, ring, 2 * M + 6, 0);
    frame->DrawMarker(c, x, y, 1, CColor[2], 2 * M + 2, 0);
    frame->DrawMarker(c, x, y, 0, core, 2 * M, 0);
}

// ---------------------------------------------------------------- position, velocity, acceleration

void Plot::DrawSol(QPainter& c, int level, int kind) {
    trace_log(3, "DrawSol: level=%d\n", level);
    const QString names[3] = {tr("E-W"), tr("N-S"), tr("U-D")};
    const QString units[3] = {QStringLiteral("m"), QStringLiteral("m/s"),
                              QStringLiteral("m/s%1").arg(QChar(0x00B2))};
    // The clamp protects just the unit lookup; the series calls below receive kind unchanged.
    const QString unit = units[std::max(0, std::min(kind, 2))];
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    const bool sol1 = BtnSol1->isChecked(), sol2 = BtnSol2->isChecked(), sol12 = BtnSol12->isChecked();
    const bool showTrack = BtnShowTrack->isChecked();
    const bool fixHoriz = BtnFixHoriz->isChecked(), fixVert = BtnFixVert->isChecked();
    const int sel = CurrentLayer();
    const int qflag = QFlag->currentIndex();
    const int M = MarkSize;

    // The panels are moved before the axes are drawn, otherwise the axes and the curves would show
    // different ranges.
    if (showTrack && (fixHoriz || fixVert)) {
        const auto s = SolToPos(&SolData[sel], SolIndex[sel], 0, kind);
        if (s->Count > 0) {
            const double x = TimeToAxis(s->Time[0]);
            for (int i = 0; i < 3; i++) {
                double xl[2], yl[2], xc, yc;
                StackFrames[i]->GetLimits(xl, yl);
                StackFrames[i]->GetCenter(xc, yc);
                if (fixVert) yc = component(*s, i)[0];
                // The same placement as in CenterStackOnTime, done here because the vertical
                // centre may have to follow the value in the same step.
                if (fixHoriz) xc = x - (xl[1] - xl[0]) * TimeCursorPos * 0.5;
                StackFrames[i]->SetCenter(xc, yc);
            }
        }
    }
    DrawStackedAxes(c);

    // Error bars and curves are the only use of the series' variances.
    const bool variances = level && ShowErr && PlotType <= 3 && PlotStyle < 2;
    if (sol1) DrawSolPnt(c, *SolToPos(&SolData[0], -1, qflag, kind, variances), level, 0);
    if (sol2) DrawSolPnt(c, *SolToPos(&SolData[1], -1, qflag, kind, variances), level, 1);
    if (sol12) {
        const auto s1 = SolToPos(&SolData[0], -1, 0, kind, variances);
        const auto s2 = SolToPos(&SolData[1], -1, 0, kind, variances);
        DrawSolPnt(c, *SolDifference(s1, s2, qflag), level, 0);
    }

    if (showTrack && (sol1 || sol2 || sol12)) {
        const auto s = SolToPos(&SolData[sel], SolIndex[sel], 0, kind);
        const auto s1 = SolToPos(&SolData[0], SolIndex[0], 0, kind);
        const auto s2 = SolToPos(&SolData[1], SolIndex[1], 0, kind);
        const gnsstime_t none{0, 0.0};
        const gnsstime_t t1 = s1->Count > 0 ? s1->Time[0] : none;
        const gnsstime_t t2 = s2->Count > 0 ? s2->Time[0] : none;
        // The same 0.05 s rule as in the ground track, but t1 is taken from layer 1 even when that
        // layer is not shown.
        const bool apart = !isZeroTime(t1) && std::fabs(gnsstime_diff(t1, t2)) >= 0.05;
        bool first = true;
        for (int i = 0; i < 3 && s->Count > 0; i++) {
            if (!shown[i]) continue;
            ChartFrame* frame = StackFrames[i];
            const double x = TimeToAxis(s->Time[0]);
            DrawEpochCursor(c, i, x, CColor[2]);
            const auto label = [&](double px, double py, const QString& text) {
                QPoint p;
                if (frame->PosToPixel(px, py, p)) {
                    DrawOutlinedLabel(frame, c, QPoint(p.x() + M + 4, p.y()), text, 1, 0);
                }
            };
            // Layer 2 goes first so that layer 1's point stays on top where both coincide. The
            // numbers appear when both layers are shown and have a current point, since a single
            // point needs no telling apart.
            if (sol2 && s2->Count > 0 && !apart) {
                const double x2 = TimeToAxis(t2), y2 = component(*s2, i)[0];
                DrawCurrentPoint(c, i, x2, y2, CColor[1], MColor[8 + qualityIndex(s2->Quality[0])]);
                if (sol1 && s1->Count > 0) label(x2, y2, QStringLiteral("2"));
            }
            if (sol1 && s1->Count > 0) {
                const double x1 = TimeToAxis(t1), y1 = component(*s1, i)[0];
                DrawCurrentPoint(c, i, x1, y1, CColor[2], MColor[qualityIndex(s1->Quality[0])]);
                if (sol2 && s2->Count > 0) label(x1, y1, QStringLiteral("1"));
            }
            // The handle belongs to the topmost shown panel, so the flag is cleared after the
            // first panel drawn, whichever index that is.
            if (first) DrawCursorHandle(c, i, x, !fixHoriz);
            first = false;
        }
    }

    const QString labels[3] = {names[0] + QStringLiteral(" (") + unit + QLatin1Char(')'),
                               names[1] + QStringLiteral(" (") + unit + QLatin1Char(')'),
                               names[2] + QStringLiteral(" (") + unit + QLatin1Char(')')};
    DrawPanelTitles(c, labels);
}

void Plot::DrawSolPnt(QPainter& c, const SolutionSeries& s, int level, int style) {
    trace_log(3, "DrawSolPnt: level=%d style=%d\n", level, style);
    const int n = s.Count;
    // Shared by DrawSol and DrawNsat: the three components of the series go to the three panels,
    // whatever quantity they hold, and all share this one time axis.
    const double* x = SeriesAxis(s);
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    QVector<QColor> colors;
    std::vector<double> bound;
    for (int i = 0; i < 3; i++) {
        if (!shown[i]) continue;
        ChartFrame* frame = StackFrames[i];
        const double* v = component(s, i);
        const double* var = componentVariance(s, i);
        // The line is left out only at level 1 with an odd style. At level 0, where no marks are
        // drawn, it appears for every style so that the panel does not stay empty.
        if (!(level == 1 && PlotStyle % 2 == 1)) DrawTimeSeriesLine(frame, c, s, v, CColor[3], style);
        if (level == 0) continue;
        if (ShowErr && PlotType <= 3) {
            // Skipping to the next panel also passes over the marks below, which these styles do
            // not draw anyway.
            if (PlotStyle >= 2) continue;
            if (ShowErr == 1) {
                double sx, sy;
                frame->GetScale(sx, sy);
                for (int j = 0; j < n; j++) {
                    const double sd = var ? sigma(var[j]) : 0.0;
                    // The bar spans one sigma to each side, converted to pixels: a deviation of 3
                    // at 0.5 units per pixel gives 12. The cap keeps the conversion to int in
                    // range when the panel is zoomed in far.
                    const int size = static_cast<int>(std::min(2.0 * sd / sy, 1e9));
                    frame->DrawMarker(c, x[j], v[j], 12, CColor[1], size, 0);
                }
            } else {
                bound.resize(static_cast<size_t>(std::max(n, 0)));
                // The lower and the upper limit are drawn as two curves through one reused buffer,
                // which is refilled for each side.
                for (const double side : {-1.0, 1.0}) {
                    for (int j = 0; j < n; j++) bound[j] = v[j] + side * (var ? sigma(var[j]) : 0.0);
                    DrawTimeSeriesLine(frame, c, s, bound.data(), CColor[1], 1);
                }
            }
        }
        if (PlotStyle <= 1) {
            // Quality belongs to the epoch and not to the component, so the colours are filled for
            // the first panel that needs them and reused for the others.
            if (colors.isEmpty()) {
                colors.resize(n);
                for (int j = 0; j < n; j++) colors[j] = MColor[style * 8 + qualityIndex(s.Quality[j])];
            }
            frame->DrawMarkers(c, x, v, colors, n, 0, MarkSize, 0);
        }
    }
}

// ---------------------------------------------------------------- satellite count

void Plot::DrawNsat(QPainter& c, int level) {
    trace_log(3, "DrawNsat: level=%d\n", level);
    const QString titles[3] = {tr("# of Valid Satellites"), tr("Age of Differential (s)"),
                               tr("Ratio Factor for AR Validation")};
    const int sel = CurrentLayer();
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    const bool sol1 = BtnSol1->isChecked(), sol2 = BtnSol2->isChecked();
    const bool showTrack = BtnShowTrack->isChecked(), fixHoriz = BtnFixHoriz->isChecked();

    // As in DrawSol, the view must move before the axes are drawn.
    if (showTrack && fixHoriz) {
        const auto s = SolToNsat(&SolData[sel], SolIndex[sel], 0);
        if (s->Count > 0) CenterStackOnTime(s->Time[0]);
    }
    DrawStackedAxes(c);

    if (sol1) DrawSolPnt(c, *SolToNsat(&SolData[0], -1, QFlag->currentIndex()), level, 0);
    if (sol2) DrawSolPnt(c, *SolToNsat(&SolData[1], -1, QFlag->currentIndex()), level, 1);

    if (showTrack && (sol1 || sol2)) {
        const auto s = SolToNsat(&SolData[sel], SolIndex[sel], 0);
        if (s->Count > 0) {
            const double x = TimeToAxis(s->Time[0]);
            // The block of eight colours follows the current layer, so the core matches the marks
            // of that layer's series.
            const QColor core = MColor[8 * sel + qualityIndex(s->Quality[0])];
            bool first = true;
            for (int k = 0; k < 3; k++) {
                if (!shown[k]) continue;
                DrawEpochCursor(c, k, x, CColor[2]);
                DrawCurrentPoint(c, k, x, component(*s, k)[0], CColor[2], core);
                if (first) DrawCursorHandle(c, k, x, !fixHoriz);
                first = false;
            }
        }
    }
    DrawPanelTitles(c, titles);
}

// ---------------------------------------------------------------- residuals

void Plot::DrawRes(QPainter& c, int level) {
    trace_log(3, "DrawRes: level=%d\n", level);
    const QString titles[3] = {tr("Pseudorange Residuals (m)"), tr("Carrier-Phase Residuals (m)"),
                               tr("Elevation Angle (deg) / Signal Strength (dBHz)")};
    const int sel = CurrentLayer();
    const int idx = SolIndex[sel];
    // The list counts from 0 while the records number their frequencies from 1, so the first entry
    // selects frq 1.
    const int fr = FrqType->currentIndex() + 1;
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    const bool showTrack = BtnShowTrack->isChecked();
    // The index is checked against the layer's own record count first. A null result turns off
    // both the centring and the cursor below.
    const plotsolrec_t* current = idx >= 0 && idx < SolData[sel].n ? getsol(&SolData[sel], idx) : nullptr;

    if (current && showTrack && BtnFixHoriz->isChecked()) CenterStackOnTime(current->time);
    DrawStackedAxes(c);

    const solstatlist_t& list = SolStat[sel];
    const bool layerShown = sel == 0 ? BtnSol1->isChecked() : BtnSol2->isChecked();
    if (list.n > 0 && layerShown) {
        // The records of each satellite in record order (one walk of the list
        // instead of one per satellite number; the same points and sums).
        std::vector<std::vector<int>> records(MAX_SAT + 1);
        for (int i = 0; i < list.n; i++) {
            const solstatrec_t& r = list.data[i];
            if (r.sat < 1 || r.sat > MAX_SAT || r.frq != fr) continue;
            // A record with both residuals at zero carries none, and is left out of the elevation
            // and signal panel as well.
            if (r.resp == 0.0f && r.resc == 0.0f) continue;
            records[r.sat].push_back(i);
        }
        double sum[2] = {0.0, 0.0}, sumSq[2] = {0.0, 0.0};
        int count[2] = {0, 0};
        // The four value rows are code residual, phase residual, elevation and signal strength.
        // The buffers live outside the loop so that their memory is reused from one satellite to
        // the next.
        std::vector<double> x, value[4];
        std::vector<int> quality, slip;
        for (int sat = 1; sat <= MAX_SAT; sat++) {
            // The mask and selection arrays start at 0, unlike the satellite numbers, hence the -
            // 1.
            if (SatMask[sat - 1] || !SatSel[sat - 1] || records[sat].empty()) continue;
            const std::vector<int>& recs = records[sat];
            const size_t n = recs.size();
            x.resize(n);
            for (auto& v : value) v.resize(n);
            quality.resize(n);
            slip.resize(n);
            for (size_t j = 0; j < n; j++) {
                const solstatrec_t& r = list.data[recs[j]];
                x[j] = TimeToAxis(r.time);
                value[0][j] = r.resp;
                value[1][j] = r.resc;
                value[2][j] = r.el * R2D;
                // The signal strength is stored in steps of a quarter dBHz, so a raw 180 is shown
                // as 45.
                value[3][j] = r.snr * 0.25;
                const int f = r.flag;
                // A flag below 32 gives colour 0. Otherwise the lowest three bits choose: 0 or 1
                // gives 2, 2 or 3 gives 1, and the rest give 6. So 33 yields colour 2, 34 yields 1
                // and 10 yields 0.
                quality[j] = f < 32 ? 0 : (f & 7) <= 1 ? 2 : (f & 7) <= 3 ? 1 : 6;
                // The next two bits hold the slip state: a flag of 40 gives 1, a flag of 34 gives
                // 0.
                slip[j] = (f >> 3) & 3;
                for (int k = 0; k < 2; k++) {
                    // A record may hold just one of the two residuals. The missing one is zero and
                    // would pull the mean and RMS down, so it is left out of the sums, though it
                    // is still plotted.
                    if (value[k][j] == 0.0) continue;
                    sum[k] += value[k][j];
                    sumSq[k] += value[k][j] * value[k][j];
                    count[k]++;
                }
            }
            const int m = static_cast<int>(n);
            for (int k = 0; k < 3; k++) {
                if (!shown[k]) continue;
                ChartFrame* frame = StackFrames[k];
                if (level == 0 || !(PlotStyle & 1)) {
                    DrawTimeSeriesLine(frame, c, x.data(), value[k].data(), m, CColor[3], 0);
                    // The third panel carries two curves, elevation and signal strength, on one
                    // vertical axis.
                    if (k == 2) DrawTimeSeriesLine(frame, c, x.data(), value[3].data(), m, CColor[3], 0);
                }
                if (level == 0) continue;
                if (PlotStyle < 2) {
                    for (int j = 0; j < m; j++) {
                        const QColor color = k < 2 ? MColor[quality[j]] : MColor[1];
                        frame->DrawMarker(c, x[j], value[k][j], 0, color, MarkSize, 0);
                        if (k == 2) frame->DrawMarker(c, x[j], value[3][j], 0, MColor[4], MarkSize, 0);
                    }
                }
                // Slip marks are drawn for every plot style and after the points, so they stay
                // visible. When both bits are set, the lower one decides the colour.
                if (k == 1) {
                    for (int j = 0; j < m; j++) {
                        if (!slip[j]) continue;
                        const QColor color = (slip[j] & 1) ? MColor[5] : MColor[0];
                        frame->DrawMarker(c, x[j], value[1][j], 4, color, 3 * MarkSize, 90);
                    }
                }
            }
        }
        // The sums cover all the selected satellites, so the text can be made only after the loop
        // over them. The third panel has no residuals and gets none.
        if (ShowStats) {
            for (int k = 0; k < 2; k++) {
                if (!shown[k]) continue;
                QPoint topLeft, bottomRight;
                StackFrames[k]->GetArea(topLeft, bottomRight);
                DrawOutlinedLabel(StackFrames[k], c, QPoint(bottomRight.x() - 5, topLeft.y() + 3),
                                  residualStatistics(sum[k], sumSq[k], count[k]), 2, 2);
            }
        }
        if (showTrack && current) {
            const double xc = TimeToAxis(current->time);
            const QColor color = idx == 0 ? CColor[1] : CColor[2];
            bool first = true;
            for (int k = 0; k < 3; k++) {
                if (!shown[k]) continue;
                DrawEpochCursor(c, k, xc, color);
                // Unlike in the other plots, the ring is drawn here whether or not the view
                // follows the epoch.
                if (first) DrawCursorHandle(c, k, xc, true);
                first = false;
            }
        }
    }
    DrawPanelTitles(c, titles);
}
