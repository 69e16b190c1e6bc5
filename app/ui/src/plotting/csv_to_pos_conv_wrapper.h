// Converts a points CSV of the field app into a solution file in the
// background so that the plot window can draw the points like a solution.
// The files go into one temporary folder per run of the program (beside the
// CSV when that folder cannot be made), under names that never replace an
// existing file.
#pragma once

#include <QObject>
#include <QString>

namespace plotting {

class CsvToPosConvWrapper : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts converting `csvFile` and returns at once; the outcome arrives
    // as finished or errorOccurred (nothing after an abort).
    virtual void convert(const QString& csvFile) = 0;

signals:
    // Share of the rows handled so far, 0 to below 1; emitted on the thread
    // that runs the conversion.
    void progressUpdated(double value);
    void finished(const QString& posFile);
    void errorOccurred(const QString& errorString);
};

}  // namespace plotting
