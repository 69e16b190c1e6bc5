/*
 * Answers HTTP requests on the loopback interface from a worker object that lives in its own
 * thread. The constructor starts that thread and blocks until the worker has tried to listen, so
 * m_port is set before a test can ask for a URL. Sockets and half-received requests are touched by
 * the worker thread alone, while the response table and the request log are shared with the test's
 * thread and guarded by m_mutex. A request gathers in serve(), is logged and looked up by
 * responseFor(), and is written out by answer().
 */
#include "local_http_server.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace desktop_testing {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

class LocalHttpServer::Worker : public QObject {
public:
    explicit Worker(LocalHttpServer& owner) : m_owner(owner) {}

    quint16 listen() {
        m_server = new QTcpServer(this);
        // Port 0 lets the system pick a free port. A failure to listen comes back as 0, which then
        // ends up in m_port.
        if (!m_server->listen(QHostAddress::LocalHost, 0)) return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) serve(socket);
        });
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket* socket) {
        // The socket is still emitting when this runs, so it is deleted later from the event loop,
        // not on the spot.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in pieces, so its bytes gather here per socket until the blank
            // line that ends the headers.
            QByteArray& request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n")) return;
            // "GET /a%20b HTTP/1.1" splits into three parts, and part 1 is the target "/a%20b".
            // This must come before remove(), which invalidates the `request` reference.
            const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
            m_pending.remove(socket);
            answer(socket, requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString());
        });
    }

    void answer(QTcpSocket* socket, const QString& target) {
        const HttpResponse response = m_owner.responseFor(target);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                          "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                          "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
        socket->write(head + "\r\n");
        // Content-Length above still announces the whole body: with 10 bytes and a stallAfter of
        // 4, the client gets 4 and keeps waiting for 6.
        if (response.stallAfter >= 0) {
            socket->write(response.body.left(response.stallAfter));
            return;  // held open until the client goes or the server stops
        }
        socket->write(response.body);
        // The buffered bytes leave from the event loop, after this connection is made. An empty
        // body closes too, since the head alone triggers the signal.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
        });
    }

    LocalHttpServer& m_owner;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

LocalHttpServer::LocalHttpServer() {
    m_worker = new Worker(*this);
    m_worker->moveToThread(&m_thread);
    // Deferred deletion still runs as the thread ends, so the worker goes in its own thread and
    // takes its child server along.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Needs the started event loop. The server is created inside listen() so that it belongs to
    // the worker's thread.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer() {
    m_thread.quit();
    // The worker uses the mutex and the table of this object, so they must not be destroyed before
    // its thread has ended.
    m_thread.wait();
}

QString LocalHttpServer::url(const QString& target) const {
    // The target is appended after arg(), so a "%20" in it can't be taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + target;
}

void LocalHttpServer::setResponse(const QString& target, const HttpResponse& response) {
    QMutexLocker lock(&m_mutex);
    m_responses[target] = response;
}

QStringList LocalHttpServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

HttpResponse LocalHttpServer::responseFor(const QString& target) {
    QMutexLocker lock(&m_mutex);
    // Logged before the lookup, so targets answered with 404 are listed too.
    m_requests << target;
    const auto found = m_responses.find(target);
    if (found != m_responses.end()) return found->second;
    HttpResponse notFound;
    notFound.status = 404;
    notFound.body = "<html><body>Not Found</body></html>";
    return notFound;
}

quint16 LocalHttpServer::closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that isn't listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

}  // namespace desktop_testing
