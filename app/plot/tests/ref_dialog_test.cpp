// The reference-station dialog: position lists and SINEX files, distances
// from the origin, order, search and the choice handed back.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <map>
#include <sstream>

#include "dialogs/ref_dialog.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

QString cell(const RefDialog& d, int row, int column) {
    const QTableWidgetItem* item = d.StaList->item(row, column);
    return item ? item->text() : QString("<none>");
}

QStringList column(const RefDialog& d, int c) {
    QStringList out;
    for (int row = 0; row < d.StaList->rowCount(); row++) out << cell(d, row, c);
    return out;
}

// Shows the dialog (which reads and sorts the list) and hides it again.
void showOnce(RefDialog& d) {
    d.show();
    d.hide();
}

// ECEF (m) of each site of a SINEX file, read field by field.
std::map<std::string, std::array<double, 3>> sinexSites(const std::string& path) {
    std::istringstream in(vexal::testing::read_file(path));
    std::map<std::string, std::array<double, 3>> sites;
    std::string line;
    bool estimates = false;
    while (std::getline(in, line)) {
        if (line.rfind("+SOLUTION/ESTIMATE", 0) == 0) estimates = true;
        if (line.rfind("-SOLUTION/ESTIMATE", 0) == 0) estimates = false;
        std::istringstream fields(line);
        std::string index, type, code, point, solution, epoch, unit, constraint;
        double value;
        if (!estimates || !(fields >> index >> type >> code >> point >> solution >> epoch >> unit >> constraint >> value)) {
            continue;
        }
        if (type == "STAX") sites[code][0] = value;
        if (type == "STAY") sites[code][1] = value;
        if (type == "STAZ") sites[code][2] = value;
    }
    return sites;
}

}  // namespace

TEST(RefDialog, SinexStationsByDistanceFromTheOrigin) {
    VEXAL_DATA_FILE(snx, "precise/sinex_bias/ESA0OPSFIN_20241850000_01D_01D_SOL.SNX");
    // Origin 47.2 N, 8.5 E, 500 m in ECEF from GeographicLib.
    std::istringstream truth(vexal::testing::command_output("echo 47.2 8.5 500 | CartConvert -p 6"));
    double origin[3];
    ASSERT_TRUE(truth >> origin[0] >> origin[1] >> origin[2]) << "CartConvert (geographiclib-tools) missing";
    const auto sites = sinexSites(snx);
    ASSERT_EQ(sites.size(), 150u);

    RefDialog d(nullptr);
    d.StationFile = QString::fromStdString(snx);
    d.OriginPos[0] = 47.2;
    d.OriginPos[1] = 8.5;
    d.OriginPos[2] = 500.0;
    showOnce(d);
    ASSERT_EQ(d.StaList->rowCount(), 150);
    EXPECT_EQ(d.StaList->columnCount(), 7);
    EXPECT_EQ(d.StaList->horizontalHeaderItem(1)->text(), QString::fromUtf8("Latitude(\xc2\xb0)"));
    EXPECT_EQ(d.windowTitle(), d.StationFile);
    double previous = -1.0;
    for (int row = 0; row < 150; row++) {
        const std::string id = cell(d, row, 4).toStdString();
        SCOPED_TRACE(id);
        ASSERT_EQ(sites.count(id), 1u);
        const auto& xyz = sites.at(id);
        const double km = std::sqrt(std::pow(xyz[0] - origin[0], 2) + std::pow(xyz[1] - origin[1], 2) +
                                    std::pow(xyz[2] - origin[2], 2)) / 1000.0;
        const double shown = cell(d, row, 6).toDouble();
        EXPECT_NEAR(shown, km, 0.05);  // one decimal shown
        EXPECT_GE(shown, previous);
        previous = shown;
        EXPECT_EQ(cell(d, row, 5), "");
        EXPECT_EQ(cell(d, row, 1).section('.', 1).size(), 9);  // latitude with 9 decimals
        EXPECT_EQ(cell(d, row, 3).section('.', 1).size(), 4);  // height with 4
    }
}

TEST(RefDialog, SinexSiteWithoutAllThreeCoordinatesGivesNoRow) {
    vexal::testing::TempDir dir;
    auto line = [](const char* type, const char* code, const char* value) {
        char text[128];
        std::snprintf(text, sizeof text, "%6d %-6s %-4s  A    1 24:185:43200 m    2 %21s %11s\n", 1, type, code, value,
                      ".1E-02");
        return std::string(text);
    };
    // AAAA lacks STAY: its Z must not join BBBB's X and Y or the X of CCCC.
    const std::string file = "%=SNX 2.02 TST\n+SOLUTION/ESTIMATE\n" + line("STAX", "BBBB", "0.4000000000E+07") +
                             line("STAY", "BBBB", "0.3000000000E+07") + line("STAX", "AAAA", "0.4100000000E+07") +
                             line("STAZ", "AAAA", "0.3500000000E+07") + line("STAZ", "BBBB", "0.3600000000E+07") +
                             line("STAX", "CCCC", "0.4200000000E+07") + line("STAY", "CCCC", "0.3100000000E+07") +
                             line("STAZ", "CCCC", "0.3400000000E+07") + "-SOLUTION/ESTIMATE\n";
    vexal::testing::write_file(dir.file("three.snx"), file);
    RefDialog d(nullptr);
    d.StationFile = QString::fromStdString(dir.file("three.snx"));
    showOnce(d);
    EXPECT_EQ(column(d, 4), QStringList({"CCCC"}));
}

TEST(RefDialog, PositionListLinesAndNumericOrder) {
    vexal::testing::TempDir dir;
    // Distances from 47 N, 8 E, 0 m: FAR about 111 km, MID 12.3 km north,
    // NEAR 4.5 km north (the text order of "12.3" and "4.5" is the wrong one).
    vexal::testing::write_file(dir.file("list.pos"),
                               "% name list\n"
                               "48.0 8.0 0.0 FAR1 Far\n"
                               "47.110652 8.0 0.0 MID1 Middle % a comment\n"
                               "47.0 8.0 0.0 TWO1 Two Words\n"
                               "47.040472 8.0 0.0 NEA1 Near\n"
                               "x47 8.0 0.0 BAD1 Bad\n"
                               "47.040472 8.0 0.0 NEA2 Near2\n");
    RefDialog d(nullptr);
    d.StationFile = QString::fromStdString(dir.file("list.pos"));
    showOnce(d);
    // Without an origin: no distances, file order.
    EXPECT_EQ(column(d, 4), QStringList({"FAR1", "MID1", "NEA1", "BAD1", "NEA2"}));
    EXPECT_EQ(column(d, 6), QStringList({"", "", "", "", ""}));
    EXPECT_EQ(cell(d, 3, 1), "0.000000000");  // an unreadable number counts as 0

    d.OriginPos[0] = 47.0;
    d.OriginPos[1] = 8.0;
    showOnce(d);
    EXPECT_EQ(column(d, 4), QStringList({"NEA1", "NEA2", "MID1", "FAR1", "BAD1"}));
    EXPECT_EQ(column(d, 6).mid(0, 4), QStringList({"4.5", "4.5", "12.3", "111.2"}));
    EXPECT_EQ(column(d, 0), QStringList({"3", "5", "2", "1", "4"}));
}

TEST(RefDialog, FindChooseAndCancelledLoad) {
    vexal::testing::TempDir dir;
    vexal::testing::write_file(dir.file("list.pos"), "35.0 139.0 10.0 AAAA Alpha\n36.5 140.25 20.5 BBBB Bravo\n");
    RefDialog d(nullptr);
    d.StationFile = QString::fromStdString(dir.file("list.pos"));

    // Find (any case, part of a cell), then OK hands the row back.
    whenModal<RefDialog>([](RefDialog* r) {
        r->FindStr->setText("rav");
        r->BtnFind->click();
        EXPECT_EQ(r->StaList->currentRow(), 1);
        r->FindStr->setText("nothing");
        r->BtnFind->click();
        EXPECT_EQ(r->StaList->currentRow(), 1);
        r->BtnOK->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(d.SelectedPos[0], 36.5);
    EXPECT_EQ(d.SelectedPos[1], 140.25);
    EXPECT_EQ(d.SelectedPos[2], 20.5);

    // A cancelled chooser keeps the file and its rows; OK without a current
    // row rejects and keeps the last choice.
    whenModal<RefDialog>([&dir](RefDialog* r) {
        whenModal<QFileDialog>([](QFileDialog* f) { f->reject(); });
        r->BtnLoad->click();
        EXPECT_EQ(r->StationFile, QString::fromStdString(dir.file("list.pos")));
        EXPECT_EQ(r->StaList->rowCount(), 2);
        r->StaList->setCurrentCell(-1, -1);
        r->BtnOK->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_EQ(d.SelectedPos[0], 36.5);

    // A file that cannot be read: no rows, OK rejects.
    d.StationFile = QString::fromStdString(dir.file("missing.pos"));
    whenModal<RefDialog>([](RefDialog* r) {
        EXPECT_EQ(r->StaList->rowCount(), 0);
        r->BtnOK->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
}
