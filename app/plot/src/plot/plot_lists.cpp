// Observation colouring and the selector lists (observation types, plot
// types, satellites) with the signals that carry them to the QML view.
#include <QSignalBlocker>

#include <algorithm>

#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "plot/plot.h"

namespace {

// Picks the colour of an observation, a signal strength or a multipath value from the palette
// MColor, and fills the selectors from the loaded data. The two halves meet in the selectors'
// texts: the refills write entries such as "L1" or "L1C", and ObsColor drops the first letter and
// looks for the rest among an observation's signal codes. Each refill rebuilds its list from
// scratch, sets the widget with its signals blocked and then emits the same list for the QML view.
QColor blend(const QColor& a, const QColor& b, double f) {
    // a * f + b * (1 - f), each component cut to an integer.
    return QColor(static_cast<int>(a.red() * f + b.red() * (1.0 - f)),
                  static_cast<int>(a.green() * f + b.green() * (1.0 - f)),
                  static_cast<int>(a.blue() * f + b.blue() * (1.0 - f)));
}

}  // namespace

QColor Plot::ObsColor(const satobs_t& obs, double az, double el) {
    trace_log(4, "ObsColor\n");
    // Black stands for "not shown" throughout this method. The range test must come first, as
    // satellite numbers start at 1 and index SatSel from 0.
    if (obs.sat < 1 || obs.sat > MAX_SAT || !SatSel[obs.sat - 1]) return QColor(Qt::black);

    QString wanted;
    // Plot types 9 and 10 go by the second selector; the others use the first, where entry 0,
    // "ALL", leaves the text empty and so colours by the frequencies present.
    if (PlotType == 9 || PlotType == 10) {
        wanted = ObsType2->currentText().mid(1);
    } else if (ObsType->currentIndex() != 0) {
        wanted = ObsType->currentText().mid(1);
    }
    QColor color;
    if (SimObs) {
        color = SatSystemColor(obs.sat);
    } else if (!wanted.isEmpty()) {
        int slot = -1;
        for (int j = 0; j < OBS_NUM_SLOTS && slot < 0; j++) {
            // The first slot that contains the text wins: "1" from "L1" matches "1C" as well as
            // "1W", while "1C" from "L1C" matches that signal alone.
            if (QString::fromLatin1(obscode_to_text(obs.code[j], nullptr)).contains(wanted)) slot = j;
        }
        if (slot < 0) return QColor(Qt::black);
        // The stored strength counts quarters: 160 becomes 40.
        color = SnrColor(obs.snr[slot] * 0.25);
    } else if (obs.L[0] != 0.0) {
        // With a carrier phase in slot 0, the colour tells which of slots 1 and 2 have one too.
        // Without it, the pseudoranges of slots 1 and 2 decide.
        if (obs.L[1] != 0.0 && obs.L[2] != 0.0) {
            color = MColor[4];
        } else if (obs.L[1] != 0.0) {
            color = MColor[1];
        } else if (obs.L[2] != 0.0) {
            color = MColor[5];
        } else {
            color = MColor[2];
        }
    } else if (obs.P[1] != 0.0) {
        color = MColor[3];
    } else if (obs.P[2] != 0.0) {
        color = MColor[6];
    } else {
        return QColor(Qt::black);
    }
    bool low = el < ElMask * D2R;
    if (!low && ElMaskP) {
        // The azimuth is rounded to a whole degree, so 359.6 gives entry 360, and the mask is read
        // from 0 to 360 inclusive.
        const int k = static_cast<int>(az * R2D + 0.5);
        low = k >= 0 && k <= 360 && el < ElMaskData[k];
    }
    if (low) return HideLowSat ? QColor(Qt::black) : MColor[0];
    return color;
}

QColor Plot::SnrColor(double snr) {
    if (snr < 25.0) return MColor[7];
    if (snr < 27.5) return MColor[5];
    if (snr > 47.5) return MColor[1];
    // Steps of 5 run from MColor 5 at 27.5 down to MColor 1 at 47.5. For 40, x is 2.5 and i is 2:
    // half MColor 2, half MColor 3. At 47.5 exactly, i is 4 and the share of MColor 0 is zero.
    const double x = (snr - 27.5) / 5.0;
    const int i = static_cast<int>(x);
    return blend(MColor[4 - i], MColor[5 - i], x - i);
}

QColor Plot::MultipathColor(double mp) {
    if (mp >= 0.6) return MColor[5];
    if (mp <= -0.6) return MColor[1];
    // Linear between the neighbouring colours of MColor 1 (-0.6 m) .. 5
    // (+0.6 m), one step every 0.3 m.
    const double x = (mp + 0.6) / 0.3;
    // The cap keeps the upper colour at MColor 5 if rounding brings x to 4 just below the limit.
    // For 0.15, x is 2.5: half MColor 4, half MColor 3.
    const int i = std::min(static_cast<int>(x), 3);
    return blend(MColor[2 + i], MColor[1 + i], x - i);
}

QColor Plot::SatSystemColor(int sat) {
    switch (sat_to_system(sat, nullptr)) {
        case SYS_GPS: return MColor[1];
        case SYS_GLO: return MColor[2];
        case SYS_GAL: return MColor[3];
        case SYS_QZS: return MColor[4];
        case SYS_CMP: return MColor[5];
        case SYS_SBS: return MColor[6];
        default: return MColor[0];
    }
}

// The refills below block the selectors' signals: their callers bring the
// plot up to date once afterwards.

void Plot::UpdateObsType() {
    trace_log(3, "UpdateObsType\n");
    // Marking by code number removes duplicates and leaves the list in code order, whatever the
    // order of the observations.
    bool codes[MAX_OBSCODE + 1] = {};
    for (int i = 0; i < Obs.n; i++) {
        for (int j = 0; j < OBS_NUM_SLOTS; j++) {
            const int c = Obs.data[i].code[j];
            if (c >= 1 && c <= MAX_OBSCODE) codes[c] = true;
        }
    }
    bool freqs[7] = {};
    for (int c = 1; c <= MAX_OBSCODE; c++) {
        if (!codes[c]) continue;
        int f = 0;
        obscode_to_text(static_cast<uint8_t>(c), &f);
        if (f >= 1 && f <= 6) freqs[f] = true;
    }
    QStringList list;
    list << tr("ALL");
    // Band numbers 1 to 6 map to these digits, so band 3 is listed as "L5".
    static const char kBandDigits[] = "125678";
    for (int f = 1; f <= 6; f++) {
        if (freqs[f]) list << QStringLiteral("L%1").arg(QLatin1Char(kBandDigits[f - 1]));
    }
    for (int c = 1; c <= MAX_OBSCODE; c++) {
        if (codes[c]) list << QStringLiteral("L%1").arg(QLatin1String(obscode_to_text(static_cast<uint8_t>(c), nullptr)));
    }
    {
        const QSignalBlocker block1(ObsType), block2(ObsType2);
        ObsType->clear();
        ObsType2->clear();
        ObsType->addItems(list);
        ObsType2->addItems(list);
        ObsType->setCurrentIndex(0);
        // The signal plots draw one signal and "ALL" names none: their
        // selector starts on the first signal present.
        ObsType2->setCurrentIndex(list.size() > 1 ? 1 : 0);
    }
    emit ObservationTypeUpdated(list, 0);
}

void Plot::UpdatePlotType() {
    trace_log(3, "UpdatePlotType\n");
    const QSignalBlocker block(PlotTypeS);
    const bool solutions = SolData[0].n > 0 || SolData[1].n > 0;
    const bool observations = !IndexObs.empty();
    const bool residuals = SolStat[0].n > 0 || SolStat[1].n > 0;
    QList<int> types;
    // With nothing loaded the solution plots are still offered, so the list is not empty.
    if (solutions || (!observations && !residuals)) {
        types << 0 << 1 << 2 << 3 << 4;
        if (solutions && observations) types << 6 << 7 << 8;
        if (solutions && residuals) types << 5;
        if (solutions && observations) types << 9 << 10 << 11;
    } else if (observations) {
        types << 6 << 7 << 8;
        if (residuals) types << 5;
        types << 9 << 10 << 11;
    } else {
        types << 5;
    }
    QStringList list;
    for (int t : types) list << PlotTypeNames[t];
    // The entry is found by name because positions shift with the data: with observations alone,
    // type 9 is entry 3. A type that is not listed selects entry 0 but leaves PlotType as it is.
    const int index = std::max(0, list.indexOf(PlotType >= 0 && PlotType < 12 ? PlotTypeNames[PlotType] : QString()));
    PlotTypeS->clear();
    PlotTypeS->addItems(list);
    PlotTypeS->setCurrentIndex(index);
    emit PlotTypeListUpdated(list, index);
}

void Plot::UpdateSatList() {
    trace_log(3, "UpdateSatList\n");
    bool marked[MAX_SAT + 1] = {};
    const auto mark = [&marked](int sat) {
        if (sat >= 1 && sat <= MAX_SAT) marked[sat] = true;
    };
    for (const solstatlist_t& list : SolStat) {
        for (int i = 0; i < list.n; i++) mark(list.data[i].sat);
    }
    for (int i = 0; i < Obs.n; i++) mark(Obs.data[i].sat);

    QStringList list;
    list << QStringLiteral("ALL");
    int previous = -1;
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!marked[sat] || SatMask[sat - 1]) continue;
        const int system = sat_to_system(sat, nullptr);
        // A system letter is added where the system changes along the satellite numbers, so it
        // appears once as long as a system's numbers are adjacent.
        if (system == previous) continue;
        previous = system;
        switch (system) {
            case SYS_GPS: list << QStringLiteral("G"); break;
            case SYS_SBS: list << QStringLiteral("S"); break;
            case SYS_GLO: list << QStringLiteral("R"); break;
            case SYS_GAL: list << QStringLiteral("E"); break;
            case SYS_QZS: list << QStringLiteral("J"); break;
            case SYS_CMP: list << QStringLiteral("C"); break;
            default: break;
        }
    }
    char id[16];
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!marked[sat] || SatMask[sat - 1]) continue;
        sat_to_id(sat, id);
        list << QString::fromLatin1(id);
    }
    {
        const QSignalBlocker block(SatList);
        SatList->clear();
        SatList->addItems(list);
        SatList->setCurrentIndex(0);
    }
    emit SatelliteListUpdated(list, 0);
    // The blocked selector did not report its return to "ALL", so the selection is updated
    // directly.
    UpdateSatSel();
}
