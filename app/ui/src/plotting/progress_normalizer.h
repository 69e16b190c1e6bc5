// Merges the progress of the tasks of one plot item into their mean.
#pragma once

#include <QObject>

#include <map>

namespace plotting {

class ProgressNormalizer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Forgets every task; emits nothing.
    void reset();
    // Registers `taskId` (again) at progress 0; emits nothing.
    void addTask(int taskId);

public slots:
    // Stores the progress of a registered task and emits the mean of all
    // registered tasks; progress of any other task is ignored.
    void updateTaskProgress(int taskId, double value);

signals:
    void totalProgressUpdated(double value);

private:
    std::map<int, double> m_tasks;
};

}  // namespace plotting
