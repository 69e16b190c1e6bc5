/*
 * Searches free text separately for a time and for a date and rewrites each in its own settable
 * format. format() runs both finders; an invalid QTime or QDate is how they report a miss, and it
 * ends as an empty string. Parsing and writing use the C locale, so month names are English
 * whatever the system language.
 */
#include "qml_bridge/date_formatter.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <utility>
#include <vector>

namespace core {

namespace {

struct DatePattern {
    QRegularExpression pattern;
    QString parseFormat;
};

// The written date forms; the first pattern found in a text decides.
const std::vector<DatePattern>& datePatterns() {
    static const std::vector<DatePattern> patterns = {
        {QRegularExpression(QStringLiteral("\\d{4}\\.\\d{2}\\.\\d{2}")), QStringLiteral("yyyy.MM.dd")},
        {QRegularExpression(QStringLiteral("\\d{2} \\p{L}{3}\\.? \\d{4}")), QStringLiteral("dd MMM yyyy")},
        {QRegularExpression(QStringLiteral("\\d{4}\\/\\d{2}\\/\\d{2}")), QStringLiteral("yyyy/MM/dd")},
        {QRegularExpression(QStringLiteral("\\d{2}\\/\\d{2}\\/\\d{4}")), QStringLiteral("dd/MM/yyyy")},
        {QRegularExpression(QStringLiteral("\\d{2}\\.\\d{2}\\.\\d{4}")), QStringLiteral("dd.MM.yyyy")},
    };
    return patterns;
}

const QRegularExpression& timePattern() {
    static const QRegularExpression pattern(QStringLiteral("\\d{2}:\\d{2}:\\d{2}"));
    return pattern;
}

// The pattern checks digits only, so "25:00:00" matches but fails the parse and comes back
// invalid, like a text without a time.
QTime findTime(const QString& text) {
    const QRegularExpressionMatch match = timePattern().match(text);
    return match.hasMatch() ? QLocale::c().toTime(match.captured(), QStringLiteral("hh:mm:ss")) : QTime();
}

QDate findDate(const QString& text) {
    for (const DatePattern& date : datePatterns()) {
        const QRegularExpressionMatch match = date.pattern.match(text);
        // List order outranks position in the text: "17.05.2024 2023/01/02" gives 2 January 2023.
        // A match that is no real date, such as "2023.02.30", ends the search with an invalid
        // date.
        if (match.hasMatch()) return QLocale::c().toDate(match.captured(), date.parseFormat);
    }
    return {};
}

}  // namespace

void DateFormatter::setTimeFormat(const QString& format) {
    m_timeFormat = format;
    Q_EMIT timeFormatChanged();
}

void DateFormatter::setDateFormat(const QString& format) {
    m_dateFormat = format;
    Q_EMIT dateFormatChanged();
}

QVariantMap DateFormatter::format(const QString& text) const {
    const QTime time = findTime(text);
    const QDate date = findDate(text);
    const QLocale c = QLocale::c();
    return {
        {QStringLiteral("date"), date.isValid() ? c.toString(date, m_dateFormat) : QString()},
        {QStringLiteral("time"), time.isValid() ? c.toString(time, m_timeFormat) : QString()},
    };
}

}  // namespace core
