// The runtime resources of the desktop program, in the "resources" folder
// beside the executable: the antenna calibration file, libmagic's file-type
// database and the time-zone database. The registry is built once per process
// and answers whether all are ready and where each lies.
#pragma once

#include "updates/file_downloader.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace core {

enum class RuntimeResourceId : int {
    AntexFile = 0,
    LibMagicDatabase = 1,
    TimezoneDatabase = 2,
};

class RuntimeResource {
public:
    // The absolute path, or empty (with the warning "The resource is not
    // ready!") when the resource is not ready.
    virtual QString path() const = 0;
    virtual bool isReady() const = 0;
    virtual ~RuntimeResource() = default;
};

namespace RuntimeResources {
// True when the antenna file, the file-type database and the time-zone
// database are all ready.
bool allReady();
// The path of a resource; empty without a message for an unknown id.
QString path(RuntimeResourceId id);
}  // namespace RuntimeResources

// The version of an ANTEX file name: the number in "XXXXX_<number>.atx"
// searched anywhere in the name or path; 0 without one.
unsigned antexVersion(const QString& nameOrPath);
// The file of `directory` matching "*.atx" with the highest version; empty
// when there is none. `count` receives the number of ".atx" files seen.
QString newestAntexFile(const QString& directory, int* count = nullptr);
// Qt's writable generic data location/<organisation>/<application>/resources,
// where downloaded antenna files are kept.
QString antexDownloadDirPath();

// The file name of the first ANTEX name in `line` (the version pattern's
// whole match); empty when the line holds none or when that name is not a
// plain file name.
QString antexNameInLine(const QString& line);

// The antenna calibration file. Construction chooses the file and starts one
// update check against the antenna-calibration site (none while the site's
// address is empty): a newer file listed there is downloaded into the
// download folder and used from then on.
class AntexFile : public QObject, public RuntimeResource {
    Q_OBJECT
public:
    // The newest ".atx" of the program's resources folder, replaced by a
    // downloaded one of a strictly greater version; the site from the
    // update settings.
    AntexFile();
    // The same choice between two given folders, checked against `siteUrl`.
    AntexFile(const QString& bundleDir, const QString& downloadDir, const QString& siteUrl = QString());
    ~AntexFile() override;

    QString path() const override;
    bool isReady() const override;

private:
    void checkForUpdates();
    void onPageDownloaded(const QString& pagePath);
    void onFileDownloaded(const QString& remoteName, const QString& targetPath);

    QString m_path;
    QString m_downloadDir;
    QString m_siteDirUrl;  // "<site>/pub/station/general"; empty: no check
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<FileDownloader> m_downloader;
};

class LibMagicDatabase : public RuntimeResource {
public:
    LibMagicDatabase();
    explicit LibMagicDatabase(const QString& candidate);
    QString path() const override;
    bool isReady() const override;

private:
    QString m_path;
};

class TimezoneDatabase : public RuntimeResource {
public:
    TimezoneDatabase();
    explicit TimezoneDatabase(const QString& candidate);
    QString path() const override;
    bool isReady() const override;

private:
    QString m_path;
};

}  // namespace core
