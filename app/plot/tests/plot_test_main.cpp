// Runs the plot library's tests inside a widgets application on the
// offscreen platform (no display needed).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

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
    std::unique_ptr<QApplication> app;
    {
#ifdef __SANITIZE_ADDRESS__
        // Qt's offscreen platform keeps its screen objects past the end of
        // the application: not ours to report.
        __lsan::ScopedDisabler platformAllocations;
#endif
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
