// Helpers of the plot window's tests: a window with its options file in a
// temporary folder, a log of its ten signals, a snapshot of its widgets and
// small solution and observation records.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "test_data.h"
#include "time_zone.h"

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
using vexal::testing::TimeZone;

// GPS time of a calendar date.
gnsstime_t gpst(int year, int month, int day, int hour, int minute, double second);

// Appends one solution (ECEF position, or an east/north/up baseline for
// type 1) to a buffer.
void addSolution(solbuf_t* buf, gnsstime_t time, const double* position, int status, int type = 0);
void addSolution(plotsolbuf_t* buf, gnsstime_t time, const double* position, int status, int type = 0);

// ECEF of a geodetic position (degrees, metres), closed form on WGS 84.
void ecefFromGeodetic(double latDeg, double lonDeg, double height, double* ecef);

// The modal dialogs now shown.
QList<QWidget*> shownModalDialogs();

// Rejects every shown modal dialog so that each exec() returns (a test may
// fail; it may not hang).
void rejectModalDialogs();

// Deadline of the helpers that answer dialogs: generous, the machine may be
// loaded; reached only when a dialog never comes or never closes.
constexpr int kDialogDeadlineMs = 60000;

// Answers a file chooser with `file` (an absolute path), whether or not its
// name field has the focus (a name typed there wins over a selection), and
// accepts it. Fails, and cancels the chooser, when it does not take `file`.
void chooseFile(QFileDialog* dialog, const QString& file);

// Runs `action` on the modal dialog of class T that the test's next step
// opens (one not already shown when this is called), from inside that
// dialog's event loop, so the action may open further modal dialogs; the
// action must end the dialog. When no such dialog opens, or it is still open,
// by the deadline, every open modal dialog is rejected and the test fails.
template <class T>
void whenModal(std::function<void(T*)> action, int timeoutMs = kDialogDeadlineMs) {
    struct State {
        QList<QPointer<QWidget>> before;  // shown before the step
        QElapsedTimer clock;
        bool answered = false;
        QPointer<QWidget> dialog;
    };
    auto state = std::make_shared<State>();
    for (QWidget* w : shownModalDialogs()) state->before << w;
    state->clock.start();
    auto* timer = new QTimer(QCoreApplication::instance());
    // A timer's handler is not re-entered by the event loops that the action
    // runs: the next tick comes after the action has returned.
    QObject::connect(timer, &QTimer::timeout, [timer, state, action, timeoutMs] {
        const bool late = state->clock.elapsed() > timeoutMs;
        const auto finish = [timer](const char* failure) {
            timer->stop();
            timer->deleteLater();
            if (!failure) return;
            ADD_FAILURE() << failure << " " << T::staticMetaObject.className();
            rejectModalDialogs();
        };
        if (state->answered) {
            if (state->dialog.isNull() || !state->dialog->isVisible()) finish(nullptr);
            else if (late) finish("still open after its answer:");
            return;
        }
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || state->before.contains(QPointer<QWidget>(dialog))) {
            if (late) finish("no modal dialog opened:");
            return;
        }
        state->answered = true;
        state->dialog = dialog;
        action(dialog);
        if (state->dialog.isNull() || !state->dialog->isVisible()) finish(nullptr);
        state->clock.restart();
    });
    timer->start(10);
}

}  // namespace plot_test
