// Exports of what the window holds: DOP per epoch, SNR and multipath of one
// signal, the elevation mask (in the form ReadElMaskData reads) and the
// waypoints as GPX. Text files are Latin-1 with "\n" line ends; a file is
// replaced only once it was written whole.
#include <QComboBox>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "plot/observation_plotting.h"
#include "plot/plot.h"

namespace {

// Header label of the time column.
QString timeLabelText(int timeLabel) {
    const QString label = timeLabel <= 1   ? Plot::tr("TIME (GPST)")
                          : timeLabel == 2 ? Plot::tr("TIME (UTC)")
                                           : Plot::tr("TIME (LT)");
    return QStringLiteral("%1").arg(label, timeLabel ? 19 : 13);
}

// Time of a data line: GPS week and time of week (towWidth characters, one
// decimal, then a blank), or calendar text with one decimal in GPS time, UTC
// or the computer's local time (UTC plus its offset at that instant).
QString timeText(Plot& plot, gnsstime_t t, int towWidth) {
    char text[64];
    switch (plot.TimeLabel) {
        case 0: {
            int week;
            const double tow = gnsstime_to_gpsweek(t, &week);
            return QString::asprintf("%4d %*.1f ", week, towWidth, tow);
        }
        case 1:
            gnsstime_format(t, text, 1);
            break;
        case 2:
            gnsstime_format(gnsstime_gps_to_utc(t), text, 1);
            break;
        default:
            // The time axis holds local time for this label.
            gnsstime_format(gnsstime_from_gpsweek(plot.Week, plot.TimeToAxis(t)), text, 1);
            break;
    }
    return QString::fromLatin1(text);
}

// Replaces the file with the bytes; false when it cannot be written.
bool writeWhole(const QString& file, const QByteArray& bytes) {
    QSaveFile out(file);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        out.commit();
        return false;
    }
    return out.commit();
}

}  // namespace

void Plot::SaveDop(const QString& file) {
    trace_log(3, "SaveDop: file=%s\n", file.toUtf8().constData());
    QString text = QStringLiteral("%% %1 %2 %3 %4 %5 %6 (EL>=%7deg)\n")
                       .arg(timeLabelText(TimeLabel))
                       .arg(QStringLiteral("NSAT"), 6)
                       .arg(QStringLiteral("GDOP"), 8)
                       .arg(QStringLiteral("PDOP"), 8)
                       .arg(QStringLiteral("HDOP"), 8)
                       .arg(QStringLiteral("VDOP"), 8)
                       .arg(ElMask, 0, 'f', 0);
    std::vector<double> pairs;
    pairs.reserve(2 * MAX_SAT);
    for (size_t e = 0; e + 1 < IndexObs.size(); e++) {
        if (IndexObs[e] >= Obs.n) continue;
        double dop[4];
        const int n = plotting::epochDops(*this, static_cast<int>(e), false, pairs, dop);
        if (n <= 0) continue;
        text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(timeText(*this, Obs.data[IndexObs[e]].time, 8))
                    .arg(n, 6)
                    .arg(dop[0], 8, 'f', 1)
                    .arg(dop[1], 8, 'f', 1)
                    .arg(dop[2], 8, 'f', 1)
                    .arg(dop[3], 8, 'f', 1);
    }
    if (!writeWhole(file, text.toLatin1())) ShowMessage(tr("file write error: %1").arg(file));
}

void Plot::SaveSnrMp(const QString& file) {
    trace_log(3, "SaveSnrMp: file=%s\n", file.toUtf8().constData());
    const QByteArray code = plotting::selectedSignalCode(ObsType2, false);
    QString text = QStringLiteral("%% %1 %2 %3 %4 %5 %6\n")
                       .arg(timeLabelText(TimeLabel))
                       .arg(QStringLiteral("SAT"), 6)
                       .arg(QStringLiteral("AZ(deg)"), 8)
                       .arg(QStringLiteral("EL(deg)"), 8)
                       .arg(QStringLiteral("SNR(dBHz)"), 9)
                       .arg(ObsType2->currentText() + QStringLiteral(" MP(m)"), 10);
    const plotting::SatelliteObservations bySat(Obs);
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (SatMask[sat - 1] || !SatSel[sat - 1]) continue;
        char id[16];
        sat_to_id(sat, id);
        for (const int i : bySat.of(sat)) {
            const satobs_t& o = Obs.data[i];
            const int m = plotting::matchingSlot(o, code);
            if (m < 0) continue;
            const size_t k = static_cast<size_t>(i);
            const double mp = static_cast<size_t>(m) < Mp.size() && k < Mp[static_cast<size_t>(m)].size()
                                  ? Mp[static_cast<size_t>(m)][k]
                                  : 0.0;
            text += QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(timeText(*this, o.time, 9))
                        .arg(QString::fromLatin1(id), 6)
                        .arg(k < Az.size() ? Az[k] * R2D : 0.0, 8, 'f', 1)
                        .arg(k < El.size() ? El[k] * R2D : 0.0, 8, 'f', 1)
                        .arg(o.snr[m] * 0.25, 9, 'f', 2)
                        .arg(mp, 10, 'f', 4);
            text += QLatin1Char('\n');
        }
    }
    if (!writeWhole(file, text.toLatin1())) ShowMessage(tr("file write error: %1").arg(file));
}

void Plot::SaveElMask(const QString& file) {
    trace_log(3, "SaveElMask: file=%s\n", file.toUtf8().constData());
    QString text = QStringLiteral("%% Elevation Mask\n%% AZ(deg) EL(deg)\n");
    const auto line = [&text](int azimuth, double elevation) {
        text += QStringLiteral("%1 %2\n").arg(static_cast<double>(azimuth), 9, 'f', 1).arg(elevation, 6, 'f', 1);
    };
    // One line per change; a mask still up at the end gets a closing line at
    // 360, since the reader fills each step only up to the next line.
    double previous = 0.0;
    int last = -1;
    for (int a = 0; a <= 360; a++) {
        const double el = std::floor(ElMaskData[a] * R2D / 0.1 + 0.5) * 0.1;
        if (std::fabs(el - previous) * 1e12 <= std::min(std::fabs(el), std::fabs(previous))) continue;
        line(a, el);
        previous = el;
        last = a;
    }
    if (previous != 0.0 && last < 360) line(360, previous);
    if (!writeWhole(file, text.toLatin1())) ShowMessage(tr("file write error: %1").arg(file));
}

void Plot::SaveGpxWaypoints(const QString& file) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("DARAVO"));
    xml.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.topografix.com/GPX/1/1"));
    for (int i = 0; i < NWayPnt && i < 99; i++) {
        xml.writeStartElement(QStringLiteral("wpt"));
        xml.writeAttribute(QStringLiteral("lat"), QString::number(PntPos[i][0], 'f', 9));
        xml.writeAttribute(QStringLiteral("lon"), QString::number(PntPos[i][1], 'f', 9));
        if (PntPos[i][2] != 0.0) {
            xml.writeTextElement(QStringLiteral("ele"), QString::number(PntPos[i][2], 'f', 4));
        }
        xml.writeTextElement(QStringLiteral("name"), PntName[i]);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !writeWhole(file, bytes)) ShowMessage(tr("file write error: %1").arg(file));
}
