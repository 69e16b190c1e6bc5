// The plot item in a QML scene, in the basic and the threaded render loop:
// the picture of the square walk, pointer input through the MouseArea, and
// resize events posted by the watcher. The plot window behind the item is
// never shown; Qt's cross-thread warnings fail every case.

#include "desktop_test_support.h"
#include "plot_bridge_support.h"
#include "plot/plot.h"
#include "plotting/impl/csv_to_pos_conv_wrapper_impl.h"
#include "plotting/impl/plot_puppeteer_impl.h"
#include "plotting/plots_friend.h"
#include "plotting/ruv_aruz.h"
#include "startup/qml_registration.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using desktop_testing::LogRecorder;
using desktop_testing::SquareWalk;
using plotting::RuvAruz;

namespace {

void registerTypesOnce() {
    static const bool registered = [] {
        core::registerQmlTypes();
        core::registerMetaTypes();
        return true;
    }();
    (void)registered;
}

// Qt's own complaints about objects used from the wrong thread.
QStringList crossThreadMessages(const LogRecorder& log) {
    QStringList found;
    for (const core::LogMessage& message : log.messages()) {
        static const QRegularExpression crossThread(QStringLiteral("(different|another|other) thread|outside the UI thread"),
                                                    QRegularExpression::CaseInsensitiveOption);
        if (crossThread.match(message.message).hasMatch()) found << message.message;
    }
    return found;
}

// The plot window with a record of the pointer, wheel and resize events that
// reach its handlers.
class RecordingPlot : public Plot {
public:
    struct Seen {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        QSize size;
    };
    std::vector<Seen> seen;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        seen.push_back({event->type(), event->button(), event->buttons(), {}});
        Plot::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        seen.push_back({event->type(), event->button(), event->buttons(), {}});
        Plot::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        seen.push_back({event->type(), event->button(), event->buttons(), {}});
        Plot::mouseMoveEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        seen.push_back({event->type(), Qt::NoButton, event->buttons(), {}});
        Plot::wheelEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        seen.push_back({event->type(), Qt::NoButton, Qt::NoButton, event->size()});
        Plot::resizeEvent(event);
    }
};

// The fix-colour pixels of a picture and the square they outline.
struct Outline {
    std::vector<QPoint> pixels;
    int left = 0, right = 0, top = 0, bottom = 0;  // the four sides' lines

    // The column (row) holding most pixels among those of one half.
    static int busiestLine(const std::map<int, int>& counts) {
        int best = 0, bestCount = -1;
        for (const auto& [line, count] : counts) {
            if (count > bestCount) {
                best = line;
                bestCount = count;
            }
        }
        return best;
    }

    static Outline of(const QImage& image, QRgb color) {
        Outline outline;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff)) outline.pixels.emplace_back(x, y);
            }
        }
        std::map<int, int> leftCols, rightCols, topRows, bottomRows;
        for (const QPoint& p : outline.pixels) {
            (p.x() < image.width() / 2 ? leftCols : rightCols)[p.x()]++;
            (p.y() < image.height() / 2 ? topRows : bottomRows)[p.y()]++;
        }
        outline.left = busiestLine(leftCols);
        outline.right = busiestLine(rightCols);
        outline.top = busiestLine(topRows);
        outline.bottom = busiestLine(bottomRows);
        return outline;
    }

    // Distance of a pixel from the nearest side of the square.
    double distance(const QPoint& p) const {
        const auto segment = [](double x, double y, double x0, double y0, double x1, double y1) {
            const double dx = x1 - x0, dy = y1 - y0;
            const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
        };
        const double x = p.x(), y = p.y();
        return std::min({segment(x, y, left, top, right, top), segment(x, y, right, top, right, bottom),
                         segment(x, y, right, bottom, left, bottom), segment(x, y, left, bottom, left, top)});
    }
};

class PlotItemScene : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The render loop is chosen when the first window is made; under
        // ctest each case runs in a process of its own.
        qputenv("QSG_RENDER_LOOP", GetParam());
        registerTypesOnce();
        walk = desktop_testing::writeSquareWalk(dir.path());
    }

    void TearDown() override { EXPECT_EQ(crossThreadMessages(log), QStringList()); }

    // Shows `qml` (a root Item of 800 x 600) in a view.
    QQuickItem* show(const std::string& qml) {
        const std::string file = dir.file("scene.qml");
        desktop_testing::writeFile(file, qml);
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
        EXPECT_EQ(view->status(), QQuickView::Ready);
        view->resize(800, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view->rootObject();
    }

    // The fit puts the square's south and north sides on the picture's edges
    // (corners cut in half); three wheel turns towards the user show it whole.
    // The plot window takes the wheel once the item has given it its size.
    void zoomOutOfTheFit() {
        for (int turn = 0; turn < 3; ++turn) {
            QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &wheel);
        }
    }

    // The window's picture once the item shows the loaded plot.
    QImage settledPicture(RuvAruz* item) {
        QCoreApplication::processEvents();
        item->update();
        QImage image;
        desktop_testing::waitUntil([&] {
            image = view->grabWindow();
            return !image.isNull();
        });
        return image.convertToFormat(QImage::Format_RGB32);
    }

    vexal::testing::TempDir dir;
    LogRecorder log;
    SquareWalk walk;
    std::unique_ptr<QQuickView> view;
};

TEST_P(PlotItemScene, ThePictureShowsTheSquare) {
    QQuickItem* root = show(R"(
import QtQuick 2.15
import Plotting 1.0
Item {
    width: 800; height: 600
    RuvAruz {
        objectName: "plot"
        anchors.fill: parent
        mouseArea: area
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; ResizeEventWatcher {} }
    }
}
)");
    auto* item = root->findChild<RuvAruz*>("plot");
    ASSERT_NE(item, nullptr);
    QSignalSpy state(item, &RuvAruz::plotStateChanged);
    item->setSourceFiles({walk.path});
    ASSERT_TRUE(desktop_testing::waitUntil([&] { return item->plotState() == RuvAruz::State::Ready; }, 60000));

    zoomOutOfTheFit();
    const QImage image = settledPicture(item);
    const QColor fixColor = item->palette().markColorSet1.mark2;
    ASSERT_TRUE(fixColor.isValid());
    const Outline outline = Outline::of(image, fixColor.rgb());
    // At least one pixel of each fixed epoch's mark (antialiased edges
    // blend the rest); the fit puts the south and north sides on the edges.
    ASSERT_GT(outline.pixels.size(), 60u);

    const double width = outline.right - outline.left, height = outline.bottom - outline.top;
    EXPECT_GT(width, 100.0);
    EXPECT_NEAR(width / height, 1.0, 0.03) << width << " x " << height;
    EXPECT_NEAR((outline.left + outline.right) / 2.0, image.width() / 2.0, 10.0);
    EXPECT_NEAR((outline.top + outline.bottom) / 2.0, image.height() / 2.0, 10.0);
    int far = 0;
    for (const QPoint& p : outline.pixels) far += outline.distance(p) > 4.0 ? 1 : 0;
    EXPECT_EQ(far, 0);
}

TEST_P(PlotItemScene, PointerInputReachesThePlotWindow) {
    QQuickItem* root = show(R"(
import QtQuick 2.15
import Plotting 1.0
Item {
    width: 800; height: 600
    MouseArea { objectName: "area"; anchors.fill: parent; hoverEnabled: true; ResizeEventWatcher {} }
}
)");
    auto window = std::make_unique<RecordingPlot>();
    RecordingPlot* plot = window.get();
    auto* item = new RuvAruz(std::make_unique<plotting::impl::PlotPuppeteerImpl>(
                                 std::make_unique<plotting::PlotsFriend>(std::move(window))),
                             std::make_unique<plotting::impl::CsvToPosConvWrapperImpl>(), root);
    item->setSize(root->size());
    QObject::connect(root, &QQuickItem::widthChanged, item, [&] { item->setSize(root->size()); });
    QObject::connect(root, &QQuickItem::heightChanged, item, [&] { item->setSize(root->size()); });
    auto* area = root->findChild<QQuickItem*>("area");
    ASSERT_NE(area, nullptr);
    area->setParentItem(item);
    item->setMouseArea(area);
    item->setSourceFiles({walk.path});
    ASSERT_TRUE(desktop_testing::waitUntil([&] { return item->plotState() == RuvAruz::State::Ready; }, 60000));
    // The item hands its size to the plot window before its first frame,
    // which may come after the short read has ended.
    ASSERT_TRUE(desktop_testing::waitUntil([&] { return plot->Disp->size() == QSize(800, 600); }));
    zoomOutOfTheFit();

    const QColor fixColor = item->palette().markColorSet1.mark2;
    Outline outline = Outline::of(settledPicture(item), fixColor.rgb());
    ASSERT_GT(outline.pixels.size(), 60u);

    // A press on the south-west corner, where the walk starts: the position
    // of that epoch, to the decimals the plot window prints.
    const auto countOf = [&](QEvent::Type type) {
        return std::count_if(plot->seen.begin(), plot->seen.end(), [&](const auto& s) { return s.type == type; });
    };
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(outline.left, outline.bottom));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(outline.left, outline.bottom));
    ASSERT_EQ(countOf(QEvent::MouseButtonPress), 1);
    const auto press = std::find_if(plot->seen.begin(), plot->seen.end(),
                                    [](const auto& s) { return s.type == QEvent::MouseButtonPress; });
    EXPECT_EQ(press->button, Qt::LeftButton);
    ASSERT_TRUE(item->dataUnderCursor().canConvert<plotting::Position>()) << item->dataUnderCursor().typeName();
    const auto position = item->dataUnderCursor().value<plotting::Position>();
    EXPECT_NEAR(position.latitude, walk.corners[0][0], 0.5e-8);
    EXPECT_NEAR(position.longitude, walk.corners[0][1], 0.5e-8);
    EXPECT_NEAR(position.altitude.toDouble(), walk.corners[0][2], 0.5e-4);

    // The right button is not the mouse area's: the window never sees it.
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    EXPECT_EQ(countOf(QEvent::MouseButtonPress), 1);
    EXPECT_EQ(countOf(QEvent::MouseButtonRelease), 1);

    // A hover arrives as a move without buttons.
    plot->seen.clear();
    QTest::mouseMove(view.get(), QPoint(420, 310));
    ASSERT_TRUE(desktop_testing::waitUntil([&] { return countOf(QEvent::MouseMove) > 0; }));
    for (const auto& s : plot->seen) {
        if (s.type != QEvent::MouseMove) continue;
        EXPECT_EQ(s.button, Qt::NoButton);
        EXPECT_EQ(s.buttons, Qt::NoButton);
    }

    // A new size of the mouse area reaches the window through the watcher.
    view->resize(700, 500);
    ASSERT_TRUE(desktop_testing::waitUntil([&] {
        return std::any_of(plot->seen.begin(), plot->seen.end(),
                           [](const auto& s) { return s.type == QEvent::Resize && s.size == QSize(700, 500); });
    }));
    EXPECT_EQ(plot->Disp->size(), QSize(700, 500));

    // On the position plot a press gives the GPST of the epoch under it:
    // the walk's first epoch is the leftmost fix mark.
    // (The window draws marks again once the fast drawing after the resize
    // has ended.)
    item->setPlotType(1);
    ASSERT_TRUE(desktop_testing::waitUntil([&] { return plot->Drag == 0; }));
    outline = Outline::of(settledPicture(item), fixColor.rgb());
    ASSERT_FALSE(outline.pixels.empty());
    const QPoint first = *std::min_element(outline.pixels.begin(), outline.pixels.end(),
                                           [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); });
    QTest::mousePress(view.get(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, first);
    ASSERT_EQ(item->dataUnderCursor().userType(), QMetaType::QDateTime) << item->dataUnderCursor().typeName();
    EXPECT_EQ(item->dataUnderCursor().toDateTime(), walk.firstEpoch);

    EXPECT_FALSE(plot->isVisible());
}

INSTANTIATE_TEST_SUITE_P(RenderLoops, PlotItemScene, ::testing::Values("basic", "threaded"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
