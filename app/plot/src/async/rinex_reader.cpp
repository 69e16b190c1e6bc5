/*
 * Runs one RINEX read on a pool thread in four stages: observations, navigation data, directions
 * and multipath, each started only if the one before returned Finished. read() stores the request
 * and empties the record buffers before the worker starts; the worker then fills the members
 * without a lock. The accessors give out copies only once readStatus is Finished, a value set by
 * the watcher's handler after the worker has returned. The destructor sets Aborted, which the
 * worker polls.
 */
#include "async/rinex_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>

#include "derived_observations.h"
#include "engine_records.h"
#include "rinex/rinex_driver.h"

namespace async {

namespace {

const QString kUpdatingObs = QStringLiteral("UpdatingObs");
const QString kUpdatingMp = QStringLiteral("UpdatingMp");

// Letter case of a file suffix: +1 all lower case, -1 all upper case, 0 mixed
// or without letters.
int letterCase(const QString& suffix) {
    // Digits are the same in both cases: "21o" equals only its lower-case form and gives 1, "21O"
    // gives -1, and "123" equals both forms and gives 0.
    const bool lower = suffix == suffix.toLower(), upper = suffix == suffix.toUpper();
    if (lower && !upper) return 1;
    if (upper && !lower) return -1;
    return 0;
}

QString inCase(const QString& text, int caseOf) {
    return caseOf > 0 ? text.toLower() : caseOf < 0 ? text.toUpper() : text;
}

// `dir` followed by `name` in the observation suffix's case, then by `name`
// as spelled; each once.
void addBothCases(QStringList& list, const QString& dir, const QString& name, int caseOf) {
    // When both spellings coincide, as "N" does for an upper-case or mixed suffix, the contains
    // test keeps the file from being read twice.
    for (const QString& n : {inCase(name, caseOf), name}) {
        if (!list.contains(dir + n)) list.append(dir + n);
    }
}

}  // namespace

// ---------------------------------------------------------------- request

RinexReadRequest::~RinexReadRequest() { releaseTleSet(tleData); }

// The destructor releases the orbit elements, so each request needs its own set; a shared one
// would be released twice.
RinexReadRequest::RinexReadRequest(const RinexReadRequest& other)
    : receiver(other.receiver),
      startTime(other.startTime),
      endTime(other.endTime),
      interval(other.interval),
      rinexOptions(other.rinexOptions),
      tleData(copyTleSet(other.tleData)),
      receiverPositionSource(other.receiverPositionSource) {
    for (int i = 0; i < 3; i++) receiverPosition[i] = other.receiverPosition[i];
}

RinexReadRequest& RinexReadRequest::operator=(const RinexReadRequest& other) {
    if (this == &other) return *this;
    receiver = other.receiver;
    startTime = other.startTime;
    endTime = other.endTime;
    interval = other.interval;
    rinexOptions = other.rinexOptions;
    copyTleSet(tleData, other.tleData);
    receiverPositionSource = other.receiverPositionSource;
    for (int i = 0; i < 3; i++) receiverPosition[i] = other.receiverPosition[i];
    return *this;
}

// ---------------------------------------------------------------- navigation candidates

NavigationCandidates navigationCandidates(const QString& observationFile) {
    NavigationCandidates c;
    const QFileInfo info(observationFile);
    const QString suffix = info.suffix();
    const QString base = QDir::toNativeSeparators(info.path() + QLatin1Char('/') + info.completeBaseName());
    const int caseOf = letterCase(suffix);
    // For "site.OBS" the list runs site.NAV, site.nav, site.GNAV, site.gnav and so on; this branch
    // names no daily file.
    if (suffix.compare(QLatin1String("obs"), Qt::CaseInsensitive) == 0) {
        for (const char* s : {"nav", "gnav", "hnav", "qnav", "lnav"}) {
            addBothCases(c.beside, base + QLatin1Char('.'), QLatin1String(s), caseOf);
        }
        return c;
    }
    // Accepts three characters ending in o or d, such as "21o"; any other suffix leaves both lists
    // empty.
    static const QRegularExpression rinex2(QStringLiteral("^..[oOdD]$"));
    if (!rinex2.match(suffix).hasMatch()) return c;
    // The first two suffix characters carry over: "abcd0010.21o" leads to abcd0010.21n,
    // abcd0010.21N, abcd0010.21g and so on.
    const QString prefix = suffix.left(2);
    for (const char* s : {"N", "G", "H", "Q", "L", "P"}) {
        addBothCases(c.beside, base + QLatin1Char('.'), prefix + QLatin1String(s), caseOf);
    }
    // The day's broadcast file: the four characters after the last separator
    // (the station) become "BRDC".
    const int slash = base.lastIndexOf(QDir::separator());
    // For "/data/abcd0010.21o" dir is "/data/" and rest is "0010", which gives
    // "/data/brdc0010.21n" and then "/data/BRDC0010.21N". A base name of four characters or fewer
    // leaves rest empty.
    const QString dir = base.left(slash + 1);
    const QString rest = base.mid(slash + 1).mid(4);
    for (const QString& n : {inCase(QStringLiteral("BRDC"), caseOf) + rest + QLatin1Char('.') + prefix +
                                 inCase(QStringLiteral("N"), caseOf),
                             QStringLiteral("BRDC") + rest + QLatin1Char('.') + prefix + QLatin1Char('N')}) {
        if (!c.daily.contains(dir + n)) c.daily.append(dir + n);
    }
    return c;
}

// ---------------------------------------------------------------- reader

RinexReader::RinexReader(QObject* parent) : QObject(parent), navData(new navdata_t()) {
    // Queued connections need the enum registered under the name the signal declares.
    qRegisterMetaType<async::RinexReader::Status>("async::RinexReader::Status");
    progress.addTask(kUpdatingObs);
    progress.addTask(kUpdatingMp);
    // The worker changes the progress values, so this automatic connection queues the signal to
    // the thread that owns the reader.
    connect(&progress, &ProgressHelper::progressChanged, this, &RinexReader::progressChanged);
    // The status is stored before the signal goes out, so that a slot can already call the
    // accessors.
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] {
        const Status result = watcher.future().result();
        readStatus = result;
        emit finished(result);
    });
}

RinexReader::~RinexReader() {
    // The order matters: the running stages poll Aborted, and the disconnect keeps the handler
    // from replacing it and emitting finished. Cancelling does not interrupt a function already
    // running, so the wait is needed before the buffers it writes are freed.
    readStatus = Aborted;
    watcher.disconnect(this);
    future.cancel();
    future.waitForFinished();
    free_navdata(navData.get(), NAV_ALL);
    free_obsset(&obsData);
}

RinexReader::Status RinexReader::read(const RinexReadRequest& request, const QStringList& files) {
    if (future.isRunning()) return Running;
    progress.resetProgress();
    readStatus = Running;
    this->files = files;
    // The worker reads this member copy, so it may be replaced only while no worker runs.
    this->request = request;
    // All files of a read gather in the same records, so those of the previous read go first. The
    // derived lists are not cleared here; they stay hidden until the status is Finished again.
    free_obsset(&obsData);
    free_navdata(navData.get(), NAV_ALL);
    init_stainfo(&stationInfo);
    future = QtConcurrent::run([this, files] { return run(files); });
    // The handler was connected in the constructor, so even a worker that ended before this line
    // is reported: the watcher replays the state of the future it is given.
    watcher.setFuture(future);
    return Started;
}

RinexReader::Status RinexReader::status() const { return static_cast<Status>(readStatus.load()); }

obsset_t RinexReader::observations() const {
    if (readStatus != Finished) return obsset_t{};
    return copyObsSet(obsData);
}

navdata_t RinexReader::navigation() const {
    if (readStatus != Finished) return navdata_t();
    return copyNavData(*navData);
}

stainfo_t RinexReader::station() const {
    if (readStatus != Finished) return stainfo_t{};
    return stationInfo;
}

std::vector<double> RinexReader::azimuths() const {
    return readStatus == Finished ? azimuthList : std::vector<double>();
}

std::vector<double> RinexReader::elevations() const {
    return readStatus == Finished ? elevationList : std::vector<double>();
}

std::vector<std::vector<double>> RinexReader::multipath() const {
    return readStatus == Finished ? multipathList : std::vector<std::vector<double>>();
}

std::vector<int> RinexReader::epochStartIndexes() const {
    return readStatus == Finished ? epochStartList : std::vector<int>();
}

// Called on the worker while the destructor may write the status from another thread, which is why
// it is atomic.
bool RinexReader::aborted() const { return readStatus == Aborted; }

RinexReader::Status RinexReader::run(const QStringList& files) {
    // Every file is checked before the first is read, so a missing one ends the read before the
    // engine is called.
    for (const QString& f : files) {
        if (!QFile::exists(f)) return NoData;
    }
    Status s = readObservations(files);
    if (s == Finished) s = readNavigation(files);
    if (s == Finished) s = computeAzimuthElevation();
    if (s == Finished) s = computeMultipath();
    return s;
}

RinexReader::Status RinexReader::readObservations(const QStringList& files) {
    const QByteArray options = request.rinexOptions.toUtf8();
    for (const QString& f : files) {
        if (aborted()) return Aborted;
        const QByteArray path = QDir::toNativeSeparators(f).toUtf8();
        // Every file read starts a new station record; one that is not an
        // observation file (a navigation file given with them) names no
        // marker and leaves the station of the observations as it is.
        stainfo_t station;
        init_stainfo(&station);
        if (readrnxt(path.constData(), request.receiver, request.startTime, request.endTime,
                     request.interval, options.constData(), &obsData, navData.get(), &station) < 0) {
            return ReadError;
        }
        // With several observation files the last one that names a marker supplies the station.
        if (station.marker_name[0]) stationInfo = station;
    }
    // Judged after the last file, so one without observations does no harm if another supplied
    // some.
    return obsData.n > 0 ? Finished : NoData;
}

RinexReader::Status RinexReader::readNavigation(const QStringList& files) {
    const QByteArray options = request.rinexOptions.toUtf8();
    auto readNav = [&](const QString& path) {
        const QByteArray p = path.toUtf8();
        // The result is not checked: the candidates are only possible names, and one that cannot
        // be read must not end the read.
        readrnxt(p.constData(), request.receiver, request.startTime, request.endTime, request.interval,
                 options.constData(), nullptr, navData.get(), nullptr);
    };
    for (const QString& f : files) {
        if (aborted()) return Aborted;
        const NavigationCandidates candidates = navigationCandidates(f);
        // Taken anew for each observation file, so ephemerides read earlier do not hold back its
        // daily file: 40 before and 40 after reads it, 40 before and 52 after does not.
        const int keplerian = navData->n;
        for (const QString& c : candidates.beside) readNav(c);
        if (navData->n == keplerian) {
            for (const QString& c : candidates.daily) readNav(c);
        }
    }
    uniqnav(navData.get());
    return Finished;
}

RinexReader::Status RinexReader::computeAzimuthElevation() {
    // Sorting comes before the computations because the epoch start indexes and the
    // per-observation results refer to positions in the sorted array.
    if (sortobs(&obsData) <= 0 || obsData.n <= 0) return NoData;
    plotting::DirectionSettings settings;
    // The settings borrow pointers to members; these outlive the computation because the
    // destructor waits for the worker.
    settings.nav = navData.get();
    settings.tle = &request.tleData;
    settings.source = request.receiverPositionSource;
    for (int k = 0; k < 3; k++) {
        settings.givenPosition[k] = request.receiverPosition[k];
        // Filled by readObservations, which therefore has to run before this stage.
        settings.headerPosition[k] = stationInfo.approx_position[k];
    }
    plotting::ComputationHooks hooks;
    hooks.aborted = [this] { return aborted(); };
    hooks.progress = [this](int p) { progress.setProgress(kUpdatingObs, p); };
    if (!plotting::computeDirections(obsData, settings, azimuthList, elevationList, epochStartList, hooks)) {
        return Aborted;
    }
    return Finished;
}

RinexReader::Status RinexReader::computeMultipath() {
    plotting::ComputationHooks hooks;
    hooks.aborted = [this] { return aborted(); };
    // This task makes up the second half of the announced value: with directions at 100 and
    // multipath at 40 it is (100 + 40) / 2 = 70.
    hooks.progress = [this](int p) { progress.setProgress(kUpdatingMp, p); };
    return plotting::computeMultipath(obsData, navData.get(), multipathList, hooks) ? Finished : Aborted;
}

}  // namespace async
