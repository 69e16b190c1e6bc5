/*
 * Turns the plot window's short texts into display names and typed values, and formats such values
 * back into text for QML. Name lists go through lookup tables and one shared translate step.
 * Status, cursor and file-header texts are cut up by regular expressions or splitting, then handed
 * to small parsers for dates, times and coordinates. Failure shows as an empty string, an invalid
 * date-time, an empty optional or a missing map entry. Clock readings are kept as UTC date-times
 * from parsing to formatting, so no step shifts them.
 */
#include "plotting/plot_utils.h"

#include <QFile>

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace plotting {

namespace {

using PlotType = PlotParams::PlotType;

// The year is optional. The group name "mounth" is looked up under the same spelling in
// parseDateTimeText, so change both together or neither.
const QString kDatePattern = QStringLiteral(R"(((?<year>\d{4})\/)?(?<mounth>\d{2})\/(?<day>\d{2}))");
const QString kTimeOfDayPattern = QStringLiteral(R"(\d{2}:\d{2}:\d{2})");
// Exactly one space must part date and time. Fractions of a second stay outside the match:
// "2008/01/20 20:10:15.0" is captured up to ":15".
const QString kDateTimePattern = QStringLiteral(R"((\d{4}\/)?\d{2}\/\d{2} \d{2}:\d{2}:\d{2})");
// "B=12.3km", "B=1.2-3.4km", or a short baseline in metres ("B=2.9687m").
const QString kBaselinePattern = QStringLiteral(R"(B=(?<base>(\d+(\.\d+)?-)?\d+(\.\d+)?k?m))");
// "1:100(90.9%)" gives flag 1, number 100 and percentage 90.9.
const QString kQualityPattern = QStringLiteral(R"((?<flag>\d):(?<number>\d+)\((?<percentage>\d+(\.\d+)?)%\))");
const QChar kDegreeSign(0x00B0);

// Display names of the plot types, ascending by value.
const std::map<PlotType, QString>& plotTypeNames() {
    static const std::map<PlotType, QString> names = {
        {PlotType::GroundTrack, QStringLiteral("Ground track")},
        {PlotType::Position, QStringLiteral("Position")},
        {PlotType::Velocity, QStringLiteral("Velocity")},
        {PlotType::Accel, QStringLiteral("Acceleration")},
        {PlotType::NumOfSat, QStringLiteral("Number of satellites")},
        {PlotType::Residuals, QStringLiteral("Residuals")},
        {PlotType::Observation, QStringLiteral("Satellite Visibility")},
        {PlotType::Skyplot, QStringLiteral("Skyplot")},
        {PlotType::DOPNSat, QStringLiteral("DOP/Number of satellites")},
        {PlotType::SnrMp, QStringLiteral("SNR/Multipath")},
        {PlotType::SnrMpEl, QStringLiteral("SNR/Multipath/Elevation")},
    };
    return names;
}

// The plot window's names of the plot types QML offers.
const std::map<QString, QString>& plotWindowPlotTypes() {
    // Built once, on first use. The display names come from plotTypeDisplayName and are not
    // repeated here, so this table and plotTypeFromDisplayName agree on every name: "Gnd Trk"
    // leads to "Ground track", and that leads back to GroundTrack.
    static const std::map<QString, QString> table = [] {
        const std::pair<const char*, PlotType> rows[] = {
            {"Gnd Trk", PlotType::GroundTrack}, {"Position", PlotType::Position}, {"Velocity", PlotType::Velocity},
            {"Accel", PlotType::Accel},         {"NSat", PlotType::NumOfSat},     {"Sat Vis", PlotType::Observation},
            {"Skyplot", PlotType::Skyplot},     {"DOP/NSat", PlotType::DOPNSat},
        };
        std::map<QString, QString> result;
        for (const auto& row : rows) result.emplace(QString::fromLatin1(row.first), plotTypeDisplayName(row.second));
        return result;
    }();
    return table;
}

// Keys are compared whole, so "G" becomes "GPS" while a longer entry such as "G01" finds no row.
const std::map<QString, QString>& satelliteSystems() {
    static const std::map<QString, QString> table = {
        {QStringLiteral("ALL"), QStringLiteral("All satellites")}, {QStringLiteral("G"), QStringLiteral("GPS")},
        {QStringLiteral("R"), QStringLiteral("GLONASS")},          {QStringLiteral("E"), QStringLiteral("Galileo")},
        {QStringLiteral("J"), QStringLiteral("QZSS")},             {QStringLiteral("C"), QStringLiteral("BeiDou")},
        {QStringLiteral("S"), QStringLiteral("SBAS")},
    };
    return table;
}

// Entries with a row become its display name; the others are dropped, or
// kept as they are with `keepUnknown`.
QStringList translate(const QStringList& names, const std::map<QString, QString>& table, bool keepUnknown) {
    // Dropping an entry moves the later ones up: with an unknown name at index 1, the entry at
    // index 2 lands at index 1. Positions in the result therefore need not match positions in the
    // input.
    QStringList result;
    for (const QString& name : names) {
        const auto row = table.find(name);
        if (row != table.end()) {
            result.append(row->second);
        } else if (keepUnknown) {
            result.append(name);
        }
    }
    return result;
}

// The C locale keeps month names in English whatever the system language is.
QString formatUtc(const QDateTime& time, const QString& format) {
    return QLocale::c().toString(time.toUTC(), format);
}

bool sameDay(const QDateTime& a, const QDateTime& b) { return a.toUTC().date() == b.toUTC().date(); }

}  // namespace

// Registration makes the enum known to Qt's meta-type system at run time, as queued signals and
// dynamic calls need it.
PlotUtils::PlotUtils(QObject* parent) : QObject(parent) { qRegisterMetaType<PlotParams::PlotType>(); }

PlotParams::PlotType PlotUtils::plotTypeAsEnum(const QString& name) const { return plotTypeFromDisplayName(name); }

QString PlotUtils::timeRangeToString(const TimeRange& range) const {
    if (!range.start.isValid() || !range.end.isValid()) return {};
    // The hyphen that joins the two ends is part of this format. The end then repeats only what
    // differs from the start: "01 Jun 2021 10:00:00-11:30:00" within a day, "31 May 2021
    // 23:00:00-01 Jun 01:00:00" within a year, and the full date otherwise.
    QString text = formatUtc(range.start, QStringLiteral("dd MMM yyyy hh:mm:ss-"));
    const QDateTime start = range.start.toUTC();
    const QDateTime end = range.end.toUTC();
    if (sameDay(start, end)) {
        text += formatUtc(end, QStringLiteral("hh:mm:ss"));
    } else if (start.date().year() == end.date().year()) {
        text += formatUtc(end, QStringLiteral("dd MMM hh:mm:ss"));
    } else {
        text += formatUtc(end, QStringLiteral("dd MMM yyyy hh:mm:ss"));
    }
    if (!range.format.isEmpty()) text += QLatin1Char('(') + range.format + QLatin1Char(')');
    return text;
}

QString PlotUtils::cursorDataToString(const QVariant& cursorData) const {
    // This also admits variants that merely convert to a date-time, such as a string; when the
    // conversion gives no valid date-time, the result is empty.
    if (cursorData.canConvert<QDateTime>()) {
        const QDateTime time = cursorData.toDateTime();
        return time.isValid() ? formatUtc(time, QStringLiteral("dd MMM yyyy hh:mm:ss (GPST)")) : QString();
    }
    if (cursorData.userType() == qMetaTypeId<Position>()) {
        // The hemisphere letter carries the sign: "51.07942812°N 114.13281854°W".
        static const QString withHeightFormat = QStringLiteral("%1 %2m");
        const Position position = cursorData.value<Position>();
        // The number is written without its sign, and zero takes the positive letter: a longitude
        // of -114.13281854 becomes "114.13281854°W".
        const auto coordinate = [](double degrees, QChar positive, QChar negative) {
            return QString::number(std::fabs(degrees), 'f', 8) + kDegreeSign + (degrees < 0.0 ? negative : positive);
        };
        const QString text = coordinate(position.latitude, QLatin1Char('N'), QLatin1Char('S')) + QLatin1Char(' ') +
                             coordinate(position.longitude, QLatin1Char('E'), QLatin1Char('W'));
        // The altitude is a variant, and one that holds no number leaves the height out. A value
        // of 12.34567 is written as "12.3457m".
        bool isNumber = false;
        const double altitude = position.altitude.toDouble(&isNumber);
        return isNumber ? withHeightFormat.arg(text).arg(altitude, 0, 'f', 4) : text;
    }
    return {};
}

QString plotTypeDisplayName(PlotParams::PlotType type) {
    const auto row = plotTypeNames().find(type);
    return row == plotTypeNames().end() ? QString() : row->second;
}

PlotParams::PlotType plotTypeFromDisplayName(const QString& name) {
    // The map is keyed by type, so the reverse lookup has to walk it. Names must stay distinct: of
    // two equal ones, only the lower type could be found.
    for (const auto& row : plotTypeNames()) {
        if (row.second == name) return row.first;
    }
    return PlotType::Unknown;
}

QStringList toDisplayPlotTypes(const QStringList& plotWindowNames) {
    return translate(plotWindowNames, plotWindowPlotTypes(), false);
}

QStringList toDisplayObservationTypes(const QStringList& plotWindowNames) {
    static const std::map<QString, QString> table = {{QStringLiteral("ALL"), QStringLiteral("All frequency")}};
    // Unknown names are kept here, unlike in the two neighbouring lists, so only "ALL" is
    // reworded.
    return translate(plotWindowNames, table, true);
}

QStringList toDisplaySatellites(const QStringList& plotWindowNames) {
    return translate(plotWindowNames, satelliteSystems(), false);
}

int qualityFlagToSolutionStatus(int qualityFlag) {
    // The enum's underlying type is int, so the cast is defined for any argument, and values
    // outside the enum end in the default branch with AllQuality.
    switch (static_cast<PlotParams::QualityFlag>(qualityFlag)) {
        case PlotParams::QualityFlag::Fix: return 1;
        case PlotParams::QualityFlag::Float: return 2;
        case PlotParams::QualityFlag::Single: return 5;
        default: return 0;
    }
}

TimeRange parseTimeRange(const QString& statusText) {
    TimeRange range;
    QRegularExpressionMatchIterator matches = QRegularExpression(kDateTimePattern).globalMatch(statusText);
    // The start has to be parsed first because its year may complete the end: in "2021/06/01
    // 10:00:00-06/01 11:30:00" the end becomes 2021/06/01. The start itself has no reference to
    // fall back on, so without a year it stays invalid.
    if (matches.hasNext()) range.start = parseDateTimeText(matches.next().captured(), QDateTime());
    if (matches.hasNext()) range.end = parseDateTimeText(matches.next().captured(), range.start);
    range.format = timeSystemOf(statusText);
    return range;
}

std::optional<TimeRange> observationSpanOf(const QString& solutionPath) {
    QFile file(solutionPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    static const QRegularExpression startLine(QStringLiteral("^% obs start *: (.*)$"));
    static const QRegularExpression endLine(QStringLiteral("^% obs end *: (.*)$"));
    TimeRange span;
    // The header comes first, as "%" lines; a few hundred bound the read.
    for (int lines = 0; lines < 500 && !file.atEnd(); ++lines) {
        // Trimming removes the line end and outer blanks before the anchored patterns are tried.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The first line without "%" ends the header. A file that starts with such a line gives no
        // value after a single read.
        if (!line.startsWith(QLatin1Char('%'))) break;
        if (const QRegularExpressionMatch m = startLine.match(line); m.hasMatch()) {
            span.start = parseDateTimeText(m.captured(1), QDateTime());
            // The time system is taken from the start line alone.
            span.format = timeSystemOf(m.captured(1));
        } else if (const QRegularExpressionMatch m = endLine.match(line); m.hasMatch()) {
            span.end = parseDateTimeText(m.captured(1), QDateTime());
        }
    }
    // Both ends are required, and an end before the start counts as no span; equal ends are
    // accepted.
    if (!span.start.isValid() || !span.end.isValid() || span.end < span.start) return std::nullopt;
    return span;
}

QString parseBaselineLength(const QString& statusText) {
    const QRegularExpressionMatch match = QRegularExpression(kBaselinePattern).match(statusText);
    // The group takes in the unit and an optional lower bound: "B=2.9687m" gives "2.9687m" and
    // "B=1.2-3.4km" gives "1.2-3.4km".
    return match.hasMatch() ? match.captured(QStringLiteral("base")) : QString();
}

// Keys are QualityFlag values, not the quality numbers in the text, which reverses
// qualityFlagToSolutionStatus: "5:3(1.0%)" is stored under key 3 with number 3 and percentage 1.0.
// A quality absent from the text has no entry, and a repeated one keeps its last values.
QMap<int, SolutionQuality> parseSolutionQualities(const QString& statusText) {
    QMap<int, SolutionQuality> qualities;
    QRegularExpressionMatchIterator matches = QRegularExpression(kQualityPattern).globalMatch(statusText);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString flag = match.captured(QStringLiteral("flag"));
        int key = 0;
        if (flag == QLatin1String("1")) {
            key = 1;
        } else if (flag == QLatin1String("2")) {
            key = 2;
        } else if (flag == QLatin1String("5")) {
            key = 3;
        } else {
            continue;
        }
        SolutionQuality quality;
        quality.percentage = match.captured(QStringLiteral("percentage")).toDouble();
        quality.number = match.captured(QStringLiteral("number")).toInt();
        qualities.insert(key, quality);
    }
    return qualities;
}

std::optional<Position> parsePosition(const QString& cursorText) {
    const QStringList parts = cursorText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return std::nullopt;
    // Hemispheres other than N and E come out negative: "12.5°S 30°W" gives -12.5 and -30.
    const std::optional<double> latitude = parseCoordinate(parts[0], QStringLiteral("N"));
    const std::optional<double> longitude = parseCoordinate(parts[1], QStringLiteral("E"));
    if (!latitude || !longitude) return std::nullopt;
    Position position;
    position.latitude = *latitude;
    position.longitude = *longitude;
    // The last character, the unit, is cut off before conversion, so "100.5m" becomes 100.5. Empty
    // parts were skipped in the split, so there is a character to cut. Without exactly three parts
    // the altitude stays unset.
    if (parts.size() == 3) position.altitude = QVariant(parts[2].chopped(1).toDouble());
    return position;
}

QDateTime parseGpstDateTime(const QString& cursorText) {
    // The appended zone makes the parser read the clock reading as UTC
    // instead of placing it in the computer's zone.
    static const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss 'GPST' t");
    // "2021/06/01 10:00:05 GPST" is parsed with " UTC" added and comes back as 10:00:05 UTC; the
    // reading is kept, with no leap seconds applied.
    return QDateTime::fromString(cursorText + QStringLiteral(" UTC"), format).toUTC();
}

QDateTime parseDateTimeText(const QString& text, const QDateTime& reference) {
    const QRegularExpressionMatch match = QRegularExpression(kDatePattern).match(text);
    if (!match.hasMatch()) return {};
    const QTime timeOfDay = parseTimeOfDay(text);
    const QDate referenceDate = reference.date();
    // A group that took no part in the match starts at -1, which tells a missing year from a
    // present one. An invalid reference supplies year 0, which QDate does not accept, so the
    // result is then invalid.
    const int year = match.capturedStart(QStringLiteral("year")) >= 0 ? match.captured(QStringLiteral("year")).toInt()
                                                                      : referenceDate.year();
    const int month = match.captured(QStringLiteral("mounth")).toInt();
    const int day = match.captured(QStringLiteral("day")).toInt();
    const QDate date(year, month, day);
    // The pattern checks digits only, so a month of 13 gets this far and is rejected here. A bad
    // time of day is milder: the date is kept and midnight is used.
    if (!date.isValid()) return {};
    return QDateTime(date, timeOfDay.isValid() ? timeOfDay : QTime(0, 0), Qt::UTC);
}

QTime parseTimeOfDay(const QString& text) {
    const QRegularExpressionMatch match = QRegularExpression(kTimeOfDayPattern).match(text);
    if (!match.hasMatch()) return {};
    // "25:00:00" fits the pattern but is no time of day, so the result is invalid.
    return QTime::fromString(match.captured(), QStringLiteral("hh:mm:ss"));
}

QString timeSystemOf(const QString& text) {
    if (text.contains(QLatin1String("GPST"))) return QStringLiteral("GPST");
    if (text.contains(QLatin1String("UTC"))) return QStringLiteral("UTC");
    return {};
}

std::optional<double> parseCoordinate(const QString& text, const QString& hemisphere) {
    const QStringList parts = text.split(kDegreeSign, Qt::SkipEmptyParts);
    // Empty parts are skipped, so "12.5°" without a letter yields one part and is refused.
    if (parts.size() != 2) return std::nullopt;
    const std::optional<double> value = toOptionalDouble(parts[0]);
    if (!value) return std::nullopt;
    // The whole rest is compared: with hemisphere "N", "12.5°N" gives 12.5 and any other rest
    // gives -12.5.
    return parts[1] == hemisphere ? *value : -*value;
}

std::optional<double> toOptionalDouble(const QString& text) {
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber) return std::nullopt;
    return value;
}

}  // namespace plotting
