// Helpers of the observation plot, overlay and export tests: observations
// put into a window (read from RINEX or made in the test), rendering of one
// plot type into an image or a recording, the test's own reading of RINEX 2
// observation text, and the primitives of a recording by kind and colour.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "plot/plot.h"
#include "plot_test_support.h"

namespace plot_test {

// README coordinates of pillar N2 as the window's receiver position
// (latitude, longitude in radians, height).
void setReceiverAtN2(Plot& plot);

// Reads RINEX observation files into the window and waits for the take-over.
bool loadObservations(Plot& plot, const QStringList& files);

// Replaces the window's observations with records made by the test (sorted
// by time), their directions (rad) and multipath (six slots, optional): the
// epochs, the satellite list and the observation types follow, all
// satellites are selected and the first layer button is on.
void setObservationRecords(Plot& plot, const std::vector<satobs_t>& records, const std::vector<double>& az,
                           const std::vector<double>& el, const std::vector<std::vector<double>>& mp = {});

// Lays the window's frames out for a drawing surface of w x h and selects
// plot type `type` (its ranges and the time span of the data).
void preparePlot(Plot& plot, int type, int w, int h);
// The current plot type painted onto an image of the prepared size, filled
// with the background colour first.
QImage renderImage(Plot& plot);
// The current plot type painted onto a recording device of the prepared size.
QVector<Drawn> renderRecorded(Plot& plot);

// Primitives of a kind (and colour, when valid) of a recording.
QVector<Drawn> drawnOf(const QVector<Drawn>& drawn, Drawn::Kind kind, const QColor& color = QColor());
// Texts of a recording that begin with a prefix, each once (an outlined
// text is drawn five times).
QStringList textsStartingWith(const QVector<Drawn>& drawn, const QString& prefix);
// Texts joined with " | ", for comparisons that print.
std::string joined(const QStringList& texts);

// The test's own reading of a RINEX 2 GPS observation file: one record per
// satellite and epoch with every observation type's value and LLI digit
// (0 when blank).
struct Rinex2Record {
    gnsstime_t time;
    int prn;
    std::vector<double> value;
    std::vector<int> lli;
};
struct Rinex2File {
    std::vector<std::string> types;  // "C1", "L1", ...
    std::vector<Rinex2Record> records;
    int type(const std::string& name) const;  // index, -1 when absent
};
Rinex2File readRinex2(const std::string& path);

}  // namespace plot_test
