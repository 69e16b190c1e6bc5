// Stacked solution panels: positions, velocities and accelerations, their
// difference, error marks and the fixed time cursor; satellite counts and
// the residuals of the solution-status records.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <set>

#include "chart_frame.h"
#include "plot_drawing_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// Recorded primitives whose anchor (ellipse centre, first point, text
// anchor) lies inside a frame's area.
QVector<Drawn> inside(const QVector<Drawn>& drawn, const ChartFrame* frame) {
    QPoint tl, br;
    frame->GetArea(tl, br);
    const QRectF area{QPointF(tl), QPointF(br)};
    QVector<Drawn> out;
    for (const Drawn& d : drawn) {
        const QPointF p = d.kind == Drawn::Ellipse ? d.rect.center() - QPointF(0.5, 0.5)
                          : d.kind == Drawn::Text  ? d.anchor
                                                   : d.points.value(0);
        if (area.contains(p)) out.append(d);
    }
    return out;
}

// Marks (filled circles of the mark size) of a colour.
QVector<QPointF> marksOf(const QVector<Drawn>& drawn, const QColor& color, int markSize) {
    QVector<QPointF> out;
    for (const Drawn& d : drawnOf(drawn, Drawn::Ellipse, color)) {
        if (std::fabs(d.rect.width() - (markSize + 1)) < 0.01) out.append(d.rect.center() - QPointF(0.5, 0.5));
    }
    return out;
}

// Columns of the solution file's lines (time of week, week) of a quality,
// and their satellite counts.
struct FileEpoch {
    double tow;
    int quality, satellites;
};
std::vector<FileEpoch> fileEpochs(const std::string& path) {
    std::vector<FileEpoch> out;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('%') || line.trimmed().isEmpty()) continue;
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // 2007/11/20 hh:mm:ss.sss: seconds of the day; the week of the
        // fixture starts on 2007/11/18 (two days before).
        const QStringList hms = f[1].split(':');
        const double tow = 2 * 86400.0 + hms[0].toDouble() * 3600.0 + hms[1].toDouble() * 60.0 + hms[2].toDouble();
        out.push_back({tow, f[5].toInt(), f[6].toInt()});
    }
    return out;
}

}  // namespace

TEST(PositionPlot, UofcFixesStayWithinTwoCentimetresOfN2) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    plot->Origin = 5;
    plot->OOPos[0] = kN2LatDeg * M_PI / 180.0;
    plot->OOPos[1] = kN2LonDeg * M_PI / 180.0;
    plot->OOPos[2] = kN2Height;
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    plot->UpdateType(1);
    plot->SetRange(0, 0.05);
    plot->BtnShowTrack->setChecked(false);
    const QVector<Drawn> drawn = renderRecorded(*plot);
    const int M = plot->MarkSize;

    // Every column of fix epochs alone has a fix mark, fix marks stand only
    // in columns of fix epochs, and every one lies within the rows of +-2 cm.
    // (A column that also holds an epoch of another quality may show that
    // epoch's mark alone: of points in a row on one pixel only the first
    // is drawn.)
    const std::vector<FileEpoch> epochs = fileEpochs(fixture.solution);
    for (int panel = 0; panel < 2; panel++) {
        SCOPED_TRACE(panel);
        ChartFrame* frame = plot->StackFrames[panel];
        QSet<int> fixColumns, otherColumns, columns;
        for (const FileEpoch& e : epochs) {
            QPoint p;
            frame->PosToPixel(e.tow, 0.0, p);
            (e.quality == 1 ? fixColumns : otherColumns).insert(p.x());
        }
        const QSet<int> fixOnlyColumns = QSet<int>(fixColumns).subtract(otherColumns);
        ASSERT_GT(fixOnlyColumns.size(), 100);
        QPoint top, bottom;
        frame->PosToPixel(0.0, 0.02, top);
        frame->PosToPixel(0.0, -0.02, bottom);
        for (const QPointF& m : marksOf(inside(drawn, frame), plot->MColor[1], M)) {
            columns.insert(int(m.x()));
            EXPECT_GE(m.y(), top.y());
            EXPECT_LE(m.y(), bottom.y());
        }
        EXPECT_TRUE(QSet<int>(fixOnlyColumns).subtract(columns).isEmpty());
        EXPECT_TRUE(QSet<int>(columns).subtract(fixColumns).isEmpty());
    }
    EXPECT_EQ(textsOf(drawn, plot->CColor[2]).filter(" (m)"), QStringList({"E-W (m)", "N-S (m)", "U-D (m)"}));
}

TEST(PositionPlot, PanelLabelsCarryTheUnitOfTheKind) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    const struct {
        int type;
        QStringList labels;
    } cases[] = {{1, {"E-W (m)", "N-S (m)", "U-D (m)"}},
                 {2, {"E-W (m/s)", "N-S (m/s)", "U-D (m/s)"}},
                 {3, {QString::fromUtf8("E-W (m/s\u00B2)"), QString::fromUtf8("N-S (m/s\u00B2)"),
                      QString::fromUtf8("U-D (m/s\u00B2)")}}};
    for (const auto& k : cases) {
        plot->UpdateType(k.type);
        const QStringList texts = textsOf(renderRecorded(*plot), plot->CColor[2]);
        for (const QString& label : k.labels) EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    }
    // Without the middle panel the bottom one alone carries the time labels.
    plot->BtnOn2->setChecked(false);
    plot->UpdateSize();
    plot->UpdateType(1);
    const QStringList texts = textsOf(renderRecorded(*plot), plot->CColor[2]);
    EXPECT_FALSE(texts.contains("N-S (m)"));
    EXPECT_EQ(plot->StackFrames[0]->LabelPosX, 5);
    EXPECT_EQ(plot->StackFrames[2]->LabelPosX, 6);
}

// Ticks on the panels' edges: the labels of the last time tick and of the
// ticks where two panels meet stay whole on the image and apart.
TEST(PositionPlot, TickLabelsOfEdgeTicksStayWholeAndApart) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    setOriginN1(*plot);
    std::vector<LocalSolution> drive;
    for (int i = 0; i <= 600; i++) drive.push_back({double(i), 90.0 * std::sin(i / 60.0), 90.0 * std::cos(i / 60.0), 0.0, 1});
    setLayer(*plot, 0, gpst(2023, 1, 8, 10, 0, 0), drive);
    plot->TimeLabel = 1;
    plot->UpdateType(1);
    plot->FitTime();          // 10:00 to 10:10: a tick on each side edge
    plot->SetRange(0, 100.0);  // -100 to 100: ticks on the top and bottom edges
    QVector<Drawn> labels;
    for (const Drawn& d : drawnOf(renderRecorded(*plot), Drawn::Text, plot->CColor[2])) {
        if (!d.text.contains('(')) labels.append(d);  // not a panel's name
    }
    QStringList texts;
    for (const Drawn& d : labels) texts.append(d.text.trimmed());
    for (const char* want : {"10:00", "10:05", "10:10", "-100", "100"}) {
        EXPECT_TRUE(texts.contains(want)) << want << " in " << joined(texts);
    }
    // Boxes (ascent to descent, so with blank rows above and below the
    // digits) may touch by a pixel, not more.
    const QRectF image(0.0, 0.0, 600.0, 400.0);
    for (int i = 0; i < labels.size(); i++) {
        EXPECT_TRUE(image.contains(labels[i].rect)) << labels[i].text.toStdString();
        const QRectF a = labels[i].rect.marginsRemoved(QMarginsF(1.0, 1.0, 1.0, 1.0));
        for (int j = i + 1; j < labels.size(); j++) {
            EXPECT_FALSE(a.intersects(labels[j].rect.marginsRemoved(QMarginsF(1.0, 1.0, 1.0, 1.0))))
                << labels[i].text.toStdString() << " and " << labels[j].text.toStdString();
        }
    }
}

TEST(PositionPlot, DifferenceOfIdenticalLayersIsFlatAtZero) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 1));
    plot->UpdateType(1);
    plot->SetRange(0, 0.05);
    plot->BtnSol1->setChecked(false);
    plot->BtnSol2->setChecked(false);
    plot->BtnSol12->setChecked(true);
    plot->BtnShowTrack->setChecked(false);
    const QVector<Drawn> drawn = renderRecorded(*plot);
    for (int panel = 0; panel < 3; panel++) {
        SCOPED_TRACE(panel);
        ChartFrame* frame = plot->StackFrames[panel];
        QPoint zero;
        frame->PosToPixel(0.0, 0.0, zero);
        const QVector<Drawn> lines = drawnOf(inside(drawn, frame), Drawn::Polyline, plot->CColor[3]);
        ASSERT_FALSE(lines.isEmpty());
        int points = 0;
        for (const Drawn& l : lines) {
            for (const QPointF& p : l.points) {
                EXPECT_EQ(p.y(), zero.y());
                points++;
            }
        }
        EXPECT_GT(points, 1);
    }
}

// The difference is kept between drawings: a new layer 2 or another
// quality filter draws it anew.
TEST(PositionPlot, DifferenceFollowsTheLayersAndTheQuality) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    setOriginN1(*plot);
    const gnsstime_t start = gpst(2007, 11, 20, 18, 0, 0.0);
    const auto layer = [&](int index, double north, int status) {
        std::vector<LocalSolution> line;
        for (int i = 0; i < 20; i++) line.push_back({double(i), 0.0, north, 0.0, i < 10 ? 1 : status});
        setLayer(*plot, index, start, line);
        plot->BtnSol1->setChecked(false);
        plot->BtnSol2->setChecked(false);
    };
    layer(0, 0.0, 1);
    layer(1, 1.0, 1);
    plot->UpdateType(1);
    plot->FitTime();
    plot->SetRange(0, 5.0);
    plot->BtnSol12->setChecked(true);
    plot->BtnShowTrack->setChecked(false);
    // The row of the north differences drawn in the N-S panel (-2 when they
    // are not on one row) and the right end of their line.
    const auto drawnNorth = [&](double& row, double& right) {
        row = -1.0;
        right = -1.0;
        for (const Drawn& l : drawnOf(inside(renderRecorded(*plot), plot->StackFrames[1]), Drawn::Polyline,
                                      plot->CColor[3])) {
            for (const QPointF& p : l.points) {
                row = row == -1.0 || row == p.y() ? p.y() : -2.0;
                right = std::max(right, p.x());
            }
        }
    };
    const auto rowOf = [&](double north) {
        QPoint p;
        plot->StackFrames[1]->PosToPixel(0.0, north, p);
        return double(p.y());
    };
    double row, right;
    drawnNorth(row, right);
    EXPECT_EQ(row, rowOf(-1.0));
    layer(1, 3.0, 2);  // layer 2 moved north, float from its 11th epoch
    drawnNorth(row, right);
    EXPECT_EQ(row, rowOf(-3.0));
    const double all = right;
    plot->QFlag->setCurrentIndex(1);  // fixed solutions only
    drawnNorth(row, right);
    EXPECT_EQ(row, rowOf(-3.0));
    EXPECT_LT(right, all - 100.0);
}

TEST(PositionPlot, ErrorMarksSpanOneSigmaEachSide) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    setOriginN1(*plot);
    std::vector<LocalSolution> line;
    for (int i = 0; i < 20; i++) line.push_back({double(i), 0.0, 0.0, 0.0, 1});
    setLayer(*plot, 0, gpst(2007, 11, 20, 18, 0, 0.0), line);
    // 0.01 m^2 on every axis (ECEF, so also east, north and up): sigma 0.1 m.
    for (int i = 0; i < plot->SolData[0].n; i++) {
        float* cov = getsol(&plot->SolData[0], i)->pos_cov;
        cov[0] = cov[1] = cov[2] = 0.01f;
    }
    plot->UpdateType(1);
    plot->FitTime();
    plot->BtnShowTrack->setChecked(false);
    for (ChartFrame* frame : plot->StackFrames) {
        double sx, sy;
        frame->GetScale(sx, sy);
        // 2 sigma is 20.5 pixels (whole pixels drawn); the first and last
        // bars inside the panel too.
        frame->SetScale(sx * 1.2, 0.2 / 20.5);
        frame->SetCenter(frame->CenterX, 0.0);
    }
    const QColor grid = plot->CColor[1];

    plot->ShowErr = 1;  // a bar of 2 sigma
    QVector<Drawn> bars;
    for (const Drawn& d : drawnOf(renderRecorded(*plot), Drawn::Polyline, grid)) {
        if (d.points.size() == 6) bars.append(d);
    }
    ASSERT_EQ(bars.size(), 3 * 20);
    for (const Drawn& b : bars) EXPECT_EQ(std::fabs(b.points[3].y() - b.points[2].y()), 20.0);

    plot->ShowErr = 2;  // dotted curves a sigma (10.25 pixels) above and below the series
    const QVector<Drawn> drawn = renderRecorded(*plot);
    QPoint zero;
    plot->StackFrames[0]->PosToPixel(0.0, 0.0, zero);
    QVector<int> rows;
    for (const Drawn& d : drawnOf(inside(drawn, plot->StackFrames[0]), Drawn::Polyline, grid)) {
        if (d.style == Qt::DotLine) rows.append(int(d.points[0].y()) - zero.y());
    }
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NEAR(rows[0], -10.25, 1.0);
    EXPECT_NEAR(rows[1], 10.25, 1.0);
}

TEST(PositionPlot, FixedTimeCursorHoldsTheEpochAtItsPlace) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 600, 400);
    setOriginN1(*plot);
    std::vector<LocalSolution> line;
    for (int i = 0; i < 600; i++) line.push_back({double(i), 0.001 * i, 0.0, 0.0, 1});
    setLayer(*plot, 0, gpst(2007, 11, 20, 18, 0, 0.0), line);
    plot->UpdateType(1);
    plot->FitTime();
    plot->BtnShowTrack->setChecked(true);
    plot->SolIndex[0] = 200;
    const struct {
        bool fix;
        double cursor, place;  // place: share of the panel width
        bool ring;
    } cases[] = {{true, 0.5, 0.75, false}, {true, -1.0, 0.0, false}, {false, 0.5, -1.0, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fix << " " << k.cursor);
        plot->MenuFixHoriz->setChecked(k.fix);
        plot->TimeCursorPos = k.cursor;
        const QVector<Drawn> drawn = renderRecorded(*plot);
        ChartFrame* frame = plot->StackFrames[0];
        QPoint tl, br;
        frame->GetArea(tl, br);
        QPoint at;
        frame->PosToPixel(plot->TimeToAxis(getsol(&plot->SolData[0], 200)->time), 0.0, at);
        if (k.place >= 0.0) {
            EXPECT_NEAR(at.x(), tl.x() + k.place * (br.x() - tl.x()), 1.0);
        }
        int rings = 0, dots = 0;
        for (const Drawn& d : drawnOf(drawn, Drawn::Ellipse, plot->CColor[2])) {
            if (std::fabs(d.rect.center().x() - 0.5 - at.x()) > 0.5 || std::fabs(d.rect.center().y() - 0.5 - tl.y()) > 1.0) continue;
            if (d.rect.width() == 10.0) rings++;
            if (d.rect.width() == 6.0) dots++;
        }
        EXPECT_EQ(dots, 1);
        EXPECT_EQ(rings, k.ring ? 1 : 0);
    }
}

TEST(SatelliteCountPlot, PanelShowsTheFilesCounts) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    plot->UpdateType(4);
    plot->PlotStyle = 1;
    std::set<int> expected, shown;
    for (const FileEpoch& e : fileEpochs(fixture.solution)) expected.insert(e.satellites);
    ASSERT_GT(expected.size(), 1u);
    const QVector<Drawn> drawn = inside(renderRecorded(*plot), plot->StackFrames[0]);
    for (int q = 0; q < 8; q++) {
        for (const QPointF& m : marksOf(drawn, plot->MColor[q], plot->MarkSize)) {
            double x, y;
            plot->StackFrames[0]->PixelToPos(m.toPoint(), x, y);
            shown.insert(int(std::lround(y)));
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(textsOf(drawn, plot->CColor[2]).contains("# of Valid Satellites"));
}

TEST(ResidualsPlot, StatisticsOfTheStatusFile) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    // Mean, standard deviation and RMS of the non-zero L1 residuals, from
    // the status file's text.
    double sum[2] = {0, 0}, sq[2] = {0, 0};
    int n[2] = {0, 0};
    QFile file(QString::fromStdString(fixture.status));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().split(',');
        if (f.size() < 9 || f[0] != "$SAT" || f[4] != "1") continue;
        for (int k = 0; k < 2; k++) {
            const double v = f[7 + k].toDouble();
            if (v == 0.0) continue;
            sum[k] += v;
            sq[k] += v * v;
            n[k]++;
        }
    }
    ASSERT_GT(n[0], 100);
    ASSERT_GT(n[1], 100);
    QStringList expected;
    for (int k = 0; k < 2; k++) {
        const double mean = sum[k] / n[k];
        double var = 0.0;
        file.seek(0);
        while (!file.atEnd()) {
            const QList<QByteArray> f = file.readLine().split(',');
            if (f.size() < 9 || f[0] != "$SAT" || f[4] != "1") continue;
            const double v = f[7 + k].toDouble();
            if (v != 0.0) var += (v - mean) * (v - mean);
        }
        expected << QStringLiteral("AVE=%1m STD=%2m RMS=%3m")
                        .arg(mean, 0, 'f', 3)
                        .arg(std::sqrt(var / (n[k] - 1)), 0, 'f', 3)
                        .arg(std::sqrt(sq[k] / n[k]), 0, 'f', 3);
    }

    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    ASSERT_TRUE(loadSolution(*plot, fixture.solution, 0));
    ASSERT_GT(plot->SolStat[0].n, 0);
    plot->UpdateType(5);
    plot->BtnShowTrack->setChecked(true);
    plot->SolIndex[0] = 0;
    const int M = plot->MarkSize;
    const struct {
        int drag;
        bool marks;
    } levels[] = {{0, true}, {1, false}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.drag);
        plot->Drag = level.drag;
        const QVector<Drawn> drawn = renderRecorded(*plot);
        for (int k = 0; k < 2; k++) {
            const QVector<Drawn> panel = inside(drawn, plot->StackFrames[k]);
            EXPECT_TRUE(textsOf(panel, plot->CColor[2]).contains(expected[k])) << expected[k].toStdString();
            EXPECT_FALSE(drawnOf(panel, Drawn::Polyline, plot->CColor[3]).isEmpty());
            int marks = 0;
            for (int q = 0; q < 8; q++) marks += marksOf(panel, plot->MColor[q], M).size();
            EXPECT_EQ(marks > 0, level.marks);
        }
        // Current epoch 0: its cursor in the grid colour.
        QPoint at;
        plot->StackFrames[1]->PosToPixel(plot->TimeToAxis(getsol(&plot->SolData[0], 0)->time), 0.0, at);
        bool cursor = false;
        for (const Drawn& d : drawnOf(inside(drawn, plot->StackFrames[1]), Drawn::Polyline, plot->CColor[1])) {
            cursor = cursor || (d.points.size() == 2 && d.points[0].x() == at.x() && d.points[1].x() == at.x());
        }
        EXPECT_TRUE(cursor);
    }
    plot->Drag = 0;

    // L2 selects the records of the second frequency: other statistics.
    plot->FrqType->setCurrentIndex(1);
    const QStringList l2 = textsOf(renderRecorded(*plot), plot->CColor[2]).filter("AVE=");
    ASSERT_FALSE(l2.isEmpty());
    EXPECT_FALSE(l2.contains(expected[0]));
}
