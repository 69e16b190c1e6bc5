// The points-CSV conversion the plot item uses: the engine's converter on
// the global thread pool, one run per call, only the latest run reported.
#pragma once

#include "plotting/csv_to_pos_conv_wrapper.h"

#include <QFutureWatcher>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/results/result.h"

namespace daravowrapper::stopngo {
class CsvToPosConverter;
}

namespace plotting::impl {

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

}  // namespace plotting::impl
