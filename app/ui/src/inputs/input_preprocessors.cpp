/*
 * Runs the checks behind three kinds of panel input: a base solution file, a points CSV, and a
 * photo folder with its timestamps file. A setter stores the path, notifies and hands it to
 * m_check; the callback given in the constructor later stores the result and emits the result
 * signal. The photo folder alone is examined inside its setter, without m_check.
 */
#include "inputs/input_preprocessors.h"

namespace core {

BaseCoordinatePreprocessor::BaseCoordinatePreprocessor(QObject* parent)
    : QObject(parent), m_check(this, [this](const PosFileParseResult& result) { handleResult(result); }) {}

BaseCoordinatePreprocessor::~BaseCoordinatePreprocessor() = default;

// Has no test for an unchanged path, unlike the setters for the CSV and timestamps files, so every
// assignment starts a parse.
void BaseCoordinatePreprocessor::setPosFile(const QString& posFile) {
    m_posFile = posFile;
    Q_EMIT posFileChanged();
    m_check.start(&parseBaseCoordinate, m_posFile);
}

void BaseCoordinatePreprocessor::handleResult(const PosFileParseResult& result) {
    m_result = result;
    m_posFile.clear();  // silently: the same file may be dropped again
    Q_EMIT resultChanged();
}

CsvPreprocessor::CsvPreprocessor(QObject* parent)
    : QObject(parent), m_check(this, [this](const CsvProcessingResult& result) { handleResult(result); }) {}

CsvPreprocessor::~CsvPreprocessor() = default;

void CsvPreprocessor::setFile(const QString& file) {
    // Leaves the counts of the current file in place and starts no second check.
    if (file == m_file) return;
    m_file = file;
    Q_EMIT fileChanged();
    m_check.start(&countCsvPoints, m_file);
}

void CsvPreprocessor::handleResult(const CsvProcessingResult& result) {
    m_result = result;
    Q_EMIT csvInfoUpdated();
}

GeotaggerPreprocessor::GeotaggerPreprocessor(QObject* parent)
    : QObject(parent),
      m_check(this, [this](const TimestampsFileProcessingResult& result) { handleTimestampsResult(result); }) {
    // Both results feed the comparison, so it is made again whichever of them arrives last.
    connect(this, &GeotaggerPreprocessor::photoFolderResultChanged, this, &GeotaggerPreprocessor::updateMismatch);
    connect(this, &GeotaggerPreprocessor::timestampsFileResultChanged, this, &GeotaggerPreprocessor::updateMismatch);
}

GeotaggerPreprocessor::~GeotaggerPreprocessor() = default;

void GeotaggerPreprocessor::setTimestampsFile(const QString& timestampsFile) {
    if (timestampsFile == m_timestampsFile) return;
    m_timestampsFile = timestampsFile;
    Q_EMIT timestampsFileChanged();
    m_check.start(&countTimestamps, m_timestampsFile);
}

void GeotaggerPreprocessor::setPhotoFolder(const QString& photoFolder) {
    if (photoFolder != m_photoFolder) {
        m_photoFolder = photoFolder;
        Q_EMIT photoFolderChanged();
    }
    m_photos = examinePhotoFolder(m_photoFolder);
    Q_EMIT photoFolderResultChanged();
}

void GeotaggerPreprocessor::handleTimestampsResult(const TimestampsFileProcessingResult& result) {
    m_timestamps = result;
    Q_EMIT timestampsFileResultChanged();
}

void GeotaggerPreprocessor::updateMismatch() {
    // Stays false until both sides are valid; then 12 photographs against 11 events give true.
    m_mismatch = m_photos.valid && m_timestamps.valid && m_timestamps.pointCount != m_photos.photoCount;
    Q_EMIT mismatchChanged();
}

}  // namespace core
