// The antenna calibration file among the runtime resources, and the ANTEX
// file names it is chosen and updated by: the bundled file, replaced by a
// newer one that the antenna-calibration site lists.
#pragma once

#include "resources/runtime_resource.h"
#include "updates/file_downloader.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace core {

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

}  // namespace core
