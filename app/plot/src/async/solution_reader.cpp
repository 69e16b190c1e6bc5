/*
 * Reads solution files and their status files on a pool thread and passes the buffers on to their
 * final owner. The queue gives each request its own SolutionReader and runs them one at a time;
 * the running task stays at the head of `tasks`, with a copy in `current`, until it finishes.
 * onReaderFinished then moves the reader's buffers into `results`, starts the next task and
 * announces the id, after which takeResult gives the buffers away. Used readers pass through
 * `retired` and are destroyed from the event loop.
 */
#include "async/solution_reader.h"

#include <QFile>
#include <QMetaObject>
#include <QtConcurrent>

#include <string>

#include "engine_records.h"

namespace async {

namespace {

const QString kReadingSolution = QStringLiteral("ReadingSolution");
const QString kReadingSolutionStatus = QStringLiteral("ReadingSolutionStatus");

}  // namespace

// ---------------------------------------------------------------- reader

SolutionReader::SolutionReader(QObject* parent) : QObject(parent) {
    qRegisterMetaType<async::SolutionReader::Status>("async::SolutionReader::Status");
    progress.addTask(kReadingSolution);
    progress.addTask(kReadingSolutionStatus);
    connect(&progress, &ProgressHelper::progressChanged, this, &SolutionReader::progressChanged);
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] {
        const Status result = watcher.future().result();
        // Must precede the signal: the queue's slot takes the buffers from within it, and they are
        // handed out only when the status is Finished.
        readStatus = result;
        emit finished(result);
    });
}

SolutionReader::~SolutionReader() {
    // Makes run skip the engine calls it has not begun. One in progress is not interrupted, so the
    // wait below can last as long as that call, and the buffers are freed only after it.
    readStatus = Aborted;
    watcher.disconnect(this);
    future.waitForFinished();
    freesolstatbuf(&statusList);
    freesolbuf(&solutionBuffer);
}

void SolutionReader::read(const SolutionReadRequest& request, const QStringList& files) {
    // Running lasts until the watcher's handler has run, so a request made between the worker's
    // return and that handler is ignored too.
    if (readStatus == Running) return;
    readStatus = Running;
    progress.resetProgress();
    freesolbuf(&solutionBuffer);
    freesolstatbuf(&statusList);
    this->request = request;
    future = QtConcurrent::run([this, files] { return run(files); });
    watcher.setFuture(future);
}

SolutionReader::Status SolutionReader::status() const { return static_cast<Status>(readStatus.load()); }

plotsolbuf_t SolutionReader::solutions() {
    if (readStatus != Finished) return plotsolbuf_t{};
    return takeSolutionBuffer(solutionBuffer);
}

solstatlist_t SolutionReader::statuses() const {
    if (readStatus != Finished) return solstatlist_t{};
    return copySolStatList(statusList);
}

solstatlist_t SolutionReader::takeStatuses() {
    if (readStatus != Finished) return solstatlist_t{};
    // The struct copy takes over the records, and emptying the member leaves them a single owner;
    // otherwise the next read or the destructor would free them under the caller.
    const solstatlist_t taken = statusList;
    statusList = solstatlist_t{};
    return taken;
}

SolutionReader::Status SolutionReader::run(const QStringList& files) {
    for (const QString& f : files) {
        if (!QFile::exists(f)) return MissingFile;
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(files.size()));
    for (const QString& f : files) texts.push_back(f.toStdString());
    std::vector<const char*> names;
    // These pointers lead into texts, so they are taken once it has stopped growing, and it must
    // outlive both engine calls.
    for (const std::string& t : texts) names.push_back(t.c_str());
    const int n = static_cast<int>(names.size());

    if (readStatus == Aborted) return Aborted;
    const int count = readsolt(names.data(), n, request.startTime, request.endTime, request.interval,
                               request.qualityFilter, &solutionBuffer);
    // Half of the work: (100 + 0) / 2 announces 50. If no solution was found, the status files are
    // not read and progress stays there.
    progress.setProgress(kReadingSolution, 100);
    if (count == 0) return NoSolution;

    // After an abort the Finished returned below reaches nobody, because the destructor has
    // disconnected the handler.
    if (readStatus != Aborted) {
        readsolstatt(names.data(), n, request.startTime, request.endTime, request.interval, &statusList);
        progress.setProgress(kReadingSolutionStatus, 100);
    }
    return Finished;
}

// ---------------------------------------------------------------- result

SolutionReadResult::~SolutionReadResult() {
    freesolstatbuf(&statuses);
    freesolbuf(&solutions);
}

SolutionReadResult::SolutionReadResult(SolutionReadResult&& other) noexcept
    : status(other.status),
      solutions(takeSolutionBuffer(other.solutions)),
      statuses(copySolStatList(other.statuses)) {}

SolutionReadResult& SolutionReadResult::operator=(SolutionReadResult&& other) noexcept {
    // Without this test a self-move would free the very buffer it is about to take.
    if (this == &other) return *this;
    status = other.status;
    freesolbuf(&solutions);
    assignSolutionBuffer(solutions, other.solutions);
    copySolStatList(statuses, other.statuses);
    return *this;
}

// ---------------------------------------------------------------- queue

SolutionReaderQueue::SolutionReaderQueue(QObject* parent) : QObject(parent) {
    connect(&progress, &ProgressHelper::progressChanged, this, &SolutionReaderQueue::progressChanged);
}

SolutionReaderQueue::~SolutionReaderQueue() {
    results.clear();
    // Dropping the last reference to a running reader waits for its worker.
    current = SolutionReadTask();
    // The head of tasks shares the running reader with current, so the last reference to it may go
    // only here.
    tasks.clear();
    retired.clear();
}

void SolutionReaderQueue::enqueue(int resultId, const SolutionReadRequest& request,
                                  const QStringList& files) {
    auto reader = std::make_shared<SolutionReader>();
    progress.addTask(QString::number(resultId));
    tasks.append(SolutionReadTask{resultId, reader, request, files});
    queueState = SolutionReader::Running;
    connect(reader.get(), &SolutionReader::progressChanged, this, [this](int value) {
        progress.setProgress(QString::number(current.resultId), value);
    });
    connect(reader.get(), &SolutionReader::finished, this, &SolutionReaderQueue::onReaderFinished);
    // A single entry means nothing else was pending; otherwise onReaderFinished starts this task
    // when its turn comes.
    if (tasks.size() == 1) makeCurrent(tasks.first());
}

void SolutionReaderQueue::onReaderFinished(SolutionReader::Status status) {
    // The finished task leaves first, so that the list holds only waiting ones; current still
    // keeps its id and reader.
    if (!tasks.isEmpty()) tasks.removeFirst();
    progress.removeTask(QString::number(current.resultId));
    const int resultId = current.resultId;
    // A newer result replaces an older one the window has not taken.
    SolutionReadResult& stored = results[resultId];
    stored.status = status;
    freesolbuf(&stored.solutions);
    freesolstatbuf(&stored.statuses);
    if (current.reader) {
        // Both handed over: the reader, released later, keeps no copy.
        stored.solutions = current.reader->solutions();
        // Both calls give empty buffers unless the read ended as Finished, so a failed read stores
        // only its status.
        stored.statuses = current.reader->takeStatuses();
    }
    if (tasks.isEmpty()) {
        queueState = SolutionReader::Finished;
        // Its solutions and statuses are handed over: the idle queue keeps
        // no copy of a read's statuses (tens of megabytes for a day).
        releaseLater(std::move(current.reader));
    } else {
        makeCurrent(tasks.first());
    }
    // Emitted last, when the result is stored and the queue has moved on, so a slot may call
    // takeResult or enqueue at once.
    emit finished(resultId);
}

SolutionReadResult SolutionReaderQueue::takeResult(int resultId) {
    SolutionReadResult taken;
    const auto it = results.find(resultId);
    if (it == results.end()) return taken;
    // The stored result goes at once: its buffers change owner, uncopied.
    SolutionReadResult& stored = it->second;
    taken.status = stored.status;
    taken.solutions = takeSolutionBuffer(stored.solutions);
    taken.statuses = stored.statuses;
    // Cleared before the erase, since the entry's destructor frees whatever it still holds.
    stored.statuses = solstatlist_t{};
    results.erase(it);
    return taken;
}

int SolutionReaderQueue::state() const { return queueState; }

void SolutionReaderQueue::makeCurrent(const SolutionReadTask& task) {
    // Keeps the old reader alive past the assignment below, which could otherwise destroy it
    // inside its own finished signal.
    releaseLater(std::move(current.reader));
    current = task;
    current.reader->read(current.request, current.files);
}

void SolutionReaderQueue::releaseLater(std::shared_ptr<SolutionReader> reader) {
    if (!reader) return;
    // One queued call empties the whole list, so a reader that joins others already waiting needs
    // no call of its own.
    const bool pending = !retired.empty();
    retired.push_back(std::move(reader));
    if (!pending) {
        QMetaObject::invokeMethod(this, [this] { retired.clear(); }, Qt::QueuedConnection);
    }
}

}  // namespace async
