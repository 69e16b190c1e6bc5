// ProgressHelper: one percentage from a set of named tasks.
//
// Each task holds a value (a percentage by convention); the announced
// progress is the sum of the values divided by the number of tasks (integer
// division). Nothing is announced while the sum is 0. The signal is emitted
// on the thread that changed the value.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace async {

class ProgressHelper : public QObject {
    Q_OBJECT
public:
    explicit ProgressHelper(QObject* parent = nullptr);

    // Inserts the task with value 0 (an existing one is reset to 0), then
    // announces.
    void addTask(const QString& name);
    // Stores a changed value of a known task and announces; an unknown task
    // or an unchanged value does nothing.
    void setProgress(const QString& name, int value);
    // Removes the task, if present, and announces.
    void removeTask(const QString& name);
    // Sets every value to 0 without announcing.
    void resetProgress();

signals:
    void progressChanged(int percentage);

private:
    void updateProgress();

    QMap<QString, int> tasks;
};

}  // namespace async
