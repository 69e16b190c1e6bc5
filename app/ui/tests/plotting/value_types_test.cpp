// The plotting value types together: defaults, metatype names after the
// registration, and a value read by property name from inside a variant.

#include "plotting/value_types.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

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
