// HTTP download of one file at a time into a local file. Failures are
// reported through errorOccurred() and a false finished(), never thrown.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace core {

class FileDownloader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a GET of `url` into a local file and returns its path, or an
    // empty string (with errorOccurred()) when nothing was started. An
    // existing directory as `destination` receives the file under the last
    // component of the URL's path (made unique); anything else is the file
    // path itself, replaced when it exists.
    virtual QString download(const QUrl& url, const QString& destination) = 0;
    virtual bool isRunning() const = 0;
    // Ends the current download silently: its file is removed and finished()
    // says false.
    virtual void abort() = 0;

Q_SIGNALS:
    // Once per started download; true when it ended without an error.
    void finished(bool success);
    void errorOccurred(QString errorString);
};

}  // namespace core
