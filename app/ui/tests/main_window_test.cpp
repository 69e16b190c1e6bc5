// The main window: in this process (loaded from the resources with the
// program's registrations) and in the program itself, driven with xdotool.

#include "desktop_test_support.h"

#include "child_process.h"
#include "startup/qml_registration.h"
#include "startup/startup.h"
#include "ui/modal_windows_tracker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

using desktop_testing::PrivateHome;
using desktop_testing::xdotool;
using services::testing::ChildProcess;

namespace {

using namespace std::chrono_literals;

// Loads "qrc:/qml/main.qml" after the start-up's registrations.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
    // A static local, so the registrations run once per process however many tests load the
    // window, and later calls reuse the result.
    static const bool registered = [] {
        core::registerQmlTypes();
        core::loadFonts(QStringLiteral(":/fonts"));
        core::registerMetaTypes();
        return core::registerCreatableObjects();
    }();
    if (!registered) return nullptr;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    // A window that isn't exposed in time counts as a failed load, so callers need to check only
    // for nullptr. The engine owns the window, so the pointer is valid only while the engine
    // lives.
    if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
    return window;
}

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

// GoogleTest finds this by argument-dependent lookup and prints sizes as "800 x 600" when a
// comparison fails.
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

// Picks the size out of xdotool's "NAME=value" lines. rfind() with position 0 tests for a prefix,
// and substr(6) turns "WIDTH=640" into "640". The size stays 0 x 0 when xdotool gives no output.
Size windowSize(const std::string& window) {
    const std::optional<std::string> shell = xdotool({"getwindowgeometry", "--shell", window});
    Size size;
    if (!shell) return size;
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WIDTH=", 0) == 0) size.width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) size.height = std::stoi(line.substr(7));
    }
    return size;
}

// Resizing is asynchronous, so this polls up to 50 times, 100 ms apart: about 5 seconds plus
// xdotool's own time. It returns the last size seen, matching or not, so that a failed expectation
// shows the real one.
Size waitForSize(const std::string& window, const Size& expected) {
    Size size;
    for (int i = 0; i < 50; ++i) {
        size = windowSize(window);
        if (size == expected) break;
        std::this_thread::sleep_for(100ms);
    }
    return size;
}

}  // namespace

// Two checks together: the content item is on top, and a single pop() leaves nothing beneath it.
TEST(MainWindow, IsTheBottomOfTheModalStack) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine);
    ASSERT_NE(window, nullptr);
    ui::ModalWindowsTracker* tracker = ui::ModalWindowsTracker::instance();
    // The window's QML content item, not the scene's root item.
    EXPECT_EQ(tracker->topWindow(), window->property("contentItem").value<QQuickItem*>());
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr) << "the content item was the only entry";
}

TEST(MainWindow, BackgroundIsLightGray) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine);
    ASSERT_NE(window, nullptr);
    const QImage image = window->grabWindow();
    // The grabbed image is in device pixels while the point is in QML units: at a ratio of 2,
    // (100, 400) is read at (200, 800).
    const qreal ratio = image.devicePixelRatio();
    // In the side pane, which the empty processing panel leaves to the window.
    EXPECT_EQ(image.pixelColor(QPoint(qRound(100 * ratio), qRound(400 * ratio))), QColor(0xEB, 0xEB, 0xEB));
}

// Sizes in device pixels equal QML units only on a 96-dpi screen: ctest runs
// this on one of its own (vexal_desktop_main_window_on_96_dpi_screen).
TEST(MainWindowProgram, TitleSizeAndQuitKey) {
    // Only the variable's presence counts, not its value. Without it the test is skipped rather
    // than failed.
    if (!std::getenv("VEXAL_TEST_SCREEN_DPI")) GTEST_SKIP() << "needs the 96-dpi screen of its own ctest entry";
    const PrivateHome home;
    home.apply();
    ChildProcess program({VEXAL_STUDIO_PROGRAM});
    const std::string window = desktop_testing::findWindow(program.pid(), "^Vexal Studio 1\\.8$", 60s);
    // FAIL() returns from the test at once, so the program is stopped first, and its error output
    // is read after that.
    if (window.empty()) {
        program.kill(SIGTERM);
        program.waitExit(10s);
        FAIL() << "no window: " << program.stderrText();
    }
    // xdotool ends its output with a newline. A failed call becomes an empty string, which fails
    // the comparison.
    EXPECT_EQ(xdotool({"getwindowname", window}).value_or(""), "Vexal Studio 1.8\n");
    EXPECT_EQ(windowSize(window), (Size{1152, 700}));

    // Asks for less than the minimum in both directions, so both limits are tested by one request.
    xdotool({"windowsize", window, "640", "480"});
    EXPECT_EQ(waitForSize(window, {800, 600}), (Size{800, 600})) << "never smaller than 800 x 600";

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "q"});
    // No exit code after a second means the program is still running, which the Ctrl+Q step below
    // relies on.
    EXPECT_FALSE(program.waitExit(1s).has_value()) << "Q alone does nothing";
    xdotool({"key", "ctrl+q"});
    const std::optional<int> code = program.waitExit(10s);
    // Stops a program that ignored Ctrl+Q so that it doesn't outlive the test. `code` stays empty,
    // so the expectation below still fails even if SIGTERM ends the program with 0.
    if (!code) {
        program.kill(SIGTERM);
        program.waitExit(10s);
    }
    EXPECT_EQ(code, 0) << "Ctrl+Q ends the program";
    // Checked after the wait for the exit, so messages written while shutting down count as well.
    EXPECT_EQ(program.stderrText().find("Couldn't load a font from"), std::string::npos) << program.stderrText();
    EXPECT_EQ(program.stderrText().find("[warn] qrc:/qml/"), std::string::npos) << "no QML warning";
}
