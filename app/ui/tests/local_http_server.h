// A small HTTP/1.1 server on 127.0.0.1 for the desktop tests, serving a
// table of canned responses from a thread of its own (so tests that block on
// a child program are still answered). Every connection gets one response
// and is closed.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <map>
#include <memory>

namespace desktop_testing {

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray location;  // sent as "Location" when not empty
    // Sends only this many bytes of the body, then holds the connection
    // open; a negative value sends it all.
    int stallAfter = -1;
};

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `target`.
    QString url(const QString& target) const;
    // The answer to a GET of `target` (the request target as sent, still
    // percent-encoded); any other target gets 404.
    void setResponse(const QString& target, const HttpResponse& response);
    // Request targets received so far, in order.
    QStringList requests() const;

    // A port on 127.0.0.1 that nothing listens on (taken and freed again).
    static quint16 closedPort();

private:
    class Worker;

    HttpResponse responseFor(const QString& target);

    mutable QMutex m_mutex;
    std::map<QString, HttpResponse> m_responses;
    QStringList m_requests;
    QThread m_thread;
    Worker* m_worker = nullptr;  // lives in m_thread
    quint16 m_port = 0;
};

}  // namespace desktop_testing
