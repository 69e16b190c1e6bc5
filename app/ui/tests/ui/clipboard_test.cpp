// The clipboard as QML uses it: one system clipboard for every object.

#include "ui/clipboard.h"

#include <gtest/gtest.h>

TEST(Clipboard, TextRoundTrip) {
    ui::Clipboard clipboard;
    clipboard.setText("ECEF 4157177.066 671230.477 4774767.031");
    EXPECT_EQ(clipboard.text(), "ECEF 4157177.066 671230.477 4774767.031");
    ui::Clipboard other;
    EXPECT_EQ(other.text(), "ECEF 4157177.066 671230.477 4774767.031");  // one system clipboard
}
