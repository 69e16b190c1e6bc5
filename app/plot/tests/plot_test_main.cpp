// Runs the plot library's tests inside a widgets application on the
// offscreen platform (no display needed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "plot_window_support.h"
#include "test_data.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>

// A failed allocation returns null under AddressSanitizer too, so that the
// program's own handling of it can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Qt's runtime folder of the tests' own: without XDG_RUNTIME_DIR Qt
    // makes /tmp/runtime-<user> and leaves it. Death-test children inherit
    // the one made here.
    std::unique_ptr<vexal::testing::TempDir> runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<vexal::testing::TempDir>();
        ::setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
    }
    std::unique_ptr<QApplication> app;
    {
#ifdef __SANITIZE_ADDRESS__
        // Qt's offscreen platform keeps its screen objects past the end of
        // the application: not ours to report.
        __lsan::ScopedDisabler platformAllocations;
#endif
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Qt's own choosers on every machine, whatever platform theme it has.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Last guard against a hang: a modal dialog that nothing answers within
    // three dialog deadlines is rejected, failing the test, so that its
    // exec() returns.
    QHash<QWidget*, qint64> openSince;
    QElapsedTimer clock;
    clock.start();
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QHash<QWidget*, qint64> still;
        for (QWidget* w : plot_test::shownModalDialogs()) still.insert(w, openSince.value(w, clock.elapsed()));
        openSince = still;
        for (auto it = openSince.cbegin(); it != openSince.cend(); ++it) {
            if (clock.elapsed() - it.value() < 3 * plot_test::kDialogDeadlineMs) continue;
            ADD_FAILURE() << "modal " << it.key()->metaObject()->className() << " left open";
            plot_test::rejectModalDialogs();
            break;
        }
    });
    watchdog.start(1000);
    const int result = RUN_ALL_TESTS();
    ::unsetenv("XDG_RUNTIME_DIR");
    return result;
}
