// Menu commands: the dialogs, the view commands and the selector slots.
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include <cmath>

#include "common/decompress.h"
#include "common/paths.h"
#include "common/trace.h"
#include "dialogs/about_dialog.h"
#include "dialogs/connect_dialog.h"
#include "dialogs/file_sel_dialog.h"
#include "dialogs/map_area_dialog.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/pnt_dialog.h"
#include "dialogs/sky_img_dialog.h"
#include "dialogs/span_dialog.h"
#include "dialogs/text_viewer.h"
#include "dialogs/vec_map_dialog.h"
#include "engine_records.h"
#include "plot/plot.h"

namespace {

// Carries out the menu commands and reacts to the selectors. A settings dialog is run modally and
// its values take effect only on acceptance; the command then reloads, recomputes or redraws,
// whichever the change calls for. View commands and selector slots change little themselves: the
// state sits in the menu items and selectors, and UpdatePlot and UpdateEnable follow. SpanDlg is
// shared by the time span and the visibility commands, so each has to set up the fields it relies
// on before running it.
bool fuzzyEqual(double a, double b) {
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// Places the window at the top-left corner of the primary screen's free area
// with the given share of its width, less the window frame.
void placeOnScreen(QWidget* window, double widthShare) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    // resize() takes the size without the frame, while move() places the frame itself, so the
    // frame has to be subtracted. On an area 1920 wide with a frame 16 wider than its contents, a
    // share of 0.5 gives 960 - 16 = 944.
    const int fw = frame.width() - inner.width(), fh = frame.height() - inner.height();
    window->move(area.topLeft());
    window->resize(static_cast<int>(area.width() * widthShare) - fw, area.height() - fh);
}

}  // namespace

// ---------------------------------------------------------------- data commands

void Plot::MenuReloadClick() {
    trace_log(3, "MenuReloadClick\n");
    Reload();
}

void Plot::MenuClearClick() {
    trace_log(3, "MenuClearClick\n");
    Clear();
}

// ---------------------------------------------------------------- dialogs

void Plot::MenuOptionsClick() {
    trace_log(3, "MenuOptionsClick\n");
    // The dialog works on the plot's own fields, so the old values must be saved before it runs;
    // they tell below what needs recomputing.
    const QString tleFile = TleFile, tleSatFile = TleSatFile;
    const int rcvPos = RcvPos;
    const double ooPos[3] = {OOPos[0], OOPos[1], OOPos[2]};

    // Centres the dialog over the plot window.
    PlotOptDlg->move(pos().x() + width() / 2 - PlotOptDlg->width() / 2,
                     pos().y() + height() / 2 - PlotOptDlg->height() / 2);
    PlotOptDlg->plot = this;
    if (PlotOptDlg->exec() != QDialog::Accepted) return;

    SaveOpt();

    const bool tleChanged = TleFile != tleFile;
    if (tleChanged) {
        // The old set is released before the load fills TleData again.
        releaseTleSet(TleData);
        tle_load_file(TleFile.toUtf8().constData(), &TleData);
    }
    // New elements need the names applied again even if the names file is the same, and the names
    // can only be loaded after the elements.
    if (tleChanged || TleSatFile != tleSatFile) {
        tle_load_names(TleSatFile.toUtf8().constData(), &TleData);
    }
    const double d[3] = {OOPos[0] - ooPos[0], OOPos[1] - ooPos[1], OOPos[2] - ooPos[2]};
    // A shift of the receiver position of up to 0.001 counts as no change, which avoids a
    // recomputation for mere rounding in the dialog.
    if (RcvPos != rcvPos || std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > 0.001 || tleChanged) {
        // Simulated observations depend on the position and the elements, so they are generated
        // anew; for real ones only the derived values are updated.
        if (SimObs) {
            GenVisData();
        } else {
            // Without epochs the argument is 0 rather than -1.
            UpdateObs(IndexObs.empty() ? 0 : static_cast<int>(IndexObs.size()) - 1);
        }
    }
    UpdateColor();
    UpdateSize();
    UpdateOrigin();
    UpdateInfo();
    // The list leaves out the satellites masked in SatMask, so the mask is updated before the list
    // is built.
    UpdateSatMask();
    UpdateSatList();
    UpdateEnable();
    Refresh();
    // Starting a running timer restarts it with the new interval.
    RefreshTimer.start(RefCycle);
    SelectYRangeItem();
}

void Plot::MenuTimeClick() {
    trace_log(3, "MenuTimeClick\n");
    // A limit that is not in use is offered as the start of the data: observations first, then
    // solution 2 if its button is checked and it has data, then solution 1. With no data the
    // former time stays. TimeStart keeps this value even if the dialog is cancelled, but TimeEna
    // still marks it as unused.
    if (!TimeEna[0]) {
        if (Obs.n > 0) {
            TimeStart = Obs.data[0].time;
        } else if (BtnSol2->isChecked() && SolData[1].n > 0) {
            TimeStart = getsol(&SolData[1], 0)->time;
        } else if (SolData[0].n > 0) {
            TimeStart = getsol(&SolData[0], 0)->time;
        }
    }
    if (!TimeEna[1]) {
        // The same order of choice, with the last record of each.
        if (Obs.n > 0) {
            TimeEnd = Obs.data[Obs.n - 1].time;
        } else if (BtnSol2->isChecked() && SolData[1].n > 0) {
            TimeEnd = getsol(&SolData[1], SolData[1].n - 1)->time;
        } else if (SolData[0].n > 0) {
            TimeEnd = getsol(&SolData[0], SolData[0].n - 1)->time;
        }
    }
    SpanDlg->UseStart = TimeEna[0];
    SpanDlg->UseEnd = TimeEna[1];
    SpanDlg->UseInterval = TimeEna[2];
    SpanDlg->StartTime = TimeStart;
    SpanDlg->EndTime = TimeEnd;
    SpanDlg->Interval = TimeInt;
    // While connected, the limits are shown with editing mode 0.
    SpanDlg->StartEditable = ConnectState ? 0 : 1;
    SpanDlg->EndEditable = ConnectState ? 0 : 1;
    if (SpanDlg->exec() != QDialog::Accepted) return;

    // An unchanged span returns without reading all the files again. The intervals are compared
    // with a relative tolerance: 30 and 30.00000000001 count as equal, as 1e-11 * 1e12 = 10 is not
    // above 30, while 30 and 30.0001 do not.
    if (TimeEna[0] == SpanDlg->UseStart && TimeEna[1] == SpanDlg->UseEnd &&
        TimeEna[2] == SpanDlg->UseInterval && gnsstime_diff(TimeStart, SpanDlg->StartTime) == 0.0 &&
        gnsstime_diff(TimeEnd, SpanDlg->EndTime) == 0.0 && fuzzyEqual(TimeInt, SpanDlg->Interval)) {
        return;
    }
    TimeEna[0] = SpanDlg->UseStart;
    TimeEna[1] = SpanDlg->UseEnd;
    TimeEna[2] = SpanDlg->UseInterval;
    TimeStart = SpanDlg->StartTime;
    TimeEnd = SpanDlg->EndTime;
    TimeInt = SpanDlg->Interval;
    // The new span only takes effect through a new read, which fetches it with TimeSpan().
    Reload();
}

void Plot::MenuVisAnaClick() {
    // The analysis works from the position the user has entered, so any other source ends the
    // command with a message.
    if (RcvPos != 1) {
        ShowMessage(QStringLiteral("specify Receiver Position as Lat/Lon/Hgt"));
        return;
    }
    // A zero start time means the dialog holds no span yet. The default begins at the current full
    // hour in GPS time, lasts one day and steps by 30 s: 7384.2 s into the week becomes 7200.
    if (SpanDlg->StartTime.time == 0) {
        int week;
        const double tow = gnsstime_to_gpsweek(gnsstime_utc_to_gps(gnsstime_now()), &week);
        SpanDlg->StartTime = gnsstime_from_gpsweek(week, std::floor(tow / 3600.0) * 3600.0);
        SpanDlg->EndTime = gnsstime_add(SpanDlg->StartTime, 86400.0);
        SpanDlg->Interval = 30.0;
    }
    // The analysis has no data to take its limits from, so all three values are marked as used.
    SpanDlg->UseStart = SpanDlg->UseEnd = SpanDlg->UseInterval = 1;
    SpanDlg->StartEditable = SpanDlg->EndEditable = SpanDlg->IntervalEditable = 2;
    if (SpanDlg->exec() == QDialog::Accepted) {
        TimeStart = SpanDlg->StartTime;
        TimeEnd = SpanDlg->EndTime;
        TimeInt = SpanDlg->Interval;
        GenVisData();
    }
    // Put back after acceptance and cancellation alike. MenuTimeClick sets the modes of start and
    // end itself but not that of the interval, which would otherwise stay at 2 there.
    SpanDlg->StartEditable = SpanDlg->EndEditable = SpanDlg->IntervalEditable = 1;
}

void Plot::MenuPortClick() {
    trace_log(3, "MenuPortClick\n");
    // The dialog object is kept between calls, so every field is filled again; this also drops
    // edits left from a cancelled run.
    ConnectDialog* d = ConnectDlg;
    d->StreamType1 = RtStream[0];
    d->StreamType2 = RtStream[1];
    d->SolutionFormat1 = RtFormat[0];
    d->SolutionFormat2 = RtFormat[1];
    d->TimeFormat = RtTimeForm;
    d->LatLonFormat = RtDegForm;
    d->FieldSeparator = RtFieldSep;
    d->TimeoutMs = RtTimeOutTime;
    d->ReconnectMs = RtReConnTime;
    for (int i = 0; i < 3; i++) {
        // The first index of the stored arrays is the stream, which the dialog keeps in separate
        // members for streams 1 and 2.
        d->StreamPaths1[i] = StrPaths[0][i];
        d->StreamPaths2[i] = StrPaths[1][i];
    }
    for (int i = 0; i < 2; i++) {
        d->Commands1[i] = StrCmds[0][i];
        d->Commands2[i] = StrCmds[1][i];
        d->CommandEnabled1[i] = StrCmdEna[0][i];
        d->CommandEnabled2[i] = StrCmdEna[1][i];
    }
    for (int i = 0; i < 10; i++) {
        d->AddrHistory[i] = StrHistory[i];
        d->MntPntHistory[i] = StrMntpHist[i];
    }
    if (d->exec() != QDialog::Accepted) return;
    // Must mirror the copying above: a field missing on either side would lose its setting. The
    // values are only stored here, without opening a connection.
    RtStream[0] = d->StreamType1;
    RtStream[1] = d->StreamType2;
    RtFormat[0] = d->SolutionFormat1;
    RtFormat[1] = d->SolutionFormat2;
    RtTimeForm = d->TimeFormat;
    RtDegForm = d->LatLonFormat;
    RtFieldSep = d->FieldSeparator;
    RtTimeOutTime = d->TimeoutMs;
    RtReConnTime = d->ReconnectMs;
    for (int i = 0; i < 3; i++) {
        StrPaths[0][i] = d->StreamPaths1[i];
        StrPaths[1][i] = d->StreamPaths2[i];
    }
    for (int i = 0; i < 2; i++) {
        StrCmds[0][i] = d->Commands1[i];
        StrCmds[1][i] = d->Commands2[i];
        StrCmdEna[0][i] = d->CommandEnabled1[i];
        StrCmdEna[1][i] = d->CommandEnabled2[i];
    }
    for (int i = 0; i < 10; i++) {
        StrHistory[i] = d->AddrHistory[i];
        StrMntpHist[i] = d->MntPntHistory[i];
    }
}

void Plot::MenuAboutClick() {
    trace_log(3, "MenuAboutClick\n");
    AboutDlg->AboutText = QStringLiteral("DAVOROZ-UV");
    AboutDlg->IconIndex = 2;
    AboutDlg->exec();
}

void Plot::MenuFileSelClick() {
    trace_log(3, "MenuFileSelClick\n");
    // Unlike exec(), show() returns at once, so the plot stays usable beside the dialog. The same
    // holds for the next three commands.
    FileSelDlg->show();
}

void Plot::MenuMapImgClick() {
    trace_log(3, "MenuMapImgClick\n");
    MapAreaDlg->show();
}

void Plot::MenuSkyImgClick() {
    trace_log(3, "MenuSkyImgClick\n");
    SkyImgDlg->show();
}

void Plot::MenuWaypointClick() {
    trace_log(3, "MenuWaypointClick\n");
    PntDlg->show();
}

void Plot::MenuMapLayerClick() {
    trace_log(3, "MenuMapLayerClick\n");
    // Made anew for each call, so VecMapDlg is non-null only while the dialog is open. The result
    // is taken before the object is deleted.
    VecMapDlg = new VecMapDialog(this);
    const int result = VecMapDlg->exec();
    delete VecMapDlg;
    VecMapDlg = nullptr;
    if (result != QDialog::Accepted) return;
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuSrcSolClick() {
    trace_log(3, "MenuSrcSolClick\n");
    // Only the first file of the current layer is shown, in the viewer that is kept for this
    // purpose and reused.
    const QStringList& files = SolFiles[CurrentLayer()];
    if (files.isEmpty()) return;
    Viewer->setWindowTitle(files.first());
    Viewer->ViewMode = 0;
    Viewer->show();
    Viewer->LoadFile(files.first());
}

void Plot::MenuSrcObsClick() {
    trace_log(3, "MenuSrcObsClick\n");
    if (ObsFiles.isEmpty()) return;
    // Cut to leave room for the terminating zero within MAX_PATH_LEN.
    const QByteArray file = ObsFiles.first().toUtf8().left(MAX_PATH_LEN - 1);
    char copy[MAX_PATH_LEN] = "";
    const int status = vav_uncompress(file.constData(), copy);
    auto* viewer = new TextViewer(this);
    viewer->setWindowTitle(ObsFiles.first());
    viewer->ViewMode = 0;
    viewer->show();
    // A status of 0 means there is no uncompressed copy, so the file itself is shown.
    viewer->LoadFile(status != 0 ? QString::fromUtf8(copy) : QString::fromUtf8(file));
    // The copy may only be removed once the viewer has loaded it.
    vav_uncompress_cleanup(copy);
}

// ---------------------------------------------------------------- view commands

void Plot::MenuCenterOriClick() {
    trace_log(3, "MenuCenterOriClick\n");
    // Sets the range of YRange again for the view, which drops any range that was fitted before.
    SetRange(0, YRange);
    Refresh();
}

void Plot::MenuFitHorizClick() {
    trace_log(3, "MenuFitHorizClick\n");
    // Type 0 has no time axis to fit, so its range is fitted instead.
    if (PlotType) {
        FitTime();
    } else {
        FitRange(0);
    }
    Refresh();
}

void Plot::MenuFitVertClick() {
    trace_log(3, "MenuFitVertClick\n");
    FitRange(0);
    Refresh();
}

void Plot::MenuShowTrackClick() {
    trace_log(3, "MenuShowTrackClick\n");
    // Switching the track off also releases the two fixing items, so that neither stays checked
    // without it.
    if (!MenuShowTrack->isChecked()) {
        MenuFixHoriz->setChecked(false);
        MenuFixVert->setChecked(false);
    }
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuFixHorizClick() {
    trace_log(3, "MenuFixHorizClick\n");
    // Each switch, on or off, puts the time cursor position back to zero.
    TimeCursorPos = 0.0;
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuFixCentClick() {
    trace_log(3, "MenuFixCentClick\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuFixVertClick() {
    trace_log(3, "MenuFixVertClick\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuShowMapClick() {
    trace_log(3, "MenuShowMapClick\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuShowImgClick() {
    trace_log(3, "MenuShowImgClick\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuShowSkyplotClick() {
    trace_log(3, "MenuShowSkyplotClick\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::MenuToolBarClick() {
    trace_log(3, "MenuToolBarClick\n");
    toolBar->setVisible(MenuToolBar->isChecked());
    // Showing or hiding the bar changes the room left for the plot, so the size is updated before
    // the redraw.
    UpdateSize();
    Refresh();
}

void Plot::MenuStatusBarClick() {
    trace_log(3, "MenuStatusBarClick\n");
    statusbar->setVisible(MenuStatusBar->isChecked());
    UpdateSize();
    Refresh();
}

// The full width of the free area; the three commands after it take the left half and leave the
// right half to other windows.
void Plot::MenuMaxClick() { placeOnScreen(this, 1.0); }

void Plot::MenuPlotGEClick() { placeOnScreen(this, 0.5); }

void Plot::MenuPlotGMClick() { placeOnScreen(this, 0.5); }

void Plot::MenuPlotGEGMClick() { placeOnScreen(this, 0.5); }

void Plot::MenuAnimStartClick() { trace_log(3, "MenuAnimStartClick\n"); }

void Plot::MenuAnimStopClick() { trace_log(3, "MenuAnimStopClick\n"); }

void Plot::MenuGEClick() { trace_log(3, "MenuGEClick\n"); }

void Plot::MenuGMClick() {}

// ---------------------------------------------------------------- selectors

void Plot::PlotTypeSChange() {
    trace_log(3, "PlotTypeSChnage\n");
    const QString text = PlotTypeS->currentText();
    // The text is looked up because an entry's position is not the type number: with observations
    // alone, entry 0 is type 6. An empty name ends the table. If nothing matches, the type stays
    // and only the display is updated.
    for (int i = 0; !PlotTypeNames[i].isEmpty(); i++) {
        if (text != PlotTypeNames[i]) continue;
        UpdateType(i);
        break;
    }
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void Plot::QFlagChange() {
    trace_log(3, "QFlagChange\n");
    UpdatePlot();
    UpdateEnable();
}

void Plot::ObsTypeChange() {
    trace_log(3, "ObsTypeChange\n");
    // The choice is not stored here: ObsColor reads the selector's text each time it is called.
    UpdatePlot();
    UpdateEnable();
}

void Plot::SatListChange() {
    trace_log(3, "SatListChange\n");
    // Comes before the redraw, since ObsColor paints satellites black by their entry in SatSel.
    UpdateSatSel();
    UpdatePlot();
    UpdateEnable();
}

void Plot::RangeListClick() {
    trace_log(3, "RangeListClick\n");
    // Hidden first, so the list also closes when the method returns early below.
    RangeList->setVisible(false);
    const QListWidgetItem* item = RangeList->currentItem();
    if (!item) return;
    bool ok = false;
    const double range = item->text().toDouble(&ok);
    // An entry that is not a plain number, such as one with a unit after it, leaves YRange
    // untouched.
    if (!ok) return;
    YRange = range;
    SetRange(0, YRange);
    UpdatePlot();
    UpdateEnable();
}
