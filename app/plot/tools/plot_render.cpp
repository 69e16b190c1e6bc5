// plot-render: drives a hidden plot window the way the desktop program's plot
// view does, for tests and for looking at plots without the desktop program.
//
//   plot-render [--type N] [--size WxH] [--out FILE.png] [--save-dop FILE] FILE...
//
// The files are loaded as the plot view loads them (observations when any
// of them is an observation file, else solutions into layer 1). When the
// load has finished it prints
//   status: <the status line the window reports>
//   types: <the plot types offered, joined by "|">
// and, with --out, renders plot type N (0 "Gnd Trk" .. 11 "MP-Skyplot"; the
// current one without --type) at the given size (default 1124x662) into an
// image; with --save-dop it writes the DOP of every epoch of the observations
// (the window's DOP export). Exit code 0, 1 when nothing was loaded or a file
// cannot be written, 2 for a wrong command line.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "plot/plot.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int usage(const char* message) {
    std::fprintf(stderr, "plot-render: %s\nusage: plot-render [--type N] [--size WxH] [--out FILE.png] [--save-dop FILE] FILE...\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The window is never shown: no display is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::unique_ptr<QApplication> application;
    {
#ifdef __SANITIZE_ADDRESS__
        // Qt's offscreen platform keeps its screen objects past the end of
        // the application: not ours to report.
        __lsan::ScopedDisabler platformAllocations;
#endif
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication& app = *application;

    int type = -1, width = 1124, height = 662;
    QString out, dopFile;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); i++) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--type")) {
            if (!hasValue) return usage("--type needs a number");
            bool ok = false;
            type = args[++i].toInt(&ok);
            if (!ok || type < 0 || type > 11) return usage("--type takes 0..11");
        } else if (a == QLatin1String("--size")) {
            if (!hasValue) return usage("--size needs WxH");
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(args[++i]);
            if (!m.hasMatch()) return usage("--size takes WxH");
            width = m.captured(1).toInt();
            height = m.captured(2).toInt();
            if (width < 1 || height < 1) return usage("--size takes positive sizes");
        } else if (a == QLatin1String("--out")) {
            if (!hasValue) return usage("--out needs a file name");
            out = args[++i];
        } else if (a == QLatin1String("--save-dop")) {
            if (!hasValue) return usage("--save-dop needs a file name");
            dopFile = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) return usage("no files");

    Plot plot;
    QString status;
    QStringList types;
    bool finished = false;
    QObject::connect(&plot, &Plot::StatusBarUpdated, [&status](const QString& text) { status = text; });
    QObject::connect(&plot, &Plot::PlotTypeListUpdated,
                     [&types](const QStringList& list, int) { types = list; });
    QObject::connect(&plot, &Plot::LoadingFinished, [&finished] { finished = true; });

    plot.Disp->setFixedSize(width, height);
    plot.UpdateColor();
    plot.UpdateSatMask();
    plot.UpdateOrigin();
    plot.UpdateSize();

    bool observations = false;
    for (const QString& f : files) observations = observations || plot.IsObservationFile(f);
    if (observations) {
        plot.ReadObsRnx(files);
    } else {
        plot.ReadSol(files, 0);
    }
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::printf("status: %s\n", status.toUtf8().constData());
    std::printf("types: %s\n", types.join(QLatin1Char('|')).toUtf8().constData());
    std::fflush(stdout);
    if (status.isEmpty()) return 1;

    if (!dopFile.isEmpty()) {
        plot.ShowMessage(QString());
        plot.SaveDop(dopFile);
        if (!plot.Message1->text().isEmpty()) {
            std::fprintf(stderr, "plot-render: %s\n", plot.Message1->text().toUtf8().constData());
            return 1;
        }
    }

    if (!out.isEmpty()) {
        if (type >= 0) {
            plot.UpdateType(type);
            plot.UpdateTime();
            plot.UpdatePlot();
        }
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(plot.CColor[0]);
        {
            QPainter painter(&image);
            plot.RenderPlot(painter);
        }
        if (!image.save(out)) {
            std::fprintf(stderr, "plot-render: cannot write %s\n", out.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
