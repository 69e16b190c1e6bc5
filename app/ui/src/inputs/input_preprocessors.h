// What an input of a processing panel holds, found out as soon as the user
// chooses it: the single base coordinate of a solution file, the collected
// points of a points CSV, and the photographs of a folder against the camera
// events of a timestamps file. Each is created by QML inside its panel.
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

class BaseCoordinatePreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString posFile READ posFile WRITE setPosFile NOTIFY posFileChanged)
    Q_PROPERTY(bool convertedSuccessfully READ convertedSuccessfully NOTIFY resultChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY resultChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY resultChanged)
    Q_PROPERTY(double height READ height NOTIFY resultChanged)
public:
    explicit BaseCoordinatePreprocessor(QObject* parent = nullptr);
    ~BaseCoordinatePreprocessor() override;

    // Empty again once a parse has ended, so that the same file can be
    // handed over again.
    QString posFile() const { return m_posFile; }
    // Stores and notifies (also an unchanged path), then parses the file.
    void setPosFile(const QString& posFile);

    bool convertedSuccessfully() const { return m_result.convertedSuccessfully; }
    double latitude() const { return m_result.latitude; }
    double longitude() const { return m_result.longitude; }
    double height() const { return m_result.height; }

Q_SIGNALS:
    void posFileChanged();
    void resultChanged();

private:
    void handleResult(const PosFileParseResult& result);

    QString m_posFile;
    PosFileParseResult m_result;
    WatchedCheck<PosFileParseResult> m_check;
};

class CsvPreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(int totalPoints READ totalPoints NOTIFY csvInfoUpdated)
    Q_PROPERTY(int validPoints READ validPoints NOTIFY csvInfoUpdated)
public:
    explicit CsvPreprocessor(QObject* parent = nullptr);
    ~CsvPreprocessor() override;

    QString file() const { return m_file; }
    // An unchanged path does nothing.
    void setFile(const QString& file);

    int totalPoints() const { return m_result.totalPoints; }
    int validPoints() const { return m_result.validPoints; }

Q_SIGNALS:
    void fileChanged();
    void csvInfoUpdated();

private:
    void handleResult(const CsvProcessingResult& result);

    QString m_file;
    CsvProcessingResult m_result;
    WatchedCheck<CsvProcessingResult> m_check;
};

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
