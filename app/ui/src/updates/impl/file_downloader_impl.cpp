#include "updates/impl/file_downloader_impl.h"

#include "resources/file_utils.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

namespace core::impl {

FileDownloaderImpl::FileDownloaderImpl(QObject* parent) : FileDownloader(parent) {}

FileDownloaderImpl::~FileDownloaderImpl() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    // A partial file is no download: it goes with the object.
    if (m_file) {
        m_file->close();
        m_file->remove();
    }
}

QString FileDownloaderImpl::fileNameFromUrl(const QUrl& url) {
    // The component is cut from the encoded path first, so an encoded '/'
    // stays inside it and is refused below.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString component = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(component.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        return {};
    return name;
}

QString FileDownloaderImpl::download(const QUrl& url, const QString& destination) {
    if (m_reply) {
        Q_EMIT errorOccurred(QStringLiteral("Another request is currently in progress"));
        return {};
    }

    QString target = destination;
    if (!destination.isEmpty() && QFileInfo(destination).isDir()) {
        const QString name = fileNameFromUrl(url);
        target = name.isEmpty() ? QString() : FileUtils::uniqueFilePath(destination + QLatin1Char('/') + name);
    }
    if (target.isEmpty()) {
        Q_EMIT errorOccurred(QStringLiteral("Couldn't get a path to save ") + url.toString());
        return {};
    }

    m_file = std::make_unique<QFile>(target);
    // Unbuffered: each received piece goes to disk at once, so a refused
    // write is seen with the piece that caused it.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_file.reset();
        Q_EMIT errorOccurred(QStringLiteral("Couldn't open ") + target + QStringLiteral(" for writing"));
        return {};
    }
    m_writeError.clear();

    QNetworkRequest request(url);
    // Redirects are followed, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!writeAvailable()) m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, &FileDownloaderImpl::onReplyFinished);
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors) Q_EMIT errorOccurred(error.errorString());
    });
    return m_file->fileName();
}

bool FileDownloaderImpl::isRunning() const { return m_reply && m_reply->isRunning(); }

void FileDownloaderImpl::abort() {
    if (m_reply) m_reply->abort();
}

bool FileDownloaderImpl::writeAvailable() {
    if (!m_file || !m_reply || !m_writeError.isEmpty()) return m_writeError.isEmpty();
    const QByteArray bytes = m_reply->readAll();
    // A file that takes fewer bytes than it was given (a full disk) would be
    // a silently cut download: the download fails instead.
    if (m_file->write(bytes) == bytes.size()) return true;
    m_writeError = QStringLiteral("Couldn't write to ") + m_file->fileName() + QStringLiteral(": ") +
                   m_file->errorString();
    return false;
}

void FileDownloaderImpl::onReplyFinished() {
    QNetworkReply* reply = m_reply;
    if (!reply) return;
    bool success = reply->error() == QNetworkReply::NoError && m_writeError.isEmpty();
    if (success && !(writeAvailable() && m_file->flush())) {
        success = false;
        if (m_writeError.isEmpty())
            m_writeError = QStringLiteral("Couldn't write to ") + m_file->fileName() + QStringLiteral(": ") +
                           m_file->errorString();
    }
    QString errorText;
    if (!success) {
        m_file->close();
        m_file->remove();
        if (!m_writeError.isEmpty())
            errorText = m_writeError;
        else if (reply->error() != QNetworkReply::OperationCanceledError)
            errorText = reply->errorString();
    } else {
        m_file->close();
    }
    m_file.reset();
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    if (!errorText.isEmpty()) Q_EMIT errorOccurred(errorText);
    Q_EMIT finished(success);
}

}  // namespace core::impl
