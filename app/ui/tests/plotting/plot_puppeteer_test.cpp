// The plot window bridge on a hidden plot window: loading, statistics and
// time range of a solution file written here, the first sizing, selectors,
// layer errors and event forwarding. The window is never shown and no dialog
// opens.

#include "desktop_test_support.h"
#include "plot_bridge_support.h"
#include "chart_frame.h"
#include "plot/plot.h"
#include "plotting/impl/plot_puppeteer_impl.h"
#include "plotting/plots_friend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>

using desktop_testing::LogRecorder;
using desktop_testing::SquareWalk;
using plotting::PlotPuppeteer;
using plotting::PlotsFriend;
using plotting::SolutionQuality;
using plotting::TimeRange;
using plotting::impl::PlotPuppeteerImpl;

namespace {

// A puppeteer over a hidden plot window that the test can look into.
struct Bridge {
    // Non-owning view of the window. Ownership goes through PlotsFriend into the puppeteer, so
    // this pointer may be used only while puppeteer lives.
    Plot* plot = nullptr;
    std::unique_ptr<PlotPuppeteerImpl> puppeteer;

    Bridge() {
        auto window = std::make_unique<Plot>(nullptr);
        // The raw pointer has to be taken before the window is moved away, because std::move
        // leaves the unique_ptr null.
        plot = window.get();
        puppeteer = std::make_unique<PlotPuppeteerImpl>(std::make_unique<PlotsFriend>(std::move(window)));
    }

    // Loads and waits for the end of the read.
    bool load(const QStringList& files) {
        // The spy is connected before loadFiles. wait() counts only signals that arrive after it
        // is called, so a list that starts no read would block for the full minute and then return
        // false.
        QSignalSpy finished(puppeteer.get(), &PlotPuppeteer::loadingFinished);
        puppeteer->loadFiles(files);
        return finished.wait(60000);
    }
};

// Checks each top-level widget of the application, not only dialogs. The Plot is built without a
// parent, so a plot window that became visible fails this check too.
bool noDialogShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) return false;
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so the files and recorded messages of one test
// never reach another. The recorder also outlives the Bridge that a test body creates, since
// locals are destroyed first.
class PlotBridge : public ::testing::Test {
protected:
    vexal::testing::TempDir dir;
    LogRecorder log;
};

TEST_F(PlotBridge, LoadsTheSquareWithItsStatisticsAndTimeRange) {
    const SquareWalk walk = desktop_testing::writeSquareWalk(dir.path());
    Bridge bridge;
    // The spies are connected before the first load so that they record the whole sequence,
    // including anything the empty list might cause.
    QSignalSpy started(bridge.puppeteer.get(), &PlotPuppeteer::loadingStarted);
    QSignalSpy types(bridge.puppeteer.get(), &PlotPuppeteer::plotTypesChanged);
    QSignalSpy fix(bridge.puppeteer.get(), &PlotPuppeteer::fixSolutionsChanged);
    QSignalSpy flt(bridge.puppeteer.get(), &PlotPuppeteer::floatSolutionsChanged);
    QSignalSpy single(bridge.puppeteer.get(), &PlotPuppeteer::singleSolutionsChanged);
    QSignalSpy baseline(bridge.puppeteer.get(), &PlotPuppeteer::baselineLengthChanged);
    QSignalSpy range(bridge.puppeteer.get(), &PlotPuppeteer::timeRangeChanged);

    // An empty list starts nothing.
    bridge.puppeteer->loadFiles({});
    // Runs whatever the empty call may have queued. Without this, a count of zero could just mean
    // that the start had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(bridge.plot->SolFiles[0].isEmpty());

    ASSERT_TRUE(bridge.load({walk.path}));
    // Exactly one start for the two loadFiles calls, so the empty list contributed none, not even
    // a late one.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(bridge.plot->SolFiles[0], QStringList{walk.path});
    ASSERT_FALSE(types.isEmpty());
    // Only the last emission matters, because the signal may fire more than once during a load.
    // Its first argument is the list of display names and its second is an index, 0 for the ground
    // track.
    EXPECT_EQ(types.last().at(0).toStringList(),
              (QStringList{"Ground track", "Position", "Velocity", "Acceleration", "Number of satellites"}));
    EXPECT_EQ(types.last().at(1).toInt(), 0);

    // 100 fixed, 10 float and 3 single epochs of 113, as the window rounds
    // their shares to one decimal.
    struct Row {
        // A pointer, because a QSignalSpy is a QObject and cannot be copied into the row.
        QSignalSpy* spy;
        double percentage;
        int number;
    };
    // Worked shares: 100/113 = 88.496 %, 10/113 = 8.850 % and 3/113 = 2.655 %, which round to
    // 88.5, 8.8 and 2.7. The counts are the exact epochs and are not derived from the rounded
    // shares.
    for (const Row& row : {Row{&fix, 88.5, 100}, Row{&flt, 8.8, 10}, Row{&single, 2.7, 3}}) {
        ASSERT_FALSE(row.spy->isEmpty());
        const auto quality = row.spy->last().at(0).value<SolutionQuality>();
        EXPECT_DOUBLE_EQ(quality.percentage, row.percentage);
        EXPECT_EQ(quality.number, row.number);
    }
    // A file without a base position has no baseline: none is shown (not 0 km).
    ASSERT_FALSE(baseline.isEmpty());
    EXPECT_EQ(baseline.last().at(0).toString(), QString());
    ASSERT_FALSE(range.isEmpty());
    const auto timeRange = range.last().at(0).value<TimeRange>();
    EXPECT_EQ(timeRange.start, walk.firstEpoch);
    EXPECT_EQ(timeRange.end, walk.lastEpoch);
    EXPECT_EQ(timeRange.format, QStringLiteral("GPST"));

    // Index 1 is "Position" in the list checked above. Both the selector and the type the window
    // holds must follow, or the two would disagree about what is drawn.
    bridge.puppeteer->setPlotType(1);
    EXPECT_EQ(bridge.plot->PlotTypeS->currentIndex(), 1);
    EXPECT_EQ(bridge.plot->PlotType, 1);

    // The second solution always goes to layer 1.
    const SquareWalk second = desktop_testing::writeSquareWalk(dir.path(), "second.pos");
    // Bridge::load wraps loadFiles only, so addLayer needs its own spy, again connected before the
    // call.
    QSignalSpy finished(bridge.puppeteer.get(), &PlotPuppeteer::loadingFinished);
    bridge.puppeteer->addLayer(second.path);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(bridge.plot->SolFiles[1], QStringList{second.path});
    // Adding a layer must leave the files of layer 0 as they were, unlike a new load.
    EXPECT_EQ(bridge.plot->SolFiles[0], QStringList{walk.path});
    EXPECT_TRUE(bridge.puppeteer->isLayerEnabled(1));

    EXPECT_FALSE(bridge.plot->isVisible());
    EXPECT_TRUE(noDialogShown());
}

// A mixed list is not split by file type: a single observation file decides the route for the
// solution file beside it as well.
TEST_F(PlotBridge, AnObservationFileSendsTheWholeListToTheRinexReader) {
    VEXAL_DATA_FILE(rover, "relative/gogps_yamatogawa_2010-006_1Hz/yamatogawa_rover.obs");
    const SquareWalk walk = desktop_testing::writeSquareWalk(dir.path());
    Bridge bridge;
    QSignalSpy types(bridge.puppeteer.get(), &PlotPuppeteer::plotTypesChanged);
    QSignalSpy observationTypes(bridge.puppeteer.get(), &PlotPuppeteer::observationTypesChanged);
    ASSERT_TRUE(bridge.load({QString::fromStdString(rover), walk.path}));

    // The .pos file is in the list, yet layer 0 stays empty and both names end up in ObsFiles,
    // which shows that the solution reader was never given it.
    EXPECT_TRUE(bridge.plot->SolFiles[0].isEmpty());
    EXPECT_EQ(bridge.plot->ObsFiles.size(), 2);
    ASSERT_FALSE(types.isEmpty());
    const QStringList list = types.last().at(0).toStringList();
    // The joined list is printed on failure, so the log shows which types were offered instead.
    EXPECT_TRUE(list.contains("Satellite Visibility")) << list.join('|').toStdString();
    EXPECT_TRUE(list.contains("Skyplot"));
    EXPECT_FALSE(observationTypes.isEmpty());
    EXPECT_FALSE(bridge.plot->isVisible());
}

TEST_F(PlotBridge, FirstResizeSetsTheWindowUpOnce) {
    Bridge bridge;
    QSignalSpy changed(bridge.puppeteer.get(), &PlotPuppeteer::plotChanged);
    // -1 is the value before the set-up. The first resize moves it to 0, which makes it a usable
    // sign of whether the set-up has run.
    EXPECT_EQ(bridge.plot->PointerPos[0], -1);

    bridge.puppeteer->resize(QSize(640, 480));
    EXPECT_EQ(bridge.plot->Disp->size(), QSize(640, 480));
    // The minimum follows the size, so a layout of the hidden window cannot shrink the display
    // below what was asked for.
    EXPECT_EQ(bridge.plot->Disp->minimumSize(), QSize(640, 480));
    EXPECT_EQ(bridge.plot->PointerPos[0], 0);
    EXPECT_EQ(bridge.plot->PointerPos[1], 0);
    EXPECT_EQ(changed.count(), 1);  // the set-up's refresh
    // The frames were laid out for the display's size.
    QPoint topLeft, bottomRight;
    // GetArea fills both points by reference. A bottom right of (640, 480) shows that the frame
    // was laid out after the display got its size, not before.
    bridge.plot->TrackFrame->GetArea(topLeft, bottomRight);
    EXPECT_EQ(bottomRight, QPoint(640, 480));

    // Later sizes only resize the display.
    bridge.plot->PointerPos[0] = 7;
    bridge.puppeteer->resize(QSize(300, 200));
    EXPECT_EQ(bridge.plot->Disp->size(), QSize(300, 200));
    EXPECT_EQ(bridge.plot->PointerPos[0], 7);
    EXPECT_EQ(changed.count(), 1);

    // Widgets are the UI thread's: a call from another thread changes
    // nothing and says so.
    std::thread other([&] { bridge.puppeteer->resize(QSize(50, 50)); });
    // The join comes before the checks, so the other thread has finished with the bridge and its
    // message is already recorded.
    other.join();
    EXPECT_EQ(bridge.plot->Disp->size(), QSize(300, 200));
    EXPECT_EQ(log.texts(QtCriticalMsg, "PlotPuppeteer").size(), 1);
    EXPECT_FALSE(bridge.plot->isVisible());
}

TEST_F(PlotBridge, SelectorsAndLayerErrors) {
    Bridge bridge;
    struct {
        // Each row pairs a quality flag with the expected index in the selector. Flag 3 goes to
        // index 5, and flags without an entry go to 0. The order counts: 7 comes right after 3, so
        // the index has to move from 5 back to 0 and cannot pass by staying where it was.
        int flag;
        int index;
    } const flags[] = {{3, 5}, {7, 0}, {1, 1}, {2, 2}, {0, 0}, {-1, 0}};
    for (const auto& row : flags) {
        bridge.puppeteer->setQualityFlag(row.flag);
        EXPECT_EQ(bridge.plot->QFlag->currentIndex(), row.index) << "flag " << row.flag;
    }
    // The initial button states are read instead of assumed, so the checks below hold whatever the
    // window starts with.
    const bool sol1 = bridge.plot->BtnSol1->isChecked();
    const bool sol2 = bridge.plot->BtnSol2->isChecked();
    // Only layers 0 and 1 exist. An index on either side of that range must be reported as a
    // warning, leave both buttons alone and, for the query, answer false.
    bridge.puppeteer->toggleLayer(2);
    EXPECT_FALSE(bridge.puppeteer->isLayerEnabled(-1));
    EXPECT_EQ(bridge.plot->BtnSol1->isChecked(), sol1);
    EXPECT_EQ(bridge.plot->BtnSol2->isChecked(), sol2);
    EXPECT_EQ(log.texts(QtWarningMsg, "PlotPuppeteer"),
              (QStringList{"Failed to toggle a solution: \"Unsupported solution layer index: 2\"",
                           "Failed to check if layers is enabled: \"Unsupported solution layer index: -1\""}));

    // Valid layers follow their buttons.
    bridge.puppeteer->toggleLayer(0);
    EXPECT_EQ(bridge.plot->BtnSol1->isChecked(), !sol1);
    EXPECT_EQ(bridge.puppeteer->isLayerEnabled(0), !sol1);
    // Still the two warnings from the bad indices: valid layers add no message.
    EXPECT_EQ(log.texts(QtWarningMsg, "PlotPuppeteer").size(), 2);
    EXPECT_TRUE(noDialogShown());
}

TEST_F(PlotBridge, TheWheelZoomsOnlyAfterTheFirstResize) {
    const SquareWalk walk = desktop_testing::writeSquareWalk(dir.path());
    Bridge bridge;
    ASSERT_TRUE(bridge.load({walk.path}));
    // A bare QObject is enough as the event source, since the puppeteer receives events as an
    // event filter and sendEvent delivers them before it returns.
    QObject mouseArea;
    mouseArea.installEventFilter(bridge.puppeteer.get());
    const auto turn = [&] {
        // An angle delta of -120 is one notch of a common wheel, turned towards the user. The
        // position lies inside the 400 by 400 display set later.
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&mouseArea, &wheel);
    };
    const auto scale = [&] {
        double sx = 0.0, sy = 0.0;
        bridge.plot->TrackFrame->GetScale(sx, sy);
        return sx;
    };
    const double before = scale();
    turn();
    // Exact equality is intended: before the first resize the wheel must not touch the scale at
    // all.
    EXPECT_EQ(scale(), before);
    bridge.puppeteer->resize(QSize(400, 400));
    // The resize changes the scale by itself, so the zoom is measured from the value after it and
    // not from the one at the start.
    const double sized = scale();
    turn();
    // One notch multiplies the scale by 2^0.1, about 1.072. The scale is ground distance per
    // pixel, so a larger value shows a wider area.
    EXPECT_NEAR(scale() / sized, std::pow(2.0, 0.1), 1e-12);
}

// The item's first sizing may come before or after a short read ends: the
// view is the same fit to the display either way.
TEST_F(PlotBridge, ALoadEndedBeforeTheFirstSizingIsFittedToTheDisplay) {
    const SquareWalk walk = desktop_testing::writeSquareWalk(dir.path());
    // Two separate windows read the same file, one sized before the load and one after it. The
    // first serves as the reference for the second.
    Bridge sizedFirst, loadedFirst;
    sizedFirst.puppeteer->resize(QSize(800, 600));
    ASSERT_TRUE(sizedFirst.load({walk.path}));
    ASSERT_TRUE(loadedFirst.load({walk.path}));
    loadedFirst.puppeteer->resize(QSize(800, 600));

    const auto view = [](ChartFrame* frame) {
        // Holds centre x, centre y, scale x and scale y, in that order. The "value k" in a failure
        // message is an index into this array.
        std::array<double, 4> v{};
        frame->GetCenter(v[0], v[1]);
        frame->GetScale(v[2], v[3]);
        return v;
    };
    const auto expectSameView = [&](ChartFrame* a, ChartFrame* b, const char* name) {
        const std::array<double, 4> got = view(a), want = view(b);
        for (std::size_t k = 0; k < got.size(); ++k) {
            // The tolerance is relative for values above 1 and absolute below, so a centre of 5000
            // may differ by 5e-6, while a value near zero is not held to an impossible precision.
            EXPECT_NEAR(got[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k]))) << name << " value " << k;
        }
    };
    expectSameView(loadedFirst.plot->TrackFrame, sizedFirst.plot->TrackFrame, "ground track");
    for (int i = 0; i < 3; ++i) {
        expectSameView(loadedFirst.plot->StackFrames[i], sizedFirst.plot->StackFrames[i], "position panel");
    }
    // The square's 100 m and a margin of 5 m on each side span the
    // display's 600 rows.
    double sx = 0.0, sy = 0.0;
    loadedFirst.plot->TrackFrame->GetScale(sx, sy);
    // The scale is about 110 / 600 = 0.183 m per row. Multiplying back by the rows gives the
    // visible height, which may be off by up to 1 m.
    EXPECT_NEAR(sy * 600.0, 110.0, 1.0);
}

TEST_F(PlotBridge, AnEventOfTheWrongClassIsReportedAndPassedOn) {
    Bridge bridge;
    QObject mouseArea;
    // Counts the presses that get past the puppeteer. It returns false, so it consumes nothing
    // itself.
    struct Counter : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++events;
            return false;
        }
    } after;
    mouseArea.installEventFilter(&after);
    mouseArea.installEventFilter(bridge.puppeteer.get());  // the newest filter runs first

    // The type says mouse press but the object is a plain QEvent, so code that trusted the type
    // alone would read mouse fields that do not exist.
    QEvent plain(QEvent::MouseButtonPress);
    QCoreApplication::sendEvent(&mouseArea, &plain);
    // Qt stops at the first filter that returns true. A count of 1 therefore means that the
    // puppeteer returned false after the failed cast.
    EXPECT_EQ(after.events, 1);
    // The 2 in the message is the numeric value of QEvent::MouseButtonPress. Comparing the whole
    // list also proves that just one warning was written.
    EXPECT_EQ(log.texts(QtWarningMsg, "PlotPuppeteer"),
              QStringList{"Failed to forward an event to Plot: \"Couldn't cast event with type 2 to QMouseEvent\""});
}

}  // namespace
