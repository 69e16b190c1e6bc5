// Rendering dispatch, display refresh, resizing and the window's dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

#include <functional>

#include <mutex>

#include "chart_frame.h"
#include "dialogs/span_dialog.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "trace_capture.h"

using namespace plot_test;

namespace {

// Critical messages of Qt's message system while the object lives.
class CriticalLog {
public:
    // Empties the shared list first, so every object starts without the messages of an earlier
    // one. The handler has to be a plain function pointer, so the lambda captures nothing and
    // reaches the list through the static function. While it is installed, messages of other types
    // are dropped.
    CriticalLog() {
        messages().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg) messages() << text;
        });
    }
    // Puts back the handler found at construction, so objects whose lives overlap must end in
    // reverse order.
    ~CriticalLog() { qInstallMessageHandler(previous); }
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

private:
    QtMessageHandler previous;
};

// Renders like the plot view does and reports the level the draw routine
// was given (from its trace line), -1 when none ran.
int renderedLevel(Plot& plot, QImage* image = nullptr) {
    QImage local(200, 100, QImage::Format_RGB32);
    QImage& target = image ? *image : local;
    // The capture has to exist before the drawing starts, since the level is known only from the
    // line traced during it.
    TraceCapture trace(3);
    {
        QPainter painter(&target);
        plot.RenderPlot(painter);
    }
    const std::string text = trace.text();
    // Level 0 is looked for first, so a trace holding both levels counts as 0.
    if (text.find("level=0") != std::string::npos) return 0;
    if (text.find("level=1") != std::string::npos) return 1;
    return -1;
}

// Accepts the next modal dialog after running `change` on it.
void acceptNextDialog(std::function<void(QDialog*)> change) {
    // To be called before the code that opens the dialog. `change` is captured by value because it
    // runs after this function has returned.
    whenModal<QDialog>([change](QDialog* dialog) {
        change(dialog);
        dialog->accept();
    });
}

}  // namespace

TEST(PlotRendering, DispatchByTypeAndLevel) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Indexed by plot type: types 1 to 3 share one routine, and the twelve entries match the
    // loop's bound.
    const char* routines[] = {"DrawTrk", "DrawSol", "DrawSol", "DrawSol", "DrawNsat",  "DrawRes",
                              "DrawObs", "DrawSky", "DrawDop", "DrawSnr", "DrawSnrE", "DrawSnrS"};
    const QStringList before = widgetSnapshot(*plot);
    SignalLog log(plot.get());
    for (int type = 0; type < 12; type++) {
        plot->PlotType = type;
        // Any nonzero drag state must give level 0 and only 0 gives level 1, so 1 and 11 expect
        // the same text.
        for (int drag : {0, 1, 11}) {
            plot->Drag = drag;
            QImage image(200, 100, QImage::Format_RGB32);
            TraceCapture trace(3);
            {
                QPainter painter(&image);
                plot->RenderPlot(painter);
            }
            const std::string text = trace.text();
            EXPECT_NE(text.find(std::string(routines[type]) + ": level=" + (drag ? "0" : "1")), std::string::npos)
                << type << " " << drag << ": " << text;
        }
    }
    plot->Drag = 0;
    // Checked once after all 36 renderings: none of them may emit a signal or change a widget.
    EXPECT_TRUE(log.names.isEmpty()) << log.names.join(' ').toStdString();
    EXPECT_EQ(widgetSnapshot(*plot), before);
}

TEST(PlotRendering, UnknownTypeDrawsNothing) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SignalLog log(plot.get());
    // The values just outside the valid range 0 to 11, one on each side.
    for (int type : {12, -1}) {
        plot->PlotType = type;
        QImage image(120, 80, QImage::Format_RGB32);
        // An unusual fill colour makes even a plain background fill show up as a change.
        image.fill(QColor(10, 200, 30));
        const QImage untouched = image.copy();
        // Made anew for each type, so the list compared below holds the messages of this rendering
        // alone.
        CriticalLog critical;
        {
            QPainter painter(&image);
            plot->RenderPlot(painter);
        }
        EXPECT_EQ(CriticalLog::messages(),
                  QStringList{QStringLiteral("Unable to draw the plot. An unknown plot type given: %1").arg(type)});
        EXPECT_EQ(image, untouched);
    }
    EXPECT_TRUE(log.names.isEmpty());
}

TEST(PlotRendering, TimeSeriesLinesBreakAtGaps) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    ChartFrame frame(plot->Disp);
    frame.SetSize(500, 100);
    const double xlim[2] = {-10.0, 500.0}, ylim[2] = {-1.0, 1.0};
    frame.SetLimits(xlim, ylim);
    const double y[4] = {0.0, 0.0, 0.0, 0.0};
    // The break needs a step of more than 300 s: from 100 to 401 is 301 s and gives two pieces,
    // from 100 to 400 is exactly 300 s and stays one line. No points give no line at all.
    const struct {
        double x[4];
        int n, polylines;
    } cases[] = {{{0, 100, 401, 450}, 4, 2}, {{0, 100, 400, 450}, 4, 1}, {{0, 0, 0, 0}, 0, 0}};
    for (const auto& c : cases) {
        RecordingDevice device(500, 100);
        {
            QPainter painter(&device);
            plot->DrawTimeSeriesLine(&frame, painter, c.x, y, c.n, Qt::red, 0);
        }
        int lines = 0;
        // A piece of two points may reach the device as a line or as a polyline, so both kinds
        // count as one.
        for (const Drawn& d : device.drawn()) lines += d.kind == Drawn::Polyline || d.kind == Drawn::Line;
        EXPECT_EQ(lines, c.polylines) << c.x[2];
    }
}

TEST(PlotRefresh, OneRequestPerRefresh) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SignalLog log(plot.get());
    plot->Refresh();
    EXPECT_EQ(log.names, QStringList{"RefreshRequested"});
    plot->UpdatePlot();
    // The log is not cleared in between, so the second entry is the one request that UpdatePlot
    // adds.
    EXPECT_EQ(log.names, QStringList({"RefreshRequested", "RefreshRequested"}));
    // A paint event sends the image and leaves the display alone.
    log.clear();
    const QStringList before = widgetSnapshot(*plot);
    QPixmap sent;
    QObject::connect(plot.get(), &Plot::PixmapUpdated, [&sent](QPixmap p) { sent = p; });
    QPaintEvent paint(QRect(0, 0, 10, 10));
    // sendEvent delivers at once, so the signal and its pixmap can be checked without waiting.
    QCoreApplication::sendEvent(plot.get(), &paint);
    EXPECT_EQ(log.names, QStringList{"PixmapUpdated"});
    EXPECT_FALSE(sent.isNull());
    EXPECT_EQ(widgetSnapshot(*plot), before);
}

TEST(PlotRefresh, ShownWindowKeepsItsImage) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Qt treats the window as visible, but nothing appears on the screen.
    plot->setAttribute(Qt::WA_DontShowOnScreen);
    plot->show();
    ASSERT_TRUE(waitFor([&] { return plot->isVisible(); }));
    plot->UpdateColor();
    plot->UpdateSize();
    plot->Refresh();
    ASSERT_FALSE(plot->Buff.isNull());
    EXPECT_EQ(plot->Buff.size(), plot->Disp->size());
    EXPECT_EQ(plot->Disp->pixmap(Qt::ReturnByValue).size(), plot->Disp->size());
    EXPECT_EQ(plot->Buff.toImage().pixelColor(0, 0), plot->CColor[0]);
    plot->hide();
}

TEST(PlotRefresh, ResizesDrawFastThenFullOnce) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadSol({QString::fromStdString(fixture.solution)}, 0);
    ASSERT_TRUE(waitIdle(*plot));
    ASSERT_TRUE(plot->DataLoaded);

    // The plot view repaints on every size change and on every request.
    std::vector<int> requested;
    // Connected after loading, so requests made while reading are not counted. Rendering inside
    // the slot records the level in force at the moment of the request.
    QObject::connect(plot.get(), &Plot::RefreshRequested, [&] { requested.push_back(renderedLevel(*plot)); });
    std::vector<int> duringResize;
    for (int i = 0; i < 3; i++) {
        const QSize old = plot->size(), now(900 + 10 * i, 600);
        plot->resize(now);
        QResizeEvent event(now, old);
        // Qt holds back resize events of a widget that is not shown, so the event is sent by hand.
        // The widths 900, 910 and 920 make each one a real change.
        QCoreApplication::sendEvent(plot.get(), &event);
        duringResize.push_back(renderedLevel(*plot));
    }
    EXPECT_EQ(duringResize, std::vector<int>({0, 0, 0}));
    // The loop never returns to the event loop, so no timer can have fired yet.
    EXPECT_TRUE(requested.empty());
    ASSERT_TRUE(waitFor([&] { return !requested.empty(); }));
    // Leaves time for a surplus request to arrive: three resizes must end in exactly one drawing
    // at the full level.
    QTest::qWait(500);
    EXPECT_EQ(requested, std::vector<int>{1});
    EXPECT_EQ(plot->Drag, 0);

    // The same size again does nothing.
    QResizeEvent same(plot->size(), plot->size());
    QCoreApplication::sendEvent(plot.get(), &same);
    EXPECT_FALSE(plot->ResizeTimer.isActive());
}

TEST(PlotDialogs, OptionsAcceptedReadTheNewTleFile) {
    VEXAL_DATA_FILE(tle, "tle/gps-ops_2014-10-29.txt");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    ASSERT_EQ(plot->TleData.n, 0);
    // The path changes while the dialog is open, so the menu handler sees one value before it and
    // another after.
    acceptNextDialog([&plot, &tle](QDialog*) { plot->TleFile = QString::fromStdString(tle); });
    plot->MenuOptionsClick();
    EXPECT_EQ(plot->TleData.n, 31);
    // The options were written on OK.
    auto again = makePlot(dir);
    EXPECT_EQ(again->TleFile, QString::fromStdString(tle));

    // A cancelled dialog changes nothing.
    whenModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    plot->TleFile = "other.txt";
    plot->MenuOptionsClick();
    EXPECT_EQ(plot->TleData.n, 31);
}

TEST(PlotDialogs, TimeSpanReloadsOnlyWhenChanged) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadSol({QString::fromStdString(fixture.solution)}, 0);
    ASSERT_TRUE(waitIdle(*plot));
    // The number of epochs without thinning, the measure for the last check.
    const int all = plot->SolData[0].n;
    SignalLog log(plot.get());

    acceptNextDialog([](QDialog*) {});
    plot->MenuTimeClick();
    EXPECT_EQ(log.count("LoadingStarted"), 0);  // unchanged: no reload
    EXPECT_EQ(gnsstime_diff(plot->TimeStart, getsol(&plot->SolData[0], 0)->time), 0.0);

    acceptNextDialog([](QDialog* d) {
        // The cast is unchecked and holds only because MenuTimeClick opens a SpanDialog.
        auto* span = static_cast<SpanDialog*>(d);
        span->UseInterval = 1;
        span->Interval = 10.0;
    });
    plot->MenuTimeClick();
    // The log still covers the first dialog, so a count of 1 means that only the changed interval
    // caused a reload.
    EXPECT_EQ(log.count("LoadingStarted"), 1);
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->TimeEna[2], 1);
    // The 10 s interval must thin the data clearly: of 1000 epochs, for example, fewer than 200
    // may remain.
    EXPECT_LT(plot->SolData[0].n, all / 5);
}
