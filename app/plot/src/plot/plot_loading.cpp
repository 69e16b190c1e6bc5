// Loading solutions and observations: background reads of solution and
// RINEX observation files with the take-over of their results, navigation
// files read at once, clearing and reloading, and the loading mark.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include "common/decompress.h"
#include "common/paths.h"
#include "common/trace.h"
#include "engine_records.h"
#include "plot/plot.h"
#include "rinex/rinex_driver.h"

namespace {

// Whether the first line of a RINEX file says observation data: "O" as the
// file type of "RINEX VERSION / TYPE", or a compact RINEX header. Gzipped
// files are read through zlib; other compressed files are uncompressed into
// a private temporary copy first.
bool headerSaysObservation(const QString& file, bool compressed) {
    QByteArray line;
    const QByteArray name = file.toUtf8();
    if (!compressed || file.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive)) {
        gzFile in = gzopen(name.constData(), "rb");
        if (!in) return false;
        char buffer[128] = "";
        if (gzgets(in, buffer, sizeof buffer)) line = buffer;
        gzclose(in);
    } else {
        char copy[MAX_PATH_LEN] = "";
        if (name.size() >= MAX_PATH_LEN || vav_uncompress(name.constData(), copy) != 1) {
            vav_uncompress_cleanup(copy);
            return false;
        }
        QFile in(QString::fromUtf8(copy));
        if (in.open(QIODevice::ReadOnly)) line = in.readLine(128);
        vav_uncompress_cleanup(copy);
    }
    if (line.mid(60).startsWith("CRINEX VERS")) return true;
    return line.mid(60).startsWith("RINEX VERSION / TYPE") && line.size() > 20 && line.at(20) == 'O';
}

}  // namespace

bool Plot::IsObservationFile(const QString& file) const {
    const QString s = QFileInfo(file).completeSuffix().toLower();
    if (s.isEmpty()) return false;
    int a = s.indexOf(QLatin1String(".z"));
    if (a < 0) a = s.indexOf(QLatin1String(".gz"));
    if (a < 0) a = s.indexOf(QLatin1String(".zip"));
    const QString base = a >= 0 ? s.left(a) : s;
    if (a >= 0) {
        if (a > 0 && (s.at(a - 1) == QLatin1Char('o') || s.at(a - 1) == QLatin1Char('d'))) return true;
    } else if (s == QLatin1String("obs") ||
               (s.size() == 3 && (s.at(2) == QLatin1Char('o') || s.at(2) == QLatin1Char('d')))) {
        return true;
    }
    // RINEX 3/4 long names: compact RINEX is always observation data; the
    // header tells for ".rnx".
    if (base == QLatin1String("crx")) return true;
    if (base == QLatin1String("rnx")) return headerSaysObservation(file, a >= 0);
    return false;
}

// ---------------------------------------------------------------- loading mark

// A read that gave nothing (its progress text would otherwise stay): the
// first listed file that does not exist, or `reason` for the files (the first
// one, "..." after it when there are more), in the status bar and to the
// listeners of the status text.
static void showLoadFailure(Plot& plot, const QStringList& files, const QString& reason) {
    if (files.isEmpty()) return;
    QString message;
    for (const QString& f : files) {
        if (!QFileInfo::exists(f)) {
            message = Plot::tr("no such file: %1").arg(QDir::toNativeSeparators(f));
            break;
        }
    }
    if (message.isEmpty()) {
        message = reason.arg(QDir::toNativeSeparators(files.first()) +
                             (files.size() > 1 ? QStringLiteral("...") : QString()));
    }
    plot.ShowMessage(message);
    emit plot.StatusBarUpdated(plot.Message1->text() + plot.QL1->text() + plot.QL2->text() + plot.QL5->text());
}

void Plot::BeginLoading() {
    Panel1->setEnabled(false);
    Disp->setEnabled(false);
    setCursor(Qt::WaitCursor);
    emit LoadingStarted();
}

void Plot::EndLoading() {
    if (RinexReader.status() == async::RinexReader::Running ||
        SolReaderQueue.state() == async::SolutionReader::Running) {
        return;
    }
    Panel1->setEnabled(true);
    Disp->setEnabled(true);
    setCursor(Qt::ArrowCursor);
    emit LoadingFinished();
    DataLoaded = true;
}

void Plot::RinexReaderProgress(int percentage) {
    emit PlotLoadingProgress(percentage);
    ShowMessage(QStringLiteral("Reading rinex files.. %1%").arg(percentage));
}

void Plot::SolReaderProgress(int percentage) {
    emit PlotLoadingProgress(percentage);
    ShowMessage(QStringLiteral("Reading solution files.. %1%").arg(percentage));
}

// ---------------------------------------------------------------- clearing

void Plot::ClearObsData() {
    ObsGeneration++;
    free_obsset(&Obs);
    free_navdata(&Nav, NAV_ALL);
    Az.clear();
    El.clear();
    IndexObs.clear();
    for (std::vector<double>& m : Mp) m.clear();
    Mp.clear();
    ObsFiles.clear();
    NavFiles.clear();
    clearStationInfo(&Sta);
    ObsIndex = 0;
    SimObs = 0;
}

void Plot::ClearSolData() {
    freesolbuf(&SolData[0]);
    freesolbuf(&SolData[1]);
    SolutionsChanged(-1);
    SolFiles[0].clear();
    SolFiles[1].clear();
    SolIndex[0] = SolIndex[1] = 0;
}

void Plot::Clear() {
    trace_log(3, "Clear\n");
    Week = 0;
    ClearObsData();
    ClearSolData();
    gis_clear_layers(&Gis);
    MapImage = QImage();
    MapImageFile.clear();
    MapSize[0] = MapSize[1] = 0;
    TimeEna[0] = TimeEna[1] = TimeEna[2] = 0;
    TimeStart = TimeEnd = gnsstime_from_calendar(calendar_t{2010, 1, 1, 0, 0, 0});
    BtnAnimate->setChecked(false);
    if (PlotType > 4) UpdateType(0);
    if (ConnectState) {
        for (plotsolbuf_t& buf : SolData) initsolbuf(&buf, 1, RtBuffSize + 1);
    } else {
        for (plotsolbuf_t& buf : SolData) initsolbuf(&buf, 0, 0);
        setWindowTitle(!Title.isEmpty() ? Title : tr("%1 ver.%2 %3").arg("DAVOROZ-UV", "1.2.7", ""));
    }
    for (double& e : ElMaskData) e = 0.0;
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

// ---------------------------------------------------------------- solutions

void Plot::ReadSol(const QStringList& files, int sel) {
    trace_log(3, "ReadSol: sel=%d\n", sel);
    if (files.isEmpty()) return;
    if (sel != 0 && sel != 1) {
        // No such layer: the load ends at once.
        BeginLoading();
        EndLoading();
        return;
    }
    SolFiles[sel] = files;
    BeginLoading();
    ShowLegend({});
    setWindowTitle(QString());
    async::SolutionReadRequest request;
    TimeSpan(&request.startTime, &request.endTime, &request.interval);
    request.qualityFilter = 0;
    SolReaderQueue.enqueue(sel, request, files);
}

void Plot::OnSolutionReaderFinished(int resultId) {
    async::SolutionReadResult result = SolReaderQueue.takeResult(resultId);
    if ((resultId != 0 && resultId != 1) || result.status != async::SolutionReader::Finished) {
        if ((resultId == 0 || resultId == 1) && result.status != async::SolutionReader::Aborted) {
            showLoadFailure(*this, SolFiles[resultId], tr("no solutions in %1"));
        }
        EndLoading();
        return;
    }
    const int i = resultId;
    freesolbuf(&SolData[i]);
    freesolstatbuf(&SolStat[i]);
    assignSolutionBuffer(SolData[i], result.solutions);
    SolutionsChanged(i);
    // The result ends with this call: its status records change owner
    // rather than being copied (tens of megabytes for a day).
    SolStat[i] = result.statuses;
    result.statuses = solstatlist_t{};

    UpdateSatList();

    // The title names the files of both layers (built anew, so that reads of
    // both layers that overlap do not repeat the names).
    QString title;
    for (const QStringList& files : SolFiles) {
        if (files.isEmpty()) continue;
        title += files.first() + (files.size() == 1 ? QStringLiteral(" ") : QStringLiteral("... "));
    }
    setWindowTitle(title);

    BtnSol12->setChecked(false);
    if (i == 0) BtnSol1->setChecked(true);
    if (i == 1) BtnSol2->setChecked(true);
    if (!(i == 1 && SolData[0].n > 0)) {
        if (const plotsolrec_t* first = getsol(&SolData[i], 0)) gnsstime_to_gpsweek(first->time, &Week);
        UpdateOrigin();
    }
    ObsIndex = 0;
    SolIndex[0] = SolIndex[1] = 0;
    if (PlotType < 5) {
        UpdatePlotType();
    } else {
        UpdateType(0);
    }
    FitTime();
    if (AutoScale && PlotType <= 3) {
        FitRange(1);
    } else {
        SetRange(1, YRange);
    }
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
    EndLoading();
    emit StatusBarUpdated(Message1->text() + QL1->text() + QL2->text() + QL5->text());
}

// ---------------------------------------------------------------- observations

void Plot::ReadObsRnx(const QStringList& files) {
    trace_log(3, "ReadObsRnx\n");
    if (files.isEmpty()) return;
    if (RinexReader.status() == async::RinexReader::Running) {
        // The newest request runs when the current read ends; the result of
        // the current one is then discarded.
        ObsFilesPending = files;
        ObsReadPending = true;
        BeginLoading();
        ShowLegend({});
        return;
    }
    StartObsRead(files);
}

void Plot::StartObsRead(const QStringList& files) {
    ObsFilesReading = files;
    async::RinexReadRequest request;
    request.receiver = 1;
    TimeSpan(&request.startTime, &request.endTime, &request.interval);
    request.rinexOptions = RnxOpts;
    copyTleSet(request.tleData, TleData);
    request.receiverPositionSource = RcvPos;
    for (int i = 0; i < 3; i++) request.receiverPosition[i] = OOPos[i];
    BeginLoading();
    ShowLegend({});
    RinexReader.read(request, files);
}

void Plot::OnRinexReaderFinished(async::RinexReader::Status status) {
    if (DerivingData) {
        // Directions or multipath are being recomputed from Obs and Nav:
        // take the new data over once that has ended.
        QTimer::singleShot(10, this, [this, status] { OnRinexReaderFinished(status); });
        return;
    }
    if (ObsReadPending) {
        ObsReadPending = false;
        StartObsRead(ObsFilesPending);
        ObsFilesPending.clear();
        EndLoading();
        return;
    }
    if (status == async::RinexReader::Finished) {
        ClearObsData();
        ObsFiles = ObsFilesReading;
        Obs = RinexReader.observations();
        Nav = RinexReader.navigation();
        Sta = RinexReader.station();
        Az = RinexReader.azimuths();
        El = RinexReader.elevations();
        Mp = RinexReader.multipath();
        IndexObs = RinexReader.epochStartIndexes();
        ObsGeneration++;
        SimObs = 0;
        UpdateSatList();
        NavFiles.clear();
        ShowNewObservations();
        emit StatusBarUpdated(Message1->text() + QL1->text() + QL2->text() + QL5->text());
    } else {
        if (status == async::RinexReader::ReadError) {
            showLoadFailure(*this, ObsFilesReading, tr("read error: %1"));
        } else if (status != async::RinexReader::Aborted) {
            showLoadFailure(*this, ObsFilesReading, tr("no observations in %1"));
        }
        EndLoading();
    }
    // Navigation files asked for while the observations were read (Reload)
    // are read now, after the take-over that replaced the navigation data.
    if (NavReloadPending) {
        NavReloadPending = false;
        const QStringList files = NavFilesReload;
        NavFilesReload.clear();
        ReadNav(files);
    }
}

void Plot::ShowNewObservations() {
    BtnSol1->setChecked(true);
    if (Obs.n > 0) gnsstime_to_gpsweek(Obs.data[0].time, &Week);
    ObsIndex = 0;
    SolIndex[0] = SolIndex[1] = 0;
    if (PlotType >= 6 && PlotType <= 8) {
        UpdatePlotType();
    } else {
        UpdateType(6);
    }
    FitTime();
    EndLoading();
    UpdateObsType();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void Plot::ReadNav(const QStringList& files) {
    trace_log(3, "ReadNav\n");
    const QByteArray options = RnxOpts.toUtf8().left(2047);
    if (files.isEmpty()) return;
    if (RinexReader.status() == async::RinexReader::Running) {
        // The observation read that runs brings navigation data of its own:
        // these files follow its take-over.
        NavFilesReload = files;
        NavReloadPending = true;
        return;
    }
    BeginLoading();
    ShowLegend({});
    gnsstime_t ts, te;
    double tint;
    TimeSpan(&ts, &te, &tint);
    free_navdata(&Nav, NAV_ALL);
    ShowMessage(tr("reading nav data..."));
    QApplication::processEvents();

    QStringList native;
    for (const QString& f : files) {
        native << QDir::toNativeSeparators(f);
        const QByteArray name = native.last().toUtf8().left(MAX_PATH_LEN - 1);
        // An empty name would make the engine read standard input.
        if (name.isEmpty()) continue;
        readrnxt(name.constData(), 1, ts, te, tint, options.constData(), nullptr, &Nav, nullptr);
    }
    uniqnav(&Nav);
    if (Nav.n > 0 || Nav.ng > 0 || Nav.ns > 0) {
        NavFiles = native;
        UpdateObs(static_cast<int>(IndexObs.size()));
        UpdateMp();
        EndLoading();
        UpdatePlot();
        UpdateEnable();
    } else {
        ShowMessage(tr("no nav message: %1...").arg(native.last()));
        EndLoading();
    }
}

void Plot::Reload() {
    trace_log(3, "Reload\n");
    if (SimObs) {
        GenVisData();
        return;
    }
    const QStringList obs = ObsFiles, nav = NavFiles, sol1 = SolFiles[0], sol2 = SolFiles[1];
    ReadObsRnx(obs);
    ReadNav(nav);
    ReadSol(sol1, 0);
    ReadSol(sol2, 1);
}
