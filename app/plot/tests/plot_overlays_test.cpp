// Overlays read from files: map and sky images with their tag files, the
// resampled sky image, shapefile layers, the elevation mask and GPX
// waypoints.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <fstream>
#include <string>

#include "chart_frame.h"
#include "observation_plot_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

constexpr double kD2R = M_PI / 180.0;

void writeText(const std::string& path, const std::string& text) { vexal::testing::write_file(path, text); }

// An image whose pixel (x, y) has red x % 256, green y % 256 and blue
// x / 256 * 16 + y / 256: every pixel of a small image has its own colour.
QImage codedImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    }
    return image;
}

}  // namespace

// ---------------------------------------------------------------- map image

TEST(MapImage, ImageAndTagFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const std::string image = dir.file("map.png");
    ASSERT_TRUE(codedImage(64, 32).save(QString::fromStdString(image)));
    // Blanks around keys and values, comments, a line without "=", an extra
    // "=" part, a value that is no number, an unknown key; "lon" missing.
    writeText(image + ".tag",
              "% map tag\n# comment\nscalex  = 0.25\nscaley=0.5=9\n  \nlat = 51.0794\nscaleeq = 1\nno equals\n"
              "unknown = 3\n");
    plot->MapLon = 7.0;
    plot->ReadMapData(QString::fromStdString(image));
    EXPECT_EQ(plot->MapImage.size(), QSize(64, 32));
    EXPECT_EQ(plot->MapSize[0], 64);
    EXPECT_EQ(plot->MapSize[1], 32);
    EXPECT_EQ(plot->MapImageFile, QString::fromStdString(image));
    EXPECT_DOUBLE_EQ(plot->MapScaleX, 0.25);
    EXPECT_DOUBLE_EQ(plot->MapScaleY, 0.5);
    EXPECT_EQ(plot->MapScaleEq, 1);
    EXPECT_DOUBLE_EQ(plot->MapLat, 51.0794);
    EXPECT_DOUBLE_EQ(plot->MapLon, 0.0);  // reset when the tag file was opened
    EXPECT_TRUE(plot->BtnShowImg->isChecked());

    // Without a tag file the members keep their values; an unreadable image
    // changes nothing and says so.
    const std::string other = dir.file("other.png");
    ASSERT_TRUE(codedImage(10, 10).save(QString::fromStdString(other)));
    plot->ReadMapData(QString::fromStdString(other));
    EXPECT_DOUBLE_EQ(plot->MapScaleX, 0.25);
    EXPECT_EQ(plot->MapSize[0], 10);
    plot->ReadMapData(QString::fromStdString(dir.file("missing.png")));
    EXPECT_EQ(plot->Message1->text().toStdString(), "map file read error: " + dir.file("missing.png"));
    EXPECT_EQ(plot->MapSize[0], 10);
    EXPECT_EQ(plot->MapImageFile, QString::fromStdString(other));
}

// ---------------------------------------------------------------- sky image

TEST(SkyImage, LargeImageSizesAndSilverCorners) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const std::string image = dir.file("sky.png");
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(qRgb(20, 90, 200));
    ASSERT_TRUE(big.save(QString::fromStdString(image)));
    plot->ReadSkyData(QString::fromStdString(image));
    EXPECT_EQ(plot->SkyImageR.size(), QSize(2048, 2048));
    EXPECT_DOUBLE_EQ(plot->SkyScale, 1500.0);
    EXPECT_DOUBLE_EQ(plot->SkyScaleR, 768.0);
    EXPECT_DOUBLE_EQ(plot->SkyCent[0], 2000.0);
    EXPECT_DOUBLE_EQ(plot->SkyCent[1], 1500.0);
    EXPECT_TRUE(plot->BtnShowImg->isChecked());
    const QRgb silver = QColor(QStringLiteral("silver")).rgb();
    for (const QPoint p : {QPoint(0, 0), QPoint(2047, 0), QPoint(0, 2047), QPoint(2047, 2047)}) {
        EXPECT_EQ(plot->SkyImageR.pixel(p), silver);
    }
    EXPECT_EQ(plot->SkyImageR.pixel(1024, 1024), qRgb(20, 90, 200));
}

TEST(SkyImage, TagFileAndResampling) {
    vexal::testing::TempDir dir;
    // 200 x 100: N = 200, SkyScale 50, SkyScaleR 50, zenith at (100, 50).
    const std::string image = dir.file("fisheye.png");
    ASSERT_TRUE(codedImage(200, 100).save(QString::fromStdString(image)));
    struct Case {
        const char* name;
        const char* tag;             // tag file ("" none)
        QPoint out;                  // pixel of SkyImageR
        QPoint source;               // pixel of the camera image it takes
    };
    const Case cases[] = {
        {"centre takes the zenith", "", {100, 100}, {100, 50}},
        {"right of the centre takes the left", "", {150, 100}, {50, 50}},
        {"below the centre takes below", "", {100, 130}, {100, 80}},
        {"flipped", "flip = 1\n", {150, 100}, {150, 50}},
        {"bilinear at a whole pixel", "resample = 1\n", {150, 100}, {50, 50}},
        {"yaw 180 turns the image", "yaw = 180\n", {150, 100}, {150, 50}},
        {"zenith moved", "centx = 60\ncenty=40\n", {100, 100}, {60, 40}},
        // radii 10 px per 10 degrees: r 0.5 takes (0.5 * 45 + 0.5 * 50) / 0.5 px per unit
        {"distortion table", "destcorr = 1\ndest = 10 20 30 40 50 60 70 80 90\n", {125, 100}, {55, 50}},
        // the table stays 0: every pixel takes the zenith's
        {"eight radii are ignored", "destcorr = 1\ndest = 10 20 30 40 50 60 70 80\n", {125, 100}, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plot = makePlot(dir);
        if (*c.tag) {
            writeText(image + ".tag", c.tag);
        } else {
            std::remove((image + ".tag").c_str());
        }
        plot->ReadSkyData(QString::fromStdString(image));
        ASSERT_EQ(plot->SkyImageR.size(), QSize(200, 200));
        EXPECT_EQ(plot->SkyDest[9], std::string(c.name) == "distortion table" ? 90.0 : 0.0);
        EXPECT_EQ(plot->SkyImageR.pixel(c.out), plot->SkyImageI.pixel(c.source))
            << std::hex << plot->SkyImageR.pixel(c.out);
    }

    // A tag file alone changes only its keys; the mask keeps the corners.
    auto plot = makePlot(dir);
    std::remove((image + ".tag").c_str());
    plot->ReadSkyData(QString::fromStdString(image));
    writeText(dir.file("only.tag"), "scale = 80\nbinthr1 = 0.5\n");
    plot->ReadSkyTag(QString::fromStdString(dir.file("only.tag")));
    EXPECT_DOUBLE_EQ(plot->SkyScale, 80.0);
    EXPECT_DOUBLE_EQ(plot->SkyBinThres1, 0.5);
    EXPECT_DOUBLE_EQ(plot->SkyCent[0], 100.0);
    EXPECT_EQ(plot->SkyElMask, 1);
    plot->ResampleSkyImage();
    EXPECT_EQ(plot->SkyImageR.pixel(0, 0), QColor(QStringLiteral("silver")).rgb());

    // Binarised: sky like the centre white, the rest grey.
    plot->SkyBinarize = 1;
    plot->SkyBinThres1 = 0.0;
    plot->SkyBinThres2 = 0.05;
    plot->SkyScale = 50.0;
    plot->ResampleSkyImage();
    EXPECT_EQ(plot->SkyImageR.pixel(100, 100), qRgb(255, 255, 255));
    EXPECT_EQ(plot->SkyImageR.pixel(150, 100), qRgb(96, 96, 96));

    plot->ReadSkyData(QString::fromStdString(dir.file("missing.png")));
    EXPECT_EQ(plot->Message1->text().toStdString(), "sky image file read error: " + dir.file("missing.png"));
    EXPECT_EQ(plot->SkyImageR.size(), QSize(200, 200));
}

TEST(SkyImage, DrawnUnderTheSkyPlotWithTheHorizonMasked) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const std::string image = dir.file("sky.png");
    QImage sky(300, 300, QImage::Format_RGB32);
    sky.fill(qRgb(250, 10, 10));
    ASSERT_TRUE(sky.save(QString::fromStdString(image)));
    plot->ReadSkyData(QString::fromStdString(image));
    plot->SkyElMask = 0;  // the resampled image fills its square ...
    plot->ResampleSkyImage();
    preparePlot(*plot, 7, 600, 400);
    plot->BtnShowSkyplot->setChecked(false);
    plot->SkyElMask = 1;  // ... and the plot paints over everything outside the horizon
    const QImage out = renderImage(*plot);
    double xl[2], yl[2];
    plot->SkyFrame->GetLimits(xl, yl);
    const double r = 0.45 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
    const auto pixelAt = [&](double x, double y) {
        QPoint p;
        plot->SkyFrame->PosToPixel(x, y, p);
        return out.pixel(p);
    };
    const QRgb red = qRgb(250, 10, 10), background = plot->CColor[0].rgb();
    EXPECT_EQ(pixelAt(0.0, 0.0), red);
    EXPECT_EQ(pixelAt(0.9 * r, 0.0), red);
    EXPECT_EQ(pixelAt(0.0, -0.9 * r), red);
    // The image's corners lie outside the horizon, in every quadrant.
    for (const double sx : {-1.0, 1.0}) {
        for (const double sy : {-1.0, 1.0}) EXPECT_EQ(pixelAt(sx * 0.95 * r, sy * 0.95 * r), background) << sx << sy;
    }
}

// ---------------------------------------------------------------- shapefiles

TEST(ShapeLayers, LayersNamedAfterTheirFiles) {
    VEXAL_DATA_FILE(blocks, "shapefile/blockgroups.shp");
    VEXAL_DATA_FILE(corrupt, "shapefile/corrupt_too_long.shp");
    vexal::testing::TempDir dir;
    writeText(dir.file("garbage.v1.shp"), std::string(200, 'x'));
    auto plot = makePlot(dir);
    plot->Origin = 8;
    plot->ReadShapeLayers({QString::fromStdString(dir.file("garbage.v1.shp")), QString::fromStdString(corrupt),
                           QString::fromStdString(blocks)});
    const auto items = [&plot](int layer) {
        int n = 0;
        for (const gisitem_t* item = plot->Gis.data[layer]; item; item = item->next) n++;
        return n;
    };
    // The name up to the first "."; an unreadable file leaves its layer empty.
    EXPECT_STREQ(plot->Gis.name[0], "garbage");
    EXPECT_EQ(plot->Gis.flag[0], 0);
    EXPECT_EQ(items(0), 0);
    // pyshp reads the ten polylines of corrupt_too_long (its length field is
    // one byte short) and the 679 polygons of blockgroups.
    EXPECT_STREQ(plot->Gis.name[1], "corrupt_too_long");
    EXPECT_EQ(items(1), 10);
    EXPECT_STREQ(plot->Gis.name[2], "blockgroups");
    EXPECT_EQ(plot->Gis.flag[2], 1);
    EXPECT_EQ(items(2), 679);
    EXPECT_TRUE(plot->BtnShowMap->isChecked());
    // Origin 8: the centre of the layers' bounds.
    double centre[3];
    ecefFromGeodetic((plot->Gis.bound[0] + plot->Gis.bound[1]) / 2.0 / kD2R,
                     (plot->Gis.bound[2] + plot->Gis.bound[3]) / 2.0 / kD2R, 0.0, centre);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(plot->OPos[i], centre[i], 1e-3);

    // A new read replaces every layer; at most twelve files are read.
    QStringList many;
    for (int i = 0; i < 14; i++) many << QString::fromStdString(blocks);
    plot->ReadShapeLayers(many);
    for (int i = 0; i < 12; i++) EXPECT_EQ(plot->Gis.flag[i], 1) << i;
    EXPECT_EQ(plot->Gis.flag[12], 0);
    EXPECT_STREQ(plot->Gis.name[12], "");
}

// ---------------------------------------------------------------- elevation mask

TEST(ElevationMask, StepFunctionAndSavedFiles) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<int, double>> want;  // (azimuth, degrees) checked; others 0
    };
    const Case cases[] = {
        {"a single line only sets its own azimuth", "90 10\n", {{89, 0.0}, {90, 10.0}, {91, 0.0}}},
        {"steps", "% mask\n0 5\n90 10\n180 20\n",
         {{0, 5.0}, {89, 5.0}, {90, 10.0}, {91, 10.0}, {179, 10.0}, {180, 20.0}, {181, 0.0}, {360, 0.0}}},
        // "45 95" (elevation out of range) and "30 7" (azimuth falling) only
        // move the starting point; "x 3" and "1 2 3" are no mask lines.
        {"lines out of range move the starting point", "0 5\n45 95\nx 3\n30 7\n1 2 3\n60 8\n",
         {{0, 0.0}, {29, 0.0}, {30, 7.0}, {59, 7.0}, {60, 8.0}, {61, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.file("mask.txt"), c.text);
        plot->ReadElMaskData(QString::fromStdString(dir.file("mask.txt")));
        for (const auto& w : c.want) EXPECT_NEAR(plot->ElMaskData[w.first] / kD2R, w.second, 1e-9) << w.first;
    }
    plot->ReadElMaskData(QString::fromStdString(dir.file("none.txt")));
    EXPECT_EQ(plot->Message1->text().toStdString(), "no el mask data: " + dir.file("none.txt") + "...");
    for (double e : plot->ElMaskData) EXPECT_EQ(e, 0.0);
}

// ---------------------------------------------------------------- waypoints

TEST(Waypoints, GpxReadingAndRoundTrip) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // 150 waypoints (the first without a height), a route point and a track
    // point between them.
    std::string gpx = "<?xml version=\"1.0\"?>\n<GPX version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<metadata><name>survey</name></metadata>\n";
    for (int i = 0; i < 150; i++) {
        gpx += "<wpt lat=\"" + std::to_string(47.0 + i * 1e-3) + "\" lon=\"" + std::to_string(15.0 - i * 1e-3) + "\">";
        if (i > 0) gpx += "<ele>" + std::to_string(300.0 + i) + "</ele>";
        gpx += "<Name>P" + std::to_string(i) + "</Name></wpt>\n";
        if (i == 3) gpx += "<rte><rtept lat=\"1\" lon=\"2\"><ele>5</ele><name>R</name></rtept></rte>\n";
    }
    gpx += "</GPX>\n";
    writeText(dir.file("points.gpx"), gpx);
    plot->ReadGpxWaypoints(QString::fromStdString(dir.file("points.gpx")));
    ASSERT_EQ(plot->NWayPnt, 99);
    EXPECT_EQ(plot->PntPos[0][2], 0.0);
    EXPECT_EQ(plot->PntName[0], QStringLiteral("P0"));
    EXPECT_DOUBLE_EQ(plot->PntPos[4][0], 47.004);
    EXPECT_DOUBLE_EQ(plot->PntPos[4][2], 304.0);
    EXPECT_EQ(plot->PntName[4], QStringLiteral("P4"));
    EXPECT_EQ(plot->PntName[98], QStringLiteral("P98"));
    EXPECT_TRUE(plot->BtnShowMap->isChecked());

    // Saved with 9 decimals and read back as doubles: a survey point keeps
    // its position (single precision would move it by decimetres).
    plot->NWayPnt = 2;
    plot->PntPos[0][0] = 51.079428117;
    plot->PntPos[0][1] = -114.132818611;
    plot->PntPos[0][2] = 1116.585;
    plot->PntName[0] = QStringLiteral("N2 pillar");
    plot->PntPos[1][0] = 51.079428128;
    plot->PntPos[1][1] = -114.132860964;
    plot->PntPos[1][2] = 0.0;
    plot->PntName[1] = QString();
    plot->SaveGpxWaypoints(QString::fromStdString(dir.file("saved.gpx")));
    const std::string saved = vexal::testing::read_file(dir.file("saved.gpx"));
    EXPECT_NE(saved.find("<gpx version=\"1.1\" creator=\"DARAVO\" xmlns=\"http://www.topografix.com/GPX/1/1\">"),
              std::string::npos);
    EXPECT_NE(saved.find("<wpt lat=\"51.079428117\" lon=\"-114.132818611\">"), std::string::npos);
    EXPECT_NE(saved.find("<ele>1116.5850</ele>"), std::string::npos);
    EXPECT_EQ(saved.find("<ele>0"), std::string::npos);  // no height, no "ele"
    EXPECT_NE(saved.find("<name></name>"), std::string::npos);

    auto other = makePlot(dir);
    other->ReadGpxWaypoints(QString::fromStdString(dir.file("saved.gpx")));
    ASSERT_EQ(other->NWayPnt, 2);
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(QString::number(other->PntPos[i][k], 'f', 9), QString::number(plot->PntPos[i][k], 'f', 9));
        EXPECT_EQ(other->PntName[i], plot->PntName[i]);
    }

    // A broken file keeps the waypoints read before the error; a missing
    // file changes nothing.
    writeText(dir.file("broken.gpx"), "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><wpt lat=\"3\" lon=\"4\"><name>B</wpt>");
    other->ReadGpxWaypoints(QString::fromStdString(dir.file("broken.gpx")));
    EXPECT_EQ(other->NWayPnt, 1);
    EXPECT_EQ(other->PntName[0], QStringLiteral("A"));
    other->ReadGpxWaypoints(QString::fromStdString(dir.file("missing.gpx")));
    EXPECT_EQ(other->NWayPnt, 1);
}
