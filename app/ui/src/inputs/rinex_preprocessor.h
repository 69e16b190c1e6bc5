// The header of the RINEX observation file chosen in the post-processing or
// conversion panel: receiver model, antenna type and height and whether the
// antenna calibration file knows the antenna, the approximate position, the
// marker name and the time span of the observations. Created by QML inside
// its panel; the header is read on the global thread pool.
#pragma once

#include "inputs/antenna_info.h"
#include "inputs/preprocessor_checks.h"
#include "inputs/watched_check.h"
#include "params/job_values.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace core {

class RinexPreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(core::AntennaInfo::ReceiverType receiverType READ receiverType NOTIFY finished)
    Q_PROPERTY(core::AntennaParams antennaParams READ antennaParams NOTIFY finished)
    Q_PROPERTY(QString shortAntennaName READ shortAntennaName NOTIFY finished)
    Q_PROPERTY(bool antennaIsSupported READ antennaIsSupported NOTIFY finished)
    Q_PROPERTY(core::ReceiverPosition receiverPosition READ receiverPosition NOTIFY finished)
    Q_PROPERTY(QString markerName READ markerName NOTIFY finished)
    Q_PROPERTY(QDateTime firstObsTime READ firstObsTime NOTIFY finished)
    Q_PROPERTY(QDateTime lastObsTime READ lastObsTime NOTIFY finished)
    // Why the file gives no observations; empty when it does (or while no
    // file is set).
    Q_PROPERTY(QString problem READ problem NOTIFY finished)
    // The receiver antenna types of the antenna calibration file, sorted,
    // each once: what the user may choose for an antenna the file does not
    // know under the header's name.
    Q_PROPERTY(QStringList antennaTypes READ antennaTypes CONSTANT)
    // The antenna calibration file the types come from.
    Q_PROPERTY(QString antexFile READ antexFile CONSTANT)
public:
    // Decimals kept in `receiverPosition`, and printed by the panels.
    enum CoordinatesDecimalPlaces { HeightDecimalPlaces = 4, DegreesDecimalPlaces = 9 };
    Q_ENUM(CoordinatesDecimalPlaces)

    using ProcessingResult = RinexHeaderScanResult;

    // The supported antennas are those of the runtime antenna calibration
    // file, read here, on the constructing thread.
    explicit RinexPreprocessor(QObject* parent = nullptr);
    // The same with the antenna calibration file at `antexPath`.
    explicit RinexPreprocessor(const QString& antexPath, QObject* parent = nullptr);
    ~RinexPreprocessor() override;

    QString file() const { return m_file; }
    // An unchanged path does nothing; an empty one resets the result and
    // emits finished() at once; any other starts a scan.
    void setFile(const QString& file);

    AntennaInfo::ReceiverType receiverType() const { return m_result.receiverType; }
    AntennaParams antennaParams() const { return m_result.antennaParams; }
    // The antenna code: the first 15 characters of the type, trimmed.
    QString shortAntennaName() const { return m_result.shortAntennaName; }
    bool antennaIsSupported() const { return m_result.antennaIsSupported; }
    ReceiverPosition receiverPosition() const { return m_result.receiverPosition; }
    QString markerName() const { return m_result.markerName; }
    QDateTime firstObsTime() const { return m_result.firstObsTime; }
    QDateTime lastObsTime() const { return m_result.lastObsTime; }
    QString problem() const { return m_result.problem; }

    const QStringList& supportedAntennaTypes() const { return m_supportedAntennaTypes; }
    QStringList antennaTypes() const { return m_antennaTypes; }
    QString antexFile() const { return m_antexFile; }

Q_SIGNALS:
    void fileChanged(const QString& file);
    void finished();

private:
    void handleResult(const ProcessingResult& result);

    QString m_file;
    ProcessingResult m_result;
    QString m_antexFile;
    QStringList m_supportedAntennaTypes;
    QStringList m_antennaTypes;
    WatchedCheck<ProcessingResult> m_check;
};

}  // namespace core
