// The resize watcher: one posted resize event per change of its parent
// item's size, none for the same size or while the parent is hidden.

#include "desktop_test_support.h"
#include "plotting/resize_event_watcher.h"
#include "startup/qml_registration.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QResizeEvent>

#include <memory>
#include <utility>
#include <vector>

using desktop_testing::LogRecorder;

namespace {

// The resize events that reach an object, as (new size, old size).
struct ResizeRecorder : QObject {
    std::vector<std::pair<QSize, QSize>> events;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* resize = static_cast<QResizeEvent*>(event);
            events.emplace_back(resize->size(), resize->oldSize());
        }
        return false;
    }
};

class ResizeWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            core::registerQmlTypes();
            return true;
        }();
        (void)registered;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick 2.15
import Plotting 1.0
Item { width: 100; height: 50; ResizeEventWatcher {} }
)",
                          QUrl());
        parent.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(parent, nullptr) << component.errorString().toStdString();
        parent->installEventFilter(&recorder);
    }

    // Lets the posted events arrive.
    const std::vector<std::pair<QSize, QSize>>& delivered() {
        QCoreApplication::sendPostedEvents(parent.get(), QEvent::Resize);
        return recorder.events;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> parent;
    ResizeRecorder recorder;
};

using Sizes = std::vector<std::pair<QSize, QSize>>;

TEST_F(ResizeWatcher, PostsOneEventPerChange) {
    parent->setWidth(120);
    EXPECT_EQ(recorder.events.size(), 0u);  // posted, not sent
    EXPECT_EQ(delivered().size(), 1u);
    parent->setHeight(80);
    EXPECT_EQ(delivered(), (Sizes{{QSize(120, 50), QSize(100, 50)}, {QSize(120, 80), QSize(120, 50)}}));

    // Changes before the queue is served: the widgets application merges the
    // queued resize events of one receiver (the last size, the first old one).
    recorder.events.clear();
    parent->setWidth(130);
    parent->setHeight(90);
    EXPECT_EQ(delivered(), (Sizes{{QSize(130, 90), QSize(120, 80)}}));
    recorder.events.clear();

    parent->setSize(QSizeF(130, 90));
    parent->setWidth(130.00000000001);  // fuzzy equal
    EXPECT_EQ(delivered().size(), 0u);
    parent->setWidth(130.4);  // rounded in the event
    EXPECT_EQ(delivered(), (Sizes{{QSize(130, 90), QSize(130, 90)}}));
}

TEST_F(ResizeWatcher, FuzzyEqualityAtOneHundred) {
    parent->setWidth(100.00000000001);
    EXPECT_EQ(delivered().size(), 0u);
    parent->setWidth(100.0000000001);
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(ResizeWatcher, NothingWhileHidden) {
    parent->setVisible(false);
    parent->setWidth(300);
    parent->setHeight(200);
    EXPECT_EQ(delivered().size(), 0u);
    parent->setVisible(true);
    parent->setWidth(310);
    EXPECT_EQ(delivered(), (Sizes{{QSize(310, 200), QSize(100, 50)}}));
}

TEST(ResizeWatcherAlone, WarnsWithoutAParentItem) {
    LogRecorder log;
    plotting::ResizeEventWatcher watcher;
    static_cast<QQmlParserStatus&>(watcher).classBegin();
    static_cast<QQmlParserStatus&>(watcher).componentComplete();
    EXPECT_EQ(log.texts(QtWarningMsg, "ResizeEventWatcher"), QStringList{"No parent item, nothing to watch"});
}

}  // namespace
