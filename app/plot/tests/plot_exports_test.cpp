// Exports: time columns by time label, DOP of large epochs, the elevation
// mask file and its reading back, and write errors.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <string>

#include "chart_frame.h"
#include "common/satellites.h"
#include "observation_plot_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

constexpr double kD2R = M_PI / 180.0;

// A file that cannot be opened gives an empty list, so callers check the size before they index.
// Skipping empty parts drops the piece after the final line break, and blank lines with it.
QStringList fileLines(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One observation of G05 (L1C, SNR 180 = 45 dB-Hz) at a time, azimuth 90 and
// elevation 30 degrees, multipath 0.1234 m.
void oneObservation(Plot& plot, gnsstime_t t) {
    satobs_t o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 5));
    o.code[0] = obscode_from_text("1C", nullptr);
    o.P[0] = 2e7;
    o.L[0] = 1e8;
    o.snr[0] = 180;
    // The outer index is the signal slot and the inner one the record: six slots with one value
    // each, and only slot 0 is filled.
    std::vector<std::vector<double>> mp(6, std::vector<double>(1, 0.0));
    mp[0][0] = 0.1234;
    setObservationRecords(plot, {o}, {90.0 * kD2R}, {30.0 * kD2R}, mp);
}

}  // namespace

TEST(Exports, TimeColumnsByTimeLabel) {
    vexal::testing::TempDir dir;
    // Local time depends on the zone of the process, so it is fixed here; otherwise the LT rows
    // would hold only on some machines.
    TimeZone zone("Europe/Vienna");
    auto plot = makePlot(dir);
    // 2008/07/01 10:00:00 GPST = 09:59:46 UTC = 11:59:46 in Vienna (summer).
    oneObservation(*plot, gpst(2008, 7, 1, 10, 0, 0));
    plot->ObsType2->setCurrentIndex(plot->ObsType2->findText(QStringLiteral("L1C")));
    struct Case {
        int label;
        const char* dopHeader;   // DOP header up to "NSAT"
        const char* dopLine;     // DOP line up to the count
        const char* snrHeader;
        const char* snrLine;
    };
    // Label 0 prints week and seconds: 2008/07/01 is a Tuesday, so 10:00 is 2 * 86400 + 36000 =
    // 208800 s into week 1486. UTC lies 14 s behind GPST at that date, and Vienna two hours ahead
    // of UTC. The SNR lines are compared only by their start, so the last two rows can stop after
    // the satellite.
    const Case cases[] = {
        {0, "%%   TIME (GPST)   NSAT", "1486 208800.0       1", "%%   TIME (GPST)    SAT",
         "1486  208800.0     G05     90.0     30.0     45.00     0.1234"},
        {1, "%%         TIME (GPST)   NSAT", "2008/07/01 10:00:00.0      1", "%%         TIME (GPST)    SAT",
         "2008/07/01 10:00:00.0    G05     90.0     30.0     45.00     0.1234"},
        {2, "%%          TIME (UTC)   NSAT", "2008/07/01 09:59:46.0      1", "%%          TIME (UTC)    SAT",
         "2008/07/01 09:59:46.0    G05"},
        {3, "%%           TIME (LT)   NSAT", "2008/07/01 11:59:46.0      1", "%%           TIME (LT)    SAT",
         "2008/07/01 11:59:46.0    G05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        plot->TimeLabel = c.label;
        plot->SaveDop(QString::fromStdString(dir.file("dop.txt")));
        plot->SaveSnrMp(QString::fromStdString(dir.file("snr.txt")));
        const QStringList dop = fileLines(dir.file("dop.txt")), snr = fileLines(dir.file("snr.txt"));
        ASSERT_EQ(dop.size(), 2);
        ASSERT_EQ(snr.size(), 2);
        EXPECT_TRUE(dop[0].startsWith(QLatin1String(c.dopHeader))) << dop[0].toStdString();
        // Fewer than four satellites: the DOPs are 0.
        EXPECT_EQ(dop[1].toStdString(), std::string(c.dopLine) + "      0.0      0.0      0.0      0.0");
        EXPECT_TRUE(snr[0].startsWith(QLatin1String(c.snrHeader))) << snr[0].toStdString();
        EXPECT_TRUE(snr[0].endsWith(QLatin1String("  L1C MP(m)"))) << snr[0].toStdString();
        EXPECT_TRUE(snr[1].startsWith(QLatin1String(c.snrLine))) << snr[1].toStdString();
    }
    // A failed save would have left its error text here.
    EXPECT_TRUE(plot->Message1->text().isEmpty());
}

// Every usable satellite of an epoch counts, also beyond 64; the file and the
// plot agree.
TEST(Exports, DopOfAnEpochWithManySatellites) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t = gpst(2024, 3, 1, 0, 0, 0);
    std::vector<satobs_t> records;
    std::vector<double> az, el;
    const int systems[] = {SYS_GPS, SYS_GAL, SYS_CMP};
    for (int s : systems) {
        for (int prn = 1; prn <= 30; prn++) {
            satobs_t o{};
            o.time = t;
            o.sat = static_cast<uint8_t>(sat_from_system(s, prn));
            o.code[0] = obscode_from_text("1C", nullptr);
            o.L[0] = 1e8;
            records.push_back(o);
            // The record is already in the list, so the count n starts at 1: azimuths are 37 n
            // modulo 360, for example 37 for the first and 10 for the tenth, which spreads the
            // satellites round the sky.
            az.push_back((records.size() * 37 % 360) * kD2R);
            el.push_back((5.0 + records.size() % 80) * kD2R);
        }
    }
    setObservationRecords(*plot, records, az, el);
    plot->ElMask = 10.0;
    int usable = 0;
    // Elevations are 5 + n modulo 80 degrees. Of the 90 satellites, n = 1 to 4 and 80 to 84 stay
    // below 10 degrees, which leaves 81. A satellite exactly on the mask counts, as at n = 5.
    for (double e : el) usable += e >= 10.0 * kD2R ? 1 : 0;
    ASSERT_GT(usable, 64);
    plot->TimeLabel = 1;
    plot->SaveDop(QString::fromStdString(dir.file("dop.txt")));
    const QStringList lines = fileLines(dir.file("dop.txt"));
    ASSERT_EQ(lines.size(), 2);
    const QStringList f = lines[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The seven fields are date, time, satellite count and four DOP values, so the count is field
    // 2.
    ASSERT_EQ(f.size(), 7);
    EXPECT_EQ(f[2].toInt(), usable);

    preparePlot(*plot, 8, 800, 500);
    // A maximum of 100 keeps the count of 81 inside the axis for this first check.
    plot->MaxDop = 100.0;
    plot->DopType->setCurrentIndex(1);  // satellite count alone
    QVector<Drawn> marks = drawnOf(renderRecorded(*plot), Drawn::Ellipse, plot->MColor[1]);
    ASSERT_EQ(marks.size(), 1);
    double x, y;
    // The mark is converted from its pixel back to plot units. Pixels are whole numbers, hence the
    // tolerance of 0.5, which still tells 81 from 80 or 82.
    plot->FullFrame->PixelToPos(marks[0].rect.center().toPoint(), x, y);
    EXPECT_NEAR(y, usable, 0.5);

    // With the default maximum of 30 the range still reaches above the
    // count (to the next multiple of 5 beyond 10 % more) whenever the count
    // is shown; the DOPs alone keep 0 .. the maximum.
    plot->MaxDop = 30.0;
    // Integer form of the rule above: 81 * 11 + 49 = 940, divided by 50 gives 18, times 5 gives
    // 90. That is 89.1 rounded up to a multiple of 5.
    const int top = (usable * 11 + 49) / 50 * 5;
    for (const auto& c : {std::pair<int, int>{0, top}, {1, top}, {2, 30}, {5, 30}}) {
        SCOPED_TRACE(c.first);
        plot->DopType->setCurrentIndex(c.first);
        marks = drawnOf(renderRecorded(*plot), Drawn::Ellipse, plot->MColor[1]);
        double xl[2], yl[2];
        plot->FullFrame->GetLimits(xl, yl);
        EXPECT_NEAR(yl[0], 0.0, 1e-9);
        EXPECT_NEAR(yl[1], c.second, 1e-9);
        // These types do not show the count, so there is no count mark to look up.
        if (c.second == 30) continue;
        ASSERT_EQ(marks.size(), 1);
        plot->FullFrame->PixelToPos(marks[0].rect.center().toPoint(), x, y);
        EXPECT_NEAR(y, usable, 0.5);
    }
}

TEST(Exports, ElevationMaskFileReadsBack) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const QString file = QString::fromStdString(dir.file("mask.txt"));
    // Gives the elevation in degrees of all three masks at one azimuth; the loop below picks mask
    // m from it.
    const auto masks = [](int a) {
        // 0: none; 1: 10 degrees everywhere; 2: steps, 0 from 300 on.
        return std::vector<double>{0.0, 10.0, a < 90 ? 5.0 : a < 181 ? 12.5 : a < 300 ? 20.0 : 0.0};
    };
    // A line is written where the elevation changes, not for each degree. The uniform mask also
    // gets a closing line at 360, while the stepped one ends with its drop to 0 at 300, and an
    // empty mask leaves only the two header lines.
    const QStringList expected[] = {
        {"%% Elevation Mask", "%% AZ(deg) EL(deg)"},
        {"%% Elevation Mask", "%% AZ(deg) EL(deg)", "      0.0   10.0", "    360.0   10.0"},
        {"%% Elevation Mask", "%% AZ(deg) EL(deg)", "      0.0    5.0", "     90.0   12.5", "    181.0   20.0",
         "    300.0    0.0"},
    };
    for (int m = 0; m < 3; m++) {
        SCOPED_TRACE(m);
        // The table has 361 entries, with 0 and 360 both present, and holds radians while the file
        // holds degrees.
        for (int a = 0; a <= 360; a++) plot->ElMaskData[a] = masks(a)[static_cast<size_t>(m)] * kD2R;
        plot->SaveElMask(file);
        EXPECT_EQ(joined(fileLines(file.toStdString())), joined(expected[m]));
        // Reading into a second window makes sure that the values come from the file and not from
        // the window that wrote it.
        auto other = makePlot(dir);
        other->ReadElMaskData(file);
        for (int a = 0; a <= 360; a++) {
            // The tight tolerance works because 5, 10, 12.5 and 20 survive the file's single
            // decimal unchanged.
            EXPECT_NEAR(other->ElMaskData[a], plot->ElMaskData[a], 1e-12) << a;
        }
    }
}

TEST(Exports, WriteErrorsAreReportedAndKeepTheOldFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    oneObservation(*plot, gpst(2010, 1, 1, 0, 0, 0));
    const std::string missingFolder = dir.file("no/such/folder/out.txt");
    using Save = void (Plot::*)(const QString&);
    // The four exports share one signature, so a table of member pointers lets a single loop test
    // them all.
    const Save saves[] = {&Plot::SaveDop, &Plot::SaveSnrMp, &Plot::SaveElMask, &Plot::SaveGpxWaypoints};
    for (Save save : saves) {
        // The message is cleared first; otherwise the text left by the previous export would
        // satisfy the check for the next one.
        plot->ShowMessage(QString());
        (plot.get()->*save)(QString::fromStdString(missingFolder));
        EXPECT_EQ(plot->Message1->text().toStdString(), "file write error: " + missingFolder);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missingFolder)));
}

TEST(Exports, PlotRenderWritesTheDopFile) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    const QString out = QString::fromStdString(dir.file("dop.txt"));
    QProcess render;
    render.start(QStringLiteral(PLOT_RENDER_PROGRAM), {"--save-dop", out, QString::fromStdString(rover)});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QStringList lines = fileLines(out.toStdString());
    // One header line and 1809 epoch lines.
    ASSERT_EQ(lines.size(), 1 + 1809);
    // This is the header of time label 1, so the program writes calendar time in GPST when no
    // other option is given.
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("%%         TIME (GPST)   NSAT     GDOP"))) << lines[0].toStdString();

    QProcess bad;
    const QString nowhere = QString::fromStdString(dir.file("none/dop.txt"));
    bad.start(QStringLiteral(PLOT_RENDER_PROGRAM), {"--save-dop", nowhere, QString::fromStdString(rover)});
    ASSERT_TRUE(bad.waitForFinished(60000));
    // A write error must reach the caller twice: as exit code 1 and, on standard error, as the
    // same text the window shows.
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(bad.readAllStandardError()).contains(QStringLiteral("file write error: ") + nowhere));
}
