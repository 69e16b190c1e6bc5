/*
 * Keeps the latest progress of each task and averages them at every update: with two tasks at 1.0
 * and 0.0 the total is 0.5.
 */
#include "plotting/progress_normalizer.h"

namespace plotting {

void ProgressNormalizer::reset() { m_tasks.clear(); }

void ProgressNormalizer::addTask(int taskId) { m_tasks[taskId] = 0.0; }

void ProgressNormalizer::updateTaskProgress(int taskId, double value) {
    const auto task = m_tasks.find(taskId);
    if (task == m_tasks.end()) return;
    task->second = value;
    double sum = 0.0;
    for (const auto& entry : m_tasks) sum += entry.second;
    emit totalProgressUpdated(sum / static_cast<double>(m_tasks.size()));
}

}  // namespace plotting
