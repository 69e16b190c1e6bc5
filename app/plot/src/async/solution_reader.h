// Background reading of solution files and their status files.
//
// SolutionReader runs one read of a list of solution files (readsolt, into
// the window's compact records as they are read) and of their ".stat" files
// (readsolstatt) on Qt's global thread pool and reports `finished` on the
// thread that owns it (the UI thread). SolutionReaderQueue
// runs such reads one after another, one per request, each tagged with a
// result id (the plot window's layers 0 and 1), and keeps each finished
// result until the window takes it.
//
// Typical use by the plot window:
//
//   queue.enqueue(layer, request, files);          // ReadSol
//   connect(&queue, &SolutionReaderQueue::finished, [&](int id) {
//       SolutionReadResult r = queue.takeResult(id);
//       if (r.status == SolutionReader::Finished) { ...take r.solutions... }
//   });
//   loading ended when queue.state() != SolutionReader::Running
//
// Nothing is locked: the worker writes the reader's buffers only while its
// status is Running, and the accessors hand them out only when it is
// Finished. Destroying a reader (or the queue) during a read waits for the
// engine call in progress and emits nothing.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "async/progress_helper.h"
#include "common/gnsstime.h"
#include "plot_solutions.h"
#include "solution/solstat.h"

namespace async {

// What to read of the files; passed to the engine unchanged (zero times: no
// limit, zero interval: every solution, filter 0: any quality).
struct SolutionReadRequest {
    gnsstime_t startTime{0, 0.0};
    gnsstime_t endTime{0, 0.0};
    double interval = 0.0;
    int qualityFilter = 0;
};

class SolutionReader : public QObject {
    Q_OBJECT
public:
    enum Status : int {
        Finished = 0,     // solutions read; status files attempted
        NoSolution = 1,   // the files held no solution
        MissingFile = 2,  // a listed file does not exist; also before the first read
        Running = 4,
        Aborted = 5,      // the reader was destroyed during the read
    };
    Q_ENUM(Status)

    explicit SolutionReader(QObject* parent = nullptr);
    ~SolutionReader() override;
    SolutionReader(const SolutionReader&) = delete;
    SolutionReader& operator=(const SolutionReader&) = delete;

    // Starts a read; ignored while one is running. The previous results are
    // released.
    void read(const SolutionReadRequest& request, const QStringList& files);
    Status status() const;

    // After Finished: the solutions in the window's compact form, handed
    // over (a second call gives an empty buffer); otherwise an empty buffer.
    // Release with freesolbuf.
    plotsolbuf_t solutions();
    // After Finished: a deep copy of the status records (the reader keeps its
    // own); otherwise an empty list. Release with freesolstatbuf.
    solstatlist_t statuses() const;
    // After Finished: the status records themselves, handed over (a second
    // call gives an empty list); otherwise an empty list. Release with
    // freesolstatbuf.
    solstatlist_t takeStatuses();

signals:
    void finished(async::SolutionReader::Status status);
    void progressChanged(int percentage);

private:
    Status run(const QStringList& files);

    SolutionReadRequest request;
    std::atomic<int> readStatus{MissingFile};
    plotsolbuf_t solutionBuffer{};
    solstatlist_t statusList{};
    ProgressHelper progress;
    QFuture<Status> future;
    QFutureWatcher<Status> watcher;
};

// One pending or running read of the queue. Copies share the reader.
struct SolutionReadTask {
    int resultId = 0;
    std::shared_ptr<SolutionReader> reader;
    SolutionReadRequest request;
    QStringList files;
};

// A finished read as the window receives it: owns both buffers and releases
// them when destroyed. Moving copies the status, moves the solutions and
// deep-copies the status records. The queue hands its stored results over
// without copies (the status records of a day are tens of megabytes).
class SolutionReadResult {
public:
    SolutionReadResult() = default;
    ~SolutionReadResult();
    SolutionReadResult(SolutionReadResult&& other) noexcept;
    SolutionReadResult& operator=(SolutionReadResult&& other) noexcept;
    SolutionReadResult(const SolutionReadResult&) = delete;
    SolutionReadResult& operator=(const SolutionReadResult&) = delete;

    int status = SolutionReader::Finished;
    plotsolbuf_t solutions{};
    solstatlist_t statuses{};
};

class SolutionReaderQueue : public QObject {
    Q_OBJECT
public:
    explicit SolutionReaderQueue(QObject* parent = nullptr);
    ~SolutionReaderQueue() override;

    // Queues a read for a result id; it starts at once when the queue is
    // idle. Requests for an id that is already pending all run, in order.
    void enqueue(int resultId, const SolutionReadRequest& request, const QStringList& files);
    // The stored result of an id, removed from the queue; status Finished
    // with empty buffers when none is stored.
    SolutionReadResult takeResult(int resultId);
    // 2 before the first enqueue, 4 (Running) while reads remain, 0 after.
    int state() const;

signals:
    void finished(int resultId);
    void progressChanged(int percentage);

public slots:
    void onReaderFinished(async::SolutionReader::Status status);

private:
    void makeCurrent(const SolutionReadTask& task);
    void releaseLater(std::shared_ptr<SolutionReader> reader);

    int queueState = SolutionReader::MissingFile;
    QList<SolutionReadTask> tasks;
    SolutionReadTask current;
    ProgressHelper progress;
    std::unordered_map<int, SolutionReadResult> results;
    // Finished readers are released from the event loop, never from within
    // their own signal.
    std::vector<std::shared_ptr<SolutionReader>> retired;
};

}  // namespace async
