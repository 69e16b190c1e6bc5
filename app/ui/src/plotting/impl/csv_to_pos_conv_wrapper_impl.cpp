/*
 * Runs CSV conversions on the global thread pool and reports the latest one through a single
 * future watcher. convert() picks the output folder, starts a run and points the watcher at it;
 * when the run ends, reportResult turns its status into a signal. Progress comes straight from the
 * pool thread under m_closingMutex. The running tasks call back into this object, so the
 * destructor has to stop them and wait before the members go away.
 */
#include "plotting/impl/csv_to_pos_conv_wrapper_impl.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

#include "services/results/csv_to_pos_converter.h"

namespace plotting {

namespace {

Q_LOGGING_CATEGORY(csvToPosLog, "CsvToPosConvWrapper")

// The folder of this run's converted files, created by the first conversion
// (tried once) and removed with its content when the program ends.
const QTemporaryDir* outputFolder() {
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        // Without an existing temporary folder Qt's temporary path is empty
        // and the folder would be made at the file-system root.
        if (QDir::tempPath().isEmpty()) return std::unique_ptr<QTemporaryDir>();
        // A folder that could not be created is still returned, as an invalid object, so the
        // caller has to test isValid() as well as null.
        auto created = std::make_unique<QTemporaryDir>();
        if (created->isValid()) {
            qCInfo(csvToPosLog) << "Saving .pos files generated from .csv to" << created->path();
        }
        return created;
    }();
    return folder.get();
}

}  // namespace

namespace impl {

CsvToPosConvWrapperImpl::CsvToPosConvWrapperImpl(QObject* parent)
    : CsvToPosConvWrapper(parent), m_watcher(std::make_unique<QFutureWatcher<ConversionResult>>()) {
    // Connected before any future is set, so even a run that ends at once is reported.
    connect(m_watcher.get(), &QFutureWatcher<ConversionResult>::finished, this,
            &CsvToPosConvWrapperImpl::reportResult);
}

CsvToPosConvWrapperImpl::~CsvToPosConvWrapperImpl() {
    {
        // The lock is released before the waiting below; held any longer, it would block a pool
        // thread in emitProgress and the wait would never end.
        std::lock_guard<std::mutex> lock(m_closingMutex);
        m_closing = true;
    }
    m_watcher->disconnect(this);
    // All runs are told to stop before the first wait, so they wind down side by side and not one
    // after another.
    for (Conversion& conversion : m_conversions) conversion.converter->abort();
    for (Conversion& conversion : m_conversions) conversion.future.waitForFinished();
}

void CsvToPosConvWrapperImpl::convert(const QString& csvFile) {
    // Ended runs are dropped here to keep the list short; running ones must stay, because the
    // destructor finds them through it.
    m_conversions.erase(std::remove_if(m_conversions.begin(), m_conversions.end(),
                                       [](const Conversion& c) { return c.future.isFinished(); }),
                        m_conversions.end());

    const QTemporaryDir* temporary = outputFolder();
    QString folder;
    if (temporary != nullptr && temporary->isValid()) {
        folder = temporary->path();
    } else {
        folder = QFileInfo(csvFile).absolutePath();
        qCWarning(csvToPosLog).noquote() << "Failed to create a temporary directory, using"
                                         << QStringLiteral("\"%1\"").arg(folder) << "instead";
    }

    auto converter = std::make_shared<daravowrapper::stopngo::CsvToPosConverter>();
    converter->setProgressCallback([this](const daravowrapper::Progress& p) { emitProgress(p.value); });
    converter->setWarningCallback([this](const std::string& text) { emitWarning(text); });
    const std::string csvPath = csvFile.toStdString();
    const std::string outputPath = folder.toStdString();
    // The task holds its own reference to the converter and copies of both paths, so it depends on
    // neither the list entry nor the caller's string.
    QFuture<ConversionResult> future = QtConcurrent::run(
        QThreadPool::globalInstance(), [converter, csvPath, outputPath] { return converter->convert(csvPath, outputPath); });
    m_conversions.push_back({converter, future});
    // This takes the watcher off the previous run, whose outcome is then not delivered.
    m_watcher->setFuture(future);
}

void CsvToPosConvWrapperImpl::reportResult() {
    const ConversionResult result = m_watcher->result();
    switch (result.status) {
        case daravowrapper::Status::Error: emit errorOccurred(QString::fromStdString(result.errorMsg)); break;
        case daravowrapper::Status::Ok: emit finished(QString::fromStdString(result.value)); break;
        case daravowrapper::Status::Abort: break;
    }
}

// Called on a pool thread. Emitting under the lock makes the destructor wait for a signal in
// progress, and m_closing stops later ones.
void CsvToPosConvWrapperImpl::emitProgress(double value) {
    std::lock_guard<std::mutex> lock(m_closingMutex);
    if (!m_closing) emit progressUpdated(value);
}

// Also called on a pool thread, but it touches no member and so needs no lock.
void CsvToPosConvWrapperImpl::emitWarning(const std::string& text) {
    qCWarning(csvToPosLog).noquote() << QString::fromStdString(text);
}

}  // namespace impl

}  // namespace plotting
