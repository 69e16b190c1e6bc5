// Observation plots: the sky plot against the independent directions of
// testing/truth/uofc_azel.py, DOPs against the test's own geometry, the
// observation plot's rows, marks, slip ticks and ephemeris brackets against
// the RINEX text, SNR and multipath, and predicted visibility against
// python3-sgp4 (testing/truth/tle_visibility.py).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "chart_frame.h"
#include "common/satellites.h"
#include "observation_plot_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

constexpr double kD2R = M_PI / 180.0;

int gpsSat(int prn) { return sat_from_system(SYS_GPS, prn); }

// Index of the observation of a satellite at a time, -1 when none.
int findObservation(const Plot& plot, gnsstime_t t, int sat) {
    // Times may differ by less than 1 ms, which absorbs rounding between times parsed from text
    // and times held by the plot.
    for (int i = 0; i < plot.Obs.n; i++) {
        if (plot.Obs.data[i].sat == sat && std::fabs(gnsstime_diff(plot.Obs.data[i].time, t)) < 1e-3) return i;
    }
    return -1;
}

// Entry of IndexObs whose epoch is at t.
int epochAt(const Plot& plot, gnsstime_t t) {
    // The last entry of IndexObs is the record count and not an epoch, and reading Obs.data there
    // would pass the end. Written as k + 1 < size, the test also holds for an empty list, where
    // size - 1 would wrap round.
    for (size_t k = 0; k + 1 < plot.IndexObs.size(); k++) {
        if (std::fabs(gnsstime_diff(plot.Obs.data[plot.IndexObs[k]].time, t)) < 1e-3) return static_cast<int>(k);
    }
    return -1;
}

// A missing id fails inside this helper, which returns while the calling test goes on. The
// selection is then applied explicitly through UpdateSatSel.
void selectSatellite(Plot& plot, const QString& id) {
    const int index = plot.SatList->findText(id);
    ASSERT_GE(index, 0) << id.toStdString();
    plot.SatList->setCurrentIndex(index);
    plot.UpdateSatSel();
}

// A text that is not in the box is recorded as a failure and leaves the selection as it was.
void selectText(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// GDOP, PDOP, HDOP, VDOP of directions (degrees) by the test's own normal
// matrix (4 x 4, inverted by Gauss-Jordan elimination).
std::vector<double> dops(const std::vector<std::pair<double, double>>& azel) {
    // The left half collects the normal matrix, the right half starts as the identity and becomes
    // the inverse. At least four directions in general position are needed, otherwise a pivot is
    // zero.
    double n[4][8] = {};
    for (const auto& d : azel) {
        const double az = d.first * kD2R, el = d.second * kD2R;
        // One row of the design matrix: east, north and up components of the direction, then 1 for
        // the receiver clock.
        const double g[4] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el), 1.0};
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) n[r][c] += g[r] * g[c];
        }
    }
    for (int r = 0; r < 4; r++) n[r][4 + r] = 1.0;
    for (int c = 0; c < 4; c++) {
        // The row with the largest entry in this column is moved up, which avoids dividing by a
        // small or zero pivot.
        int pivot = c;
        for (int r = c + 1; r < 4; r++) {
            if (std::fabs(n[r][c]) > std::fabs(n[pivot][c])) pivot = r;
        }
        std::swap(n[c], n[pivot]);
        // The pivot is copied first, because the division below also changes n[c][c] itself. The
        // same holds for f, since the elimination sets n[r][c] to zero partway along the row.
        const double p = n[c][c];
        for (double& v : n[c]) v /= p;
        for (int r = 0; r < 4; r++) {
            if (r == c) continue;
            const double f = n[r][c];
            for (int k = 0; k < 8; k++) n[r][k] -= f * n[c][k];
        }
    }
    // The diagonal of the inverse holds the variance factors of east, north, up and clock. GDOP
    // sums all four, PDOP the first three, HDOP the first two, and VDOP is the third alone.
    const double q[4] = {n[0][4], n[1][5], n[2][6], n[3][7]};
    return {std::sqrt(q[0] + q[1] + q[2] + q[3]), std::sqrt(q[0] + q[1] + q[2]), std::sqrt(q[0] + q[1]),
            std::sqrt(q[2])};
}

// A file that cannot be opened gives an empty text, so callers check for lines before indexing
// them. Latin-1 maps each byte to one character, which keeps column positions.
QString readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

// ---------------------------------------------------------------- sky plot

TEST(SkyPlot, CurrentEpochAtTruthDirectionWithObservationList) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    setReceiverAtN2(*plot);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(rover)}));
    preparePlot(*plot, 7, 800, 600);
    // The file is parsed a second time by the test's own reader, so the expected list lines do not
    // depend on the plot's reader.
    const Rinex2File text = readRinex2(rover);
    const int C1 = text.type("C1"), L1 = text.type("L1"), L2 = text.type("L2"), P2 = text.type("P2"),
              S1 = text.type("S1"), S2 = text.type("S2"), D1 = text.type("D1");

    plot->BtnShowTrack->setChecked(true);
    int checked = 0;
    for (const UofcDirection& truth : kUofcDirections) {
        SCOPED_TRACE(std::string(truth.time) + " G" + std::to_string(truth.prn));
        const gnsstime_t t = uofcTime(truth.time);
        // ObsIndex counts epochs, not records, so it takes the entry of IndexObs and not the
        // position in Obs.data.
        plot->ObsIndex = epochAt(*plot, t);
        ASSERT_GE(plot->ObsIndex, 0);
        // With one satellite selected there is one current-epoch circle in the picture, and the
        // centroid taken below is its centre. The number is padded to two digits, as in G05.
        selectSatellite(*plot, QStringLiteral("G%1").arg(truth.prn, 2, 10, QLatin1Char('0')));

        // Only the current-epoch circle is drawn in the text colour.
        plot->ShowStats = 0;
        plot->BtnShowSkyplot->setChecked(false);
        const QImage image = renderImage(*plot);
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (int y = 0; y < image.height(); y++) {
            for (int x = 0; x < image.width(); x++) {
                if (image.pixel(x, y) == plot->CColor[2].rgb()) {
                    sx += x;
                    sy += y;
                    n++;
                }
            }
        }
        // Demanding more than 20 pixels rules out a picture without the circle and keeps the
        // division by n valid.
        ASSERT_GT(n, 20);
        double xl[2], yl[2];
        plot->SkyFrame->GetLimits(xl, yl);
        // The sky circle has a radius of 0.45 of the shorter side of the frame, so it fills 90
        // percent of it.
        const double r = 0.45 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
        // The distance from the centre falls linearly with elevation: 90 degrees gives 0, 45
        // degrees gives r / 2 and the horizon gives r.
        const double d = r * (1.0 - 2.0 * truth.el * kD2R / M_PI);
        QPoint expected;
        // Azimuth runs clockwise from north, so its sine gives the offset to the right and its
        // cosine the offset upwards.
        ASSERT_TRUE(plot->SkyFrame->PosToPixel(std::sin(truth.az * kD2R) * d, std::cos(truth.az * kD2R) * d, expected));
        EXPECT_NEAR(sx / n, expected.x(), 2.0);
        EXPECT_NEAR(sy / n, expected.y(), 2.0);

        // The observation list line, without and with a selected code (loss
        // of lock: slip and half-cycle bits; bit 2 of RINEX 2 is dropped).
        plot->ShowStats = 1;
        const Rinex2Record* rec = nullptr;
        for (const Rinex2Record& x : text.records) {
            if (x.prn == truth.prn && gnsstime_diff(x.time, t) == 0.0) rec = &x;
        }
        ASSERT_NE(rec, nullptr);
        // The signal strength is rounded to quarters before it is printed: 45.3 becomes 45.25 and,
        // without decimals, "45". Short numbers are filled with zeros to the given width.
        const auto snr = [](double s, int width, int decimals) {
            return QStringLiteral("%1").arg(std::round(s * 4.0) * 0.25, width, 'f', decimals, QLatin1Char('0'));
        };
        const QString prefix = QStringLiteral("G%1: ").arg(truth.prn, 2, 10, QLatin1Char('0'));
        // Code, phase, strength and lock flags have three places each, and the third stays empty
        // as this file has two frequencies. A full line looks like "G05: CC-LL- : 45 38 00 : 000".
        // Masking with 3 keeps the two low bits, so a flag of 5 is shown as 1.
        QString want = prefix + (rec->value[C1] ? "C" : "-") + (rec->value[P2] ? "C" : "-") + "-" +
                       (rec->value[L1] ? "L" : "-") + (rec->value[L2] ? "L" : "-") + "- : " + snr(rec->value[S1], 2, 0) +
                       " " + snr(rec->value[S2], 2, 0) + " 00 : " + QString::number(rec->lli[L1] & 3) +
                       QString::number(rec->lli[L2] & 3) + "0";
        selectText(plot->ObsType, QStringLiteral("ALL"));
        EXPECT_EQ(joined(textsStartingWith(renderRecorded(*plot), prefix)), (want).toStdString());
        EXPECT_EQ(joined(textsStartingWith(renderRecorded(*plot), QStringLiteral("SAT: OBS"))), "SAT: OBS : SNR : LLI");

        // With one signal chosen the line changes form: presence of code, phase and Doppler, the
        // strength with one decimal, a single lock flag and the code name.
        selectText(plot->ObsType, QStringLiteral("L1C"));
        want = prefix + (rec->value[C1] ? "C" : "-") + (rec->value[L1] ? "L" : "-") + (rec->value[D1] ? "D" : "-") +
               " : " + snr(rec->value[S1], 4, 1) + " : " + QString::number(rec->lli[L1] & 3) + " : 1C";
        const QVector<Drawn> drawn = renderRecorded(*plot);
        EXPECT_EQ(joined(textsStartingWith(drawn, prefix)), (want).toStdString());
        EXPECT_EQ(joined(textsStartingWith(drawn, QStringLiteral("SAT: OBS"))), "SAT: OBS : SNR : LLI : CODE");
        EXPECT_TRUE(textsStartingWith(drawn, QStringLiteral("No Navigation Data")).isEmpty());
        // The selector goes back to every signal, since the next direction starts from the same
        // window.
        selectText(plot->ObsType, QStringLiteral("ALL"));
        checked++;
    }
    // The count shows that the loop went through all 30 reference directions without being cut
    // short.
    EXPECT_EQ(checked, 30);

    // While ephemerides were loaded the notice had to be absent; with them freed it must appear
    // exactly once.
    free_navdata(&plot->Nav, NAV_ALL);
    EXPECT_EQ(textsStartingWith(renderRecorded(*plot), QStringLiteral("No Navigation Data")).size(), 1);
}

// ---------------------------------------------------------------- DOP

TEST(DopPlot, ExportAndPlotAgainstTruthGeometry) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    setReceiverAtN2(*plot);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(rover)}));
    // The mask must agree with the 15 degrees in the header line and with the filter on the
    // reference directions below.
    plot->ElMask = 15.0;
    // This setting writes times as GPS week and seconds of week, the form the pattern and the
    // expected lines below are built on.
    plot->TimeLabel = 0;
    const std::string file = dir.file("dop.txt");
    plot->SaveDop(QString::fromStdString(file));
    const QStringList lines = readText(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // This is a plain string and no format, so both percent signs must be in the file.
    EXPECT_EQ(lines[0].toStdString(), std::string("%%   TIME (GPST)   NSAT     GDOP     PDOP     HDOP     VDOP (EL>=15deg)"));
    // G17 stays above 60 degrees: every one of the 1809 epochs has a line.
    EXPECT_EQ(lines.size(), 1 + 1809);
    // The pattern fixes the column widths: a four-digit week, seconds in 8 characters, the
    // satellite count in 6, and four values of 8 characters each after a space.
    const QRegularExpression shape(QStringLiteral("^\\d{4} [ \\d]{6}\\.\\d  [ \\d]{5}\\d( [ \\d]{5}\\d\\.\\d){4}$"));
    for (int i = 1; i < lines.size(); i++) ASSERT_TRUE(shape.match(lines[i]).hasMatch()) << lines[i].toStdString();

    for (const char* epoch : {"18:49:02", "19:04:06", "19:19:10"}) {
        SCOPED_TRACE(epoch);
        std::vector<std::pair<double, double>> azel;
        for (const UofcDirection& d : kUofcDirections) {
            // The reference directions get the same mask as the plot, or the satellite count and
            // the DOPs would describe different sets.
            if (std::string(d.time) == epoch && d.el >= 15.0) azel.emplace_back(d.az, d.el);
        }
        const std::vector<double> want = dops(azel);
        int week;
        const double tow = gnsstime_to_gpsweek(uofcTime(epoch), &week);
        const QString start = QString::asprintf("%4d %8.1f  ", week, tow);
        const QString expected = start + QString::asprintf("%6d %8.1f %8.1f %8.1f %8.1f", static_cast<int>(azel.size()),
                                                           want[0], want[1], want[2], want[3]);
        // The line is looked up by its time. The text is escaped because the decimal point would
        // otherwise match any character. Comparing the joined result also fails if two lines carry
        // the same time.
        const QStringList found = lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(start)));
        EXPECT_EQ(joined(found), expected.toStdString());
    }

    // HDOP alone: its marks only, in its colour.
    preparePlot(*plot, 8, 900, 500);
    plot->DopType->setCurrentIndex(4);
    // Equality of the sets requires at least one mark in the HDOP colour and none in another.
    QSet<QRgb> colours;
    for (const Drawn& d : drawnOf(renderRecorded(*plot), Drawn::Ellipse)) colours.insert(d.color.rgb());
    EXPECT_EQ(colours, QSet<QRgb>{plot->MColor[4].rgb()});
}

// ---------------------------------------------------------------- observation plot

TEST(ObservationPlot, RowsLabelsSlipAndHalfCycleTicks) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    // A copy whose L1 loss-of-lock digits are set on chosen records (counted
    // through the file): slips (bit 0), half cycles (bit 1) and both.
    const std::map<int, char> changes = {{600, '1'}, {650, '2'}, {700, '3'}, {900, '1'}, {1500, '2'},
                                         {13000, '1'}, {13100, '2'}, {13500, '3'}, {14000, '1'}};
    // The copy is made line by line so that everything but the chosen digits stays as it was; line
    // ends become a plain newline.
    std::istringstream in(vexal::testing::read_file(rover));
    std::ostringstream out;
    std::string line;
    bool body = false;
    int record = 0;
    while (std::getline(in, line)) {
        out << line << '\n';
        // Header lines pass through unchanged. The line that ends the header has already been
        // written when body turns true, and the next one is an epoch line.
        if (!body) {
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        // Epoch line, then two lines per satellite: C1 D1 L1 L2 P2 and S1 S2;
        // the L1 field spans columns 33-48, its loss-of-lock digit is 47.
        const int count = std::stoi(line.substr(29, 3));
        for (int k = 0; k < count; k++, record++) {
            std::getline(in, line);
            const auto change = changes.find(record);
            // The digit is set when the L1 field of 14 characters holds a value, because a lock
            // flag without a phase is ignored in the expectation too. The length check makes sure
            // that column 47 exists.
            if (change != changes.end() && line.size() > 46 && line.substr(32, 14).find_first_not_of(' ') != std::string::npos) {
                line[46] = change->second;
            }
            out << line << '\n';
            std::getline(in, line);
            out << line << '\n';
        }
    }
    const std::string copy = dir.file("flags_3240.07o");
    vexal::testing::write_file(copy, out.str());

    auto plot = makePlot(dir);
    setReceiverAtN2(*plot);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(copy)}));
    preparePlot(*plot, 6, 1100, 640);
    const Rinex2File text = readRinex2(copy);
    const int L1 = text.type("L1"), L2 = text.type("L2");

    // Rows: one per satellite of the file, labelled, lowest number on top.
    std::set<int> prns;
    // The set removes repeats and sorts by number, which gives the order of the rows.
    for (const Rinex2Record& r : text.records) prns.insert(r.prn);
    QVector<Drawn> drawn = renderRecorded(*plot);
    QStringList labels;
    double lastY = -1.0;
    for (const Drawn& d : drawn) {
        if (d.kind != Drawn::Text || !QRegularExpression(QStringLiteral("^G\\d\\d$")).match(d.text).hasMatch()) continue;
        labels << d.text;
        // Pixel rows grow downwards, so strictly rising values mean that the labels were drawn
        // from the top without two sharing a row.
        EXPECT_GT(d.anchor.y(), lastY);
        lastY = d.anchor.y();
    }
    QStringList want;
    for (int prn : prns) want << QStringLiteral("G%1").arg(prn, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(joined(labels), joined(want));
    EXPECT_EQ(textsStartingWith(drawn, QStringLiteral("SATELLITE NO")).size(), 1);

    // A view of 400 s around the changed records: ticks at the pixels of the
    // epochs whose flags are set in the copy.
    const std::vector<int> sats(prns.begin(), prns.end());
    // Rows are counted from the bottom: with 8 satellites the lowest number lies at 8 and the
    // highest at 1.
    const auto row = [&sats](int prn) {
        return static_cast<double>(sats.size() - (std::find(sats.begin(), sats.end(), prn) - sats.begin()));
    };
    // The windows are seconds after the first observation. The first covers the changed records
    // near the start of the file, the second those around record 13000.
    for (const auto& window : std::vector<std::pair<int, int>>{{0, 400}, {1000, 1400}}) {
        SCOPED_TRACE(window.first);
        const double t0 = plot->TimeToAxis(plot->Obs.data[0].time);
        double xl[2], yl[2];
        // The vertical limits are read and handed back as they are, so the view is narrowed in
        // time alone and the rows stay where they were.
        plot->FullFrame->GetLimits(xl, yl);
        xl[0] = t0 + window.first;
        xl[1] = t0 + window.second;
        plot->FullFrame->SetLimits(xl, yl);
        drawn = renderRecorded(*plot);
        // A tick reaches this far above and below the mark, in whole pixels: a mark size of 3
        // gives 4. Adding it to the upper end of a line recovers the centre to compare with.
        const int tick = 3 * plot->MarkSize / 2;
        std::set<std::pair<int, int>> slip, half, wantSlip, wantHalf;
        for (const Drawn& d : drawnOf(drawn, Drawn::Polyline)) {
            // Ticks are vertical lines of two points; grid lines and longer curves are dropped
            // here or by the colours below.
            if (d.points.size() != 2 || d.points[0].x() != d.points[1].x()) continue;
            const std::pair<int, int> at(qRound(d.points[0].x()), qRound(std::min(d.points[0].y(), d.points[1].y())) + tick);
            if (d.color == plot->MColor[5]) slip.insert(at);
            if (d.color == plot->MColor[0]) half.insert(at);
        }
        for (const Rinex2Record& r : text.records) {
            QPoint p;
            // PosToPixel returns false for a point outside the view, and such records are expected
            // to have no tick.
            if (!plot->FullFrame->PosToPixel(plot->TimeToAxis(r.time), row(r.prn), p)) continue;
            const int i = findObservation(*plot, r.time, gpsSat(r.prn));
            ASSERT_GE(i, 0);
            if (plot->El[static_cast<size_t>(i)] < 0.0) continue;  // below the horizon: no ticks
            // A lock flag counts where its phase is present, and the flags of both frequencies are
            // joined. A value of 3 puts the record in both sets.
            const int flags = (r.value[L1] ? r.lli[L1] : 0) | (r.value[L2] ? r.lli[L2] : 0);
            const std::pair<int, int> at(p.x(), p.y());
            if (flags & 1) wantSlip.insert(at);
            if (flags & 2) wantHalf.insert(at);
        }
        // Without these two checks a window that holds no changed record would pass by comparing
        // empty sets.
        EXPECT_FALSE(wantSlip.empty());
        EXPECT_FALSE(wantHalf.empty());
        EXPECT_EQ(slip, wantSlip);
        EXPECT_EQ(half, wantHalf);
    }
}

TEST(ObservationPlot, AboutOneMarkPerPixelColumnAndEphemerisBrackets) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    std::vector<satobs_t> records(3600);
    const gnsstime_t t0 = gpst(2020, 5, 1, 10, 0, 0);
    for (int i = 0; i < 3600; i++) {
        satobs_t& o = records[static_cast<size_t>(i)];
        o.time = gnsstime_add(t0, i);
        o.sat = static_cast<uint8_t>(gpsSat(5));
        o.code[0] = obscode_from_text("1C", nullptr);
        o.code[1] = obscode_from_text("2W", nullptr);
        o.L[0] = o.L[1] = 1e8;
        o.P[0] = o.P[1] = 2e7;
    }
    // Azimuth and elevation are the same for every record, so one colour identifies all marks of
    // the data.
    setObservationRecords(*plot, records, std::vector<double>(3600, 1.0), std::vector<double>(3600, 0.8));
    preparePlot(*plot, 6, 1000, 500);
    QPoint p1, p2;
    plot->FullFrame->GetArea(p1, p2);
    // The frame is made 900 pixels wide before FitTime, which then spreads the hour over that
    // width. Four records fall on each pixel column, and thinning must leave about 900 marks.
    plot->FullFrame->SetArea(QPoint(60, p1.y()), QPoint(60 + 900, p2.y()));
    plot->FitTime();
    const QColor colour = plot->ObsColor(plot->Obs.data[0], 1.0, 0.8);
    const int marks = drawnOf(renderRecorded(*plot), Drawn::Ellipse, colour).size();
    EXPECT_GE(marks, 850);
    EXPECT_LE(marks, 950);

    // Ephemerides: a bracket from transmission time to reference time per
    // record, consecutive ones of a satellite 3 pixels apart; an unhealthy
    // one in MColor[5].
    const int sat = gpsSat(5);
    plot->Nav.eph = static_cast<kepleph_t*>(std::calloc(3, sizeof(kepleph_t)));
    plot->Nav.n = plot->Nav.nmax = 3;
    for (int k = 0; k < 3; k++) {
        kepleph_t& e = plot->Nav.eph[k];
        e.sat = sat;
        // The brackets run from 0 to 900 s, 600 to 1500 s and 1200 to 2100 s. Each overlaps the
        // next, so without the offset they would be drawn over one another.
        e.ttr = gnsstime_add(t0, 600.0 * k);
        e.toe = gnsstime_add(t0, 600.0 * k + 900.0);
        e.health = k == 2 ? 1 : 0;
    }
    plot->ShowEph = 1;
    const QVector<Drawn> drawn = renderRecorded(*plot);
    QVector<Drawn> brackets;
    for (const Drawn& d : drawnOf(drawn, Drawn::Polyline)) {
        // Three points and one of the two bracket colours set the brackets apart from ticks and
        // frame lines.
        if (d.points.size() == 3 && (d.color == plot->CColor[1] || d.color == plot->MColor[5])) brackets << d;
    }
    ASSERT_EQ(brackets.size(), 3);
    for (int k = 0; k < 3; k++) {
        QPoint a, b;
        // With a single satellite its row lies at 1.0 on the vertical axis.
        plot->FullFrame->PosToPixel(plot->TimeToAxis(plot->Nav.eph[k].ttr), 1.0, a);
        plot->FullFrame->PosToPixel(plot->TimeToAxis(plot->Nav.eph[k].toe), 1.0, b);
        // The offset alternates 3, 0, 3. Each bracket starts below the mark by MarkSize plus this
        // offset, and its far end lies 2 pixels lower still.
        const int offset = k % 2 == 0 ? 3 : 0;
        EXPECT_EQ(brackets[k].points[0], QPointF(a.x(), a.y() + plot->MarkSize + offset));
        EXPECT_EQ(brackets[k].points[2], QPointF(b.x(), b.y() + plot->MarkSize + offset + 2));
        EXPECT_EQ(brackets[k].color, k == 2 ? plot->MColor[5] : plot->CColor[1]);
    }
    plot->ShowEph = 0;
    // In this style no marks are drawn, so no ellipse in the data colour may remain.
    plot->PlotStyle = 3;
    EXPECT_TRUE(drawnOf(renderRecorded(*plot), Drawn::Ellipse, colour).isEmpty());
}

// The geometry-free slip test uses each system's own carriers: a smooth
// Galileo or BeiDou arc flags no slip after its first epoch; a jump of one
// metre does.
TEST(ObservationPlot, GeometryFreeSlipsWithTheSystemsOwnWavelengths) {
    vexal::testing::TempDir dir;
    struct Case {
        const char* id;
        double f1, f2;  // carriers of slots 0 and 1 (Hz)
        const char* code1;
        const char* code2;
    };
    const Case cases[] = {
        {"G07", 1575.42e6, 1227.60e6, "1C", "2W"},
        {"E11", 1575.42e6, 1207.14e6, "1C", "7Q"},
        {"C12", 1561.098e6, 1207.14e6, "2I", "7I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto plot = makePlot(dir);
        plot->ShowSlip = 1;
        // Half-cycle ticks are switched off, which leaves the slip ticks as the two-point lines to
        // look for.
        plot->ShowHalfC = 0;
        const gnsstime_t t0 = gpst(2021, 3, 1, 0, 0, 0);
        // The records start zeroed, so their lock flags are clear and a tick can come from the
        // phase comparison alone.
        std::vector<satobs_t> records(20);
        for (int i = 0; i < 20; i++) {
            satobs_t& o = records[static_cast<size_t>(i)];
            o.time = gnsstime_add(t0, 30.0 * i);
            o.sat = static_cast<uint8_t>(sat_from_id(c.id));
            o.code[0] = obscode_from_text(c.code1, nullptr);
            o.code[1] = obscode_from_text(c.code2, nullptr);
            // Range rising 800 m per epoch, the ionosphere constant; epoch
            // 12 jumps by one metre on L1.
            const double rho = 2.2e7 + 800.0 * 30.0 * i, iono = 3.0;
            // Metres times frequency over the speed of light give cycles. The range rises by 800 x
            // 30 = 24000 m from one epoch to the next, but it cancels in the difference of the two
            // phases in metres.
            o.L[0] = (rho - iono + (i >= 12 ? 1.0 : 0.0)) * c.f1 / 299792458.0;
            // The ionospheric term grows with the squared ratio of the frequencies. For G07 the
            // difference of the phases is 3 x (1.647 - 1), about 1.94 m, until the jump makes it
            // 2.94 m. Converted with another system's wavelengths, the range would not cancel and
            // each epoch would look like a slip.
            o.L[1] = (rho - iono * c.f1 * c.f1 / (c.f2 * c.f2)) * c.f2 / 299792458.0;
            o.P[0] = o.P[1] = rho;
        }
        setObservationRecords(*plot, records, std::vector<double>(20, 1.0), std::vector<double>(20, 0.8));
        preparePlot(*plot, 6, 900, 400);
        std::vector<int> epochs;
        for (const Drawn& d : drawnOf(renderRecorded(*plot), Drawn::Polyline, plot->MColor[5])) {
            if (d.points.size() != 2) continue;
            double x, y;
            plot->FullFrame->PixelToPos(d.points[0].toPoint(), x, y);
            // The pixel is turned back into seconds after the first epoch and divided by the
            // spacing; rounding absorbs the error of whole pixels.
            epochs.push_back(static_cast<int>(std::lround((x - plot->TimeToAxis(t0)) / 30.0)));
        }
        // The first epoch is compared with 0; then only the jump.
        EXPECT_EQ(epochs, (std::vector<int>{0, 12}));
    }
}

// ---------------------------------------------------------------- SNR and multipath

TEST(SnrMultipath, ExportAndStatisticsOfTheUofcRover) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    setReceiverAtN2(*plot);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(rover)}));
    preparePlot(*plot, 9, 1000, 700);
    // The export below names this signal in its last column heading and holds the records that
    // carry it.
    selectText(plot->ObsType2, QStringLiteral("L1C"));
    // Times are written as date and time of day here, which gives the two leading fields used as
    // the key below.
    plot->TimeLabel = 1;
    const std::string file = dir.file("snrmp.txt");
    plot->SaveSnrMp(QString::fromStdString(file));
    const QStringList lines = readText(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0].toStdString(), std::string("%%         TIME (GPST)    SAT  AZ(deg)  EL(deg) SNR(dBHz)  L1C MP(m)"));

    // Every C1 observation of the file, satellite by satellite, with the
    // file's S1 (to the receiver's 0.25 dB-Hz) and the reader's multipath.
    const Rinex2File text = readRinex2(rover);
    const int C1 = text.type("C1"), S1 = text.type("S1");
    // The key holds the time as text with one decimal, the way the export prints it, so no
    // tolerance between times is needed.
    std::map<std::pair<int, std::string>, double> snr;
    for (const Rinex2Record& r : text.records) {
        // Records without a C1 range have no line in the export and must not be counted.
        if (!r.value[C1]) continue;
        char t[40];
        gnsstime_format(r.time, t, 1);
        snr[{r.prn, t}] = std::round(r.value[S1] * 4.0) / 4.0;
    }
    ASSERT_EQ(lines.size() - 1, static_cast<int>(snr.size()));
    int previousPrn = 0;
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (int k = 1; k < lines.size(); k++) {
        // date, time, satellite, azimuth, elevation, SNR, multipath
        const QStringList f = lines[k].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 7) << lines[k].toStdString();
        const int prn = f[2].mid(1).toInt();
        // Numbers may repeat but not fall, which shows that the lines are grouped by satellite in
        // rising order.
        ASSERT_GE(prn, previousPrn);
        previousPrn = prn;
        const auto found = snr.find({prn, (f[0] + QLatin1Char(' ') + f[1]).toStdString()});
        ASSERT_NE(found, snr.end()) << lines[k].toStdString();
        EXPECT_EQ(f[5].toStdString(), QString::number(found->second, 'f', 2).toStdString()) << lines[k].toStdString();
    }
    // Multipath column against the reader's values, in the file's order.
    int line = 1;
    // The records are walked by satellite and then by time, the order of the export, so that the
    // line counter and the record move together.
    for (int prn = 1; prn <= 32; prn++) {
        for (int i = 0; i < plot->Obs.n; i++) {
            const satobs_t& o = plot->Obs.data[i];
            // Records of other satellites or with another code in the first slot have no line for
            // this pass, and the counter stays where it is.
            if (o.sat != gpsSat(prn) || std::strcmp(obscode_to_text(o.code[0], nullptr), "1C") != 0) continue;
            ASSERT_LT(line, lines.size());
            const double mp = plot->Mp[0][static_cast<size_t>(i)];
            EXPECT_EQ(lines[line].right(10).toStdString(), QString::asprintf("%10.4f", mp).toStdString());
            // Zero stands for no multipath value. It appears in the export but is left out of the
            // mean and the RMS.
            if (mp != 0.0) {
                sum += mp;
                squares += mp * mp;
                count++;
            }
            line++;
        }
    }
    // A large count shows that the comparison covered real data, and it keeps the divisions below
    // away from zero.
    ASSERT_GT(count, 1000);

    // The multipath panel's statistics: mean and RMS of the non-zero values.
    const QStringList stats = textsStartingWith(renderRecorded(*plot), QStringLiteral("AVE="));
    EXPECT_EQ(joined(stats), QStringLiteral("AVE=%1m RMS=%2m")
                                 .arg(sum / count, 0, 'f', 4)
                                 .arg(std::sqrt(squares / count), 0, 'f', 4)
                                 .toStdString());
}

TEST(SnrMultipath, EdgeCases) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // One satellite, 10 epochs 1 s apart: SNR 45 then 10 dB-Hz from epoch 5,
    // multipath 0 at epochs 2 and 7, elevations 20..65 degrees.
    const gnsstime_t t0 = gpst(2022, 6, 1, 12, 0, 0);
    std::vector<satobs_t> records(10);
    std::vector<double> az(10, 2.0), el(10);
    std::vector<std::vector<double>> mp(6, std::vector<double>(10, 0.0));
    for (int i = 0; i < 10; i++) {
        satobs_t& o = records[static_cast<size_t>(i)];
        o.time = gnsstime_add(t0, i);
        o.sat = static_cast<uint8_t>(gpsSat(9));
        o.code[0] = obscode_from_text("1C", nullptr);
        o.P[0] = 2e7;
        o.L[0] = 1e8;
        // The strength is stored in quarters of a dB-Hz, so 45 is held as 180 and 10 as 40.
        o.snr[0] = static_cast<uint8_t>((i < 5 ? 45 : 10) * 4);
        el[static_cast<size_t>(i)] = (20.0 + 5.0 * i) * kD2R;
        // The values run from 0.1 m at epoch 0 to 1.0 m at epoch 9, with zeros at epochs 2 and 7
        // on either side of the change in strength.
        mp[0][static_cast<size_t>(i)] = i == 2 || i == 7 ? 0.0 : 0.1 * (i + 1);
    }
    setObservationRecords(*plot, records, az, el, mp);

    struct Case {
        const char* name;
        int type;
        const char* signal;
        bool panels[3];
        int marks;      // marks of the data
        int lines;      // polylines in the line colour
        bool stats;     // "AVE=" text
    };
    const Case cases[] = {
        {"ALL: axes only (time series)", 9, "ALL", {true, true, true}, 0, 0, false},
        {"ALL: axes only (elevation)", 10, "ALL", {true, true, false}, 0, 0, false},
        {"SNR jump breaks the line", 9, "L1C", {true, false, false}, 10, 2, false},
        {"zero multipath left out of the time series", 9, "L1C", {false, true, false}, 8, 1, true},
        {"zero multipath at 0 against elevation", 10, "L1C", {false, true, false}, 10, 1, true},
        {"elevation panel", 9, "L1C", {false, false, true}, 10, 1, false},
    };
    // One panel is switched on at a time where marks are counted, so a count belongs to that panel
    // alone. The fall from 45 to 10 splits the strength into two lines of five points. The time
    // series drops the two zeros and keeps 8 marks, while the plot against elevation keeps all 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plot->BtnOn1->setChecked(c.panels[0]);
        plot->BtnOn2->setChecked(c.panels[1]);
        plot->BtnOn3->setChecked(c.panels[2]);
        preparePlot(*plot, c.type, 900, 600);
        selectText(plot->ObsType2, QString::fromLatin1(c.signal));
        const QVector<Drawn> drawn = renderRecorded(*plot);
        EXPECT_EQ(drawnOf(drawn, Drawn::Ellipse).size(), c.marks);
        EXPECT_EQ(drawnOf(drawn, Drawn::Polyline, plot->CColor[3]).size(), c.lines);
        EXPECT_EQ(textsStartingWith(drawn, QStringLiteral("AVE=")).size(), c.stats ? 1 : 0);
    }
    // Neither panel of the elevation plot: nothing at all.
    plot->BtnOn1->setChecked(false);
    plot->BtnOn2->setChecked(false);
    preparePlot(*plot, 10, 900, 600);
    // With both panels off, not even a frame or a text may be drawn.
    EXPECT_TRUE(renderRecorded(*plot).isEmpty());
}

// The observation, sky, SNR and multipath plots keep their points and
// colours between drawings: after each change of what they show, a window
// that drew before draws the same picture as a new window with the same state.
TEST(ObservationPlots, KeptPointsDrawAsANewWindow) {
    vexal::testing::TempDir dir;
    // Six satellites, 400 epochs 30 s apart, L1C and L2W: SNR, elevation
    // (below the horizon, under the mask and above) and multipath varying.
    const auto records = [](int variant, std::vector<double>& az, std::vector<double>& el,
                            std::vector<std::vector<double>>& mp) {
        const gnsstime_t t0 = gpst(2022, 6, 1, 0, 0, 0);
        std::vector<satobs_t> out;
        az.clear();
        el.clear();
        mp.assign(6, {});
        for (int e = 0; e < 400; e++) {
            for (int prn = 1; prn <= 6; prn++) {
                // Each satellite misses every 53rd epoch, at different times: number 1 at epochs
                // 52, 105 and so on.
                if ((e + prn) % 53 == 0) continue;  // gaps
                satobs_t o{};
                o.time = gnsstime_add(t0, 30.0 * e);
                o.sat = static_cast<uint8_t>(gpsSat(prn));
                o.code[0] = obscode_from_text("1C", nullptr);
                o.code[1] = obscode_from_text("2W", nullptr);
                o.P[0] = o.P[1] = 2e7;
                o.L[0] = o.L[1] = 1e8;
                // The variant changes this strength and the multipath. Times, satellites,
                // directions and the number of records stay the same, so points kept from the old
                // data cannot be recognised as stale by their count or times.
                o.snr[0] = static_cast<uint8_t>(4 * (30 + (e * prn + 7 * variant) % 25));
                o.snr[1] = static_cast<uint8_t>(4 * (25 + (e + prn) % 20));
                out.push_back(o);
                az.push_back(0.01 * e + prn);
                // The elevation swings between -90 and 70 degrees, shifted from satellite to
                // satellite, so it crosses both the horizon and the 25 degree mask used below.
                el.push_back((-10.0 + 80.0 * std::sin((e + 40.0 * prn) / 130.0)) * kD2R);
                // The first two slots carry values, with a zero at every 11th epoch; the other
                // four stay at zero.
                for (int j = 0; j < 6; j++) {
                    mp[static_cast<size_t>(j)].push_back(j < 2 && e % 11 ? 0.3 * std::sin(e * 0.37 + prn + variant) : 0.0);
                }
            }
        }
        return out;
    };
    struct Step {
        const char* name;
        // A plain function pointer accepts lambdas without captures, which is why the record maker
        // is passed as an argument.
        void (*apply)(Plot&, const decltype(records)&);
    };
    const Step steps[] = {
        {"as loaded", [](Plot&, const decltype(records)&) {}},
        {"elevation mask", [](Plot& p, const decltype(records)&) { p.ElMask = 25.0; }},
        {"satellite left out", [](Plot& p, const decltype(records)&) { p.SatSel[gpsSat(3) - 1] = 0; }},
        {"signal",
         [](Plot& p, const decltype(records)&) {
             selectText(p.ObsType, QStringLiteral("L2W"));
             selectText(p.ObsType2, QStringLiteral("L2W"));
         }},
        {"marker colour", [](Plot& p, const decltype(records)&) { p.MColor[4] = QColor(200, 30, 90); }},
        {"new observations",
         [](Plot& p, const decltype(records)& make) {
             std::vector<double> az, el;
             std::vector<std::vector<double>> mp;
             const std::vector<satobs_t> r = make(1, az, el, mp);
             // The mask, the satellite left out and the signal come from earlier steps. The last
             // two are set again after loading, so the state reached does not depend on what
             // loading does to them.
             setObservationRecords(p, r, az, el, mp);
             p.SatSel[gpsSat(3) - 1] = 0;
             selectText(p.ObsType, QStringLiteral("L2W"));
             selectText(p.ObsType2, QStringLiteral("L2W"));
         }},
        {"current epoch", [](Plot& p, const decltype(records)&) {
             p.BtnShowTrack->setChecked(true);
             p.ObsIndex = 150;
         }},
    };
    const auto load = [&records](Plot& p) {
        std::vector<double> az, el;
        std::vector<std::vector<double>> mp;
        const std::vector<satobs_t> r = records(0, az, el, mp);
        setObservationRecords(p, r, az, el, mp);
        selectText(p.ObsType2, QStringLiteral("L1C"));
    };
    auto kept = makePlot(dir);
    load(*kept);
    // The steps add up. The kept window receives the newest one on top of what it has drawn, while
    // the new window is loaded afresh and goes through all steps up to this one before it draws.
    for (size_t s = 0; s < std::size(steps); s++) {
        SCOPED_TRACE(steps[s].name);
        steps[s].apply(*kept, records);
        auto fresh = makePlot(dir);
        load(*fresh);
        for (size_t t = 0; t <= s; t++) steps[t].apply(*fresh, records);
        // Sat Vis, Skyplot, SNR/MP/EL, SNR/MP-EL, MP-Skyplot.
        for (const int type : {6, 7, 9, 10, 11}) {
            SCOPED_TRACE(type);
            // Panels and plot type are set alike in both windows, so a difference in the pictures
            // can come from the points or colours alone.
            for (Plot* p : {kept.get(), fresh.get()}) {
                p->BtnOn1->setChecked(true);
                p->BtnOn2->setChecked(true);
                p->BtnOn3->setChecked(true);
                preparePlot(*p, type, 900, 600);
            }
            const QImage first = renderImage(*kept);
            // The second drawing follows without a change in between, so it tests points that are
            // reused, where the first tests that they were renewed after the step.
            const QImage again = renderImage(*kept);
            const QImage other = renderImage(*fresh);
            EXPECT_TRUE(first == other);
            EXPECT_TRUE(again == other);
        }
    }
}

// The signal plots draw from the start, without a signal chosen: their
// selector starts on the first signal present, the observation plots keep
// "ALL" (every signal).
TEST(SnrMultipath, DrawnWithTheSelectorAsLoaded) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // One satellite, 6 epochs 1 s apart on L1C and L2W, elevations 20..45
    // degrees, multipath 0.1..0.6 m.
    const gnsstime_t t0 = gpst(2022, 6, 1, 12, 0, 0);
    std::vector<satobs_t> records(6);
    std::vector<double> az(6, 2.0), el(6);
    std::vector<std::vector<double>> mp(6, std::vector<double>(6, 0.0));
    for (int i = 0; i < 6; i++) {
        satobs_t& o = records[static_cast<size_t>(i)];
        o.time = gnsstime_add(t0, i);
        o.sat = static_cast<uint8_t>(gpsSat(9));
        o.code[0] = obscode_from_text("1C", nullptr);
        o.code[1] = obscode_from_text("2W", nullptr);
        o.P[0] = o.P[1] = 2e7;
        o.L[0] = o.L[1] = 1e8;
        o.snr[0] = o.snr[1] = 45 * 4;
        el[static_cast<size_t>(i)] = (20.0 + 5.0 * i) * kD2R;
        mp[0][static_cast<size_t>(i)] = mp[1][static_cast<size_t>(i)] = 0.1 * (i + 1);
    }
    setObservationRecords(*plot, records, az, el, mp);
    EXPECT_EQ(plot->ObsType->currentText().toStdString(), "ALL");
    // Nothing has been selected yet: this is the state right after loading, in which the signal
    // plots must already have something to draw.
    EXPECT_EQ(plot->ObsType2->currentText().toStdString(), "L1");

    plot->BtnOn1->setChecked(true);
    plot->BtnOn2->setChecked(true);
    plot->BtnOn3->setChecked(true);
    struct Case {
        const char* name;
        int type;
        int marks;  // a mark per epoch and panel
    };
    // The marks are 6 epochs times the number of panels: 18 for three panels, 12 for two and 6 for
    // the sky plot.
    const Case cases[] = {
        {"SNR/MP/EL: SNR, multipath and elevation", 9, 18},
        {"SNR/MP-EL: SNR and multipath", 10, 12},
        {"MP-Skyplot", 11, 6},
    };
    // Circles of the frames (sky rings) are counted out with "ALL", which
    // draws no signal.
    std::vector<int> asLoaded, none;
    // This loop must come before the selector is touched, as it measures the drawing with the
    // selection made by loading.
    for (const Case& c : cases) {
        preparePlot(*plot, c.type, 900, 600);
        asLoaded.push_back(drawnOf(renderRecorded(*plot), Drawn::Ellipse).size());
    }
    selectText(plot->ObsType2, QStringLiteral("ALL"));
    for (const Case& c : cases) {
        preparePlot(*plot, c.type, 900, 600);
        none.push_back(drawnOf(renderRecorded(*plot), Drawn::Ellipse).size());
    }
    // The difference removes the circles of the frames, which are present in both counts, and
    // leaves the marks of the signal.
    for (size_t k = 0; k < std::size(cases); k++)
        EXPECT_EQ(asLoaded[k] - none[k], cases[k].marks) << cases[k].name;
}

// ---------------------------------------------------------------- predicted visibility

TEST(PredictedVisibility, GpsSetsAgainstSgp4) {
    VEXAL_DATA_FILE(tle, "tle/gps-ops_2014-10-29.txt");
    vexal::testing::TempDir dir;
    // Names "Gnn catalog" from the sets' "(PRN nn)".
    std::ifstream in(tle);
    std::ofstream names(dir.file("names.txt"));
    std::string name, l1, l2;
    // A set takes three lines, a title and two element lines, and all three must be present for a
    // name to be written.
    while (std::getline(in, name) && std::getline(in, l1) && std::getline(in, l2)) {
        const size_t p = name.find("PRN ");
        ASSERT_NE(p, std::string::npos);
        // stoi stops at the closing bracket, so "PRN 05)" gives 5, padded again to G05. The
        // catalogue number from the first element line ties the name to its set.
        names << QStringLiteral("G%1 %2\n").arg(std::stoi(name.substr(p + 4)), 2, 10, QLatin1Char('0'))
                     .arg(QString::fromStdString(l1.substr(2, 5)))
                     .toStdString();
    }
    // The stream is closed here so that the names are on disk before the loader opens the file.
    names.close();
    auto plot = makePlot(dir);
    ASSERT_EQ(tle_load_file(tle.c_str(), &plot->TleData), 1);
    ASSERT_EQ(tle_load_names(dir.file("names.txt").c_str(), &plot->TleData), 1);
    plot->OOPos[0] = kN2LatDeg * kD2R;
    plot->OOPos[1] = kN2LonDeg * kD2R;
    plot->OOPos[2] = kN2Height;
    plot->TimeStart = gpst(2014, 10, 29, 12, 0, 0);
    plot->TimeEnd = gpst(2014, 10, 29, 13, 0, 0);
    plot->TimeInt = 30.0;
    plot->GenVisData();
    // One hour in steps of 30 s, both ends included, gives 121 epochs; the closing entry of
    // IndexObs makes 122.
    ASSERT_EQ(plot->IndexObs.size(), 122u);

    // testing/truth/tle_visibility.py: elevations above 0 at 12:00:00 GPST.
    const std::set<int> truth = {1, 4, 7, 11, 15, 17, 18, 19, 24, 26, 28, 30};
    std::set<int> first;
    // The first two entries of IndexObs bound the records of the first epoch, the time for which
    // the reference set was computed.
    for (int i = plot->IndexObs[0]; i < plot->IndexObs[1]; i++) {
        int prn;
        ASSERT_EQ(sat_to_system(plot->Obs.data[i].sat, &prn), SYS_GPS);
        first.insert(prn);
    }
    // Comparing whole sets also fails for a satellite that is predicted as visible but lies below
    // the horizon in the reference.
    EXPECT_EQ(first, truth);

    // Sat Vis: marks in the system's colour.
    preparePlot(*plot, 6, 900, 500);
    QSet<QRgb> colours;
    for (const Drawn& d : drawnOf(renderRecorded(*plot), Drawn::Ellipse)) colours.insert(d.color.rgb());
    // A set with exactly this colour shows that marks were drawn and that no other colour was used
    // for predicted satellites.
    EXPECT_EQ(colours, QSet<QRgb>{plot->SatSystemColor(gpsSat(1)).rgb()});
}
