// Status and information texts, observation colours and selector lists.
#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "chart_frame.h"
#include "common/satellites.h"
#include "plot_test_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// ECEF position in metres of the pillar that kN1LatDeg, kN1LonDeg and kN1Height give in geodetic
// form. CurrentEpochOfASolution depends on the match: a solution here prints as 51.079428128 N,
// 114.132860964 W, 1116.6170 m.
const double kN1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
const QChar kDeg(0x00B0);

// Records of one epoch with the given satellites, each with carrier phase
// and pseudorange on the first slot.
void setObservations(Plot& plot, const std::vector<const char*>& ids, gnsstime_t t) {
    // Drops the plot's previous records first, so a test may call this again on the same plot, as
    // two of them do.
    free_obsset(&plot.Obs);
    const int n = static_cast<int>(ids.size());
    // calloc zeroes the records, so the slots after the first hold no carrier, pseudorange or
    // code. Tests that need a second or third signal write it in afterwards.
    plot.Obs.data = static_cast<satobs_t*>(calloc(static_cast<size_t>(n), sizeof(satobs_t)));
    plot.Obs.n = plot.Obs.nmax = n;
    for (int i = 0; i < n; i++) {
        satobs_t& o = plot.Obs.data[i];
        o.time = t;
        o.sat = static_cast<uint8_t>(sat_from_id(ids[i]));
        o.rcv = 1;
        o.code[0] = obscode_from_text("1C", nullptr);
        o.L[0] = 1.0e8;
        o.P[0] = 2.0e7;
    }
    // Start of the one epoch followed by an end mark: records 0 to n-1 belong to epoch 0.
    plot.IndexObs = {0, n};
    // One direction per record, in radians. Every satellite gets the same one (elevation 0.5 is
    // about 28.6 degrees), so a test that wants separate directions must overwrite Az or El after
    // this call.
    plot.Az.assign(static_cast<size_t>(n), 1.0);
    plot.El.assign(static_cast<size_t>(n), 0.5);
}

}  // namespace

TEST(PlotTexts, SolutionLayerMessageAndLegend) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t0 = gpst(2007, 11, 20, 16, 0, 0);
    double base[3];
    ecefFromGeodetic(51.0, -114.0, 1000.0, base);
    for (int i = 0; i < 3; i++) plot->SolData[0].ref_pos[i] = base[i];
    double rover[3];
    // Points d metres from the reference along one direction.
    const auto at = [&base, &rover](double d) {
        // A unit vector (0.36 + 0.64 = 1), so the point lies d metres from the base, up to
        // rounding.
        const double u[3] = {0.6, 0.0, 0.8};
        for (int k = 0; k < 3; k++) rover[k] = base[k] + d * u[k];
        // Points at the one shared buffer, which the next call overwrites: use the result before
        // calling again.
        return rover;
    };
    // 1000 m to 1150 m from the reference: the range form.
    for (int i = 0; i < 7201; i++) {
        // One record a second from 0 to 7200 s, which puts the last at 18:00:00. Quality 1 covers
        // i = 0 to 6999, so 7000 of 7201 records (97.2%), and quality 2 the other 201 (2.8%).
        addSolution(&plot->SolData[0], gnsstime_add(t0, i), at(1000.0 + 150.0 * i / 7200.0), i < 7000 ? 1 : 2);
    }
    plot->BtnSol1->setChecked(true);
    plot->UpdateInfoSol();
    const QString message = plot->Message1->text();
    EXPECT_TRUE(message.startsWith("[1]2007/11/20 16:00:00 GPST-11/20 18:00:00 GPST : N=7201 B=1.0-1.1km Q="))
        << message.toStdString();
    EXPECT_EQ(plot->QL1->text(), "1:7000(97.2%) ");
    EXPECT_EQ(plot->QL2->text(), "2:201(2.8%) ");
    EXPECT_EQ(plot->QL1->styleSheet(), "QLabel {color: " + ColorToCss(plot->MColor[1]) + ";}");
    EXPECT_TRUE(plot->QL5->text().isEmpty());

    // 1000 m to 1099 m: one length.
    auto& sol = plot->SolData[0];
    // Empties the layer of its 7201 records. The reference position is filled in again after the
    // reset, because the baseline length is measured from it.
    freesolbuf(&sol);
    initsolbuf(&sol, 0, 0);
    for (int i = 0; i < 3; i++) sol.ref_pos[i] = base[i];
    for (double d : {1000.0, 1099.0}) addSolution(&sol, t0, at(d), 1);
    plot->UpdateInfoSol();
    // A spread of 99 m gives a single length where the 150 m above gave a range. It is the 1.0 km
    // of the nearer point, although 1099 m would round to 1.1.
    EXPECT_TRUE(plot->Message1->text().contains(" B=1.0km Q=")) << plot->Message1->text().toStdString();

    // A short baseline (a static result's one solution 2.9687 m from its
    // base) in metres, to 0.1 mm.
    freesolbuf(&sol);
    initsolbuf(&sol, 0, 0);
    for (int i = 0; i < 3; i++) sol.ref_pos[i] = base[i];
    addSolution(&sol, t0, at(2.96869), 1);
    plot->UpdateInfoSol();
    EXPECT_TRUE(plot->Message1->text().contains(" : N=1 B=2.9687m Q=")) << plot->Message1->text().toStdString();

    // Without a reference position ECEF records have no baseline: none is
    // stated (not a length of 0).
    for (double& r : sol.ref_pos) r = 0.0;
    // The record itself stays, so N=1 is still reported and only the B= part drops out.
    plot->UpdateInfoSol();
    EXPECT_TRUE(plot->Message1->text().contains(" : N=1 Q=")) << plot->Message1->text().toStdString();
    EXPECT_FALSE(plot->Message1->text().contains("B="));

    // Nothing checked: nothing shown.
    plot->BtnSol1->setChecked(false);
    plot->UpdateInfoSol();
    EXPECT_TRUE(plot->Message1->text().isEmpty());
    EXPECT_TRUE(plot->QL1->text().isEmpty());
}

TEST(PlotTexts, TimeFormats) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // The LT texts below hold for this zone only, so the test must not depend on the zone of the
    // machine it runs on.
    TimeZone zone("Europe/Vienna");
    gnsstime_t t = gpst(2007, 11, 20, 18, 49, 2.0);
    t.fraction = 0.05;
    int week;
    // The week and time-of-week text is built from this same conversion, so that case checks the
    // layout and not the conversion.
    const double tow = gnsstime_to_gpsweek(t, &week);
    const struct {
        int label, decimals;
        QString text;
    } cases[] = {
        {0, 1, QStringLiteral("%1/%2").arg(week, 4).arg(tow, 7, 'f', 1)},
        {1, 0, "2007/11/20 18:49:02 GPST"},
        {2, 0, "2007/11/20 18:48:48 UTC"},
        {3, 2, "2007/11/20 19:48:48.05 LT"},  // one hour after UTC in November
        {3, 0, "2007/11/20 19:48:48.0 LT"},
    };
    for (const auto& c : cases) {
        plot->TimeLabel = c.label;
        EXPECT_EQ(plot->FormatTime(t, c.decimals), c.text) << c.label << " " << c.decimals;
    }
    // Radians, south and west negative. At half a degree south the whole degrees are 0 and cannot
    // carry a sign, so the S must come from the angle itself. The longitude is 114 degrees 7'
    // 58.1", or 114.1328 in decimal degrees.
    const double south[3] = {-0.5 * M_PI / 180.0, -(114.0 + 7.0 / 60.0 + 58.1 / 3600.0) * M_PI / 180.0, 1116.585};
    plot->LatLonFmt = 1;
    // With 8 digits asked for, the degree-minute-second form prints its seconds to three decimals.
    EXPECT_EQ(plot->FormatLatLon(south, 8),
              QStringLiteral("  0%1 30' 00.000\" S  114%1 07' 58.100\" W").arg(kDeg));
    plot->LatLonFmt = 0;
    EXPECT_EQ(plot->FormatLatLonHgt(south, 4, 3),
              QStringLiteral("  0.5000%1S  114.1328%1W 1116.585m").arg(kDeg));
}

TEST(PlotTexts, LocalTimeAxis) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    TimeZone zone("Europe/Vienna");
    const gnsstime_t t = gpst(2007, 11, 20, 18, 49, 2.0);
    // Sets the week the axis conversions refer to before the first of them; no data is loaded here
    // that could supply it.
    gnsstime_to_gpsweek(t, &plot->Week);
    plot->TimeLabel = 2;
    const double utc = plot->TimeToAxis(t);
    plot->TimeLabel = 3;
    EXPECT_NEAR(plot->TimeToAxis(t) - utc, 3600.0, 1e-6);
    // Checked while local time is still selected: the offset added on the way to the axis must be
    // taken off again on the way back, exactly.
    EXPECT_EQ(gnsstime_diff(plot->AxisToTime(plot->TimeToAxis(t)), t), 0.0);
    // The point text on a time plot names that instant again.
    plot->PlotType = 1;
    plot->Disp->setFixedSize(400, 300);
    plot->UpdateSize();
    // A window of 200 s around the instant, computed under the local-time label so that it matches
    // the axis the panel now uses. The vertical limits are kept as they were.
    const double xl[2] = {plot->TimeToAxis(t) - 100.0, plot->TimeToAxis(t) + 100.0};
    double xs[2], ys[2];
    plot->StackFrames[0]->GetLimits(xs, ys);
    plot->StackFrames[0]->SetLimits(xl, ys);
    QPoint p;
    plot->StackFrames[0]->PosToPixel(plot->TimeToAxis(t), 0.0, p);
    plot->UpdatePoint(p.x(), p.y());
    // Only the start is compared, since a pixel stands for about half a second or more. The
    // instant is 19:48:48 local time, so an error of a pixel stays within "19:4".
    EXPECT_TRUE(plot->Message2->text().startsWith("2007/11/20 19:4")) << plot->Message2->text().toStdString();
    EXPECT_TRUE(plot->Message2->text().endsWith(" LT"));
    // In summer the offset is two hours.
    const gnsstime_t summer = gpst(2008, 7, 1, 12, 0, 0);
    // This instant lies 32 weeks after the week set above, so the round trip below also covers
    // times outside that week.
    plot->TimeLabel = 2;
    const double utcSummer = plot->TimeToAxis(summer);
    plot->TimeLabel = 3;
    EXPECT_NEAR(plot->TimeToAxis(summer) - utcSummer, 7200.0, 1e-6);
    EXPECT_EQ(gnsstime_diff(plot->AxisToTime(plot->TimeToAxis(summer)), summer), 0.0);
}

TEST(PlotTexts, PointTexts) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->Disp->setFixedSize(200, 200);  // frames of 201 pixels: an exact centre pixel
    plot->UpdateSize();
    plot->TrackFrame->SetCenter(0.0, 0.0);
    // One metre per pixel, so the point 3 m east and 4 m north falls on a whole pixel and the
    // texts can be compared exactly.
    plot->TrackFrame->SetScale(1.0, 1.0);
    QPoint p;
    plot->TrackFrame->PosToPixel(3.0, 4.0, p);
    plot->PlotType = 0;
    plot->UpdatePoint(p.x(), p.y());  // no origin: east and north
    EXPECT_EQ(plot->Message2->text(), "E:3.000 m N:4.000 m");
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    plot->PointInfoType = 2;
    plot->UpdatePoint(p.x(), p.y());
    // The 3-4-5 triangle: range 5 m, and direction atan(3/4) = 36.86990 degrees, counted clockwise
    // from north.
    EXPECT_EQ(plot->Message2->text(), QStringLiteral("R:5.000 m D:36.86990%1").arg(kDeg));
    plot->PointInfoType = 0;
    plot->UpdatePoint(p.x(), p.y());  // no solution there
    EXPECT_TRUE(plot->Message2->text().isEmpty());
    // The label is emptied, not hidden. isVisibleTo asks whether it would show together with its
    // window, so the check does not need the window on the screen.
    EXPECT_TRUE(plot->Message2->isVisibleTo(plot.get()));

    // Sky plot: outside the horizon nothing, at the centre the zenith.
    plot->PlotType = 7;
    plot->SkyFrame->SetCenter(0.0, 0.0);
    plot->SkyFrame->SetScale(1.0, 1.0);
    plot->SkyFrame->PosToPixel(0.0, 0.0, p);
    plot->UpdatePoint(p.x(), p.y());
    EXPECT_EQ(plot->Message2->text(), QStringLiteral("AZ=  0.0%1 EL=90.0%1").arg(kDeg));
    plot->UpdatePoint(0, 0);
    EXPECT_TRUE(plot->Message2->text().isEmpty());
}

TEST(PlotTexts, ObservationEpochTexts) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->TimeLabel = 1;
    const gnsstime_t t = gpst(2007, 11, 20, 19, 0, 0);
    setObservations(*plot, {"G05", "G12", "R07"}, t);
    plot->UpdateSatMask();
    plot->UpdateSatList();
    plot->BtnSol1->setChecked(true);
    plot->PlotType = 8;
    plot->ObsIndex = 0;
    plot->UpdateTimeObs();
    EXPECT_EQ(plot->Message1->text(), "[1]2007/11/20 19:00:00.000 GPST : N=3 ");
    EXPECT_EQ(plot->QL1->text(), "NSAT=3");
    EXPECT_EQ(plot->QL2->text(), " GDOP=0.0");  // fewer than four satellites: no DOP

    // Every usable satellite of an epoch counts, beyond 64.
    std::vector<std::string> names;
    // Adding 100 and cutting the first digit pads to two places: 5 becomes "105", then "05".
    for (int prn = 1; prn <= 32; prn++) names.push_back("G" + std::to_string(100 + prn).substr(1));
    for (int prn = 1; prn <= 24; prn++) names.push_back("R" + std::to_string(100 + prn).substr(1));
    for (int prn = 1; prn <= 30; prn++) names.push_back("E" + std::to_string(100 + prn).substr(1));
    std::vector<const char*> ids;
    // The pointers refer to text owned by names, so they are collected only once that vector is
    // complete; growing it later could move the strings and leave them dangling.
    for (const std::string& n : names) ids.push_back(n.c_str());
    setObservations(*plot, ids, t);
    // Spreads the satellites around the full circle, about 4.2 degrees apart, in place of the
    // common azimuth the helper gave them.
    for (size_t i = 0; i < ids.size(); i++) plot->Az[i] = 2.0 * M_PI * static_cast<double>(i) / ids.size();
    plot->UpdateSatList();
    plot->PlotType = 6;
    plot->UpdateTimeObs();
    // 32 GPS, 24 GLONASS and 30 Galileo satellites make 86.
    EXPECT_TRUE(plot->Message1->text().endsWith("N=86 NSAT=86 ")) << plot->Message1->text().toStdString();

    plot->UpdateObsType();
    plot->UpdateInfoObs();
    EXPECT_EQ(plot->Message1->text(), "[1]2007/11/20 19:00:00 GPST-11/20 19:00:00 GPST : EP=1 N=86");
    EXPECT_EQ(plot->QL1->text(), " OBS=L1/2 ");
}

TEST(PlotColours, ObservationColours) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Fills the satellite selection that ObsColor consults; the test later clears one entry of it
    // by hand.
    plot->UpdateSatSel();
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_id("G05"));
    o.L[0] = 1.0;
    o.L[2] = 1.0;
    plot->ElMask = 10.0;
    // The mask is in degrees but elevations are passed in radians; these two lie one degree on
    // either side of it.
    const double az = 1.0, above = 11.0 * M_PI / 180.0, below = 9.0 * M_PI / 180.0;
    EXPECT_EQ(plot->ObsColor(o, az, above), plot->MColor[5]);  // L1 and L5
    EXPECT_EQ(plot->ObsColor(o, az, below), plot->MColor[0]);
    plot->HideLowSat = 1;
    // The same black that a deselected satellite gets below; without HideLowSat a low satellite
    // keeps a colour of its own.
    EXPECT_EQ(plot->ObsColor(o, az, below), QColor(Qt::black));
    plot->HideLowSat = 0;
    satobs_t l2{};
    l2.sat = o.sat;
    l2.P[1] = 2.0e7;  // no L1 carrier, an L2 pseudorange
    EXPECT_EQ(plot->ObsColor(l2, az, above), plot->MColor[3]);
    // Satellite numbers start at 1 and the selection array at 0.
    plot->SatSel[o.sat - 1] = 0;
    EXPECT_EQ(plot->ObsColor(o, az, above), QColor(Qt::black));

    const struct {
        double snr;
        QColor color;
    } snr[] = {{24.9, plot->MColor[7]},
               {26.0, plot->MColor[5]},
               {27.5, plot->MColor[5]},
               {32.5, plot->MColor[4]},
               {48.0, plot->MColor[1]}};
    for (const auto& c : snr) EXPECT_EQ(plot->SnrColor(c.snr), c.color) << c.snr;
    // Colours are pure at 27.5 and 32.5 and blended between them: 30.0 is (30.0 - 27.5) / 5 = 0.5
    // of the way, so each counts half. The channels are cut to whole numbers, not rounded.
    const QColor half = plot->SnrColor(30.0), a = plot->MColor[5], b = plot->MColor[4];
    EXPECT_EQ(half.red(), int(a.red() * 0.5 + b.red() * 0.5));
    EXPECT_EQ(half.blue(), int(a.blue() * 0.5 + b.blue() * 0.5));
    // The scale is signed: large positive and large negative values take different colours, with
    // the middle one at zero.
    EXPECT_EQ(plot->MultipathColor(0.7), plot->MColor[5]);
    EXPECT_EQ(plot->MultipathColor(-0.6), plot->MColor[1]);
    EXPECT_EQ(plot->MultipathColor(0.0), plot->MColor[3]);
    EXPECT_EQ(plot->SatSystemColor(sat_from_id("E11")), plot->MColor[3]);
    EXPECT_EQ(ColorToCss(QColor(1, 22, 255)), "rgb(1,22,255)");
}

TEST(PlotLists, ObservationTypesPlotTypesAndSatellites) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    QStringList types;
    QObject::connect(plot.get(), &Plot::ObservationTypeUpdated, [&types](const QStringList& l, int) { types = l; });
    setObservations(*plot, {"G05", "G12"}, gpst(2007, 11, 20, 19, 0, 0));
    // The second record now carries 2W next to its 1C, so the list gains both the band L2 and the
    // code L2W.
    plot->Obs.data[1].code[1] = obscode_from_text("2W", nullptr);
    plot->UpdateObsType();
    EXPECT_EQ(types, QStringList({"ALL", "L1", "L2", "L1C", "L2W"}));
    EXPECT_EQ(plot->ObsType2->count(), 5);
    plot->Obs.data[0].code[2] = obscode_from_text("9X", nullptr);  // frequency 7: no band entry
    plot->UpdateObsType();
    EXPECT_EQ(types, QStringList({"ALL", "L1", "L2", "L1C", "L2W", "L9X"}));

    SignalLog log(plot.get());
    plot->PlotType = 3;  // not offered by observations alone
    plot->UpdatePlotType();
    EXPECT_EQ(log.plotTypes, QStringList({"Sat Vis", "Skyplot", "DOP/NSat", "SNR/MP/EL", "SNR/MP-EL", "MP-Skyplot"}));
    // A type that is not on offer falls back to the first entry.
    EXPECT_EQ(plot->PlotTypeS->currentIndex(), 0);
    plot->PlotType = 8;
    plot->UpdatePlotType();
    EXPECT_EQ(plot->PlotTypeS->currentIndex(), 2);
    EXPECT_EQ(log.count("RefreshRequested"), 0);  // the refill itself redraws nothing

    setObservations(*plot, {"G05", "G12", "R07", "S20"}, gpst(2007, 11, 20, 19, 0, 0));
    plot->UpdateSatMask();
    plot->UpdateSatList();
    // System letters come first, and only for systems present in the records, then the satellites.
    // S20 is listed by its PRN, 120.
    EXPECT_EQ(log.satellites, QStringList({"ALL", "G", "R", "S", "G05", "G12", "R07", "120"}));
    plot->ExSats = "G12";
    // An exclusion reaches the list through the mask, so the mask is updated first. G stays
    // because G05 remains.
    plot->UpdateSatMask();
    plot->UpdateSatList();
    EXPECT_EQ(log.satellites, QStringList({"ALL", "G", "R", "S", "G05", "R07", "120"}));
}

TEST(PlotTexts, CurrentEpochOfASolution) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    const double enu[3] = {3.0, 4.0, 0.0};
    // Layer 1 holds an ECEF position exactly at the origin, hence the zero offsets expected below.
    // Layer 2 holds an east-north-up baseline of 3, 4 and 0 m: length 5 m, direction 36.87
    // degrees, elevation 0.
    addSolution(&plot->SolData[0], t0, kN1, 1);
    addSolution(&plot->SolData[1], t0, enu, 2, 1);
    plot->BtnSol1->setChecked(true);
    const struct {
        int type, layer;
        QString text;
        int legendEntry;
        QString legend;
    } cases[] = {
        {1, 0, "[1]2007/11/20 19:00:00.00 GPST : E= 0.0000m N= 0.0000m U= 0.0000m Q=", 0, "1:FIX"},
        {4, 0, "[1]2007/11/20 19:00:00.00 GPST : NS=8 AGE=0.0 RATIO=0.0 Q=", 0, "1:FIX"},
        {0, 0,
         QStringLiteral("[1]2007/11/20 19:00:00.00 GPST :  51.079428128%1N  114.132860964%1W 1116.6170m  Q=").arg(kDeg),
         0, "1:FIX"},
        {0, 1, QStringLiteral("[2]2007/11/20 19:00:00.00 GPST : B=5.000m D= 36.87%1  0.00%1  Q=").arg(kDeg), 1,
         "2:FLOAT"},
    };
    for (const auto& c : cases) {
        plot->PlotType = c.type;
        // Exactly one layer is checked per case. The two cases of type 0 show that the text form
        // follows the layer's kind of record: coordinates for a position, length and direction for
        // a baseline.
        plot->BtnSol1->setChecked(c.layer == 0);
        plot->BtnSol2->setChecked(c.layer == 1);
        plot->UpdateTimeSol();
        EXPECT_EQ(plot->Message1->text(), c.text) << c.type;
        QLabel* labels[] = {plot->QL1, plot->QL2};
        EXPECT_EQ(labels[c.legendEntry]->text(), c.legend);
    }
}
