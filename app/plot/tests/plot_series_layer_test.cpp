// The SNR/multipath panels' kept series images: laid over the plot they give
// the pixels of the series drawn straight onto it, on the first drawing
// (image made) and the next (image reused), at the full and the dragging
// level, after a move of the view by a fraction of a pixel, with markers on
// the panels' borders reaching past them (over the neighbouring panel, over
// the row two panels against elevation share) and a gap in the data. The
// panels' images are drawn at once on threads (each panel's satellites in
// two runs, the later laid over the earlier; against elevation the shared
// rows composed in satellite order); the time cursor changes the painter
// between two panels' series.
#include <gtest/gtest.h>

#include <QComboBox>

#include <cmath>
#include <vector>

#include "chart_frame.h"
#include "common/satellites.h"
#include "observation_plot_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

constexpr double kD2R = M_PI / 180.0;

void selectSignal(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
}

// Pixels that differ between two images of one size.
int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); y++) {
        for (int x = 0; x < a.width(); x++) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

// Two GPS satellites, 120 epochs 30 s apart; satellite 1 misses epochs
// 50-69 (a gap of 630 s breaks its line). snr(prn, e) in dB-Hz, el(prn, e)
// in degrees, mp(prn, e) in metres.
template <class Present, class Snr, class El, class Mp>
void setRecordsWhere(Plot& plot, Present present, Snr snr, El el, Mp mp) {
    const gnsstime_t t0 = gnsstime_from_gpsweek(2200, 86400.0);
    std::vector<satobs_t> records;
    std::vector<double> az, elev;
    std::vector<std::vector<double>> multipath(6);
    for (int e = 0; e < 120; e++) {
        for (int prn = 1; prn <= 2; prn++) {
            if (!present(prn, e)) continue;
            satobs_t o{};
            o.time = gnsstime_add(t0, 30.0 * e);
            o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, prn));
            o.code[0] = obscode_from_text("1C", nullptr);
            o.P[0] = 2e7;
            o.L[0] = 1e8;
            o.snr[0] = static_cast<uint8_t>(std::lround(4.0 * snr(prn, e)));
            records.push_back(o);
            az.push_back(1.0 + prn);
            elev.push_back(el(prn, e) * kD2R);
            for (int j = 0; j < 6; j++) multipath[static_cast<size_t>(j)].push_back(j == 0 ? mp(prn, e) : 0.0);
        }
    }
    setObservationRecords(plot, records, az, elev, multipath);
    selectSignal(plot.ObsType2, QStringLiteral("L1C"));
}

template <class Snr, class El, class Mp>
void setRecords(Plot& plot, Snr snr, El el, Mp mp) {
    setRecordsWhere(
        plot, [](int prn, int e) { return !(prn == 1 && e >= 50 && e < 70); }, snr, el, mp);
}

}  // namespace

TEST(SeriesLayer, KeptImageGivesTheDirectDrawingsPixels) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->MarkSize = 4;
    plot->BtnOn1->setChecked(true);
    plot->BtnOn2->setChecked(true);
    plot->BtnOn3->setChecked(true);

    struct Case {
        const char* name;
        int type;
        int level;   // 1 full, 0 dragging
        bool track;  // the time cursor drawn between the panels' series
    };
    const Case cases[] = {
        {"over time, full", 9, 1, false},
        {"over time, dragging", 9, 0, false},
        {"over time, full, time cursor", 9, 1, true},
        {"against elevation, full", 10, 1, false},
        {"against elevation, dragging", 10, 0, false},
        {"against elevation, full, time cursor", 10, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plot->BtnShowTrack->setChecked(c.track);
        if (c.type == 9) {
            // SNR on the SNR panel's top and bottom rows, multipath on its
            // panel's top row every tenth epoch; elevation rising.
            preparePlot(*plot, 9, 900, 600);
            double xl[2], snrY[2], mpY[2];
            plot->StackFrames[0]->GetLimits(xl, snrY);
            plot->StackFrames[1]->GetLimits(xl, mpY);
            setRecords(
                *plot, [&](int prn, int e) { return e % 10 == 0 ? snrY[prn == 1 ? 1 : 0] : 30.0 + (e * prn) % 17; },
                [](int prn, int e) { return 10.0 + 0.5 * e + 5.0 * prn; },
                [&](int prn, int e) { return e % 10 == 5 ? mpY[1] : 0.1 * std::sin(e * 0.3 + prn); });
            preparePlot(*plot, 9, 900, 600);
            plot->StackFrames[0]->GetLimits(xl, snrY);
            QPoint p;
            // The SNR at the panel's top does land on the area's first row.
            plot->StackFrames[0]->PosToPixel(xl[0], std::round(4.0 * snrY[1]) / 4.0, p);
            ASSERT_EQ(p.y(), plot->StackFrames[0]->Top);
        } else {
            // Satellite 1: multipath on the multipath panel's top row, the
            // row it shares with the SNR panel's bottom, from 30 to 50
            // degrees; satellite 2: SNR 10 dB-Hz (the SNR panel's bottom)
            // there. From 55 to 75 degrees the other way round: the later
            // satellite's line over the earlier one's markers on that row,
            // drawn on the other panel.
            setRecords(
                *plot,
                [](int prn, int e) {
                    const double el = 5.0 + 0.7 * e;
                    const bool low = prn == 2 ? e % 3 == 0 : el >= 55.0 && el <= 75.0 && e % 2 == 0;
                    return low ? 10.0 : 35.0 + (e % 11);
                },
                [](int prn, int e) { return 5.0 + 0.7 * e + (prn == 2 ? 0.35 : 0.0); },
                [&](int prn, int e) {
                    const double el = 5.0 + 0.7 * e;
                    const bool top = prn == 1 ? el >= 30.0 && el <= 50.0 : el >= 55.0 && el <= 75.0;
                    return top ? plot->MaxMP : 0.2 * std::cos(e * 0.4);
                });
            preparePlot(*plot, 10, 900, 600);
            QPoint a1, a2, b1, b2;
            plot->SnrElFrames[0]->GetArea(a1, a2);
            plot->SnrElFrames[1]->GetArea(b1, b2);
            ASSERT_EQ(a2.y(), b1.y());  // the shared row
        }
        plot->Drag = c.level ? 0 : 1;
        for (const double move : {0.0, 0.37}) {
            SCOPED_TRACE(move);
            for (ChartFrame* f : plot->StackFrames) f->SetCenter(f->CenterX + move * f->ScaleX, f->CenterY);
            plot->KeepSeriesImages = false;
            const QImage direct = renderImage(*plot);
            plot->KeepSeriesImages = true;
            const QImage made = renderImage(*plot);
            const QImage reused = renderImage(*plot);
            EXPECT_EQ(differing(made, direct), 0);
            EXPECT_EQ(differing(reused, direct), 0);
            // The series are there: the drawing without them differs.
            plot->BtnSol1->setChecked(false);
            EXPECT_GT(differing(renderImage(*plot), direct), 100);
            plot->BtnSol1->setChecked(true);
        }
        plot->Drag = 0;
    }
    plot->BtnShowTrack->setChecked(false);
}

// The satellites of a panel are drawn in two runs at once, the second from
// no marker memory. Satellite 1 ends where satellite 2 begins, on the same
// pixel with the same marker: drawn in one go satellite 2's first marker
// repeats the last one and is left out, so its line shows over satellite
// 1's marker there; the second run, drawn again from the first run's
// memory, leaves it out too.
TEST(SeriesLayer, LaterRunLeavesOutTheMarkerTheEarlierOneEndedWith) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->MarkSize = 6;
    plot->BtnOn1->setChecked(true);
    plot->BtnOn2->setChecked(true);
    plot->BtnOn3->setChecked(false);
    for (const int type : {9, 10}) {
        SCOPED_TRACE(type);
        preparePlot(*plot, type, 900, 600);
        setRecordsWhere(
            *plot, [](int prn, int e) { return prn == 1 ? e <= 59 : e >= 59; },
            [](int prn, int e) { return e == 59 ? 40.0 : 30.0 + (e * prn) % 17; },
            [](int, int e) { return 10.0 + 0.5 * e; },
            [](int prn, int e) { return e == 59 ? 0.2 : 0.1 * std::sin(e * 0.3 + prn); });
        preparePlot(*plot, type, 900, 600);
        plot->KeepSeriesImages = false;
        const QImage direct = renderImage(*plot);
        plot->KeepSeriesImages = true;
        plot->DropSeriesLayers();
        EXPECT_EQ(differing(renderImage(*plot), direct), 0);
        EXPECT_EQ(differing(renderImage(*plot), direct), 0);
    }
}
