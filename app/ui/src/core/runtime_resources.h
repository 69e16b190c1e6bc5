// The runtime resources of the desktop program, in the "resources" folder
// beside the executable: the antenna calibration file, libmagic's file-type
// database and the time-zone database. The registry is built once per process
// and answers whether all are ready and where each lies.
#pragma once

#include <QObject>
#include <QString>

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

class AntexFile : public QObject, public RuntimeResource {
    Q_OBJECT
public:
    // The newest ".atx" of the program's resources folder, replaced by a
    // downloaded one of a strictly greater version.
    AntexFile();
    // The same choice between two given folders.
    AntexFile(const QString& bundleDir, const QString& downloadDir);

    QString path() const override;
    bool isReady() const override;

private:
    QString m_path;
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
