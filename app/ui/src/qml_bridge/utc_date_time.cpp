#include "qml_bridge/utc_date_time.h"

#include <QLocale>

namespace core {

QDateTime utcDateTimeFromString(const QString& text, const QString& format) {
    const QLocale c = QLocale::c();
    QDateTime parsed = c.toDateTime(text, format);
    if (!parsed.isValid()) {
        // A format without zone is read in local time, where a skipped hour
        // does not exist; read it once more with an explicit UTC zone.
        QString utcFormat = format;
        if (format.count(QLatin1Char('\'')) % 2 != 0) utcFormat += QLatin1Char('\'');  // an open quote ends here
        parsed = c.toDateTime(text + QStringLiteral(" Z"), utcFormat + QStringLiteral(" t"));
    }
    if (!parsed.isValid()) return {};
    return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

}  // namespace core
