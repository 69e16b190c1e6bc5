// The dialogs of the plot window as far as the window relies on them.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "dialogs/text_viewer.h"
#include "plot_window_support.h"

using namespace plot_test;

TEST(PlotTextViewer, LoadsTheFirstMatchingFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    vexal::testing::write_file(dir.file("b.txt"), "second\n");
    vexal::testing::write_file(dir.file("a.txt"), "first \xc3\xa9\n");
    TextViewer viewer(plot.get());
    EXPECT_EQ(viewer.ViewMode, 1);
    ASSERT_TRUE(viewer.LoadFile(QString::fromStdString(dir.file("*.txt"))));
    EXPECT_EQ(viewer.Text->toPlainText(), QString::fromUtf8("first \xc3\xa9\n"));
    EXPECT_EQ(viewer.windowTitle(), QString::fromStdString(dir.file("a.txt")));
    EXPECT_EQ(viewer.CurrentFile, viewer.windowTitle());
    EXPECT_FALSE(viewer.LoadFile(QString::fromStdString(dir.file("none.txt"))));
    EXPECT_EQ(viewer.CurrentFile, QString::fromStdString(dir.file("a.txt")));
    EXPECT_EQ(viewer.Text->toPlainText(), QString::fromUtf8("first \xc3\xa9\n"));
}
