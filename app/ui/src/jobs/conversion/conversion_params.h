// Parameters of one conversion of a receiver log to RINEX, filled by the
// conversion panel. The input file's format follows its name.
#pragma once

#include "params/job_values.h"
#include "params/stored_property.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace core {

class ConversionParams : public QObject {
    Q_OBJECT
public:
    enum class FileFormat { Unknown = 0, Ubx = 1, Rtcm2 = 2, Rtcm3 = 3, Rinex = 4 };
    Q_ENUM(FileFormat)
    enum class RinexVersion { V210 = 0, V211 = 1, V212 = 2, V300 = 3, V301 = 4, V302 = 5, V303 = 6 };
    Q_ENUM(RinexVersion)
    enum class NavigationSystem {
        NONE = 0,
        GPS = 1,
        SBS = 2,
        GLO = 4,
        GAL = 8,
        QZS = 16,
        CMP = 32,
        IRN = 64,
        LEO = 128,
        ALL = 255
    };
    Q_ENUM(NavigationSystem)

    // The format of a file by the suffix of its name: "rtcm2", "rtcm3",
    // "ubx", "obs", "nav", "rnx" and the short RINEX 2 suffixes (two
    // characters and one of o, n, p, g, h, l, q), in any case.
    static FileFormat fileFormatOf(const QString& path);

private:
    Q_PROPERTY(QString inputFilePath READ inputFilePath WRITE setInputFilePath NOTIFY inputFilePathChanged)
    Q_PROPERTY(FileFormat fileFormat READ fileFormat NOTIFY fileFormatChanged)

public:
    explicit ConversionParams(QObject* parent = nullptr);

    QString inputFilePath() const { return m_inputFilePath; }
    // Stores the path and, when the new name means another format, the format.
    void setInputFilePath(const QString& path);
    FileFormat fileFormat() const { return m_fileFormat; }

Q_SIGNALS:
    void inputFilePathChanged();
    void fileFormatChanged();

private:
    QString m_inputFilePath;
    FileFormat m_fileFormat = FileFormat::Unknown;

    VEXAL_STORED_PROPERTY(QString, outputDirPath, setOutputDirPath);
    VEXAL_STORED_PROPERTY(QDateTime, timeStart, setTimeStart);
    VEXAL_STORED_PROPERTY(QDateTime, timeEnd, setTimeEnd);
    // Seconds; 0 means no interval.
    VEXAL_STORED_PROPERTY(double, timeInterval, setTimeInterval) = 0.0;
    VEXAL_STORED_PROPERTY(RinexVersion, rnxVersion, setRnxVersion) = RinexVersion::V303;
    // Bit set of NavigationSystem.
    VEXAL_STORED_PROPERTY(int, navSystems, setNavSystems) = static_cast<int>(NavigationSystem::ALL);
    VEXAL_STORED_PROPERTY(QString, stationId, setStationId);
    // Excluded satellites such as "R26".
    VEXAL_STORED_PROPERTY(QStringList, exclSats, setExclSats);
    VEXAL_STORED_PROPERTY(core::AntennaParams, antennaParams, setAntennaParams);
    // Receiver type text of the RINEX header.
    VEXAL_STORED_PROPERTY(QString, receiverType, setReceiverType);
    // Start date of an RTCM log, which carries no full date.
    VEXAL_STORED_PROPERTY(QDate, rtcmStartDate, setRtcmStartDate);
    VEXAL_STORED_PROPERTY(QString, markerName, setMarkerName);
    // Rounding of the epoch times.
    VEXAL_STORED_PROPERTY(bool, interpolateTime, setInterpolateTime) = false;
};

}  // namespace core

// The read-only pointer that QML hands to native invokables.
Q_DECLARE_METATYPE(const core::ConversionParams*)
