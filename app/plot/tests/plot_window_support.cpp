/*
 * Test helpers that build a plot window on temporary options, drive it through synthetic drags,
 * dialogs and file choosers, and record what it did. A test usually starts with makePlot, attaches
 * a SignalLog, triggers a read or a drop, and calls waitIdle before it checks results, because the
 * readers finish through the event loop. The dialog helpers build on shownModalDialogs, which
 * whenModal also uses to tell a new dialog from older ones. The last functions make times,
 * positions and solution records, so tests can fill buffers without data files.
 */
#include "plot_window_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "plot_test_support.h"

namespace plot_test {

// The constructor points IniFile beside the test program, so the path is replaced before LoadOpt
// reads it; in the other order the options would come from that default file.
std::unique_ptr<Plot> makePlot(const vexal::testing::TempDir& folder) {
    auto plot = std::make_unique<Plot>();
    plot->IniFile = QString::fromStdString(folder.file("plot.ini"));
    plot->LoadOpt();
    // Shown, it reads no command line of the test program's.
    plot->CommandLine = QStringList{QStringLiteral("plot")};
    return plot;
}

// The lambdas capture this and have no context object, so they run directly inside each emission
// and stay connected until the window is destroyed. The log must therefore stay at its address for
// as long as the window can emit.
SignalLog::SignalLog(Plot* plot) {
    QObject::connect(plot, &Plot::PixmapUpdated, [this](QPixmap) { names << "PixmapUpdated"; });
    QObject::connect(plot, &Plot::PlotLoadingProgress, [this](int) { names << "PlotLoadingProgress"; });
    QObject::connect(plot, &Plot::PlotTypeListUpdated, [this](const QStringList& list, int) {
        names << "PlotTypeListUpdated";
        plotTypes = list;
    });
    QObject::connect(plot, &Plot::SatelliteListUpdated, [this](const QStringList& list, int) {
        names << "SatelliteListUpdated";
        satellites = list;
    });
    QObject::connect(plot, &Plot::ObservationTypeUpdated,
                     [this](const QStringList&, int) { names << "ObservationTypeUpdated"; });
    QObject::connect(plot, &Plot::StatusBarUpdated, [this](const QString& text) {
        names << "StatusBarUpdated";
        status = text;
    });
    QObject::connect(plot, &Plot::PointInfoUpdated, [this](const QString&) { names << "PointInfoUpdated"; });
    QObject::connect(plot, &Plot::LoadingStarted, [this] { names << "LoadingStarted"; });
    QObject::connect(plot, &Plot::LoadingFinished, [this] { names << "LoadingFinished"; });
    QObject::connect(plot, &Plot::RefreshRequested, [this] { names << "RefreshRequested"; });
}

QStringList widgetSnapshot(const Plot& plot) {
    QStringList out;
    out << plot.windowTitle();
    for (const QWidget* w : plot.findChildren<QWidget*>()) {
        // isVisibleTo(&plot) ignores whether the window itself is shown, so a snapshot of a hidden
        // window still tells hidden controls from shown ones. An enabled, unhidden, checked button
        // BtnOn1 gives "BtnOn1 e1 v1 c1 " and then its text.
        QString s = QStringLiteral("%1 e%2 v%3").arg(w->objectName()).arg(w->isEnabled()).arg(w->isVisibleTo(&plot));
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) s += QStringLiteral(" c%1 %2").arg(b->isChecked()).arg(b->text());
        // The two-argument arg() fills both places in one pass, so a "%2" inside the label's text
        // is not replaced by the style sheet.
        if (auto* l = qobject_cast<const QLabel*>(w)) s += QStringLiteral(" t%1 %2").arg(l->text(), l->styleSheet());
        if (auto* c = qobject_cast<const QComboBox*>(w)) {
            s += QStringLiteral(" i%1").arg(c->currentIndex());
            for (int i = 0; i < c->count(); i++) s += QLatin1Char(' ') + c->itemText(i);
        }
        out << s;
    }
    for (const QAction* a : plot.findChildren<QAction*>()) {
        out << QStringLiteral("%1 e%2 c%3 v%4").arg(a->objectName()).arg(a->isEnabled()).arg(a->isChecked()).arg(a->isVisible());
    }
    return out;
}

bool dropFiles(Plot& plot, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the mime data on the stack outlives both handlers. The
    // drop is sent even when the drag was refused, and the result reports only the drag.
    QCoreApplication::sendEvent(&plot, &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &event);
    return enter.isAccepted();
}

QList<QWidget*> shownModalDialogs() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // isModal() is also true of a hidden dialog that was set modal, hence the visibility test.
        if (w->isVisible() && w->isModal()) shown << w;
    }
    return shown;
}

void rejectModalDialogs() {
    // Each exec() returns once its own dialog and every one opened above it
    // have ended, whatever the order they are rejected in.
    for (QWidget* w : shownModalDialogs()) {
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        else w->close();
    }
}

void chooseFile(QFileDialog* dialog, const QString& file) {
    // The chooser's name field keeps a typed name over a selection while it
    // has the focus, which depends on when the window manager activated the
    // chooser; without the focus the selection is taken.
    if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
    dialog->selectFile(file);
    const QStringList selected = dialog->selectedFiles();
    if (selected != QStringList{QDir::cleanPath(file)}) {
        ADD_FAILURE() << "chooser took " << selected.join(",").toStdString() << ", not " << file.toStdString();
        dialog->reject();
        return;
    }
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
    // chooser's own accept still runs.
    static_cast<QDialog*>(dialog)->accept();
}

bool waitIdle(Plot& plot, int timeoutMs) {
    return waitFor(
        [&plot] {
            // All three conditions must hold at the same moment: a reader may have stopped while
            // the control strip is still disabled for loading.
            return plot.RinexReader.status() != async::RinexReader::Running &&
                   plot.SolReaderQueue.state() != async::SolutionReader::Running && plot.Panel1->isEnabled();
        },
        timeoutMs);
}

gnsstime_t gpst(int year, int month, int day, int hour, int minute, double second) {
    // Brace initialisation forbids narrowing an int variable to double, so the casts are required.
    return gnsstime_from_calendar(calendar_t{double(year), double(month), double(day), double(hour),
                                             double(minute), second});
}

namespace {

template <class Buffer>
void addSolutionTo(Buffer* buf, gnsstime_t time, const double* position, int status, int type) {
    auto sol = std::make_unique<solrec_t>();
    sol->time = time;
    for (int i = 0; i < 3; i++) sol->pos_vel[i] = position[i];
    sol->status = static_cast<uint8_t>(status);
    sol->type = static_cast<uint8_t>(type);
    sol->nsat = 8;
    // ASSERT_EQ leaves only this helper on failure; the calling test is marked failed but runs on.
    ASSERT_EQ(addsol(buf, sol.get()), 1);
}

}  // namespace

void addSolution(solbuf_t* buf, gnsstime_t time, const double* position, int status, int type) {
    addSolutionTo(buf, time, position, status, type);
}

void addSolution(plotsolbuf_t* buf, gnsstime_t time, const double* position, int status, int type) {
    addSolutionTo(buf, time, position, status, type);
}

void ecefFromGeodetic(double latDeg, double lonDeg, double height, double* ecef) {
    // e2 is the squared eccentricity, about 0.00669438, and n below is the prime vertical radius.
    // Latitude 0, longitude 0, height 0 gives (6378137, 0, 0); at latitude 90, z is n * (1 - e2),
    // about 6356752.314, the polar radius.
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double lat = latDeg * M_PI / 180.0, lon = lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    ecef[0] = (n + height) * std::cos(lat) * std::cos(lon);
    ecef[1] = (n + height) * std::cos(lat) * std::sin(lon);
    ecef[2] = (n * (1.0 - e2) + height) * std::sin(lat);
}

}  // namespace plot_test
