/*
 * Checks masked angle text by pulling out degrees, minutes and seconds and testing their ranges
 * together.
 */
#include "ui/dms_validator.h"

#include <QLocale>
#include <QRegularExpression>

namespace ui {

DmsValidator::DmsValidator(QObject* parent) : QValidator(parent) { setLocale(QLocale::c()); }

QValidator::State DmsValidator::validate(QString& input, int& /*pos*/) const {
    static const QRegularExpression blanks(QStringLiteral("[_\u2033]+"));
    static const QRegularExpression parts(QStringLiteral(
        "((?<degrees>[+-]?\\d*?)\u00B0)?((?<minutes>\\d*?)\u2032)?(?<seconds>\\d*\\.?\\d*)?"));
    QString text = input;
    // Works on a copy, so the field's text is untouched. Unfilled places vanish: "1__°" reads as 1
    // degree.
    text.remove(blanks);
    // Every part is optional, and a missing or empty one converts to 0.
    const QRegularExpressionMatch match =
        parts.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
    const int degrees = match.captured(QStringLiteral("degrees")).toInt(nullptr, 10);
    const int minutes = match.captured(QStringLiteral("minutes")).toInt(nullptr, 10);
    const double seconds = match.captured(QStringLiteral("seconds")).toDouble();
    // With a maximum of 180, "180°00′00″" passes, but one second more lowers the limit to 179 and
    // is refused.
    const int limit = (minutes == 0 && seconds == 0.0) ? m_maxDegrees : m_maxDegrees - 1;
    const bool ok = degrees >= -limit && degrees <= limit && minutes >= 0 && minutes <= 59 &&
                    seconds >= 0.0 && seconds < 60.0;
    return ok ? Acceptable : Invalid;
}

}  // namespace ui
