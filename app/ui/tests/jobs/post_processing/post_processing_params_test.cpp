// The post-processing parameters: a change of one axis of the base position
// and the object's own defaults.

#include "jobs/post_processing/post_processing_params.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using core::AntennaParams;
using core::PostProcessingParams;
using core::ReceiverPosition;
using core::SnrMask;

// The setter has to tell positions apart exactly: a different value in an axis emits
// baseRcvPosChanged, an equal position does not. Nothing resets the object between rows, so each
// position is compared with the one set before it.
TEST(PostProcessingParams, OneChangedAxisOfTheBasePositionNotifiesOnce) {
    PostProcessingParams params;
    params.setBaseRcvPos({51.079428128, -114.132860964, 1116.617});
    QSignalSpy spy(&params, &PostProcessingParams::baseRcvPosChanged);
    // A step of 1e-12 still gives another double near 51 or 114, where neighbouring values lie
    // about 7e-15 and 1.4e-14 apart. A fuzzy comparison such as qFuzzyCompare, which tolerates one
    // part in 1e12, would take the first two rows for unchanged.
    const ReceiverPosition changed[] = {
        {51.079428128 + 1e-12, -114.132860964, 1116.617},
        {51.079428128, -114.132860964 - 1e-12, 1116.617},
        {51.079428128, -114.132860964, 1116.6170001},
    };
    for (const ReceiverPosition& position : changed) {
        spy.clear();
        // The first call must emit the signal and the second must not, so a count of 1 checks both
        // at once: 0 would be a missed change, 2 a needless notification.
        params.setBaseRcvPos(position);
        params.setBaseRcvPos(position);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(params.baseRcvPos(), position);
    }
}

TEST(PostProcessingParams, Defaults) {
    // The panels write their stored settings into the objects before each
    // job; these are the objects' own defaults.
    const PostProcessingParams post;
    EXPECT_EQ(static_cast<int>(post.basePosOpt()), 3);
    EXPECT_EQ(static_cast<int>(post.roverPosMode()), 1);
    EXPECT_EQ(static_cast<int>(post.filterType()), 0);
    EXPECT_EQ(post.elevationMask(), 15.0);
    EXPECT_EQ(post.snrMask(), SnrMask(35, 35));
    // 255 has all eight low bits set.
    EXPECT_EQ(post.navSystems(), 255);
    EXPECT_EQ(static_cast<int>(post.gpsAr()), 1);
    EXPECT_EQ(static_cast<int>(post.gloAr()), 0);
    EXPECT_EQ(static_cast<int>(post.bdsAr()), 0);
    EXPECT_EQ(static_cast<int>(post.solutionFmt()), 0);
    EXPECT_EQ(static_cast<int>(post.timeFmt()), 1);
    EXPECT_EQ(static_cast<int>(post.latLonFmt()), 0);
    EXPECT_EQ(static_cast<int>(post.staticModeSol()), 1);
    EXPECT_EQ(static_cast<int>(post.traceLvl()), 0);
    EXPECT_EQ(post.timeInterval(), 0.0);
    EXPECT_EQ(post.baseRcvPos(), ReceiverPosition(0.0, 0.0, 0.0));
    EXPECT_EQ(post.baseAntParams(), AntennaParams());
    // An unset time is a null QDateTime, not the epoch.
    EXPECT_TRUE(post.timeStart().isNull());
    EXPECT_TRUE(post.roverLogFile().isEmpty() && post.baseLogFiles().isEmpty() && post.navFiles().isEmpty());
}
