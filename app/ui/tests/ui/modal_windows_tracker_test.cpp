// The modal-window tracker: the stack of open modal windows.

#include "ui/modal_windows_tracker.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

TEST(ModalWindowsTracker, StackOfWindows) {
    ui::ModalWindowsTracker* tracker = ui::ModalWindowsTracker::instance();
    ASSERT_EQ(tracker, ui::ModalWindowsTracker::instance());
    QSignalSpy changes(tracker, &ui::ModalWindowsTracker::topWindowChanged);
    QQuickItem first, second;

    tracker->pop();  // empty: nothing happens
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(tracker->topWindow(), nullptr);

    tracker->push(&first);
    tracker->push(&second);
    EXPECT_EQ(tracker->topWindow(), &second);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), &first);
    EXPECT_EQ(changes.count(), 3);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr);

    // Destroyed while on the stack: it leaves it, the top is never a
    // destroyed item.
    tracker->push(&first);
    auto* closed = new QQuickItem;
    tracker->push(closed);
    auto* covered = new QQuickItem;
    tracker->push(covered);
    tracker->push(&second);
    changes.clear();
    delete covered;
    EXPECT_EQ(changes.count(), 0) << "the top stays";
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), closed);
    delete closed;
    EXPECT_EQ(tracker->topWindow(), &first);
    EXPECT_EQ(changes.count(), 2);
    tracker->pop();
    EXPECT_EQ(tracker->topWindow(), nullptr);
}
