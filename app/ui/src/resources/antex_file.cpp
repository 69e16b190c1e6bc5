/*
 * Picks the bundled or the downloaded antenna file by the version number in its name, then looks
 * once for a newer one on the site. The constructor sets m_path and starts the check; the rest
 * runs from the downloader's signals. The page is saved to the temporary directory and scanned for
 * names, and a strictly newer file is fetched there, checked and moved into the download folder.
 * Both stages share one downloader, so the first must drop its handlers before the second connects
 * its own. m_path changes only at the last step, so a failed check keeps the earlier choice.
 */
#include "resources/antex_file.h"

#include "resources/file_utils.h"
#include "services/results/station_helpers.h"
#include "updates/impl/file_downloader_impl.h"
#include "updates/update_settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(antexFileLogs, "AntexFile")

// "XXXXX_<version>.atx", searched anywhere in a name, a path or a line.
const QRegularExpression& antexNamePattern() {
    // Nothing anchors either end: "igs14_2196.atx" gives 2196, alone, behind a folder or inside a
    // line of HTML.
    static const QRegularExpression pattern(QStringLiteral(".{5}_(?<version>[0-9]+)\\.atx"));
    return pattern;
}

}  // namespace

unsigned antexVersion(const QString& nameOrPath) {
    const QRegularExpressionMatch match = antexNamePattern().match(nameOrPath);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    // A number too large for unsigned, such as 4294967296, fails to convert and counts as version
    // 0, like a name without a match.
    const unsigned version = match.captured(QStringLiteral("version")).toUInt(&ok, 10);
    return ok ? version : 0;
}

QString newestAntexFile(const QString& directory, int* count) {
    const QDir dir(directory);
    // QDir takes an empty path as the current working directory, so an empty directory gives no
    // names instead of that folder's files.
    const QStringList names =
        directory.isEmpty() ? QStringList()
                            : dir.entryList({QStringLiteral("*.atx")}, QDir::Files, QDir::Unsorted);
    if (count) *count = names.size();
    QString newest;
    // Among equal versions the first one listed stays, and the listing is unsorted. A name outside
    // the pattern, such as "abc.atx", counts as 0 but is still chosen when nothing higher is
    // there.
    for (const QString& name : names)
        if (newest.isEmpty() || antexVersion(name) > antexVersion(newest)) newest = name;
    if (newest.isEmpty()) return {};
    const QString path = dir.absoluteFilePath(newest);
    return QFileInfo::exists(path) ? path : QString();
}

QString antexDownloadDirPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral("/resources");
}

QString antexNameInLine(const QString& line) {
    // Without a match captured(0) is empty and is returned as it is.
    const QString name = antexNamePattern().match(line).captured(0);
    // Five characters before the underscore may hold separators
    // ("x/../_9999.atx"): such a name would leave the download folders.
    return name.contains(QLatin1Char('/')) ? QString() : name;
}

AntexFile::AntexFile()
    : AntexFile(FileUtils::resourcesDirPath(), antexDownloadDirPath(), UpdateSettings::antexSiteUrl()) {}

AntexFile::AntexFile(const QString& bundleDir, const QString& downloadDir, const QString& siteUrl)
    : m_downloadDir(downloadDir) {
    // Blanks around the address and slashes at its end are cut, so that joining adds exactly one
    // slash. An address of blanks or slashes alone becomes empty, which turns the check off.
    QString site = siteUrl.trimmed();
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    if (!site.isEmpty()) m_siteDirUrl = site + QStringLiteral("/pub/station/general");

    int bundled = 0;
    const QString bundleFile = newestAntexFile(bundleDir, &bundled);
    if (bundled == 0) {
        qCCritical(antexFileLogs).noquote() << "Couldn't find atx resource file in " + bundleDir;
    } else if (bundled > 1) {
        qCWarning(antexFileLogs) << "More than one atx file was found in bundle directory";
    }
    QString downloaded;
    // The folder is created here because the later move into it does not create it. If that fails,
    // downloaded files are passed over.
    if (!downloadDir.isEmpty() && QDir().mkpath(downloadDir)) downloaded = newestAntexFile(downloadDir);

    // A downloaded file replaces the bundled one only with a strictly greater
    // version; without a bundled file any downloaded one serves.
    if (!downloaded.isEmpty() &&
        (bundleFile.isEmpty() || antexVersion(downloaded) > antexVersion(bundleFile)))
        m_path = downloaded;
    else
        m_path = bundleFile;

    // Comes last because the page handler compares the listed versions with m_path.
    checkForUpdates();
}

// Members are destroyed in reverse order of declaration: the downloader goes before the temporary
// directory that its target files lie in.
AntexFile::~AntexFile() = default;

void AntexFile::checkForUpdates() {
    if (m_siteDirUrl.isEmpty()) {
        qCInfo(antexFileLogs) << "No antenna-calibration site is set: the antenna file is not checked for updates";
        return;
    }
    // Kept in a member because the downloads end after this method has returned, and the directory
    // is deleted with its object.
    m_tempDir = std::make_unique<QTemporaryDir>();
    if (!m_tempDir->isValid()) {
        qCWarning(antexFileLogs).noquote()
            << "Failed to check for available updates because the temporary directory is invalid:" << m_tempDir->path();
        return;
    }
    m_downloader = std::make_unique<impl::FileDownloaderImpl>();
    const QString pagePath = m_tempDir->filePath(QStringLiteral("igs_general_page"));
    connect(m_downloader.get(), &FileDownloader::finished, this, [this, pagePath] { onPageDownloaded(pagePath); });
    connect(m_downloader.get(), &FileDownloader::errorOccurred, this, [this](const QString& error) {
        // Dropping the handlers first ends the check here: a finished signal after the error no
        // longer reaches onPageDownloaded.
        m_downloader->disconnect();
        qCWarning(antexFileLogs).noquote() << "An error occurred when checking for updates: " + error;
    });
    qCInfo(antexFileLogs) << "Checking for updates...";
    m_downloader->download(QUrl(m_siteDirUrl), pagePath);
}

void AntexFile::onPageDownloaded(const QString& pagePath) {
    // Without this the page handlers would stay connected, and the end of the file's download
    // would run this method again.
    m_downloader->disconnect();
    QStringList names;
    QFile page(pagePath);
    // A page that cannot be opened leaves the list empty and ends below like a page without any
    // name.
    if (page.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream lines(&page);
        for (QString line; lines.readLineInto(&line);) {
            const QString name = antexNameInLine(line);
            if (!name.isEmpty()) names << name;
        }
    }
    // Highest version first. The sort is stable, so of "igs14_2196.atx" and "igs20_2196.atx" the
    // one earlier on the page wins.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return antexVersion(a) > antexVersion(b); });
    if (names.isEmpty()) {
        qCWarning(antexFileLogs) << "Couldn't find remote version";
        return;
    }
    const QString remoteName = names.first();
    // With 2196 in use, a listed 2196 ends the check and 2200 is fetched. An empty m_path counts
    // as 0, so any version above 0 is then newer.
    if (antexVersion(remoteName) <= antexVersion(m_path)) {
        qCInfo(antexFileLogs) << "ATX file is up-to-date";
        return;
    }
    qCInfo(antexFileLogs).noquote() << "Found a newer version:" << remoteName;
    const QString targetPath = m_tempDir->filePath(remoteName);
    connect(m_downloader.get(), &FileDownloader::finished, this,
            [this, remoteName, targetPath] { onFileDownloaded(remoteName, targetPath); });
    connect(m_downloader.get(), &FileDownloader::errorOccurred, this, [this](const QString& error) {
        m_downloader->disconnect();
        qCWarning(antexFileLogs).noquote() << "An error occurred when downloading the new ATX file: " + error;
    });
    qCInfo(antexFileLogs) << "Starting the download of a newer version";
    m_downloader->download(QUrl(m_siteDirUrl + QLatin1Char('/') + remoteName), targetPath);
}

// Runs when the new file's transfer has finished. A target that does not exist skips the content
// check and is caught by the first rename, which fails and leaves m_path alone.
void AntexFile::onFileDownloaded(const QString& remoteName, const QString& targetPath) {
    m_downloader->disconnect();
    // Whatever the site served (an error page, a cut file) must read as an
    // antenna file before it may replace the current one.
    if (QFileInfo::exists(targetPath) && daravowrapper::readAntennaTypes(targetPath.toStdString()).empty()) {
        qCWarning(antexFileLogs).noquote() << "The downloaded file holds no antenna calibration, it is removed:"
                                           << targetPath;
        QFile::remove(targetPath);
        return;
    }
    // Moved in two steps: a copy across file systems lands under a hidden
    // name first, so the folder never holds a partly copied ".atx".
    const QString destination = m_downloadDir + QLatin1Char('/') + remoteName;
    // The ".part" ending keeps the file out of the "*.atx" listing in newestAntexFile.
    const QString partial = m_downloadDir + QStringLiteral("/.") + remoteName + QStringLiteral(".part");
    // QFile::rename does not overwrite, so a partial file left by an interrupted run would block
    // the move.
    QFile::remove(partial);
    if (!QFile::rename(targetPath, partial) || !QFile::rename(partial, destination)) {
        QFile::remove(partial);
        qCWarning(antexFileLogs).noquote()
            << QStringLiteral("Couldn't move file from '%1' to '%2'").arg(targetPath, destination);
        return;
    }
    // The folder is listed again rather than the destination taken, so m_path gets an absolute
    // path to the highest version there.
    const QString newest = newestAntexFile(m_downloadDir);
    if (!newest.isEmpty()) {
        qCInfo(antexFileLogs).noquote() << "Path has been changed to: " + newest;
        m_path = newest;
    }
}

QString AntexFile::path() const { return impl::readyPath(m_path, antexFileLogs()); }
// Can turn true later: without any file at the start, a completed update sets m_path.
bool AntexFile::isReady() const { return !m_path.isEmpty(); }

}  // namespace core
