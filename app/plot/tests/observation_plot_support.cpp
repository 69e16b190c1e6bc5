/*
 * Puts observations into a Plot window, draws them and gives the tests something to compare with.
 * Data arrives either through the window's own RINEX reading or by writing its fields directly.
 * preparePlot then sets the surface size and the plot type, and it has to run before the two
 * render functions, which take their size from the Disp widget. The recorded primitives are
 * narrowed down by kind, colour or text prefix. readRinex2 does not use the window at all, so its
 * values can serve as an independent reference.
 */
#include "observation_plot_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "derived_observations.h"
#include "plot_window_support.h"

namespace plot_test {

void setReceiverAtN2(Plot& plot) {
    plot.RcvPos = 1;
    // The constants are in degrees, the window's position in radians; the height goes in
    // unchanged.
    plot.OOPos[0] = kN2LatDeg * M_PI / 180.0;
    plot.OOPos[1] = kN2LonDeg * M_PI / 180.0;
    plot.OOPos[2] = kN2Height;
}

bool loadObservations(Plot& plot, const QStringList& files) {
    plot.ReadObsRnx(files);
    // The count is read only once the window is idle. A file without usable records gives false
    // just like a timeout.
    return waitIdle(plot) && plot.Obs.n > 0;
}

void setObservationRecords(Plot& plot, const std::vector<satobs_t>& records, const std::vector<double>& az,
                           const std::vector<double>& el, const std::vector<std::vector<double>>& mp) {
    // Clearing comes first because the lines below overwrite the array pointer and counts without
    // looking at the old ones.
    plot.ClearObsData();
    const int n = static_cast<int>(records.size());
    // At least one element, since calloc may return null for a size of 0. An empty list thus has
    // an array but n = nmax = 0.
    plot.Obs.data = static_cast<satobs_t*>(std::calloc(static_cast<size_t>(std::max(n, 1)), sizeof(satobs_t)));
    for (int i = 0; i < n; i++) plot.Obs.data[i] = records[static_cast<size_t>(i)];
    plot.Obs.n = plot.Obs.nmax = n;
    plot.Az = az;
    plot.El = el;
    plot.Mp = mp;
    plot.IndexObs.clear();
    // Start index of each epoch, closed by n below, so epoch k spans IndexObs[k] up to IndexObs[k
    // + 1]. Epochs of 3 and 2 records give 0, 3, 5. Unsorted records would split one epoch into
    // several.
    for (int i = 0; i < n; i = plotting::epochEnd(plot.Obs.data, n, i)) plot.IndexObs.push_back(i);
    plot.IndexObs.push_back(n);
    // Without records, element 0 is only zero filler and its time means nothing.
    if (n > 0) gnsstime_to_gpsweek(plot.Obs.data[0].time, &plot.Week);
    plot.ObsIndex = 0;
    plot.BtnSol1->setChecked(true);
    plot.UpdateSatList();
    plot.UpdateObsType();
}

void preparePlot(Plot& plot, int type, int w, int h) {
    plot.Disp->setFixedSize(w, h);
    plot.UpdateSize();
    plot.UpdateType(type);
    plot.FitTime();
}

QImage renderImage(Plot& plot) {
    QImage image(plot.Disp->width(), plot.Disp->height(), QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so whatever the plot does not paint would be random.
    image.fill(plot.CColor[0]);
    QPainter painter(&image);
    plot.RenderPlot(painter);
    return image;
}

QVector<Drawn> renderRecorded(Plot& plot) {
    RecordingDevice device(plot.Disp->width(), plot.Disp->height());
    {
        QPainter painter(&device);
        plot.RenderPlot(painter);
    }
    return device.drawn();
}

QVector<Drawn> drawnOf(const QVector<Drawn>& drawn, Drawn::Kind kind, const QColor& color) {
    QVector<Drawn> out;
    for (const Drawn& d : drawn) {
        // A default QColor is invalid and so matches primitives of any colour.
        if (d.kind == kind && (!color.isValid() || d.color == color)) out.append(d);
    }
    return out;
}

QStringList textsStartingWith(const QVector<Drawn>& drawn, const QString& prefix) {
    QStringList out;
    for (const Drawn& d : drawn) {
        if (d.kind == Drawn::Text && d.text.startsWith(prefix)) out << d.text;
    }
    out.removeDuplicates();
    return out;
}

std::string joined(const QStringList& texts) { return texts.join(QStringLiteral(" | ")).toStdString(); }

// The index returned also addresses value and lli of each record.
int Rinex2File::type(const std::string& name) const {
    for (size_t i = 0; i < types.size(); i++) {
        if (types[i] == name) return static_cast<int>(i);
    }
    return -1;
}

Rinex2File readRinex2(const std::string& path) {
    Rinex2File file;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("# / TYPES OF OBSERV") != std::string::npos) {
            const int n = std::stoi(line.substr(0, 6));
            // Each type takes six columns with its two-letter code at the end: offsets 10, 16, 22
            // and so on, at most nine on a line.
            for (int k = 0; k < n && k < 9; k++) file.types.push_back(line.substr(10 + 6 * static_cast<size_t>(k), 2));
        }
        if (line.find("END OF HEADER") != std::string::npos) break;
    }
    const size_t types = file.types.size();
    // Five values fit on a line, rounded up: 5 types take one line, 6 take two.
    const size_t lines = (types + 4) / 5;
    while (std::getline(in, line)) {
        // The satellite count ends at column 32, so a shorter line cannot be an epoch line.
        if (line.size() < 32) continue;
        const int year = std::stoi(line.substr(1, 2)), month = std::stoi(line.substr(4, 2)),
                  day = std::stoi(line.substr(7, 2)), hour = std::stoi(line.substr(10, 2)),
                  minute = std::stoi(line.substr(13, 2));
        const double second = std::stod(line.substr(15, 11));
        const int count = std::stoi(line.substr(29, 3));
        std::string sats = line.substr(32, 36);
        // A line lists 12 satellites of three characters each. 24 satellites need one continuation
        // line, 25 need two.
        for (int k = 12; k < count; k += 12) {
            std::getline(in, line);
            sats += line.substr(32, 36);
        }
        const gnsstime_t t = gnsstime_from_calendar(
            calendar_t{2000.0 + year, double(month), double(day), double(hour), double(minute), second});
        for (int s = 0; s < count; s++) {
            Rinex2Record r;
            r.time = t;
            // The + 1 skips the system letter: "G05" gives 5.
            r.prn = std::stoi(sats.substr(3 * static_cast<size_t>(s) + 1, 2));
            r.value.assign(types, 0.0);
            r.lli.assign(types, 0);
            for (size_t l = 0; l < lines; l++) {
                std::getline(in, line);
                // The carriage return must go before the padding, or it would land inside a field.
                // Padding to 80 columns turns omitted trailing fields into blank ones, which keep
                // the value 0.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                line.resize(80, ' ');
                for (size_t k = 5 * l; k < types && k < 5 * l + 5; k++) {
                    // A field is 14 columns of value, then the LLI digit, then one column that is
                    // not read. Type 6 is on the second line (l = 1) at offset 16 * (6 - 5) = 16.
                    const std::string field = line.substr(16 * (k - 5 * l), 16);
                    const std::string value = field.substr(0, 14);
                    if (value.find_first_not_of(' ') != std::string::npos) r.value[k] = std::stod(value);
                    if (field[14] != ' ') r.lli[k] = field[14] - '0';
                }
            }
            file.records.push_back(r);
        }
    }
    return file;
}



}  // namespace plot_test
