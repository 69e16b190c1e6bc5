/*
 * Examines the input files of the processing panels and turns what it finds into plain result
 * structs. The functions keep no state between calls. The checks of a user's file or folder first
 * settle whether the path exists, then read it through the daravowrapper services and convert the
 * figures to Qt types. They catch std::exception: a failure becomes a warning in the logging
 * category of the class concerned and an empty result, or, for a CSV or an unsuitable RINEX file,
 * a sentence for the user. scanRinexHeader expects a list of supported antennas, which
 * readSupportedAntennaTypes can supply.
 */
#include "inputs/preprocessor_checks.h"

#include "services/common/output_files.h"
#include "services/results/averaging_windows.h"
#include "services/results/collected_points_csv.h"
#include "services/results/image_extensions.h"
#include "services/results/rinex_header_reader.h"
#include "services/results/solution_epochs.h"
#include "services/results/station_helpers.h"
#include "services/results/text_and_rounding.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "rinex/rinex_driver.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace core {

Q_LOGGING_CATEGORY(baseCoordinatePreprocessorLogs, "BaseCoordinatePreprocessor")
Q_LOGGING_CATEGORY(csvPreprocessorLogs, "CsvPreprocessor")
Q_LOGGING_CATEGORY(geotaggerPreprocessorLogs, "GeotaggerPreprocessor")
Q_LOGGING_CATEGORY(rinexPreprocessorLogs, "RinexPreprocessor")

namespace {

// In degrees of latitude 9 decimals are about 0.1 mm, the same fineness as 4 decimals of a metre.
constexpr int kDegreesDecimalPlaces = 9;
constexpr int kHeightDecimalPlaces = 4;
constexpr qint64 kNanosecondsPerMillisecond = 1000000;
constexpr qint64 kMillisecondsPerSecond = 1000;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Clamps instead of wrapping: a size above the largest int is reported as that int, never as a
// negative count.
int countOf(std::size_t size) {
    return size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                              : static_cast<int>(size);
}

void warnUnchecked(const QLoggingCategory& category, const QString& path, const QString& reason) {
    // Both texts go into one arg call, so a "%2" inside the path is not taken for a place marker.
    qCWarning(category).noquote() << QStringLiteral("Couldn't check %1: %2").arg(path, reason);
}

// A file-system error by its own text ("File name too long"), anything
// else by its description.
void warnUnexpected(const QLoggingCategory& category, const QString& path, const std::exception& error) {
    // The what() of a filesystem_error usually repeats the paths, and warnUnchecked already names
    // the path, so just the system's message is used.
    const auto* fileSystemError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    warnUnchecked(category, path,
                  fileSystemError ? QString::fromStdString(fileSystemError->code().message())
                                  : QString::fromLocal8Bit(error.what()));
}

// A nanosecond count since 1970 as a UTC date-time, to the millisecond.
QDateTime utcFromNanoseconds(qint64 nanoseconds) {
    qint64 milliseconds = nanoseconds / kNanosecondsPerMillisecond;
    // Integer division rounds towards zero, so a time before 1970 needs one step down: -1 ns gives
    // 0, then -1 ms.
    if (nanoseconds % kNanosecondsPerMillisecond < 0) --milliseconds;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

qint64 floorToSecond(qint64 milliseconds) {
    qint64 rest = milliseconds % kMillisecondsPerSecond;
    // The remainder takes the sign of the dividend: for -500 it is -500, becomes 500, and the
    // result is -1000. For 1500 the result is 1000.
    if (rest < 0) rest += kMillisecondsPerSecond;
    return milliseconds - rest;
}

// True when `path` exists; otherwise false after a warning: `missing`
// followed by the path, or the file-system error.
bool existsOrWarn(const QString& path, const QLoggingCategory& category, const char* missing) {
    // An empty optional means checkedPathExists has already warned, so only a definite absence is
    // logged here; both cases end as false.
    const std::optional<bool> exists = checkedPathExists(path, category);
    if (exists && !*exists) qCWarning(category).noquote() << missing << path;
    return exists.value_or(false);
}

}  // namespace

std::optional<bool> checkedPathExists(const QString& path, const QLoggingCategory& category) {
    std::error_code error;
    // With an error code passed in, exists does not throw for a file-system error, and a path that
    // is simply missing leaves the code clear. That separates "not there" from "could not find
    // out".
    const bool exists = std::filesystem::exists(std::filesystem::u8path(utf8(path)), error);
    if (error) {
        warnUnchecked(category, path, QString::fromStdString(error.message()));
        return std::nullopt;
    }
    return exists;
}

PosFileParseResult parseBaseCoordinate(const QString& posFile) {
    const QLoggingCategory& category = baseCoordinatePreprocessorLogs();
    try {
        if (posFile.isEmpty()) {
            qCWarning(category) << "Empty file name";
            return {};
        }
        if (!existsOrWarn(posFile, category, "No such file:")) return {};
        const std::vector<daravowrapper::SolutionEpoch> epochs = daravowrapper::readSolutionEpochs(utf8(posFile));
        // A base position must be one point: a file with no epochs and a track with 300 are both
        // refused, rather than averaged or cut down to the first.
        if (epochs.size() != 1) {
            qCWarning(category).noquote()
                << QStringLiteral("Wrong number of strings (%1) in result file").arg(epochs.size()) << posFile;
            return {};
        }
        const daravowrapper::SolutionEpoch& epoch = epochs.front();
        return {true, epoch.latitude, epoch.longitude, epoch.height};
    } catch (const std::exception& error) {
        warnUnexpected(category, posFile, error);
        return {};
    }
}

namespace {

// The sentences reach translate as variables, so QT_TRANSLATE_NOOP marks them where they are
// written for lupdate to collect, under this same context name.
QString csvText(const char* sentence) { return QCoreApplication::translate("CsvPreprocessor", sentence); }

QString quotedNames(const std::vector<std::string>& names) {
    QStringList quoted;
    for (const std::string& name : names) quoted << QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// Why a table that did not load cannot be averaged.
QString loadProblem(const daravowrapper::stopngo::CollectedPointsCsv& points, const QString& file) {
    using Failure = daravowrapper::stopngo::CollectedPointsCsv::LoadFailure;
    const QString name = QFileInfo(file).fileName();
    switch (points.loadFailure()) {
        case Failure::Empty: return csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "The file \"%1\" is empty.")).arg(name);
        case Failure::Corrupted:
            return csvText(QT_TRANSLATE_NOOP("CsvPreprocessor",
                                             "The file \"%1\" is not a points table: a row has more or fewer cells "
                                             "than the header, or a quote is left open."))
                .arg(name);
        case Failure::MissingColumns: {
            const std::vector<std::string>& missing = points.missingRequiredColumns();
            const char* sentence =
                missing.size() == 1
                    ? QT_TRANSLATE_NOOP("CsvPreprocessor",
                                        "The file \"%1\" has no column %2. Stop & Go needs the columns \"Averaging "
                                        "start\", \"Averaging end\" and \"Antenna height\" of a Vexal Trove project.")
                    : QT_TRANSLATE_NOOP("CsvPreprocessor",
                                        "The file \"%1\" has no columns %2. Stop & Go needs the columns \"Averaging "
                                        "start\", \"Averaging end\" and \"Antenna height\" of a Vexal Trove project.");
            return csvText(sentence).arg(name, quotedNames(missing));
        }
        case Failure::Open:
        case Failure::None: break;
    }
    return csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "The file \"%1\" can't be read.")).arg(name);
}

// Why the windows of a loaded table cannot be averaged.
QString windowProblem(const daravowrapper::stopngo::WindowProblem& problem, const QString& file) {
    using Kind = daravowrapper::stopngo::WindowProblem::Kind;
    // Handled first, since an empty table has no point to name in the sentences below.
    if (problem.kind == Kind::NoPoints)
        return csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "The file \"%1\" has no points below its header."))
            .arg(QFileInfo(file).fileName());
    // Gives "Point 3" or "Point 3 ("A7")". The number is filled in first, as its digits cannot
    // hold a marker that the second arg call would replace.
    const QString point =
        problem.pointName.empty()
            ? csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "Point %1")).arg(problem.point)
            : csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "Point %1 (\"%2\")"))
                  .arg(problem.point)
                  .arg(QString::fromStdString(problem.pointName));
    const QString start = QString::fromStdString(problem.start), end = QString::fromStdString(problem.end);
    if (problem.kind == Kind::EndBeforeStart)
        return csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "%1: the averaging ends (%3) before it starts (%2)."))
            .arg(point, start, end);
    // Each kind not named here is taken to concern the end, so a new kind about the start must be
    // added to this test.
    const bool atStart = problem.kind == Kind::UnreadableStart || problem.kind == Kind::BadStartOffset;
    const QString text = atStart ? start : end;
    if (!problem.error.empty()) {
        return csvText(atStart ? QT_TRANSLATE_NOOP("CsvPreprocessor",
                                                   "%1: the averaging start \"%2\" can't be converted to GPS time: %3.")
                               : QT_TRANSLATE_NOOP("CsvPreprocessor",
                                                   "%1: the averaging end \"%2\" can't be converted to GPS time: %3."))
            .arg(point, text, QString::fromStdString(problem.error));
    }
    return csvText(atStart ? QT_TRANSLATE_NOOP("CsvPreprocessor",
                                               "%1: the averaging start \"%2\" is not a time. Expected %3, as in %4.")
                           : QT_TRANSLATE_NOOP("CsvPreprocessor",
                                               "%1: the averaging end \"%2\" is not a time. Expected %3, as in %4."))
        .arg(point, text, QString::fromLatin1(daravowrapper::stopngo::kWindowTimeFormat),
             QString::fromLatin1(daravowrapper::stopngo::kWindowTimeExample));
}

}  // namespace

// Works in stages: existence, loading, then the counts and the averaging windows. A window problem
// does not discard the counts: a table of 10 rows with 8 full positions returns 10, 8 and the
// problem text. CsvPreprocessor takes an empty problem as usable, so every failing path here must
// set one.
CsvProcessingResult countCsvPoints(const QString& file) {
    const QLoggingCategory& category = csvPreprocessorLogs();
    const QString name = QFileInfo(file).fileName();
    const auto unreadable = [&name] {
        CsvProcessingResult result;
        result.problem = csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "The file \"%1\" can't be read.")).arg(name);
        return result;
    };
    try {
        // Asks checkedPathExists directly, not existsOrWarn, to keep "can't be read" apart from
        // "was not found" in the user's text.
        const std::optional<bool> exists = checkedPathExists(file, category);
        if (!exists) return unreadable();
        if (!*exists) {
            qCWarning(category).noquote() << "No such CSV file:" << file;
            CsvProcessingResult result;
            result.problem = csvText(QT_TRANSLATE_NOOP("CsvPreprocessor", "The file \"%1\" was not found.")).arg(name);
            return result;
        }
        daravowrapper::stopngo::CollectedPointsCsv points;
        const auto loaded = points.load(utf8(file));
        if (!loaded.ok()) {
            qCWarning(category).noquote() << QString::fromStdString(loaded.errorMsg);
            CsvProcessingResult result;
            result.problem = loadProblem(points, file);
            return result;
        }
        CsvProcessingResult result;
        result.totalPoints = countOf(points.rowCount());
        // Has its own catch so that a missing position column costs just the valid count; the
        // outer catch would report the whole file as unreadable, and the windows would go
        // unchecked.
        try {
            for (std::size_t row = 0; row < points.rowCount(); ++row) {
                // One NaN among the three is enough to leave the row out: 5 rows of which 2 have a
                // NaN height give 3 valid points.
                if (!std::isnan(points.latitude(row)) && !std::isnan(points.longitude(row)) &&
                    !std::isnan(points.ellipsoidalHeight(row)))
                    ++result.validPoints;
            }
        } catch (const std::out_of_range&) {
            result.validPoints = 0;  // a position column is missing: no valid point
        }
        const daravowrapper::stopngo::AveragingWindows windows = daravowrapper::stopngo::readAveragingWindows(points);
        if (windows.problem) {
            qCWarning(category).noquote() << QString::fromStdString(windows.problem->message());
            result.problem = windowProblem(*windows.problem, file);
        }
        return result;
    } catch (const std::exception& error) {
        warnUnexpected(category, file, error);
        return unreadable();
    }
}

PhotoFolderResult examinePhotoFolder(const QString& folder) {
    const QLoggingCategory& category = geotaggerPreprocessorLogs();
    // No folder chosen yet is no failure, so nothing is logged.
    if (folder.isEmpty()) return {};
    try {
        if (!existsOrWarn(folder, category, "No such folder:")) return {};
        const std::vector<std::string> extensions = daravowrapper::imageExtensions(daravowrapper::ImageKind::All);
        const daravowrapper::FileList images =
            daravowrapper::listFiles(utf8(folder), std::set<std::string>(extensions.begin(), extensions.end()));
        if (images.error) {
            qCWarning(category).noquote() << "Failed to check directory content:"
                                          << QString::fromStdString(images.error.message());
            return {};
        }
        // A folder without images is a valid answer of 0, not a failure, and it must return here
        // because front() below needs at least one file.
        if (images.files.empty()) return {true, 0, false};
        // One image stands for the whole folder, so the file system is asked once and not for each
        // photograph.
        const bool readOnly = !QFileInfo(QString::fromStdString(images.files.front())).isWritable();
        return {true, countOf(images.files.size()), readOnly};
    } catch (const std::exception& error) {
        warnUnexpected(category, folder, error);
        return {};
    }
}

TimestampsFileProcessingResult countTimestamps(const QString& file) {
    const QLoggingCategory& category = geotaggerPreprocessorLogs();
    if (file.isEmpty()) return {};
    try {
        if (!existsOrWarn(file, category, "No such file:")) return {};
        // Each epoch of the file counts as one camera event, the figure GeotaggerPreprocessor
        // compares with the number of photographs.
        return {true, countOf(daravowrapper::readSolutionEpochs(utf8(file)).size())};
    } catch (const std::exception& error) {
        warnUnexpected(category, file, error);
        return {};
    }
}

QStringList readSupportedAntennaTypes(const QString& antexPath) {
    QStringList names;
    try {
        for (const std::string& type : daravowrapper::readReceiverAntennaTypes(utf8(antexPath)))
            names << QString::fromStdString(type);
    } catch (const std::exception& error) {
        warnUnexpected(rinexPreprocessorLogs(), antexPath, error);
        // Callers get the whole list or an empty one, never a part.
        names.clear();
    }
    return names;
}

namespace {

// Why an existing file gives no observations, in the user's words; empty
// when its header is that of a RINEX observation file.
QString observationFileProblem(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const auto text = [&name](const char* sentence) {
        return QCoreApplication::translate("RinexPreprocessor", sentence).arg(name);
    };
    std::error_code error;
    // On failure file_size returns the largest value, not 0, and sets the code, so a file whose
    // size is unknown goes on to the header test.
    if (std::filesystem::file_size(std::filesystem::u8path(utf8(file)), error) == 0 && !error)
        return text(QT_TRANSLATE_NOOP("RinexPreprocessor", "The file \"%1\" is empty: it holds no observations."));
    daravowrapper::RinexHeaderReader header;
    // Without a header object nothing can be judged, so no problem is reported and scanRinexHeader
    // carries on.
    if (!header) return {};
    if (!readrnxheader(utf8(file).c_str(), header.get()))
        return text(QT_TRANSLATE_NOOP("RinexPreprocessor", "The file \"%1\" is not a RINEX observation file."));
    const char type = header.get()->file_type;
    if (type == 'O') return {};
    if (std::string("NGHLJICPQ").find(type) != std::string::npos)
        return text(QT_TRANSLATE_NOOP("RinexPreprocessor",
                                      "The file \"%1\" is a RINEX navigation file, not an observation file."));
    return text(QT_TRANSLATE_NOOP("RinexPreprocessor", "The file \"%1\" is a RINEX file, but not an observation file."));
}

}  // namespace

// Fills one result step by step: antenna, position, receiver, times. An exception part-way returns
// an empty result, not a half-filled one. A missing file also gives an empty result, whereas a
// file of the wrong kind gives one with just the problem text.
RinexHeaderScanResult scanRinexHeader(const QString& file, const QStringList& supportedAntennaTypes) {
    const QLoggingCategory& category = rinexPreprocessorLogs();
    RinexHeaderScanResult result;
    try {
        if (!existsOrWarn(file, category, "No such rinex file:")) return {};
        if (QString problem = observationFileProblem(file); !problem.isEmpty()) {
            result.problem = problem;
            return result;
        }
        const std::optional<daravowrapper::RinexHeaderInfo> header = daravowrapper::readRinexHeaderInfo(utf8(file));
        if (!header) return {};

        result.antennaParams = AntennaParams(QString::fromStdString(header->antennaType), header->antennaHeight);
        // This name and the supported ones both pass through antennaCode, so the radome plays no
        // part: "ABC1" padded to 16 characters and followed by "NONE" is compared as "ABC1".
        result.shortAntennaName = AntennaInfo::antennaCode(result.antennaParams.type());
        // An absent antenna must not count as supported, which a blank entry in the list would
        // otherwise bring about.
        if (!result.antennaParams.type().isEmpty()) {
            for (const QString& name : supportedAntennaTypes) {
                if (AntennaInfo::antennaCode(name) == result.shortAntennaName) {
                    result.antennaIsSupported = true;
                    break;
                }
            }
        }
        // A header without an approximate position gives none (the earth's
        // centre would read as the south pole, 6378 km down).
        if (header->approxPosition != daravowrapper::Vector3{0.0, 0.0, 0.0}) {
            const daravowrapper::Vector3 llh = daravowrapper::ecefToLlh(header->approxPosition);
            result.receiverPosition =
                ReceiverPosition(daravowrapper::roundToDecimals(llh[0], kDegreesDecimalPlaces),
                                 daravowrapper::roundToDecimals(llh[1], kDegreesDecimalPlaces),
                                 daravowrapper::roundToDecimals(llh[2], kHeightDecimalPlaces));
        }
        // The name must match in full; one that the map lacks gives Unknown through the default
        // argument.
        result.receiverType = AntennaInfo::receiverTypesByName().value(QString::fromStdString(header->receiverType),
                                                                      AntennaInfo::ReceiverType::Unknown);
        result.markerName = QString::fromStdString(header->markerName);
        result.firstObsTime = utcFromNanoseconds(header->firstObsTime);
        result.lastObsTime = utcFromNanoseconds(header->lastObsTime);

        // Times the header does not carry come from the observations.
        if (result.firstObsTime.toMSecsSinceEpoch() == 0 || result.lastObsTime.toMSecsSinceEpoch() == 0) {
            // One missing time is enough to replace both, so the pair comes from a single source.
            // If no span can be read, a missing time stays at 0, which is 1970.
            if (const auto span = daravowrapper::readRinexTimeSpan(utf8(file))) {
                result.firstObsTime = utcFromNanoseconds(span->first);
                result.lastObsTime = utcFromNanoseconds(span->second);
            }
        }

        // A whole-second window that holds every observation.
        const qint64 first = result.firstObsTime.toMSecsSinceEpoch();
        const qint64 last = result.lastObsTime.toMSecsSinceEpoch();
        // The start goes down and the end goes up: 10:00:00.200 to 10:59:59.300 becomes 10:00:00
        // to 11:00:00.
        result.firstObsTime = QDateTime::fromMSecsSinceEpoch(floorToSecond(first), Qt::UTC);
        const qint64 lastSecond = floorToSecond(last);
        // An end already on a whole second stays; adding a second without this test would stretch
        // 11:00:00 to 11:00:01.
        result.lastObsTime =
            QDateTime::fromMSecsSinceEpoch(lastSecond == last ? last : lastSecond + kMillisecondsPerSecond, Qt::UTC);
        return result;
    } catch (const std::exception& error) {
        warnUnexpected(category, file, error);
        return {};
    }
}

}  // namespace core
