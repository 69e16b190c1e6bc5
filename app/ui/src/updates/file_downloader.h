// HTTP download of one file at a time into a local file. Failures are
// reported through errorOccurred() and a false finished(), never thrown.
#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;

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

namespace impl {

class FileDownloaderImpl : public FileDownloader {
    Q_OBJECT
public:
    explicit FileDownloaderImpl(QObject* parent = nullptr);
    // A running download is aborted and its file removed, without signals.
    ~FileDownloaderImpl() override;

    QString download(const QUrl& url, const QString& destination) override;
    bool isRunning() const override;
    void abort() override;

    // The plain file name that `url` gives inside a destination folder: the
    // last component of its path, decoded; empty when that is empty, "." or
    // "..", or holds a '/' once decoded.
    static QString fileNameFromUrl(const QUrl& url);

private:
    // Appends what the reply holds to the file; false once the file refused
    // bytes (the text is kept in m_writeError).
    bool writeAvailable();
    void onReplyFinished();

    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    std::unique_ptr<QFile> m_file;
    // Set when the file refused bytes: the download then fails with it.
    QString m_writeError;
};

}  // namespace impl
}  // namespace core
