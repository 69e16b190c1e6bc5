// Background reading of RINEX observation files.
//
// RinexReader reads observation files (readrnxt) on Qt's global thread pool,
// then the broadcast navigation files it finds beside them, sorts the
// observations into epochs, computes the direction (azimuth, elevation) of
// every observation's satellite and the code multipath of every signal slot
// (derived_observations.h), and reports `finished` on the thread that owns
// it (the UI thread). Progress: two tasks, "UpdatingObs" (directions) and
// "UpdatingMp" (multipath), averaged.
//
// Typical use by the plot window:
//
//   reader.read(request, files);                    // ReadObsRnx
//   connect(&reader, &RinexReader::finished, [&](RinexReader::Status s) {
//       if (s != RinexReader::Finished) return;
//       Obs = reader.observations();                 // deep copies, caller owns
//       Nav = reader.navigation();                   // (release the old ones first)
//       Az = reader.azimuths(); ...
//   });
//   loading ended when reader.status() != RinexReader::Running
//
// The results stay in the reader until the next read; the accessors return
// copies only while the status is Finished. Destroying the reader during a
// read waits for the engine call in progress and emits nothing.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "async/progress_helper.h"
#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"
#include "nav/tle.h"
#include "rinex/rinex_header.h"

namespace async {

// What to read and how to find the receiver. Owns its copy of the orbit
// elements (copies are deep).
struct RinexReadRequest {
    RinexReadRequest() = default;
    ~RinexReadRequest();
    RinexReadRequest(const RinexReadRequest& other);
    RinexReadRequest& operator=(const RinexReadRequest& other);

    int receiver = 1;                  // receiver index given to the engine
    gnsstime_t startTime{0, 0.0};      // passed to the engine unchanged
    gnsstime_t endTime{0, 0.0};
    double interval = 0.0;
    QString rinexOptions;              // the engine's RINEX option text
    tleset_t tleData{};                // fallback satellite positions
    // 0 single-point solution of each epoch, 1 receiverPosition, any other
    // value the approximate position of the observation header.
    int receiverPositionSource = 0;
    double receiverPosition[3] = {0.0, 0.0, 0.0};  // latitude, longitude (rad), height (m)
};

// Navigation files looked for beside an observation file: `beside` are read
// in turn; `daily` (the day's broadcast file) only when they added no
// Keplerian ephemeris. Each name is tried first in the letter case of the
// observation file's suffix, then in the case of the usual spelling.
struct NavigationCandidates {
    QStringList beside;
    QStringList daily;
};
NavigationCandidates navigationCandidates(const QString& observationFile);

class RinexReader : public QObject {
    Q_OBJECT
public:
    enum Status : int {
        Finished = 0,   // everything read and computed
        NoData = 1,     // missing file, no observation or no epoch; also before the first read
        ReadError = 2,  // the engine reported an error reading an observation file
        Started = 3,    // returned by read when it started
        Running = 4,    // a read runs; returned by read when it refuses to start
        Aborted = 5,    // the reader was destroyed during the read
    };
    Q_ENUM(Status)

    explicit RinexReader(QObject* parent = nullptr);
    ~RinexReader() override;
    RinexReader(const RinexReader&) = delete;
    RinexReader& operator=(const RinexReader&) = delete;

    // Starts a read (Started) unless one runs (Running). The previous
    // results are released.
    Status read(const RinexReadRequest& request, const QStringList& files);
    Status status() const;

    // Copies of the results while the status is Finished, empty otherwise.
    // Records: release with free_obsset / free_navdata(.., NAV_ALL).
    obsset_t observations() const;
    navdata_t navigation() const;
    stainfo_t station() const;
    std::vector<double> azimuths() const;    // rad, 0..2 pi, one per observation
    std::vector<double> elevations() const;  // rad
    std::vector<std::vector<double>> multipath() const;  // six slots x observations (m)
    std::vector<int> epochStartIndexes() const;  // first index of each epoch, then the count

signals:
    void finished(async::RinexReader::Status status);
    void progressChanged(int percentage);

private:
    Status run(const QStringList& files);
    Status readObservations(const QStringList& files);
    Status readNavigation(const QStringList& files);
    Status computeAzimuthElevation();
    Status computeMultipath();
    bool aborted() const;

    std::atomic<int> readStatus{NoData};
    obsset_t obsData{};
    std::unique_ptr<navdata_t> navData;
    stainfo_t stationInfo{};
    RinexReadRequest request;
    QStringList files;
    std::vector<double> azimuthList;
    std::vector<double> elevationList;
    std::vector<std::vector<double>> multipathList;
    std::vector<int> epochStartList;
    ProgressHelper progress;
    QFuture<Status> future;
    QFutureWatcher<Status> watcher;
};

}  // namespace async
