// The checks behind the input preprocessors: what a solution file, a points
// CSV, a photo folder, a timestamps file or a RINEX header holds, each a free
// function over its own copies of the inputs. The preprocessors run them on
// the global thread pool (the photo folder on the calling thread); a check
// touches nothing but its arguments, so an object may go away while an older,
// superseded check of it still runs.
//
// No check raises: every failure (missing file, file-system error, unreadable
// content) is a warning in the logging category of the preprocessor class and
// the empty result.
#pragma once

#include "inputs/antenna_info.h"
#include "params/job_values.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <optional>

namespace core {

Q_DECLARE_LOGGING_CATEGORY(baseCoordinatePreprocessorLogs)
Q_DECLARE_LOGGING_CATEGORY(csvPreprocessorLogs)
Q_DECLARE_LOGGING_CATEGORY(geotaggerPreprocessorLogs)
Q_DECLARE_LOGGING_CATEGORY(rinexPreprocessorLogs)

// The single coordinate of a solution file.
struct PosFileParseResult {
    bool convertedSuccessfully = false;
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double height = 0.0;     // ellipsoidal, m
};

// Collected points of a points CSV: every data row, and those whose
// latitude, longitude and ellipsoidal height are all numbers; and why the
// table cannot be averaged, in the user's words (empty when it can).
struct CsvProcessingResult {
    int totalPoints = 0;
    int validPoints = 0;
    QString problem;
};

struct PhotoFolderResult {
    bool valid = false;
    int photoCount = 0;
    bool isReadOnly = false;  // the first listed photograph cannot be written
};

// Camera events of a timestamps file: one per solution epoch.
struct TimestampsFileProcessingResult {
    bool valid = false;
    int pointCount = 0;
};

// What a RINEX observation header tells the panels.
struct RinexHeaderScanResult {
    AntennaInfo::ReceiverType receiverType = AntennaInfo::ReceiverType::Unknown;
    AntennaParams antennaParams;
    QString shortAntennaName;
    bool antennaIsSupported = false;
    ReceiverPosition receiverPosition;  // latitude, longitude (deg, 9 decimals), height (m, 4 decimals)
    QString markerName;
    QDateTime firstObsTime;  // UTC date-times of the file's own time scale, whole seconds
    QDateTime lastObsTime;
    // Why the file gives no observations (empty, not a RINEX observation
    // file, a navigation file), in the user's words; empty when it can.
    QString problem;
};

// Existence test of a path: no value (after a warning naming the path in
// `category`) when the file system answers with an error other than "not
// found".
std::optional<bool> checkedPathExists(const QString& path, const QLoggingCategory& category);

// Exactly one epoch gives its position; an empty path, a missing file or
// another number of epochs gives the empty result.
PosFileParseResult parseBaseCoordinate(const QString& posFile);

// Counts the points and checks the table as the stop-and-go job will: a
// missing, unreadable, malformed or empty file, missing required columns, no
// points, and the first point whose averaging window does not read as two
// times in order give the problem (naming the columns, or the point and the
// expected time form).
CsvProcessingResult countCsvPoints(const QString& file);

// Photographs (".jpg", ".jpeg", ".jfif", ".pjpeg", ".pjp", ".tif", ".tiff" in
// any letter case) directly inside the folder.
PhotoFolderResult examinePhotoFolder(const QString& folder);

TimestampsFileProcessingResult countTimestamps(const QString& file);

// The receiver antenna type names of an antenna calibration file (satellite
// antennas left out), in file order; empty when the file is missing or
// unreadable.
QStringList readSupportedAntennaTypes(const QString& antexPath);

// The header of a RINEX observation file; times the header lacks come from
// the observations themselves. A file that holds no observations gives only
// its `problem`. The first time is cut down and the last one
// raised to a whole second.
RinexHeaderScanResult scanRinexHeader(const QString& file, const QStringList& supportedAntennaTypes);

}  // namespace core
