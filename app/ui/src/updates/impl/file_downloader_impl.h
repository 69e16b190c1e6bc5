// The file downloader on Qt's network access manager: the reply's bytes are
// written to the file as they arrive, and a failed or aborted download
// leaves no file behind.
#pragma once

#include "updates/file_downloader.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace core::impl {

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

}  // namespace core::impl
