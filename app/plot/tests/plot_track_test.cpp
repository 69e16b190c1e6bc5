// Ground track: where the solutions land on the image, what each plot style
// and the drag level draw, and the overlays (scale bar, direction arrows,
// velocity dial, waypoints, shapefile polygons).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <cmath>
#include <cstdlib>

#include "chart_frame.h"
#include "plot_drawing_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// Filled circles of a colour and pixel width (marker size + 1).
int ellipsesOf(const QVector<Drawn>& drawn, const QColor& color, double width) {
    // Counts recorded ellipses, not pixels, so marks that overlap or hide one another on the image
    // still count one by one.
    int n = 0;
    for (const Drawn& d : drawnOf(drawn, Drawn::Ellipse, color)) {
        // Widths are doubles, so they are matched to a hundredth of a pixel; the sizes asked for
        // in these tests differ by whole pixels and cannot be mixed up.
        if (std::fabs(d.rect.width() - width) < 0.01) n++;
    }
    return n;
}

// Polylines of a colour with a number of points.
QVector<Drawn> polylinesOf(const QVector<Drawn>& drawn, const QColor& color, int points) {
    QVector<Drawn> out;
    for (const Drawn& d : drawnOf(drawn, Drawn::Polyline, color)) {
        // The exact point count is what tells shapes of one colour apart: the callers look for the
        // six-point outline shared by the arrows and the scale bar.
        if (d.points.size() == points) out.append(d);
    }
    return out;
}

// Connected groups (8-neighbourhood) of pixels.
QVector<QVector<QPoint>> groups(const QVector<QPoint>& pixels) {
    QVector<QVector<QPoint>> out;
    // Marks a pixel as soon as it joins a group, so each pixel ends up in exactly one group and
    // none is appended twice.
    QVector<bool> taken(pixels.size(), false);
    for (int i = 0; i < pixels.size(); i++) {
        if (taken[i]) continue;
        QVector<QPoint> group{pixels[i]};
        taken[i] = true;
        // The group grows while it is walked: size() is read again on each pass, so pixels
        // appended below are themselves searched for neighbours. The loop ends when no free pixel
        // touches the group. The cost is quadratic, which suits the few pixels of some small
        // marks.
        for (int k = 0; k < group.size(); k++) {
            for (int j = 0; j < pixels.size(); j++) {
                if (taken[j]) continue;
                const QPoint d = pixels[j] - group[k];
                // Diagonal contact counts: (0,0) and (1,1) join, while (0,0) and (2,0) stay apart
                // unless a pixel between them links them.
                if (std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1) {
                    taken[j] = true;
                    group.append(pixels[j]);
                }
            }
        }
        out.append(group);
    }
    return out;
}

const gnsstime_t kStart = gpst(2007, 11, 20, 18, 0, 0.0);

}  // namespace

// Checks the fixes on the rendered image by their colour, then the base station through the
// recorded draw calls, where ring size and text anchor can be read exactly.
TEST(GroundTrack, FixesOfTheUofcPairLandAtN2) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    plot->Origin = 4;  // the file's ref pos: N1
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    plot->UpdateType(0);
    plot->BtnShowTrack->setChecked(false);
    plot->TrackFrame->SetCenter(0.0, 0.0);
    plot->TrackFrame->SetScale(0.01, 0.01);

    // MColor is indexed by solution status, so this picks the pixels of the status 1 marks. The
    // count check keeps the centroid and the loop below from passing on an empty set.
    const QVector<QPoint> fixes = pixelsOf(renderImage(*plot), plot->MColor[1]);
    ASSERT_GT(fixes.size(), 5);
    // N2 - N1 of the README at 1 cm per pixel from the centre: the track
    // frame spans the surface's 800 x 600 pixels and one more of each.
    const QPointF expected(400.0 + kN2MinusN1East * 100.0, 300.0 - kN2MinusN1North * 100.0);
    // The centroid averages out the scatter of the fixes. At 1 cm per pixel the limit of 3 pixels
    // allows a mean offset of 3 cm from the README's baseline.
    const QPointF c = centroid(fixes);
    EXPECT_LT(std::hypot(c.x() - expected.x(), c.y() - expected.y()), 3.0) << c.x() << " " << c.y();
    // For a MarkSize of 2 this gives 5 + 1 + 1 = 7 pixels. Unlike the centroid it bounds every
    // pixel, so a single stray fix fails the test.
    const double reach = 5.0 + plot->MarkSize / 2 + 1;  // 5 cm and a mark's radius
    for (const QPoint& p : fixes) EXPECT_LT(std::hypot(p.x() - expected.x(), p.y() - expected.y()), reach);

    // The base station (N1, the origin) on the centre pixel, named below it.
    plot->BtnShowMap->setChecked(true);
    const QVector<Drawn> drawn = renderRecorded(*plot);
    const QColor text = plot->CColor[2];
    int rings = 0;
    for (const Drawn& d : drawnOf(drawn, Drawn::Ellipse, text)) {
        if (std::fabs(d.rect.width() - 9.0) > 0.01) continue;  // the base mark's ring, size 8
        // A mark of size 8 covers 9 pixels, 396 to 405 as a rectangle, whose centre is 400.5.
        // Taking off half a pixel gives the pixel the mark was placed on.
        EXPECT_EQ(d.rect.center() - QPointF(0.5, 0.5), QPointF(400.0, 300.0));
        rings++;
    }
    EXPECT_EQ(rings, 1);
    bool named = false;
    for (const Drawn& d : drawnOf(drawn, Drawn::Text, text)) {
        // Other labels share the text colour, so they are passed over; the flag then makes sure
        // the name was drawn at all, which the loop alone would not notice.
        if (d.text != "Base Station 1") continue;
        EXPECT_EQ(d.anchor, QPointF(400.0, 310.0));
        named = true;
    }
    EXPECT_TRUE(named);
}

// Draws the same solution under each pair of style and drag level and tells the parts apart by
// colour and size: CColor[3] for the line, width M + 1 for the ordinary marks.
TEST(GroundTrack, StylesAndDragLevelChooseLinesAndMarks) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    plot->UpdateType(0);
    plot->BtnShowTrack->setChecked(true);
    // Makes solution 100 the current epoch. The getsol call below has to use the same index,
    // because the status of that solution decides the colour expected for its mark.
    plot->SolIndex[0] = 100;
    const int M = plot->MarkSize;

    struct Case {
        // Style 0 draws line and marks, 1 marks, 2 the line and 3 neither. Drag level 1 takes the
        // marks away and leaves the line as the style has it, so style 1 then draws nothing of the
        // track.
        int style, drag;
        bool line, marks;
    } cases[] = {
        {0, 0, true, true}, {1, 0, false, true}, {2, 0, true, false}, {3, 0, false, false},
        {0, 1, true, false}, {1, 1, false, false}, {3, 1, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "style " << k.style << " drag " << k.drag);
        plot->PlotStyle = k.style;
        plot->Drag = k.drag;
        const QVector<Drawn> drawn = renderRecorded(*plot);
        EXPECT_EQ(!drawnOf(drawn, Drawn::Polyline, plot->CColor[3]).isEmpty(), k.line);
        int marks = 0;
        // The solutions may differ in status, and each status has its own colour, so the marks are
        // added up over the eight colours.
        for (int q = 0; q < 8; q++) marks += ellipsesOf(drawn, plot->MColor[q], M + 1);
        EXPECT_EQ(marks > 0, k.marks) << marks;
        // The current epoch's marks whatever the style and level.
        const auto* current = getsol(&plot->SolData[0], 100);
        // The current epoch shows as a disc in its status colour with a larger one in the text
        // colour. For M = 2 they are 9 and 15 pixels wide against 3 for an ordinary mark, so the
        // count above does not include them.
        EXPECT_EQ(ellipsesOf(drawn, plot->MColor[current->status], 2 * M + 5), 1);
        EXPECT_EQ(ellipsesOf(drawn, plot->CColor[2], 2 * M + 11), 1);
    }
    plot->Drag = 0;
}

TEST(GroundTrack, ScaleBarLabelsOneTickStep) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    plot->UpdateType(0);
    const struct {
        double step;
        const char* text;
    } cases[] = {{0.005, "5 mm"}, {0.01, "1 cm"}, {0.5, "50 cm"}, {1.0, "1 m"},
                 {200.0, "200 m"}, {1000.0, "1 km"}, {5000.0, "5 km"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        // Tick step and scale are set together so that one step spans 100 pixels in every case: a
        // step of 0.5 m at 0.005 m per pixel is 100 pixels long and is labelled "50 cm".
        plot->TrackFrame->SetTickStep(k.step, k.step);
        plot->TrackFrame->SetScale(k.step / 100.0, k.step / 100.0);
        const QVector<Drawn> drawn = renderRecorded(*plot);
        EXPECT_TRUE(textsOf(drawn, plot->CColor[2]).contains(k.text)) << textsOf(drawn, plot->CColor[2]).join("|").toStdString();
        // The bar: one tick step (100 pixels) long, centred 70 pixels left of
        // the frame's right edge and 25 above its bottom (the frame covers
        // pixels 0..600 and 0..400).
        const QVector<Drawn> bars = polylinesOf(drawn, plot->CColor[2], 6);
        // Must hold before bars[0] is used; ASSERT leaves the test when the bar is absent or
        // another six-point line in the text colour turns up.
        ASSERT_EQ(bars.size(), 1);
        // Points 2 and 3 are the ends of the long stroke. Here they are (480, 375) and (580, 375),
        // which puts the middle at (530, 375).
        EXPECT_EQ(bars[0].points[3] - bars[0].points[2], QPointF(100.0, 0.0));
        EXPECT_EQ((bars[0].points[2] + bars[0].points[3]) / 2.0, QPointF(600 - 70, 400 - 25));
    }
}

TEST(GroundTrack, DirectionArrowsOnWholeMinutesAtWalkingSpeed) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 600);
    plot->UpdateType(0);
    setOriginN1(*plot);
    plot->ShowArrow = 1;
    plot->PlotStyle = 1;  // marks only
    plot->ShowScale = 0;  // every six-point line in the text colour is an arrow
    plot->BtnShowTrack->setChecked(false);
    plot->TrackFrame->SetCenter(0.0, 0.0);
    // At 0.05 m per pixel the 10 m circle has a radius of 200 pixels and fits inside the 600 x 600
    // image with room for the arrows.
    plot->TrackFrame->SetScale(0.05, 0.05);

    // Anticlockwise circles at 1 Hz from time of week 60 + offset: the
    // epoch at 120 + offset is the only whole-minute interior one.
    const struct {
        // The cases bracket both conditions: 4 ms off the minute passes on either side and 6 ms
        // does not; 1 m/s (radius 10) gets an arrow and 0.4 m/s (radius 4) does not.
        double offset, radius;  // 0.1 rad/s: speed = radius / 10
        int arrows;
    } cases[] = {{0.004, 10.0, 1}, {0.006, 10.0, 0}, {0.004, 4.0, 0}, {-0.004, 10.0, 1}};
    const gnsstime_t week = gnsstime_from_gpsweek(1454, 0.0);
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.offset << " " << k.radius);
        std::vector<LocalSolution> circle;
        // Runs 20 s past epoch 60 so that this whole minute has neighbours on both sides. Epoch 0
        // is close to a whole minute too, but it is the end of the layer and gets no arrow.
        for (int i = 0; i <= 80; i++) {
            const double a = 0.1 * i;
            // East is the cosine and north the sine, so the point moves anticlockwise with north
            // up. The fields are time in seconds, east, north, up and status.
            circle.push_back({double(i), k.radius * std::cos(a), k.radius * std::sin(a), 0.0, 1});
        }
        setLayer(*plot, 0, gnsstime_add(week, 60.0 + k.offset), circle);
        // Drawn in the text colour, outlined in the background colour: seen
        // on the background, unlike the faint line colour.
        const QVector<Drawn> recorded = renderRecorded(*plot);
        const QVector<Drawn> arrows = polylinesOf(recorded, plot->CColor[2], 6);
        ASSERT_EQ(arrows.size(), k.arrows);
        // Each arrow is preceded by four copies of its outline in the background colour, so the
        // count scales with the number of arrows and is zero when there is none.
        EXPECT_EQ(polylinesOf(recorded, plot->CColor[0], 6).size(), 4 * k.arrows);
        EXPECT_TRUE(polylinesOf(recorded, plot->CColor[3], 6).isEmpty());
        // The checks below index arrows[0], which exists only in the cases that expect an arrow.
        if (!k.arrows) continue;
        // On top of the track's marks, which would hide them otherwise.
        int lastMark = -1, firstArrow = -1;
        // The recording keeps the order of drawing, so comparing indices tells what lies on top.
        for (int i = 0; i < recorded.size(); i++) {
            const Drawn& d = recorded[i];
            if (d.kind == Drawn::Ellipse && d.color == plot->MColor[1]) lastMark = i;
            // Takes the first six-point line of any colour, so the background outline has to come
            // after the last mark as well, not just the arrow itself.
            if (firstArrow < 0 && d.kind == Drawn::Polyline && d.points.size() == 6) firstArrow = i;
        }
        EXPECT_GE(lastMark, 0);
        EXPECT_LT(lastMark, firstArrow);
        // Along the travel at epoch 60 (angle 6 rad), 8 pixels to its left.
        const QPointF tail = arrows[0].points[0], tip = arrows[0].points[1];
        // On an anticlockwise circle the motion is a quarter turn ahead of the radius: 6.0 + 1.571
        // = 7.571 rad, the same direction as 1.288 rad.
        const double travel = 6.0 + M_PI / 2.0;
        // Pixel rows grow downwards, so the vertical difference is negated to get an angle with
        // north up.
        const double drawn = std::atan2(-(tip.y() - tail.y()), tip.x() - tail.x());
        // atan2 returns at most pi while travel is 7.571, so the plain difference would be near -2
        // pi for a correct arrow. The remainder folds whole turns away.
        EXPECT_NEAR(std::remainder(drawn - travel, 2 * M_PI), 0.0, 0.1);
        QPoint p;
        plot->TrackFrame->PosToPixel(k.radius * std::cos(6.0), k.radius * std::sin(6.0), p);
        // Offset of the arrow's middle from the pixel of epoch 60. It is still in image axes,
        // which is why the last check negates its y.
        const QPointF mid = (tail + tip) / 2.0 - QPointF(p);
        EXPECT_NEAR(std::hypot(mid.x(), mid.y()), 8.0, 1.5);
        // The cross product of the unit travel vector and the offset, positive on the left. With
        // an offset of about 8 pixels, a value above 6 also demands that it is roughly square to
        // the travel.
        EXPECT_GT(std::cos(travel) * -mid.y() - std::sin(travel) * mid.x(), 6.0);  // left of the travel
    }
}

TEST(GroundTrack, VelocityDialShowsSpeedAndHeading) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    plot->UpdateType(0);
    setOriginN1(*plot);
    plot->ShowArrow = 1;
    plot->BtnShowTrack->setChecked(true);
    // The hub is 52 pixels from the left edge and 52 above the bottom, at (52, 348).
    const QPointF hub(52.0, 400.0 - 52.0);  // the frame's bottom row is 400
    const struct {
        // The labels are m/s times 3.6, rounded: 0.8 gives 2.88 and "3 km/h", 1.5 gives 5.4 and "5
        // km/h", 3.0 gives 10.8 and "11 km/h". At 0.8 m/s the speed is shown but the arrow is left
        // out.
        double ve, vn;
        const char* text;
        QPointF tip;  // arrow tip from the hub; (0, 0) for no arrow
    } cases[] = {{0.8, 0.0, "3 km/h", {}}, {1.5, 0.0, "5 km/h", {22.0, 0.0}}, {0.0, 1.5, "5 km/h", {0.0, -22.0}},
                 {-3.0, 0.0, "11 km/h", {-22.0, 0.0}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        std::vector<LocalSolution> line;
        // Successive positions are one velocity step apart at one-second spacing, so differences
        // between epochs give exactly ve and vn.
        for (int i = 0; i < 5; i++) line.push_back({double(i), k.ve * i, k.vn * i, 0.0, 1});
        setLayer(*plot, 0, kStart, line);
        const QVector<Drawn> drawn = renderRecorded(*plot);
        EXPECT_TRUE(textsOf(drawn, plot->CColor[2]).contains(k.text));
        QVector<Drawn> arrows;
        for (const Drawn& d : polylinesOf(drawn, plot->CColor[2], 6)) {
            // The scale bar is also a six-point line in the text colour. An arrow on the dial
            // starts 22 pixels from the hub, so the limit of 30 keeps it and drops shapes
            // elsewhere.
            if (QLineF(d.points[0], hub).length() < 30.0) arrows.append(d);
        }
        // A default QPointF is (0, 0) and counts as null, which is how the table says that no
        // arrow is expected.
        if (k.tip.isNull()) {
            EXPECT_TRUE(arrows.isEmpty());
        } else {
            ASSERT_EQ(arrows.size(), 1);
            // The arrow is centred on the hub, with tip and tail 22 pixels either side. Its length
            // is the same at 1.5 and 3 m/s; the label alone tells the speed.
            EXPECT_EQ(arrows[0].points[1] - hub, k.tip);
            EXPECT_EQ(arrows[0].points[0] - hub, -k.tip);
        }
    }
}

TEST(GroundTrack, SelectedWaypointHasTheLargerMarks) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    plot->UpdateType(0);
    setOriginN1(*plot);
    plot->BtnShowMap->setChecked(true);
    plot->TrackFrame->SetCenter(0.0, 0.0);
    plot->TrackFrame->SetScale(0.01, 0.01);
    // N1 and N2 as waypoints, N2 selected.
    plot->NWayPnt = 2;
    // The index counts from zero, so 1 selects the waypoint named N2.
    plot->SelWayPnt = 1;
    const double where[2][3] = {{kN1LatDeg, kN1LonDeg, kN1Height}, {kN2LatDeg, kN2LonDeg, kN2Height}};
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 3; k++) plot->PntPos[i][k] = where[i][k];
        plot->PntName[i] = QStringLiteral("N%1").arg(i + 1);
    }
    const QVector<Drawn> drawn = renderRecorded(*plot);
    // N2 is expected on the same pixel row as N1; the match radius of 2 pixels used below takes up
    // its north offset.
    const QPoint at[2] = {QPoint(300, 200), QPoint(300 + int(std::lround(kN2MinusN1East * 100.0)), 200)};
    const QVector<double> expected[2] = {{3.0, 9.0}, {7.0, 13.0}};  // circles of sizes 2, 8 / 6, 12
    const double cross[2] = {17.0, 21.0};                              // plus of size 16 / 20
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        QVector<double> rings;
        for (const Drawn& d : drawnOf(drawn, Drawn::Ellipse, plot->CColor[2])) {
            // The circles of one waypoint share a centre, so they are collected by position and
            // told apart by width. The radius also absorbs the half pixel between a mark's pixel
            // and the centre of its rectangle.
            if (QLineF(d.rect.center(), at[i]).length() < 2.0) rings.append(d.rect.width());
        }
        // Sorted so that the comparison does not depend on whether the inner or the outer circle
        // is drawn first.
        std::sort(rings.begin(), rings.end());
        EXPECT_EQ(rings, expected[i]);
        bool plus = false;
        for (const Drawn& d : drawnOf(drawn, Drawn::Line, plot->CColor[2])) {
            const QLineF l(d.points[0], d.points[1]);
            // Measures the horizontal stroke of the plus alone: dy is zero for it and not for the
            // vertical stroke, which has the same centre.
            if (l.dy() == 0.0 && QLineF(l.center(), at[i]).length() < 2.0) plus = std::fabs(l.length() - cross[i]) < 0.01;
        }
        EXPECT_TRUE(plus);
        EXPECT_TRUE(textsOf(drawn, plot->CColor[2]).contains(QStringLiteral("N%1").arg(i + 1)));
    }
}

// Puts one hand-made polygon layer into the plot for each case and looks for it by fill colour.
// Shapefiles run outer rings clockwise and holes anticlockwise, so a hole is painted in the
// background colour.
TEST(GroundTrack, PolygonFillFollowsTheTurnOfItsRing) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 400, 400);
    plot->UpdateType(0);
    setOriginN1(*plot);
    plot->BtnShowMap->setChecked(true);
    plot->MapColor[0] = QColor(200, 30, 30);
    plot->TrackFrame->SetCenter(0.0, 0.0);
    plot->TrackFrame->SetScale(0.1, 0.1);

    // Squares of 10 m about the origin (east, north), the ring closed.
    const double anticlockwise[5][2] = {{-5, 5}, {-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const double clockwise[5][2] = {{-5, 5}, {5, 5}, {5, -5}, {-5, -5}, {-5, 5}};
    const struct {
        const double (*ring)[2];
        // At drag level 1 the clockwise polygon is not drawn at all.
        int drag;
        bool background;  // filled in the background colour
        bool drawn;
    } cases[] = {{anticlockwise, 0, true, true}, {clockwise, 0, false, true}, {clockwise, 1, false, false}};
    for (const auto& k : cases) {
        // Empties the layer of the previous case before data[0] is overwritten below; after that
        // its pointer would be lost.
        gis_clear_layers(&plot->Gis);
        // calloc zeroes the structure, so the members not set here read as zero or null when the
        // layer is drawn.
        auto* path = static_cast<gispath_t*>(std::calloc(1, sizeof(gispath_t)));
        path->n = 5;
        // Five points of three ECEF coordinates each make 15 doubles; point i starts at index 3 *
        // i.
        path->pos = static_cast<double*>(std::calloc(15, sizeof(double)));
        for (int i = 0; i < 5; i++) ecefFromEnu(plot->OPos, k.ring[i][0], k.ring[i][1], 0.0, path->pos + 3 * i);
        auto* item = static_cast<gisitem_t*>(std::calloc(1, sizeof(gisitem_t)));
        item->type = GIS_POLYGON;
        item->data = path;
        plot->Gis.data[0] = item;
        plot->Gis.flag[0] = 1;
        plot->Drag = k.drag;
        const QVector<Drawn> drawn = renderRecorded(*plot);
        const QColor fill = k.background ? plot->CColor[0] : plot->MapColor[0];
        const QVector<Drawn> polygons = drawnOf(drawn, Drawn::Polygon, fill);
        ASSERT_EQ(polygons.size(), k.drawn ? 1 : 0);
        if (k.drawn) {
            // The ring has five points with the last equal to the first; the repeated one is
            // dropped before drawing.
            EXPECT_EQ(polygons[0].points.size(), 4);
        }
    }
    plot->Drag = 0;
}

// Runs the whole way from a solution file through the separate render program to a PNG, then finds
// the marks in the picture by colour.
TEST(GroundTrack, RenderDriverPutsAnEastwardLineOnOneRow) {
    vexal::testing::TempDir dir;
    // Three solutions 0, 10 and 20 m east of the file's ref pos (N1).
    double ref[3];
    ecefFromGeodetic(kN1LatDeg, kN1LonDeg, kN1Height, ref);
    QFile file(QString::fromStdString(dir.file("east.pos")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // The header carries the reference position. A % followed by a space is no place marker for
    // QString::arg, so the comment sign stays as it is.
    QString text = QStringLiteral("%  ref pos   : %1 %2 %3\n").arg(kN1LatDeg, 0, 'f', 9).arg(kN1LonDeg, 0, 'f', 9).arg(kN1Height, 0, 'f', 4);
    text += "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns\n";
    for (int i = 0; i < 3; i++) {
        double r[3];
        ecefFromEnu(ref, 10.0 * i, 0.0, 0.0, r);
        // Geodetic of r (the test's own closed form).
        const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
        const double p = std::hypot(r[0], r[1]);
        // This start value is exact for a point on the ellipsoid; the loop then corrects it for
        // the height.
        double lat = std::atan2(r[2], p * (1.0 - e2)), h = 0.0;
        // Each round derives the height from the latitude and then a better latitude from the
        // height. Eight rounds are far more than a point near the ground needs to settle.
        for (int k = 0; k < 8; k++) {
            const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
            h = p / std::cos(lat) - n;
            lat = std::atan2(r[2], p * (1.0 - e2 * n / (n + h)));
        }
        // Nine decimals of a degree are about 0.1 mm of latitude, so rounding in the file cannot
        // move a mark by a pixel.
        text += QStringLiteral("2007/11/20 18:00:%1.000   %2 %3 %4   1   8\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(lat * 180.0 / M_PI, 0, 'f', 9)
                    .arg(std::atan2(r[1], r[0]) * 180.0 / M_PI, 0, 'f', 9)
                    .arg(h, 0, 'f', 4);
    }
    file.write(text.toUtf8());
    // Closing flushes the buffered text; the render program opens the file as another process and
    // could otherwise read a short one.
    file.close();

    const QString png = QString::fromStdString(dir.file("east.png"));
    QProcess render;
    render.start(PLOT_RENDER_PROGRAM, {"--type", "0", "--size", "800x600", "--out", png, file.fileName()});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();

    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(800, 600));
    vexal::testing::TempDir options;
    // The temporary plot is gone at the end of this statement, so the colour is copied out of it
    // rather than referred to.
    const QColor fix = makePlot(options)->MColor[1];
    QVector<QVector<QPoint>> marks = groups(pixelsOf(image, fix));
    // Three groups mean the marks neither touch nor hide each other; touching marks would merge
    // into one group.
    ASSERT_EQ(marks.size(), 3);
    // Each mark's top-left pixel: one row for all; the middle one's is that
    // of a mark on the centre pixel (400, 300) (radius 1).
    QVector<QPoint> corners;
    for (const auto& m : marks) {
        // Starts beyond any pixel of the 800 x 600 image, so the first pixel of the mark replaces
        // both coordinates.
        QPoint c(10000, 10000);
        for (const QPoint& p : m) c = QPoint(std::min(c.x(), p.x()), std::min(c.y(), p.y()));
        corners.append(c);
    }
    // Puts the marks in west to east order, so corners[1] is the solution at 10 m, the middle of
    // the line and therefore the centre of the fitted view.
    std::sort(corners.begin(), corners.end(), [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); });
    for (const QPoint& c : corners) EXPECT_EQ(c.y(), 299);
    EXPECT_EQ(corners[1], QPoint(399, 299));
    // The solutions are 10 m apart on both sides; one pixel is allowed because each mark is
    // rounded to a whole pixel.
    EXPECT_NEAR(corners[2].x() - corners[1].x(), corners[1].x() - corners[0].x(), 1.0);
}

TEST(ChartMarkers, LeavingOutCoveredMarkersKeepsTheImage) {
    // Markers drawn by DrawMarkers and the same ones drawn one by one with
    // DrawMarker give the same image: dense, overlapping, two colours, and a
    // translucent one.
    QImage device(300, 200, QImage::Format_RGB32);
    ChartFrame frame(&device);
    frame.SetCenter(0.0, 0.0);
    frame.SetScale(1.0, 1.0);
    // The fixed seed gives the same markers on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    const int n = 4000;
    std::vector<double> x(n), y(n);
    QVector<QColor> colors(n);
    for (int i = 0; i < n; i++) {
        // Whole numbers from -20 to 19 and from -15 to 14 leave 1200 places for 4000 markers, so
        // many are covered completely by later ones.
        x[i] = std::floor(random.bounded(40.0)) - 20.0;
        y[i] = std::floor(random.bounded(30.0)) - 15.0;
        // 2000 is not a multiple of 7, so the translucent colour is really used. What lies under
        // that marker shows through and must not be left out as covered.
        colors[i] = i % 7 == 0 ? QColor(Qt::red) : i == 2000 ? QColor(0, 0, 255, 100) : QColor(Qt::darkGreen);
    }
    for (const int width : {1, 2}) {
        for (const int style : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "pen " << width << " style " << style);
            QImage fast(device.size(), QImage::Format_RGB32), slow(device.size(), QImage::Format_RGB32);
            fast.fill(Qt::white);
            slow.fill(Qt::white);
            {
                // The painter lives in its own block so that it has finished with the image before
                // the two are compared.
                QPainter c(&fast);
                c.setPen(QPen(Qt::black, width));
                frame.BeginRendering();
                frame.DrawMarkers(c, x.data(), y.data(), colors, n, style, 4, 0);
            }
            {
                QPainter c(&slow);
                c.setPen(QPen(Qt::black, width));
                frame.BeginRendering();
                // Pixel (0, 0) can stand for "none yet" because the markers lie around the centre
                // of the 300 x 200 frame, far from that corner.
                QPoint previous(0, 0), p;
                for (int i = 0; i < n; i++) {
                    // Leaves out points outside the frame and a point on the same pixel as the one
                    // drawn just before, whatever its colour.
                    if (!frame.PosToPixel(x[i], y[i], p) || p == previous) continue;
                    frame.DrawMarker(c, p, style, colors[i], 4, 0);
                    previous = p;
                }
            }
            EXPECT_TRUE(fast == slow);
        }
    }
}
