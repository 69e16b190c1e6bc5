// One background check of a preprocessor: a free function started on the
// global thread pool with copies of its arguments, whose result is handed to
// the owner on the owner's thread. Starting a new check replaces the watched
// one: an older check runs to its end on its pool thread and its result is
// dropped. Destruction waits for the watched check only; older ones use
// nothing of the owner.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <functional>
#include <utility>

namespace core {

template <typename Result>
class WatchedCheck {
public:
    // `onResult` runs on `owner`'s thread with the result of the newest check.
    WatchedCheck(QObject* owner, std::function<void(const Result&)> onResult) : m_onResult(std::move(onResult)) {
        QObject::connect(&m_watcher, &QFutureWatcherBase::finished, owner, [this] {
            // A dropped check leaves a cancelled future without a result.
            if (m_watcher.future().resultCount() > 0) m_onResult(m_watcher.result());
        });
    }
    ~WatchedCheck() { m_watcher.waitForFinished(); }
    WatchedCheck(const WatchedCheck&) = delete;
    WatchedCheck& operator=(const WatchedCheck&) = delete;

    // Runs `check(arguments...)` on the global pool; the arguments are copied.
    template <typename Check, typename... Arguments>
    void start(Check check, const Arguments&... arguments) {
        m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), check, arguments...));
    }

    // Forgets the watched check: its result, when it comes, is dropped.
    void drop() { m_watcher.setFuture(QFuture<Result>()); }

    void waitForFinished() { m_watcher.waitForFinished(); }

private:
    std::function<void(const Result&)> m_onResult;
    QFutureWatcher<Result> m_watcher;
};

}  // namespace core
