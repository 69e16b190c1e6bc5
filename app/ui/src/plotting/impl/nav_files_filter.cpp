#include "plotting/impl/nav_files_filter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace plotting::impl {

namespace {

// A header line is read in pieces of at most 1023 bytes (the buffer keeps
// one byte for the terminating NUL).
constexpr int kLineBufferBytes = 1024;

}  // namespace

bool NavFilesFilter::matches(const QString& filePath) const {
    // RINEX 2 names (two-digit year and the file-type letter, in either
    // case) and the names the converter gives navigation files.
    const QRegularExpression pattern(QStringLiteral("^([0-9][0-9][cghilnqp]|[cghlq]?nav)$"),
                                     QRegularExpression::CaseInsensitiveOption);
    const QString suffix = QFileInfo(filePath).suffix();
    if (pattern.match(suffix).hasMatch()) return true;
    if (suffix.compare(QLatin1String("rnx"), Qt::CaseInsensitive) != 0) return false;
    // RINEX 3 and 4 long names all end in ".rnx": the file type in column 21
    // of the first header line tells navigation data (N; G and H of older
    // versions) from observations.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray first = file.readLine(kLineBufferBytes);
    return first.size() > 20 && first.contains("RINEX VERSION / TYPE") && QByteArray("NGH").contains(first[20]);
}

}  // namespace plotting::impl
