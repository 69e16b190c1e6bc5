// What the inputs of a geotagging job hold, found out as soon as the user
// chooses them: the photographs of a folder against the camera events of a
// timestamps file. Created by QML inside its panel.
//
// Writing a path starts the check on the global thread pool (the photo
// folder is counted at once on the calling thread); only the newest check's
// result is kept. Failures are warnings in the class's logging category and
// empty results, delivered through the same signal as a success.
#pragma once

#include "inputs/preprocessor_checks.h"
#include "inputs/watched_check.h"

#include <QObject>
#include <QString>

namespace core {

class GeotaggerPreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString timestampsFile READ timestampsFile WRITE setTimestampsFile NOTIFY timestampsFileChanged)
    Q_PROPERTY(QString photoFolder READ photoFolder WRITE setPhotoFolder NOTIFY photoFolderChanged)
    Q_PROPERTY(int photoCount READ photoCount NOTIFY photoFolderResultChanged)
    Q_PROPERTY(bool isReadOnly READ isReadOnly NOTIFY photoFolderResultChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY timestampsFileResultChanged)
    Q_PROPERTY(bool mismatch READ mismatch NOTIFY mismatchChanged)
public:
    explicit GeotaggerPreprocessor(QObject* parent = nullptr);
    ~GeotaggerPreprocessor() override;

    QString timestampsFile() const { return m_timestampsFile; }
    // An unchanged path does nothing.
    void setTimestampsFile(const QString& timestampsFile);
    QString photoFolder() const { return m_photoFolder; }
    // Notifies a changed path; counts the folder again in every case.
    void setPhotoFolder(const QString& photoFolder);

    int photoCount() const { return m_photos.photoCount; }
    bool isReadOnly() const { return m_photos.isReadOnly; }
    int pointCount() const { return m_timestamps.pointCount; }
    // Photographs and events both counted, and the counts differ.
    bool mismatch() const { return m_mismatch; }

Q_SIGNALS:
    void timestampsFileChanged();
    void photoFolderChanged();
    void photoFolderResultChanged();
    void timestampsFileResultChanged();
    void mismatchChanged();

private:
    void handleTimestampsResult(const TimestampsFileProcessingResult& result);
    void updateMismatch();

    QString m_timestampsFile;
    QString m_photoFolder;
    PhotoFolderResult m_photos;
    TimestampsFileProcessingResult m_timestamps;
    bool m_mismatch = false;
    WatchedCheck<TimestampsFileProcessingResult> m_check;
};

}  // namespace core
