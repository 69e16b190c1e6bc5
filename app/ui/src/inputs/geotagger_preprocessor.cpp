/*
 * Compares the photographs in a folder with the events in a timestamps file. The folder is counted
 * at once, the file in the background; each result signal runs updateMismatch, so the order of the
 * two choices does not matter.
 */
#include "inputs/geotagger_preprocessor.h"

namespace core {

GeotaggerPreprocessor::GeotaggerPreprocessor(QObject* parent)
    : QObject(parent),
      m_check(this, [this](const TimestampsFileProcessingResult& result) { handleTimestampsResult(result); }) {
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
    // Outside the test above, so choosing the same folder again picks up photographs added or
    // removed since.
    m_photos = examinePhotoFolder(m_photoFolder);
    Q_EMIT photoFolderResultChanged();
}

void GeotaggerPreprocessor::handleTimestampsResult(const TimestampsFileProcessingResult& result) {
    m_timestamps = result;
    Q_EMIT timestampsFileResultChanged();
}

void GeotaggerPreprocessor::updateMismatch() {
    // An empty folder is valid with 0 photographs, so it differs from a file with 5 events.
    m_mismatch = m_photos.valid && m_timestamps.valid && m_timestamps.pointCount != m_photos.photoCount;
    Q_EMIT mismatchChanged();
}

}  // namespace core
