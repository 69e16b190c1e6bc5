/*
 * Finds the files the program needs at run time and remembers where each one lies. Each resource
 * class does its checking in its constructor and sets m_path only on success, so an empty m_path
 * is the single sign of "not ready" that both path and isReady rely on. The first call of
 * RuntimeResources::allReady or RuntimeResources::path builds the registry and with it every
 * resource. The outcome then stays fixed for the process, so a file added later is not picked up.
 */
#include "core/runtime_resources.h"

#include "core/file_utils.h"

#include <date/tz.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <stdexcept>

namespace core {

namespace {

Q_LOGGING_CATEGORY(antexFileLogs, "AntexFile")
Q_LOGGING_CATEGORY(libMagicLogs, "LibMagicDatabase")
Q_LOGGING_CATEGORY(timezoneLogs, "TimezoneDatabase")

QString readyPath(const QString& path, const QLoggingCategory& category) {
    if (path.isEmpty()) qCWarning(category) << "The resource is not ready!";
    return path;
}

using Registry = std::map<RuntimeResourceId, std::unique_ptr<RuntimeResource>>;

// Built on first use, in id order; destroyed at process exit.
const Registry& registry() {
    // A function-local static is initialised once even when several threads arrive together. The
    // resource constructors run inside this initialiser, so their error messages appear at the
    // first use of the registry.
    static const Registry resources = [] {
        Registry built;
        built.emplace(RuntimeResourceId::AntexFile, std::make_unique<AntexFile>());
        built.emplace(RuntimeResourceId::LibMagicDatabase, std::make_unique<LibMagicDatabase>());
        built.emplace(RuntimeResourceId::TimezoneDatabase, std::make_unique<TimezoneDatabase>());
        return built;
    }();
    return resources;
}

}  // namespace

bool RuntimeResources::allReady() {
    bool ready = true;
    // isReady stands before the && so that each resource is asked, even after an earlier one has
    // answered false.
    for (const auto& [id, resource] : registry()) ready = resource->isReady() && ready;
    return ready;
}

QString RuntimeResources::path(RuntimeResourceId id) {
    const Registry& resources = registry();
    const auto found = resources.find(id);
    return found == resources.end() ? QString() : found->second->path();
}

// Five characters must precede the underscore: "abcde_2196.atx" gives 2196, while "abcde.atx"
// gives 0. A number too large for unsigned also gives 0, so it ranks with the files that have no
// version.
unsigned antexVersion(const QString& nameOrPath) {
    static const QRegularExpression pattern(QStringLiteral(".{5}_(?<version>[0-9]+)\\.atx"));
    const QRegularExpressionMatch match = pattern.match(nameOrPath);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const unsigned version = match.captured(QStringLiteral("version")).toUInt(&ok, 10);
    return ok ? version : 0;
}

QString newestAntexFile(const QString& directory, int* count) {
    const QDir dir(directory);
    const QStringList names =
        directory.isEmpty() ? QStringList()
                            : dir.entryList({QStringLiteral("*.atx")}, QDir::Files, QDir::Unsorted);
    // Written before the choice is made, so the caller gets a count, possibly 0, even when the
    // returned path is empty.
    if (count) *count = names.size();
    QString newest;
    // The first name is taken whatever its version, so a lone file without a version is still
    // found. Only a strictly greater version replaces it, so among equals the one listed first
    // stays, and the listing is unsorted.
    for (const QString& name : names)
        if (newest.isEmpty() || antexVersion(name) > antexVersion(newest)) newest = name;
    if (newest.isEmpty()) return {};
    const QString path = dir.absoluteFilePath(newest);
    // A file that vanished after the listing counts as not found.
    return QFileInfo::exists(path) ? path : QString();
}

// The result depends on the organisation and application names, so both must be set before the
// registry is first used; the default AntexFile calls this only while it is being built.
QString antexDownloadDirPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral("/resources");
}

AntexFile::AntexFile() : AntexFile(FileUtils::resourcesDirPath(), antexDownloadDirPath()) {}

AntexFile::AntexFile(const QString& bundleDir, const QString& downloadDir) {
    int bundled = 0;
    const QString bundleFile = newestAntexFile(bundleDir, &bundled);
    // Logged even if a downloaded file later fills the gap and makes the resource ready.
    if (bundled == 0) {
        qCCritical(antexFileLogs).noquote() << "Couldn't find atx resource file in " + bundleDir;
    } else if (bundled > 1) {
        qCWarning(antexFileLogs) << "More than one atx file was found in bundle directory";
    }
    QString downloaded;
    // mkpath creates the download folder when it is absent, so constructing this object can change
    // the disk. If the folder cannot be created, the choice falls back to the bundled file. With a
    // bundled version 2100, a downloaded 2100 loses and a downloaded 2196 wins.
    if (!downloadDir.isEmpty() && QDir().mkpath(downloadDir)) downloaded = newestAntexFile(downloadDir);

    // A downloaded file replaces the bundled one only with a strictly greater
    // version; without a bundled file any downloaded one serves.
    if (!downloaded.isEmpty() &&
        (bundleFile.isEmpty() || antexVersion(downloaded) > antexVersion(bundleFile)))
        m_path = downloaded;
    else
        m_path = bundleFile;
}

QString AntexFile::path() const { return readyPath(m_path, antexFileLogs()); }
bool AntexFile::isReady() const { return !m_path.isEmpty(); }

LibMagicDatabase::LibMagicDatabase() : LibMagicDatabase(FileUtils::resourceFilePath(QStringLiteral("magic.mgc"))) {}

LibMagicDatabase::LibMagicDatabase(const QString& candidate) {
    // isFile also turns down a folder of that name.
    if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
        m_path = QFileInfo(candidate).absoluteFilePath();
    else
        qCCritical(libMagicLogs) << "The resource doesn't exist";
}

QString LibMagicDatabase::path() const { return readyPath(m_path, libMagicLogs()); }
bool LibMagicDatabase::isReady() const { return !m_path.isEmpty(); }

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
        // current_zone throws when the zone cannot be determined; the handler below turns that
        // into a log message, so the constructor does not fail.
        const date::time_zone* zone = date::current_zone();
        (void)zone->get_info(now);
        // Set only after the library has answered, so a failed query leaves the resource not ready
        // although the folder exists.
        m_path = QFileInfo(candidate).absoluteFilePath();
    } catch (const std::exception&) {
        qCCritical(timezoneLogs) << "Initialization failed";
    }
}

QString TimezoneDatabase::path() const { return readyPath(m_path, timezoneLogs()); }
bool TimezoneDatabase::isReady() const { return !m_path.isEmpty(); }

}  // namespace core
