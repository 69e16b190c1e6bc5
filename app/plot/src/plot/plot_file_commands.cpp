// Commands of the stand-alone window that open, save and copy files, quit,
// and run the observation quality check.
//
// Every file dialog is the window's child. A cancelled dialog ends the
// command: no reader or writer is called with an empty name (which would
// clear what the window shows, or report a read or write error).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/trace.h"
#include "dialogs/text_viewer.h"
#include "plot/plot.h"

namespace {

// The open and save commands ask for a name in a modal dialog, stop on an empty answer and hand
// the name to a reader or writer of Plot. Saving an image and the quality check do their work here
// instead: one writes the rendered plot to a file, the other runs an external program on the files
// in ObsFiles and NavFiles and shows what it wrote. These filter strings are only marked for
// translation; tr() looks them up at each use, in the context "Plot".
const char* const kSolutionFilter = QT_TRANSLATE_NOOP("Plot", "Solution File (*.pos *.stat *.nmea *.txt *.ubx);;All (*.*)");
const char* const kDataFilter = QT_TRANSLATE_NOOP("Plot", "All (*.*);;Text File (*.txt)");

// Native form of each name of a list.
QStringList nativeNames(const QStringList& files) {
    // Order and count are kept, so an empty list gives an empty list.
    QStringList out;
    for (const QString& f : files) out << QDir::toNativeSeparators(f);
    return out;
}

// A private folder for the quality check's output (mode 0700), removed with
// its files when the object ends.
class PrivateFolder {
public:
    PrivateFolder() {
        // mkdtemp writes the letters it picks over the six X in place, so the pattern needs a
        // writable buffer of its own, in the encoding of the file system. On success that same
        // buffer holds the folder's name; on failure path stays empty.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vexal-qc-XXXXXX"));
        if (::mkdtemp(pattern.data())) path = QFile::decodeName(pattern);
    }
    ~PrivateFolder() {
        // The test matters: QDir takes an empty name as the working directory, whose contents
        // would then be removed.
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
    // With two objects for one folder, the first to end would delete the files under the other.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    QString path;  // empty when it could not be made
};

}  // namespace

// ---------------------------------------------------------------- open commands

void Plot::MenuOpenSol1Click() {
    trace_log(3, "MenuOpenSol1Click\n");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Solution 1"), QString(), tr(kSolutionFilter));
    if (file.isEmpty()) return;
    // Layer 0. ReadSol only queues the read, so the command returns before the solutions are
    // there; OnSolutionReaderFinished takes them over later.
    ReadSol({QDir::toNativeSeparators(file)}, 0);
}

void Plot::MenuOpenSol2Click() {
    trace_log(3, "MenuOpenSol2Click\n");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Solution 2"), QString(), tr(kSolutionFilter));
    if (file.isEmpty()) return;
    // Layer 1, read and replaced independently of layer 0.
    ReadSol({QDir::toNativeSeparators(file)}, 1);
}

void Plot::MenuOpenMapImageClick() {
    trace_log(3, "MenuOpenMapImage\n");
    // The dialog starts at the current map image. Clear() empties that name, after which it starts
    // in the working directory.
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Map Image"), MapImageFile,
                                                      tr("JPEG File (*.jpg *.jpeg);;All (*.*)"));
    if (file.isEmpty()) return;
    ReadMapData(QDir::toNativeSeparators(file));
}

void Plot::MenuOpenShapeClick() {
    trace_log(3, "MenuOpenShapePath\n");
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Open Shape File"), QString(),
                                                            tr("Shape File (*.shp);;All (*.*)"));
    if (files.isEmpty()) return;
    ReadShapeLayers(nativeNames(files));
}

void Plot::MenuOpenSkyImageClick() {
    trace_log(3, "MenuOpenSkyImage\n");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Sky Image"), SkyImageFile,
                                                      tr("JPEG File (*.jpg *.jpeg);;All (*.*)"));
    if (file.isEmpty()) return;
    ReadSkyData(QDir::toNativeSeparators(file));
}

void Plot::MenuOpenObsClick() {
    trace_log(3, "MenuOpenObsClick\n");
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Open Obs/Nav Data"), QString(),
                                      tr("RINEX OBS (*.obs *.*o *.*d *.*o.gz *.*o.Z *.d.gz *.d.Z);;All (*.*)"));
    if (files.isEmpty()) return;
    // While a RINEX read is running, ReadObsRnx keeps just the newest request: choosing files
    // twice in quick succession ends with the second choice.
    ReadObsRnx(files);
}

void Plot::MenuOpenNavClick() {
    trace_log(3, "MenuOpenNavClick\n");
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Open Raw Obs/Nav Messages"), QString(),
        tr("RINEX NAV (*.nav *.gnav *.hnav *.qnav *.*n *.*g *.*h *.*q *.*p);;All (*.*)"));
    if (files.isEmpty()) return;
    // The names go on unchanged because ReadNav converts the separators itself. During an
    // observation read it puts the files aside until the new observations are taken over.
    ReadNav(files);
}

void Plot::MenuOpenElevMaskClick() {
    trace_log(3, "MenuOpenElevMaskClick\n");
    const QString file = QFileDialog::getOpenFileName(this, tr("Opene Elevation Mask"), QString(),
                                                      tr("Text File (*.txt);;All (*.*)"));
    if (file.isEmpty()) return;
    ReadElMaskData(QDir::toNativeSeparators(file));
}

void Plot::MenuOpenWaypointClick() {
    trace_log(3, "MenuOpenWaypointClick\n");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Waypoint"), SkyImageFile,
                                                      tr("GPX File (*.gpx);;All (*.*)"));
    if (file.isEmpty()) return;
    ReadGpxWaypoints(QDir::toNativeSeparators(file));
}

// ---------------------------------------------------------------- save commands

void Plot::MenuSaveDopClick() {
    trace_log(3, "MenuSaveDopClick\n");
    // The dialog itself asks before an existing file is chosen for overwriting, so there is no
    // second question here.
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Data"), QString(), tr(kDataFilter));
    if (file.isEmpty()) return;
    SaveDop(QDir::toNativeSeparators(file));
}

void Plot::MenuSaveSnrMpClick() {
    trace_log(3, "MenuSaveSnrMpClick\n");
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Data"), QString(), tr(kDataFilter));
    if (file.isEmpty()) return;
    SaveSnrMp(QDir::toNativeSeparators(file));
}

void Plot::MenuSaveElMaskClick() {
    trace_log(3, "MenuSaveElMaskClick\n");
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Data"), QString(), tr(kDataFilter));
    if (file.isEmpty()) return;
    SaveElMask(QDir::toNativeSeparators(file));
}

void Plot::MenuSaveWaypointClick() {
    trace_log(3, "MenuSaveWaypointClick\n");
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Waypoint"), QString(),
                                                      tr("GPX File (*.gpx);;All (*.*)"));
    if (file.isEmpty()) return;
    SaveGpxWaypoints(QDir::toNativeSeparators(file));
}

void Plot::MenuSaveImageClick() {
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Image"), QString(),
                                                      tr("JPEG  (*.jpg);;Windows Bitmap (*.bmp)"));
    if (file.isEmpty()) return;
    // The format comes from the suffix. A name without an image suffix, or a
    // failed write, is reported and leaves no file (an existing one intact).
    const QString name = QDir::toNativeSeparators(file);
    // "Plot.JPG" gives "jpg", and "plot" gives an empty format, which fails the test below before
    // a file is opened.
    const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
    bool saved = false;
    if (!format.isEmpty() && QImageWriter::supportedImageFormats().contains(format)) {
        const QPixmap& image = RenderBuff();
        QSaveFile out(name);
        // The order carries the guarantee: QSaveFile writes to a temporary file and puts it in
        // place only in commit(), which is not reached when opening or encoding fails. Without a
        // commit, its destructor discards the temporary file.
        saved = out.open(QIODevice::WriteOnly) && image.save(&out, format.constData()) && out.commit();
    }
    if (!saved) ShowMessage(tr("image save error: %1").arg(name));
}

// ---------------------------------------------------------------- copy and quit

void Plot::MenuCopyClick() {
    trace_log(3, "MenuCopyClick\n");
    // The clipboard holds a pixmap of its own, so later redraws do not alter what was copied.
    QApplication::clipboard()->setPixmap(RenderBuff());
}

void Plot::MenuQuitClick() {
    trace_log(3, "MenuQuitClick\n");
    // close() sends the window a close event, so its normal closing steps run.
    close();
}

// ---------------------------------------------------------------- quality check

void Plot::MenuQcObsClick() {
    trace_log(3, "MenuQcObsClick\n");
    if (ObsFiles.isEmpty() || QcCmd.isEmpty()) return;

    // The command as shown to the user; the program itself is started without
    // a shell, each file name one argument whatever characters it holds.
    QString command = QcCmd;
    const QStringList files = ObsFiles + NavFiles;
    // The quotes are for reading only: a file "a b.obs" appears quoted in the title but goes to
    // the program without them.
    for (const QString& f : files) command += QStringLiteral(" \"%1\"").arg(f);

    std::vector<std::string> args;
    QString reason;
    // Only the configured command is split. The file names are added after it, so blanks or quotes
    // in them are not interpreted, and the test for an empty command still sees just the command's
    // own words.
    if (!split_command(QcCmd.toUtf8().constData(), &args)) {
        reason = tr("unbalanced quote in the quality check command: %1").arg(QcCmd);
    } else if (args.empty()) {
        reason = tr("no program in the quality check command");
    }
    for (const QString& f : files) args.push_back(f.toUtf8().toStdString());

    // The folder lives until this method returns, so the viewer has to load its file before then.
    PrivateFolder folder;
    // An error found in the command takes precedence over a missing folder.
    if (reason.isEmpty() && folder.path.isEmpty()) {
        reason = tr("cannot create a temporary folder in %1: %2").arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString output = folder.path + QStringLiteral("/qc.out");
    const QString errors = folder.path + QStringLiteral("/qc.err");
    // Stays -1 when nothing is started, which leads to the error branch below.
    int status = -1;
    if (reason.isEmpty()) {
        // The two arrays must outlive the call, since io holds only pointers into them.
        const QByteArray outPath = QFile::encodeName(output), errPath = QFile::encodeName(errors);
        spawn_io io;
        io.stdout_path = outPath.constData();
        io.stderr_path = errPath.constData();
        std::string startError;
        io.stderr_text = &startError;
        status = spawn_program(args, io);
        // A negative status means no normal end; a positive one is left without a reason, as the
        // program's own error text is shown. args[0] exists here, because an empty command has
        // already set a reason.
        if (status < 0) {
            reason = startError.empty() ? tr("%1 did not end normally").arg(QString::fromStdString(args[0]))
                                        : QString::fromStdString(startError);
        }
    }

    // The window owns the viewer, so it stays open after this method and each check gets a new
    // one.
    auto* viewer = new TextViewer(this);
    viewer->ViewMode = 0;
    viewer->show();
    if (status == 0) {
        viewer->LoadFile(output);
    } else {
        // Without an error file the text is emptied, so that the reason stands alone; otherwise it
        // follows the program's messages.
        if (!viewer->LoadFile(errors)) viewer->Text->clear();
        if (!reason.isEmpty()) viewer->Text->appendPlainText(reason);
    }
    viewer->setWindowTitle(status == 0 ? command : QStringLiteral("QC Error: ") + command);
}
