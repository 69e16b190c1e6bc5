/*
 * Checks the file-type database once, in the constructor, and keeps its path for the object's
 * life; an empty path means not ready.
 */
#include "resources/lib_magic_database.h"

#include "resources/file_utils.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(libMagicLogs, "LibMagicDatabase")

}  // namespace

LibMagicDatabase::LibMagicDatabase() : LibMagicDatabase(FileUtils::resourceFilePath(QStringLiteral("magic.mgc"))) {}

LibMagicDatabase::LibMagicDatabase(const QString& candidate) {
    // The candidate is empty when there is no application object to take the folder from; a
    // directory of that name is refused too.
    if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
        m_path = QFileInfo(candidate).absoluteFilePath();
    else
        qCCritical(libMagicLogs) << "The resource doesn't exist";
}

QString LibMagicDatabase::path() const { return impl::readyPath(m_path, libMagicLogs()); }
bool LibMagicDatabase::isReady() const { return !m_path.isEmpty(); }

}  // namespace core
