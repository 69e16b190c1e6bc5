// Converts a points CSV of the field app into a solution file in the
// background so that the plot window can draw the points like a solution.
// The files go into one temporary folder per run of the program (beside the
// CSV when that folder cannot be made), under names that never replace an
// existing file.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/results/result.h"

namespace daravowrapper::stopngo {
class CsvToPosConverter;
}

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

namespace impl {

class CsvToPosConvWrapperImpl : public CsvToPosConvWrapper {
    Q_OBJECT

public:
    explicit CsvToPosConvWrapperImpl(QObject* parent = nullptr);
    // Stops every conversion this wrapper started (each ends before its next
    // row) and waits for them; nothing is emitted any more.
    ~CsvToPosConvWrapperImpl() override;

    // A conversion still running is no longer reported: only the latest
    // conversion's outcome is emitted.
    void convert(const QString& csvFile) override;

private:
    using ConversionResult = daravowrapper::Result<std::string>;

    struct Conversion {
        std::shared_ptr<daravowrapper::stopngo::CsvToPosConverter> converter;
        QFuture<ConversionResult> future;
    };

    void reportResult();
    void emitProgress(double value);
    void emitWarning(const std::string& text);

    std::mutex m_closingMutex;  // held while the pool threads emit
    bool m_closing = false;
    std::vector<Conversion> m_conversions;  // every conversion not known to have ended
    std::unique_ptr<QFutureWatcher<ConversionResult>> m_watcher;
};

}  // namespace impl

}  // namespace plotting
