// The clipboard as QML uses it: one system clipboard for every object.

#include "ui/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The display's clipboard is one for every program on it: a test program
// beside this one that copies, or ends while it owns the clipboard, changes
// what this test reads. Its own ctest entry runs it on an X server of its own.
TEST(Clipboard, TextRoundTrip) {
    if (!std::getenv("VEXAL_TEST_OWN_CLIPBOARD")) GTEST_SKIP() << "needs the X server of its own ctest entry";
    ui::Clipboard clipboard;
    clipboard.setText("ECEF 4157177.066 671230.477 4774767.031");
    EXPECT_EQ(clipboard.text(), "ECEF 4157177.066 671230.477 4774767.031");
    ui::Clipboard other;
    EXPECT_EQ(other.text(), "ECEF 4157177.066 671230.477 4774767.031");  // one system clipboard
}
