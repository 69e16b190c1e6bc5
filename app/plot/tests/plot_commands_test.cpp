// Commands of the stand-alone window: file dialogs of the open and save
// commands, image save and copy, the observation quality check, the window's
// command line, its close handling and the host program plot-window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTextStream>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/trace.h"
#include "dialogs/text_viewer.h"
#include "observation_plot_support.h"
#include "plot_test_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// The process's working directory, or an environment variable, changed for
// the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : previous(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(path));
    }
    ~WorkingDirectory() { QDir::setCurrent(previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString previous;
};

class Environment {
public:
    Environment(const char* name, const std::string& value) : name(name) {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had) previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        if (had) {
            ::setenv(name, previous.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name;
    bool had = false;
    std::string previous;
};

QStringList entries(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList textLines(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

void copyFile(const std::string& from, const std::string& to) {
    QFile::remove(QString::fromStdString(to));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to))) << to;
}

// Text viewers of the window that were not in `before`.
QList<TextViewer*> newViewers(const Plot& plot, const QList<TextViewer*>& before) {
    QList<TextViewer*> out;
    for (TextViewer* v : plot.findChildren<TextViewer*>()) {
        if (!before.contains(v)) out << v;
    }
    return out;
}

// The next modal file dialog: checks its title and filters (as the command
// gives them), then accepts
// `file` (selected in it) or, when `file` is empty, cancels it.
void answerFileDialog(const QString& title, const QStringList& filters, const QString& file) {
    whenModal<QFileDialog>([=](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), title);
        // The dialog shows each filter with its blanks simplified.
        QStringList shown;
        for (const QString& f : filters) shown << f.simplified();
        EXPECT_EQ(dialog->nameFilters(), shown) << title.toStdString();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            chooseFile(dialog, file);
        }
    });
}

// Geometric dilutions (GDOP, PDOP, HDOP, VDOP) of directions in degrees,
// computed here: the inverse of G'G for rows (cos el sin az, cos el cos az,
// sin el, 1), by Gauss-Jordan elimination.
std::vector<double> dilutions(const std::vector<std::pair<double, double>>& azel) {
    double a[4][8] = {};
    for (const auto& d : azel) {
        const double az = d.first * M_PI / 180.0, el = d.second * M_PI / 180.0;
        const double g[4] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el), 1.0};
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) a[i][j] += g[i] * g[j];
    }
    for (int i = 0; i < 4; i++) a[i][4 + i] = 1.0;
    for (int c = 0; c < 4; c++) {
        int p = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int k = 0; k < 8; k++) std::swap(a[c][k], a[p][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; k++) a[c][k] /= d;
        for (int r = 0; r < 4; r++) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
        }
    }
    const double e = a[0][4], n = a[1][5], u = a[2][6], t = a[3][7];
    return {std::sqrt(e + n + u + t), std::sqrt(e + n + u), std::sqrt(e + n), std::sqrt(u)};
}

}  // namespace

// Titles and filters of every file dialog; a cancelled dialog changes
// nothing.
TEST(PlotFileDialogs, TitlesFiltersAndCancel) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const QString all = QStringLiteral("All (*.*)");
    const QStringList solution = {"Solution File (*.pos *.stat *.nmea *.txt *.ubx)", all};
    const QStringList data = {all, "Text File (*.txt)"};
    const struct {
        void (Plot::*slot)();
        const char* title;
        QStringList filters;
    } cases[] = {
        {&Plot::MenuOpenSol1Click, "Open Solution 1", solution},
        {&Plot::MenuOpenSol2Click, "Open Solution 2", solution},
        {&Plot::MenuOpenObsClick, "Open Obs/Nav Data", {"RINEX OBS (*.obs *.*o *.*d *.*o.gz *.*o.Z *.d.gz *.d.Z)", all}},
        {&Plot::MenuOpenNavClick, "Open Raw Obs/Nav Messages",
         {"RINEX NAV (*.nav *.gnav *.hnav *.qnav *.*n *.*g *.*h *.*q *.*p)", all}},
        {&Plot::MenuOpenElevMaskClick, "Opene Elevation Mask", {"Text File (*.txt)", all}},
        {&Plot::MenuOpenMapImageClick, "Open Map Image", {"JPEG File (*.jpg *.jpeg)", all}},
        {&Plot::MenuOpenSkyImageClick, "Open Sky Image", {"JPEG File (*.jpg *.jpeg)", all}},
        {&Plot::MenuOpenShapeClick, "Open Shape File", {"Shape File (*.shp)", all}},
        {&Plot::MenuOpenWaypointClick, "Open Waypoint", {"GPX File (*.gpx)", all}},
        {&Plot::MenuSaveDopClick, "Save Data", data},
        {&Plot::MenuSaveSnrMpClick, "Save Data", data},
        {&Plot::MenuSaveElMaskClick, "Save Data", data},
        {&Plot::MenuSaveWaypointClick, "Save Waypoint", {"GPX File (*.gpx)", all}},
        {&Plot::MenuSaveImageClick, "Save Image", {"JPEG  (*.jpg)", "Windows Bitmap (*.bmp)"}},
    };
    const QStringList before = widgetSnapshot(*plot);
    for (const auto& c : cases) {
        answerFileDialog(QString::fromLatin1(c.title), c.filters, QString());
        (plot.get()->*c.slot)();
        const QStringList after = widgetSnapshot(*plot);
        for (const QString& w : after) EXPECT_TRUE(before.contains(w)) << c.title << ": " << w.toStdString();
        EXPECT_EQ(after.size(), before.size()) << c.title;
    }
    EXPECT_TRUE(plot->SolFiles[0].isEmpty() && plot->SolFiles[1].isEmpty() && plot->ObsFiles.isEmpty());
    EXPECT_TRUE(entries(dir.path()) == QStringList{} || entries(dir.path()) == QStringList{"plot.ini"});
}

// Open Solution 1 reads the chosen file into layer 1; Save Data of the DOP
// plot writes DOPs that agree with those of the test's own directions.
TEST(PlotFileDialogs, OpenSolutionAndSaveDop) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);

    const QString solution = QString::fromStdString(fixture.solution);
    answerFileDialog("Open Solution 1", {"Solution File (*.pos *.stat *.nmea *.txt *.ubx)", "All (*.*)"}, solution);
    plot->MenuOpenSol1Click();
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->SolFiles[0], QStringList{solution});
    EXPECT_EQ(plot->SolData[0].n, 1809);
    EXPECT_EQ(plot->SolData[1].n, 0);

    setReceiverAtN2(*plot);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(rover)}));  // finds nw2_3240.07n beside it
    const QString dop = QString::fromStdString(dir.file("dop.txt"));
    answerFileDialog("Save Data", {"All (*.*)", "Text File (*.txt)"}, dop);
    plot->MenuSaveDopClick();
    const QStringList lines = textLines(dop);
    ASSERT_EQ(lines.size(), 1 + 1809);
    for (const char* epoch : {"18:49:02", "19:19:10"}) {
        std::vector<std::pair<double, double>> azel;
        for (const UofcDirection& d : kUofcDirections) {
            if (std::string(d.time) == epoch) azel.emplace_back(d.az, d.el);
        }
        const std::vector<double> expected = dilutions(azel);
        const QStringList line = lines.filter(QStringLiteral("2007/11/20 %1").arg(epoch));
        ASSERT_EQ(line.size(), 1) << epoch;
        const QStringList f = line[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 7) << line[0].toStdString();
        EXPECT_EQ(f[2].toInt(), static_cast<int>(azel.size())) << epoch;
        // One decimal in the file.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(f[3 + k].toDouble(), expected[k], 0.051) << epoch << " column " << k;
    }
}

// Save Image writes the plot as RenderPlot paints it at Disp's size, in the
// format of the name's suffix; a name without an image suffix, or a folder
// that does not exist, gives the message and no file. Copy puts the same
// picture on the clipboard.
TEST(PlotImageCommands, SaveAndCopyTheRenderedPlot) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->resize(900, 600);
    plot->show();
    plot->ReadSol({QString::fromStdString(fixture.solution)}, 0);
    ASSERT_TRUE(waitIdle(*plot));

    QImage expected(plot->Disp->size(), QImage::Format_RGB32);
    expected.fill(plot->CColor[0]);
    {
        QPainter painter(&expected);
        plot->RenderPlot(painter);
    }
    ASSERT_GT(paintedPixels(expected).size(), 1000);

    const struct {
        const char* name;
        bool written;
    } cases[] = {{"x.png", true}, {"x.bmp", true}, {"x.abc", false}, {"x", false}, {"none/x.png", false}};
    for (const auto& c : cases) {
        const QString file = QString::fromStdString(dir.file(c.name));
        plot->ShowMessage(QString());
        answerFileDialog("Save Image", {"JPEG  (*.jpg)", "Windows Bitmap (*.bmp)"}, file);
        plot->MenuSaveImageClick();
        EXPECT_EQ(QFileInfo::exists(file), c.written) << c.name;
        if (c.written) {
            const QImage saved(file);
            EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), expected) << c.name;
            EXPECT_TRUE(plot->Message1->text().isEmpty());
        } else {
            EXPECT_EQ(plot->Message1->text(), "image save error: " + file);
        }
    }

    QApplication::clipboard()->clear();
    plot->MenuCopyClick();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), expected);
}

// The quality check starts its program without a shell: every observation
// file, then every navigation file, is one argument whatever it holds; the
// program's output (or its errors, or why it could not start) is shown;
// nothing is left in the working folder or the temporary folder.
TEST(PlotQualityCheck, ArgumentsErrorsAndCleanUp) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(navigation, std::string(kUofc) + "nw2_3240.07n");
    vexal::testing::TempDir data, work, temporary, options;
    const std::string obs = data.file("a \"b\" $(touch PWNED);x.21o");
    copyFile(rover, obs);
    const std::string echo = data.file("qc echo.sh"), fail = data.file("qc-fail.sh");
    writeText(echo, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n", 0755);
    writeText(fail, "#!/bin/sh\necho \"bad header: $1\" >&2\nexit 1\n", 0755);

    auto plot = makePlot(options);
    ASSERT_TRUE(loadObservations(*plot, {QString::fromStdString(obs)}));
    plot->ReadNav({QString::fromStdString(navigation)});
    ASSERT_TRUE(waitIdle(*plot));
    ASSERT_EQ(plot->ObsFiles.size(), 1);
    const QString files = QStringLiteral(" \"%1\" \"%2\"").arg(plot->ObsFiles[0], plot->NavFiles[0]);

    WorkingDirectory cwd(work.path());
    Environment tmp("TMPDIR", temporary.path());
    const struct {
        QString command;
        bool error;
        QString text;  // contained in the viewer's text
    } cases[] = {
        {QStringLiteral("'%1'").arg(QString::fromStdString(echo)), false,
         QString::fromStdString(obs) + "\n" + QString::fromStdString(navigation)},
        {QString::fromStdString(fail), true, "bad header: " + QString::fromStdString(obs)},
        {"/nonexistent/qc-tool +qc", true, "No such file or directory"},
        {"qc-tool 'unbalanced", true, "unbalanced quote"},
    };
    for (const auto& c : cases) {
        plot->QcCmd = c.command;
        const QList<TextViewer*> before = plot->findChildren<TextViewer*>();
        plot->MenuQcObsClick();
        const QList<TextViewer*> viewers = newViewers(*plot, before);
        ASSERT_EQ(viewers.size(), 1) << c.command.toStdString();
        EXPECT_EQ(viewers[0]->windowTitle(), (c.error ? "QC Error: " : "") + c.command + files);
        const QString text = viewers[0]->Text->toPlainText();
        if (c.error) {
            EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
        } else {
            EXPECT_EQ(text.trimmed(), c.text);
        }
        EXPECT_EQ(entries(work.path()), QStringList{}) << c.command.toStdString();
        EXPECT_EQ(entries(temporary.path()), QStringList{}) << c.command.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data.file("PWNED"))));
    EXPECT_FALSE(QFileInfo::exists("PWNED"));

    // An empty command, or no observation files: nothing happens.
    plot->QcCmd.clear();
    QList<TextViewer*> before = plot->findChildren<TextViewer*>();
    plot->MenuQcObsClick();
    EXPECT_TRUE(newViewers(*plot, before).isEmpty());
    plot->QcCmd = QStringLiteral("'%1'").arg(QString::fromStdString(echo));
    plot->ClearObsData();
    ASSERT_TRUE(plot->ObsFiles.isEmpty());
    plot->MenuQcObsClick();
    EXPECT_TRUE(newViewers(*plot, before).isEmpty());
}

// The window's command line, read when it is first shown.
TEST(PlotCommandLine, TitlesTraceLevelsAndStartFiles) {
    VEXAL_DATA_FILE(rover, std::string(kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(tle, "tle/gps-ops_2014-10-29.txt");
    const UofcSolution& fixture = uofcStaticSolution();
    vexal::testing::TempDir data;
    const std::string raw = data.file("x.txt");  // RINEX observations under a solution's name
    copyFile(rover, raw);
    int tleCount = 0;
    for (const QString& line : textLines(QString::fromStdString(tle))) tleCount += line.startsWith("1 ") ? 1 : 0;
    ASSERT_GT(tleCount, 20);

    const struct {
        QStringList args;
        QString tleFile;  // option of the INI
        QString title;    // "" when left to the readers
        int traceLevel;
        int observations;  // 1: start files read as observations, 0: as solutions, -1: none
    } cases[] = {
        {{"-r"}, "", "DAVOROZ-UV ver. 1.2.7 ", 0, -1},
        {{"-t", "T"}, "", "T", 0, -1},
        {{"--title", "Site 4"}, "", "Site 4", 0, -1},
        {{"-x", "2"}, "/nonexistent/gps.tle", "DAVOROZ-UV ver. 1.2.7 ", 2, -1},
        {{"--tracelevel", "abc"}, "", "DAVOROZ-UV ver. 1.2.7 ", 0, -1},
        {{"-t", "T", "-r", QString::fromStdString(raw)}, "", "", 0, 1},
        {{"-t", "T", QString::fromStdString(raw)}, "", "", 0, 0},
        {{"-t", "T", QString::fromStdString(fixture.solution)}, QString::fromStdString(tle), "", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string name = (QStringList{"plot"} + c.args).join(' ').toStdString();
        vexal::testing::TempDir work;
        WorkingDirectory cwd(work.path());
        if (!c.tleFile.isEmpty()) {
            QSettings ini(QString::fromStdString(work.file("plot.ini")), QSettings::IniFormat);
            ini.setValue("plot/tlefile", c.tleFile);
        }
        auto plot = makePlot(work);
        plot->CommandLine = QStringList{"plot"} + c.args;
        plot->show();
        ASSERT_TRUE(waitIdle(*plot)) << name;
        EXPECT_EQ(plot->TraceLevel, c.traceLevel) << name;
        if (!c.title.isEmpty()) {
            EXPECT_EQ(plot->windowTitle(), c.title) << name;
        }
        if (c.observations == 1) {
            EXPECT_EQ(plot->ObsFiles, QStringList{QString::fromStdString(raw)}) << name;
            EXPECT_GT(plot->Obs.n, 10000) << name;
            EXPECT_TRUE(plot->SolFiles[0].isEmpty()) << name;
        } else if (c.observations == 0) {
            EXPECT_EQ(plot->SolFiles[0], QStringList{c.args.last()}) << name;
            EXPECT_TRUE(plot->ObsFiles.isEmpty()) << name;
            EXPECT_EQ(plot->Obs.n, 0) << name;
        }
        if (c.args.last() == QString::fromStdString(fixture.solution)) {
            EXPECT_EQ(plot->SolData[0].n, 1809);
            EXPECT_EQ(plot->windowTitle(), c.args.last() + " ") << name;
        }
        if (c.tleFile == QString::fromStdString(tle)) {
            EXPECT_EQ(plot->TleData.n, tleCount) << name;
        }
        plot->close();

        const QString trace = QString::fromStdString(work.file("ruvaruz.trace"));
        EXPECT_EQ(QFileInfo::exists(trace), c.traceLevel > 0) << name;
        if (c.traceLevel > 0) {
            // Lines of levels 1 and 2 only (the TLE file missing is a level-2
            // line), and nothing once the window has closed.
            trace_log(2, "after close\n");
            const QStringList lines = textLines(trace);
            EXPECT_TRUE(lines.contains("2 tle file open error: /nonexistent/gps.tle")) << lines.join('|').toStdString();
            for (const QString& line : lines) EXPECT_TRUE(line.startsWith("1 ") || line.startsWith("2 ")) << line.toStdString();
        }
    }
    trace_set_level(0);
}

// Closing writes the options file with the values the window holds (mode
// 0600).
TEST(PlotCommandLine, CloseWritesTheOptions) {
    vexal::testing::TempDir work;
    WorkingDirectory cwd(work.path());
    auto plot = makePlot(work);
    plot->show();
    plot->QcCmd = QStringLiteral("qc-tool -v");
    plot->YRange = 12.5;
    plot->RangeList->show();
    plot->close();
    EXPECT_TRUE(plot->RangeList->isHidden());
    const QString ini = QString::fromStdString(work.file("plot.ini"));
    QSettings read(ini, QSettings::IniFormat);
    EXPECT_EQ(read.value("plot/qccmd").toString(), "qc-tool -v");
    EXPECT_EQ(read.value("plot/yrange").toDouble(), 12.5);
    struct stat st {};
    ASSERT_EQ(::stat(ini.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The host program: --help lists the window's options; on a display, the
// window appears, reads its start-up file and traces into the working folder.
TEST(PlotWindowProgram, HelpAndStartUp) {
    QProcess help;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    // Help ends the program from inside the window's show (exit, no
    // destructors run): under LeakSanitizer the font library's caches would
    // be reported, and the report's exit would drop the printed text.
    offscreen.insert("LSAN_OPTIONS", "detect_leaks=0");
    help.setProcessEnvironment(offscreen);
    help.start(QStringLiteral(PLOT_WINDOW_PROGRAM), {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char* expected : {"VAV plot", "-r", "read the files as RINEX observation files.",
                                 "-t, --title <title>", "use window title <title>.", "-p, --path <path>", "-1 <path>",
                                 "open <path> as solution 1.", "-2 <path>", "-x, --tracelevel <tracelevel>",
                                 "set trace level to <tracelevel>.", "Read files."}) {
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display (run the tests under xvfb-run)";
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    vexal::testing::TempDir work;
    QProcess host;
    QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
    x11.insert("QT_QPA_PLATFORM", "xcb");
    host.setProcessEnvironment(x11);
    host.setWorkingDirectory(QString::fromStdString(work.path()));
    host.start(QStringLiteral(PLOT_WINDOW_PROGRAM), {"-t", "UofC", "-x", "3", QString::fromStdString(fixture.solution)});
    ASSERT_TRUE(host.waitForStarted(10000));
    const QString trace = QString::fromStdString(work.file("ruvaruz.trace"));
    const QString title = QString::fromStdString(fixture.solution) + " ";
    QString windows;
    const bool appeared = waitFor(
        [&] {
            const QStringList lines = textLines(trace);
            if (!lines.contains("3 UpdatePlot") || !lines.contains("3 ReadSol: sel=0")) return false;
            QProcess list;
            list.start("xwininfo", {"-root", "-tree"});
            list.waitForFinished(10000);
            windows = QString::fromLocal8Bit(list.readAllStandardOutput());
            return windows.contains("\"" + title + "\"");
        },
        30000);
    EXPECT_TRUE(appeared) << "trace:\n" << textLines(trace).join('\n').toStdString() << "\nwindows:\n"
                          << windows.toStdString() << "\nhost:\n" << host.readAllStandardError().toStdString();
    host.kill();
    host.waitForFinished(10000);
}
