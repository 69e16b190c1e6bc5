// TLS client connections through OpenSSL. The connection object works on two
// memory buffers: received socket bytes go into one, the records it makes
// come out of the other into the endpoint's pending buffer and socket. So no
// OpenSSL call touches the socket (sends keep MSG_NOSIGNAL) and TLS writes
// follow the same pending-buffer rules as plain ones.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/trace.h"
#include "stream/stream_kinds.h"
#include "stream/stream_tcp.h"

namespace {

constexpr int TLS_RECORD = 16384;     // largest TLS plaintext record
constexpr int TLS_RECORD_COST = 128;  // bound on the bytes a record adds to its plaintext

// Moves what the connection object wrote into the pending buffer.
void take_output(tcpend_t* end) {
    BIO* out = SSL_get_wbio(end->tls_conn);
    const size_t n = BIO_ctrl_pending(out);
    if (n == 0) return;
    tcp_pending& p = end->pending;
    const size_t at = p.bytes.size();
    p.bytes.resize(at + n);
    const int got = BIO_read(out, p.bytes.data() + at, static_cast<int>(n));
    p.bytes.resize(at + (got > 0 ? static_cast<size_t>(got) : 0));
}

// Moves what the socket holds now into the connection object. -1 on a failed
// socket, 0 when the peer has closed, 1 otherwise.
int feed_input(tcpend_t* end, int* err) {
    uint8_t raw[TLS_RECORD + 512];
    for (;;) {
        const ssize_t r = ::recv(end->sock, raw, sizeof(raw), MSG_DONTWAIT);
        if (r > 0) {
            end->tact = tick_ms();
            BIO_write(SSL_get_rbio(end->tls_conn), raw, static_cast<int>(r));
            return 1;
        }
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
        *err = errno;
        return -1;
    }
}

void trace_tls_error(const tcpend_t* end, const char* where, int ssl_err) {
    if (!trace_enabled(2)) return;
    const unsigned long code = ERR_peek_last_error();
    char reason[256] = "";
    if (code) ERR_error_string_n(code, reason, sizeof(reason));
    const long verify = end->tls_conn ? SSL_get_verify_result(end->tls_conn) : X509_V_OK;
    trace_log_elapsed(2, "%s: ssl error=%d %s verify=%s\n", where, ssl_err, reason,
                      X509_verify_cert_error_string(verify));
}

}  // namespace

bool tls_begin(tcpend_t* end) {
    ERR_clear_error();
    end->tls_ctx = SSL_CTX_new(TLS_client_method());
    if (!end->tls_ctx) {
        trace_log_elapsed(2, "ssl_initialize: failed to create SSL context\n");
        return false;
    }
    SSL_CTX_set_verify(end->tls_ctx, SSL_VERIFY_PEER, nullptr);
    // The platform's trusted certificates (SSL_CERT_FILE and SSL_CERT_DIR
    // name others).
    SSL_CTX_set_default_verify_paths(end->tls_ctx);

    end->tls_conn = SSL_new(end->tls_ctx);
    if (!end->tls_conn) {
        trace_log_elapsed(2, "ssl_initialize: failed to create SSL client\n");
        tls_end(end);
        return false;
    }
    // The certificate must name the address we were given: as an IP address
    // when it is one, else as a DNS name, which also goes out as SNI.
    in_addr ip{};
    bool named;
    if (inet_pton(AF_INET, end->saddr, &ip) == 1) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(end->tls_conn), end->saddr) == 1;
    } else {
        named = SSL_set1_host(end->tls_conn, end->saddr) == 1 &&
                SSL_set_tlsext_host_name(end->tls_conn, end->saddr) == 1;
    }
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!named || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        trace_log_elapsed(2, "ssl_initialize: failed to set file descriptor\n");
        tls_end(end);
        return false;
    }
    BIO_set_mem_eof_return(in, -1);  // empty: "try again", not end of stream
    SSL_set_bio(end->tls_conn, in, out);
    SSL_set_connect_state(end->tls_conn);
    end->pending.clear();
    return true;
}

int tls_handshake(tcpend_t* end, int* err, int* ssl_err) {
    *err = *ssl_err = 0;
    const int fed = feed_input(end, err);
    if (fed < 0) return -1;
    ERR_clear_error();
    const int r = SSL_do_handshake(end->tls_conn);
    const int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(end->tls_conn, r);
    take_output(end);  // our next flight, or the alert that tells the peer why
    if (tcpend_flush(end, err) < 0) return -1;
    if (r == 1) return 1;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return fed == 0 ? -1 : 0;
    *ssl_err = e;
    trace_tls_error(end, "tls_handshake", e);
    return -2;
}

int tls_recv(tcpend_t* end, uint8_t* buffer, int n, int* err, int* ssl_err) {
    *err = *ssl_err = 0;
    const int fed = feed_input(end, err);
    if (fed < 0) return -1;
    ERR_clear_error();
    const int r = SSL_read(end->tls_conn, buffer, n);
    const int e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(end->tls_conn, r);
    take_output(end);  // answers to post-handshake messages
    if (tcpend_flush(end, err) < 0) return -1;
    if (r > 0) return r;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return fed == 0 ? -1 : 0;
    if (e == SSL_ERROR_ZERO_RETURN) return -1;  // the peer closed the TLS session
    *ssl_err = e;
    trace_tls_error(end, "tls_recv", e);
    return -2;
}

int tls_send(tcpend_t* end, const uint8_t* bytes, int n, int* err, int* ssl_err) {
    *err = *ssl_err = 0;
    if (n <= 0) return 0;
    if (tcpend_flush(end, err) < 0) return -1;
    const size_t cost = static_cast<size_t>(n) + static_cast<size_t>(n / TLS_RECORD + 1) * TLS_RECORD_COST;
    if (!end->pending.empty() && end->pending.size() + cost > end->pending.capacity) return 0;
    ERR_clear_error();
    const int r = SSL_write(end->tls_conn, bytes, n);
    if (r <= 0) {
        *ssl_err = SSL_get_error(end->tls_conn, r);
        trace_tls_error(end, "tls_send", *ssl_err);
        return -2;
    }
    take_output(end);
    if (tcpend_flush(end, err) < 0) return -1;
    if (end->pending.size() > end->pending.capacity) {
        *err = ENOBUFS;  // the peer would receive a cut write
        return -1;
    }
    return n;
}

void tls_end(tcpend_t* end) {
    if (end->tls_conn) {
        if (end->tls_state == 2 && end->sock >= 0) {
            ERR_clear_error();
            SSL_shutdown(end->tls_conn);  // close notification, sent once if the socket takes it
            take_output(end);
            int err = 0;
            tcpend_flush(end, &err);
        }
        SSL_free(end->tls_conn);
        end->tls_conn = nullptr;
    }
    if (end->tls_ctx) {
        SSL_CTX_free(end->tls_ctx);
        end->tls_ctx = nullptr;
    }
    end->tls_state = 0;
}
