// Pointer, wheel, keys and dropped files on a window that is never shown
// (the QML plot view forwards its events the same way).
#include <gtest/gtest.h>

#include <QMimeData>
#include <QResizeEvent>
#include <QTest>

#include <cmath>

#include "chart_frame.h"
#include "plot_drawing_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// Feeds mouse, wheel, key and drop events to a plot window and checks the current solution, the
// centre and scale of its frames, the Drag state and the emitted signals. Events are delivered
// synchronously, so results can be read right after a call; only file loading has to be waited
// for. Apart from the drop test, each test starts from windowWithLayer, picks a plot type and
// compares the frames before and after. A press decides the Drag mode that the following moves act
// on, and the wheel works only after a drag, so the order of events matters.
void send(Plot& plot, QEvent& event) { QCoreApplication::sendEvent(&plot, &event); }

// A move is caused by no button, hence NoButton; the buttons kept down go into held, which is what
// tells a drag from a hover.
void move(Plot& plot, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
    send(plot, e);
}

// The delta is passed as the angle delta, where one notch of a common wheel is 120; the pixel
// delta stays empty.
void wheel(Plot& plot, QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(plot.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    send(plot, e);
}

// A single move covers the whole distance, so the window sees the drag as one step before the
// release.
void drag(Plot& plot, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(&plot, button, Qt::NoModifier, from);
    move(plot, to, button);
    QTest::mouseRelease(&plot, button, Qt::NoModifier, to);
}

// Centre and scale of a frame.
struct View {
    // Scales are data units per pixel: at 0.1 a shift of 30 pixels is 3 units.
    double cx, cy, sx, sy;
    // Exact on purpose: it is used to show that a frame was left alone, where not even a rounding
    // difference is acceptable.
    bool operator==(const View& o) const { return cx == o.cx && cy == o.cy && sx == o.sx && sy == o.sy; }
};
// Copies the numbers, so the result stays a snapshot while the frame goes on changing.
View view(const ChartFrame* f) { return {f->CenterX, f->CenterY, f->ScaleX, f->ScaleY}; }

QPoint areaCentre(const ChartFrame* f) {
    QPoint tl, br;
    f->GetArea(tl, br);
    return (tl + br) / 2;
}

const gnsstime_t kStart = gpst(2007, 11, 20, 18, 0, 0.0);

// A window with a layer of `n` solutions 1 s apart moving 2 m east each.
std::unique_ptr<Plot> windowWithLayer(const vexal::testing::TempDir& dir, int n = 20) {
    auto plot = sizedPlot(dir, 600, 400);
    setOriginN1(*plot);
    std::vector<LocalSolution> line;
    // Solution i lies i seconds after kStart and 2 * i metres east, so index 3 is at 6 m. The
    // tests derive their expected indexes and times from this.
    for (int i = 0; i < n; i++) line.push_back({double(i), 2.0 * i, 0.0, 0.0, 1});
    setLayer(*plot, 0, kStart, line);
    return plot;
}

}  // namespace

TEST(PlotPointer, PressOnATrackPointMakesItTheCurrentEpoch) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir, 5);
    plot->UpdateType(0);
    plot->TrackFrame->SetCenter(4.0, 0.0);
    // At 0.05 m per pixel neighbouring solutions are 2 / 0.05 = 40 pixels apart, so a click one
    // pixel off can only mean the fourth.
    plot->TrackFrame->SetScale(0.05, 0.05);
    SignalLog log(plot.get());
    QPoint at;
    plot->TrackFrame->PosToPixel(6.0, 0.0, at);  // the fourth solution
    const View before = view(plot->TrackFrame);

    // Without the current epoch shown the press picks nothing.
    plot->BtnShowTrack->setChecked(false);
    QTest::mouseClick(plot.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    EXPECT_EQ(plot->SolIndex[0], 0);
    EXPECT_TRUE(view(plot->TrackFrame) == before);
    // The signal is sent even though nothing was picked; the log is not cleared, so the second
    // click brings the count to 2.
    EXPECT_EQ(log.count("PointInfoUpdated"), 1);

    plot->BtnShowTrack->setChecked(true);
    QTest::mouseClick(plot.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    EXPECT_EQ(plot->SolIndex[0], 3);
    EXPECT_EQ(plot->Drag, 0);
    EXPECT_TRUE(view(plot->TrackFrame) == before);
    EXPECT_EQ(log.count("PointInfoUpdated"), 2);
}

TEST(PlotPointer, RightDragZoomsTheTrackByPowersOfTwo) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    plot->UpdateType(0);
    // With the current epoch hidden the press cannot pick a solution and starts a drag instead.
    plot->BtnShowTrack->setChecked(false);
    plot->TrackFrame->SetScale(0.1, 0.1);
    const QPoint from(300, 200);
    // The factor is 2^(dy / 100): 100 pixels down doubles the units per pixel, 100 up halves them,
    // and 50 down gives the square root of 2.
    const struct {
        int dy;
        double factor;
    } cases[] = {{100, 2.0}, {-100, 0.5}, {50, std::sqrt(2.0)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.dy);
        // Zooming multiplies the present scale, so each case has to start again from 0.1.
        plot->TrackFrame->SetScale(0.1, 0.1);
        QTest::mousePress(plot.get(), Qt::RightButton, Qt::NoModifier, from);
        move(*plot, from + QPoint(37, k.dy), Qt::RightButton);  // sideways: no effect
        EXPECT_DOUBLE_EQ(plot->TrackFrame->ScaleX, 0.1 * k.factor);
        EXPECT_DOUBLE_EQ(plot->TrackFrame->ScaleY, 0.1 * k.factor);
        EXPECT_EQ(plot->Drag, 11);
        QTest::mouseRelease(plot.get(), Qt::RightButton, Qt::NoModifier, from + QPoint(37, k.dy));
        EXPECT_EQ(plot->Drag, 0);
    }
    // A left drag pans: the data under the pointer follows it.
    plot->TrackFrame->SetCenter(0.0, 0.0);
    plot->TrackFrame->SetScale(0.1, 0.1);
    drag(*plot, Qt::LeftButton, from, from + QPoint(30, -20));
    // The pointer went 30 pixels right and 20 up. The centre moves against it in x, to -3, but to
    // -2 in y, because pixel rows grow downwards while the axis grows upwards.
    EXPECT_DOUBLE_EQ(plot->TrackFrame->CenterX, -30 * 0.1);
    EXPECT_DOUBLE_EQ(plot->TrackFrame->CenterY, -20 * 0.1);
}

// The fast drawing after a size change holds Drag up for a moment; a pointer
// moving over the plot then (a hover, no button held) is no drag.
TEST(PlotPointer, AMoveWithoutAButtonNeverPans) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    plot->DataLoaded = true;
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        plot->UpdateType(type);
        // Taken before the resize, so the size change too must leave centre and scale as they
        // were.
        const View track = view(plot->TrackFrame), east = view(plot->StackFrames[0]);
        const QSize old = plot->size(), now(old.width() + 10, old.height());
        plot->resize(now);
        // A hidden widget gets no resize event from resize() until it is shown, so the event is
        // sent by hand.
        QResizeEvent resize(now, old);
        send(*plot, resize);
        // Guards the test: with Drag at 0 the moves below would prove nothing.
        ASSERT_NE(plot->Drag, 0);
        move(*plot, QPoint(250, 150), Qt::NoButton);
        // A second, different point: had the first move merely set a starting position, this one
        // would reveal the pan.
        move(*plot, QPoint(120, 60), Qt::NoButton);
        EXPECT_TRUE(view(plot->TrackFrame) == track);
        EXPECT_TRUE(view(plot->StackFrames[0]) == east);
    }
}

TEST(PlotPointer, WheelZoomsThePaneUnderTheWheel) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    plot->UpdateType(1);
    plot->FitTime();
    plot->BtnShowTrack->setChecked(false);
    // The factor is 2^(-delta / 1200): one notch of 120 gives about 0.933, fewer units per pixel
    // and so a closer view, while -240 gives 2^0.2, about 1.149.
    const double f = std::pow(2.0, -0.1);
    View panes[3];
    const auto keep = [&] {
        for (int i = 0; i < 3; i++) panes[i] = view(plot->StackFrames[i]);
    };

    // Before any drag the wheel does nothing.
    keep();
    wheel(*plot, areaCentre(plot->StackFrames[2]), 120);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(view(plot->StackFrames[i]) == panes[i]);

    // A drag in the top pane, then the wheel over the bottom one: the bottom
    // pane's value axis only.
    const QPoint top = areaCentre(plot->StackFrames[0]);
    drag(*plot, Qt::LeftButton, top, top + QPoint(0, 10));
    // Taken again because the drag itself may have panned the panes; only the wheel's effect is to
    // be compared.
    keep();
    wheel(*plot, areaCentre(plot->StackFrames[2]), 120);
    for (int i = 0; i < 2; i++) EXPECT_TRUE(view(plot->StackFrames[i]) == panes[i]) << i;
    EXPECT_DOUBLE_EQ(plot->StackFrames[2]->ScaleY, panes[2].sy * f);
    EXPECT_EQ(plot->StackFrames[2]->ScaleX, panes[2].sx);

    // On the time labels below the panes: the time axis of all.
    keep();
    QPoint tl, br;
    plot->StackFrames[2]->GetArea(tl, br);
    // Five pixels below the bottom pane's area, midway across, so the point lies in no pane.
    wheel(*plot, QPoint((tl.x() + br.x()) / 2, br.y() + 5), -240);
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(plot->StackFrames[i]->ScaleX, panes[i].sx * std::pow(2.0, 0.2));
        EXPECT_EQ(plot->StackFrames[i]->ScaleY, panes[i].sy);
    }
    // The full frame shares the time scale of the panes, so it is expected to follow from the
    // scale of pane 0.
    EXPECT_DOUBLE_EQ(plot->FullFrame->ScaleX, panes[0].sx * std::pow(2.0, 0.2));

    // After the pointer left the window: nothing.
    QEvent leave(QEvent::Leave);
    send(*plot, leave);
    keep();
    wheel(*plot, areaCentre(plot->StackFrames[2]), 120);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(view(plot->StackFrames[i]) == panes[i]);
}

TEST(PlotPointer, FixedViewDragSlidesTheTimeCursorToTheEdgesOnly) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    plot->UpdateType(1);
    plot->FitTime();
    plot->MenuFixHoriz->setChecked(true);
    const QPoint from = areaCentre(plot->StackFrames[0]);
    const int width = plot->StackFrames[0]->Width;
    const View before = view(plot->StackFrames[0]);
    // The cursor runs from -1 to 1 across the pane, so a drag moves it by 2 * dx / width: a
    // quarter of the width gives 0.5, a full width would give 2 and is held at 1.
    const struct {
        int dx;
        double cursor;
    } cases[] = {{width / 4, 0.5}, {width, 1.0}, {2 * width, 1.0}, {-width, -1.0}, {0, 0.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.dx);
        // Back to the middle, so that no case builds on the position the last one left.
        plot->TimeCursorPos = 0.0;
        QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, from);
        // The one pixel of vertical movement makes the case with dx 0 a real move as well.
        move(*plot, from + QPoint(k.dx, 1), Qt::LeftButton);
        // width / 4 drops up to three quarters of a pixel, hence the tolerance.
        EXPECT_NEAR(plot->TimeCursorPos, k.cursor, 0.01);
        QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(k.dx, 1));
        EXPECT_EQ(plot->StackFrames[0]->CenterX, before.cx);
    }
}

TEST(PlotPointer, CursorHandleSnapsToTheFirstEpochAtOrAfterThePointer) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    plot->UpdateType(1);
    plot->BtnShowTrack->setChecked(true);

    // The target is the first solution not before the pointer: 12.4 gives 13. Past the end it is
    // the last one, 19, and before the start the first, which is 0 in the plain buffer but 9 in
    // the ring, where older epochs have been overwritten.
    const struct {
        bool ring;       // the layer in a ring buffer that has wrapped
        double pointer;  // seconds after the start
        double snapped;  // time of the solution made current
    } cases[] = {{false, 12.4, 13.0}, {false, 11.9, 12.0}, {false, 40.0, 19.0}, {false, -5.0, 0.0},
                 {true, 14.4, 15.0}, {true, 3.0, 9.0},    {true, 40.0, 19.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ring << " " << k.pointer);
        auto* buf = &plot->SolData[0];
        // The buffer already holds the layer from windowWithLayer, so it is released before being
        // set up anew.
        freesolbuf(buf);
        initsolbuf(buf, k.ring ? 1 : 0, k.ring ? 12 : 0);
        for (int i = 0; i < 20; i++) {
            double r[3];
            ecefFromEnu(plot->OPos, 2.0 * i, 0.0, 0.0, r);
            addSolution(buf, gnsstime_add(kStart, i), r, 1);
        }
        // A ring of 12 slots holds 11 solutions, as one slot stays free to tell full from empty.
        // Of the 20 added, those at 9 to 19 s remain.
        ASSERT_EQ(buf->n, k.ring ? 11 : 20);
        if (k.ring) {
            // Once wrapped, the oldest solution no longer sits in slot 0, so an index used without
            // getsol would find the wrong epoch.
            ASSERT_NE(buf->start, 0);
        }
        // The ring covers a shorter span than the plain buffer, so the time axis is fitted after
        // the refill and before any pixel position is computed.
        plot->FitTime();
        plot->SolIndex[0] = 2;
        ChartFrame* top = plot->StackFrames[0];
        double xl[2], yl[2];
        top->GetLimits(xl, yl);
        QPoint handle, to;
        // The handle sits on the top edge of the top pane at the time of the current solution,
        // index 2; in the ring that is the epoch at 11 s.
        top->PosToPixel(plot->TimeToAxis(getsol(buf, 2)->time), yl[1], handle);
        top->PosToPixel(plot->TimeToAxis(gnsstime_add(kStart, k.pointer)), 0.0, to);
        QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, handle + QPoint(2, 3));
        // Makes sure the press, a few pixels off, caught the handle; otherwise the move would test
        // an ordinary drag.
        ASSERT_EQ(plot->Drag, 20);
        move(*plot, to, Qt::LeftButton);
        QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, to);
        const auto* current = getsol(buf, plot->SolIndex[0]);
        ASSERT_NE(current, nullptr);
        EXPECT_NEAR(gnsstime_diff(current->time, kStart), k.snapped, 1e-9);
    }
}

TEST(PlotPointer, ArrowKeysPanAndZoom) {
    vexal::testing::TempDir dir;
    auto plot = windowWithLayer(dir);
    const double z = 1.05;
    enum Frames { Track, Stack, Full };
    // An arrow pans 10 pixels, with Shift 1; Ctrl scales by z for Down and Left and by 1 / z for
    // Up and Right, on both axes of the track but only along the arrow's axis elsewhere. Alt does
    // nothing. On the track fixHoriz alone stops panning, while on the panes fixVert stops the
    // vertical arrows.
    const struct {
        int type, key;
        Qt::KeyboardModifiers mods;
        bool fixHoriz, fixVert;
        Frames frames;
        double dcx, dcy, fsx, fsy;  // centre moves in pixels, scale factors
    } cases[] = {
        {0, Qt::Key_Up, Qt::NoModifier, false, false, Track, 0, 10, 1, 1},
        {0, Qt::Key_Up, Qt::ShiftModifier, false, false, Track, 0, 1, 1, 1},
        {0, Qt::Key_Left, Qt::NoModifier, false, false, Track, -10, 0, 1, 1},
        {0, Qt::Key_Right, Qt::ShiftModifier, false, false, Track, 1, 0, 1, 1},
        {0, Qt::Key_Down, Qt::ControlModifier, false, false, Track, 0, 0, z, z},
        {0, Qt::Key_Up, Qt::ControlModifier, false, false, Track, 0, 0, 1 / z, 1 / z},
        {0, Qt::Key_Up, Qt::AltModifier, false, false, Track, 0, 0, 1, 1},
        {0, Qt::Key_Down, Qt::NoModifier, true, false, Track, 0, 0, 1, 1},
        {1, Qt::Key_Down, Qt::NoModifier, false, false, Stack, 0, -10, 1, 1},
        {1, Qt::Key_Up, Qt::NoModifier, false, true, Stack, 0, 0, 1, 1},
        {2, Qt::Key_Right, Qt::NoModifier, false, false, Stack, 10, 0, 1, 1},
        {3, Qt::Key_Left, Qt::ControlModifier, false, false, Stack, 0, 0, z, 1},
        {4, Qt::Key_Up, Qt::ControlModifier, false, false, Stack, 0, 0, 1, 1 / z},
        {8, Qt::Key_Right, Qt::ControlModifier, false, false, Full, 0, 0, 1 / z, 1},
        {6, Qt::Key_Up, Qt::ShiftModifier, false, false, Full, 0, 1, 1, 1},
        {9, Qt::Key_Left, Qt::NoModifier, true, false, Full, 0, 0, 1, 1},
        {7, Qt::Key_Up, Qt::ControlModifier, false, false, Track, 0, 0, 1, 1},
        {11, Qt::Key_Left, Qt::NoModifier, false, false, Full, 0, 0, 1, 1},
    };
    SignalLog log(plot.get());
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " key " << k.key << " mods " << int(k.mods));
        plot->PlotType = k.type;
        plot->MenuFixHoriz->setChecked(k.fixHoriz);
        plot->MenuFixVert->setChecked(k.fixVert);
        QVector<ChartFrame*> frames;
        if (k.frames == Track) frames = {plot->TrackFrame};
        if (k.frames == Stack) frames = {plot->StackFrames[0], plot->StackFrames[1], plot->StackFrames[2]};
        if (k.frames == Full) frames = {plot->FullFrame};
        // Distinct scales, so that a wrong axis or frame shows.
        for (int i = 0; i < frames.size(); i++) {
            frames[i]->SetCenter(100.0, 50.0);
            frames[i]->SetScale(2.0, 0.5 + i);
        }
        QVector<View> before;
        for (ChartFrame* f : frames) before.append(view(f));
        // Cleared after the setup, so that only signals caused by the key are counted.
        log.clear();
        QTest::keyClick(plot.get(), Qt::Key(k.key), k.mods);
        for (int i = 0; i < frames.size(); i++) {
            const View& b = before[i];
            const View a = view(frames[i]);
            EXPECT_DOUBLE_EQ(a.cx, b.cx + k.dcx * b.sx) << i;
            // Pixel steps turn into data units by each frame's own scale: Down moves pane 0 from
            // 50 to 45 but pane 2, with scale 2.5, from 50 to 25.
            EXPECT_DOUBLE_EQ(a.cy, b.cy + k.dcy * b.sy) << i;
            // The stacked panes take the x scale of the last one.
            EXPECT_DOUBLE_EQ(a.sx, (k.frames == Stack ? before[2].sx : b.sx) * k.fsx) << i;
            EXPECT_DOUBLE_EQ(a.sy, b.sy * k.fsy) << i;
        }
        // One refresh is expected even where the key changes nothing, as with a fixed axis or type
        // 11; only Alt leaves the plot undrawn.
        EXPECT_EQ(log.count("RefreshRequested"), k.mods == Qt::AltModifier ? 0 : 1);
    }
}

TEST(PlotPointer, DroppedFilesAreReadByKind) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    const QString obs = QString::fromStdString(vexal::testing::data_path(std::string(kUofc) + "nw2_3240.07o"));
    // The JPEG files are never created: the cases check only where the names end up, and the list
    // keeps them although there is nothing to read.
    const QString a = QString::fromStdString(dir.file("a.jpg")), b = QString::fromStdString(dir.file("b.jpeg"));
    const QString caps = QString::fromStdString(dir.file("x.JPG"));
    const auto drop = [](Plot& plot, const QStringList& files) { EXPECT_TRUE(dropFiles(plot, files)); };

    // Observations go to ObsFiles, while several JPEGs or a single .JPG in capitals count as
    // solutions, unlike the lone a.jpg further down. While connected, a drop starts no loading and
    // both lists stay empty.
    const struct {
        QStringList files;
        int connected;
        QStringList solutions;  // the file list of layer 1 afterwards
        bool observations;
    } cases[] = {
        {{obs}, 0, {}, true},
        {{a, b}, 0, {a, b}, false},
        {{caps}, 0, {caps}, false},
        {{QString::fromStdString(fixture.solution)}, 1, {}, false},
        {{obs}, 1, {}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files.join(" ").toStdString());
        auto plot = sizedPlot(dir, 400, 300);
        plot->ConnectState = k.connected;
        SignalLog log(plot.get());
        drop(*plot, k.files);
        // Loading goes on after the drop returns, so the lists are read only once the window is
        // idle.
        ASSERT_TRUE(waitIdle(*plot));
        EXPECT_EQ(plot->SolFiles[0], k.solutions);
        EXPECT_EQ(plot->ObsFiles, k.observations ? k.files : QStringList());
        EXPECT_EQ(log.count("LoadingStarted"), k.connected ? 0 : 1);
    }

    // One JPEG on the ground track is a map image, not a solution.
    auto plot = sizedPlot(dir, 400, 300);
    plot->PlotType = 0;
    drop(*plot, {a});
    EXPECT_TRUE(plot->SolFiles[0].isEmpty());

    // Data that are not a list of files are refused at the door.
    QMimeData text;
    // The event keeps just a pointer to these data, so they must outlive it.
    text.setText("not files");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}
