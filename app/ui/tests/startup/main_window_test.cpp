// The main window: in this process (loaded from the resources with the
// program's registrations) and in the program itself, driven with xdotool.

#include "desktop_test_support.h"

#include "child_process.h"
#include "diagnostics/local_logging.h"
#include "startup/qml_registration.h"
#include "startup/startup.h"
#include "ui/modal_windows_tracker.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

using desktop_testing::findItem;
using desktop_testing::PrivateHome;
using desktop_testing::waitUntil;
using desktop_testing::xdotool;
using services::testing::ChildProcess;

namespace {

using namespace std::chrono_literals;

// Loads "qrc:/qml/main.qml" after the start-up's registrations; the text of
// the popup that says "spawnery.json" is missing goes to `startupText`.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QString* startupText = nullptr) {
    // A static initialised by a lambda runs once per process, so a test program that loads the
    // window in several tests registers types and fonts a single time. The result is kept too:
    // after a failed registration each later call also returns null.
    static const bool registered = [] {
        core::registerQmlTypes();
        core::loadFonts(QStringLiteral(":/fonts"));
        core::registerMetaTypes();
        return core::registerCreatableObjects();
    }();
    if (!registered) return nullptr;
    // Set on each new engine, and before load(), because the bindings in main.qml look up context
    // properties as soon as they are first evaluated.
    core::setContextProperties(engine.rootContext());
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    // A QML file that fails to load leaves rootObjects() empty, and first() must not be called on
    // an empty list.
    if (engine.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
    // Beside this test program there is no "spawnery.json": the processing
    // manager says so, and the popup this opens is closed.
    QObject* popup = window->findChild<QObject*>("detailedErrorPopup");
    // Waits at most 100 x 20 ms, about 2 s. qWait runs the event loop, without which the popup
    // could not open while this loops.
    for (int i = 0; i < 100 && popup && !popup->property("visible").toBool(); ++i) QTest::qWait(20);
    // Copied before the popup is closed and before a test logs anything, since a later critical
    // message puts its own text here.
    if (startupText && popup) *startupText = popup->property("contentText").toString();
    // The tests take a visible popup as the sign that their own message opened it, so both must be
    // fully closed first. The loop waits up to about 2 s for each, as closing may take a
    // transition.
    for (const char* name : {"detailedErrorPopup", "internalErrorPopup"}) {
        if (QObject* open = window->findChild<QObject*>(name)) {
            QMetaObject::invokeMethod(open, "close");
            for (int i = 0; i < 100 && open->property("visible").toBool(); ++i) QTest::qWait(20);
        }
    }
    return window;
}

// Qt hands a message handler the category as its name, so messages logged here are told apart by
// this string, not by the C++ object.
Q_LOGGING_CATEGORY(postProcessingTrackerLogs, "PostProcessingTracker")

// The item named `name` in the content of the popup `popup`.
QQuickItem* popupItem(QObject* popup, const QString& name) {
    // The search starts at this popup's contentItem, so an item of the same name in the other
    // popup is not picked up.
    return findItem(popup->property("contentItem").value<QQuickItem*>(), name);
}

// Also true while the popup is still closing, so waiting for !isOpen() waits for the end of that.
// A test that needs the popup settled in place waits for "opened" instead.
bool isOpen(QObject* popup) {
    // Opening runs an enter transition: opened follows visible.
    return popup->property("visible").toBool();
}

// Width and height of a window in device pixels. The default 0 x 0 stands for "could not be read"
// and equals no size the tests expect.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Size.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

// Parses the KEY=value lines that xdotool prints with --shell: "WIDTH=1152" and "HEIGHT=700" give
// 1152 x 700. If the command yields nothing, the result is 0 x 0.
Size windowSize(const std::string& window) {
    const std::optional<std::string> shell = xdotool({"getwindowgeometry", "--shell", window});
    Size size;
    if (!shell) return size;
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        // rfind(..., 0) == 0 matches only at the start of the line. "WIDTH=" has 6 characters and
        // "HEIGHT=" 7, hence the offsets where the digits begin.
        if (line.rfind("WIDTH=", 0) == 0) size.width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) size.height = std::stoi(line.substr(7));
    }
    return size;
}

// A resize reaches the window some time after xdotool asks for it, so the size is polled up to 50
// times, 100 ms apart. The last size read is returned instead of a bool, so that a failed check
// prints what the window really had.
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

TEST(MainWindow, IsTheBottomOfTheModalStack) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine);
    ASSERT_NE(window, nullptr);
    ui::ModalWindowsTracker* tracker = ui::ModalWindowsTracker::instance();
    // The window's QML content item, not the scene's root item.
    EXPECT_EQ(tracker->topWindow(), window->property("contentItem").value<QQuickItem*>());
    // The tracker is one instance for the whole process, so this pop changes state that outlives
    // the engine of this test.
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr) << "the content item was the only entry";
}

TEST(MainWindow, BackgroundIsLightGray) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine);
    ASSERT_NE(window, nullptr);
    // The grabbed image is in device pixels while the spot is chosen in window units: at a ratio
    // of 2, (100, 400) is read at (200, 800).
    const QImage image = window->grabWindow();
    const qreal ratio = image.devicePixelRatio();
    // In the side pane, which the empty processing panel leaves to the window.
    EXPECT_EQ(image.pixelColor(QPoint(qRound(100 * ratio), qRound(400 * ratio))), QColor(0xEB, 0xEB, 0xEB));
}

TEST(MainWindow, CriticalMessagesOpenTheirPopups) {
    QQmlApplicationEngine engine;
    QString startupText;
    QQuickWindow* window = loadMainWindow(engine, &startupText);
    ASSERT_NE(window, nullptr);
    // The missing service settings file is named, with what is wrong.
    EXPECT_EQ(startupText, "The service settings file \"" + QCoreApplication::applicationDirPath() +
                               "/spawnery.json\" can't be used: it does not exist. Reinstall Vexal Studio to restore it.");
    QObject* detailed = window->findChild<QObject*>("detailedErrorPopup");
    QObject* internal = window->findChild<QObject*>("internalErrorPopup");
    ASSERT_TRUE(detailed && internal);

    qCWarning(postProcessingTrackerLogs).noquote() << "No such file: /survey/day1/base.obs";
    // That nothing opens can't be waited for as a condition, so the event loop runs for a fixed 50
    // ms to give a popup the chance to appear.
    QTest::qWait(50);
    EXPECT_FALSE(isOpen(detailed) || isOpen(internal)) << "a warning opens nothing";

    // The same text as the warning above, so only the severity can make the difference.
    qCCritical(postProcessingTrackerLogs).noquote() << "No such file: /survey/day1/base.obs";
    EXPECT_TRUE(waitUntil([&] { return isOpen(detailed); }));
    EXPECT_FALSE(isOpen(internal));
    EXPECT_EQ(detailed->property("titleText").toString(), "Couldn't process");
    // The user sees the file name alone: "/survey/day1/base.obs" becomes "base.obs".
    EXPECT_EQ(detailed->property("contentText").toString(), "File \"base.obs\" was not found. Try to upload the file again.");
    // The property shows that the message was translated; the item's text shows that the
    // translation reaches the screen.
    EXPECT_EQ(popupItem(detailed, "contentText")->property("text").toString(),
              "File \"base.obs\" was not found. Try to upload the file again.");

    // A text with no translation of its own goes to the general popup.
    qCCritical(postProcessingTrackerLogs) << "Something nobody expected";
    EXPECT_TRUE(waitUntil([&] { return isOpen(internal); }));
    EXPECT_EQ(internal->property("titleText").toString(), "Something went wrong");
}

TEST(MainWindow, TechnicalReportFromTheInternalErrorPopup) {
    // Must come before the export: it sets up the launch's log folder, whose ui.log the archive is
    // expected to hold.
    ASSERT_TRUE(core::LocalLogging::instance()->setUp());
    // Declared before the engine and so destroyed after it: the folder outlasts the popup that
    // exports into it.
    vexal::testing::TempDir out;
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine);
    ASSERT_NE(window, nullptr);
    QObject* popup = window->findChild<QObject*>("internalErrorPopup");
    ASSERT_NE(popup, nullptr);
    qCCritical(postProcessingTrackerLogs) << "Something nobody expected";
    ASSERT_TRUE(waitUntil([&] { return isOpen(popup); }));
    QQuickItem* button = popupItem(popup, "exportButton");
    ASSERT_NE(button, nullptr);
    // Joins label and enabled state into one string, so that a single comparison checks both.
    const auto look = [&] { return button->property("text").toString() + (button->isEnabled() ? "" : " (disabled)"); };
    // Calls the popup's QML function with a chosen path, without a click on the button. Untyped
    // parameters of QML functions are passed as QVariant, hence the Q_ARG type.
    const auto exportTo = [&](const std::string& path) {
        QMetaObject::invokeMethod(popup, "startExport", Q_ARG(QVariant, QString::fromStdString(path)));
    };
    EXPECT_EQ(look(), "Generate technical report");

    // A real export: the archive holds this launch's log.
    const std::string report = out.file("report.zip");
    exportTo(report);
    // Checked without waiting: on the same thread invokeMethod is a direct call, so startExport
    // itself must have switched the button already.
    EXPECT_EQ(look(), "Generating technical report (disabled)");
    EXPECT_TRUE(waitUntil([&] { return look() == "Show technical report"; })) << look().toStdString();
    // The last part of the logs path is the launch's own folder name, under which its files appear
    // in the archive.
    const std::string launch = std::filesystem::path(core::LocalLogging::instance()->logsDirPath().toStdString())
                                   .filename()
                                   .string();
    // unzip -Z1 lists bare entry names, one per line.
    EXPECT_NE(vexal::testing::command_output("unzip -Z1 '" + report + "'").find(launch + "/ui.log"), std::string::npos);

    // Every opening starts anew; a failed export offers the report again.
    QMetaObject::invokeMethod(popup, "close");
    // The old opening must be over first, or the next wait for isOpen() would be met by it.
    ASSERT_TRUE(waitUntil([&] { return !isOpen(popup); }));
    qCCritical(postProcessingTrackerLogs) << "Something else nobody expected";
    ASSERT_TRUE(waitUntil([&] { return isOpen(popup); }));
    EXPECT_EQ(look(), "Generate technical report");
    // The parent folders don't exist, so the archive can't be created.
    exportTo(out.file("no/such/folder/report.zip"));
    EXPECT_EQ(look(), "Generating technical report (disabled)");
    // Waits on the state because the label alone can't tell a failed export from one not yet
    // started: both read "Generate technical report".
    EXPECT_TRUE(waitUntil([&] { return popup->property("exportState").toString() == "failed"; }));
    EXPECT_EQ(look(), "Generate technical report");
}

// Reads the display's clipboard, which other test programs on the same
// display change: its own ctest entry runs it on an X server of its own.
TEST(MainWindow, SupportAddressIsCopiedOrHidden) {
    if (!std::getenv("VEXAL_TEST_OWN_CLIPBOARD")) GTEST_SKIP() << "needs the X server of its own ctest entry";
    for (const QString& address : {QStringLiteral("support@vexal.example"), QString()}) {
        // Stored before the window is loaded, so that each pass starts with its own address: first
        // one that is set, then an empty one.
        QSettings().setValue("Updates/supportEmail", address);
        QQmlApplicationEngine engine;
        QQuickWindow* window = loadMainWindow(engine);
        ASSERT_NE(window, nullptr);
        QObject* popup = window->findChild<QObject*>("internalErrorPopup");
        qCCritical(postProcessingTrackerLogs) << "Something nobody expected";
        // Waits for "opened", not just visible: the click below needs the button at its final
        // position.
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
        QQuickItem* copy = popupItem(popup, "copyEmailButton");
        ASSERT_NE(copy, nullptr);
        // isVisible() also depends on the item's parents, so it is only meaningful while the popup
        // is open.
        EXPECT_EQ(copy->isVisible(), !address.isEmpty());
        if (address.isEmpty()) continue;

        // Puts a different text in first, so that the address read back can only come from the
        // click.
        QGuiApplication::clipboard()->setText("something else");
        // mouseClick takes window coordinates, so the button's centre is mapped from its own
        // coordinates to the scene.
        const QPointF center = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
        QObject* tip = copy->findChild<QObject*>("emailCopiedTip");
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }, 1000));
        EXPECT_EQ(tip->property("text").toString(), "Email copied");
    }
}

// Sizes in device pixels equal QML units only on a 96-dpi screen: ctest runs
// this on one of its own (vexal_desktop_main_window_on_96_dpi_screen).
TEST(MainWindowProgram, TitleSizeAndQuitKey) {
    if (!std::getenv("VEXAL_TEST_SCREEN_DPI")) GTEST_SKIP() << "needs the 96-dpi screen of its own ctest entry";
    const PrivateHome home;
    // Comes before the start of the program, which inherits the environment from this process.
    home.apply();
    ChildProcess program({VEXAL_STUDIO_PROGRAM});
    const std::string window = desktop_testing::findWindow(program.pid(), "^Vexal Studio 1\\.8$", 60s);
    // FAIL() returns from the test, so the program is stopped and reaped before it.
    if (window.empty()) {
        program.kill(SIGTERM);
        program.waitExit(10s);
        FAIL() << "no window: " << program.stderrText();
    }
    // xdotool ends the name with a newline. A failed call becomes "" and so fails the comparison.
    EXPECT_EQ(xdotool({"getwindowname", window}).value_or(""), "Vexal Studio 1.8\n");
    EXPECT_EQ(windowSize(window), (Size{1152, 700}));

    xdotool({"windowsize", window, "640", "480"});
    EXPECT_EQ(waitForSize(window, {800, 600}), (Size{800, 600})) << "never smaller than 800 x 600";

    // The keys below are sent without naming a window and go to the one with the focus; --sync
    // waits until this window has it.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "q"});
    // No value means that the program was still running when the second was over.
    EXPECT_FALSE(program.waitExit(1s).has_value()) << "Q alone does nothing";
    xdotool({"key", "ctrl+q"});
    const std::optional<int> code = program.waitExit(10s);
    // Ends a program that ignored the key, so that it doesn't outlive the test. The code stays
    // empty, and the check below still fails.
    if (!code) {
        program.kill(SIGTERM);
        program.waitExit(10s);
    }
    EXPECT_EQ(code, 0) << "Ctrl+Q ends the program";
    EXPECT_EQ(program.stderrText().find("Couldn't load a font from"), std::string::npos) << program.stderrText();
    EXPECT_EQ(program.stderrText().find("[warn] qrc:/qml/"), std::string::npos) << "no QML warning";
}

// An 800 x 600 screen scaled by 100/96 (a 100-dpi screen) has 768 x 576 of
// the window's units: the window opens at the screen's size, not larger,
// and keeps it as its smallest. ctest runs this on such a screen of its own
// (vexal_desktop_main_window_on_800x600_screen).
TEST(MainWindowProgram, FitsAnEightHundredBySixHundredScreen) {
    // The null check has to come first, since a std::string can't be made from a null pointer.
    if (std::getenv("VEXAL_TEST_SCREEN_SIZE") == nullptr || std::string(std::getenv("VEXAL_TEST_SCREEN_SIZE")) != "800x600")
        GTEST_SKIP() << "needs the 800 x 600 screen of its own ctest entry";
    const PrivateHome home;
    home.apply();
    ChildProcess program({VEXAL_STUDIO_PROGRAM});
    const std::string window = desktop_testing::findWindow(program.pid(), "^Vexal Studio 1\\.8$", 60s);
    if (window.empty()) {
        program.kill(SIGTERM);
        program.waitExit(10s);
        FAIL() << "no window: " << program.stderrText();
    }
    // Measured in device pixels: 768 x 100/96 = 800 and 576 x 100/96 = 600.
    EXPECT_EQ(waitForSize(window, {800, 600}), (Size{800, 600})) << "the window opens at the screen's size";
    // In the window's units this asks for about 614 x 461, below the smallest size of 768 x 576.
    xdotool({"windowsize", window, "640", "480"});
    EXPECT_EQ(waitForSize(window, {800, 600}), (Size{800, 600})) << "its smallest size is the screen's";
    program.kill(SIGTERM);
    program.waitExit(10s);
}
