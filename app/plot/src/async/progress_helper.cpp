/*
 * Keeps the task values in a map and announces their integer average after an addition, an
 * accepted change or a removal, while a reset stays silent.
 */
#include "async/progress_helper.h"

namespace async {

ProgressHelper::ProgressHelper(QObject* parent) : QObject(parent) {}

void ProgressHelper::addTask(const QString& name) {
    tasks.insert(name, 0);
    updateProgress();
}

void ProgressHelper::setProgress(const QString& name, int value) {
    const auto it = tasks.find(name);
    if (it == tasks.end() || it.value() == value) return;
    it.value() = value;
    updateProgress();
}

void ProgressHelper::removeTask(const QString& name) {
    tasks.remove(name);
    updateProgress();
}

void ProgressHelper::resetProgress() {
    for (auto it = tasks.begin(); it != tasks.end(); ++it) it.value() = 0;
}

void ProgressHelper::updateProgress() {
    long long sum = 0;
    for (const int v : tasks) sum += v;
    // A positive sum implies at least one task, so the division is defined.
    if (sum > 0) emit progressChanged(static_cast<int>(sum / tasks.size()));
}

}  // namespace async
