// Export of every launch's logs into one archive (the technical report).
// QML obtains exporters from the object creator under "LogsExporter".
#pragma once

#include <QObject>
#include <QString>

namespace core {

class LogsExporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts packing the logs folder into `dstFile` (beside the logs folder
    // when empty); finished(path) or errorOccurred() follows.
    Q_INVOKABLE virtual void exportToFile(const QString& dstFile) = 0;
    // "<program>_<user id>_<os>-<version>_<dd.MM.yyyy_hh-mm-ss>", the name
    // suggested for the archive.
    Q_INVOKABLE virtual QString exportFileName();

Q_SIGNALS:
    void finished(QString zipPath);
    void errorOccurred();
};

}  // namespace core
