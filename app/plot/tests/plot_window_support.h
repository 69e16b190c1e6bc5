// Helpers of the plot window's tests: a window with its options file in a
// temporary folder, a log of its ten signals, a snapshot of its widgets and
// small solution and observation records.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "test_data.h"

// Texts in test messages as text, not as UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace plot_test {

// A plot window whose options file is `folder`/plot.ini, read afresh (so
// defaults unless the test wrote that file first), with a command line of
// no options for its first show.
std::unique_ptr<Plot> makePlot(const vexal::testing::TempDir& folder);

// Names of the window's signals in the order they were emitted.
class SignalLog {
public:
    explicit SignalLog(Plot* plot);
    int count(const QString& name) const { return names.count(name); }
    // Position of the first emission of a signal, -1 when none.
    int first(const QString& name) const { return names.indexOf(name); }
    void clear() { names.clear(); }

    QStringList names;
    QString status;          // last StatusBarUpdated text
    QStringList plotTypes;   // last PlotTypeListUpdated list
    QStringList satellites;  // last SatelliteListUpdated list
};

// Every widget's name with its enabled, visible, checked and text states,
// the combo boxes' entries and the window title: equal snapshots, unchanged
// widgets.
QStringList widgetSnapshot(const Plot& plot);

// Drags files over the window and drops them there (as the window system
// would deliver them); true when the window accepted the drag.
bool dropFiles(Plot& plot, const QStringList& files);

// Runs the event loop until both readers of the window are idle and no
// loading mark is left (or the time-out passes).
bool waitIdle(Plot& plot, int timeoutMs = 60000);

// Sets the process's time zone (TZ) for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    bool hadOld = false;
    std::string previous;
};

// GPS time of a calendar date.
gnsstime_t gpst(int year, int month, int day, int hour, int minute, double second);

// Appends one solution (ECEF position, or an east/north/up baseline for
// type 1) to a buffer.
void addSolution(solbuf_t* buf, gnsstime_t time, const double* position, int status, int type = 0);
void addSolution(plotsolbuf_t* buf, gnsstime_t time, const double* position, int status, int type = 0);

// ECEF of a geodetic position (degrees, metres), closed form on WGS 84.
void ecefFromGeodetic(double latDeg, double lonDeg, double height, double* ecef);

// Runs `action` on the next modal dialog of class T once it is shown (from
// inside that dialog's event loop, so the action may open further modal
// dialogs and must end it). Gives up, failing the test, after `timeoutMs`.
template <class T>
void whenModal(std::function<void(T*)> action, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto* waited = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, timeoutMs] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        *waited += timer->interval();
        if ((!dialog || !dialog->isVisible()) && *waited < timeoutMs) return;
        timer->stop();
        timer->deleteLater();
        delete waited;
        if (!dialog || !dialog->isVisible()) {
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " opened";
            return;
        }
        action(dialog);
    });
    timer->start(10);
}

}  // namespace plot_test
