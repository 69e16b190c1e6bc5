// Input files of the preprocessor tests: solution files written as the
// engine writes them, with epochs of a known position.
#pragma once

#include "desktop_test_support.h"
#include "solution_fixture.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace inputs_testing {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

// `count` epochs 10 s apart from 2021-06-01 12:00:00 GPST, each 1e-6 degree
// further north.
inline std::vector<stopngo_testing::FixtureEpoch> epochs(int count) {
    std::vector<stopngo_testing::FixtureEpoch> list;
    for (int i = 0; i < count; ++i)
        list.push_back({stopngo_testing::gpst(2021, 6, 1, 12, 0, 10.0 * i), 55.753215134 + 1e-6 * i, 37.622504711,
                        151.8234, 1, 0.01, 0.01, 0.02});
    return list;
}

// A solution file `name` in `dir` with `epochCount` epochs; its path.
inline std::string solutionFile(const vexal::testing::TempDir& dir, const std::string& name, int epochCount) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(stopngo_testing::writeSolutionFile(path, epochs(epochCount)));
    return path;
}

}  // namespace inputs_testing
