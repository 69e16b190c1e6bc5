// The plot window's options file: an INI file beside the program, read once
// by the constructor and written when the options dialog is accepted and
// when the window closes. It also keeps the reference-station file of the
// options dialog, the folder of the file selection dialog and the text
// viewers' colours and font.
#include <QFile>
#include <QListWidgetItem>
#include <QSettings>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/trace.h"
#include "dialogs/file_sel_dialog.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "plot/plot.h"

namespace {

// Defaults for MColor, entry by entry: element i is used when the key "plot/mcolor" followed by i
// is missing from the options file. LoadOpt walks sixteen entries, so the table and that loop
// bound have to change together.
const QColor kMarkColors[16] = {
    QColor(192, 192, 192), QColor(48, 167, 53),   QColor(255, 149, 25),  QColor(249, 96, 243),
    QColor(0, 104, 201),   QColor(227, 55, 37),   QColor(0, 128, 128),   QColor(160, 160, 164),
    QColor(192, 192, 192), QColor(118, 203, 188), QColor(231, 204, 90),  QColor(180, 105, 255),
    QColor(0, 128, 255),   QColor(248, 158, 158), QColor(133, 131, 255), QColor(160, 160, 164)};

// Defaults for MapColor. The table counts from 0 but the keys count from 1, so element 0 belongs
// to "plot/mapcolor1" and element 11 to "plot/mapcolor12".
const QColor kMapColors[12] = {
    QColor(192, 192, 192), QColor(192, 192, 192), QColor(240, 208, 208), QColor(208, 240, 208),
    QColor(208, 208, 240), QColor(208, 240, 240), QColor(248, 248, 208), QColor(240, 240, 240),
    QColor(240, 240, 240), QColor(240, 240, 240), QColor(240, 240, 240), QColor(240, 240, 240)};

// Defaults for CColor, kept under the keys "plot/color1" to "plot/color4", again one higher than
// the element's index.
const QColor kChartColors[4] = {QColor(Qt::white), QColor(235, 235, 235), QColor(Qt::black),
                                QColor(236, 236, 236)};

// Puts index in place of %1: key("plot/mapcolor%1", 3) gives "plot/mapcolor3". Other digits in the
// pattern are plain text, so key("str/strcmd2_%1", 0) gives "str/strcmd2_0".
QString key(const char* pattern, int index) { return QString::fromLatin1(pattern).arg(index); }

// Makes the options file owner-only before anything is written into it: the
// stream paths it keeps may hold NTRIP passwords. A file that does not exist
// yet is created empty with mode 0600 (QSettings keeps the mode of the file
// it replaces). False when the file can neither be created nor changed.
bool makeOwnerOnly(const QString& path) {
    // open() needs the path in the file system's encoding. The bytes are held in a local because
    // constData() points into them.
    const QByteArray name = QFile::encodeName(path);
    // There is no O_TRUNC, so an existing file keeps its contents, which QSettings still has to
    // merge with the new values. The mode argument counts only when this call creates the file.
    // O_CLOEXEC closes the descriptor in a program started meanwhile.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An existing file keeps its old mode through open(), so the mode is set here too: a file with
    // 0644 becomes 0600. Using the descriptor instead of the path changes the very file that was
    // opened.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Fills the members from IniFile, each with its own default, so a start without a file still
// yields a full set of options. The default stands in for a missing key only: stored text that is
// no number converts to 0. PlotOptDlg with its refDialog, FileSelDlg and RangeList must exist
// before the call.
void Plot::LoadOpt() {
    trace_log(3, "LoadOpt\n");
    QSettings settings(IniFile, QSettings::IniFormat);

    PlotType = settings.value("plot/plottype", 0).toInt();
    TimeLabel = settings.value("plot/timelabel", 1).toInt();
    LatLonFmt = settings.value("plot/latlonfmt", 0).toInt();
    AutoScale = settings.value("plot/autoscale", 1).toInt();
    ShowStats = settings.value("plot/showstats", 1).toInt();
    ShowLabel = settings.value("plot/showlabel", 1).toInt();
    ShowGLabel = settings.value("plot/showglabel", 1).toInt();
    ShowCompass = settings.value("plot/showcompass", 0).toInt();
    ShowScale = settings.value("plot/showscale", 1).toInt();
    ShowArrow = settings.value("plot/showarrow", 0).toInt();
    ShowSlip = settings.value("plot/showslip", 2).toInt();
    ShowHalfC = settings.value("plot/showhalfc", 1).toInt();
    ShowErr = settings.value("plot/showerr", 0).toInt();
    ShowEph = settings.value("plot/showeph", 0).toInt();
    PlotStyle = settings.value("plot/plotstyle", 0).toInt();
    MarkSize = settings.value("plot/marksize", 2).toInt();
    NavSys = settings.value("plot/navsys", 255).toInt();
    AnimCycle = settings.value("plot/animcycle", 10).toInt();
    RefCycle = settings.value("plot/refcycle", 100).toInt();
    HideLowSat = settings.value("plot/hidelowsat", 0).toInt();
    ElMaskP = settings.value("plot/elmaskp", 0).toInt();
    ExSats = settings.value("plot/exsats", "").toString();
    RtBuffSize = settings.value("plot/rtbuffsize", 10800).toInt();
    // Element 0 goes with key suffix 1 and element 1 with suffix 2, for RtStream and RtFormat
    // alike.
    RtStream[0] = settings.value("plot/rtstream1", 0).toInt();
    RtStream[1] = settings.value("plot/rtstream2", 0).toInt();
    RtFormat[0] = settings.value("plot/rtformat1", 0).toInt();
    RtFormat[1] = settings.value("plot/rtformat2", 0).toInt();
    RtTimeForm = settings.value("plot/rttimeform", 0).toInt();
    RtDegForm = settings.value("plot/rtdegform", 0).toInt();
    RtFieldSep = settings.value("plot/rtfieldsep", "").toString();
    RtTimeOutTime = settings.value("plot/rttimeouttime", 0).toInt();
    RtReConnTime = settings.value("plot/rtreconntime", 10000).toInt();

    for (int i = 0; i < 16; i++) {
        // These keys count from 0, unlike the map and chart colours below. Changing the base would
        // hand each colour the value stored for its neighbour.
        MColor[i] = settings.value(key("plot/mcolor%1", i), kMarkColors[i]).value<QColor>();
    }
    for (int i = 0; i < 12; i++) {
        MapColor[i] = settings.value(key("plot/mapcolor%1", i + 1), kMapColors[i]).value<QColor>();
    }
    for (int i = 0; i < 4; i++) {
        CColor[i] = settings.value(key("plot/color%1", i + 1), kChartColors[i]).value<QColor>();
    }

    // These two values live in the dialog, not in Plot: it is the target here and the source in
    // SaveOpt.
    PlotOptDlg->refDialog->StationFile = settings.value("plot/staposfile", "").toString();
    PlotOptDlg->refDialog->StationFormat = settings.value("plot/staposformat", 0).toInt();

    ElMask = settings.value("plot/elmask", 0.0).toDouble();
    MaxDop = settings.value("plot/maxdop", 30.0).toDouble();
    MaxMP = settings.value("plot/maxmp", 10.0).toDouble();
    YRange = settings.value("plot/yrange", 5.0).toDouble();
    // The key is spelled "orgin" here and in SaveOpt. Existing options files carry that spelling,
    // so another one would miss the stored value and bring back the default 2.
    Origin = settings.value("plot/orgin", 2).toInt();
    for (int i = 0; i < 3; i++) OOPos[i] = settings.value(key("plot/oopos%1", i + 1), 0.0).toDouble();
    QcCmd = settings.value("plot/qccmd", "teqc +qc +sym +l -rep -plot").toString();
    TleFile = settings.value("plot/tlefile", "").toString();
    TleSatFile = settings.value("plot/tlesatfile", "").toString();
    RcvPos = settings.value("plot/rcvpos", 0).toInt();
    Font.setFamily(settings.value("plot/fontname", "Tahoma").toString());
    const int fontSize = settings.value("plot/fontsize", 12).toInt();
    // QFont::pixelSize() is -1 for a font whose size was set in points, and SaveOpt stores that
    // number as it is. Such a value must not reach setPixelSize(), so the font keeps the size it
    // has.
    if (fontSize > 0) Font.setPixelSize(fontSize);
    RnxOpts = settings.value("plot/rnxopts", "").toString();

    for (int i = 0; i < 2; i++) {
        // The first array index is part of the key text, counted from 1, and the second is the
        // number put in by key(), counted from 0: StrCmds[1][0] is stored as "str/strcmd2_0". The
        // paths below follow the same scheme with three entries instead of two.
        StrCmds[0][i] = settings.value(key("str/strcmd1_%1", i), "").toString();
        StrCmds[1][i] = settings.value(key("str/strcmd2_%1", i), "").toString();
        StrCmdEna[0][i] = settings.value(key("str/strcmdena1_%1", i), 0).toInt();
        StrCmdEna[1][i] = settings.value(key("str/strcmdena2_%1", i), 0).toInt();
    }
    for (int i = 0; i < 3; i++) {
        StrPaths[0][i] = settings.value(key("str/strpath1_%1", i), "").toString();
        StrPaths[1][i] = settings.value(key("str/strpath2_%1", i), "").toString();
    }
    for (int i = 0; i < 10; i++) {
        // The spelling "strhistry" is part of the file format and has to match SaveOpt.
        StrHistory[i] = settings.value(key("str/strhistry_%1", i), "").toString();
        StrMntpHist[i] = settings.value(key("str/strmntphist_%1", i), "").toString();
    }

    ViewerTextColor = settings.value("viewer/color1", QColor(Qt::black)).value<QColor>();
    ViewerBackColor = settings.value("viewer/color2", QColor(Qt::white)).value<QColor>();
    ViewerFont.setFamily(settings.value("viewer/fontname", "Courier New").toString());
    const int viewerSize = settings.value("viewer/fontsize", 9).toInt();
    // The same guard as for the plot font, but in points: pointSize() is -1 for a font sized in
    // pixels.
    if (viewerSize > 0) ViewerFont.setPointSize(viewerSize);

    FileSelDlg->Directory = settings.value("solbrows/dir", "").toString();

    // Has to follow the reading of YRange, which decides the list entry to select.
    SelectYRangeItem();
}

// Writes the members under the keys LoadOpt reads, so the two lists must stay in step: a value
// written here but not read there has no effect at the next start. Keys not named here stay in the
// file, because QSettings merges its changes with what is already stored.
void Plot::SaveOpt() {
    trace_log(3, "SaveOpt\n");
    const bool ownerOnly = makeOwnerOnly(IniFile);
    {
        QSettings settings(IniFile, QSettings::IniFormat);

        settings.setValue("plot/plottype", PlotType);
        settings.setValue("plot/timelabel", TimeLabel);
        settings.setValue("plot/latlonfmt", LatLonFmt);
        settings.setValue("plot/autoscale", AutoScale);
        settings.setValue("plot/showstats", ShowStats);
        settings.setValue("plot/showlabel", ShowLabel);
        settings.setValue("plot/showglabel", ShowGLabel);
        settings.setValue("plot/showcompass", ShowCompass);
        settings.setValue("plot/showscale", ShowScale);
        settings.setValue("plot/showarrow", ShowArrow);
        settings.setValue("plot/showslip", ShowSlip);
        settings.setValue("plot/showhalfc", ShowHalfC);
        settings.setValue("plot/showerr", ShowErr);
        settings.setValue("plot/showeph", ShowEph);
        settings.setValue("plot/plotstyle", PlotStyle);
        settings.setValue("plot/marksize", MarkSize);
        settings.setValue("plot/navsys", NavSys);
        settings.setValue("plot/animcycle", AnimCycle);
        settings.setValue("plot/refcycle", RefCycle);
        settings.setValue("plot/hidelowsat", HideLowSat);
        settings.setValue("plot/elmaskp", ElMaskP);
        settings.setValue("plot/exsats", ExSats);
        settings.setValue("plot/rtbuffsize", RtBuffSize);
        settings.setValue("plot/rtstream1", RtStream[0]);
        settings.setValue("plot/rtstream2", RtStream[1]);
        settings.setValue("plot/rtformat1", RtFormat[0]);
        settings.setValue("plot/rtformat2", RtFormat[1]);
        settings.setValue("plot/rttimeform", RtTimeForm);
        settings.setValue("plot/rtdegform", RtDegForm);
        settings.setValue("plot/rtfieldsep", RtFieldSep);
        settings.setValue("plot/rttimeouttime", RtTimeOutTime);
        settings.setValue("plot/rtreconntime", RtReConnTime);

        for (int i = 0; i < 16; i++) settings.setValue(key("plot/mcolor%1", i), MColor[i]);
        for (int i = 0; i < 12; i++) settings.setValue(key("plot/mapcolor%1", i + 1), MapColor[i]);
        for (int i = 0; i < 4; i++) settings.setValue(key("plot/color%1", i + 1), CColor[i]);

        settings.setValue("plot/staposfile", PlotOptDlg->refDialog->StationFile);
        settings.setValue("plot/staposformat", PlotOptDlg->refDialog->StationFormat);

        settings.setValue("plot/elmask", ElMask);
        settings.setValue("plot/maxdop", MaxDop);
        settings.setValue("plot/maxmp", MaxMP);
        settings.setValue("plot/yrange", YRange);
        settings.setValue("plot/orgin", Origin);
        for (int i = 0; i < 3; i++) settings.setValue(key("plot/oopos%1", i + 1), OOPos[i]);
        settings.setValue("plot/qccmd", QcCmd);
        settings.setValue("plot/tlefile", TleFile);
        settings.setValue("plot/tlesatfile", TleSatFile);
        settings.setValue("plot/rcvpos", RcvPos);
        settings.setValue("plot/fontname", Font.family());
        settings.setValue("plot/fontsize", Font.pixelSize());
        settings.setValue("plot/rnxopts", RnxOpts);

        for (int i = 0; i < 2; i++) {
            settings.setValue(key("str/strcmd1_%1", i), StrCmds[0][i]);
            settings.setValue(key("str/strcmd2_%1", i), StrCmds[1][i]);
            settings.setValue(key("str/strcmdena1_%1", i), StrCmdEna[0][i]);
            settings.setValue(key("str/strcmdena2_%1", i), StrCmdEna[1][i]);
        }
        for (int i = 0; i < 3; i++) {
            settings.setValue(key("str/strpath1_%1", i), StrPaths[0][i]);
            settings.setValue(key("str/strpath2_%1", i), StrPaths[1][i]);
        }
        for (int i = 0; i < 10; i++) {
            settings.setValue(key("str/strhistry_%1", i), StrHistory[i]);
            settings.setValue(key("str/strmntphist_%1", i), StrMntpHist[i]);
        }

        settings.setValue("viewer/color1", ViewerTextColor);
        settings.setValue("viewer/color2", ViewerBackColor);
        settings.setValue("viewer/fontname", ViewerFont.family());
        settings.setValue("viewer/fontsize", ViewerFont.pointSize());

        settings.setValue("solbrows/dir", FileSelDlg->Directory);

        // setValue() only changes the copy in memory. Writing it out now lets status() report a
        // failed write; left to the destructor, the write would come after the check.
        settings.sync();
        if (ownerOnly && settings.status() == QSettings::NoError) return;
    }
    ShowMessage(QStringLiteral("options file write error: %1").arg(IniFile));
}

// Selects the entry of RangeList whose number equals YRange. When none does, the selection is left
// as it was.
void Plot::SelectYRangeItem() {
    for (int i = 0; i < RangeList->count(); i++) {
        QListWidgetItem* item = RangeList->item(i);
        bool ok = false;
        const double value = item->text().toDouble(&ok);
        // An entry whose text is not a plain number cannot match and is passed over.
        if (!ok) continue;
        // Compares relative to the smaller value, so the tolerance grows with the numbers: 5
        // against 5.000001 gives about 1e6 on the left, far above 5, and does not match. If either
        // value is 0, the right side is 0 and only an exact match passes.
        if (std::fabs(value - YRange) * 1e12 <= std::min(std::fabs(value), std::fabs(YRange))) {
            item->setSelected(true);
        }
    }
}
