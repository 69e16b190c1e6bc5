// Observation plots: satellite visibility over time with ephemerides and
// slips, the sky plot (tracks, slips, mask, station and observation list),
// the multipath sky plot, DOP and satellite counts, and SNR/multipath over
// time and against elevation. Each routine only reads the window's state and
// sets the parameters of the frames it draws in.
#include <QComboBox>
#include <QFontInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include "chart_frame.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "plot/observation_plotting.h"
#include "plot/plot.h"

namespace plotting {

// Text of the chosen signal without its first letter, cut to 32 bytes: "L1" gives "1". With
// allIsEmpty set, entry 0 gives an empty text, which signalMatches accepts for every code. The
// plots read ObsType that way and ObsType2 without it.
QByteArray selectedSignalCode(const QComboBox* selector, bool allIsEmpty) {
    if (allIsEmpty && selector->currentIndex() == 0) return QByteArray();
    return selector->currentText().mid(1).toUtf8().left(32);
}

// A substring test, so "1" matches every code whose text contains a 1, while a longer text such as
// "1C" narrows the choice.
bool signalMatches(uint8_t code, const QByteArray& wanted) {
    return wanted.isEmpty() || std::strstr(obscode_to_text(code, nullptr), wanted.constData()) != nullptr;
}

int matchingSlot(const satobs_t& obs, const QByteArray& wanted) {
    // Whether each code number matches, worked out once per wanted text: the
    // plots ask for every observation of a day on every drawing.
    static thread_local QByteArray tableFor;
    // A default QByteArray compares equal to an empty wanted text. Without this flag a first call
    // with an empty text would take the unfilled table, all false, for a finished one.
    static thread_local bool tableValid = false;
    // One entry for each value of an 8-bit code, so the lookup needs no range test. Being local to
    // the thread, the table needs no lock, and it is refilled whenever the wanted text differs
    // from the previous call's.
    static thread_local bool matches[256];
    if (!tableValid || tableFor != wanted) {
        for (int code = 0; code < 256; code++) matches[code] = signalMatches(static_cast<uint8_t>(code), wanted);
        tableFor = wanted;
        tableValid = true;
    }
    // The lowest matching slot wins; an empty wanted text therefore gives slot 0.
    for (int j = 0; j < OBS_NUM_SLOTS; j++) {
        if (matches[obs.code[j]]) return j;
    }
    return -1;
}

// Groups observation indices by satellite with a counting sort. Afterwards the observations of
// satellite s are index[first[s]] up to, but not including, index[first[s + 1]], in their original
// order. Numbers outside 1 to MAX_SAT are left out in both passes, which must agree.
SatelliteObservations::SatelliteObservations(const obsset_t& obs) : first(MAX_SAT + 2, 0) {
    for (int i = 0; i < obs.n; i++) {
        const int sat = obs.data[i].sat;
        // Counted one place further on, so that the running sum turns counts into start positions.
        // For satellites 2, 1, 2 the counts are first[2] = 1 and first[3] = 2; the sum gives
        // first[1] = 0, first[2] = 1, first[3] = 3.
        if (sat >= 1 && sat <= MAX_SAT) first[static_cast<size_t>(sat) + 1]++;
    }
    for (size_t s = 1; s < first.size(); s++) first[s] += first[s - 1];
    index.resize(static_cast<size_t>(first.back()));
    // A working copy of the start positions, advanced as entries are placed, so that first itself
    // stays intact. In the example satellite 1 gets index {1} and satellite 2 gets {0, 2}.
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int i = 0; i < obs.n; i++) {
        const int sat = obs.data[i].sat;
        if (sat >= 1 && sat <= MAX_SAT) index[static_cast<size_t>(next[static_cast<size_t>(sat)]++)] = i;
    }
}

// Tests for a jump in the difference of the two carrier phases in metres, in which the satellite
// distance and clocks cancel. The caller keeps one previous value per satellite. Observations that
// cannot be tested return false and leave that value alone, so the next usable one is compared
// across the gap.
bool geometryFreeSlip(const satobs_t& obs, const navdata_t* nav, double& previous) {
    if (obs.L[0] == 0.0 || obs.L[1] == 0.0) return false;
    if (sat_to_system(obs.sat, nullptr) == SYS_GLO) return false;
    const double lam1 = sat_wavelength(obs.sat, 0, nav), lam2 = sat_wavelength(obs.sat, 1, nav);
    if (lam1 <= 0.0 || lam2 <= 0.0) return false;
    const double g = obs.L[0] * lam1 - obs.L[1] * lam2;
    // The limit is 0.1 m; one lost cycle on GPS L1, about 0.19 m, exceeds it. With previous still
    // at 0, the first value tested normally counts as a jump, so a caller that does not want this
    // must check for a predecessor.
    const bool slip = std::fabs(g - previous) > 0.1;
    previous = g;
    return slip;
}

// Collects azimuth and elevation of the epoch's usable satellites and computes their DOPs. Returns
// the satellite count; dop receives four values, 0 where none were computed. The pairs vector is
// scratch space from the caller, so repeated calls reuse its memory.
int epochDops(const Plot& plot, int epoch, bool useSelection, std::vector<double>& pairs, double* dop) {
    const int begin = plot.IndexObs[static_cast<size_t>(epoch)];
    // The epoch ends where the next one starts, so epoch must not be the last entry of IndexObs.
    // The limit to Obs.n keeps the loop inside the records.
    const int end = std::min(plot.IndexObs[static_cast<size_t>(epoch) + 1], plot.Obs.n);
    pairs.clear();
    for (int i = begin; i < end; i++) {
        const int sat = plot.Obs.data[i].sat;
        if (sat < 1 || sat > MAX_SAT || plot.SatMask[sat - 1]) continue;
        if (useSelection && !plot.SatSel[sat - 1]) continue;
        if (!passesElevationMask(plot, i)) continue;
        pairs.push_back(plot.Az[static_cast<size_t>(i)]);
        pairs.push_back(plot.El[static_cast<size_t>(i)]);
    }
    const int n = static_cast<int>(pairs.size() / 2);
    // Cleared first so that an epoch without satellites returns zeros, which the DOP plot treats
    // as nothing to mark.
    for (int k = 0; k < 4; k++) dop[k] = 0.0;
    if (n > 0) compute_dops(n, pairs.data(), plot.ElMask * D2R, dop);
    return n;
}

// Two tests on observation i: the fixed limit ElMask in degrees and, if ElMaskP is set, the
// azimuth-dependent profile in radians. An observation without computed directions fails.
bool passesElevationMask(const Plot& plot, int i) {
    if (static_cast<size_t>(i) >= plot.El.size() || static_cast<size_t>(i) >= plot.Az.size()) return false;
    const double el = plot.El[static_cast<size_t>(i)];
    if (el < plot.ElMask * D2R) return false;
    if (plot.ElMaskP) {
        // The azimuth is rounded to a whole degree to index the profile. 359.6 degrees becomes
        // 360, which is why the table has 361 entries, 0 to 360.
        const int k = static_cast<int>(plot.Az[static_cast<size_t>(i)] * R2D + 0.5);
        if (k >= 0 && k <= 360 && el < plot.ElMaskData[k]) return false;
    }
    return true;
}

// Index of the first observation of the selected epoch, or -1 if ObsIndex is out of range or its
// entry points past the data. Callers test for a negative result before they read Obs, Az or El.
int currentEpochStart(const Plot& plot) {
    const int nobs = static_cast<int>(plot.IndexObs.size());
    if (plot.ObsIndex < 0 || plot.ObsIndex >= nobs) return -1;
    const int i = plot.IndexObs[static_cast<size_t>(plot.ObsIndex)];
    return i >= 0 && i < plot.Obs.n ? i : -1;
}

}  // namespace plotting

using plotting::currentEpochStart;
using plotting::matchingSlot;
using plotting::passesElevationMask;
using plotting::signalMatches;

namespace {

// Markers are outlined with a solid pen whatever the lines before them used.
void solidPen(QPainter& painter) {
    if (painter.pen().style() == Qt::SolidLine) return;
    QPen pen = painter.pen();
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
}

// Filled-circle markers gathered in drawing order and painted by one call,
// which leaves out markers that would change no pixel.
struct MarkerBatch {
    std::vector<double> x, y;
    QVector<QColor> color;
    // The three lists grow together; DrawMarkers reads them in parallel.
    void add(double px, double py, const QColor& c) {
        x.push_back(px);
        y.push_back(py);
        color.push_back(c);
    }
    void draw(ChartFrame* frame, QPainter& painter, int size) {
        solidPen(painter);
        frame->DrawMarkers(painter, x.data(), y.data(), color, static_cast<int>(x.size()), 0, size, 0);
        // Emptied after painting so that the batch can be filled again without repeating old
        // markers.
        x.clear();
        y.clear();
        color.clear();
    }
};

// The range test comes first because the two arrays are indexed by sat - 1. A satellite must be
// unmasked and selected.
bool satellitePasses(const Plot& plot, int sat) {
    return sat >= 1 && sat <= MAX_SAT && !plot.SatMask[sat - 1] && plot.SatSel[sat - 1];
}

QString satelliteId(int sat) {
    char id[16];
    sat_to_id(sat, id);
    return QString::fromLatin1(id);
}

// Pixel size of the display's font.
int fontPixels(const Plot& plot) {
    // Qt returns -1 here for a font whose size was set in points; the real pixel size then comes
    // from QFontInfo.
    const int p = plot.Disp->font().pixelSize();
    return p > 0 ? p : QFontInfo(plot.Disp->font()).pixelSize();
}

// Time-axis value of every observation (equal times share one conversion).
std::vector<double> observationAxis(Plot& plot) {
    std::vector<double> x(static_cast<size_t>(std::max(plot.Obs.n, 0)));
    for (int i = 0; i < plot.Obs.n; i++) {
        const gnsstime_t t = plot.Obs.data[i].time;
        // Compares with the preceding record, so the records of one epoch share a conversion as
        // long as they lie next to each other. Exact comparison is enough, since equal times carry
        // equal fields.
        if (i > 0 && t.time == plot.Obs.data[i - 1].time.time && t.fraction == plot.Obs.data[i - 1].time.fraction) {
            x[static_cast<size_t>(i)] = x[static_cast<size_t>(i) - 1];
        } else {
            x[static_cast<size_t>(i)] = plot.TimeToAxis(t);
        }
    }
    return x;
}

// Keeps the current epoch at the fixed cursor position of a time frame.
void fixTimeCursor(Plot& plot, ChartFrame* frame, gnsstime_t t, const double* xl) {
    double xc, yc;
    frame->GetCenter(xc, yc);
    // TimeCursorPos 0 puts the epoch in the middle and 1 at the right edge. For a span of 100 and
    // a position of 0.5 the centre moves to 25 before the epoch, so the cursor stands at three
    // quarters of the width.
    frame->SetCenter(plot.TimeToAxis(t) - (xl[1] - xl[0]) * plot.TimeCursorPos / 2.0, yc);
}

bool fixedTimeCursor(const Plot& plot) {
    return plot.BtnShowTrack->isChecked() && plot.BtnFixHoriz->isChecked();
}

// Vertical line of the current epoch at x over the frame's y range.
void drawCursorLine(const Plot& plot, ChartFrame* frame, QPainter& painter, double x) {
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    // The limits are read at drawing time so that the line spans the visible height after panning
    // or zooming.
    const double xs[2] = {x, x}, ys[2] = {yl[0], yl[1]};
    frame->DrawPolyline(painter, xs, ys, 2, plot.CColor[2], 0);
}

// The marks on top of the epoch cursor.
void drawCursorTop(const Plot& plot, ChartFrame* frame, QPainter& painter, double x) {
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    // Set slightly below the upper limit so that the mark lies inside the plotted range and not on
    // its edge. The second, larger mark appears while the horizontal fix is off.
    frame->DrawMarker(painter, x, yl[1] - 1e-6, 0, plot.CColor[2], 5, 0);
    if (!plot.BtnFixHoriz->isChecked()) frame->DrawMarker(painter, x, yl[1] - 1e-6, 1, plot.CColor[2], 9, 0);
}

// Zenith at the centre; the distance from it falls linearly with elevation.
void skyPosition(double r, double az, double el, double& x, double& y) {
    // Elevation 90 degrees gives 0, 45 degrees gives r / 2 and 0 degrees gives r. A negative
    // elevation would land outside the horizon circle, so callers drop those first. North is up
    // and east to the right.
    const double d = r * (1.0 - 2.0 * el / PI);
    x = std::sin(az) * d;
    y = std::cos(az) * d;
}

double skyRadius(const ChartFrame* frame) {
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    // The horizon circle takes 90 % of the shorter side, which leaves room for labels around it.
    // Drawing code must use this radius throughout, or tracks, rings and sky image no longer line
    // up.
    return 0.45 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
}

QStringList stationLines(const Plot& plot) {
    const stainfo_t& s = plot.Sta;
    return {Plot::tr("MARKER: %1 %2").arg(QString::fromLatin1(s.marker_name), QString::fromLatin1(s.marker_number)),
            Plot::tr("REC: %1 %2 %3")
                .arg(QString::fromLatin1(s.receiver_type), QString::fromLatin1(s.receiver_version),
                     QString::fromLatin1(s.receiver_serial)),
            Plot::tr("ANT: %1 %2").arg(QString::fromLatin1(s.antenna_descriptor), QString::fromLatin1(s.antenna_serial))};
}

// Counts the lists Nav.n and Nav.ng; SBAS entries in Nav.ns do not make this true.
bool hasBroadcastOrbits(const Plot& plot) { return plot.Nav.n > 0 || plot.Nav.ng > 0; }

void drawNoNavigationData(Plot& plot, ChartFrame* frame, QPainter& painter) {
    QPoint p1, p2;
    frame->GetArea(p1, p2);
    plot.DrawOutlinedLabel(frame, painter, p2 - QPoint(10, 3), Plot::tr("No Navigation Data"), 2, 1);
}

// One line of the sky plot's observation list.
QString observationListLine(const satobs_t& o, const QByteArray& code) {
    // Ids shorter than three characters are padded with dashes on the left so that the columns
    // line up.
    QString line = QStringLiteral("%1: ").arg(satelliteId(o.sat), 3, QLatin1Char('-'));
    // Without a chosen signal the line sums up the first three slots: a C or L where code or phase
    // is present, then the three strengths and the three loss-of-lock values. The strength is
    // stored in quarter dBHz, so a raw 180 prints as 45.
    if (code.isEmpty()) {
        for (int j = 0; j < 3; j++) line += o.P[j] != 0.0 ? QLatin1Char('C') : QLatin1Char('-');
        for (int j = 0; j < 3; j++) line += o.L[j] != 0.0 ? QLatin1Char('L') : QLatin1Char('-');
        line += QLatin1String(" : ");
        for (int j = 0; j < 3; j++) line += QStringLiteral("%1 ").arg(o.snr[j] * 0.25, 2, 'f', 0, QLatin1Char('0'));
        line += QLatin1String(": ");
        for (int j = 0; j < 3; j++) line += QString::number(o.lli[j]);
        return line;
    }
    const int j = matchingSlot(o, code);
    // An empty result tells DrawSky to leave out the line and its spacing.
    if (j < 0) return QString();
    // The args fill the literal before it is appended, so the satellite id in line is not searched
    // for place markers.
    return line + QStringLiteral("%1%2%3 : %4 : %5 : %6")
                      .arg(o.P[j] != 0.0 ? QLatin1Char('C') : QLatin1Char('-'))
                      .arg(o.L[j] != 0.0 ? QLatin1Char('L') : QLatin1Char('-'))
                      .arg(o.D[j] != 0.0f ? QLatin1Char('D') : QLatin1Char('-'))
                      .arg(o.snr[j] * 0.25, 4, 'f', 1, QLatin1Char('0'))
                      .arg(o.lli[j])
                      .arg(QString::fromLatin1(obscode_to_text(o.code[j], nullptr)));
}

// Multipath of observation i in slot j, 0 when none was computed.
double multipathOf(const Plot& plot, int j, int i) {
    // Mp is indexed by slot first and by observation second. Both sizes are tested because
    // UpdateMp empties the lists and drawing may happen while they are refilled.
    if (j < 0 || static_cast<size_t>(j) >= plot.Mp.size()) return 0.0;
    const std::vector<double>& m = plot.Mp[static_cast<size_t>(j)];
    return static_cast<size_t>(i) < m.size() ? m[static_cast<size_t>(i)] : 0.0;
}

// The value and colour of observation i (slot j) in panel k of the signal
// plots: 0 SNR, 1 multipath, 2 elevation; false where the panel shows no
// point (no multipath computed).
bool signalPanelPoint(Plot& plot, int k, int i, int j, double* value, QColor* color) {
    const satobs_t& o = plot.Obs.data[i];
    // Stored in quarter dBHz: 180 becomes 45.0.
    const double snr = o.snr[j] * 0.25;
    const double el = plot.El[static_cast<size_t>(i)];
    if (k == 0) {
        *value = snr;
        *color = plot.MColor[4];
    } else if (k == 1) {
        *value = multipathOf(plot, j, i);
        // An exact 0 stands for "none computed", see multipathOf, so it is not a point at zero.
        if (*value == 0.0) return false;
        *color = plot.MColor[4];
    } else {
        *value = el * R2D;
        *color = plot.SimObs ? plot.SatSystemColor(o.sat) : plot.SnrColor(snr);
        // Above the horizon but below the elevation limit, the mask colour replaces the strength
        // or system colour.
        if (el > 0.0 && el < plot.ElMask * D2R) *color = plot.MColor[0];
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- kept observation colours and sky points

namespace {

// What ObsColor depends on besides the observation data itself.
struct ObsColorKey {
    int generation = -1;
    // Compared as an address and not read through; together with the generation and the count it
    // tells a reloaded data set from the one the colours were made for.
    const satobs_t* data = nullptr;
    int n = 0;
    // The number of usable directions belongs to the key because Az and El can be shorter than the
    // observation list.
    size_t directions = 0;
    QString wanted;
    int simObs = 0, elMaskP = 0, hideLowSat = 0;
    double elMask = 0.0;
    // The whole profile is compared by value, so editing a single degree leads to new colours.
    double elMaskData[361] = {};
    int satSel[MAX_SAT] = {};
    QColor colors[16];
    // Each input that can change a colour needs both a field and a term here; with a term missing,
    // old colours would stay on screen after that input changed.
    bool operator==(const ObsColorKey& o) const {
        return generation == o.generation && data == o.data && n == o.n && directions == o.directions &&
               wanted == o.wanted && simObs == o.simObs && elMaskP == o.elMaskP && hideLowSat == o.hideLowSat &&
               elMask == o.elMask && std::equal(elMaskData, elMaskData + 361, o.elMaskData) &&
               std::equal(satSel, satSel + MAX_SAT, o.satSel) && std::equal(colors, colors + 16, o.colors);
    }
};

}  // namespace

// Held through a shared pointer in the window; the key records the state under which the colours
// were made.
struct Plot::KeptObsColors {
    ObsColorKey key;
    std::vector<QColor> color;
};

// Returns one colour per observation that has a direction, reusing the kept list while its key
// still matches. The reference is good until a later call rebuilds the list. Callers loop to the
// size of the result and not to Obs.n, since the list can be shorter.
const std::vector<QColor>& Plot::ObsColors() {
    ObsColorKey key;
    key.generation = ObsGeneration;
    key.data = Obs.data;
    key.n = Obs.n;
    key.directions = std::min(Az.size(), El.size());
    // Plot types 9 and 10 take their signal from the second selector. For the others entry 0 of
    // ObsType leaves the text empty, so that changes to a hidden selector do not force a rebuild.
    if (PlotType == 9 || PlotType == 10) {
        key.wanted = ObsType2->currentText().mid(1);
    } else if (ObsType->currentIndex() != 0) {
        key.wanted = ObsType->currentText().mid(1);
    }
    key.simObs = SimObs;
    key.elMaskP = ElMaskP;
    key.hideLowSat = HideLowSat;
    key.elMask = ElMask;
    std::copy(ElMaskData, ElMaskData + 361, key.elMaskData);
    std::copy(SatSel, SatSel + MAX_SAT, key.satSel);
    std::copy(MColor, MColor + 16, key.colors);
    std::shared_ptr<KeptObsColors>& kept = KeptObsColorList;
    // While directions or multipath are being computed the kept list is not reused, because the
    // values behind it change without a change of key.
    if (kept && kept->key == key && !DerivingData) return kept->color;
    kept = std::make_shared<KeptObsColors>();
    kept->key = key;
    // The smaller of the two sizes keeps the reads of Az and El below in range, also when a load
    // has emptied them.
    const size_t n = std::min(static_cast<size_t>(std::max(Obs.n, 0)), key.directions);
    kept->color.reserve(n);
    for (size_t i = 0; i < n; i++) kept->color.push_back(ObsColor(Obs.data[i], Az[i], El[i]));
    return kept->color;
}

namespace {

// Inputs of the multipath sky plot. The elevation limits are absent because these points are
// filtered by the horizon alone, and the frame size is absent because positions are kept as
// fractions of the radius.
struct SkyPointsKey {
    int generation = -1;
    const satobs_t* data = nullptr;
    int n = 0;
    size_t directions = 0, mpSlots = 0;
    QByteArray code;
    int satMask[MAX_SAT] = {}, satSel[MAX_SAT] = {};
    QColor colors[16];
    bool operator==(const SkyPointsKey& o) const {
        return generation == o.generation && data == o.data && n == o.n && directions == o.directions &&
               mpSlots == o.mpSlots && code == o.code && std::equal(satMask, satMask + MAX_SAT, o.satMask) &&
               std::equal(satSel, satSel + MAX_SAT, o.satSel) && std::equal(colors, colors + 16, o.colors);
    }
};

// A satellite's observations above the horizon in the multipath sky plot:
// sine and cosine of the azimuth, the fraction of the radius and the colour.
struct SkyTrack {
    std::vector<double> sinAz, cosAz, fraction;
    QVector<QColor> color;
};

}  // namespace

struct Plot::KeptSkyPoints {
    SkyPointsKey key;
    std::vector<SkyTrack> tracks;  // satellites shown, in number order
};

// Builds or reuses the tracks that DrawSnrS paints. Sine, cosine and radius fraction are stored in
// place of coordinates, so zooming or resizing needs just a multiplication per point and no
// rebuild.
const Plot::KeptSkyPoints& Plot::MultipathSkyPoints() {
    SkyPointsKey key;
    key.generation = ObsGeneration;
    key.data = Obs.data;
    key.n = Obs.n;
    key.directions = std::min(Az.size(), El.size());
    // Counts the slots. A change in the multipath values themselves shows through the generation,
    // which UpdateMp raises.
    key.mpSlots = Mp.size();
    key.code = plotting::selectedSignalCode(ObsType2, false);
    std::copy(SatMask, SatMask + MAX_SAT, key.satMask);
    std::copy(SatSel, SatSel + MAX_SAT, key.satSel);
    std::copy(MColor, MColor + 16, key.colors);
    std::shared_ptr<KeptSkyPoints>& kept = KeptSkyPointList;
    if (kept && kept->key == key && !DerivingData) return *kept;
    kept = std::make_shared<KeptSkyPoints>();
    kept->key = key;
    const plotting::SatelliteObservations bySat(Obs);
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!satellitePasses(*this, sat)) continue;
        SkyTrack track;
        for (const int i : bySat.of(sat)) {
            const satobs_t& o = Obs.data[i];
            const int j = matchingSlot(o, key.code);
            // Read without a size test, so Az and El must cover the observations. DrawSnrS ensures
            // there are epochs before it calls.
            const double az = Az[static_cast<size_t>(i)], el = El[static_cast<size_t>(i)];
            // Drops observations without the chosen signal and those at or below the horizon.
            if (j < 0 || el <= 0.0) continue;
            track.sinAz.push_back(std::sin(az));
            track.cosAz.push_back(std::cos(az));
            track.fraction.push_back(1.0 - 2.0 * el / PI);
            track.color.push_back(MultipathColor(multipathOf(*this, j, i)));
        }
        // Appended even if no observation passed; the drawing loop then simply finds an empty
        // track.
        kept->tracks.push_back(std::move(track));
    }
    return *kept;
}

namespace {

// What the slip tests depend on besides the observation data.
struct SlipKey {
    int generation = -1;
    const satobs_t* data = nullptr;
    int n = 0;
    size_t directions = 0;
    QByteArray code;
    // Part of the key because SkySlips stores the slips of one method. ObsSlips passes 0 here,
    // since its flags hold the results for both methods.
    int showSlip = 0, elMaskP = 0;
    double elMask = 0.0;
    double elMaskData[361] = {};
    int satMask[MAX_SAT] = {}, satSel[MAX_SAT] = {};
    // The wavelengths used in the slip test are looked up with the navigation data, so new
    // ephemeris arrays or counts invalidate the kept results.
    const void* eph = nullptr;
    const void* geph = nullptr;
    int nEph = 0, nGeph = 0;
    bool operator==(const SlipKey& o) const {
        return generation == o.generation && data == o.data && n == o.n && directions == o.directions &&
               code == o.code && showSlip == o.showSlip && elMaskP == o.elMaskP && elMask == o.elMask &&
               std::equal(elMaskData, elMaskData + 361, o.elMaskData) &&
               std::equal(satMask, satMask + MAX_SAT, o.satMask) && std::equal(satSel, satSel + MAX_SAT, o.satSel) &&
               eph == o.eph && geph == o.geph && nEph == o.nEph && nGeph == o.nGeph;
    }
};

// Fills the key shared by ObsSlips, SkySlips and EpochDops. The generation is passed in by the
// calling member, as is the slip method, so a caller whose result does not depend on the method
// can pass a constant.
SlipKey slipKey(const Plot& plot, int generation, int showSlip) {
    SlipKey key;
    key.generation = generation;
    key.data = plot.Obs.data;
    key.n = plot.Obs.n;
    // Usable directions, the smaller of both arrays, as for the colours.
    key.directions = std::min(plot.Az.size(), plot.El.size());
    key.code = plotting::selectedSignalCode(plot.ObsType, true);
    key.showSlip = showSlip;
    key.elMaskP = plot.ElMaskP;
    key.elMask = plot.ElMask;
    std::copy(plot.ElMaskData, plot.ElMaskData + 361, key.elMaskData);
    std::copy(plot.SatMask, plot.SatMask + MAX_SAT, key.satMask);
    std::copy(plot.SatSel, plot.SatSel + MAX_SAT, key.satSel);
    key.eph = plot.Nav.eph;
    key.geph = plot.Nav.geph;
    key.nEph = plot.Nav.n;
    key.nGeph = plot.Nav.ng;
    return key;
}

// Whether a code text takes the geometry-free slip test (L1 and L2).
bool geometryFreeCode(const QByteArray& code) { return code.isEmpty() || code == "1" || code == "2"; }

// plotting::geometryFreeSlip's combination L1 l1 - L2 l2 of an observation;
// false where the observation takes no test.
bool geometryFreeValue(const satobs_t& obs, const navdata_t* nav, double& g) {
    // The same conditions and combination as plotting::geometryFreeSlip. The two must be changed
    // together, or the time plot and the sky plot would mark different slips.
    if (obs.L[0] == 0.0 || obs.L[1] == 0.0) return false;
    if (sat_to_system(obs.sat, nullptr) == SYS_GLO) return false;
    const double lam1 = sat_wavelength(obs.sat, 0, nav), lam2 = sat_wavelength(obs.sat, 1, nav);
    if (lam1 <= 0.0 || lam2 <= 0.0) return false;
    // Written only when the test applies; on a false return the caller's value keeps its former
    // content.
    g = obs.L[0] * lam1 - obs.L[1] * lam2;
    return true;
}

}  // namespace

// Axis values change with the time label format and the reference week as well as with the data,
// so both are stored beside them.
struct Plot::KeptObsAxis {
    int generation = -1;
    const satobs_t* data = nullptr;
    int n = 0, timeLabel = 0, week = 0;
    std::vector<double> x;
};

// Time-axis value of each observation, converted once and then shared by DrawObs and DrawObsSlip
// until one of the stored conditions changes.
const std::vector<double>& Plot::ObsAxis() {
    std::shared_ptr<KeptObsAxis>& kept = KeptObsAxisList;
    if (kept && kept->generation == ObsGeneration && kept->data == Obs.data && kept->n == Obs.n &&
        kept->timeLabel == TimeLabel && kept->week == Week && !DerivingData) {
        return kept->x;
    }
    kept = std::make_shared<KeptObsAxis>();
    kept->generation = ObsGeneration;
    kept->data = Obs.data;
    kept->n = Obs.n;
    kept->timeLabel = TimeLabel;
    kept->week = Week;
    kept->x = observationAxis(*this);
    return kept->x;
}

// Sine, cosine and radius fraction for each observation, under the observation's own index.
// Nothing is filtered out here, so users test the elevation themselves.
struct Plot::KeptSkyDirections {
    int generation = -1;
    const satobs_t* data = nullptr;
    int n = 0;
    size_t directions = 0;
    std::vector<double> sinAz, cosAz, fraction;
    // As skyPosition.
    void position(size_t i, double r, double& x, double& y) const {
        // Must give the same result as skyPosition, since current-epoch markers use that function
        // and have to sit on the track drawn from here.
        const double d = r * fraction[i];
        x = sinAz[i] * d;
        y = cosAz[i] * d;
    }
};

// Saves the trigonometry on redraws: the values depend on Az and El alone, so neither selection,
// colours nor frame size appear in the test below.
const Plot::KeptSkyDirections& Plot::SkyDirections() {
    std::shared_ptr<KeptSkyDirections>& kept = KeptSkyDirectionList;
    const size_t directions = std::min(Az.size(), El.size());
    if (kept && kept->generation == ObsGeneration && kept->data == Obs.data && kept->n == Obs.n &&
        kept->directions == directions && !DerivingData) {
        return *kept;
    }
    kept = std::make_shared<KeptSkyDirections>();
    kept->generation = ObsGeneration;
    kept->data = Obs.data;
    kept->n = Obs.n;
    kept->directions = directions;
    // Limits the loop to observations that have both directions.
    const size_t n = std::min(static_cast<size_t>(std::max(Obs.n, 0)), directions);
    kept->sinAz.resize(n);
    kept->cosAz.resize(n);
    kept->fraction.resize(n);
    for (size_t i = 0; i < n; i++) {
        kept->sinAz[i] = std::sin(Az[i]);
        kept->cosAz[i] = std::cos(Az[i]);
        // 0 at the zenith, 1 at the horizon and above 1 below it: 30 degrees gives 2/3.
        kept->fraction[i] = 1.0 - 2.0 * El[i] / PI;
    }
    return *kept;
}

struct Plot::KeptObsSlips {
    SlipKey key;
    // Separate bits, so one observation can carry several. Without Tested the observation was
    // rejected and its other bits are 0.
    enum : uint8_t { Tested = 1, HalfCycle = 2, LliSlip = 4, GeometryFree = 8 };
    std::vector<uint8_t> flags;  // per observation
    // The combination is kept and not a finished slip decision, because DrawObsSlip compares with
    // the last observation that lies in view, and that changes with panning and zooming.
    std::vector<double> value;   // the geometry-free combination where GeometryFree
};

// Evaluates the view-independent part of the slip tests once per data set and settings.
// DrawObsSlip then decides from the flags what to mark, so switching the slip method or the
// half-cycle option needs no rebuild.
const Plot::KeptObsSlips& Plot::ObsSlips() {
    const SlipKey key = slipKey(*this, ObsGeneration, 0);
    std::shared_ptr<KeptObsSlips>& kept = KeptObsSlipList;
    if (kept && kept->key == key && !DerivingData) return *kept;
    kept = std::make_shared<KeptObsSlips>();
    kept->key = key;
    const bool geometryFree = geometryFreeCode(key.code);
    const size_t n = static_cast<size_t>(std::max(Obs.n, 0));
    kept->flags.assign(n, 0);
    kept->value.assign(n, 0.0);
    for (size_t i = 0; i < n; i++) {
        const satobs_t& o = Obs.data[i];
        // The range test stands first because the selection is indexed by the satellite number.
        // Rejected observations keep flag 0.
        if (o.sat < 1 || o.sat > MAX_SAT || !passesElevationMask(*this, static_cast<int>(i)) || !SatSel[o.sat - 1]) {
            continue;
        }
        uint8_t f = KeptObsSlips::Tested;
        for (int j = 0; j < OBS_NUM_SLOTS; j++) {
            // Flags of all matching slots are combined, so one slip on one signal is enough to
            // mark the observation.
            if (!signalMatches(o.code[j], key.code)) continue;
            if (o.lli[j] & LLI_HALF_CYCLE) f |= KeptObsSlips::HalfCycle;
            if (o.lli[j] & LLI_SLIP) f |= KeptObsSlips::LliSlip;
        }
        // The value is stored only together with its flag; elsewhere it stays at the 0.0 assigned
        // above and must not be compared.
        if (geometryFree && geometryFreeValue(o, &Nav, kept->value[i])) f |= KeptObsSlips::GeometryFree;
        kept->flags[i] = f;
    }
    return *kept;
}

struct Plot::KeptSkySlips {
    SlipKey key;
    // Slips drawn: the observation and the satellite's observation before it.
    std::vector<std::pair<int, int>> slips;
};

// Finds the slips to mark in the sky plot together with the satellite's preceding observation,
// which DrawSky needs for the direction of the track. Positions are not stored, so the list
// survives a resize.
const Plot::KeptSkySlips& Plot::SkySlips() {
    const SlipKey key = slipKey(*this, ObsGeneration, ShowSlip);
    std::shared_ptr<KeptSkySlips>& kept = KeptSkySlipList;
    if (kept && kept->key == key && !DerivingData) return *kept;
    kept = std::make_shared<KeptSkySlips>();
    kept->key = key;
    const QByteArray& code = key.code;
    const bool geometryFree = geometryFreeCode(code);
    double previous[MAX_SAT] = {};
    gnsstime_t previousTime[MAX_SAT] = {};
    int previousIndex[MAX_SAT];
    // -1 means that the satellite has not been seen yet; 0 would be a valid observation index.
    std::fill(previousIndex, previousIndex + MAX_SAT, -1);
    const int n = static_cast<int>(std::min(static_cast<size_t>(std::max(Obs.n, 0)), key.directions));
    for (int i = 0; i < n; i++) {
        const satobs_t& o = Obs.data[i];
        // Satellites below the horizon or not shown do not become a predecessor either, so the
        // direction is taken between points that can be on the plot.
        if (!satellitePasses(*this, o.sat) || El[static_cast<size_t>(i)] <= 0.0) continue;
        const int s = o.sat - 1;
        bool slip = false;
        // Method 2 trusts the receiver's loss-of-lock flag; otherwise the jump test applies, and
        // it runs only for the signal choices that geometryFreeCode accepts.
        if (ShowSlip == 2) {
            for (int j = 0; j < OBS_NUM_SLOTS; j++) {
                if (signalMatches(o.code[j], code) && (o.lli[j] & LLI_SLIP)) slip = true;
            }
        } else if (geometryFree) {
            slip = plotting::geometryFreeSlip(o, &Nav, previous[s]);
        }
        const double dt = gnsstime_diff(o.time, previousTime[s]);
        const int before = previousIndex[s];
        // The predecessor is updated before the tests below, so an observation rejected there
        // still serves as the starting point for the next one.
        previousTime[s] = o.time;
        previousIndex[s] = i;
        // A gap of more than 300 s, a satellite under the elevation mask or a missing predecessor
        // suppresses the mark. The last case also discards the apparent jump of a satellite's
        // first value against 0.
        if (std::fabs(dt) > 300.0 || !passesElevationMask(*this, i) || !slip || before < 0) continue;
        kept->slips.emplace_back(i, before);
    }
    return *kept;
}

// ---------------------------------------------------------------- observation data plot

void Plot::DrawObs(QPainter& painter, int level) {
    trace_log(3, "DrawObs: level=%d\n", level);
    ChartFrame* frame = FullFrame;
    // Vertical position of each satellite. Those without a row keep 0, which lies below the axis
    // range starting at 0.5.
    double row[MAX_SAT] = {};
    double lastX[MAX_SAT] = {};
    bool shown[MAX_SAT] = {};
    // Rows depend on the data and the mask, not on the satellite selector, so choosing one
    // satellite does not rearrange the plot.
    for (int i = 0; i < Obs.n; i++) {
        const int sat = Obs.data[i].sat;
        if (sat >= 1 && sat <= MAX_SAT && !SatMask[sat - 1]) shown[sat - 1] = true;
    }
    const int m = static_cast<int>(std::count(shown, shown + MAX_SAT, true));

    frame->LabelPosX = TimeLabel ? 6 : 1;
    frame->LabelPosY = 0;
    frame->TimeLabelWeek = Week;
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    yl[0] = 0.5;
    // Half a row of space above and below: 3 satellites give the range 0.5 to 3.5. Without
    // satellites an empty range of 10 rows is shown.
    yl[1] = m > 0 ? m + 0.5 : 10.5;
    frame->SetLimits(xl, yl);
    frame->SetTickStep(0.0, 1.0);

    const int current = currentEpochStart(*this);
    // Done after the limits are set and before the axes are drawn, because moving the centre
    // changes the time labels.
    if (current >= 0 && fixedTimeCursor(*this)) {
        frame->GetLimits(xl, yl);
        fixTimeCursor(*this, frame, Obs.data[current].time, xl);
    }
    frame->DrawAxes(painter, true, true, true);
    QPoint p1, p2;
    frame->GetArea(p1, p2);

    for (int sat = 1, j = 0; sat <= MAX_SAT; sat++) {
        if (!shown[sat - 1]) continue;
        // The lowest number goes to the top: with 3 satellites the rows are 3, 2, 1. The label
        // position uses pixels, which grow downwards, so a height of 300 puts the labels at 50,
        // 150 and 250, level with those rows.
        row[sat - 1] = m - j;
        const QPoint p(p1.x(), p1.y() + static_cast<int>((p2.y() - p1.y()) * (j + 0.5) / m));
        frame->DrawTextAt(painter, p, satelliteId(sat), CColor[2], 2, 0, 0);
        j++;
    }
    frame->DrawTextAt(painter, QPoint(fontPixels(*this), (p1.y() + p2.y()) / 2), tr("SATELLITE NO"),
                      CColor[2], 0, 0, 90);
    // The axes and satellite names above are drawn even while the observations are switched off.
    if (!BtnSol1->isChecked()) return;

    const std::vector<double>& x = ObsAxis();
    // Level 0 leaves out ephemerides, markers and slips and draws the frame and cursor alone. Plot
    // styles above 2 show no markers either.
    if (level && PlotStyle <= 2) {
        DrawObsEphem(painter, row);
        double xs, ys;
        frame->GetScale(xs, ys);
        MarkerBatch marks;
        const std::vector<QColor>& colors = ObsColors();
        for (int i = 0; i < static_cast<int>(colors.size()); i++) {
            const satobs_t& o = Obs.data[i];
            if (o.sat < 1 || o.sat > MAX_SAT) continue;
            const QColor& c = colors[static_cast<size_t>(i)];
            // Black is the colour for "do not draw", here and in the other observation plots.
            if (c == Qt::black) continue;
            const double xi = x[static_cast<size_t>(i)];
            // Drops a marker that lies within 0.9 of the x scale of the satellite's last drawn
            // one, since it would cover nearly the same pixels. Long data sets then cost about one
            // marker per pixel column and row.
            if (std::fabs(xi - lastX[o.sat - 1]) / xs <= 0.9) continue;
            // Styles 0 and 1 use the observation's colour and the chosen marker size; style 2 uses
            // the line colour and size 0.
            marks.add(xi, row[o.sat - 1], PlotStyle < 2 ? c : CColor[3]);
            lastX[o.sat - 1] = xi;
        }
        marks.draw(frame, painter, PlotStyle < 2 ? MarkSize : 0);
        // After the markers, so that the slip ticks lie on top of them.
        DrawObsSlip(painter, row);
    }

    if (BtnShowTrack->isChecked() && current >= 0) {
        const gnsstime_t t = Obs.data[current].time;
        const double x0 = x[static_cast<size_t>(current)];
        drawCursorLine(*this, frame, painter, x0);
        // Runs from the epoch's first record until the time changes, which relies on the records
        // of one epoch lying together.
        for (int i = current; i < Obs.n && gnsstime_diff(Obs.data[i].time, t) == 0.0; i++) {
            const satobs_t& o = Obs.data[i];
            if (o.sat < 1 || o.sat > MAX_SAT) continue;
            const QColor c = ObsColor(o, Az[static_cast<size_t>(i)], El[static_cast<size_t>(i)]);
            if (c == Qt::black) continue;
            frame->DrawMarker(painter, x0, row[o.sat - 1], 0, c, 2 * MarkSize + 2, 0);
        }
        drawCursorTop(*this, frame, painter, x0);
    }
}

void Plot::DrawObsEphem(QPainter& painter, const double* row) {
    trace_log(3, "DrawObsEphem\n");
    if (!ShowEph) return;
    ChartFrame* frame = FullFrame;
    // Consecutive ephemerides of one satellite alternate between two heights.
    int offset[MAX_SAT] = {};
    // Draws one ephemeris as a bracket under the satellite's row: a short vertical stroke at the
    // start time, then a line to the end time with a marker there. An unhealthy one gets another
    // colour and a larger marker.
    const auto bracket = [&](int sat, gnsstime_t start, gnsstime_t end, int health) {
        QPoint p[3];
        frame->PosToPixel(TimeToAxis(start), row[sat - 1], p[0]);
        const bool inside = frame->PosToPixel(TimeToAxis(end), row[sat - 1], p[2]);
        p[1] = p[0];
        // Toggled before use, so the first ephemeris of a satellite uses 3. With a marker size of
        // 3 its stroke begins 6 pixels below the row and its line runs at 8; the next one uses 3
        // and 5, so overlapping spans stay apart.
        offset[sat - 1] = offset[sat - 1] ? 0 : 3;
        p[0].ry() += MarkSize + offset[sat - 1];
        p[1].ry() += MarkSize + offset[sat - 1] + 2;
        p[2].ry() += MarkSize + offset[sat - 1] + 2;
        const QColor color = health ? MColor[5] : CColor[1];
        frame->DrawPolyline(painter, p, 3, color, 0);
        // The end marker is drawn in pixel coordinates, so it needs the result of PosToPixel to
        // stay off the surroundings of the plot.
        if (inside) frame->DrawMarker(painter, p[2], 0, color, health ? 4 : 3, 0);
    };
    // The offset carries on through the three lists below, so the alternation holds for a
    // satellite whichever list its entries come from.
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!SatSel[sat - 1]) continue;
        for (int i = 0; i < Nav.n; i++) {
            const kepleph_t& e = Nav.eph[i];
            if (e.sat != sat) continue;
            int health = e.health;
            // Bit 0 is ignored for QZSS: a health value of 1 counts as healthy, while 2 does not.
            if (sat_to_system(sat, nullptr) == SYS_QZS) health &= 0xFE;
            bracket(sat, e.ttr, e.toe, health);
        }
        for (int i = 0; i < Nav.ng; i++) {
            const gloeph_t& e = Nav.geph[i];
            if (e.sat == sat) bracket(sat, e.tof, e.toe, e.health);
        }
        for (int i = 0; i < Nav.ns; i++) {
            const sbaseph_t& e = Nav.seph[i];
            if (e.sat == sat) bracket(sat, e.tof, e.t0, e.health);
        }
    }
}

// Draws vertical ticks from the flags that ObsSlips prepared, one colour for half-cycle ambiguity
// and one for slips.
void Plot::DrawObsSlip(QPainter& painter, const double* row) {
    trace_log(3, "DrawObsSlip\n");
    ChartFrame* frame = FullFrame;
    const KeptObsSlips& kept = ObsSlips();
    const std::vector<double>& x = ObsAxis();
    double previous[MAX_SAT] = {};
    // Integer division: a marker size of 3 gives 4, so the tick runs from 4 pixels above to 5
    // below the row and sticks out of the marker.
    const int d = 3 * MarkSize / 2;
    const int n = static_cast<int>(std::min(kept.flags.size(), x.size()));
    for (int i = 0; i < n; i++) {
        const uint8_t f = kept.flags[static_cast<size_t>(i)];
        // Also guards the index below, because Tested is set only for satellite numbers in range.
        if (!(f & KeptObsSlips::Tested)) continue;
        const int sat = Obs.data[i].sat;
        QPoint p;
        // An observation out of view is skipped before previous is updated, so the jump test
        // compares neighbours in view.
        if (!frame->PosToPixel(x[static_cast<size_t>(i)], row[sat - 1], p)) continue;
        const QPoint tick[2] = {QPoint(p.x(), p.y() - d), QPoint(p.x(), p.y() + d + 1)};
        // Drawn before the slip tick, which covers it when an observation has both.
        if (ShowHalfC && (f & KeptObsSlips::HalfCycle)) frame->DrawPolyline(painter, tick, 2, MColor[0], 0);
        if (!ShowSlip) continue;
        bool slip = f & KeptObsSlips::LliSlip;
        if (ShowSlip != 2) {
            // As plotting::geometryFreeSlip, with the combination kept.
            slip = false;
            if (f & KeptObsSlips::GeometryFree) {
                const double g = kept.value[static_cast<size_t>(i)];
                slip = std::fabs(g - previous[sat - 1]) > 0.1;
                // Updated for each value tested, slip or not, so one jump is marked once and the
                // following values are measured from the new level.
                previous[sat - 1] = g;
            }
        }
        if (slip) frame->DrawPolyline(painter, tick, 2, MColor[5], 0);
    }
}

// ---------------------------------------------------------------- sky plots

void Plot::DrawSky(QPainter& painter, int level) {
    trace_log(3, "DrawSky: level=%d\n", level);
    ChartFrame* frame = SkyFrame;
    // An empty code stands for all signals and later selects the long form of the observation
    // list.
    const QByteArray code = plotting::selectedSignalCode(ObsType, true);
    const double r = skyRadius(frame);
    // Painted first, as the rings and tracks have to lie over the image.
    if (BtnShowImg->isChecked()) DrawSkyImage(painter, level);
    if (BtnShowSkyplot->isChecked()) {
        frame->DrawSkyRings(painter, 0.0, 0.0, CColor[1], CColor[2], CColor[0], 2.0 * r);
    }
    if (!BtnSol1->isChecked()) return;
    double xs, ys;
    frame->GetScale(xs, ys);

    double lastX[MAX_SAT] = {}, lastY[MAX_SAT] = {}, labelX[MAX_SAT] = {}, labelY[MAX_SAT] = {};
    const auto shownObservation = [this](int i) {
        const int sat = Obs.data[i].sat;
        return satellitePasses(*this, sat) && El[static_cast<size_t>(i)] > 0.0;
    };
    // Fetched once and used for tracks and slips alike, so both follow the same positions.
    const KeptSkyDirections& directions = SkyDirections();
    if (PlotStyle <= 2) {
        MarkerBatch marks;
        const std::vector<QColor>& colors = ObsColors();
        for (int i = 0; i < static_cast<int>(colors.size()); i++) {
            if (!shownObservation(i)) continue;
            const satobs_t& o = Obs.data[i];
            const QColor& c = colors[static_cast<size_t>(i)];
            if (c == Qt::black) continue;
            double x, y;
            directions.position(static_cast<size_t>(i), r, x, y);
            const int s = o.sat - 1;
            const double dx = x - lastX[s], dy = y - lastY[s];
            // Leaves out points closer than one step of the x scale to the satellite's last drawn
            // point; slow-moving satellites would otherwise stack many markers on a pixel.
            if (dx * dx + dy * dy < xs * xs) continue;
            marks.add(x, y, PlotStyle < 2 ? c : CColor[3]);
            // Still at the origin means nothing drawn yet, so the first marker of each satellite
            // fixes where its label goes.
            if (lastX[s] == 0.0 && lastY[s] == 0.0) {
                labelX[s] = x;
                labelY[s] = y;
            }
            lastX[s] = x;
            lastY[s] = y;
        }
        marks.draw(frame, painter, PlotStyle < 2 ? MarkSize : 1);
    }
    // With the current epoch shown, the satellites are named at their present positions instead,
    // so the labels at the track starts are left out.
    if ((PlotStyle == 0 || PlotStyle == 2) && !BtnShowTrack->isChecked()) {
        for (int s = 0; s < MAX_SAT; s++) {
            if (labelX[s] == 0.0 && labelY[s] == 0.0) continue;
            QPoint p;
            if (!frame->PosToPixel(labelX[s], labelY[s], p)) continue;
            DrawOutlinedLabel(frame, painter, p, satelliteId(s + 1), 1, 0);
        }
    }
    // The light drawing ends with the tracks; slips, mask line, current epoch and texts belong to
    // the full drawing.
    if (!level) return;

    if (ShowSlip && PlotStyle <= 2) {
        for (const auto& [i, before] : SkySlips().slips) {
            double x, y, lx, ly;
            directions.position(static_cast<size_t>(i), r, x, y);
            directions.position(static_cast<size_t>(before), r, lx, ly);
            const double dx = x - lx, dy = y - ly;
            // Two practically equal positions have no direction, so the angle falls back to 0.
            // Otherwise it is the direction of travel, and the 90 degrees added below turn the
            // mark across the track.
            const double angle = dx * dx + dy * dy > 1e-12 ? std::atan2(dy, dx) * R2D : 0.0;
            frame->DrawMarker(painter, x, y, 4, MColor[5], 3 * MarkSize + 2, static_cast<int>(angle + 90.0));
        }
    }
    if (ElMaskP) {
        double x[361], y[361];
        // 361 points, where 0 and 360 degrees have the same direction, so the line runs once
        // around the sky. The profile is in radians already; the azimuth is converted.
        for (int a = 0; a <= 360; a++) skyPosition(r, a * D2R, ElMaskData[a], x[a], y[a]);
        QPen pen = painter.pen();
        pen.setWidth(2);
        painter.setPen(pen);
        frame->DrawPolyline(painter, x, y, 361, QColor(Qt::red), 0);
        pen = painter.pen();
        // The width is set back because the painter keeps its pen, and later lines would come out
        // thick.
        pen.setWidth(1);
        painter.setPen(pen);
    }
    const int px = fontPixels(*this);
    const int current = currentEpochStart(*this);
    // End of the current epoch, limited to the data. Both loops below test current first, so the
    // -1 is not used as an index.
    const int currentEnd = current >= 0 ? std::min(IndexObs[static_cast<size_t>(ObsIndex) + 1], Obs.n) : -1;
    if (BtnShowTrack->isChecked() && current >= 0) {
        for (int i = current; i < currentEnd; i++) {
            if (!shownObservation(i)) continue;
            const satobs_t& o = Obs.data[i];
            const QColor c = ObsColor(o, Az[static_cast<size_t>(i)], El[static_cast<size_t>(i)]);
            if (c == Qt::black) continue;
            double x, y;
            skyPosition(r, Az[static_cast<size_t>(i)], El[static_cast<size_t>(i)], x, y);
            frame->DrawMarker(painter, x, y, 0, c, 2 * px + 5, 0);
            // Filled disc, outline and name are drawn in this order, each over the one before.
            frame->DrawMarker(painter, x, y, 1, CColor[2], 2 * px + 5, 0);
            frame->DrawTextAt(painter, x, y, satelliteId(o.sat), CColor[0], 0, 0, 0);
        }
    }
    QPoint p1, p2;
    frame->GetArea(p1, p2);
    if (ShowStats && !SimObs) {
        QPoint p = p1 + QPoint(10, 8);
        for (const QString& line : stationLines(*this)) {
            DrawOutlinedLabel(frame, painter, p, line, 1, 2);
            // Line spacing is one and a half font heights, cut to whole pixels: 13 pixels give 19.
            p.ry() += static_cast<int>(1.5 * px);
        }
    }
    if (ShowStats && BtnShowTrack->isChecked() && ObsIndex >= 0 &&
        ObsIndex < static_cast<int>(IndexObs.size()) && !SimObs) {
        QPoint q(p2.x() - 10, p1.y() + 8);
        DrawOutlinedLabel(frame, painter, q,
                          tr("SAT: OBS : SNR : LLI%1").arg(code.isEmpty() ? QString() : tr(" : CODE")), 2, 2);
        q.ry() += 3;
        // The test of current is inside the loop condition because the heading above is shown even
        // when the epoch has no observations.
        for (int i = current; current >= 0 && i < currentEnd; i++) {
            const satobs_t& o = Obs.data[i];
            if (!satellitePasses(*this, o.sat)) continue;
            if (HideLowSat && !passesElevationMask(*this, i)) continue;
            const QString line = observationListLine(o, code);
            if (line.isEmpty()) continue;
            QColor c = ObsColor(o, Az[static_cast<size_t>(i)], El[static_cast<size_t>(i)]);
            // Black would mean "hidden", but the list still names the satellite, so it gets the
            // mask colour.
            if (c == Qt::black) c = MColor[0];
            // Advanced only for lines that are printed, so skipped satellites leave no blank rows.
            q.ry() += static_cast<int>(1.5 * px);
            frame->DrawTextAt(painter, q, line, c, 2, 2, 0);
        }
    }
    if (!hasBroadcastOrbits(*this) && !SimObs) drawNoNavigationData(*this, frame, painter);
}

// Draws the sky photograph so that its horizon falls on the circle of radius skyRadius, then
// optionally paints over what lies outside. Returns early without an image or a positive scale,
// which also protects the division.
void Plot::DrawSkyImage(QPainter& painter, int level) {
    trace_log(3, "DrawSkyImage: level=%d\n", level);
    if (SkySize[0] <= 0 || SkySize[1] <= 0 || SkyImageR.isNull() || SkyScaleR <= 0.0) return;
    ChartFrame* frame = SkyFrame;
    const double r = skyRadius(frame);
    // Half the image width in plot units. SkyScaleR pixels correspond to the radius r: an image
    // 800 wide with a scale of 400 gives e = r, and with a scale of 200 it gives 2r.
    const double e = SkyImageR.width() * r * 0.5 / SkyScaleR;
    QPoint a, b;
    frame->PosToPixel(-e, e, a);
    frame->PosToPixel(e, -e, b);
    painter.drawImage(QRect(a, b), SkyImageR);
    if (!SkyElMask) return;
    // The sky outside the horizon is painted over; the odd-even fill leaves
    // the disc open. The last point closes the ring.
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    std::vector<double> x, y;
    const auto add = [&x, &y](double px, double py) {
        x.push_back(px);
        y.push_back(py);
    };
    add(0.0, yl[1]);
    // Steps of 2 degrees, ends included, give 181 points. The path enters and leaves the circle at
    // the top along the same line, so this connection encloses no area.
    for (int deg = 0; deg <= 360; deg += 2) add(r * std::sin(deg * D2R), r * std::cos(deg * D2R));
    add(0.0, yl[1]);
    add(xl[0], yl[1]);
    add(xl[0], yl[0]);
    add(xl[1], yl[0]);
    add(xl[1], yl[1]);
    add(0.0, yl[1]);
    frame->DrawFilledPolygon(painter, x.data(), y.data(), static_cast<int>(x.size()), CColor[0], CColor[0], 0);
}

// Multipath version of the sky plot: coloured tracks from MultipathSkyPoints, then larger named
// markers for the current epoch. Predicted visibility has no measured signals, so nothing but
// image and rings is drawn for it.
void Plot::DrawSnrS(QPainter& painter, int level) {
    trace_log(3, "DrawSnrS: level=%d\n", level);
    ChartFrame* frame = SkyFrame;
    const QByteArray code = plotting::selectedSignalCode(ObsType2, false);
    const double r = skyRadius(frame);
    if (BtnShowImg->isChecked()) DrawSkyImage(painter, level);
    if (BtnShowSkyplot->isChecked()) {
        frame->DrawSkyRings(painter, 0.0, 0.0, CColor[1], CColor[2], CColor[0], 2.0 * r);
    }
    if (!BtnSol1->isChecked() || IndexObs.empty() || SimObs) return;
    double xs, ys;
    frame->GetScale(xs, ys);
    MarkerBatch marks;
    for (const SkyTrack& track : MultipathSkyPoints().tracks) {
        // Reset per track, so thinning compares points of one satellite and not the end of the one
        // before.
        double lastX = 0.0, lastY = 0.0;
        for (size_t k = 0; k < track.fraction.size(); k++) {
            // As skyPosition.
            const double d = r * track.fraction[k];
            const double x = track.sinAz[k] * d, y = track.cosAz[k] * d;
            if ((x - lastX) * (x - lastX) + (y - lastY) * (y - lastY) < xs * xs) continue;
            // The position in the track also picks its colour, since the lists are filled in step.
            marks.add(x, y, PlotStyle < 2 ? track.color[static_cast<int>(k)] : CColor[3]);
            lastX = x;
            lastY = y;
        }
    }
    marks.draw(frame, painter, PlotStyle < 2 ? MarkSize : 1);
    const int current = currentEpochStart(*this);
    if (!BtnShowTrack->isChecked() || current < 0) return;
    const int px = fontPixels(*this);
    // The entry after ObsIndex marks the end of the epoch, as in epochDops.
    const int end = std::min(IndexObs[static_cast<size_t>(ObsIndex) + 1], Obs.n);
    for (int i = current; i < end; i++) {
        const satobs_t& o = Obs.data[i];
        if (!satellitePasses(*this, o.sat) || El[static_cast<size_t>(i)] <= 0.0) continue;
        const int j = matchingSlot(o, code);
        // A satellite without the chosen signal gets no marker, in line with its track.
        if (j < 0) continue;
        const QColor c = MultipathColor(multipathOf(*this, j, i));
        double x, y;
        skyPosition(r, Az[static_cast<size_t>(i)], El[static_cast<size_t>(i)], x, y);
        frame->DrawMarker(painter, x, y, 0, c, 2 * px + 5, 0);
        frame->DrawMarker(painter, x, y, 1, CColor[2], 2 * px + 5, 0);
        frame->DrawTextAt(painter, x, y, satelliteId(o.sat), CColor[0], 0, 0, 0);
    }
}

// ---------------------------------------------------------------- DOP and satellite count

struct Plot::KeptDops {
    SlipKey key;
    // Stored apart from the slip key because epochs, time label and week affect the axis values or
    // the number of points but no slip test.
    size_t epochs = 0;
    int timeLabel = 0, week = 0;
    // One entry per epoch in each list, so the same index gives time, satellite count and the four
    // DOPs.
    std::vector<double> x, count, dops[4];
    // The points of each DOP that get a marker (those not 0).
    std::vector<double> markedX[4], markedDop[4];
};

// Computes the satellite count and DOPs of all epochs once and keeps them, as a DOP computation
// per epoch is too slow to repeat on each redraw of a long data set.
const Plot::KeptDops& Plot::EpochDops() {
    const SlipKey key = slipKey(*this, ObsGeneration, 0);
    std::shared_ptr<KeptDops>& kept = KeptDopList;
    if (kept && kept->key == key && kept->epochs == IndexObs.size() && kept->timeLabel == TimeLabel &&
        kept->week == Week && !DerivingData) {
        return *kept;
    }
    kept = std::make_shared<KeptDops>();
    kept->key = key;
    kept->epochs = IndexObs.size();
    kept->timeLabel = TimeLabel;
    kept->week = Week;
    const int nobs = static_cast<int>(IndexObs.size());
    std::vector<double> pairs;
    pairs.reserve(2 * MAX_SAT);
    // Stops one entry early because epochDops reads the following entry as the end of the epoch.
    for (int e = 0; e + 1 < nobs; e++) {
        // An entry at or past the end of the data has no first record to take the time from.
        if (IndexObs[static_cast<size_t>(e)] >= Obs.n) continue;
        double dop[4];
        kept->count.push_back(plotting::epochDops(*this, e, true, pairs, dop));
        for (int k = 0; k < 4; k++) kept->dops[k].push_back(dop[k]);
        kept->x.push_back(TimeToAxis(Obs.data[IndexObs[static_cast<size_t>(e)]].time));
    }
    for (int k = 0; k < 4; k++) {
        for (size_t e = 0; e < kept->x.size(); e++) {
            // A DOP of 0 means that none was computed. Such epochs stay in the line series but get
            // no marker.
            if (kept->dops[k][e] == 0.0) continue;
            kept->markedX[k].push_back(kept->x[e]);
            kept->markedDop[k].push_back(kept->dops[k][e]);
        }
    }
    return *kept;
}

void Plot::DrawDop(QPainter& painter, int level) {
    trace_log(3, "DrawDop: level=%d\n", level);
    ChartFrame* frame = FullFrame;
    const int c = DopType->currentIndex();
    const bool showCount = c == 0 || c == 1;
    // Selector entry 0 shows all four DOPs, 1 the satellite count alone and 2 to 5 a single DOP:
    // entry 3 shows k = 1.
    const auto dopShown = [c](int k) { return c == 0 || c == k + 2; };

    // Satellite counts and DOPs of every epoch, before the frame is set up:
    // the y range must hold the counts.
    static const KeptDops none;
    // With the observations switched off an empty set takes the place of the results, so the code
    // below needs no separate case and nothing is computed.
    const KeptDops& kept = BtnSol1->isChecked() ? EpochDops() : none;
    const std::vector<double>& x = kept.x;
    const std::vector<double>& count = kept.count;
    const std::vector<double>* dops = kept.dops;
    std::vector<double> pairs;
    pairs.reserve(2 * MAX_SAT);

    frame->LabelPosX = TimeLabel ? 6 : 1;
    frame->LabelPosY = 1;
    frame->TimeLabelWeek = Week;
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    yl[0] = 0.0;
    yl[1] = MaxDop;
    // With all systems an epoch counts far more satellites than the DOP
    // maximum: the range then reaches above the largest count, to the next
    // multiple of 5 beyond 10 % more, so that no count is cut off.
    if (showCount && !count.empty()) {
        const double most = *std::max_element(count.begin(), count.end());
        // With a DOP maximum of 30 and 32 satellites, 35.2 exceeds 30 and the range ends at 40.
        // With 20 satellites, 22 fits and the maximum stays.
        if (most * 1.1 > yl[1]) yl[1] = std::ceil(most * 1.1 / 5.0) * 5.0;
    }
    frame->SetLimits(xl, yl);
    frame->SetTickStep(0.0, 0.0);
    const int current = currentEpochStart(*this);
    // The centre is moved after the new limits are in force and before the axes, as in DrawObs.
    if (current >= 0 && fixedTimeCursor(*this)) {
        frame->GetLimits(xl, yl);
        fixTimeCursor(*this, frame, Obs.data[current].time, xl);
    }
    frame->DrawAxes(painter, true, true, true);
    QPoint p1, p2;
    frame->GetArea(p1, p2);
    const QString mask = QString::number(ElMask, 'f', 0);
    const QString degree(QChar(0x00B0));
    const QString title = c == 0   ? tr("# OF SATELLITES / DOP (EL>=%1%2)").arg(mask, degree)
                          : c == 1 ? tr("# OF SATELLITES (EL>=%1%2)").arg(mask, degree)
                                   : tr("DOP (EL>=%1%2)").arg(mask, degree);
    frame->DrawTextAt(painter, QPoint(fontPixels(*this), (p1.y() + p2.y()) / 2), title, CColor[2], 0, 0, 90);
    if (!BtnSol1->isChecked()) return;

    const int n = static_cast<int>(x.size());
    for (int k = 0; k < 4; k++) {
        if (!dopShown(k)) continue;
        // Style bit 0 switches lines off, and styles from 2 on switch markers off: 0 draws both, 1
        // markers, 2 lines, 3 neither.
        if (!(PlotStyle & 1)) DrawTimeSeriesLine(frame, painter, x.data(), dops[k].data(), n, CColor[3], 0);
        if (!level || PlotStyle >= 2) continue;
        // Markers of one colour: drawn together as one by one.
        const int m = static_cast<int>(kept.markedX[k].size());
        frame->DrawMarkers(painter, kept.markedX[k].data(), kept.markedDop[k].data(), QVector<QColor>(m, MColor[k + 2]),
                           m, 0, MarkSize, 0);
    }
    if (showCount) {
        if (!(PlotStyle & 1)) DrawTimeSeriesLine(frame, painter, x.data(), count.data(), n, CColor[3], 1);
        if (level && PlotStyle < 2) {
            frame->DrawMarkers(painter, x.data(), count.data(), QVector<QColor>(n, MColor[1]), n, 0, MarkSize, 0);
        }
    }
    if (BtnShowTrack->isChecked() && current >= 0) {
        const double x0 = TimeToAxis(Obs.data[current].time);
        drawCursorLine(*this, frame, painter, x0);
        double dop[4];
        // Computed afresh for ObsIndex, because skipped epochs mean that a position in the kept
        // lists need not equal the epoch number.
        const int ns = plotting::epochDops(*this, ObsIndex, true, pairs, dop);
        for (int k = 0; k < 4; k++) {
            // A DOP of 0 was not computed, so it gets no marker; the satellite count below is
            // shown even at 0.
            if (dopShown(k) && dop[k] > 0.0) {
                frame->DrawMarker(painter, x0, dop[k], 0, MColor[k + 2], 2 * MarkSize + 2, 0);
            }
        }
        if (showCount) frame->DrawMarker(painter, x0, ns, 0, MColor[1], 2 * MarkSize + 2, 0);
        drawCursorTop(*this, frame, painter, x0);
    }
    // The hint is left out when only the count is shown and for predicted visibility, which comes
    // from two-line elements.
    if (!hasBroadcastOrbits(*this) && c != 1 && !SimObs) drawNoNavigationData(*this, frame, painter);
}

// ---------------------------------------------------------------- SNR and multipath

namespace {

// Points of one satellite in one panel.
struct PanelPoints {
    std::vector<double> x, y;
    std::vector<QColor> color;
    // Empties the three lists together, so that equal indices keep belonging to one point.
    void clear() {
        x.clear();
        y.clear();
        color.clear();
    }
    void add(double px, double py, const QColor& c) {
        x.push_back(px);
        y.push_back(py);
        color.push_back(c);
    }
};

// A kept panel series of one satellite: its line points and, apart where
// not all points get a marker, its markers.
struct KeptPanel {
    int sat = 0;
    std::vector<double> x, y;
    QVector<QColor> color;
    // While false, the line points double as markers and the second set of lists stays empty,
    // which avoids a copy in the usual case.
    bool markersApart = false;
    std::vector<double> mx, my;
    QVector<QColor> mcolor;
    void add(double px, double py, const QColor& c) {
        x.push_back(px);
        y.push_back(py);
        color.push_back(c);
    }
    // Markers only where keep(y) holds.
    template <class Keep>
    void splitMarkers(Keep keep) {
        // With values 40, 0, 42 and a test for positive values, the line keeps three points and
        // the markers become 40 and 42.
        markersApart = !std::all_of(y.begin(), y.end(), keep);
        if (!markersApart) return;
        for (size_t i = 0; i < y.size(); i++) {
            if (!keep(y[i])) continue;
            mx.push_back(x[i]);
            my.push_back(y[i]);
            mcolor.push_back(color[static_cast<int>(i)]);
        }
    }
    // The four accessors make the same choice, so coordinates, colours and count belong together.
    // Drawing code should go through them and not read mx or x directly.
    const double* markerX() const { return markersApart ? mx.data() : x.data(); }
    const double* markerY() const { return markersApart ? my.data() : y.data(); }
    const QVector<QColor>& markerColor() const { return markersApart ? mcolor : color; }
    int markerCount() const { return static_cast<int>(markersApart ? mx.size() : x.size()); }
};

// What the points of the SNR/multipath plots are made from, besides the
// observation data itself.
struct ObsPointsKey {
    int generation = -1;
    const satobs_t* data = nullptr;
    int n = 0;
    // Epochs limit the points per satellite, and directions and slots show whether elevation and
    // multipath are there at all.
    size_t epochs = 0, directions = 0, mpSlots = 0;
    QByteArray code;
    double elMask = 0.0;
    int simObs = 0, timeLabel = 0, week = 0;
    int satMask[MAX_SAT] = {}, satSel[MAX_SAT] = {};
    // Stored as plain numbers, so comparing the sixteen colours is cheap.
    QRgb colors[16] = {};
    bool operator==(const ObsPointsKey& o) const {
        return generation == o.generation && data == o.data && n == o.n && epochs == o.epochs &&
               directions == o.directions && mpSlots == o.mpSlots && code == o.code && elMask == o.elMask &&
               simObs == o.simObs && timeLabel == o.timeLabel && week == o.week &&
               std::equal(satMask, satMask + MAX_SAT, o.satMask) && std::equal(satSel, satSel + MAX_SAT, o.satSel) &&
               std::equal(colors, colors + 16, o.colors);
    }
};

}  // namespace

struct Plot::KeptObsPoints {
    ObsPointsKey key;
    // Over time: SNR, multipath, elevation; against elevation: SNR,
    // multipath. Satellites in number order, those with no points left out.
    std::vector<KeptPanel> panels[3];
    // Sums over the values that count for the statistics, per panel. Mean and RMS are worked out
    // when drawing, where a count of 0 has to be excluded first.
    double sum[3] = {}, sumSquares[3] = {};
    int count[3] = {};
};

// Points for the signal plots, kept separately per kind: 0 over time with three panels, 1 against
// elevation with two. The drawing functions hold the returned reference during a whole drawing, so
// they call this once each.
const Plot::KeptObsPoints& Plot::ObsPoints(int kind) {
    ObsPointsKey key;
    key.generation = ObsGeneration;
    key.data = Obs.data;
    key.n = Obs.n;
    key.epochs = IndexObs.size();
    key.directions = El.size();
    key.mpSlots = Mp.size();
    key.code = plotting::selectedSignalCode(ObsType2, false);
    key.elMask = ElMask;
    key.simObs = SimObs;
    // Plots against elevation have no time axis. Fixed zeros keep a change of label format from
    // rebuilding them.
    key.timeLabel = kind == 0 ? TimeLabel : 0;
    key.week = kind == 0 ? Week : 0;
    std::copy(SatMask, SatMask + MAX_SAT, key.satMask);
    std::copy(SatSel, SatSel + MAX_SAT, key.satSel);
    for (int i = 0; i < 16; i++) key.colors[i] = MColor[i].rgba();
    std::shared_ptr<KeptObsPoints>& kept = KeptObsPointsList[kind];
    // While directions or multipath are being recomputed the data are not
    // settled: such points are not kept.
    if (kept && kept->key == key && !DerivingData) return *kept;
    kept = std::make_shared<KeptObsPoints>();
    kept->key = key;
    const QByteArray& code = key.code;
    const int nobs = static_cast<int>(IndexObs.size());
    // Without epochs the panels stay empty; the drawing loops run over their sizes.
    if (nobs <= 0) return *kept;
    const plotting::SatelliteObservations bySat(Obs);
    if (kind == 0) {
        const std::vector<double> axis = observationAxis(*this);
        for (int k = 0; k < 3; k++) {
            for (int sat = 1; sat <= MAX_SAT; sat++) {
                if (!satellitePasses(*this, sat)) continue;
                KeptPanel points;
                points.sat = sat;
                for (const int i : bySat.of(sat)) {
                    const int j = matchingSlot(Obs.data[i], code);
                    // The satellite did not deliver the chosen signal at this epoch, so the panel
                    // has no point there.
                    if (j < 0) continue;
                    double value;
                    QColor color;
                    if (!signalPanelPoint(*this, k, i, j, &value, &color)) continue;
                    // At most as many points per satellite as there are entries in IndexObs.
                    if (static_cast<int>(points.x.size()) < nobs) points.add(axis[static_cast<size_t>(i)], value, color);
                }
                for (const double v : points.y) {
                    // Zeros mean a missing value and would pull the mean towards 0.
                    if (v == 0.0) continue;
                    kept->sum[k] += v;
                    kept->sumSquares[k] += v * v;
                    kept->count[k]++;
                }
                // Strength and elevation are marked only when positive. Multipath can be negative
                // and is left whole; its missing values were already dropped by signalPanelPoint.
                if (k != 1) points.splitMarkers([](double v) { return v > 0.0; });
                kept->panels[k].push_back(std::move(points));
            }
        }
        return *kept;
    }
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!satellitePasses(*this, sat)) continue;
        KeptPanel points[2];
        for (const int i : bySat.of(sat)) {
            const satobs_t& o = Obs.data[i];
            const int j = matchingSlot(o, code);
            const double el = El[static_cast<size_t>(i)];
            // Elevation is the horizontal axis here, so observations at or below the horizon have
            // no place on it.
            if (j < 0 || el <= 0.0) continue;
            const double e = el * R2D;
            const QColor color = el < ElMask * D2R ? MColor[0] : MColor[4];
            const double snr = o.snr[j] * 0.25, mp = multipathOf(*this, j, i);
            if (snr > 0.0 && static_cast<int>(points[0].x.size()) < nobs) points[0].add(e, snr, color);
            // Statistics take computed multipath from the elevation limit upwards, although points
            // below the limit are still plotted, in the mask colour.
            if (mp != 0.0 && el >= ElMask * D2R) {
                kept->sum[1] += mp;
                kept->sumSquares[1] += mp * mp;
                kept->count[1]++;
            }
            // Signals without multipath plot at 0.
            if (static_cast<int>(points[1].x.size()) < nobs) points[1].add(e, mp, color);
        }
        for (int j = 0; j < 2; j++) {
            points[j].sat = sat;
            // Both panels receive an entry for each satellite that passes, even an empty one. The
            // same index therefore means the same satellite in both, which DrawSnrE relies on when
            // it draws them in turn.
            kept->panels[j].push_back(std::move(points[j]));
        }
    }
    return *kept;
}

// Draws strength, multipath and elevation over time in up to three stacked frames. The axes come
// first, then the series as kept images, then the cursor with the current values, and the panel
// titles last so that nothing covers them.
void Plot::DrawSnr(QPainter& painter, int level) {
    trace_log(3, "DrawSnr: level=%d\n", level);
    const QByteArray code = plotting::selectedSignalCode(ObsType2, false);
    // -1 as well when tracking is switched off, so hasT0 alone decides about the cursor below.
    const int current = BtnShowTrack->isChecked() ? currentEpochStart(*this) : -1;
    const bool hasT0 = current >= 0;
    const gnsstime_t t0 = hasT0 ? Obs.data[current].time : gnsstime_t{0, 0.0};

    if (hasT0 && fixedTimeCursor(*this)) {
        double xl[2], yl[2];
        // The span is read from the first frame and applied to all three, which keeps their time
        // axes aligned.
        StackFrames[0]->GetLimits(xl, yl);
        for (ChartFrame* f : StackFrames) fixTimeCursor(*this, f, t0, xl);
    }
    QPushButton* buttons[3] = {BtnOn1, BtnOn2, BtnOn3};
    int last = -1;
    for (int k = 0; k < 3; k++) {
        // The lowest panel shown carries the time labels; the ones above it get the variant for
        // inner panels.
        if (buttons[k]->isChecked()) last = k;
    }
    for (int k = 0; k < 3; k++) {
        if (!buttons[k]->isChecked()) continue;
        ChartFrame* f = StackFrames[k];
        f->LabelPosX = k == last ? (TimeLabel ? 6 : 1) : (TimeLabel ? 5 : 0);
        f->TimeLabelWeek = Week;
        f->DrawAxes(painter, ShowLabel, ShowLabel, true);
    }

    const QString titles[3] = {tr("SNR"), tr("Multipath"), tr("Elevation")};
    const QString units[3] = {QStringLiteral("dBHz"), QStringLiteral("m"), QString(QChar(0x00B0))};
    const int nobs = static_cast<int>(IndexObs.size());
    if (nobs > 0 && BtnSol1->isChecked()) {
        const KeptObsPoints& kept = ObsPoints(0);
        const double x0 = hasT0 ? TimeToAxis(t0) : 0.0;
        // The current epoch's observations in satellite order.
        std::vector<int> atT0;
        if (hasT0) {
            for (int i = 0; i < Obs.n; i++) {
                // Compares times over the whole data set, so it does not depend on the epoch
                // index.
                if (gnsstime_diff(Obs.data[i].time, t0) == 0.0) atT0.push_back(i);
            }
            // A stable sort keeps the data order among records of the same satellite.
            std::stable_sort(atT0.begin(), atT0.end(),
                             [this](int a, int b) { return Obs.data[a].sat < Obs.data[b].sat; });
        }
        // Panel k's series (lines and markers of satellites [first, end)) on frame f.
        const auto drawSatellites = [this, &kept, level](int k, QPainter& c, ChartFrame* f, size_t first, size_t end) {
            // A dragged view's lines are drawn the fast way.
            f->FastLines = !level;
            for (size_t s = first; s < end && s < kept.panels[k].size(); s++) {
                const KeptPanel& points = kept.panels[k][s];
                const int n = static_cast<int>(points.x.size());
                // At level 0 the lines are drawn whatever the style, since the markers are left
                // out there and a markers-only style would show nothing.
                if (!level || !(PlotStyle & 1)) {
                    // Splits the line where neighbouring values differ by more than 30, so that no
                    // stroke bridges the jump. Values 40, 45, 80 give the runs 40 to 45 and 80
                    // alone.
                    for (int s = 0; s < n;) {
                        int e = s + 1;
                        while (e < n && std::fabs(points.y[static_cast<size_t>(e)] - points.y[static_cast<size_t>(e) - 1]) <= 30.0) e++;
                        DrawTimeSeriesLine(f, c, points.x.data() + s, points.y.data() + s, e - s, CColor[3], 0);
                        s = e;
                    }
                }
                // The line may have changed the pen style, and markers need a solid outline.
                solidPen(c);
                if (level && PlotStyle < 2) {
                    f->DrawMarkers(c, points.markerX(), points.markerY(), points.markerColor(), points.markerCount(),
                                   0, MarkSize, 0);
                }
            }
            // Switched back because the axes and the cursor are drawn on the same frame.
            f->FastLines = false;
        };
        const auto drawSeries = [&kept, &drawSatellites](int k, QPainter& c, ChartFrame* f) {
            drawSatellites(k, c, f, 0, kept.panels[k].size());
        };
        const auto seriesOptions = [this, level](int k) {
            // Whatever changes the series image besides the kept points has to be listed here, or
            // an outdated image would be laid over the plot.
            return std::vector<double>{static_cast<double>(k), static_cast<double>(level),
                                       static_cast<double>(PlotStyle), static_cast<double>(MarkSize),
                                       static_cast<double>(CColor[3].rgba())};
        };
        // The panels' series images drawn at once, laid over in turn below.
        std::vector<SeriesJob> jobs;
        for (int k = 0; k < 3; k++) {
            if (!buttons[k]->isChecked()) continue;
            // Key, options and margin have to agree with the DrawSeriesLayer call below, so that
            // it finds the image prepared here. The margin leaves room for markers that reach over
            // the frame's edge.
            jobs.push_back({k, StackFrames[k], KeptObsPointsList[0], seriesOptions(k), 2 * MarkSize + 8,
                            [&drawSeries, k](QPainter& c, ChartFrame* f) { drawSeries(k, c, f); },
                            kept.panels[k].size(), [&kept, k](size_t s) { return kept.panels[k][s].x.size(); },
                            [&drawSatellites, k](QPainter& c, ChartFrame* f, size_t first, size_t end) {
                                drawSatellites(k, c, f, first, end);
                            }});
        }
        PrepareSeriesLayers(painter, jobs);
        // The cursor runs through all panels, but its top marks belong on the uppermost one shown.
        bool cursorTopDrawn = false;
        for (int k = 0; k < 3; k++) {
            if (!buttons[k]->isChecked()) continue;
            ChartFrame* f = StackFrames[k];
            const double sum = kept.sum[k], sumSquares = kept.sumSquares[k];
            const int count = kept.count[k];
            std::vector<double> heldValue;
            std::vector<QColor> heldColor;
            for (const int i : atT0) {
                const satobs_t& o = Obs.data[i];
                if (!satellitePasses(*this, o.sat)) continue;
                const int j = matchingSlot(o, code);
                if (j < 0) continue;
                double value;
                QColor color;
                if (!signalPanelPoint(*this, k, i, j, &value, &color)) continue;
                // Limits the current values to one per possible satellite.
                if (heldValue.size() >= MAX_SAT) break;
                heldValue.push_back(value);
                heldColor.push_back(color);
            }
            DrawSeriesLayer(k, {f}, painter, KeptObsPointsList[0], seriesOptions(k), 2 * MarkSize + 8,
                            [&](QPainter& c) { drawSeries(k, c, f); });
            QPoint p1, p2;
            f->GetArea(p1, p2);
            const QPoint topRight(p2.x() - 8, p1.y() + 3);
            // The statistics share their corner with the current value, so they appear only while
            // tracking is off. The count test prevents a division by zero.
            if (level && k == 1 && count > 0 && ShowStats && !BtnShowTrack->isChecked()) {
                DrawOutlinedLabel(f, painter, topRight,
                                  QStringLiteral("AVE=%1m RMS=%2m")
                                      .arg(sum / count, 0, 'f', 4)
                                      .arg(std::sqrt(sumSquares / count), 0, 'f', 4),
                                  2, 2);
            }
            if (hasT0) {
                drawCursorLine(*this, f, painter, x0);
                if (!cursorTopDrawn) drawCursorTop(*this, f, painter, x0);
                cursorTopDrawn = true;
                int shown = 0;
                for (size_t h = 0; h < heldValue.size(); h++) {
                    // Strength and elevation of 0 or less are missing values; multipath is shown
                    // with either sign.
                    if (!(heldValue[h] > 0.0 || k == 1)) continue;
                    // A disc in the background colour, 2 larger than the marker, sets it off from
                    // the lines behind it.
                    f->DrawMarker(painter, x0, heldValue[h], 0, CColor[0], 2 * MarkSize + 4, 0);
                    f->DrawMarker(painter, x0, heldValue[h], 0, heldColor[h], 2 * MarkSize + 2, 0);
                    shown++;
                }
                // A number is shown only if one satellite is concerned; with several it would be
                // unclear whose value it is. Multipath gets four decimals, the others one.
                if (heldValue.size() == 1 && shown == 1) {
                    DrawOutlinedLabel(f, painter, topRight,
                                      QStringLiteral("%1 %2").arg(heldValue[0], 0, 'f', k == 1 ? 4 : 1).arg(units[k]), 2, 2);
                }
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        if (!buttons[k]->isChecked()) continue;
        QPoint p1, p2;
        StackFrames[k]->GetArea(p1, p2);
        DrawOutlinedLabel(StackFrames[k], painter, p1 + QPoint(5, 3), QStringLiteral("%1 (%2)").arg(titles[k], units[k]),
                          1, 2);
    }
}

// Draws strength and multipath against elevation in up to two frames. Unlike DrawSnr it sets the
// axis limits on each drawing, so they follow MaxMP. Nothing is drawn when both panels are off.
void Plot::DrawSnrE(QPainter& painter, int level) {
    trace_log(3, "DrawSnrE: level=%d\n", level);
    const QByteArray code = plotting::selectedSignalCode(ObsType2, false);
    const bool shown[2] = {BtnOn1->isChecked(), BtnOn2->isChecked()};
    if (!shown[0] && !shown[1]) return;
    // The lower panel shown carries the elevation labels and the axis title.
    const int last = shown[1] ? 1 : 0;
    const int px = fontPixels(*this);
    const double ranges[2][2] = {{10.0, 65.0}, {-MaxMP, MaxMP}};
    const QString titles[2] = {tr("SNR (dBHz)"), tr("Multipath (m)")};
    for (int j = 0; j < 2; j++) {
        if (!shown[j]) continue;
        ChartFrame* f = SnrElFrames[j];
        f->LabelPosX = j == last ? 1 : 0;
        f->LabelPosY = 1;
        // The lower limit lies slightly below 0, so that the 0 mark falls inside the range.
        const double xl[2] = {-0.001, 90.0};
        f->SetLimits(xl, ranges[j]);
        f->SetTickStep(0.0, 0.0);
        f->DrawAxes(painter, true, true, true);
        QPoint p1, p2;
        f->GetArea(p1, p2);
        f->DrawTextAt(painter, QPoint(px, (p1.y() + p2.y()) / 2), titles[j], CColor[2], 0, 0, 90);
        if (j == last) {
            f->DrawTextAt(painter, p2 - QPoint(8, 6), tr("Elevation ( %1 )").arg(QChar(0x00B0)), CColor[2], 2, 1, 0);
        }
    }

    const int current = BtnShowTrack->isChecked() ? currentEpochStart(*this) : -1;
    const gnsstime_t t0 = current >= 0 ? Obs.data[current].time : gnsstime_t{0, 0.0};
    const int nobs = static_cast<int>(IndexObs.size());
    double sum = 0.0, sumSquares = 0.0;
    int count = 0;
    // Current-epoch points are collected here and drawn after the series, which would otherwise
    // cover them.
    PanelPoints held[2];
    if (nobs > 0 && BtnSol1->isChecked()) {
        const KeptObsPoints& kept = ObsPoints(1);
        sum = kept.sum[1];
        sumSquares = kept.sumSquares[1];
        count = kept.count[1];
        if (current >= 0) {
            // The current epoch's observations in satellite order.
            std::vector<int> atT0;
            for (int i = 0; i < Obs.n; i++) {
                if (gnsstime_diff(Obs.data[i].time, t0) == 0.0) atT0.push_back(i);
            }
            std::stable_sort(atT0.begin(), atT0.end(),
                             [this](int a, int b) { return Obs.data[a].sat < Obs.data[b].sat; });
            for (const int i : atT0) {
                const satobs_t& o = Obs.data[i];
                if (!satellitePasses(*this, o.sat)) continue;
                const int j = matchingSlot(o, code);
                const double el = El[static_cast<size_t>(i)];
                if (j < 0 || el <= 0.0) continue;
                const double e = el * R2D;
                const double snr = o.snr[j] * 0.25, mp = multipathOf(*this, j, i);
                // Adds a value unless its colour is black, the sign for hidden observations, or
                // the list has reached one entry per possible satellite.
                const auto hold = [&](PanelPoints& list, double value) {
                    if (list.x.size() >= static_cast<size_t>(MAX_SAT)) return;
                    const QColor c = ObsColor(o, Az[static_cast<size_t>(i)], el);
                    if (c != Qt::black) list.add(e, value, c);
                };
                if (snr > 0.0) hold(held[0], snr);
                // The series plots a missing multipath at 0, but the current epoch gets no marker
                // for it.
                if (mp != 0.0) hold(held[1], mp);
            }
        }
        // Draws one satellite on one panel. The frame is passed in and not taken from SnrElFrames,
        // because PrepareSharedRowLayer calls this with frames and painters of its own, on other
        // threads. It must therefore change nothing but what it is given.
        const auto drawOn = [this, &kept, level](QPainter& c, ChartFrame* f, int j, size_t s) {
            const KeptPanel& pts = kept.panels[j][s];
            const int n = static_cast<int>(pts.x.size());
            if (!level || !(PlotStyle & 1)) {
                // A dragged view's lines are drawn the fast way.
                f->FastLines = !level;
                DrawTimeSeriesLine(f, c, pts.x.data(), pts.y.data(), n, CColor[3], 0);
                f->FastLines = false;
            }
            if (level && PlotStyle < 2) {
                solidPen(c);
                f->DrawMarkers(c, pts.x.data(), pts.y.data(), pts.color, n, 0, MarkSize, 0);
            }
        };
        // The ordinary path, which draws straight onto the window's frames.
        const auto drawSatellite = [&](QPainter& c, int j, size_t s) { drawOn(c, SnrElFrames[j], j, s); };
        // The satellites in turn on both panels (the panels share their
        // border row), from one kept image.
        std::vector<ChartFrame*> frames;
        for (int j = 0; j < 2; j++) {
            if (shown[j]) frames.push_back(SnrElFrames[j]);
        }
        // Here the set of panels shown is part of the options, because a single image holds both
        // panels.
        const std::vector<double> options{static_cast<double>(shown[0]), static_cast<double>(shown[1]),
                                          static_cast<double>(level),    static_cast<double>(PlotStyle),
                                          static_cast<double>(MarkSize), static_cast<double>(CColor[3].rgba())};
        // With a single panel there is no shared border row, so the ordinary drawing below is
        // enough.
        if (shown[0] && shown[1]) {
            // Each panel's satellites on threads of their own (a translucent
            // marker on the shared rows shows there and is drawn the
            // ordinary way).
            if (CColor[3].alpha() == 255) {
                PrepareSharedRowLayer(painter, 3, SnrElFrames, KeptObsPointsList[1], options, 2 * MarkSize + 8,
                                      kept.panels[0].size(), drawOn,
                                      [&kept](const ChartFrame* f, int j, size_t s, int& top, int& bottom) {
                                          // Rows grow as values fall.
                                          const KeptPanel& pts = kept.panels[j][s];
                                          // No points, so this satellite touches no rows on this
                                          // panel.
                                          if (pts.y.empty()) return false;
                                          double low = pts.y[0], high = pts.y[0];
                                          for (const double v : pts.y) {
                                              if (std::isnan(v)) {
                                                  // A NaN cannot be ordered, so the true extent is
                                                  // unknown and the satellite is taken to touch all
                                                  // rows. Halving the limits leaves room to add a
                                                  // margin without overflow.
                                                  top = std::numeric_limits<int>::min() / 2;
                                                  bottom = std::numeric_limits<int>::max() / 2;
                                                  return true;
                                              }
                                              low = std::min(low, v);
                                              high = std::max(high, v);
                                          }
                                          QPoint p;
                                          // Only the row is used, so the first point's x serves
                                          // for both ends. Values 20 to 50 give the row of 50 as
                                          // top and that of 20 as bottom.
                                          f->PosToPixel(pts.x[0], high, p);
                                          top = p.y();
                                          f->PosToPixel(pts.x[0], low, p);
                                          bottom = p.y();
                                          return true;
                                      },
                                      [&kept](size_t s) { return kept.panels[0][s].x.size() + kept.panels[1][s].x.size(); });
            }
        }
        DrawSeriesLayer(3, frames, painter, KeptObsPointsList[1], options, 2 * MarkSize + 8, [&](QPainter& c) {
                            // Satellite by satellite and then panel by panel: on the border row
                            // shared by both panels a later satellite covers an earlier one, so
                            // exchanging the loops would change the picture there.
                            for (size_t s = 0; s < kept.panels[0].size(); s++) {
                                for (int j = 0; j < 2; j++) {
                                    if (shown[j]) drawSatellite(c, j, s);
                                }
                            }
                        });
    }
    if (current >= 0 && BtnSol1->isChecked()) {
        for (int j = 0; j < 2; j++) {
            if (!shown[j]) continue;
            ChartFrame* f = SnrElFrames[j];
            for (size_t h = 0; h < held[j].x.size(); h++) {
                const double x = held[j].x[h], y = held[j].y[h];
                // Background disc, ring and coloured disc, from large to small, so each leaves a
                // rim of the one before visible.
                f->DrawMarker(painter, x, y, 0, CColor[0], 2 * MarkSize + 8, 0);
                f->DrawMarker(painter, x, y, 1, CColor[2], 2 * MarkSize + 6, 0);
                f->DrawMarker(painter, x, y, 0, held[j].color[h], 2 * MarkSize + 2, 0);
            }
        }
    }
    if (ShowStats) {
        // The station lines go to the upper panel shown; with strength switched off that is the
        // multipath panel.
        ChartFrame* first = SnrElFrames[shown[0] ? 0 : 1];
        QPoint p1, p2;
        first->GetArea(p1, p2);
        QPoint p = p1 + QPoint(8, 6);
        for (const QString& line : stationLines(*this)) {
            DrawOutlinedLabel(first, painter, p, line, 1, 2);
            p.ry() += static_cast<int>(1.5 * px);
        }
        // Uses the multipath sums of ObsPoints(1), so just values from the elevation limit upwards
        // count. Hidden while tracking, as in DrawSnr.
        if (shown[1] && count > 0 && !BtnShowTrack->isChecked()) {
            SnrElFrames[1]->GetArea(p1, p2);
            DrawOutlinedLabel(SnrElFrames[1], painter, QPoint(p2.x() - 8, p1.y() + 6),
                              QStringLiteral("AVE=%1m RMS=%2m")
                                  .arg(sum / count, 0, 'f', 4)
                                  .arg(std::sqrt(sumSquares / count), 0, 'f', 4),
                              2, 2);
        }
    }
}
