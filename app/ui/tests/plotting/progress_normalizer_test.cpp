// The progress normalizer: the mean progress of the registered tasks.

#include "plotting/progress_normalizer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

namespace {

// The values the normalizer emitted, in order.
std::vector<double> emitted(const QSignalSpy& spy) {
    std::vector<double> values;
    // The signal's first argument is the mean. Converting the recorded variants to doubles lets a
    // test compare a whole sequence at once.
    for (const QList<QVariant>& arguments : spy) values.push_back(arguments.at(0).toDouble());
    return values;
}

}  // namespace

TEST(ProgressNormalizer, EmitsTheMeanOfRegisteredTasks) {
    plotting::ProgressNormalizer normalizer;
    QSignalSpy spy(&normalizer, &plotting::ProgressNormalizer::totalProgressUpdated);

    normalizer.reset();
    normalizer.updateTaskProgress(0, 0.5);
    EXPECT_TRUE(emitted(spy).empty());  // task 0 is not registered

    normalizer.addTask(0);
    normalizer.updateTaskProgress(0, 0.5);
    EXPECT_EQ(emitted(spy), std::vector<double>{0.5});

    spy.clear();
    // Adding a task emits nothing and starts it at 0, so the updates give (1.0 + 0.0) / 2 = 0.5,
    // then (1.0 + 1.0) / 2 = 1.0.
    normalizer.addTask(1);
    normalizer.updateTaskProgress(0, 1.0);
    normalizer.updateTaskProgress(1, 1.0);
    EXPECT_EQ(emitted(spy), (std::vector<double>{0.5, 1.0}));

    spy.clear();
    normalizer.addTask(1);  // back to 0, silently
    normalizer.updateTaskProgress(7, 0.3);
    EXPECT_TRUE(emitted(spy).empty());
    // Task 0 still holds 1.0 and task 1 is at 0 again, so the mean is 0.5. A second entry for task
    // 1, or one for the unknown task 7, would have changed the divisor.
    normalizer.updateTaskProgress(0, 1.0);
    EXPECT_EQ(emitted(spy), std::vector<double>{0.5});

    spy.clear();
    normalizer.reset();
    // Reset forgets the registrations as well as the values, so task 0 is ignored again as at the
    // start.
    normalizer.updateTaskProgress(0, 1.0);
    EXPECT_TRUE(emitted(spy).empty());
}
