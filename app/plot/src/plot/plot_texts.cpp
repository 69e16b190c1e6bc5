// Status and information texts: the message line, the seven legend labels,
// the point under the pointer, and the time and position formats.
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "chart_frame.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "plot/plot.h"

namespace {

// Composes the status texts of a plot from its current state. UpdateInfo picks one of four
// builders by the track button and the plot type; each builds a message and a legend and passes
// both to ShowMessage and ShowLegend, leaving them empty when there is no data so that earlier
// text is cleared. UpdatePoint stands apart and writes the pointer readout to Message2. The texts
// are a snapshot of shared members such as PlotType, SolData, Obs, SolIndex and ObsIndex, so the
// builders have to run again after these change. Times and coordinates go through FormatTime and
// FormatLatLon, which apply the user's format settings.
const QChar kDegree(0x00B0);

QStringList fixedLegend(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts) list << QString::fromLatin1(t);
    return list;
}

// The list is built on the first call and then shared by reference. Position in the list selects
// the label and its colour, so the empty entries are placeholders that keep later texts in their
// slots.
const QStringList& dopLegend() {
    static const QStringList l = fixedLegend({"  NSAT", " GDOP", " PDOP", " HDOP", " VDOP", "", ""});
    return l;
}
const QStringList& carrierLegend() {
    static const QStringList l =
        fixedLegend({" OBS=L1/2 ", " L1 ", " L2 ", " L1/2/5 ", " L1/5 ", "", " L5 "});
    return l;
}
const QStringList& snrLegend() {
    static const QStringList l = fixedLegend({" SNR=...45.", "..40.", "..35.", "..30.", "..25 ", "", " <25 "});
    return l;
}
const QStringList& systemLegend() {
    static const QStringList l = fixedLegend({" SYS=GPS ", "GLO ", "GAL ", "QZS ", "BDS ", "SBS ", ""});
    return l;
}
const QStringList& multipathLegend() {
    static const QStringList l = fixedLegend({" MP=..0.6", "..0.3", "..0.0..", "-0.3..", "-0.6..", "", ""});
    return l;
}

// Direction (deg, 0..360) of an east/north vector; 0 when it has no length.
double directionDeg(double e, double n) {
    // The test is on the squared length, so vectors shorter than about 1e-6 count as having no
    // direction.
    if (e * e + n * n <= 1e-12) return 0.0;
    // East comes first in atan2, which makes the angle run clockwise from north: (e, n) = (1, 0)
    // gives 90, and (-1, 0) gives -90, which the next line turns into 270.
    const double a = std::atan2(e, n) * R2D;
    return a < 0.0 ? a + 360.0 : a;
}

// Codes outside 1 to 6 give an empty string. The names go through tr, so their length can change
// with the language.
QString qualityName(int q) {
    switch (q) {
        case 1: return Plot::tr("FIX");
        case 2: return Plot::tr("FLOAT");
        case 3: return Plot::tr("SBAS");
        case 4: return Plot::tr("DGPS");
        case 5: return Plot::tr("Single");
        case 6: return Plot::tr("PPP");
        default: return QString();
    }
}

}  // namespace

void Plot::UpdateInfo() {
    trace_log(3, "UpdateInfo\n");
    // Types 6 to 11 are drawn from observations, the rest from solutions. A new plot type must
    // fall on the right side of this test, or the wrong builder runs.
    const bool solutionType = PlotType < 6 || PlotType > 11;
    if (BtnShowTrack->isChecked()) {
        if (solutionType) {
            UpdateTimeSol();
        } else {
            UpdateTimeObs();
        }
    } else {
        if (solutionType) {
            UpdateInfoSol();
        } else {
            UpdateInfoObs();
        }
    }
}

void Plot::ShowMessage(const QString& message) {
    Message1->setText(message);
    Message1->adjustSize();
    Panel21->updateGeometry();
}

// Fills the seven labels from the list by position. A list shorter than seven blanks the remaining
// labels, so an empty list clears the whole legend.
void Plot::ShowLegend(const QStringList& texts) {
    trace_log(3, "ShowLegend\n");
    QLabel* labels[] = {QL1, QL2, QL3, QL4, QL5, QL6, QL7};
    // The first solution takes its colours from MColor[1] on and the second from MColor[9] on. The
    // first wins when both buttons are down or neither is, the same rule by which the solution
    // builders choose their buffer.
    const int base = BtnSol1->isChecked() || !BtnSol2->isChecked() ? 1 : 9;
    for (int i = 0; i < 7; i++) {
        const QString text = i < texts.size() ? texts[i] : QString();
        labels[i]->setText(text);
        labels[i]->adjustSize();
        // A blank label shows no text, so its old colour can stay until a text is set again.
        if (text.isEmpty()) continue;
        labels[i]->setStyleSheet(QStringLiteral("QLabel {color: %1;}").arg(ColorToCss(MColor[base + i])));
    }
    Panel21->updateGeometry();
}

// The observation legend of the current plot type and selection.
static QStringList observationLegend(const Plot& plot) {
    // The order of the tests matters: type 8 has its own legend whatever is selected, and type 11
    // gets the multipath legend even for simulated data. Types 6 and 7 show the carrier legend
    // only while the first ObsType entry is selected; otherwise they share the SNR legend with
    // types 9 and 10.
    if (plot.PlotType == 8) return dopLegend();
    if (plot.PlotType > 7 || plot.ObsType->currentIndex() != 0) {
        if (plot.PlotType == 11) return multipathLegend();
        return plot.SimObs ? systemLegend() : snrLegend();
    }
    return plot.SimObs ? systemLegend() : carrierLegend();
}

void Plot::UpdateInfoSol() {
    trace_log(3, "UpdateInfoSol\n");
    QString message;
    QStringList legend;
    // With only the difference button down this gives 0, so the "[1]" tag and the baseline figures
    // then come from the first solution.
    const int sel = BtnSol1->isChecked() || !BtnSol2->isChecked() ? 0 : 1;
    std::shared_ptr<const SolutionSeries> series;
    if (BtnSol1->isChecked() || BtnSol2->isChecked()) {
        // Index -1 asks for the whole series, where UpdateTimeSol passes a record index to get one
        // epoch.
        series = SolToPos(&SolData[sel], -1, 0, 0);
    } else if (BtnSol12->isChecked()) {
        const auto s1 = SolToPos(&SolData[0], -1, 0, 0);
        const auto s2 = SolToPos(&SolData[1], -1, 0, 0);
        // The message and quality counts below then describe the difference series, and its Count
        // may differ from that of either solution.
        series = s1->Difference(*s2, 0);
    }
    const int n = series ? series->Count : 0;
    if (n > 0) {
        // The start is the first record with a non-zero time, so blank leading records do not show
        // up as the start of the span. Time[0] is kept only if no record has a time.
        gnsstime_t start = series->Time[0];
        for (int i = 0; i < n; i++) {
            if (series->Time[i].time != 0) {
                start = series->Time[i];
                break;
            }
        }
        const gnsstime_t end = series->Time[n - 1];
        int counts[8] = {};
        for (int i = 0; i < n; i++) {
            const int q = series->Quality[i];
            // The range check protects the eight-entry array. A record with another code still
            // counts in n, and codes 0 and 7 are counted but not listed, so the percentages below
            // can add up to less than 100.
            if (q >= 0 && q <= 7) counts[q]++;
        }
        // Baselines: the length of an ENU record, or the distance of an ECEF
        // one from the file's reference (base) position; none without it.
        double bmin = 1e9, bmax = 0.0;
        int lengths = 0;
        plotsolbuf_t* buf = &SolData[sel];
        const bool hasRef = vector_norm(buf->ref_pos, 3) > 0.0;
        // Walks the solution buffer itself, not the series above, until getsol returns null. The
        // baseline range therefore covers what getsol delivers, even when a difference is shown.
        for (int i = 0;; i++) {
            const plotsolrec_t* data = getsol(buf, i);
            if (!data) break;
            double length = 0.0;
            if (data->type == 1) {
                length = vector_norm(data->pos_vel, 3);
            } else if (hasRef) {
                const double d[3] = {data->pos_vel[0] - buf->ref_pos[0], data->pos_vel[1] - buf->ref_pos[1],
                                     data->pos_vel[2] - buf->ref_pos[2]};
                length = vector_norm(d, 3);
            } else {
                continue;
            }
            lengths++;
            bmin = std::min(bmin, length);
            bmax = std::max(bmax, length);
        }
        QString endText = FormatTime(end, 0);
        // Removes the year and its slash, five characters, from the end time because the start
        // time already shows them. Week format, TimeLabel 0, is left whole.
        if (TimeLabel) endText = endText.mid(5);
        message = (ConnectState ? QStringLiteral("[R]") : QStringLiteral("[%1]").arg(sel + 1)) +
                  QStringLiteral("%1-%2 : N=%3").arg(FormatTime(start, 0), endText).arg(n);
        // The count must be tested first: with no lengths, bmin is still its 1e9 starting value. A
        // spread above 100 m is shown as a range, so 2000 m and 5500 m give "B=2.0-5.5km".
        // Otherwise the minimum stands for all: 850 m to 900 m gives "B=850.0000m", and 12300 m to
        // 12350 m gives "B=12.3km".
        if (lengths == 0) {
            // No base to measure from.
        } else if (bmax > bmin + 100.0) {
            message += QStringLiteral(" B=%1-%2km").arg(bmin / 1000.0, 0, 'f', 1).arg(bmax / 1000.0, 0, 'f', 1);
        } else if (bmax < 1000.0) {
            // A short baseline in metres, to the 0.1 mm a solution states.
            message += QStringLiteral(" B=%1m").arg(bmin, 0, 'f', 4);
        } else {
            message += QStringLiteral(" B=%1km").arg(bmin / 1000.0, 0, 'f', 1);
        }
        message += QStringLiteral(" Q=");
        // Quality q lands in label q - 1, also when its count is zero, so each quality keeps its
        // own colour.
        for (int q = 1; q <= 6; q++) {
            legend << (counts[q] > 0 ? QStringLiteral("%1:%2(%3%) ")
                                           .arg(q)
                                           .arg(counts[q])
                                           .arg(counts[q] * 100.0 / n, 0, 'f', 1)
                                     : QString());
        }
    }
    ShowMessage(message);
    ShowLegend(legend);
}

void Plot::UpdateInfoObs() {
    trace_log(3, "UpdateInfoObs\n");
    QString message;
    QStringList legend;
    if (BtnSol1->isChecked() && Obs.n > 0) {
        int epochs = 1;
        for (int i = 1; i < Obs.n; i++) {
            // An epoch begins where the time steps forward by more than the tolerance, so records
            // of one epoch must lie next to each other in time order. Three records at 0, 0 and 30
            // s give EP=2 N=3 if the tolerance is below 30 s.
            if (gnsstime_diff(Obs.data[i].time, Obs.data[i - 1].time) > EPOCH_TOLERANCE) epochs++;
        }
        gnsstime_t start = Obs.data[0].time;
        for (int i = 0; i < Obs.n; i++) {
            if (Obs.data[i].time.time != 0) {
                start = Obs.data[i].time;
                break;
            }
        }
        QString endText = FormatTime(Obs.data[Obs.n - 1].time, 0);
        if (TimeLabel) endText = endText.mid(5);
        message = QStringLiteral("[1]%1-%2 : EP=%3 N=%4").arg(FormatTime(start, 0), endText).arg(epochs).arg(Obs.n);
        legend = observationLegend(*this);
    }
    ShowMessage(message);
    ShowLegend(legend);
}

void Plot::UpdateTimeSol() {
    trace_log(3, "UpdateTimeSol\n");
    QString message;
    QStringList legend;
    const int sel = BtnSol1->isChecked() || !BtnSol2->isChecked() ? 0 : 1;
    // The record is null when getsol has none at the current index; the message and legend then
    // stay empty.
    const plotsolrec_t* data = getsol(&SolData[sel], SolIndex[sel]);
    if ((BtnSol1->isChecked() || BtnSol2->isChecked() || BtnSol12->isChecked()) && data) {
        message = (ConnectState ? QStringLiteral("[R]") : QStringLiteral("[%1]").arg(sel + 1)) +
                  FormatTime(data->time, 2) + QStringLiteral(" : ");
        if (PlotType >= 1 && PlotType <= 3) {
            double xyz[3] = {0.0, 0.0, 0.0};
            if (PlotType == 1) {
                SolToXyz(data->time, data->pos_vel, data->type, xyz);
            } else {
                // Velocity or acceleration at the current epoch.
                const auto rate = SolToPos(&SolData[sel], SolIndex[sel], 0, PlotType - 1);
                if (rate->Count > 0) {
                    xyz[0] = rate->X[0];
                    xyz[1] = rate->Y[0];
                    xyz[2] = rate->Z[0];
                }
            }
            const QString unit = PlotType == 1 ? QStringLiteral("m")
                                 : PlotType == 2 ? QStringLiteral("m/s")
                                                 : QStringLiteral("m/s2");
            // The unit is given once but appears three times, since QString::arg replaces all
            // occurrences of the lowest-numbered marker. The argument order must therefore follow
            // the marker numbers, not the reading order.
            message += QStringLiteral("E=%1%2 N=%3%2 U=%4%2 Q=")
                           .arg(xyz[0], 7, 'f', 4)
                           .arg(unit)
                           .arg(xyz[1], 7, 'f', 4)
                           .arg(xyz[2], 7, 'f', 4);
        } else if (PlotType == 4) {
            message += QStringLiteral("NS=%1 AGE=%2 RATIO=%3 Q=")
                           .arg(data->nsat)
                           .arg(data->age, 0, 'f', 1)
                           .arg(data->ratio, 0, 'f', 1);
        } else if (data->type == 1) {
            const double* r = data->pos_vel;
            const double length = vector_norm(r, 3);
            const double el = length > 1e-12 ? std::asin(r[2] / length) * R2D : 0.0;
            message += QStringLiteral("B=%1m D=%2%3 %4%5  Q=")
                           .arg(length, 0, 'f', 3)
                           .arg(directionDeg(r[0], r[1]), 6, 'f', 2)
                           .arg(kDegree)
                           .arg(el, 5, 'f', 2)
                           .arg(kDegree);
        } else {
            double pos[3];
            ecef_to_geodetic(data->pos_vel, pos);
            message += FormatLatLon(pos, 9) + QStringLiteral(" %1m  Q=").arg(pos[2], 9, 'f', 4);
        }
        // Seven blanks come first so that the status text can be put at index status - 1, the slot
        // and colour UpdateInfoSol uses for the same quality.
        for (int q = 1; q <= 7; q++) legend << QString();
        if (data->status >= 1 && data->status <= 6) {
            legend[data->status - 1] = QStringLiteral("%1:%2").arg(data->status).arg(qualityName(data->status));
        }
    }
    ShowMessage(message);
    ShowLegend(legend);
}

void Plot::UpdateTimeObs() {
    trace_log(3, "UpdateTimeObs\n");
    QString message;
    QStringList legend;
    // IndexObs holds the first record of each epoch plus one closing entry, so it has one epoch
    // fewer than entries. This keeps the ObsIndex + 1 lookup below within the vector.
    const int epochs = IndexObs.empty() ? 0 : static_cast<int>(IndexObs.size()) - 1;
    if (ObsIndex >= 0 && ObsIndex < epochs && IndexObs[ObsIndex] < Obs.n) {
        const int i0 = IndexObs[ObsIndex];
        const int i1 = std::min(IndexObs[ObsIndex + 1], Obs.n);
        int n = 0, nsat = 0;
        // Every usable satellite of the epoch takes part (one per satellite
        // number at most).
        std::vector<double> azel;
        if (BtnSol1->isChecked()) {
            // N counts all records of the epoch, while nsat counts only those that pass the masks
            // below.
            n = i1 - i0;
            for (int i = i0; i < i1; i++) {
                const int sat = Obs.data[i].sat;
                if (sat < 1 || sat > MAX_SAT || SatMask[sat - 1] || !SatSel[sat - 1]) continue;
                // Records without a computed elevation are skipped, as El may be shorter than Obs.
                // El is in radians and ElMask in degrees, hence the conversion.
                if (i >= static_cast<int>(El.size()) || El[i] < ElMask * D2R) continue;
                if (ElMaskP) {
                    // The azimuth is rounded to whole degrees to index the mask. 359.7 becomes
                    // 360, so the table needs 361 entries, with values in radians like El.
                    const int k = static_cast<int>(Az[i] * R2D + 0.5);
                    if (k >= 0 && k <= 360 && El[i] < ElMaskData[k]) continue;
                }
                if (nsat >= MAX_SAT) break;
                azel.push_back(Az[i]);
                azel.push_back(El[i]);
                nsat++;
            }
        }
        double dop[4] = {0.0, 0.0, 0.0, 0.0};
        compute_dops(nsat, azel.data(), ElMask * D2R, dop);
        message = QStringLiteral("[1]%1 : N=%2 ").arg(FormatTime(Obs.data[i0].time, 3)).arg(n);
        // For type 8 the satellite count is in the legend instead, next to the DOP values.
        if (PlotType != 8) message += QStringLiteral("NSAT=%1 ").arg(nsat);
        if (PlotType == 8) {
            legend << QStringLiteral("NSAT=%1").arg(nsat) << QStringLiteral(" GDOP=%1").arg(dop[0], 0, 'f', 1)
                   << QStringLiteral(" PDOP=%1").arg(dop[1], 0, 'f', 1)
                   << QStringLiteral(" HDOP=%1").arg(dop[2], 0, 'f', 1)
                   << QStringLiteral(" VDOP=%1").arg(dop[3], 0, 'f', 1) << QString() << QString();
        } else {
            legend = observationLegend(*this);
        }
    }
    ShowMessage(message);
    ShowLegend(legend);
}

void Plot::UpdatePoint(int x, int y) {
    trace_log(4, "UpdatePoint: x=%d y=%d\n", x, y);
    QString message;
    const QPoint p(x, y);
    if (PlotType == 0) {
        double e, n;
        TrackFrame->PixelToPos(p, e, n);
        // Without an origin position there is nothing to tie the plane to the earth, so the plain
        // east/north offset is shown whatever format is selected.
        if (PointInfoType == 1 || vector_norm(OPos, 3) <= 0.0) {
            message = QStringLiteral("E:%1 m N:%2 m").arg(e, 0, 'f', 3).arg(n, 0, 'f', 3);
        } else if (PointInfoType == 2) {
            const double r = std::sqrt(e * e + n * n);
            message = QStringLiteral("R:%1 m D:%2%3")
                          .arg(r, 0, 'f', 3)
                          .arg(r > 0.0 ? directionDeg(e, n) : 0.0, 5, 'f', 5)
                          .arg(kDegree);
        } else {
            double rr[3], pos[3];
            // Coordinates come from a solution point near the pointer, the first solution being
            // tried before the second. If neither has one, the message stays empty and the old
            // readout is cleared.
            if (PickSolutionPos(x, y, 0, rr) || PickSolutionPos(x, y, 1, rr)) {
                ecef_to_geodetic(rr, pos);
                message = FormatLatLonHgt(pos, 8, 4);
            }
        }
    } else if (PlotType == 7 || PlotType == 11) {
        double xl[2], yl[2], xs, ys;
        SkyFrame->GetLimits(xl, yl);
        const double r = 0.45 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
        SkyFrame->PixelToPos(p, xs, ys);
        // Elevation falls linearly from 90 at the centre to 0 on the circle of radius r. With both
        // axes from -1 to 1, r is 0.9, and a point 0.45 from the centre reads 45. Outside the
        // circle the value is negative and no text is shown.
        const double el = 90.0 - std::sqrt(xs * xs + ys * ys) * 90.0 / r;
        if (el > 0.0) {
            const double az = el >= 90.0 ? 0.0 : directionDeg(xs, ys);
            message = QStringLiteral("AZ=%1%2 EL=%3%4").arg(az, 5, 'f', 1).arg(kDegree).arg(el, 4, 'f', 1).arg(kDegree);
        }
    } else if (PlotType == 10) {
        double xs, ys;
        SnrElFrames[0]->PixelToPos(p, xs, ys);
        message = QStringLiteral("EL=%1%2").arg(xs, 4, 'f', 1).arg(kDegree);
    } else {
        double xs, ys;
        StackFrames[0]->PixelToPos(p, xs, ys);
        message = FormatTime(AxisToTime(xs), 0);
    }
    Message2->setVisible(true);
    Message2->setText(message);
}

// ---------------------------------------------------------------- formats

QString Plot::FormatTime(gnsstime_t time, int n) {
    char text[64];
    switch (TimeLabel) {
        case 0: {
            int week;
            const double tow = gnsstime_to_gpsweek(time, &week);
            // The width is a minimum that pads with blanks: week 2200 and 30 s with n = 2 give
            // "2200/   30.00", while a six-digit second count simply takes more room.
            return QStringLiteral("%1/%2").arg(week, 4).arg(tow, n + 5 + (n > 0 ? 1 : 0), 'f', n);
        }
        case 1:
            gnsstime_format(time, text, n);
            return QString::fromLatin1(text) + QStringLiteral(" GPST");
        case 2:
            gnsstime_format(gnsstime_gps_to_utc(time), text, n);
            return QString::fromLatin1(text) + QStringLiteral(" UTC");
        default: {
            const gnsstime_t utc = gnsstime_gps_to_utc(time);
            const time_t t = static_cast<time_t>(utc.time);
            struct tm local;
            if (!localtime_r(&t, &local)) return QStringLiteral("2000/01/01 00:00:00.0 LT");
            // localtime_r handles whole seconds only, so the decimals are added here. They are
            // cut, not rounded, so they cannot carry into the next second: with n = 2, 0.057 s
            // gives 5, padded to "05".
            const long fraction = static_cast<long>(std::pow(10.0, n) * utc.fraction);
            return QStringLiteral("%1/%2/%3 %4:%5:%6.%7 LT")
                .arg(local.tm_year + 1900, 4, 10, QLatin1Char('0'))
                .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
                .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
                .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
                .arg(local.tm_min, 2, 10, QLatin1Char('0'))
                .arg(local.tm_sec, 2, 10, QLatin1Char('0'))
                .arg(fraction, n, 10, QLatin1Char('0'));
        }
    }
}

// Takes latitude and longitude in radians. The hemisphere letter carries the sign, so the numbers
// are printed as absolute values.
QString Plot::FormatLatLon(const double* pos, int ndec) {
    const double lat = pos[0] * R2D, lon = pos[1] * R2D;
    const QString ns = lat < 0.0 ? QStringLiteral("S") : QStringLiteral("N");
    const QString ew = lon < 0.0 ? QStringLiteral("W") : QStringLiteral("E");
    if (LatLonFmt == 0) {
        return QStringLiteral("%1%2%3 %4%5%6")
            .arg(std::fabs(lat), ndec + 4, 'f', ndec)
            .arg(kDegree)
            .arg(ns)
            .arg(std::fabs(lon), ndec + 5, 'f', ndec)
            .arg(kDegree)
            .arg(ew);
    }
    // An arc second is 1/3600 degree, so the seconds need fewer decimals than degrees do. ndec = 9
    // gives 4 decimals and a field of 7 characters, as in "05.1234".
    const int sdec = std::max(ndec - 5, 0);
    double dmsLat[3], dmsLon[3];
    deg_to_dms(std::fabs(lat), dmsLat, sdec);
    deg_to_dms(std::fabs(lon), dmsLon, sdec);
    const int swidth = std::max(ndec - 2, 0);
    return QStringLiteral("%1%2 %3' %4\" %5 %6%7 %8' %9\" %10")
        .arg(dmsLat[0], 3, 'f', 0)
        .arg(kDegree)
        .arg(dmsLat[1], 2, 'f', 0, QLatin1Char('0'))
        .arg(dmsLat[2], swidth, 'f', sdec, QLatin1Char('0'))
        .arg(ns)
        .arg(dmsLon[0], 4, 'f', 0)
        .arg(kDegree)
        .arg(dmsLon[1], 2, 'f', 0, QLatin1Char('0'))
        .arg(dmsLon[2], swidth, 'f', sdec, QLatin1Char('0'))
        .arg(ew);
}

// Expects latitude and longitude in radians and height in metres; ndec follows the rules of
// FormatLatLon, and hdec sets the height decimals.
QString Plot::FormatLatLonHgt(const double* pos, int ndec, int hdec) {
    return QStringLiteral("%1 %2m").arg(FormatLatLon(pos, ndec)).arg(pos[2], 0, 'f', hdec);
}
