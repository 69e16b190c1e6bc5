#include "plotting/impl/events_file_filter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>

namespace plotting::impl {

namespace {

Q_LOGGING_CATEGORY(eventsFileFilterLog, "EventsFileFilter")

// A header line is read in pieces of at most 1023 bytes (the buffer keeps
// one byte for the terminating NUL).
constexpr int kLineBufferBytes = 1024;

}  // namespace

bool EventsFileFilter::matches(const QString& filePath) const {
    const QRegularExpression pattern(QStringLiteral(R"(_events( \(\d*\))?\.(pos|nmea))"));
    if (!pattern.match(filePath).hasMatch()) return false;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(eventsFileFilterLog) << file.errorString();
        return false;
    }
    // Header lines begin with "%"; a first line that does not is already an
    // event (a file written without a header).
    char next = 0;
    char line[kLineBufferBytes];
    while (file.peek(&next, 1) == 1 && next == '%') {
        if (file.readLine(line, sizeof line) <= 0) break;
    }
    QTextStream rest(&file);
    rest.skipWhiteSpace();
    const bool empty = rest.atEnd();
    file.close();
    return empty;
}

}  // namespace plotting::impl
