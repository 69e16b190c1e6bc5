// Reading date-time texts that carry no zone as UTC wall-clock times.
#pragma once

#include <QDateTime>
#include <QString>

namespace core {

// `text` read with the Qt date-time `format` (C locale) and taken as a UTC
// time; invalid when the text does not match. Wall-clock times that the local
// time zone skips (the hour of a daylight-saving change) are read as well.
QDateTime utcDateTimeFromString(const QString& text, const QString& format);

}  // namespace core
