// The plot window: process-wide objects, construction and destruction.
#include "plot/plot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>

#include "chart_frame.h"
#include "common/trace.h"
#include "dialogs/about_dialog.h"
#include "dialogs/console.h"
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

// Set by the constructor and cleared by the destructor only while it still names the window being
// destroyed, so a later window's entry survives the end of an earlier one. It is null before the
// first window exists.
Plot* PlotInstance = nullptr;

const QString PlotTypeNames[13] = {
    QStringLiteral("Gnd Trk"),   QStringLiteral("Position"),  QStringLiteral("Velocity"),
    QStringLiteral("Accel"),     QStringLiteral("NSat"),      QStringLiteral("Residuals"),
    QStringLiteral("Sat Vis"),   QStringLiteral("Skyplot"),   QStringLiteral("DOP/NSat"),
    QStringLiteral("SNR/MP/EL"), QStringLiteral("SNR/MP-EL"), QStringLiteral("MP-Skyplot"),
    QString()};

QColor ViewerTextColor = Qt::black;
QColor ViewerBackColor = Qt::black;
QFont ViewerFont;

// Style sheet text of a colour in decimal, Qt::red giving "rgb(255,0,0)". The alpha value is
// dropped, so a translucent colour comes out opaque.
QString ColorToCss(const QColor& color) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// Empties the texts by their first byte alone; what follows in each array stays, so the fields
// must be read as terminated strings and not compared as whole arrays.
void clearStationInfo(stainfo_t* sta) {
    sta->marker_name[0] = '\0';
    sta->marker_number[0] = '\0';
    sta->observer[0] = '\0';
    sta->agency[0] = '\0';
    sta->antenna_descriptor[0] = '\0';
    sta->antenna_serial[0] = '\0';
    sta->receiver_type[0] = '\0';
    sta->receiver_version[0] = '\0';
    sta->receiver_serial[0] = '\0';
    sta->antenna_setup_id = 0;
    sta->itrf_year = 0;
    sta->delta_kind = 0;
    for (int i = 0; i < 3; i++) {
        sta->approx_position[i] = 0.0;
        sta->antenna_delta[i] = 0.0;
    }
    sta->antenna_height = 0.0;
}

// The tool-button pictures are resources of this static library: they are
// registered before the form asks for them (the linker would drop a
// registration nothing refers to).
static void registerButtonPictures() { Q_INIT_RESOURCE(plot_buttons); }

// The order of the steps matters: the form's widgets exist only after setupUi, the start values
// come before the signal connections, and LoadOpt runs once all of these are in place.
Plot::Plot(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()) {
    clearStationInfo(&Sta);

    registerButtonPictures();
    setupUi(this);
    PlotInstance = this;
    setWindowIcon(QIcon(QStringLiteral(":/icons/vav2.bmp")));

    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The settings file lies beside the program and carries its name: /opt/tools/plot gives
    // /opt/tools/plot.ini. baseName stops at the first dot, so a program called plot.v2.exe also
    // gives plot.ini.
    IniFile = program.absolutePath() + QStringLiteral("/") + program.baseName() + QStringLiteral(".ini");

    // addWidget makes the tool bar the owner of the panel, which then is deleted with it.
    toolBar->addWidget(Panel1);

    // Start state.
    LastSize[0] = LastSize[1] = 0;
    Drag = 0;
    PointerPos[0] = PointerPos[1] = -1;
    Week = 0;
    for (int k = 0; k < 2; k++) {
        // Puts both buffers into a defined empty state, which the destructor's freesolbuf relies
        // on even when no solution was ever loaded.
        initsolbuf(&SolData[k], 0, 0);
        SolIndex[k] = 0;
    }
    ObsIndex = 0;
    SimObs = 0;
    Mp.clear();

    // Chart frames, all on the drawing surface.
    double xl[2] = {-300.0, 300.0}, yl[2], xs[2];
    TrackFrame = new ChartFrame(Disp);
    TrackFrame->KeepSpan = 0;
    // The loop variable is a reference to the pointer, so each new frame is stored in StackFrames
    // itself.
    for (ChartFrame*& frame : StackFrames) {
        frame = new ChartFrame(Disp);
        frame->LabelPosX = 0;
        // Reads the frame's own limits first so that only the x range changes, to -300..300, while
        // yl goes back as it came. The x range read into xs is not used.
        frame->GetLimits(xs, yl);
        frame->SetLimits(xl, yl);
    }
    FullFrame = new ChartFrame(Disp);
    SnrElFrames[0] = new ChartFrame(Disp);
    SnrElFrames[1] = new ChartFrame(Disp);
    SkyFrame = new ChartFrame(Disp);
    // The same x range as the stacked frames; the track, sky and SnrElFrames frames keep the
    // limits they were constructed with.
    FullFrame->GetLimits(xs, yl);
    FullFrame->SetLimits(xl, yl);

    // Overlays and time span.
    MapSize[0] = MapSize[1] = 0;
    MapScaleX = MapScaleY = 0.1;
    MapScaleEq = 0;
    MapLat = MapLon = 0.0;
    PointInfoType = 0;
    NWayPnt = 0;
    SelWayPnt = -1;
    SkySize[0] = SkySize[1] = 0;
    SkyCent[0] = SkyCent[1] = 0.0;
    SkyScale = SkyScaleR = 240.0;
    for (double& a : SkyAtt) a = 0.0;
    SkyDestCorr = 0;
    SkyElMask = 1;
    SkyRes = SkyFlip = SkyBinarize = 0;
    for (double& d : SkyDest) d = 0.0;
    SkyBinThres1 = 0.3;
    SkyBinThres2 = 0.1;
    TimeEna[0] = TimeEna[1] = TimeEna[2] = 0;
    TimeInt = 0.0;
    // Both ends get the same instant, the start of the year 2000, so the span has no length until
    // other code sets it.
    TimeStart = TimeEnd = gnsstime_from_calendar(calendar_t{2000, 1, 1, 0, 0, 0});

    // The window is passed as parent to both consoles, and to the dialogs made further down; the
    // destructor deletes none of them and leaves that to Qt's parent and child ownership.
    Console1 = new Console(this);
    Console2 = new Console(this);
    // The stream status labels show their state as the colour of a filled
    // square (an empty label would show no colour at all).
    StrStatus1->setText(QStringLiteral("\u25A0"));
    StrStatus2->setText(QStringLiteral("\u25A0"));

    // The range list becomes a frameless pop-up of its own.
    RangeList->setParent(nullptr, Qt::Window | Qt::BypassWindowManagerHint |
                                      Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    for (double& e : ElMaskData) e = 0.0;
    TraceLevel = 0;
    // The destructor closes the streams only when this is not zero, so a window that never
    // connected skips that step.
    ConnectState = 0;

    // The common set-up of the streams comes before the set-up of the two single streams.
    strinitcom();
    strinit(&Stream[0]);
    strinit(&Stream[1]);

    // Filled before currentIndexChanged is connected below; clearing, adding and selecting entries
    // would otherwise run ObsTypeChange while the window is still being built.
    FrqType->clear();
    FrqType->addItem(QStringLiteral("L1/LC"));
    FrqType->addItem(QStringLiteral("L2"));
    FrqType->addItem(QStringLiteral("L5"));
    FrqType->setCurrentIndex(0);

    SpanDlg = new SpanDialog(this);
    MapAreaDlg = new MapAreaDialog(this);
    ConnectDlg = new ConnectDialog(this);
    SkyImgDlg = new SkyImgDialog(this);
    PlotOptDlg = new PlotOptDialog(this);
    AboutDlg = new AboutDialog(this);
    PntDlg = new PntDialog(this);
    FileSelDlg = new FileSelDialog(this);
    Viewer = new TextViewer(this);

    // A tool button takes its picture, text, enabled state and check mark from its default action,
    // and a click triggers that action. The buttons therefore need no slots of their own, and code
    // that changes the action changes the button too.
    BtnConnect->setDefaultAction(MenuConnect);
    BtnReload->setDefaultAction(MenuReload);
    BtnClear->setDefaultAction(MenuClear);
    BtnOptions->setDefaultAction(MenuOptions);
    BtnGE->setDefaultAction(MenuGE);
    BtnGM->setDefaultAction(MenuGM);
    BtnCenterOri->setDefaultAction(MenuCenterOri);
    BtnFitHoriz->setDefaultAction(MenuFitHoriz);
    BtnFitVert->setDefaultAction(MenuFitVert);
    BtnShowTrack->setDefaultAction(MenuShowTrack);
    BtnFixCent->setDefaultAction(MenuFixCent);
    BtnFixHoriz->setDefaultAction(MenuFixHoriz);
    BtnFixVert->setDefaultAction(MenuFixVert);
    BtnShowSkyplot->setDefaultAction(MenuShowSkyplot);
    BtnShowImg->setDefaultAction(MenuShowImg);
    BtnShowMap->setDefaultAction(MenuShowMap);
    // setChecked emits toggled but not triggered, so this sets the start state without running
    // MenuShowSkyplotClick.
    MenuShowSkyplot->setChecked(true);

    // Actions and widgets, by signature.
    const struct {
        QAction* action;
        // Holds the text made by SLOT(), which Qt looks up by name at run time.
        const char* slot;
    } actionSlots[] = {
        {MenuOpenSol1, SLOT(MenuOpenSol1Click())},
        {MenuOpenSol2, SLOT(MenuOpenSol2Click())},
        {MenuOpenMapImage, SLOT(MenuOpenMapImageClick())},
        {MenuOpenShape, SLOT(MenuOpenShapeClick())},
        {MenuOpenSkyImage, SLOT(MenuOpenSkyImageClick())},
        {MenuFileSel, SLOT(MenuFileSelClick())},
        {MenuOpenObs, SLOT(MenuOpenObsClick())},
        {MenuOpenNav, SLOT(MenuOpenNavClick())},
        {MenuOpenElevMask, SLOT(MenuOpenElevMaskClick())},
        {MenuVisAna, SLOT(MenuVisAnaClick())},
        {MenuSaveImage, SLOT(MenuSaveImageClick())},
        {MenuSaveDop, SLOT(MenuSaveDopClick())},
        {MenuSaveSnrMp, SLOT(MenuSaveSnrMpClick())},
        {MenuSaveElMask, SLOT(MenuSaveElMaskClick())},
        {MenuConnect, SLOT(MenuConnectClick())},
        {MenuDisconnect, SLOT(MenuDisconnectClick())},
        {MenuPort, SLOT(MenuPortClick())},
        {MenuReload, SLOT(MenuReloadClick())},
        {MenuClear, SLOT(MenuClearClick())},
        {MenuQuit, SLOT(MenuQuitClick())},
        {MenuTime, SLOT(MenuTimeClick())},
        {MenuMapImg, SLOT(MenuMapImgClick())},
        {MenuSkyImg, SLOT(MenuSkyImgClick())},
        {MenuWaypnt, SLOT(MenuWaypointClick())},
        {MenuSrcSol, SLOT(MenuSrcSolClick())},
        {MenuSrcObs, SLOT(MenuSrcObsClick())},
        {MenuQcObs, SLOT(MenuQcObsClick())},
        {MenyCopy, SLOT(MenuCopyClick())},
        {MenuOptions, SLOT(MenuOptionsClick())},
        {MenuToolBar, SLOT(MenuToolBarClick())},
        {MenuStatusBar, SLOT(MenuStatusBarClick())},
        {MenuGE, SLOT(MenuGEClick())},
        {MenuGM, SLOT(MenuGMClick())},
        {MenuMonitor1, SLOT(MenuMonitor1Click())},
        {MenuMonitor2, SLOT(MenuMonitor2Click())},
        {MenuCenterOri, SLOT(MenuCenterOriClick())},
        {MenuFitHoriz, SLOT(MenuFitHorizClick())},
        {MenuFitVert, SLOT(MenuFitVertClick())},
        {MenuShowTrack, SLOT(MenuShowTrackClick())},
        {MenuFixCent, SLOT(MenuFixCentClick())},
        {MenuFixHoriz, SLOT(MenuFixHorizClick())},
        {MenuFixVert, SLOT(MenuFixVertClick())},
        {MenuShowSkyplot, SLOT(MenuShowSkyplotClick())},
        {MenuShowImg, SLOT(MenuShowImgClick())},
        {MenuShowMap, SLOT(MenuShowMapClick())},
        {MenuAnimStart, SLOT(MenuAnimStartClick())},
        {MenuAnimStop, SLOT(MenuAnimStopClick())},
        {MenuMax, SLOT(MenuMaxClick())},
        {MenuPlotGE, SLOT(MenuPlotGEClick())},
        {MenuPlotGM, SLOT(MenuPlotGMClick())},
        {MenuPlotGEGM, SLOT(MenuPlotGEGMClick())},
        {MenuAbout, SLOT(MenuAboutClick())},
        {MenuOpenWaypoint, SLOT(MenuOpenWaypointClick())},
        {MenuSaveWaypoint, SLOT(MenuSaveWaypointClick())},
        {MenuMapLayer, SLOT(MenuMapLayerClick())},
    };
    // A name in the table that matches no declared slot still compiles: connect then only prints a
    // warning and the command does nothing. Renaming a slot therefore means changing its entry
    // too. The bool of triggered is dropped, as the slots take no argument.
    for (const auto& a : actionSlots) connect(a.action, SIGNAL(triggered(bool)), this, a.slot);

    // The window has no menus: the whole command set is added to the window
    // itself, so that every shortcut fires while it is the active window.
    // Three keys were given to two commands each, and a key of two commands
    // fires neither: the command on a tool button keeps it (Options, Fit
    // Vertical; of two without a button, the time span), the other has none.
    MenuOpenObs->setShortcut(QKeySequence());
    MenuFixHoriz->setShortcut(QKeySequence());
    MenuWaypnt->setShortcut(QKeySequence());
    for (const auto& a : actionSlots) addAction(a.action);

    connect(BtnSol1, SIGNAL(clicked(bool)), this, SLOT(BtnSol1Click()));
    connect(BtnSol2, SIGNAL(clicked(bool)), this, SLOT(BtnSol2Click()));
    connect(BtnSol12, SIGNAL(clicked(bool)), this, SLOT(BtnSol12Click()));
    // currentIndexChanged also fires when the program changes the selection, not only the user, so
    // from here on code that sets one of these selectors runs its slot as well.
    connect(PlotTypeS, SIGNAL(currentIndexChanged(int)), this, SLOT(PlotTypeSChange()));
    connect(BtnOn1, SIGNAL(clicked(bool)), this, SLOT(BtnOn1Click()));
    connect(BtnOn2, SIGNAL(clicked(bool)), this, SLOT(BtnOn2Click()));
    connect(BtnOn3, SIGNAL(clicked(bool)), this, SLOT(BtnOn3Click()));
    connect(QFlag, SIGNAL(currentIndexChanged(int)), this, SLOT(QFlagChange()));
    // The two observation selectors and the frequency selector share one slot, so it cannot tell
    // from an argument which of them changed.
    connect(ObsType2, SIGNAL(currentIndexChanged(int)), this, SLOT(ObsTypeChange()));
    connect(ObsType, SIGNAL(currentIndexChanged(int)), this, SLOT(ObsTypeChange()));
    connect(FrqType, SIGNAL(currentIndexChanged(int)), this, SLOT(ObsTypeChange()));
    connect(DopType, SIGNAL(currentIndexChanged(int)), this, SLOT(DopTypeChange()));
    connect(BtnRangeList, SIGNAL(clicked(bool)), this, SLOT(BtnRangeListClick()));
    connect(SatList, SIGNAL(currentIndexChanged(int)), this, SLOT(SatListChange()));
    connect(BtnAnimate, SIGNAL(clicked(bool)), this, SLOT(BtnAnimateClick()));
    // Like the selectors, the scroll bar reports changes made by code too, so moving it from
    // within the program also runs TimeScrollChange.
    connect(TimeScroll, SIGNAL(valueChanged(int)), this, SLOT(TimeScrollChange()));
    connect(RangeList, SIGNAL(clicked(QModelIndex)), this, SLOT(RangeListClick()));
    connect(BtnMessage2, SIGNAL(clicked(bool)), this, SLOT(BtnMessage2Click()));
    connect(&RefreshTimer, SIGNAL(timeout()), this, SLOT(TimerTimer()));

    // These connections are checked by the compiler. With Qt's default connection type, a signal
    // emitted in another thread is queued and its slot runs in the window's own thread, where
    // widgets may be touched.
    connect(&RinexReader, &async::RinexReader::finished, this, &Plot::OnRinexReaderFinished);
    connect(&RinexReader, &async::RinexReader::progressChanged, this, &Plot::RinexReaderProgress);
    connect(&SolReaderQueue, &async::SolutionReaderQueue::finished, this, &Plot::OnSolutionReaderFinished);
    connect(&SolReaderQueue, &async::SolutionReaderQueue::progressChanged, this, &Plot::SolReaderProgress);

    // Disabled until other code enables them; BtnGE and BtnGM turn grey along with the first two,
    // which are their default actions.
    MenuGE->setEnabled(false);
    MenuGM->setEnabled(false);
    MenuPlotGE->setEnabled(false);
    MenuPlotGEGM->setEnabled(false);
    MenuPlotGM->setEnabled(false);

    // Mouse events pass through the drawing surface and the two containers to the window, which
    // handles them itself. Without this the widget under the pointer would receive them first.
    Disp->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the surface before a paint event, which avoids flicker; the painting
    // must therefore cover every pixel, or old contents stay visible.
    Disp->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    centralwidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Move events then arrive with no button pressed as well.
    setMouseTracking(true);
    setAcceptDrops(true);

    // Called this late so that none of the start values set above can overwrite what it sets; it
    // also needs IniFile, the widgets and the dialogs to exist.
    LoadOpt();

    DragTime.start();

    ResizeTimer.setInterval(400);
    // Starting a running QTimer begins its interval again, so a burst of starts less than 400 ms
    // apart leads to one expiry, 400 ms after the last of them.
    ResizeTimer.setSingleShot(true);
    // The timer itself is the context object, so the connection ends with the timer, a member of
    // this window, and the captured pointer is not used after that.
    connect(&ResizeTimer, &QTimer::timeout, &ResizeTimer, [this] { ResizeTimerExpired(); });
}

Plot::~Plot() {
    // A connected window closes its streams (and sends their stop commands)
    // before its records go.
    if (ConnectState) CloseStreams();
    // The chart frames were made with plain new and are deleted by hand. Disp, which they were
    // given, is still there at this point, because the window's child widgets go only after this
    // body has run.
    delete TrackFrame;
    delete FullFrame;
    delete SkyFrame;
    delete SnrElFrames[0];
    delete SnrElFrames[1];
    for (ChartFrame* frame : StackFrames) delete frame;
    // The constructor took the list out of the window to make it a pop-up, so it has no parent
    // that would delete it.
    delete RangeList;

    // The engine's records have no destructors, so each one that owns arrays needs its own release
    // call here; a new record member of this kind must be added to the list.
    releaseTleSet(TleData);
    gis_clear_layers(&Gis);
    freesolstatbuf(&SolStat[1]);
    freesolstatbuf(&SolStat[0]);
    freesolbuf(&SolData[1]);
    freesolbuf(&SolData[0]);
    freesolbuf(&RtInput[1]);
    freesolbuf(&RtInput[0]);
    free_navdata(&Nav, NAV_ALL);
    free_obsset(&Obs);
    // The readers (members) cancel a running read and wait for it when they
    // are destroyed; they work on buffers of their own.
    if (PlotInstance == this) PlotInstance = nullptr;
}
