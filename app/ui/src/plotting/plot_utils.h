// Translations between the plot window's short texts and what QML shows:
// plot-type, observation-type and satellite names, the quality filter, and
// the status and cursor texts parsed into the plotting value types.
//
// Times read from the plot window's texts are held as UTC date-times and
// formatted as such: the plot window writes GPST or UTC clock readings, which
// must never pass through the computer's own zone (a reading inside a
// daylight-saving gap would become invalid or move by an hour).
#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <optional>

#include "plotting/plot_params.h"
#include "plotting/value_types.h"

namespace plotting {

class PlotUtils : public QObject {
    Q_OBJECT

public:
    explicit PlotUtils(QObject* parent = nullptr);

    // The plot type whose display name is `name` exactly; Unknown for none.
    Q_INVOKABLE plotting::PlotParams::PlotType plotTypeAsEnum(const QString& name) const;
    // "01 Jun 2021 10:00:00-11:30:00(GPST)"; empty when an end is invalid.
    Q_INVOKABLE QString timeRangeToString(const plotting::TimeRange& range) const;
    // A date-time as "01 Jun 2021 10:00:05 (GPST)", a position as
    // "45.50000000°N -122.25000000°E[ 12.3457m]", anything else empty.
    Q_INVOKABLE QString cursorDataToString(const QVariant& cursorData) const;
};

// Display name of a plot type ("Ground track"); empty for Unknown and
// MPSkyplot.
QString plotTypeDisplayName(PlotParams::PlotType type);
// The first plot type (ascending) whose display name is `name` exactly;
// Unknown when none is.
PlotParams::PlotType plotTypeFromDisplayName(const QString& name);

// The plot window's lists in display names. Plot types and satellite systems
// without a display name are dropped; observation types other than "ALL"
// pass unchanged.
QStringList toDisplayPlotTypes(const QStringList& plotWindowNames);
QStringList toDisplayObservationTypes(const QStringList& plotWindowNames);
QStringList toDisplaySatellites(const QStringList& plotWindowNames);

// QualityFlag value to the solution files' quality number: Fix 1, Float 2,
// Single 5, anything else 0 (no filter).
int qualityFlagToSolutionStatus(int qualityFlag);

// The status text's first two date-times (the second may omit its year, then
// the first's is taken) and its time system.
TimeRange parseTimeRange(const QString& statusText);
// The span of the observations a solution file was computed from, as its
// header states it ("% obs start : 2008/01/20 20:10:15.0 GPST (week1463
// ...)" and "% obs end   : ..."), in the solution's time system; no value
// without both lines (an NMEA file, a file that cannot be read).
std::optional<TimeRange> observationSpanOf(const QString& solutionPath);
// The text after "B=" up to and including "km" ("12.345km",
// "1.2-3.4km"); empty without one.
QString parseBaselineLength(const QString& statusText);
// "1:100(90.9%) 2:10(9.1%) 5:3(1.0%)" as {1: fix, 2: float, 3: single};
// other quality numbers are ignored.
QMap<int, SolutionQuality> parseSolutionQualities(const QString& statusText);
// "12.5°N 30°E[ 100.5m]"; no value for anything else.
std::optional<Position> parsePosition(const QString& cursorText);
// "yyyy/MM/dd HH:mm:ss GPST" as a UTC date-time holding the GPST reading;
// invalid for any other text.
QDateTime parseGpstDateTime(const QString& cursorText);

// Building blocks of the parsers.
// A "[yyyy/]MM/dd ... hh:mm:ss" text as a UTC date-time; the year, when the
// text has none, from `reference`. Invalid without a valid date; midnight
// without a valid time of day.
QDateTime parseDateTimeText(const QString& text, const QDateTime& reference);
// The first "hh:mm:ss" in the text; invalid without one.
QTime parseTimeOfDay(const QString& text);
// "GPST" when the text holds it, else "UTC" when it holds that, else empty.
QString timeSystemOf(const QString& text);
// "12.5°N": 12.5 when the letter after the degree sign is `hemisphere`,
// negated otherwise; no value unless the text is a number, "°" and a rest.
std::optional<double> parseCoordinate(const QString& text, const QString& hemisphere);
std::optional<double> toOptionalDouble(const QString& text);

}  // namespace plotting
