// Window events: show (start-up), close, resize with its delayed full
// redraw, and paint.
#include <QCloseEvent>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QShowEvent>

#include "common/trace.h"
#include "engine_records.h"
#include "nav/tle.h"
#include "plot/plot.h"

void Plot::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored, and must not run the start-up again.
    if (!event->spontaneous()) FormShow();
}

void Plot::closeEvent(QCloseEvent* event) {
    // Options are saved and the trace closed before the event is accepted, while the window is
    // still in place.
    FormClose();
    event->accept();
}

void Plot::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that QMainWindow has handled the new size before the plot is
    // laid out.
    QMainWindow::resizeEvent(event);
    FormResize();
}

void Plot::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    UpdateDisp();
}

// Start-up in a fixed order: the command line, then the plot state and layout, title or streams,
// trace file, satellite elements, the refresh timer, and the input files last. It runs on each
// show made by the program, so its steps have to bear repeating.
void Plot::FormShow() {
    trace_log(3, "FormShow\n");

    // The window's command line: help, version and unknown options print
    // their text and end the program.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VAV plot"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption rawOption(QStringList{"r"}, QCoreApplication::translate("main", "read the files as RINEX observation files."));
    const QCommandLineOption titleOption(QStringList{"t", "title"},
                                         QCoreApplication::translate("main", "use window title <title>."),
                                         QCoreApplication::translate("main", "title"));
    const QCommandLineOption pathOption(QStringList{"p", "path"}, QCoreApplication::translate("main", "open <path>."),
                                        QCoreApplication::translate("main", "path"));
    const QCommandLineOption path1Option(QStringList{"1"},
                                         QCoreApplication::translate("main", "open <path> as solution 1."),
                                         QCoreApplication::translate("main", "path"));
    const QCommandLineOption path2Option(QStringList{"2"},
                                         QCoreApplication::translate("main", "open <path> as solution 2."),
                                         QCoreApplication::translate("main", "path"));
    const QCommandLineOption traceOption(QStringList{"x", "tracelevel"},
                                         QCoreApplication::translate("main", "set trace level to <tracelevel>."),
                                         QCoreApplication::translate("main", "tracelevel"));
    parser.addOptions({rawOption, titleOption, pathOption, path1Option, path2Option, traceOption});
    parser.addPositionalArgument(QStringLiteral("file"), QCoreApplication::translate("main", "Read files."));
    // An empty CommandLine means the process arguments are used. In both cases the parser takes
    // the first item as the program name and does not read it as a file.
    parser.process(CommandLine.isEmpty() ? QCoreApplication::arguments() : CommandLine);

    QString streamPaths[2];
    if (parser.isSet(rawOption)) ObsFileOpt = 1;
    if (parser.isSet(titleOption)) Title = parser.value(titleOption);
    if (parser.isSet(pathOption)) streamPaths[0] = parser.value(pathOption);
    // Read after -p, so when both are given -1 decides the first stream.
    if (parser.isSet(path1Option)) streamPaths[0] = parser.value(path1Option);
    if (parser.isSet(path2Option)) streamPaths[1] = parser.value(path2Option);
    // Text that is not a number gives 0, which leaves the trace off.
    if (parser.isSet(traceOption)) TraceLevel = parser.value(traceOption).toInt();
    // Set, not appended: a later show does not read the files twice.
    StartFiles = parser.positionalArguments();

    // Types 6 and up, which UpdateTime drives by observation epochs, fall back to the track plot
    // at start.
    UpdateType(PlotType < 6 ? PlotType : 0);
    UpdateColor();
    UpdateSatMask();
    UpdateOrigin();
    UpdateSize();

    // One stream path is enough to connect; the other is passed on empty. The default title is set
    // only when there are neither streams nor files.
    if (!streamPaths[0].isEmpty() || !streamPaths[1].isEmpty()) {
        ConnectStartupStreams(streamPaths[0], streamPaths[1]);
    } else if (StartFiles.isEmpty()) {
        setWindowTitle(!Title.isEmpty() ? Title : tr("%1 ver. %2 %3").arg("DAVOROZ-UV", "1.2.7", ""));
    }
    // The level comes from the option or from the stored setting, and FormClose tests the same
    // value before closing the file.
    if (TraceLevel > 0) {
        trace_open_file("ruvaruz.trace");
        trace_set_level(TraceLevel);
    }
    // A later show reads the elements afresh instead of adding them again.
    releaseTleSet(TleData);
    // The temporary UTF-8 bytes live until the end of the statement, so the pointer is valid for
    // the whole call.
    if (!TleFile.isEmpty()) tle_load_file(TleFile.toUtf8().constData(), &TleData);
    if (!TleSatFile.isEmpty()) tle_load_names(TleSatFile.toUtf8().constData(), &TleData);

    RefreshTimer.start(RefCycle);
    UpdatePlot();
    UpdateEnable();

    // Read last, when the frames are laid out and the settings applied.
    if (!StartFiles.isEmpty()) {
        // Only the first file is tested, and its kind decides for the whole list: either all files
        // go to the observation reader or all to solution layer 0.
        if (ObsFileOpt || IsObservationFile(StartFiles.first())) {
            ReadObsRnx(StartFiles);
        } else {
            ReadSol(StartFiles, 0);
        }
    }
}

void Plot::FormClose() {
    trace_log(3, "FormClose\n");
    RangeList->hide();
    SaveOpt();
    // The same test as in FormShow, so a trace file is closed only when tracing is on.
    if (TraceLevel > 0) trace_close_file();
}

void Plot::FormResize() {
    trace_log(3, "FormResize\n");
    // Resize events that bring no new size end here, without a new layout or redraw.
    if (width() == LastSize[0] && height() == LastSize[1]) return;
    // The frames are laid out at once, even while dragging; just the full drawing waits for the
    // timer.
    UpdateSize();
    if (DataLoaded) {
        // Fast drawing while the size changes; one full redraw 400 ms after
        // the last change.
        Drag = 1;
        // Starting a running timer restarts it, so a series of resize events leads to a single
        // ResizeTimerExpired.
        ResizeTimer.start();
    } else {
        Refresh();
    }
    // Stored on both paths, since the test at the top compares the next event with it.
    LastSize[0] = width();
    LastSize[1] = height();
}

void Plot::ResizeTimerExpired() {
    // The full-level redraw: the fast-drawing flag is cleared before the
    // repaint is requested, so that a painter answering at once draws fully.
    Drag = 0;
    Refresh();
}
