// The registration of the job-parameter value types: known under their full
// names from the start-up on, before any parameter object exists, and read
// by QML as gadgets.

#include "desktop_test_support.h"
#include "jobs/post_processing/post_processing_params.h"
#include "params/job_values.h"
#include "startup/qml_registration.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

using core::PostProcessingParams;
using core::ReceiverPosition;

// In a fresh process: QML receives a core::Dms from MathUtils although no
// parameter object was made, because the start-up registers the value types.
TEST(JobValuesDeathTest, ValueTypesKnownToQmlFromStartUp) {
    EXPECT_EXIT(
        {
            const bool unknownBefore = QMetaType::type("core::Dms") == QMetaType::UnknownType;
            core::registerQmlTypes();
            core::registerMetaTypes();
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml 2.15\nimport Core 1.0 as Core\n"
                              "QtObject { property Core.MathUtils math: Core.MathUtils {}\n"
                              "  property real minutes: math.degreesToDms(10.5).minutes }",
                              QUrl());
            std::unique_ptr<QObject> object(component.create());
            std::fprintf(stderr, "unknownBefore=%d minutes=%g %s\n", unknownBefore,
                         object ? object->property("minutes").toDouble() : -1.0,
                         component.errorString().toUtf8().constData());
            desktop_testing::exitChild(0);
        },
        ::testing::ExitedWithCode(0), "unknownBefore=1 minutes=30 \n");
}

TEST(JobValues, ValueTypesRegisteredUnderTheirFullNames) {
    const PostProcessingParams params;
    for (const char* name : {"core::ReceiverPosition", "core::SnrMask", "core::AntennaParams", "core::Dms"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_EQ(QMetaType::type("core::Dms"), qMetaTypeId<core::Dms>());
    // Gadgets: their fields are properties, as QML reads and writes them.
    const QMetaObject* position = QMetaType::metaObjectForType(qMetaTypeId<ReceiverPosition>());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->propertyCount(), 3);
    EXPECT_STREQ(position->property(2).name(), "axis3");
}
