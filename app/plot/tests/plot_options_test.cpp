// The plot window's options file.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSettings>

#include <sys/stat.h>

#include "dialogs/file_sel_dialog.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// Checks the options file from both ends: the defaults when none exists, single values read from a
// prepared file, a full save and reload, the mode of the written file and the message when writing
// fails. The tests work in temporary folders where the options are plot.ini, so two windows made
// on one folder share their settings through that file. The viewer font and colours belong to no
// window and are shared by all of them.
QStringList selectedRanges(const Plot& plot) {
    QStringList out;
    for (const QListWidgetItem* item : plot.RangeList->selectedItems()) out << item->text();
    return out;
}

}  // namespace

// With shuffled tests ViewerBackColor may still hold the colour set by SavedValuesComeBack, so
// white is found here only if loading assigns the default when the key is absent.
TEST(PlotOptions, DefaultsWithoutAFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    EXPECT_EQ(plot->PlotType, 0);
    EXPECT_EQ(plot->TimeLabel, 1);
    EXPECT_EQ(plot->RefCycle, 100);
    EXPECT_EQ(plot->RtBuffSize, 10800);
    EXPECT_EQ(plot->RtReConnTime, 10000);
    EXPECT_EQ(plot->YRange, 5.0);
    EXPECT_EQ(plot->Origin, 2);
    EXPECT_EQ(plot->MaxDop, 30.0);
    EXPECT_EQ(plot->NavSys, 255);
    EXPECT_EQ(plot->ShowSlip, 2);
    EXPECT_EQ(plot->QcCmd, "teqc +qc +sym +l -rep -plot");
    EXPECT_EQ(plot->Font.family(), "Tahoma");
    EXPECT_EQ(plot->Font.pixelSize(), 12);
    EXPECT_EQ(ViewerFont.family(), "Courier New");
    EXPECT_EQ(ViewerFont.pointSize(), 9);
    EXPECT_EQ(ViewerTextColor, QColor(Qt::black));
    EXPECT_EQ(ViewerBackColor, QColor(Qt::white));
    EXPECT_EQ(plot->MColor[1], QColor(48, 167, 53));
    EXPECT_EQ(plot->MColor[15], QColor(160, 160, 164));
    EXPECT_EQ(plot->MapColor[2], QColor(240, 208, 208));
    EXPECT_EQ(plot->MapColor[11], QColor(240, 240, 240));
    EXPECT_EQ(plot->CColor[1], QColor(235, 235, 235));
    EXPECT_EQ(plot->CColor[3], QColor(236, 236, 236));
    EXPECT_EQ(selectedRanges(*plot), QStringList{"5"});
}

TEST(PlotOptions, YRangeSelectsItsEntry) {
    // 0.5 and 100000 are entries of the list, 3 is a number without an entry and abc is no number;
    // the last two must select nothing.
    const struct {
        const char* value;
        QStringList selected;
    } cases[] = {{"0.5", {"0.5"}}, {"3", {}}, {"100000", {"100000"}}, {"abc", {}}};
    for (const auto& c : cases) {
        vexal::testing::TempDir dir;
        vexal::testing::write_file(dir.file("plot.ini"), std::string("[plot]\nyrange=") + c.value + "\n");
        auto plot = makePlot(dir);
        // As read by a window's first (and only) reading of the file.
        plot->RangeList->clearSelection();
        plot->LoadOpt();
        EXPECT_EQ(selectedRanges(*plot), c.selected) << c.value;
    }
}

TEST(PlotOptions, SavedValuesComeBack) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // One element is changed in each colour array, at differing indexes, so a key built from a
    // wrong index shows up when the arrays are compared.
    plot->MColor[3] = QColor(1, 2, 3);
    plot->MColor[12] = QColor(250, 128, 7);
    plot->CColor[0] = QColor(10, 20, 30);
    plot->MapColor[11] = QColor(99, 98, 97);
    plot->Origin = 6;
    // Compared exactly after the reload, so the file must keep all 15 digits; six decimals would
    // come back as 0.623457.
    plot->OOPos[0] = 0.623456789012345;
    plot->ExSats = "G01 +R02";
    plot->StrPaths[1][2] = "/data/log.pos";
    plot->StrCmds[0][1] = "stop";
    plot->StrHistory[9] = "caster:2101";
    plot->Font.setPixelSize(17);
    plot->PlotOptDlg->refDialog->StationFile = "/data/stations.snx";
    plot->PlotOptDlg->refDialog->StationFormat = 1;
    plot->FileSelDlg->Directory = "/data/solutions";
    ViewerBackColor = QColor(5, 6, 7);
    plot->SaveOpt();
    // A failed write leaves its text in Message1, so an empty label means the file was written.
    EXPECT_TRUE(plot->Message1->text().isEmpty());

    auto again = makePlot(dir);
    for (int i = 0; i < 16; i++) EXPECT_EQ(again->MColor[i], plot->MColor[i]) << i;
    for (int i = 0; i < 4; i++) EXPECT_EQ(again->CColor[i], plot->CColor[i]) << i;
    for (int i = 0; i < 12; i++) EXPECT_EQ(again->MapColor[i], plot->MapColor[i]) << i;
    EXPECT_EQ(again->Origin, 6);
    EXPECT_EQ(again->OOPos[0], 0.623456789012345);
    EXPECT_EQ(again->ExSats, "G01 +R02");
    EXPECT_EQ(again->StrPaths[1][2], "/data/log.pos");
    EXPECT_EQ(again->StrCmds[0][1], "stop");
    EXPECT_EQ(again->StrHistory[9], "caster:2101");
    EXPECT_EQ(again->Font.pixelSize(), 17);
    EXPECT_EQ(again->PlotOptDlg->refDialog->StationFile, "/data/stations.snx");
    EXPECT_EQ(again->PlotOptDlg->refDialog->StationFormat, 1);
    EXPECT_EQ(again->FileSelDlg->Directory, "/data/solutions");
    EXPECT_EQ(ViewerBackColor, QColor(5, 6, 7));
    // Keys as the file spells them.
    QSettings file(QString::fromStdString(dir.file("plot.ini")), QSettings::IniFormat);
    // The key is spelled "orgin"; correcting it would make existing files lose this setting.
    EXPECT_EQ(file.value("plot/orgin").toInt(), 6);
    // In the key the first index counts from one and the second from zero: StrPaths[1][2] becomes
    // strpath2_2.
    EXPECT_EQ(file.value("str/strpath2_2").toString(), "/data/log.pos");
}

TEST(PlotOptions, FileIsOwnerOnly) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("plot.ini");
    // The order matters: the first pass has SaveOpt create the file, the second has it rewrite one
    // that others may read.
    for (bool exists : {false, true}) {
        if (exists) {
            vexal::testing::write_file(path, "[plot]\nplottype=3\n");
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        auto plot = makePlot(dir);
        plot->SaveOpt();
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "existing file: " << exists;
    }
}

TEST(PlotOptions, WriteFailureIsShown) {
    vexal::testing::TempDir dir;
    // A folder that cannot exist: its parent is a regular file.
    vexal::testing::write_file(dir.file("file"), "x");
    auto plot = makePlot(dir);
    // Redirected only after the window has loaded its options, so the save alone meets the bad
    // path. Opening below a regular file fails even for root, which a read-only folder would not
    // ensure.
    plot->IniFile = QString::fromStdString(dir.file("file/plot.ini"));
    plot->SaveOpt();
    EXPECT_EQ(plot->Message1->text(), "options file write error: " + plot->IniFile);
}
