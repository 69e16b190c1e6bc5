// The option lists of the panels' combo boxes and check-box groups.

#include "params/qml_models.h"

#include <gtest/gtest.h>

// QVariant in Qt 5 converts between number types when it compares, so these lists check values and
// order but not the element type.
TEST(QmlModels, OptionLists) {
    const core::QmlModels models;
    using L = QVariantList;
    EXPECT_EQ(models.rinexVersions(), (L{0, 1, 2, 3, 4, 5, 6}));
    // The values are single bits, 1 to 64, so any choice of systems adds up to a distinct number,
    // such as 1 + 4 = 5.
    EXPECT_EQ(models.navigationSystems(), (L{1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(models.positioningOptions(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.positioningModes(), (L{0, 1, 2}));
    EXPECT_EQ(models.filterTypes(), (L{0, 1, 2}));
    EXPECT_EQ(models.solutionFormats(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.timeFormats(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.latLonFormats(), (L{0, 1}));
    EXPECT_EQ(models.solutionsForStaticMode(), (L{0, 1}));
    EXPECT_EQ(models.debugTraceLevels(), (L{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(models.qualityValues(), (L{1, 2, 4}));
    EXPECT_EQ(models.receiverTypes(), (L{0, 1, 2, 3, 4, 5}));
    const QVariantMap ar = models.ambiguityResolutions();
    // QMap keeps its keys sorted, so this order holds however the map was filled.
    EXPECT_EQ(ar.keys(), QStringList({"bds", "glo", "gps"}));
    EXPECT_EQ(ar.value("gps").toList(), (L{0, 1}));
    // Only GLONASS has a third choice, 2.
    EXPECT_EQ(ar.value("glo").toList(), (L{0, 1, 2}));
    EXPECT_EQ(ar.value("bds").toList(), (L{0, 1}));
    // Elements are ints, as QML compares them with enum values.
    EXPECT_EQ(models.qualityValues().first().userType(), QMetaType::Int);
}
