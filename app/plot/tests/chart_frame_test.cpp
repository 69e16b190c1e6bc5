// ChartFrame: the mapping between data and pixels, tick steps and texts,
// clipping, and what its drawing operations put on a painter (recorded
// primitives, or pixels of a QImage).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "chart_frame.h"
#include "plot_test_support.h"

namespace {

using plot_test::Drawn;
using plot_test::RecordingDevice;

// Keeps the drawing order, so the tests can address primitives by index.
QVector<Drawn> ofKind(const QVector<Drawn>& all, Drawn::Kind kind) {
    QVector<Drawn> out;
    for (const Drawn& d : all)
        if (d.kind == kind) out.append(d);
    return out;
}

// ---------------------------------------------------------------- mapping

TEST(ChartFrameMapping, NewFrameCoversTheDevice) {
    QImage image(640, 480, QImage::Format_RGB32);
    ChartFrame f(&image);
    EXPECT_EQ(f.Left, 0);
    EXPECT_EQ(f.Top, 0);
    EXPECT_EQ(f.Width, 640);
    EXPECT_EQ(f.Height, 480);
    EXPECT_EQ(f.ScaleX, 0.02);
    EXPECT_EQ(f.ScaleY, 0.02);
    QPoint p;
    EXPECT_TRUE(f.PosToPixel(0.0, 0.0, p));
    EXPECT_EQ(p, QPoint(320, 240));  // fx = 319.5 rounds up
    double x, y;
    f.PixelToPos(QPoint(320, 240), x, y);
    // The centre lies between pixels at (319.5, 239.5). Pixel (320, 240) is half a pixel right of
    // it and half a pixel below, so at 0.02 per pixel it maps to 0.01 and, with y pointing up, to
    // -0.01.
    EXPECT_NEAR(x, 0.01, 1e-12);
    EXPECT_NEAR(y, -0.01, 1e-12);
}

// A point is inside while it lies less than 0.1 pixel beyond the first or
// last column or row (unrounded).
TEST(ChartFrameMapping, InsideRuleHasATenthOfAPixel) {
    QImage image(640, 480, QImage::Format_RGB32);
    ChartFrame f(&image);
    // With one data unit per pixel, the rows below can be given directly as unrounded pixel
    // positions.
    f.SetScale(1.0, 1.0);
    // fx = x + 319.5, fy = 239.5 - y
    struct Row {
        double fx, fy;
        bool inside;
    } rows[] = {
        {-0.09, 100.0, true},   {-0.11, 100.0, false}, {639.09, 100.0, true}, {639.11, 100.0, false},
        {100.0, -0.09, true},   {100.0, -0.11, false}, {100.0, 479.09, true}, {100.0, 479.11, false},
        {0.0, 0.0, true},       {639.0, 479.0, true},
    };
    for (const Row& r : rows) {
        QPoint p;
        EXPECT_EQ(f.PosToPixel(r.fx - 319.5, 239.5 - r.fy, p), r.inside) << r.fx << " " << r.fy;
        // The pixel is set even for a point reported as outside: fx = -0.11 is rejected, yet still
        // rounds to column 0.
        EXPECT_EQ(p, QPoint(int(std::floor(r.fx + 0.5)), int(std::floor(r.fy + 0.5))));
    }
}

TEST(ChartFrameMapping, LimitsScalesAndAreas) {
    QImage image(101, 51, QImage::Format_RGB32);
    {
        ChartFrame f(&image);
        // The x limits are equal and so give no span to scale by. The y limits have their middle
        // at (-10 + 40) / 2 = 15.
        const double xl[2] = {5.0, 5.0}, yl[2] = {-10.0, 40.0};
        f.SetLimits(xl, yl);
        EXPECT_EQ(f.CenterX, 0.0) << "an empty x range keeps the centre";
        EXPECT_EQ(f.ScaleX, 0.02) << "and the scale";
        EXPECT_DOUBLE_EQ(f.CenterY, 15.0);
        EXPECT_DOUBLE_EQ(f.ScaleY, 1.0);  // 50 m over 50 pixel steps
        double gx[2], gy[2];
        f.GetLimits(gx, gy);
        EXPECT_DOUBLE_EQ(gy[0], -10.0);
        EXPECT_DOUBLE_EQ(gy[1], 40.0);
    }
    {
        ChartFrame f(&image);
        // Both values lie outside the permitted scales and are brought to the nearest limit, 2e-5
        // and 1e7.
        f.SetScale(1e-9, 1e9);
        EXPECT_EQ(f.ScaleX, 2e-5);
        EXPECT_EQ(f.ScaleY, 1e7);
    }
    {
        ChartFrame f(&image);
        // With KeepSpan off, a new area leaves the scale alone. The corners are inclusive, so this
        // area would be 4 by 4 pixels, and it is raised to the minimum of 10 by 10.
        f.KeepSpan = 0;
        f.SetArea(QPoint(0, 0), QPoint(3, 3));
        EXPECT_EQ(f.Width, 10);
        EXPECT_EQ(f.Height, 10);
        EXPECT_EQ(f.ScaleX, 0.02);
    }
    {
        ChartFrame f(&image);  // 101 pixels wide
        // KeepSpan has its default here. The x span is 100 pixel steps of 0.02, or 2.0, and
        // spreading it over the 50 steps of the new area gives 0.04.
        f.SetArea(QPoint(20, 5), QPoint(70, 55));
        EXPECT_EQ(f.Left, 20);
        EXPECT_EQ(f.Top, 5);
        EXPECT_EQ(f.Width, 51);
        EXPECT_DOUBLE_EQ(f.ScaleX, 0.04) << "the same span on half the pixels";
        EXPECT_DOUBLE_EQ(f.ScaleY, 0.02) << "51 rows before and after";
    }
    {
        // A frame made for a device that has no size yet keeps its scale.
        QImage none;
        ChartFrame f(&none);
        f.SetArea(QPoint(0, 0), QPoint(99, 99));
        EXPECT_EQ(f.ScaleX, 0.02);
        EXPECT_EQ(f.ScaleY, 0.02);
    }
}

TEST(ChartFrameMapping, RightEdgeFallsSixPixelsInside) {
    QImage image(200, 100, QImage::Format_RGB32);
    ChartFrame f(&image);
    f.SetScale(0.5, 1.0);
    f.SetRightEdge(1000.0, 3.0);
    QPoint p;
    f.PosToPixel(1000.0, 3.0, p);
    // The last column is 199, so the right edge is expected at 193.
    EXPECT_EQ(p.x(), f.Left + f.Width - 7);
    double x, y;
    f.GetRightEdge(x, y);
    EXPECT_DOUBLE_EQ(x, 1000.0);
    EXPECT_DOUBLE_EQ(y, 3.0);
}

TEST(ChartFrameMapping, ClipEndMovesOntoTheBorder) {
    QImage image(100, 100, QImage::Format_RGB32);
    ChartFrame f(&image);
    // The corners are inclusive: columns and rows 10 to 89 are inside.
    f.SetArea(QPoint(10, 10), QPoint(89, 89));
    struct Row {
        QPoint p, other;
        bool ok;
        QPoint moved;
    } rows[] = {
        {{150, 110}, {50, 50}, true, {89, 74}},     // right and below: the right border wins
        {{0, 50}, {50, 30}, true, {10, 46}},        // left
        {{50, 0}, {70, 50}, true, {54, 10}},        // above
        {{150, 50}, {50, 50}, true, {89, 50}},      // right, same row
        {{50, 150}, {50, 50}, true, {50, 89}},      // below, same column
        {{0, 50}, {100, 50}, true, {10, 50}},       // crossing the whole area on one row
        {{0, 0}, {5, 100}, false, {0, 0}},          // passes left of the area
    };
    for (const Row& r : rows) {
        QPoint p = r.p;
        EXPECT_EQ(f.ClipEnd(p, f.ClipCode(r.p), r.other), r.ok) << r.p.x() << "," << r.p.y();
        // After a failed clip the point is not examined, so its value is left open.
        if (r.ok) {
            EXPECT_EQ(p, r.moved) << r.p.x() << "," << r.p.y();
        }
    }
}

// ---------------------------------------------------------------- ticks and texts

TEST(ChartFrameTicks, AutomaticSteps) {
    // Number steps in this table span 40 to 50 pixels: at 0.0005 per pixel, 50 pixels would be
    // 0.025, and the step is 0.02. Time steps span 60 to 200 pixels and take clock or calendar
    // units, such as 7200 s or 86400 s.
    struct Row {
        double scale, number, time;
    } rows[] = {
        {0.02, 1.0, 3.0},  {0.1, 5.0, 6.0},       {1.0, 50.0, 60.0}, {0.0005, 0.02, 0.1},
        {2.0, 100.0, 300.0}, {100.0, 5000.0, 7200.0}, {1000.0, 50000.0, 86400.0},
        {200000.0, 1e7, 12096000.0},
    };
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(ChartFrame::AutoTickStep(r.scale), r.number) << r.scale;
        EXPECT_DOUBLE_EQ(ChartFrame::AutoTimeTickStep(r.scale), r.time) << r.scale;
    }
    QImage image(100, 100, QImage::Format_RGB32);
    ChartFrame f(&image);
    f.SetScale(1.0, 0.1);
    double xt, yt;
    f.GetTickStep(xt, yt);
    EXPECT_EQ(xt, 50.0);
    EXPECT_EQ(yt, 5.0);
    // Label position 6 turns the x axis into a time axis, so at the same scale its step changes
    // from 50 to 60.
    f.LabelPosX = 6;
    f.GetTickStep(xt, yt);
    EXPECT_EQ(xt, 60.0) << "time labels take time steps";
    // A step of 0 means automatic, so x is fixed at 7 while y keeps the 5 found above.
    f.SetTickStep(7.0, 0.0);
    f.GetTickStep(xt, yt);
    EXPECT_EQ(xt, 7.0);
    EXPECT_EQ(yt, 5.0);
}

TEST(ChartFrameTicks, NumberAndTimeTexts) {
    QImage image(100, 100, QImage::Format_RGB32);
    ChartFrame f(&image);
    EXPECT_EQ(f.TickNumberText(2.5, 0.5), QStringLiteral("2.5"));
    // Zero has its own text, padded with two spaces, and does not take the decimals of the step.
    EXPECT_EQ(f.TickNumberText(0.0, 0.001), QStringLiteral("  0"));
    EXPECT_EQ(f.TickNumberText(1500.0, 500.0), QStringLiteral("1500"));
    EXPECT_EQ(f.TickNumberText(1e7, 5e6), QStringLiteral("1e+07"));
    f.TimeLabelWeek = 2000;  // starts 2018/05/06
    // The step chooses the form of the text. 45296.2 s is 12 h 34 min 56.2 s, whose tenths appear
    // only with the step below one second. A step of two days gives month/day, and one of 35 days
    // gives year/month.
    struct Row {
        double t, step;
        const char* text;
    } rows[] = {
        {0.0, 3600.0, "00:00"},        {45296.2, 0.5, "12:34:56.2"}, {45296.2, 10.0, "12:34:56"},
        {86400.0, 172800.0, "05/07"}, {86400.0, 3024000.0, "18/05"},
    };
    for (const Row& r : rows) EXPECT_EQ(f.TickTimeText(r.t, r.step), QString::fromLatin1(r.text)) << r.t;
}

// ---------------------------------------------------------------- rings

TEST(ChartFrameRings, RangeRingsSpanTheVisibleDistances) {
    // The origin lies below the view: the x range holds 0, the y range runs
    // 250..650 m; the farthest corner is 716 m away.
    RecordingDevice device(601, 401);
    ChartFrame f(&device);
    // The 600 m by 400 m view lies on 600 by 400 pixel steps, so one pixel is one metre and the
    // radii below can be read as metres. The middle, y = 450, is on row 200, which puts the origin
    // on row 650.
    const double xl[2] = {-300.0, 300.0}, yl[2] = {250.0, 650.0};
    f.SetLimits(xl, yl);
    f.SetTickStep(100.0, 100.0);
    {
        QPainter c(&device);
        f.DrawRangeRings(c, false);
    }
    QVector<double> radii;
    for (const Drawn& d : ofKind(device.drawn(), Drawn::Ellipse)) {
        EXPECT_EQ(d.style, Qt::DotLine);
        EXPECT_EQ(d.color, f.Colors[1]);
        EXPECT_EQ(d.rect.center(), QPointF(300.0, 650.0));  // the origin's pixel
        radii.append(d.rect.width() / 2.0);
    }
    // The nearest visible point is 250 m from the origin and the farthest 716 m. Rounded outwards
    // to the 100 m step, that gives rings from 200 to 800.
    EXPECT_EQ(radii, (QVector<double>{200, 300, 400, 500, 600, 700, 800}));
}

TEST(ChartFrameRings, SkyRingsEveryFifteenDegrees) {
    RecordingDevice device(300, 300);
    ChartFrame f(&device);
    const QPoint centre(150, 150);
    {
        QPainter c(&device);
        f.DrawSkyRings(c, centre, Qt::gray, Qt::black, Qt::white, 200);
    }
    const QVector<Drawn> rings = ofKind(device.drawn(), Drawn::Ellipse);
    ASSERT_EQ(rings.size(), 6);
    // Size 200 gives an outer radius of 100, standing for elevation 0, with 90 degrees at the
    // centre. Ring k has radius 100 * (90 - 15k) / 90, rounded up: 83.3 becomes 84 and 33.3
    // becomes 34.
    const int radius[6] = {100, 84, 67, 50, 34, 17};
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(rings[k].rect, QRectF(150 - radius[k], 150 - radius[k], 2 * radius[k], 2 * radius[k]));
        EXPECT_EQ(rings[k].style, k == 0 ? Qt::SolidLine : Qt::DotLine);
    }
    // Each label is drawn five times (four outline copies, then the text):
    // first the five ring labels, then the twelve spoke labels.
    const QVector<Drawn> texts = ofKind(device.drawn(), Drawn::Text);
    ASSERT_EQ(texts.size(), 5 * (5 + 12));
    // Picks the fifth of the five copies, the text itself, which is drawn last so that it lies
    // over its outline.
    auto label = [&](int i) { return texts[5 * i + 4]; };
    for (int k = 1; k <= 5; k++) {
        const Drawn d = label(k - 1);
        EXPECT_EQ(d.text, QString::number(15 * k));
        EXPECT_EQ(d.color, QColor(Qt::black));
        EXPECT_EQ(d.anchor, QPointF(150, 150 - radius[k]));
        EXPECT_EQ(texts[5 * (k - 1)].color, QColor(Qt::white)) << "outline first";
    }
    // Spokes are 30 degrees apart, clockwise from north. Their labels are anchored 3 pixels
    // outside the outer ring: north is at row 150 - 103 = 47, and the 30 degree label at (201.5,
    // 60.8), cut to (201, 60).
    struct Spoke {
        int index;
        const char* text;
        QPointF anchor;
        double rotation;  // clockwise on the screen
    } spokes[] = {{0, "N", {150, 47}, 0.0},   {1, "30", {201, 60}, 30.0}, {3, "E", {253, 150}, 90.0},
                  {6, "S", {150, 253}, 180.0}, {9, "W", {47, 150}, -90.0}};
    for (const Spoke& s : spokes) {
        const Drawn d = label(5 + s.index);
        EXPECT_EQ(d.text, QString::fromLatin1(s.text));
        EXPECT_EQ(d.anchor, s.anchor) << s.text;
        // Compares angles modulo a full turn, so that 270 and -90 count as the same rotation.
        EXPECT_NEAR(std::remainder(d.rotation - s.rotation, 360.0), 0.0, 1e-9) << s.text;
    }
    EXPECT_EQ(ofKind(device.drawn(), Drawn::Line).size(), 12);
}

// ---------------------------------------------------------------- markers and lines

TEST(ChartFrameMarkers, RepeatsAreDroppedWithinOneRendering) {
    RecordingDevice device(100, 100);
    ChartFrame f(&device);
    QPainter c(&device);
    auto drawnNow = [&] { return device.drawn().size(); };
    f.BeginRendering();
    f.DrawMarker(c, QPoint(10, 10), 1, Qt::red, 4, 0);
    // A marker may consist of several primitives, so the test compares counts before and after
    // instead of expecting a fixed number.
    const int one = drawnNow();
    EXPECT_GT(one, 0);
    f.DrawMarker(c, QPoint(10, 10), 1, Qt::red, 4, 0);
    EXPECT_EQ(drawnNow(), one) << "an identical marker is dropped";
    struct Change {
        QPoint p;
        int style;
        QColor color;
        int size, rotation;
    } changes[] = {{{11, 10}, 1, Qt::red, 4, 0}, {{11, 10}, 2, Qt::red, 4, 0},
                   {{11, 10}, 2, Qt::blue, 4, 0}, {{11, 10}, 2, Qt::blue, 5, 0},
                   {{11, 10}, 2, Qt::blue, 5, 30}};
    // Each row differs from the marker drawn just before it in exactly one property: position,
    // style, colour, size, then rotation. If the repeat check left one of them out, its row would
    // draw nothing and fail.
    for (const Change& ch : changes) {
        const int before = drawnNow();
        f.DrawMarker(c, ch.p, ch.style, ch.color, ch.size, ch.rotation);
        EXPECT_GT(drawnNow(), before);
    }
    const int before = drawnNow();
    f.BeginRendering();
    // The same marker as the last one in the table, so only the new rendering can make it appear.
    f.DrawMarker(c, QPoint(11, 10), 2, Qt::blue, 5, 30);
    EXPECT_GT(drawnNow(), before) << "a new rendering draws the last marker again";
}

TEST(ChartFrameMarkers, MarkerOfTwoRenderingsIsInBothImages) {
    QImage first(60, 60, QImage::Format_RGB32), second(60, 60, QImage::Format_RGB32);
    ChartFrame f(&first);
    f.SetScale(1.0, 1.0);
    for (QImage* image : {&first, &second}) {
        image->fill(Qt::white);
        QPainter c(image);
        // Both images get an identical marker from one frame. Without this call the second would
        // count as a repeat and be dropped, leaving that image white.
        f.BeginRendering();
        f.DrawMarker(c, 0.0, 0.0, 0, Qt::red, 5, 0);
    }
    for (const QImage* image : {&first, &second}) {
        // The data origin is at 29.5 on a 60 pixel side, which rounds up to pixel 30.
        EXPECT_EQ(QColor(image->pixel(30, 30)), QColor(Qt::red));
    }
}

// Polylines leaving the area end on its border pixel, whether diagonal or
// parallel to an axis; a segment crossing the whole area is drawn between
// its two border points.
TEST(ChartFrameLines, PolylinesAreClippedAtTheBorder) {
    // Bounds are given as left, top, width and height, with both end pixels counted. The first row
    // ends at (89, 74), hence 40 by 25; the diagonal crossing runs from row 22 to row 38, hence 17
    // rows.
    struct Row {
        const char* name;
        QVector<QPoint> points;
        QRect expectedBounds;  // of the painted pixels
    } rows[] = {
        {"diagonal leaving right", {{50, 50}, {150, 110}}, {50, 50, 40, 25}},
        {"row leaving right", {{50, 50}, {150, 50}}, {50, 50, 40, 1}},
        {"row leaving left", {{50, 50}, {-30, 50}}, {10, 50, 41, 1}},
        {"column leaving below", {{40, 40}, {40, 200}}, {40, 40, 1, 50}},
        {"column leaving above", {{40, 40}, {40, -5}}, {40, 10, 1, 31}},
        {"crossing diagonally", {{0, 20}, {100, 40}}, {10, 22, 80, 17}},
        {"crossing on a row", {{0, 30}, {100, 30}}, {10, 30, 80, 1}},
        {"outside, one side", {{0, 0}, {5, 99}}, {}},
    };
    for (const Row& r : rows) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        ChartFrame f(&image);
        f.SetArea(QPoint(10, 10), QPoint(89, 89));
        {
            QPainter c(&image);
            f.DrawPolyline(c, r.points.data(), r.points.size(), Qt::black, 0);
        }
        // Starts as a null rectangle, which a union ignores. If nothing is painted it stays null
        // and equals the empty bounds of the last row.
        QRect bounds;
        for (const QPoint& p : plot_test::paintedPixels(image)) bounds |= QRect(p, QSize(1, 1));
        EXPECT_EQ(bounds, r.expectedBounds) << r.name;
    }
}

TEST(ChartFrameLines, DataFormSkipsRepeatedPixelsAndFarPolygons) {
    RecordingDevice device(100, 100);
    ChartFrame f(&device);
    f.SetScale(1.0, 1.0);
    QPainter c(&device);
    // The first three points fall on pixel (50, 50) and the last two on (60, 50), so five points
    // must come out as a line of two.
    const double x[] = {0.0, 0.2, 0.4, 10.0, 10.1}, y[] = {0.0, 0.0, -0.3, 0.0, 0.0};
    f.DrawPolyline(c, x, y, 5, Qt::black, 2);
    const QVector<Drawn> lines = ofKind(device.drawn(), Drawn::Polyline);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].points, (QVector<QPointF>{{50, 50}, {60, 50}}));
    EXPECT_EQ(lines[0].style, Qt::DashLine);

    // Drops the recorded polyline; otherwise the check for an empty record below would fail.
    device.clear();
    const double px[] = {200.0, 210.0, 205.0, 200.0}, py[] = {0.0, 0.0, 10.0, 0.0};
    f.DrawFilledPolygon(c, px, py, 4, Qt::black, Qt::green, 0);
    EXPECT_TRUE(device.drawn().isEmpty()) << "a polygon right of the area is not drawn";
    // The same triangle moved to the middle of the area, sharing the y values. Its fourth point
    // repeats the first to close it.
    const double qx[] = {-5.0, 5.0, 0.0, -5.0};
    f.DrawFilledPolygon(c, qx, py, 4, Qt::black, Qt::green, 0);
    const QVector<Drawn> polygons = ofKind(device.drawn(), Drawn::Polygon);
    ASSERT_EQ(polygons.size(), 1);
    EXPECT_EQ(polygons[0].points.size(), 3) << "the closing point is not repeated";
}

}  // namespace

// A dragged view's fast lines: rows, columns and diagonals (also on the
// area's first and last rows and columns, through a gap, crossing the
// border, on a painter moved by whole pixels) paint what the painter's lines
// paint; other slopes put every pixel within one pixel of the painter's
// line, with both ends painted.
TEST(ChartFrameLines, FastLinesPaintThePaintersPixelsOrOneOver) {
    const double nan = std::nan("");
    struct Row {
        const char* name;
        QVector<QPointF> pixels;  // pixel centres; NaN breaks the data
        QPoint shift;             // of the painter
    } rows[] = {
        {"along the area's border", {{10, 10}, {89, 10}, {89, 89}, {10, 89}, {10, 10}}, {}},
        {"diagonals", {{20, 20}, {60, 60}, {80, 40}, {40, 0}}, {}},
        {"a column's run, then a step", {{30, 20}, {30, 70}, {31, 70}, {31, 25}, {32, 25}}, {}},
        {"crossing the border", {{50, 50}, {120, 50}, {50, 80}, {50, -20}, {70, 40}, {90, 60}, {70, 9}}, {}},
        {"a gap", {{20, 30}, {25, 30}, {nan, nan}, {40, 30}, {40, 45}}, {}},
        {"moved painter", {{10, 10}, {89, 10}, {89, 89}, {40, 89}, {40, 20}}, {3, -2}},
    };
    // Draws the same pixel path with fast lines on or off, so that the two images can be compared.
    const auto render = [](const QVector<QPointF>& pixels, QPoint shift, bool fast) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        ChartFrame f(&image);
        f.SetArea(QPoint(10, 10), QPoint(89, 89));
        std::vector<double> x, y;
        for (const QPointF& p : pixels) {
            double px = std::nan(""), py = std::nan("");
            // Pixels are turned into data positions first because the data form of DrawPolyline is
            // under test. A gap stays NaN in both coordinates.
            if (!std::isnan(p.x())) f.PixelToPos(p.toPoint(), px, py);
            x.push_back(px);
            y.push_back(py);
        }
        QPainter c(&image);
        c.translate(shift);
        f.FastLines = fast;
        f.DrawPolyline(c, x.data(), y.data(), static_cast<int>(x.size()), Qt::black, 0);
        return image;
    };
    for (const Row& r : rows) {
        const QImage painter = render(r.pixels, r.shift, false);
        const QImage fast = render(r.pixels, r.shift, true);
        // Without this check, two blank images would be equal and the comparison below would pass
        // without testing anything.
        EXPECT_FALSE(plot_test::paintedPixels(painter).isEmpty()) << r.name;
        EXPECT_TRUE(fast == painter) << r.name;
    }
    // Other slopes, seeded: 200 segments within the area.
    unsigned seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits, because the low bits of such a generator repeat after short
        // periods. The unsigned arithmetic wraps without undefined behaviour.
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    for (int k = 0; k < 200; k++) {
        // next(80) gives 0 to 79, so both ends lie within 10 to 89, the whole area with its
        // border, and no clipping is involved.
        const QPointF a(10 + next(80), 10 + next(80)), b(10 + next(80), 10 + next(80));
        const QImage painter = render({a, b}, {}, false), fast = render({a, b}, {}, true);
        const auto near = [](const QImage& image, QPoint p) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const QPoint q = p + QPoint(dx, dy);
                    // The containment test comes first because a neighbour of a pixel at the
                    // image's edge can lie outside the image, where pixel() has no valid value.
                    if (image.rect().contains(q) && image.pixel(q) != QColor(Qt::white).rgb()) return true;
                }
            }
            return false;
        };
        // Both directions are needed: this one finds fast pixels that stray from the painter's
        // line, the next finds stretches of that line the fast one leaves out.
        for (const QPoint& p : plot_test::paintedPixels(fast)) EXPECT_TRUE(near(painter, p)) << k;
        for (const QPoint& p : plot_test::paintedPixels(painter)) EXPECT_TRUE(near(fast, p)) << k;
        // The tolerance of one pixel does not extend to the ends: segments that share a point have
        // to meet on it exactly.
        EXPECT_NE(fast.pixel(a.toPoint()), QColor(Qt::white).rgb()) << k;
        EXPECT_NE(fast.pixel(b.toPoint()), QColor(Qt::white).rgb()) << k;
    }
}
