// The plot window's mark colours: a row compares equal only when every mark
// does.

#include "plotting/mark_color_set.h"

#include <gtest/gtest.h>

using plotting::MarkColorSet;

namespace {

MarkColorSet uniformSet(const QColor& color) {
    MarkColorSet set;
    set.mark1 = set.mark2 = set.mark3 = set.mark4 = set.mark5 = set.mark6 = set.mark7 = set.mark8 = color;
    return set;
}

}  // namespace

// The differing mark is put last, then first, so a comparison that leaves out either end of the
// row fails.
TEST(MarkColorSet, MarkColorSetsCompareEveryMark) {
    // Default sets hold equal colours, so they match.
    EXPECT_TRUE(MarkColorSet() == MarkColorSet());
    const MarkColorSet reds = uniformSet(Qt::red);
    MarkColorSet lastDiffers = reds;
    lastDiffers.mark8 = Qt::blue;
    EXPECT_FALSE(reds == lastDiffers);
    EXPECT_TRUE(reds != lastDiffers);
    MarkColorSet firstDiffers = reds;
    // A default QColor is invalid and differs from any valid colour.
    firstDiffers.mark1 = QColor();
    EXPECT_TRUE(reds != firstDiffers);
    // Qt::red and its RGB value make equal colours.
    EXPECT_TRUE(reds == uniformSet(QColor(255, 0, 0)));
}
