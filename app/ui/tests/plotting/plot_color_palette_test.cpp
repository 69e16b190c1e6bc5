// The plot colours as QML writes them: a mark row written by property name
// replaces that whole row and leaves the other.

#include "plotting/plot_color_palette.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

using plotting::MarkColorSet;
using plotting::PlotColorPalette;

TEST(PlotColorPalette, PaletteWritesReplaceTheWholeSet) {
    PlotColorPalette palette;
    const QMetaProperty set1 =
        PlotColorPalette::staticMetaObject.property(PlotColorPalette::staticMetaObject.indexOfProperty("markColorSet1"));
    MarkColorSet greens;
    greens.mark1 = greens.mark2 = greens.mark3 = greens.mark4 = Qt::green;
    greens.mark5 = greens.mark6 = greens.mark7 = greens.mark8 = Qt::green;
    ASSERT_TRUE(set1.writeOnGadget(&palette, QVariant::fromValue(greens)));
    EXPECT_TRUE(palette.markColorSet1 == greens);
    EXPECT_TRUE(palette.markColorSet2 == MarkColorSet());

    MarkColorSet oneChanged = greens;
    oneChanged.mark3 = Qt::yellow;
    set1.writeOnGadget(&palette, QVariant::fromValue(oneChanged));
    EXPECT_TRUE(palette.markColorSet1 == oneChanged);
    EXPECT_EQ(set1.readOnGadget(&palette).value<MarkColorSet>().mark3, QColor(Qt::yellow));
}
