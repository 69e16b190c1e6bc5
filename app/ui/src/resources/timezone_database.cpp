#include "resources/timezone_database.h"

#include "resources/file_utils.h"

#include <date/tz.h>

#include <QFileInfo>
#include <QLoggingCategory>

#include <chrono>
#include <stdexcept>

namespace core {

namespace {

Q_LOGGING_CATEGORY(timezoneLogs, "TimezoneDatabase")

}  // namespace

TimezoneDatabase::TimezoneDatabase() : TimezoneDatabase(FileUtils::resourceFilePath(QStringLiteral("tzdata"))) {}

TimezoneDatabase::TimezoneDatabase(const QString& candidate) {
    if (candidate.isEmpty() || !QFileInfo(candidate).isDir()) {
        qCCritical(timezoneLogs) << "The resource doesn't exist";
        return;
    }
    // The date library reads the system zone database compiled in; its
    // install location cannot be moved here, so the check is that the folder
    // is present and that the library answers the current time zone.
    try {
        const auto now = std::chrono::system_clock::now();
        const date::time_zone* zone = date::current_zone();
        (void)zone->get_info(now);
        m_path = QFileInfo(candidate).absoluteFilePath();
    } catch (const std::exception&) {
        qCCritical(timezoneLogs) << "Initialization failed";
    }
}

QString TimezoneDatabase::path() const { return impl::readyPath(m_path, timezoneLogs()); }
bool TimezoneDatabase::isReady() const { return !m_path.isEmpty(); }

}  // namespace core
