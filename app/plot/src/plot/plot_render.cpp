// Rendering dispatch, the drawing operations the plots share, and the
// display refresh requests.
#include <QPainter>
#include <QtGlobal>

#include <cmath>

#include "chart_frame.h"
#include "common/trace.h"
#include "plot/plot.h"

namespace {

using DrawRoutine = void (*)(Plot*, QPainter&, int);

// Plot type -> draw routine, index = type.
const DrawRoutine kDrawRoutines[] = {
    [](Plot* p, QPainter& c, int level) { p->DrawTrk(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawSol(c, level, 0); },
    [](Plot* p, QPainter& c, int level) { p->DrawSol(c, level, 1); },
    [](Plot* p, QPainter& c, int level) { p->DrawSol(c, level, 2); },
    [](Plot* p, QPainter& c, int level) { p->DrawNsat(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawRes(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawObs(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawSky(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawDop(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawSnr(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawSnrE(c, level); },
    [](Plot* p, QPainter& c, int level) { p->DrawSnrS(c, level); },
};
// The count follows the table, so a routine added at its end widens the range RenderPlot accepts;
// with the twelve entries here, types 0 to 11 are valid.
constexpr int kPlotTypes = sizeof(kDrawRoutines) / sizeof(kDrawRoutines[0]);

}  // namespace

void Plot::RenderPlot(QPainter& painter) {
    ChartFrame* frames[] = {TrackFrame,     StackFrames[0], StackFrames[1], StackFrames[2],
                            FullFrame,      SkyFrame,       SnrElFrames[0], SnrElFrames[1]};
    for (ChartFrame* frame : frames) frame->BeginRendering();

    painter.setFont(Disp->font());
    painter.setPen(CColor[0]);
    painter.setBrush(QBrush(CColor[0]));

    const int level = Drag == 0 ? 1 : 0;
    // The table is indexed without a further check, so type 12 would read past its end. An unknown
    // type is logged and leaves the target with just its background.
    if (PlotType < 0 || PlotType >= kPlotTypes) {
        qCritical("Unable to draw the plot. An unknown plot type given: %d", PlotType);
        return;
    }
    kDrawRoutines[PlotType](this, painter, level);
}

// The reference returned is to the member Buff, so its content changes with the next call. Nothing
// is shown here: Refresh hands the pixmap to the display.
const QPixmap& Plot::RenderBuff() {
    // At least one pixel each way: a pixmap with a zero side is null and cannot be painted on.
    const QSize size(std::max(1, Disp->width()), std::max(1, Disp->height()));
    // The display gets its size from the window's layout, also after the
    // window's own resize (first show, tool bar changes): frames laid out
    // for another size are laid out again before drawing.
    QPoint topLeft, bottomRight;
    SkyFrame->GetArea(topLeft, bottomRight);
    // SkyFrame's far corner stands for the layout of the frames: at 800 x 600 with the display now
    // 800 x 570 the corners differ and UpdateSize runs. Below 10 pixels either way the old layout
    // stays.
    if (size.width() >= 10 && size.height() >= 10 && bottomRight != QPoint(size.width(), size.height())) UpdateSize();
    if (Buff.size() != size) Buff = QPixmap(size);
    // A new pixmap's pixels are undefined and a reused one holds the last plot, so it is filled,
    // and before a painter is active on it.
    Buff.fill(CColor[0].isValid() ? CColor[0] : QColor(Qt::white));
    QPainter painter(&Buff);
    RenderPlot(painter);
    return Buff;
}

void Plot::DrawOutlinedLabel(ChartFrame* frame, QPainter& painter, QPoint point, const QString& text,
                             int hAlign, int vAlign) {
    frame->DrawOutlinedTextAt(painter, point, text, CColor[2], CColor[0], hAlign, vAlign, 0);
}

void Plot::DrawOutlinedMark(ChartFrame* frame, QPainter& painter, QPoint point, int style,
                            const QColor& color, int size, int rotation) {
    frame->DrawOutlinedMarker(painter, point, style, color, CColor[0], size, rotation);
}

void Plot::DrawTimeSeriesLine(ChartFrame* frame, QPainter& painter, const double* x, const double* y,
                              int n, const QColor& color, int lineStyle) {
    for (int s = 0; s < n;) {
        // Starting at s + 1 gives a run at least one point, so the outer loop moves on. Axis
        // values 0, 30, 60, 500, 530 give the runs [0, 3) and [3, 5), as the step of 440 is over
        // 300.
        int e = s + 1;
        while (e < n && std::fabs(x[e] - x[e - 1]) <= 300.0) e++;
        frame->DrawPolyline(painter, x + s, y + s, e - s, color, lineStyle);
        s = e;
    }
}

void Plot::DrawTimeSeriesLine(ChartFrame* frame, QPainter& painter, const SolutionSeries& series,
                              const double* y, const QColor& color, int lineStyle) {
    // The axis as SeriesAxis made it last (made now if it never did).
    const double* x = series.Axis ? series.Axis.get() : SeriesAxis(series);
    const std::vector<int>& runs = series.AxisRuns;
    // Written as k + 1 < size() because size() - 1 would wrap around for an empty list. An empty
    // series has the single entry 0 and draws nothing.
    for (size_t k = 0; k + 1 < runs.size(); k++) {
        frame->DrawPolyline(painter, x + runs[k], y + runs[k], runs[k + 1] - runs[k], color, lineStyle);
    }
}

// ---------------------------------------------------------------- display refresh

void Plot::Refresh() {
    trace_log(3, "Refresh\n");
    // The signal goes out for a hidden window too, although its buffer is then not redrawn.
    emit RefreshRequested();
    if (isVisible()) {
        RenderBuff();
        Disp->setPixmap(Buff);
    }
}

void Plot::UpdatePlot() {
    trace_log(3, "UpdatePlot\n");
    UpdateInfo();
    Refresh();
}

void Plot::UpdateDisp() {
    trace_log(3, "UpdateDisp\n");
    // A buffer drawn before is sent as it stands, without a new drawing.
    if (Buff.isNull()) RenderBuff();
    emit PixmapUpdated(Buff);
}
