// The plotting value types: defaults, metatype names, comparison of mark
// colours and palette writes.

#include "plotting/value_types.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>

using plotting::MarkColorSet;
using plotting::PlotColorPalette;

namespace {

MarkColorSet uniformSet(const QColor& color) {
    MarkColorSet set;
    set.mark1 = set.mark2 = set.mark3 = set.mark4 = set.mark5 = set.mark6 = set.mark7 = set.mark8 = color;
    return set;
}

}  // namespace

TEST(PlottingValueTypes, DefaultsAndMetatypeNames) {
    plotting::registerValueTypes();
    const plotting::SolutionQuality quality;
    EXPECT_EQ(quality.percentage, 0.0);
    EXPECT_EQ(quality.number, 0);
    const plotting::TimeRange range;
    EXPECT_FALSE(range.start.isValid());
    EXPECT_FALSE(range.end.isValid());
    EXPECT_TRUE(range.format.isEmpty());
    const plotting::Position position;
    EXPECT_FALSE(position.altitude.isValid());

    const std::pair<int, const char*> types[] = {
        {qMetaTypeId<plotting::SolutionQuality>(), "plotting::SolutionQuality"},
        {qMetaTypeId<plotting::TimeRange>(), "plotting::TimeRange"},
        {qMetaTypeId<plotting::Position>(), "plotting::Position"},
        {qMetaTypeId<plotting::MarkColorSet>(), "plotting::MarkColorSet"},
        {qMetaTypeId<plotting::PlotColorPalette>(), "plotting::PlotColorPalette"},
    };
    for (const auto& type : types) {
        EXPECT_STREQ(QMetaType::typeName(type.first), type.second);
        EXPECT_EQ(QMetaType::type(type.second), type.first);
        EXPECT_TRUE(QMetaType::typeFlags(type.first) & QMetaType::IsGadget) << type.second;
    }

    // A value travels inside a variant and is read by property name.
    plotting::Position cursor;
    cursor.latitude = 12.5;
    cursor.altitude = 100.5;
    const QVariant wrapped = QVariant::fromValue(cursor);
    const QMetaObject& meta = plotting::Position::staticMetaObject;
    EXPECT_EQ(meta.property(meta.indexOfProperty("latitude")).readOnGadget(wrapped.constData()).toDouble(), 12.5);
    EXPECT_EQ(wrapped.value<plotting::Position>().altitude.toDouble(), 100.5);
}

TEST(PlottingValueTypes, MarkColorSetsCompareEveryMark) {
    EXPECT_TRUE(MarkColorSet() == MarkColorSet());
    const MarkColorSet reds = uniformSet(Qt::red);
    MarkColorSet lastDiffers = reds;
    lastDiffers.mark8 = Qt::blue;
    EXPECT_FALSE(reds == lastDiffers);
    EXPECT_TRUE(reds != lastDiffers);
    MarkColorSet firstDiffers = reds;
    firstDiffers.mark1 = QColor();
    EXPECT_TRUE(reds != firstDiffers);
    EXPECT_TRUE(reds == uniformSet(QColor(255, 0, 0)));
}

TEST(PlottingValueTypes, PaletteWritesReplaceTheWholeSet) {
    PlotColorPalette palette;
    const QMetaProperty set1 =
        PlotColorPalette::staticMetaObject.property(PlotColorPalette::staticMetaObject.indexOfProperty("markColorSet1"));
    const MarkColorSet greens = uniformSet(Qt::green);
    ASSERT_TRUE(set1.writeOnGadget(&palette, QVariant::fromValue(greens)));
    EXPECT_TRUE(palette.markColorSet1 == greens);
    EXPECT_TRUE(palette.markColorSet2 == MarkColorSet());

    MarkColorSet oneChanged = greens;
    oneChanged.mark3 = Qt::yellow;
    set1.writeOnGadget(&palette, QVariant::fromValue(oneChanged));
    EXPECT_TRUE(palette.markColorSet1 == oneChanged);
    EXPECT_EQ(set1.readOnGadget(&palette).value<MarkColorSet>().mark3, QColor(Qt::yellow));
}
