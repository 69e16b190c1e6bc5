// The splash screen, the validators, the modal-window tracker, the clipboard
// and the thread-pool rule of start-up.

#include "startup/startup.h"
#include "ui/clipboard.h"
#include "ui/modal_windows_tracker.h"
#include "ui/splash_screen.h"
#include "ui/validators.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSignalSpy>

#include <cmath>
#include <cstdlib>
#include <limits>

// Checks small helpers of the user interface and of start-up, each test standing alone. The
// splash, angle and number tests walk tables of inputs and expected results; the others drive real
// objects step by step. Some of what they touch is shared by the whole process: the modal-window
// tracker is a single instance, and the application's names and default locale are set globally.
TEST(SplashScreen, PixelWidthIsAThirdOfTheScreen) {
    struct Row {
        int width;
        qreal ratio;
        int pixels;
    } rows[] = {
        {1920, 1.0, 640}, {1280, 1.5, 640}, {1366, 1.0, 455}, {1000, 1.0, 333},
        {1001, 1.0, 334}, {1, 1.5, 1} /* 0.5 rounds away from zero */, {2560, 1.25, 1067},
    };
    // 1001 x 1.0 / 3 = 333.67 gives 334, while 1000 / 3 = 333.33 gives 333: rounding goes to the
    // nearest pixel.
    for (const Row& row : rows)
        EXPECT_EQ(ui::splashPixelWidth(row.width, row.ratio), row.pixels) << row.width << " x " << row.ratio;
}

TEST(SplashScreen, ThirdOfThePrimaryScreenWide) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int screenPixels = qRound(screen->size().width() * screen->devicePixelRatio());
    // When the variable is set, a screen of another width stops the test here, before the splash
    // checks can pass on the wrong screen.
    if (const char* expected = std::getenv("VEXAL_TEST_SCREEN_WIDTH")) {
        ASSERT_EQ(screenPixels, std::atoi(expected)) << "the X server was started with another size";
    }

    std::unique_ptr<QSplashScreen> splash = ui::createSplashScreen();
    ASSERT_NE(splash, nullptr);
    const QPixmap picture = splash->pixmap();
    EXPECT_EQ(picture.width(), ui::splashPixelWidth(screen->size().width(), screen->devicePixelRatio()));
    if (screenPixels == 1920) {
        EXPECT_EQ(picture.width(), 640);
    }
    EXPECT_NEAR(picture.height(), picture.width() * 540.0 / 960.0, 1.0);  // the picture's proportions
    // The picture's width counts physical pixels, so it must carry the screen's ratio to be drawn
    // at a third of the screen's width.
    EXPECT_EQ(picture.devicePixelRatio(), screen->devicePixelRatio());
    splash->show();
    // Lets Qt handle the events that showing the window has queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash->isVisible());
    splash->hide();
}

TEST(DmsValidator, AnglesAsTheInputMaskWritesThem) {
    struct Row {
        int maxDegrees;
        QString text;
        QValidator::State state;
    } rows[] = {
        {180, "180°00′00.00000″", QValidator::Acceptable},
        {180, "180°00′00.00001″", QValidator::Invalid},
        {180, "179°60′00.00000″", QValidator::Invalid},
        {180, "179°59′60.00000″", QValidator::Invalid},
        {180, "-179°59′59.99999″", QValidator::Acceptable},
        {180, "+179°59′59.99999″", QValidator::Acceptable},
        {180, "-180°00′00.00000″", QValidator::Acceptable},
        {180, "-180°00′00.10000″", QValidator::Invalid},
        {180, "_12°30′00.00000″", QValidator::Acceptable},
        {180, "12°30′00.00000", QValidator::Acceptable},
        {180, "__5°3_′7_.2____″", QValidator::Acceptable},
        {90, "90°00′00.00000″", QValidator::Acceptable},
        {90, "90°00′01.00000″", QValidator::Invalid},
        {90, "-90°00′00.00000″", QValidator::Acceptable},
        {90, "91°00′00.00000″", QValidator::Invalid},
        // A space after the degree sign: minutes and seconds count as 0.
        {90, "90° 30′00.00000″", QValidator::Acceptable},
        {90, "91° 30′00.00000″", QValidator::Invalid},
        {90, "", QValidator::Acceptable},
    };
    // A new validator per row keeps one row's limit from reaching the next.
    for (const Row& row : rows) {
        ui::DmsValidator validator;
        validator.setMaxDegrees(row.maxDegrees);
        QString text = row.text;
        int position = 3;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString() << " max " << row.maxDegrees;
        // Validation judges only: it must neither rewrite what the user typed nor move the cursor.
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(position, 3);
    }
    EXPECT_EQ(ui::DmsValidator().maxDegrees(), 180);
}

TEST(DoubleValidator, PointNumbersWithinTheLimits) {
    // Stands for "no limit" in the table. A number such as 0 could not, since 0 is a limit that
    // rows use.
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        QString text;
        double bottom, top;
        QValidator::State state;
    } rows[] = {
        {"1,5", none, none, QValidator::Invalid},
        {"", none, none, QValidator::Intermediate},
        {"-", 0, none, QValidator::Intermediate},
        {"1.5", 0, none, QValidator::Acceptable},
        {"-0.1", 0, none, QValidator::Invalid},
        {"\u22120.1", 0, none, QValidator::Invalid},  // the typographic minus sign as well
        {"1e3", none, none, QValidator::Acceptable},
        {" 2.25 ", 0, 3, QValidator::Acceptable},
        {"3", 0, 3, QValidator::Acceptable},
        {"3.0001", 0, 3, QValidator::Invalid},
        {"12.3456789012", none, none, QValidator::Acceptable},  // decimals play no part
        {"abc", none, none, QValidator::Invalid},
    };
    for (const Row& row : rows) {
        ui::DoubleValidator validator;
        // Without the call the validator keeps its own default limit, which is what the unlimited
        // rows try.
        if (!std::isnan(row.bottom)) validator.setBottom(row.bottom);
        if (!std::isnan(row.top)) validator.setTop(row.top);
        QString text = row.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString();
    }
}

// The tracker is one object for the process, so the test pops what it pushed and leaves the stack
// empty before its two local items go out of scope.
TEST(ModalWindowsTracker, StackOfWindows) {
    ui::ModalWindowsTracker* tracker = ui::ModalWindowsTracker::instance();
    ASSERT_EQ(tracker, ui::ModalWindowsTracker::instance());
    QSignalSpy changes(tracker, &ui::ModalWindowsTracker::topWindowChanged);
    QQuickItem first, second;

    tracker->pop();  // empty: nothing happens
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(tracker->topWindow(), nullptr);

    tracker->push(&first);
    tracker->push(&second);
    EXPECT_EQ(tracker->topWindow(), &second);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), &first);
    // Two pushes and one pop, each of which changed the top.
    EXPECT_EQ(changes.count(), 3);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr);

    // Destroyed while on the stack: it leaves it, the top is never a
    // destroyed item.
    tracker->push(&first);
    auto* closed = new QQuickItem;
    tracker->push(closed);
    auto* covered = new QQuickItem;
    tracker->push(covered);
    tracker->push(&second);
    // Forgets the signals of the pushes, so the counts below cover only the deletions and the pop
    // between them.
    changes.clear();
    delete covered;
    // The deleted item lay under `second`, so the top did not change and no signal is due.
    EXPECT_EQ(changes.count(), 0) << "the top stays";
    tracker->pop();
    // `covered` has left the stack, so the item below `second` is now `closed`.
    EXPECT_EQ(tracker->topWindow(), closed);
    delete closed;
    EXPECT_EQ(tracker->topWindow(), &first);
    // One signal for the pop that uncovered `closed`, one for deleting it while it was the top.
    EXPECT_EQ(changes.count(), 2);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr);
}

TEST(Clipboard, TextRoundTrip) {
    ui::Clipboard clipboard;
    clipboard.setText("ECEF 4157177.066 671230.477 4774767.031");
    EXPECT_EQ(clipboard.text(), "ECEF 4157177.066 671230.477 4774767.031");
    // An object that never had text set reads it back, so the text does not live in the object
    // that wrote it.
    ui::Clipboard other;
    EXPECT_EQ(other.text(), "ECEF 4157177.066 671230.477 4774767.031");  // one system clipboard
}

// The rule only raises: 1 becomes 2, while 2, 8 and 16 stay. A local pool is used, so the
// process's global pool keeps its size.
TEST(ThreadPool, OneThreadIsRaisedToTwo) {
    for (const auto& [before, after] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {8, 8}, {16, 16}}) {
        QThreadPool pool;
        pool.setMaxThreadCount(before);
        core::ensureMinimumThreadCount(pool);
        EXPECT_EQ(pool.maxThreadCount(), after) << before;
    }
}

TEST(ApplicationIdentity, CLocaleAndNames) {
    core::setApplicationIdentity();
    EXPECT_EQ(QCoreApplication::organizationName(), "Vexal");
    EXPECT_EQ(QCoreApplication::applicationName(), "Vexal Studio");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.8");
    // A default-constructed QLocale takes the process's default locale; the C locale writes a
    // point and no thousands separator.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1234.5");
    EXPECT_EQ(QLocale().toDouble("2.75"), 2.75);
    char text[32];
    // snprintf follows the C library's numeric locale, which is separate from Qt's, so it is
    // checked by itself.
    std::snprintf(text, sizeof text, "%.2f", 0.25);
    EXPECT_STREQ(text, "0.25");
}

TEST(Resources, WindowIconAndSplashPicture) {
    const QIcon icon(":/images/vexal-studio.ico");
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // The icon file must hold these sizes itself; a missing one would have to be scaled from
    // another.
    for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    const QPixmap splash(":/images/splash.png");
    EXPECT_EQ(splash.size(), QSize(960, 540));
}
