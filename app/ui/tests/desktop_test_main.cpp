// Runs the desktop tests inside a widgets application, with HOME and the XDG
// folders in a private temporary folder and a known login name.
#include "desktop_test_support.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "The desktop tests need a display: run them under xvfb-run -a\n");
        return 1;
    }
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";

    const desktop_testing::PrivateHome home;
    home.apply();
    ::setenv("USER", "surveyor", 1);

    QApplication app(argc, argv);
    core::setApplicationIdentity();
    return RUN_ALL_TESTS();
}
