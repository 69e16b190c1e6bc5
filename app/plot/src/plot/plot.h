// Plot: the plot window.
//
// One QMainWindow on the generated form Ui::Plot (plot.ui): the form's
// widgets and actions are members under their object names. The window
// holds two solution layers, one set of RINEX observations with navigation
// data and the overlays, reads files in background readers, derives
// directions and multipath, and paints the selected plot type onto any
// painter through RenderPlot. It works as a window of its own and hidden,
// driven by the QML plot view, which calls its public methods and slots and
// listens to its ten signals.
//
// The implementation is split by area (one source file each, all in this
// folder):
//   plot.cpp                   globals, construction, destruction
//   plot_options.cpp           options file (LoadOpt, SaveOpt)
//   plot_controls.cpp          tool bar and selector slots, control states,
//                              frame colours, satellite mask and selection
//   plot_menu.cpp              menu commands: dialogs, view and selectors
//   plot_file_commands.cpp     open, save, copy, quit and quality check
//   plot_realtime.cpp          real-time inputs and their monitors
//   plot_view.cpp              view fitting and scaling, origin, epochs
//   plot_window_events.cpp     show, close, resize and paint events
//   plot_pointer.cpp           pointer, wheel, keys and dropped files
//   plot_loading.cpp           reading and clearing solutions/observations
//   plot_derived.cpp           directions, multipath, predicted visibility
//   plot_overlays.cpp          map, sky, shapefile, mask, waypoint and
//                              station files
//   plot_exports.cpp           DOP, SNR/multipath, mask and waypoint files
//   plot_render.cpp            rendering dispatch, shared drawing, refresh
//   plot_draw_solution.cpp     ground track, solution series, NSat, residuals
//   plot_draw_observation.cpp  observation, sky, DOP, SNR and MP plots
//   plot_series.cpp            solution series, positions and time axis
//   plot_texts.cpp             status line, legend and point texts
//   plot_lists.cpp             observation colours and selector lists
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "async/rinex_reader.h"
#include "async/solution_reader.h"
#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "geo/shapefile.h"
#include "nav/navdata.h"
#include "nav/tle.h"
#include "plot/solution_series.h"
#include "plot_solutions.h"
#include "rinex/rinex_header.h"
#include "solution/solstat.h"
#include "stream/stream.h"
#include "solution/solution_in.h"
#include "ui_plot.h"

class ChartFrame;
class QPainter;
class AboutDialog;
class Console;
class ConnectDialog;
class FileSelDialog;
class MapAreaDialog;
class PlotOptDialog;
class PntDialog;
class SkyImgDialog;
class SpanDialog;
class TextViewer;
class VecMapDialog;
namespace plotting {
class PlotsFriend;
}

class Plot;

// The plot window of the process (set by the newest Plot's constructor,
// never cleared); the plot dialogs reach the window through it.
extern Plot* PlotInstance;

// Display names of the plot types 0..11, then an empty entry.
extern const QString PlotTypeNames[13];

// Colours and font of every text viewer (kept in the options file).
extern QColor ViewerTextColor;
extern QColor ViewerBackColor;
extern QFont ViewerFont;

// "rgb(r,g,b)" of a colour, for style sheets.
QString ColorToCss(const QColor& color);

// Empties a station description: texts, numbers and positions.
void clearStationInfo(stainfo_t* sta);

class Plot : public QMainWindow, public Ui::Plot {
    Q_OBJECT
    friend class plotting::PlotsFriend;

public:
    explicit Plot(QWidget* parent = nullptr);
    ~Plot() override;
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;

    // ---------------------------------------------------------------- data
    // Background readers and data.
    async::RinexReader RinexReader;
    async::SolutionReaderQueue SolReaderQueue;
    obsset_t Obs{};
    navdata_t Nav{};
    plotsolbuf_t SolData[2]{};  // compact solutions of the two layers
    solbuf_t RtInput[2]{};      // decoding buffers of the real-time inputs
    solstatlist_t SolStat[2]{};
    std::vector<std::vector<double>> Mp;  // multipath (m) per slot and observation
    std::vector<double> Az;               // azimuth (rad) per observation
    std::vector<double> El;               // elevation (rad) per observation
    std::vector<int> IndexObs;            // first observation of each epoch, then the count

    // Drawing surfaces, frames and owned windows.
    QPixmap Buff;  // the plot at Disp's size (RenderBuff)
    QImage MapImage;
    QImage SkyImageI;
    ChartFrame* TrackFrame = nullptr;
    ChartFrame* StackFrames[3] = {nullptr, nullptr, nullptr};
    ChartFrame* FullFrame = nullptr;
    ChartFrame* SkyFrame = nullptr;
    ChartFrame* SnrElFrames[2] = {nullptr, nullptr};
    Console* Console1 = nullptr;
    Console* Console2 = nullptr;
    QStringList StartFiles;
    QStringList SolFiles[2];
    QStringList ObsFiles;
    QStringList NavFiles;
    int SolIndex[2] = {0, 0};
    stainfo_t Sta{};
    bytestream_t Stream[2];
    QTimer RefreshTimer;
    QElapsedTimer DragTime;  // paces redraws while dragging
    gnsstime_t OEpoch{0, 0.0};
    int LastSize[2] = {0, 0};
    int ConnectState = 0;
    int ObsFileOpt = 0;
    int ObsIndex = 0;
    int Week = 0;
    int PlotType = 0;
    int SatMask[MAX_SAT] = {};
    int SatSel[MAX_SAT] = {};
    int SimObs = 0;
    int Drag = 0;
    int PointerPos[2] = {-1, -1};
    double PressX = 0.0, PressY = 0.0;
    double DragCent[2] = {0.0, 0.0};
    double DragScale[2] = {0.0, 0.0};
    double TimeCursorPos = 0.0;
    double TimeCursorPos0 = 0.0;
    MapAreaDialog* MapAreaDlg = nullptr;
    SpanDialog* SpanDlg = nullptr;
    ConnectDialog* ConnectDlg = nullptr;
    SkyImgDialog* SkyImgDlg = nullptr;
    PlotOptDialog* PlotOptDlg = nullptr;
    AboutDialog* AboutDlg = nullptr;
    PntDialog* PntDlg = nullptr;
    FileSelDialog* FileSelDlg = nullptr;
    TextViewer* Viewer = nullptr;
    VecMapDialog* VecMapDlg = nullptr;
    tleset_t TleData{};
    QImage SkyImageR;
    QString IniFile;
    QString MapImageFile;
    QString SkyImageFile;
    QString RnxOpts;
    QFont Font;
    gisdata_t Gis{};

    // Real-time input settings.
    int RtStream[2] = {0, 0};
    QString StrPaths[2][3];
    QString StrCmds[2][2];
    int StrCmdEna[2][2] = {{0, 0}, {0, 0}};
    int RtFormat[2] = {0, 0};
    int RtTimeForm = 0;
    int RtDegForm = 0;
    QString RtFieldSep;
    int RtTimeOutTime = 0;
    int RtReConnTime = 0;

    // View state, overlays and options.
    double ElMaskData[361] = {};
    int TimeEna[3] = {0, 0, 0};
    gnsstime_t TimeStart{0, 0.0};
    gnsstime_t TimeEnd{0, 0.0};
    double TimeInt = 0.0;
    int MapSize[2] = {0, 0};
    int MapScaleEq = 0;
    double MapScaleX = 0.1, MapScaleY = 0.1;
    double MapLat = 0.0, MapLon = 0.0;
    int PointInfoType = 0;
    int SkySize[2] = {0, 0};
    int SkyDestCorr = 0, SkyElMask = 1, SkyRes = 0, SkyFlip = 0, SkyBinarize = 0;
    double SkyCent[2] = {0.0, 0.0};
    double SkyScale = 240.0;
    double SkyScaleR = 240.0;
    double SkyAtt[3] = {0.0, 0.0, 0.0};
    double SkyDest[10] = {};
    double SkyBinThres1 = 0.3, SkyBinThres2 = 0.1;
    int TimeLabel = 1, LatLonFmt = 0, ShowStats = 1, ShowSlip = 2, ShowHalfC = 1, ShowEph = 0;
    double ElMask = 0.0;
    int ElMaskP = 0, HideLowSat = 0;
    double MaxDop = 30.0, MaxMP = 10.0;
    int NavSys = 255;
    QString ExSats;
    int ShowErr = 0, ShowArrow = 0, ShowGLabel = 1, ShowLabel = 1, ShowCompass = 0, ShowScale = 1,
        AutoScale = 1;
    double YRange = 5.0;
    int RtBuffSize = 10800;
    int Origin = 2;
    int RcvPos = 0;
    double OOPos[3] = {0.0, 0.0, 0.0};  // latitude, longitude (rad), height (m)
    QColor MColor[16];
    QColor CColor[4];
    QColor MapColor[12];
    int PlotStyle = 0, MarkSize = 2;
    int AnimCycle = 10;
    int RefCycle = 100;
    int TraceLevel = 0;
    QString QcCmd;
    QString TleFile, TleSatFile;
    QString Title;
    // The window's own command line (program name first), read on the first
    // show; empty: the application's arguments.
    QStringList CommandLine;
    QString PntName[99];
    double PntPos[99][3] = {};
    int NWayPnt = 0;
    int SelWayPnt = -1;
    double OPos[3] = {0.0, 0.0, 0.0};
    double OVel[3] = {0.0, 0.0, 0.0};
    QString StrHistory[10];
    QString StrMntpHist[10];
    QTimer ResizeTimer;
    bool DataLoaded = false;

    // ---------------------------------------------------------------- options file
    void LoadOpt();
    void SaveOpt();

    // ---------------------------------------------------------------- view fitting and scaling
    void FitTime();
    void FitRange(int all);
    void SetRange(int all, double range);
    void SetCentX(double c);
    void SetScaleX(double s);
    void CenterTrackOn(double latitude, double longitude);
    void UpdateType(int type);
    void UpdateTime();
    void UpdateSize();
    void UpdateOrigin();
    int FitPos(gnsstime_t& epoch, double* pos, double* vel);

    // ---------------------------------------------------------------- control states
    void UpdateEnable();
    void UpdateColor();
    void UpdateSatMask();
    void UpdateSatSel();

    // ---------------------------------------------------------------- real-time inputs
    void ConnectPath(const QString& path, int ch);
    void Connect();
    void Disconnect();

    // ---------------------------------------------------------------- loading
    // Whether a file name denotes RINEX observations: the classic names by
    // their suffix; RINEX 3/4 names (".rnx", ".crx", also compressed) by
    // their header.
    bool IsObservationFile(const QString& file) const;
    void Clear();
    void ClearObsData();
    void ClearSolData();
    void ReadSol(const QStringList& files, int sel);
    void ReadObsRnx(const QStringList& files);
    void ReadNav(const QStringList& files);
    void Reload();
    void BeginLoading();
    void EndLoading();

    // ---------------------------------------------------------------- overlays
    void ReadMapData(const QString& file);
    void ReadMapTag(const QString& file);
    void ReadSkyData(const QString& file);
    void ReadSkyTag(const QString& file);
    void ResampleSkyImage();
    void ReadShapeLayers(const QStringList& files);
    void ReadElMaskData(const QString& file);
    void ReadGpxWaypoints(const QString& file);
    // ECEF position (m) of a station of a SINEX or plain position file into
    // rr; rr is left as it is when the station is not found.
    void ReadStationPosition(const QString& file, const QString& station, double* rr);

    // ---------------------------------------------------------------- derived observation data
    void UpdateObs(int nobs);
    void UpdateMp();
    void GenVisData();

    // ---------------------------------------------------------------- exports
    void SaveDop(const QString& file);
    void SaveSnrMp(const QString& file);
    void SaveElMask(const QString& file);
    void SaveGpxWaypoints(const QString& file);

    // ---------------------------------------------------------------- rendering
    // Paints the current plot type; only reads the window's state and sets
    // the parameters of its frames.
    void RenderPlot(QPainter& painter);
    // Buff rendered at Disp's size (at least 1 x 1), filled with the
    // background colour first.
    const QPixmap& RenderBuff();
    void DrawOutlinedLabel(ChartFrame* frame, QPainter& painter, QPoint point, const QString& text,
                           int hAlign, int vAlign);
    void DrawOutlinedMark(ChartFrame* frame, QPainter& painter, QPoint point, int style,
                          const QColor& color, int size, int rotation);
    void DrawTimeSeriesLine(ChartFrame* frame, QPainter& painter, const double* x, const double* y,
                            int n, const QColor& color, int lineStyle);
    // The same for values y of a series along the axis SeriesAxis made for it
    // last, broken where its runs break (found once with the axis).
    void DrawTimeSeriesLine(ChartFrame* frame, QPainter& painter, const SolutionSeries& series,
                            const double* y, const QColor& color, int lineStyle);
    void DrawTrk(QPainter& painter, int level);
    void DrawSol(QPainter& painter, int level, int kind);
    void DrawNsat(QPainter& painter, int level);
    void DrawRes(QPainter& painter, int level);
    void DrawObs(QPainter& painter, int level);
    void DrawSky(QPainter& painter, int level);
    void DrawDop(QPainter& painter, int level);
    void DrawSnr(QPainter& painter, int level);
    void DrawSnrE(QPainter& painter, int level);
    void DrawSnrS(QPainter& painter, int level);
    // Draws what `draw` paints on `frames` through the kept image of layer
    // `slot` where it holds that drawing, else draws it into the image first;
    // `points` and `options` are what the drawing is made from besides the
    // frames and the painter; markers reach `margin` pixels beyond an area. Where an image cannot give the same pixels (a
    // device or painter state that blends, translucent pixels) it draws
    // straight onto the painter. True when the image was used.
    bool DrawSeriesLayer(int slot, const std::vector<ChartFrame*>& frames, QPainter& painter,
                         const std::shared_ptr<const void>& points, const std::vector<double>& options, int margin,
                         const std::function<void(QPainter&)>& draw);
    // A series layer to make ready before the plot is drawn: `draw` paints
    // on the frame it is given, a copy of `frame` (its own marker memory and
    // mapping), so that layers of different panels are drawn at once.
    struct SeriesJob {
        int slot = -1;
        ChartFrame* frame = nullptr;
        std::shared_ptr<const void> points;
        std::vector<double> options;
        int margin = 0;
        std::function<void(QPainter&, ChartFrame*)> draw;
        // A drawing of satellites one after another, which may be drawn in
        // two runs on threads of their own: draws(c, frame, first, end)
        // draws satellites [first, end) of `satellites`, weight(s) their
        // cost; draw draws them all.
        size_t satellites = 0;
        std::function<size_t(size_t)> weight;
        std::function<void(QPainter&, ChartFrame*, size_t, size_t)> draws;
    };
    // Draws the images of the jobs whose kept image does not hold their
    // drawing, each on its own thread (a job of satellites in two runs where
    // the machine has four threads or more, the later run laid over the
    // earlier), as DrawSeriesLayer would draw them with the painter's
    // present state; DrawSeriesLayer then lays them over.
    void PrepareSeriesLayers(QPainter& painter, const std::vector<SeriesJob>& jobs);
    // The layer of two panels sharing their border row whose satellites are
    // drawn in turn (draw(c, frame, j, s): satellite s on panel j, panel 0
    // first), made ready for DrawSeriesLayer with each panel's satellites
    // drawn on threads of their own (in two runs of about equal weight(s)
    // where the machine has four threads or more; a later run over an
    // earlier one); the rows both panels may paint take, pixel by pixel, the
    // colour of the satellite drawn there last. Only where every drawing on
    // those rows is opaque (each pixel then shows the last drawing over it):
    // a satellite reaching them is drawn with the rows cleared, so that a
    // translucent pixel there shows, and the layer is then drawn as before. rows(frame, j, s,
    // top, bottom) gives the pixel rows of the points of satellite s on
    // panel j (false for none): it paints at most `margin` rows beyond.
    void PrepareSharedRowLayer(QPainter& painter, int slot, ChartFrame* const frames[2],
                               const std::shared_ptr<const void>& points, const std::vector<double>& options,
                               int margin, size_t satellites,
                               const std::function<void(QPainter&, ChartFrame*, int, size_t)>& draw,
                               const std::function<bool(const ChartFrame*, int, size_t, int&, int&)>& rows,
                               const std::function<size_t(size_t)>& weight = {});
    // Forgets the kept series images (the next drawing of each is made anew).
    void DropSeriesLayers();
    bool KeepSeriesImages = true;  // false: the series drawn straight onto the painter every time
    // Parts of the observation and sky plots; row holds the data y of each
    // satellite's row (by number - 1, 0 for a satellite without a row).
    void DrawObsEphem(QPainter& painter, const double* row);
    void DrawObsSlip(QPainter& painter, const double* row);
    void DrawSkyImage(QPainter& painter, int level);
    // Parts of the ground track and of the stacked solution panels.
    void DrawTrkImage(QPainter& painter, int level);
    void DrawTrkPath(QPainter& painter, int level);
    void DrawTrkPnt(QPainter& painter, const SolutionSeries& series, int level, int style);
    void DrawTrkPos(QPainter& painter, const double* position, int type, int size, const QColor& color,
                    const QString& label);
    void DrawTrkError(QPainter& painter, const SolutionSeries& series, int style);
    void DrawTrkArrow(QPainter& painter, const SolutionSeries& series);
    void DrawTrkVel(QPainter& painter, const SolutionSeries* velocity);
    void DrawSolPnt(QPainter& painter, const SolutionSeries& series, int level, int style);

    // ---------------------------------------------------------------- pointer
    // Press and move handling of the ground track, the stacked panels and
    // the full-size frame; (x, y) are pixels of the drawing surface.
    void MouseDownTrk(int x, int y);
    void MouseDownSol(int x, int y);
    void MouseDownObs(int x, int y);
    void MouseMoveTrk(int x, int y, double dx, double dy, double fx, double fy);
    void MouseMoveSol(int x, int y, double dx, double dy, double fx, double fy);
    void MouseMoveObs(int x, int y, double dx, double dy, double fx, double fy);

    // ---------------------------------------------------------------- display refresh
    void Refresh();
    void UpdatePlot();
    void UpdateDisp();

    // ---------------------------------------------------------------- solution series
    // Without `variances` the series has no variance arrays (the covariance
    // rotation is the dearest step of a series; drawing asks for it only when
    // it draws error marks).
    // A whole layer's series (index -1) of the window's own layers is kept
    // and shared until the layer's data, the interval option or the origin
    // change: callers read it and never change it.
    std::shared_ptr<const SolutionSeries> SolToPos(plotsolbuf_t* sol, int index, int qflag, int type,
                                                   bool variances = true);
    // The same of an engine buffer (never kept).
    std::shared_ptr<const SolutionSeries> SolToPos(solbuf_t* sol, int index, int qflag, int type,
                                                   bool variances = true);
    // SolToPos made anew (a series the caller owns).
    template <class Buffer>
    std::unique_ptr<SolutionSeries> MakeSolPos(Buffer* sol, int index, int qflag, int type, bool variances);
    // The time-axis values (TimeToAxis) of a series' points, kept with it.
    const double* SeriesAxis(const SolutionSeries& series);
    // Forgets the kept series of a layer (0, 1; -1 both): called whenever the
    // window changes a layer's solutions.
    void SolutionsChanged(int layer);
    std::unique_ptr<SolutionSeries> SolToNsat(plotsolbuf_t* sol, int index, int qflag);
    void SolToXyz(gnsstime_t time, const double* rr, int type, double* xyz);
    void CovToXyz(const double* rr, const float* qr, int type, double* cov);
    int SearchPosIndex(int x, int y, int sel);
    bool PickSolutionPos(int x, int y, int sel, double* pos);
    int GetCenterPos(double* rr);
    void TimeSpan(gnsstime_t* ts, gnsstime_t* te, double* tint);
    double TimeToAxis(gnsstime_t time);
    // The GPS time whose axis value is x (the inverse of TimeToAxis).
    gnsstime_t AxisToTime(double x);

    // ---------------------------------------------------------------- texts
    void UpdateInfo();
    void UpdateInfoSol();
    void UpdateInfoObs();
    void UpdateTimeSol();
    void UpdateTimeObs();
    void UpdatePoint(int x, int y);
    void ShowMessage(const QString& message);
    // Up to seven legend texts (missing ones are empty).
    void ShowLegend(const QStringList& texts);
    QString FormatTime(gnsstime_t time, int n);
    QString FormatLatLon(const double* pos, int ndec);
    QString FormatLatLonHgt(const double* pos, int ndec, int hdec);

    // ---------------------------------------------------------------- colours and lists
    QColor ObsColor(const satobs_t& obs, double az, double el);
    QColor SnrColor(double snr);
    QColor MultipathColor(double mp);
    QColor SatSystemColor(int sat);
    void UpdateObsType();
    void UpdatePlotType();
    void UpdateSatList();

signals:
    void PixmapUpdated(QPixmap pixmap);
    void PlotLoadingProgress(int percentage);
    void PlotTypeListUpdated(QStringList list, int currentIndex);
    void SatelliteListUpdated(QStringList list, int currentIndex);
    void ObservationTypeUpdated(QStringList list, int currentIndex);
    void StatusBarUpdated(QString text);
    void PointInfoUpdated(QString text);
    void LoadingStarted();
    void LoadingFinished();
    void RefreshRequested();

public slots:
    void MenuOpenSol1Click();
    void MenuOpenSol2Click();
    void MenuOpenMapImageClick();
    void MenuOpenShapeClick();
    void MenuOpenObsClick();
    void MenuOpenNavClick();
    void MenuOpenElevMaskClick();
    void MenuConnectClick();
    void MenuDisconnectClick();
    void MenuPortClick();
    void MenuReloadClick();
    void MenuClearClick();
    void MenuQuitClick();
    void MenuTimeClick();
    void MenuMapImgClick();
    void MenuWaypointClick();
    void MenuSrcSolClick();
    void MenuSrcObsClick();
    void MenuQcObsClick();
    void MenuCopyClick();
    void MenuOptionsClick();
    void MenuToolBarClick();
    void MenuStatusBarClick();
    void MenuMonitor1Click();
    void MenuMonitor2Click();
    void MenuCenterOriClick();
    void MenuFitHorizClick();
    void MenuFitVertClick();
    void MenuShowTrackClick();
    void MenuFixHorizClick();
    void MenuFixVertClick();
    void MenuShowMapClick();
    void MenuShowImgClick();
    void MenuAnimStartClick();
    void MenuAnimStopClick();
    void MenuAboutClick();

    void BtnConnectClick();
    void BtnSol1Click();
    void BtnSol2Click();
    void BtnSol12Click();
    void BtnSol1DblClick();
    void BtnSol2DblClick();
    void BtnOn1Click();
    void BtnOn2Click();
    void BtnOn3Click();
    void BtnRangeListClick();
    void BtnAnimateClick();

    void PlotTypeSChange();
    void QFlagChange();
    void ObsTypeChange();
    void DopTypeChange();
    void SatListChange();
    void TimeScrollChange();
    void RangeListClick();
    void TimerTimer();

    void MenuFileSelClick();
    void MenuSaveDopClick();
    void MenuSaveImageClick();
    void MenuGEClick();
    void MenuVisAnaClick();
    void MenuFixCentClick();
    void MenuGMClick();
    void MenuSaveSnrMpClick();
    void MenuOpenSkyImageClick();
    void MenuSkyImgClick();
    void MenuShowSkyplotClick();
    void MenuPlotGEClick();
    void MenuPlotGMClick();
    void MenuPlotGEGMClick();
    void MenuMaxClick();
    void MenuSaveElMaskClick();
    void MenuMapLayerClick();

    void BtnMessage2Click();

    void MenuOpenWaypointClick();
    void MenuSaveWaypointClick();

    void OnRinexReaderFinished(async::RinexReader::Status status);
    void OnSolutionReaderFinished(int resultId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Window events.
    void FormShow();
    void FormResize();
    void FormClose();
    void ResizeTimerExpired();

    // Real-time inputs named on the command line (stream paths of inputs 1
    // and 2, either may be empty): set up and connected.
    void ConnectStartupStreams(const QString& path1, const QString& path2);
    // Sends the stop commands and closes both streams.
    void CloseStreams();
    // Reads and decodes one tick's bytes of input i (at most 1 MiB): the
    // number of new solutions; disconnected is set when the stream sent its
    // disconnect line (reading stops there).
    int ReadStream(int i, const solfmtopt_t& opt, double tint, bool* disconnected);

    // Progress reports of the readers.
    void RinexReaderProgress(int percentage);
    void SolReaderProgress(int percentage);

    // Selects every RangeList item whose number equals YRange.
    void SelectYRangeItem();
    // Layer 2 when only BtnSol2 of the two layer buttons is checked, else 1
    // (as an index: 1 or 0).
    int CurrentLayer() const;
    // Starts a background RINEX read of files.
    void StartObsRead(const QStringList& files);
    // Shows observations just taken over (read or simulated): layer button,
    // week, epochs, plot type, time range, loading mark, selectors, redraw.
    void ShowNewObservations();

    // Stacked solution panels: axes and titles of the shown panels, the
    // fixed time cursor, the epoch cursor, its handle and current points.
    void DrawStackedAxes(QPainter& painter);
    void DrawPanelTitles(QPainter& painter, const QString* titles);
    void CenterStackOnTime(gnsstime_t time);
    void DrawEpochCursor(QPainter& painter, int panel, double x, const QColor& color);
    void DrawCursorHandle(QPainter& painter, int panel, double x, bool ring);
    void DrawCurrentPoint(QPainter& painter, int panel, double x, double y, const QColor& ring,
                          const QColor& core);

    // Pointer: the press time of the current epoch (zero when none) and
    // whether a press at (x, y) grabs the time cursor's handle of `frame`.
    gnsstime_t CurrentEpochTime(bool observations);
    bool OnCursorHandle(ChartFrame* frame, gnsstime_t time, int x, int y);
    // First epoch (or solution of the current layer) whose axis time is at or
    // after that of pixel column x of `frame`, the last when none is.
    void MoveCurrentEpoch(ChartFrame* frame, int x, int y, bool observations);

    QStringList ObsFilesReading;   // files of the RINEX read that runs
    QStringList ObsFilesPending;   // newest RINEX read asked for meanwhile
    QStringList NavFilesReload;    // navigation files to read after the observations
    bool ObsReadPending = false;
    bool NavReloadPending = false;
    int DerivingData = 0;          // directions or multipath being recomputed

    // Whole-layer series kept by SolToPos, a few per layer, the last used
    // last; each with what it was made from.
    struct KeptSeries {
        const plotsolrec_t* data;
        int n, start, end, generation;
        int qflag, type;
        bool variances;
        double interval;
        double origin[3], velocity[3];
        gnsstime_t epoch;
        double print[15];  // time, position and status of three solutions
        std::shared_ptr<const SolutionSeries> series;
    };
    std::vector<KeptSeries> KeptSeriesList[2];
    int SolGeneration[2] = {0, 0};
    // Layer 1 - layer 2 kept with the two series and the quality it was made
    // of (the series watched, not held: a layer's new series makes it anew).
    struct KeptDifference {
        std::weak_ptr<const SolutionSeries> first, second;
        int quality = 0;
        std::shared_ptr<const SolutionSeries> series;
    };
    KeptDifference KeptSolDifference;
    // first - second (SolutionSeries::Difference) of kept series, kept.
    std::shared_ptr<const SolutionSeries> SolDifference(const std::shared_ptr<const SolutionSeries>& first,
                                                        const std::shared_ptr<const SolutionSeries>& second,
                                                        int quality);

    // Per-satellite points of the SNR/multipath plots (over time, against
    // elevation) kept between drawings with what they were made from; made
    // anew when the observations, their directions or multipath, the signal,
    // the elevation mask, the satellites shown or the colours change.
    struct KeptObsPoints;
    std::shared_ptr<KeptObsPoints> KeptObsPointsList[2];
    int ObsGeneration = 0;  // counts changes of Obs, Az/El and Mp
    const KeptObsPoints& ObsPoints(int kind);
    // The series of the SNR/multipath panels (StackFrames 0-2, SnrElFrames
    // 0-1) drawn once into an image each and laid over the panel again while
    // nothing they are drawn from changes (plot_series_layer.cpp).
    struct SeriesLayer;
    static constexpr int kSeriesLayers = 4;  // a stacked panel each, both panels against elevation
    std::shared_ptr<SeriesLayer> SeriesLayers[kSeriesLayers];
    bool SeriesLayerReady(int slot, const std::vector<ChartFrame*>& frames, const QPainter& painter,
                          const std::shared_ptr<const void>& points, const std::vector<double>& options, int margin);
    static void DrawSeriesImage(SeriesLayer& layer, const std::vector<ChartFrame*>& frames,
                                const std::function<void(QPainter&)>& draw);
    // ObsColor of every observation, kept the same way (the observation and
    // sky plots ask for all of them on every drawing).
    struct KeptObsColors;
    std::shared_ptr<KeptObsColors> KeptObsColorList;
    const std::vector<QColor>& ObsColors();
    // Sky directions and multipath colours of the multipath sky plot, per
    // satellite, kept the same way.
    struct KeptSkyPoints;
    std::shared_ptr<KeptSkyPoints> KeptSkyPointList;
    const KeptSkyPoints& MultipathSkyPoints();
    // Time-axis value of every observation, kept the same way (made anew
    // also with the time label and the week).
    struct KeptObsAxis;
    std::shared_ptr<KeptObsAxis> KeptObsAxisList;
    const std::vector<double>& ObsAxis();
    // Sine and cosine of every observation's azimuth and its distance from
    // the zenith as a fraction of the sky plot's radius, kept the same way.
    struct KeptSkyDirections;
    std::shared_ptr<KeptSkyDirections> KeptSkyDirectionList;
    const KeptSkyDirections& SkyDirections();
    // The slip and half-cycle tests of the observation plot per observation
    // and the slips of the sky plot, kept the same way (made anew also with
    // the signal, the slip option, the masks, the satellites shown and the
    // navigation data).
    struct KeptObsSlips;
    std::shared_ptr<KeptObsSlips> KeptObsSlipList;
    const KeptObsSlips& ObsSlips();
    struct KeptSkySlips;
    std::shared_ptr<KeptSkySlips> KeptSkySlipList;
    const KeptSkySlips& SkySlips();
    // Satellite counts and DOPs of every epoch, kept the same way (made
    // anew also with the masks, the satellites shown and the time label).
    struct KeptDops;
    std::shared_ptr<KeptDops> KeptDopList;
    const KeptDops& EpochDops();
};
