// The overlay dialogs of the plot window (waypoints, map image area, map
// layers, file selection, sky image) acting on a real hidden window, and
// the map and globe views.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>

#include <cmath>
#include <cstring>
#include <string>

#include "dialogs/file_sel_dialog.h"
#include "dialogs/map_area_dialog.h"
#include "dialogs/pnt_dialog.h"
#include "dialogs/sky_img_dialog.h"
#include "dialogs/vec_map_dialog.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "views/google_earth_view.h"
#include "views/google_map_view.h"

using namespace plot_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Multiply by this to get radians, divide by it to get degrees.
constexpr double kD2R = kPi / 180.0;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Answers the next question box with `button`.
void answerNextQuestion(QMessageBox::StandardButton button) {
    whenModal<QMessageBox>([button](QMessageBox* box) { box->button(button)->click(); });
}

// Latitude/longitude (degrees) of an ECEF position on WGS 84, by Bowring's
// closed form (independent of the engine's iteration; sub-micrometre near
// the surface).
void geodeticDegrees(const double* r, double* lat, double* lon) {
    // Semi-axes in metres: b = a (1 - f) is about 6356752.3. e2 relates the squared difference of
    // the axes to a, ep2 relates it to b.
    const double a = 6378137.0, f = 1.0 / 298.257223563, b = a * (1.0 - f);
    const double e2 = f * (2.0 - f), ep2 = (a * a - b * b) / (b * b);
    // p is the distance from the rotation axis, and th the auxiliary angle that makes an iteration
    // unnecessary.
    const double p = std::hypot(r[0], r[1]);
    const double th = std::atan2(r[2] * a, p * b);
    *lat = std::atan2(r[2] + ep2 * b * std::pow(std::sin(th), 3), p - e2 * a * std::pow(std::cos(th), 3)) / kD2R;
    *lon = std::atan2(r[1], r[0]) / kD2R;
}

// A plot window showing the ground track about a reference position.
void centreTrackAt(Plot& plot, double latDeg, double lonDeg) {
    // The window's reference is an ECEF position, here 100 m above the ellipsoid. Type 0 is set
    // directly, without the window's own type handling.
    ecefFromGeodetic(latDeg, lonDeg, 100.0, plot.OPos);
    plot.PlotType = 0;
}

}  // namespace

// ---------------------------------------------------------------- waypoints

TEST(PntDialog, RowsMirrorTheWaypointsWithTheirHeights) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Nine decimals in the coordinates let the table texts be compared exactly, and three
    // different heights show which height belongs to which point.
    vexal::testing::write_file(dir.file("three.gpx"),
                               "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                               "<wpt lat=\"51.079428117\" lon=\"-114.132818611\"><ele>1116.585</ele><name>N1</name></wpt>\n"
                               "<wpt lat=\"51.079428128\" lon=\"-114.132860964\"><ele>1116.602</ele><name>N2</name></wpt>\n"
                               "<wpt lat=\"51.080000001\" lon=\"-114.130000002\"><ele>1120.25</ele><name>N3</name></wpt>\n"
                               "</gpx>\n");
    plot->ReadGpxWaypoints(qs(dir.file("three.gpx")));
    PntDialog& dlg = *plot->PntDlg;
    QTableWidget* table = dlg.PntList;
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "51.079428117");
    EXPECT_EQ(table->item(1, 1)->text(), "-114.132860964");
    EXPECT_EQ(table->item(2, 2)->text(), "N3");
    // The table has columns for latitude, longitude and name only. Heights therefore have to
    // survive each write-back although no cell holds them.
    const double heights[3] = {1116.585, 1116.602, 1120.25};

    // Renaming writes every row through, heights included.
    table->item(0, 2)->setText("N1 pillar");
    ASSERT_EQ(plot->NWayPnt, 3);
    EXPECT_EQ(plot->PntName[0], "N1 pillar");
    for (int i = 0; i < 3; i++) EXPECT_EQ(plot->PntPos[i][2], heights[i]) << i;

    // A cleared name drops the waypoint but keeps the row; rows map to the
    // waypoints that were written.
    table->item(1, 2)->setText(QString());
    // Rows and waypoints now differ in number: row 0 is waypoint 0, row 1 is none, and row 2 is
    // waypoint 1. The selection checks below follow this mapping.
    EXPECT_EQ(plot->NWayPnt, 2);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(plot->PntName[1], "N3");
    EXPECT_EQ(plot->PntPos[1][2], 1120.25);
    table->setCurrentCell(2, 0);
    EXPECT_EQ(plot->SelWayPnt, 1);
    table->setCurrentCell(1, 0);
    EXPECT_EQ(plot->SelWayPnt, -1);
    // Letters in a latitude give 0.
    table->item(0, 0)->setText("north");
    EXPECT_EQ(plot->PntPos[0][0], 0.0);
    // Restores the latitude and the cleared name, so that the steps below start from three
    // complete waypoints again.
    table->item(0, 0)->setText("51.079428117");
    table->item(1, 2)->setText("N2");
    ASSERT_EQ(plot->NWayPnt, 3);

    // Add: the view centre as "Point 4"; without a view centre (sky plot)
    // nothing.
    centreTrackAt(*plot, 51.0794, -114.1328);
    double rr[3], lat, lon;
    ASSERT_TRUE(plot->GetCenterPos(rr));
    // The expected position is computed from the view centre before the click, by a formula that
    // does not come from the engine.
    geodeticDegrees(rr, &lat, &lon);
    dlg.BtnAdd->click();
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 2)->text(), "Point 4");
    // 1e-9 degree of latitude is about 0.1 mm on the ground, the resolution of the nine decimals
    // in the table.
    EXPECT_NEAR(table->item(3, 0)->text().toDouble(), lat, 1e-9);
    EXPECT_NEAR(table->item(3, 1)->text().toDouble(), lon, 1e-9);
    EXPECT_EQ(plot->NWayPnt, 4);
    // A point added from the view centre starts with height 0; only its latitude and longitude are
    // taken over.
    EXPECT_EQ(plot->PntPos[3][2], 0.0);
    plot->PlotType = 7;
    dlg.BtnAdd->click();
    EXPECT_EQ(table->rowCount(), 4);
    plot->PlotType = 0;

    // Deleting the second of four rows moves the others up with heights.
    table->setCurrentCell(1, 1);
    dlg.BtnDel->click();
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(plot->NWayPnt, 3);
    const char* names[3] = {"N1 pillar", "N3", "Point 4"};
    const double left[3] = {1116.585, 1120.25, 0.0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(plot->PntName[i], names[i]);
        EXPECT_EQ(plot->PntPos[i][2], left[i]);
    }
    // Delete without a selection changes nothing.
    table->clearSelection();
    dlg.BtnDel->click();
    EXPECT_EQ(table->rowCount(), 3);

    // Add stops at 99 rows.
    while (table->rowCount() < 99) dlg.BtnAdd->click();
    // The number is padded to two places, which gives "Point 4" with a blank and "Point10"
    // without.
    EXPECT_EQ(table->item(9, 2)->text(), "Point10");
    dlg.BtnAdd->click();
    EXPECT_EQ(table->rowCount(), 99);
    EXPECT_EQ(plot->NWayPnt, 99);
}

// ---------------------------------------------------------------- map image area

TEST(MapAreaDialog, SizesTagFileAndScales) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    MapAreaDialog& dlg = *plot->MapAreaDlg;
    // No image: Save Tag writes nothing.
    dlg.BtnSave->click();
    EXPECT_FALSE(QFile::exists(qs(dir.file(".tag"))));

    const std::string image = dir.file("site.png");
    // Unequal width and height show a mix-up of the two size boxes.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(qs(image)));
    plot->ReadMapData(qs(image));
    EXPECT_EQ(dlg.MapSize1->value(), 1920);
    EXPECT_EQ(dlg.MapSize2->value(), 1080);
    EXPECT_EQ(dlg.windowTitle(), qs(image));

    // These go straight into the window, so the boxes know nothing of them until the dialog is
    // shown. Update then writes the boxes back.
    plot->MapScaleX = 2.5;
    plot->MapScaleY = 0.75;
    plot->MapScaleEq = 0;
    plot->MapLat = 35.1234567891;
    plot->MapLon = 139.7454;
    dlg.show();
    EXPECT_TRUE(dlg.ScaleY->isEnabled());
    EXPECT_EQ(dlg.ScaleX->value(), 2.5);
    dlg.BtnUpdate->click();
    EXPECT_EQ(plot->MapScaleX, 2.5);
    // All ten decimals survive the way through the box. A box that rounded would change the
    // position just by opening the dialog and pressing Update.
    EXPECT_EQ(plot->MapLat, 35.1234567891);
    dlg.BtnSave->click();
    // The tag keeps nine significant digits, so 35.1234567891 becomes 35.1234568. The reload below
    // expects this shorter value.
    const std::string expected =
        "%% map image tag file: ruvaruz 1.2.7 \n\nscalex  = 2.5\nscaley  = 0.75\nscaleeq = 0\n"
        "lat     = 35.1234568\nlon     = 139.7454\n";
    EXPECT_EQ(vexal::testing::read_file(image + ".tag"), expected);
    // Reloading the image restores the values.
    auto other = makePlot(dir);
    other->ReadMapData(qs(image));
    EXPECT_EQ(other->MapScaleX, 2.5);
    EXPECT_EQ(other->MapScaleY, 0.75);
    EXPECT_EQ(other->MapScaleEq, 0);
    EXPECT_EQ(other->MapLat, 35.1234568);
    EXPECT_EQ(other->MapLon, 139.7454);

    // An edited box that Update has not applied is not saved; X=Y applies
    // the boxes and repeats scalex; the existing file is overwritten on Yes
    // and kept on No.
    dlg.Lon->setValue(139.5);
    dlg.ScaleEq->click();
    EXPECT_FALSE(dlg.ScaleY->isEnabled());
    EXPECT_EQ(plot->MapScaleEq, 1);
    EXPECT_EQ(plot->MapScaleX, 2.5);
    EXPECT_EQ(plot->MapLon, 139.5);
    // The tag from the first save exists by now, so saving asks first. The answer is prepared
    // before the click because the question blocks it.
    answerNextQuestion(QMessageBox::Yes);
    dlg.BtnSave->click();
    const std::string equal = vexal::testing::read_file(image + ".tag");
    // The file repeats 2.5 for scaley, where the tag saved before had 0.75.
    EXPECT_NE(equal.find("scalex  = 2.5\nscaley  = 2.5\nscaleeq = 1\n"), std::string::npos) << equal;
    EXPECT_NE(equal.find("lon     = 139.5\n"), std::string::npos);
    // A value that differs from the saved 2.5, so that a write in spite of No would change the
    // file.
    plot->MapScaleX = 0.5;
    answerNextQuestion(QMessageBox::No);
    dlg.BtnSave->click();
    EXPECT_EQ(vexal::testing::read_file(image + ".tag"), equal);

    // A hand-written tag without blanks reads.
    vexal::testing::write_file(image + ".tag", "scalex=2.5\nscaley=3\n");
    other->ReadMapData(qs(image));
    EXPECT_EQ(other->MapScaleX, 2.5);
    // 3 differs from the 0.75 this window loaded before, which proves that the line without blanks
    // was read.
    EXPECT_EQ(other->MapScaleY, 3.0);

    // Center: the view centre into Lat/Lon and the window.
    centreTrackAt(*plot, -33.8568, 151.2153);
    double rr[3], lat, lon;
    ASSERT_TRUE(plot->GetCenterPos(rr));
    geodeticDegrees(rr, &lat, &lon);
    dlg.BtnCenter->click();
    EXPECT_NEAR(plot->MapLat, lat, 1e-9);
    EXPECT_NEAR(plot->MapLon, lon, 1e-9);
    // Center moves the position only; the scale is still the one set before the answer No.
    EXPECT_EQ(plot->MapScaleX, 0.5);
    dlg.close();
}

// ---------------------------------------------------------------- map layers

TEST(VecMapDialog, OrderFlagsAndColours) {
    VEXAL_DATA_FILE(blocks, "shapefile/blockgroups.shp");
    vexal::testing::TempDir dir;
    // Drops the four characters of ".shp" to get the common stem of the three files that make up a
    // shapefile.
    const std::string stem = blocks.substr(0, blocks.size() - 4);
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        // The same shapes under a second name: two layers with equal content that can still be
        // told apart by name and by data pointer.
        vexal::testing::write_file(dir.file(std::string("roads") + ext), vexal::testing::read_file(stem + ext));
    }
    auto plot = makePlot(dir);
    plot->ReadShapeLayers({qs(blocks), qs(dir.file("roads.shp"))});
    // Red is ten times the row index, so a colour tells its row: 0 for the first, 10 for the
    // second, 110 for the twelfth.
    for (int i = 0; i < 12; i++) plot->MapColor[i] = QColor(10 * i, 100, 200);
    // A member-by-member copy that shares the layer data with the window. It serves to compare
    // pointers, names and flags later on.
    const gisdata_t before = plot->Gis;
    ASSERT_NE(before.data[0], nullptr);
    ASSERT_NE(before.data[1], nullptr);

    // The action is registered first, since MenuMapLayerClick returns only after the dialog is
    // closed. Each action must therefore end with Cancel or OK, or the test would hang.
    const auto run = [&plot](const std::function<void(VecMapDialog*)>& action) {
        whenModal<VecMapDialog>([action](VecMapDialog* dlg) { action(dlg); });
        plot->MenuMapLayerClick();
    };
    // Cancel after moving and hiding: the window keeps its layers.
    run([](VecMapDialog* dlg) {
        EXPECT_EQ(dlg->Layer1->text(), "blockgroups");
        EXPECT_EQ(dlg->Layer2->text(), "roads");
        EXPECT_EQ(dlg->Layer3->text(), "");
        EXPECT_TRUE(dlg->Vis2->isChecked());
        EXPECT_FALSE(dlg->Vis3->isChecked());
        EXPECT_EQ(dlg->Color2->styleSheet(), "QFrame {background-color: rgb(10,100,200);}");
        // Clicking a layer name selects its row, which Up and Down then act on.
        dlg->Layer2->click();
        dlg->BtnUp->click();
        dlg->Vis1->click();
        dlg->BtnCancel->click();
    });
    // Covers order, names, flags and pointers at once, so a dialog that edited the window's layers
    // before OK would fail here.
    EXPECT_EQ(std::memcmp(&plot->Gis, &before, sizeof before), 0);

    // Up twice from the second row: the layer is on top with the selection,
    // the rows keep their colours; OK hands over order and colours.
    QColor swatchOfRow1;
    run([&swatchOfRow1](VecMapDialog* dlg) {
        dlg->BtnUp->click();  // nothing selected: nothing happens
        EXPECT_EQ(dlg->Layer1->text(), "blockgroups");
        dlg->Layer2->click();
        dlg->BtnUp->click();
        // The layer is already on top, so this second Up must leave both the order and the
        // selection as they are.
        dlg->BtnUp->click();
        EXPECT_EQ(dlg->Layer1->text(), "roads");
        EXPECT_EQ(dlg->Layer2->text(), "blockgroups");
        EXPECT_TRUE(dlg->Layer1->isChecked());
        EXPECT_FALSE(dlg->Layer2->isChecked());
        // Red 0 is the colour of the first row. Had the colour moved along with the layer, it
        // would be the 10 of the second row.
        EXPECT_EQ(dlg->Color1->styleSheet(), "QFrame {background-color: rgb(0,100,200);}");
        // Row 3 holds no layer, yet its flag can be switched on and arrives as flag[2] = 1 after
        // OK.
        dlg->Vis3->click();
        dlg->Layer12->click();
        EXPECT_FALSE(dlg->Layer1->isChecked());
        dlg->BtnDown->click();  // last row: nothing happens
        EXPECT_TRUE(dlg->Layer12->isChecked());
        dlg->BtnOkClick();
    });
    EXPECT_STREQ(plot->Gis.name[0], "roads");
    EXPECT_STREQ(plot->Gis.name[1], "blockgroups");
    // The pointers have changed places, so reordering moved the loaded layers and did not read
    // them again.
    EXPECT_EQ(plot->Gis.data[0], before.data[1]);
    EXPECT_EQ(plot->Gis.data[1], before.data[0]);
    EXPECT_EQ(plot->Gis.flag[2], 1);
    EXPECT_EQ(plot->MapColor[0], QColor(0, 100, 200));
    EXPECT_EQ(plot->MapColor[11], QColor(110, 100, 200));
}

// ---------------------------------------------------------------- file selection

TEST(FileSelDialog, ListsSolutionsAndReadsTheClickedOne) {
    const UofcSolution& uofc = uofcStaticSolution();
    if (uofc.solution.empty()) GTEST_SKIP() << "no data folder";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // A folder of its own, so files that the window keeps in its own folder cannot appear in the
    // list.
    vexal::testing::TempDir files;
    vexal::testing::write_file(files.file("a.pos"), vexal::testing::read_file(uofc.solution));
    // The upper-case extension checks that the solution filter ignores case. The text file below
    // should appear only under the second filter.
    vexal::testing::write_file(files.file("b.NMEA"), "$GPGGA,,,,,,0,,,,,,,,*66\n");
    vexal::testing::write_file(files.file("c.txt"), "notes\n");
    FileSelDialog& dlg = *plot->FileSelDlg;
    // The trailing slash is removed because the dialog's label is compared with this text as it
    // stands.
    dlg.Directory = QString::fromStdString(files.path()).remove(QRegularExpression("/$"));
    plot->MenuFileSelClick();
    EXPECT_TRUE(dlg.Panel1->isHidden());
    EXPECT_EQ(dlg.DirSelected->text(), dlg.Directory);
    // Reads the rows below the view's root folder. They are sorted because the model's own order
    // is not what is tested.
    const auto listed = [&dlg] {
        QStringList names;
        const QModelIndex root = dlg.FileList->rootIndex();
        for (int r = 0; r < dlg.FileModel->rowCount(root); r++) names << dlg.FileModel->index(r, 0, root).data().toString();
        names.sort();
        return names;
    };
    // The file system model fills its rows in the background, so the list is polled until it
    // matches and not read just once.
    EXPECT_TRUE(waitFor([&] { return listed() == QStringList({"a.pos", "b.NMEA"}); })) << listed().join(",").toStdString();
    dlg.Filter->setCurrentIndex(1);
    EXPECT_TRUE(waitFor([&] { return listed() == QStringList({"a.pos", "b.NMEA", "c.txt"}); }))
        << listed().join(",").toStdString();

    const QModelIndex a = dlg.FileModel->index(qs(files.file("a.pos")));
    ASSERT_TRUE(a.isValid());
    // Calls the click handler with the model index directly. Reading goes on after it returns,
    // hence the wait for the window to become idle.
    dlg.FileListClick(a);
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->SolFiles[0], QStringList{qs(files.file("a.pos"))});
    EXPECT_GT(plot->SolData[0].n, 1000);
    dlg.BtnDirSel->click();
    EXPECT_TRUE(dlg.DirTree->isVisibleTo(&dlg));
    dlg.close();
}

// ---------------------------------------------------------------- sky image

TEST(SkyImgDialog, ShowsAppliesAndSavesTheSkyImageFields) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SkyImgDialog& dlg = *plot->SkyImgDlg;
    const std::string image = dir.file("sky.jpg");
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(120, 160, 230));
    ASSERT_TRUE(picture.save(qs(image)));
    plot->ReadSkyData(qs(image));
    plot->MenuSkyImgClick();
    EXPECT_EQ(dlg.windowTitle(), qs(image));
    EXPECT_EQ(dlg.SkySize1->value(), 1920.0);
    EXPECT_EQ(dlg.SkySize2->value(), 1080.0);
    // The first values follow from the image size: the centre is half of 1920 and 1080, and the
    // scale checked below is half the height, 540.
    EXPECT_EQ(dlg.SkyCent1->value(), 960.0);
    EXPECT_EQ(dlg.SkyCent2->value(), 540.0);
    EXPECT_FALSE(dlg.BtnGenMask->isEnabled());
    dlg.BtnUpdate->click();
    EXPECT_EQ(plot->SkyCent[0], 960.0);
    EXPECT_EQ(plot->SkyCent[1], 540.0);
    EXPECT_EQ(plot->SkyScale, 540.0);
    // A distance that is no number applies as 0.
    dlg.SkyDest5->setText("far");
    dlg.BtnUpdate->click();
    EXPECT_EQ(plot->SkyDest[5], 0.0);

    // Fourteen values through the tag file.
    plot->SkyCent[0] = 955.5;
    plot->SkyCent[1] = 530.25;
    plot->SkyScale = 512.75;
    plot->SkyAtt[0] = 1.5;
    plot->SkyAtt[1] = -2.25;
    plot->SkyAtt[2] = 178.5;
    plot->SkyDestCorr = 1;
    plot->SkyRes = 1;
    plot->SkyFlip = 1;
    // The file holds indices 1 to 9 as 10 to 90; index 0 has no place in it.
    for (int i = 1; i <= 9; i++) plot->SkyDest[i] = 10.0 * i;
    plot->SkyElMask = 0;
    plot->SkyBinarize = 1;
    plot->SkyBinThres1 = 0.35;
    plot->SkyBinThres2 = 0.12;
    // Save applies the controls to the window first. Without this call the old contents of the
    // boxes would overwrite the fields set above.
    dlg.SyncFromPlot();
    EXPECT_TRUE(dlg.BtnGenMask->isEnabled() == false);  // enable rules run on show and clicks
    // Two clicks bring binarize back to 1 and run the enable rules on the way.
    dlg.SkyBinarize->click();
    dlg.SkyBinarize->click();
    EXPECT_TRUE(dlg.BtnGenMask->isEnabled());
    EXPECT_TRUE(dlg.SkyDest1->isEnabled());
    dlg.BtnSave->click();
    const std::string expected =
        "%% sky image tag file: ruvaruz 1.2.7 \n\ncentx   = 955.5\ncenty   = 530.25\nscale   = 512.75\n"
        "roll    = 1.5\npitch   = -2.25\nyaw     = 178.5\ndestcorr= 1\nresample= 1\nflip    = 1\n"
        "dest    = 10 20 30 40 50 60 70 80 90\nelmask  = 0\nbinarize= 1\nbinthr1 = 0.35\nbinthr2 = 0.12\n";
    EXPECT_EQ(vexal::testing::read_file(image + ".tag"), expected);

    auto other = makePlot(dir);
    other->ReadSkyData(qs(image));
    EXPECT_EQ(other->SkyCent[0], 955.5);
    EXPECT_EQ(other->SkyCent[1], 530.25);
    EXPECT_EQ(other->SkyScale, 512.75);
    EXPECT_EQ(other->SkyAtt[0], 1.5);
    EXPECT_EQ(other->SkyAtt[1], -2.25);
    EXPECT_EQ(other->SkyAtt[2], 178.5);
    EXPECT_EQ(other->SkyDestCorr, 1);
    EXPECT_EQ(other->SkyRes, 1);
    EXPECT_EQ(other->SkyFlip, 1);
    for (int i = 1; i <= 9; i++) EXPECT_EQ(other->SkyDest[i], 10.0 * i) << i;
    EXPECT_EQ(other->SkyElMask, 0);
    EXPECT_EQ(other->SkyBinarize, 1);
    EXPECT_EQ(other->SkyBinThres1, 0.35);
    EXPECT_EQ(other->SkyBinThres2, 0.12);
    // The dialog of the other window shows the loaded distances.
    other->SkyImgDlg->SyncFromPlot();
    EXPECT_EQ(other->SkyImgDlg->SkyDest9->text(), "90.0");
    EXPECT_EQ(other->SkyImgDlg->SkyRes->currentIndex(), 1);

    // Existing tag and No: the file stays, the controls are applied.
    dlg.SkyFov3->setValue(-90.0);
    answerNextQuestion(QMessageBox::No);
    dlg.BtnSave->click();
    EXPECT_EQ(vexal::testing::read_file(image + ".tag"), expected);
    EXPECT_EQ(plot->SkyAtt[2], -90.0);

    // A hand-written value without blanks reads; comment lines do not.
    vexal::testing::write_file(dir.file("hand.tag"), "# scale = 1\n%scale=2\nscale=300\n");
    other->ReadSkyTag(qs(dir.file("hand.tag")));
    EXPECT_EQ(other->SkyScale, 300.0);
    dlg.close();
}

TEST(SkyImgDialog, GenMaskFromTheSkyPlotImage) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SkyImgDialog& dlg = *plot->SkyImgDlg;
    // No sky-plot image: nothing changes.
    plot->ElMaskData[7] = 0.25;
    dlg.GenerateMask();
    EXPECT_EQ(plot->ElMaskData[7], 0.25);

    // Elevation of a pixel centre: 90 (1 - distance / radius) from the
    // image centre. Grey (96) where `grey(elevation)`, white elsewhere.
    const int n = 2048;
    const double radius = 1000.0;
    const auto paint = [&](const std::function<bool(double)>& grey) {
        QImage image(n, n, QImage::Format_RGB32);
        for (int y = 0; y < n; y++) {
            // Format_RGB32 stores one 32-bit value per pixel, which makes this cast valid.
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < n; x++) {
                // Distance 0 gives 90 degrees, 1000 pixels give 0, and 30 degrees lie at about 667
                // pixels. Beyond the circle the elevation is negative, which the second case also
                // paints grey.
                const double d = std::hypot(x - n / 2.0, y - n / 2.0);
                line[x] = grey(90.0 * (1.0 - d / radius)) ? qRgb(96, 96, 96) : qRgb(255, 255, 255);
            }
        }
        // GenerateMask works on the window's image and scale, so both have to be in place before
        // the call.
        plot->SkyImageR = image;
        plot->SkyScaleR = radius;
        dlg.GenerateMask();
    };
    // The sampled pixel lies within half a pixel diagonal of the sample
    // point, and samples are 0.1 degree apart.
    const double tolerance = 0.1 + std::sqrt(0.5) * 90.0 / radius;
    // The wanted mask is the highest grey elevation in each direction. The third case is white
    // again below the grey, so a search upward from the horizon that stopped at the first white
    // pixel would give 0. Its stretch of 0.2 degree is twice the sample spacing and cannot be
    // stepped over.
    struct Case {
        const char* name;
        std::function<bool(double)> grey;
        double want;  // degrees
    } cases[] = {
        {"all white", [](double) { return false; }, 0.0},
        {"grey at 30 degrees and below", [](double e) { return e <= 30.0; }, 30.0},
        {"a short grey stretch near 60 degrees", [](double e) { return e <= 60.0 && e > 59.8; }, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint(c.grey);
        // The mask has an entry for each whole degree from 0 to 360, both ends included, and is
        // stored in radians.
        for (int az = 0; az <= 360; az++) EXPECT_NEAR(plot->ElMaskData[az] / kD2R, c.want, tolerance) << az;
    }
}

// ---------------------------------------------------------------- views

TEST(MapViews, ZoomRangeHeadingAndEnableRules) {
    GoogleMapView map;
    QCoreApplication::processEvents();  // the queued start-up
    EXPECT_TRUE(map.Timer1.isActive());
    EXPECT_EQ(map.Timer1.interval(), 300);
    map.BtnShrink->click();
    EXPECT_EQ(map.Zoom, 2);
    // One step per click: 2 + 19 = 21. The further click must not go beyond that.
    for (int i = 0; i < 19; i++) map.BtnExpand->click();
    EXPECT_EQ(map.Zoom, 21);
    map.BtnExpand->click();
    EXPECT_EQ(map.Zoom, 21);
    map.SetZoom(1);
    map.SetZoom(22);
    EXPECT_EQ(map.Zoom, 21);
    const double pos[3] = {0.5, -0.25, 10.0};
    // The position comes in radians and is kept in degrees: 0.5 becomes about 28.65. Mark 2 is
    // stored at index 1, and mark 1 must stay untouched.
    map.PosMark(2, pos);
    EXPECT_DOUBLE_EQ(map.MarkPos[1][0], 0.5 * 180.0 / kPi);
    EXPECT_EQ(map.MarkPos[0][0], 0.0);
    // Fixed centre from the start although the button shows unchecked.
    EXPECT_TRUE(map.FixCent);
    EXPECT_FALSE(map.BtnFixCent->isChecked());
    // The first click checks the button and the second unchecks it. Only then do the button and
    // the flag agree.
    map.BtnFixCent->click();
    map.BtnFixCent->click();
    EXPECT_FALSE(map.FixCent);

    GoogleEarthView globe;
    QCoreApplication::processEvents();
    EXPECT_TRUE(globe.Timer1.isActive());
    EXPECT_EQ(globe.Timer1.interval(), 300);
    EXPECT_FALSE(globe.BtnFixCent->isEnabled());
    EXPECT_FALSE(globe.BtnEnaAlt->isEnabled());
    // Holding Shrink from range 0.
    emit globe.BtnShrink->pressed();
    EXPECT_TRUE(globe.Timer2.isActive());
    globe.Timer2Timer();
    // From 0 the first step lands on the lower limit of 4.322; after that each step multiplies by
    // 1.05.
    EXPECT_DOUBLE_EQ(globe.Range, 4.322);
    globe.Timer2Timer();
    EXPECT_DOUBLE_EQ(globe.Range, 4.322 * 1.05);
    // About 173 steps lead from 4.322 to 20000, so 400 are more than enough to reach the upper
    // limit and stay there.
    for (int i = 0; i < 400; i++) globe.Timer2Timer();
    EXPECT_EQ(globe.Range, 20000.0);
    emit globe.BtnShrink->released();
    EXPECT_FALSE(globe.Timer2.isActive());
    // Rotation wraps; releasing RotL stops the zoom too.
    globe.SetHeading(178.0);
    emit globe.BtnShrink->pressed();
    emit globe.BtnRotL->pressed();
    globe.Timer2Timer();
    // A step turns by 3 degrees: 178 + 3 = 181 wraps to -179. Turning right below goes back the
    // same way, -179 - 3 = -182 to 178.
    EXPECT_DOUBLE_EQ(globe.Heading, -179.0);
    emit globe.BtnRotL->released();
    EXPECT_FALSE(globe.Timer2.isActive());
    emit globe.BtnRotR->pressed();
    globe.Timer2Timer();
    EXPECT_DOUBLE_EQ(globe.Heading, 178.0);
    emit globe.BtnRotR->released();
    globe.SetRange(-5.0);
    // A range below the limit is raised to it, the same 4.322 the first step gave.
    EXPECT_DOUBLE_EQ(globe.Range, 4.322);
    // Marks enable the altitude button; heading-up locks rotation.
    globe.ShowMark(2);
    EXPECT_TRUE(globe.BtnEnaAlt->isEnabled());
    globe.HideMark(2);
    EXPECT_FALSE(globe.BtnEnaAlt->isEnabled());
    // Tracks 1 and 2 follow show, hide and clear; other numbers change nothing.
    const struct {
        void (GoogleEarthView::*call)(int);
        int number, track1, track2;
    } tracks[] = {{&GoogleEarthView::ShowTrack, 2, 0, 1}, {&GoogleEarthView::ShowTrack, 1, 1, 1},
                  {&GoogleEarthView::HideTrack, 2, 1, 0}, {&GoogleEarthView::ShowTrack, 3, 1, 0},
                  {&GoogleEarthView::ClearTrack, 0, 1, 0}, {&GoogleEarthView::ClearTrack, 1, 0, 0}};
    for (const auto& t : tracks) {
        (globe.*t.call)(t.number);
        EXPECT_EQ(globe.TrackVisible[0], t.track1) << t.number;
        EXPECT_EQ(globe.TrackVisible[1], t.track2) << t.number;
    }
    globe.ShowMark(3);
    // Neither mark may become visible; mark 2 was hidden further up, so the sum starts from 0.
    EXPECT_EQ(globe.MarkVisible[0] + globe.MarkVisible[1], 0);
    globe.SetMark(3, pos);
    EXPECT_EQ(globe.MarkPos[0][0], 0.0);
    EXPECT_EQ(globe.MarkPos[1][0], 0.0);
    // The first click switches heading-up on and locks both rotation buttons. The second releases
    // them and leaves the heading at 0, not at the 178 from before.
    globe.BtnHeading->click();
    EXPECT_FALSE(globe.BtnRotL->isEnabled());
    EXPECT_FALSE(globe.BtnRotR->isEnabled());
    globe.BtnHeading->click();
    EXPECT_TRUE(globe.BtnRotL->isEnabled());
    EXPECT_EQ(globe.Heading, 0.0);
    // A null track is refused with false.
    EXPECT_FALSE(globe.LoadTrack(1, nullptr));
}
