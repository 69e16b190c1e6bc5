// Tool bar and selector slots; control states, frame colours, satellite
// mask and satellite selection.
#include <QByteArray>
#include <QListWidget>

#include "chart_frame.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "plot/plot.h"

// Index of the solution that file-related menus refer to: 1 while solution 2 is checked and
// solution 1 is not, otherwise 0, which covers both checked and neither checked. UpdateEnable
// indexes SolFiles with it, so the result must stay 0 or 1.
int Plot::CurrentLayer() const { return BtnSol2->isChecked() && !BtnSol1->isChecked() ? 1 : 0; }

// ---------------------------------------------------------------- tool bar slots

void Plot::BtnConnectClick() {
    trace_log(3, "BtnConnectClick\n");
    if (ConnectState) {
        MenuDisconnectClick();
    } else {
        MenuConnectClick();
    }
}

// Solutions 1 and 2 may be shown together, but the difference button BtnSol12 excludes both, so it
// is unchecked before the updates read the button states.
void Plot::BtnSol1Click() {
    trace_log(3, "BtnSol1Click\n");
    BtnSol12->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void Plot::BtnSol2Click() {
    trace_log(3, "BtnSol2Click\n");
    BtnSol12->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

// The counterpart of BtnSol1Click and BtnSol2Click: showing the difference clears both
// single-solution buttons first, so the three updates see a consistent set.
void Plot::BtnSol12Click() {
    trace_log(3, "BtnSol12Click\n");
    BtnSol1->setChecked(false);
    BtnSol2->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void Plot::BtnSol1DblClick() {
    trace_log(3, "BtnSol1DblClick\n");
    MenuOpenSol1Click();
}

void Plot::BtnSol2DblClick() {
    trace_log(3, "BtnSol2DblClick\n");
    MenuOpenSol2Click();
}

// Switching a panel on or off changes how the height is shared, so the frames are resized before
// the redraw. The other two panel buttons do the same.
void Plot::BtnOn1Click() {
    trace_log(3, "BtnOn1Click\n");
    UpdateSize();
    Refresh();
}

void Plot::BtnOn2Click() {
    trace_log(3, "BtnOn2Click\n");
    UpdateSize();
    Refresh();
}

void Plot::BtnOn3Click() {
    trace_log(3, "BtnOn3Click\n");
    UpdateSize();
    Refresh();
}

void Plot::BtnRangeListClick() {
    trace_log(3, "BtnRangeListClick\n");
    QPoint p = BtnRangeList->mapToGlobal(BtnRangeList->pos());
    p.rx() -= BtnRangeList->width();
    p.ry() += BtnRangeList->height();
    RangeList->move(p);
    // A second click hides the list again; it is moved first so that it appears at its place.
    RangeList->setVisible(!RangeList->isVisible());
}

void Plot::BtnAnimateClick() {
    trace_log(3, "BtnAnimateClick\n");
    UpdateEnable();
}

void Plot::BtnMessage2Click() {
    // Steps through 0, 1, 2 and back to 0.
    if (++PointInfoType > 2) PointInfoType = 0;
}

void Plot::DopTypeChange() {
    trace_log(3, "DopTypeChange\n");
    UpdatePlot();
    UpdateEnable();
}

// ---------------------------------------------------------------- control states

void Plot::UpdateEnable() {
    trace_log(3, "UpdateEnable\n");
    // True when at least one solution button is checked; most data-dependent controls below hang
    // on it.
    const bool data = BtnSol1->isChecked() || BtnSol2->isChecked() || BtnSol12->isChecked();
    const bool conn = ConnectState != 0;
    const int type = PlotType;
    // Plot types with panels that can be switched on and off: 1 to 5, 9 and 10. Type 10 has two
    // panels, which is why BtnOn3 below leaves it out.
    const bool inStackOrSnrE = (type >= 1 && type <= 5) || type == 9 || type == 10;

    Panel1->setVisible(MenuToolBar->isChecked());
    Panel21->setVisible(MenuStatusBar->isChecked());
    MenuConnect->setChecked(conn);
    BtnSol2->setEnabled(type < 6);
    // A difference needs records in both solutions, so one empty solution keeps the button
    // disabled.
    BtnSol12->setEnabled(!conn && type <= 3 && SolData[0].n > 0 && SolData[1].n > 0);
    QFlag->setVisible(type >= 0 && type <= 4);
    ObsType->setVisible(type < 8);
    ObsType2->setVisible(type >= 9 && type <= 11);
    FrqType->setVisible(type == 5);
    DopType->setVisible(type == 8);
    SatList->setVisible(type > 4);
    QFlag->setEnabled(data);
    ObsType->setEnabled(data && !SimObs);
    ObsType2->setEnabled(data && !SimObs);
    BtnOn1->setEnabled(inStackOrSnrE);
    BtnOn2->setEnabled(inStackOrSnrE);
    BtnOn3->setEnabled((type >= 1 && type <= 5) || type == 9);
    BtnCenterOri->setVisible(type >= 0 && type <= 4);
    BtnRangeList->setVisible(type >= 0 && type <= 4);
    BtnCenterOri->setEnabled(type != 4);
    BtnRangeList->setEnabled(type != 4);
    Panel102->setVisible(inStackOrSnrE);
    BtnFitHoriz->setVisible((type >= 1 && type <= 6) || type == 8 || type == 9 || type == 10);
    BtnFitVert->setVisible(type >= 0 && type <= 3);
    BtnFitHoriz->setEnabled(data);
    BtnFitVert->setEnabled(data);
    MenuShowTrack->setEnabled(data);
    BtnFixCent->setVisible(type == 0);
    BtnFixHoriz->setVisible((type >= 1 && type <= 6) || type == 8 || type == 9);
    BtnFixVert->setVisible(type >= 1 && type <= 3);
    BtnFixCent->setEnabled(data);
    BtnFixHoriz->setEnabled(data);
    BtnFixVert->setEnabled(data);
    BtnShowMap->setVisible(type == 0);
    BtnShowMap->setEnabled(!BtnSol12->isChecked());
    // While connected the animation button and the time scroll bar go; the
    // rest of their strip (connection text, stream status labels, options)
    // stays in view.
    BtnAnimate->setVisible(!conn && data && MenuShowTrack->isChecked());
    TimeScroll->setVisible(!conn && data && MenuShowTrack->isChecked());
    if (!MenuShowTrack->isChecked()) {
        MenuFixHoriz->setEnabled(false);
        MenuFixVert->setEnabled(false);
        MenuFixCent->setEnabled(false);
        // Clearing the check also matters for the menu entries below: MenuAnimStart and
        // MenuAnimStop are derived from this button's state, so this has to come before them.
        BtnAnimate->setChecked(false);
    }
    MenuMapImg->setEnabled(MapImage.height() > 0);
    MenuSkyImg->setEnabled(SkyImageI.height() > 0);
    MenuSrcSol->setEnabled(!SolFiles[CurrentLayer()].isEmpty());
    MenuSrcObs->setEnabled(!ObsFiles.isEmpty());
    MenuQcObs->setEnabled(!ObsFiles.isEmpty());
    bool layers = false;
    // One loaded layer among the twelve is enough to enable the layer menu.
    for (int i = 0; i < 12; i++) layers = layers || Gis.data[i] != nullptr;
    MenuMapLayer->setEnabled(layers);
    MenuShowSkyplot->setEnabled(MenuShowSkyplot->isVisible());
    BtnShowImg->setVisible(type == 0 || type == 7 || type == 11);
    MenuAnimStart->setEnabled(!conn && BtnAnimate->isEnabled() && !BtnAnimate->isChecked());
    MenuAnimStop->setEnabled(!conn && BtnAnimate->isEnabled() && BtnAnimate->isChecked());
    TimeScroll->setEnabled(data && MenuShowTrack->isChecked());
    // Opening files and changing the port are blocked while a connection is active; MenuDisconnect
    // gets the opposite state.
    for (QAction* action : {MenuOpenSol1, MenuOpenSol2, MenuConnect, MenuPort, MenuOpenObs, MenuOpenNav,
                            MenuOpenElevMask, MenuReload}) {
        action->setEnabled(!conn);
    }
    MenuDisconnect->setEnabled(conn);
    MenuReload->setVisible(!conn);
    StrStatus1->setVisible(conn);
    StrStatus2->setVisible(conn);
}

void Plot::UpdateColor() {
    trace_log(3, "UpdateColor\n");
    ChartFrame* frames[] = {TrackFrame, FullFrame, SkyFrame, StackFrames[0], StackFrames[1], StackFrames[2]};
    for (ChartFrame* frame : frames) {
        // Frames hold their own copies of the first three colours, so a change to CColor reaches
        // these frames through this copy.
        for (int i = 0; i < 3; i++) frame->Colors[i] = CColor[i];
    }
    Disp->setFont(Font);
}

// Fills SatMask, where 1 means excluded, in two passes: first by satellite system, then by the ids
// in ExSats, which override the first pass.
void Plot::UpdateSatMask() {
    trace_log(3, "UpdateSatMask\n");
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        // NavSys is a bit set of systems; a satellite whose system bit is missing from it is
        // masked.
        SatMask[sat - 1] = (sat_to_system(sat, nullptr) & NavSys) ? 0 : 1;
    }
    if (ExSats.isEmpty()) return;
    const QList<QByteArray> tokens = ExSats.toUtf8().split(' ');
    for (const QByteArray& token : tokens) {
        // Repeated blanks in the list yield empty tokens.
        if (token.isEmpty()) continue;
        // A plain id excludes and a leading plus includes, even if the system is switched off.
        // With "G05 +E11" satellite G05 gets 1 and E11 gets 0. Later tokens win over earlier ones
        // for the same satellite.
        const bool include = token.startsWith('+');
        const QByteArray id = include ? token.mid(1) : token;
        const int sat = sat_from_id(id.constData());
        // Unknown ids are skipped; the range test also protects the index sat - 1.
        if (sat < 1 || sat > MAX_SAT) continue;
        SatMask[sat - 1] = include ? 0 : 1;
    }
}

// Turns the selector text into one flag per satellite. The text may be ALL, a system letter or a
// single satellite id; a text that fits none of these clears every flag.
void Plot::UpdateSatSel() {
    const QString s = SatList->currentText();
    int system = 0;
    if (s == QLatin1String("G")) {
        system = SYS_GPS;
    } else if (s == QLatin1String("R")) {
        system = SYS_GLO;
    } else if (s == QLatin1String("E")) {
        system = SYS_GAL;
    } else if (s == QLatin1String("J")) {
        system = SYS_QZS;
    } else if (s == QLatin1String("C")) {
        system = SYS_CMP;
    } else if (s == QLatin1String("S")) {
        system = SYS_SBS;
    }
    const bool all = s == QLatin1String("ALL");
    char id[16];
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        sat_to_id(sat, id);
        // The test of system for non-zero is needed because 0 stands for "no system letter chosen"
        // and must not match a satellite without a system.
        SatSel[sat - 1] =
            (all || s == QLatin1String(id) || (system && sat_to_system(sat, nullptr) == system)) ? 1 : 0;
    }
}
