// Shared by the socket stream tests: loopback peers written with plain POSIX
// calls (so they do not share code with the streams under test), child
// processes (openssl, socat), polling with a real-time deadline and status
// text fields.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

using Clock = std::chrono::steady_clock;

// Calls `step` (which polls the streams) until it returns true or `ms` of real
// time have passed; true when it did.
inline bool poll_until(const std::function<bool()>& step, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (step()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Keeps polling for `ms` of real time (to show that something does not happen).
inline void poll_for(const std::function<void()>& step, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The number after "<key> = " in a status text (first match), or -1.
inline int statx_field(const std::string& text, const std::string& key, size_t from = 0) {
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    const size_t eq = text.find('=', at);
    return eq == std::string::npos ? -1 : std::atoi(text.c_str() + eq + 1);
}

// Local address a socket is bound to, as "a.b.c.d".
inline std::string bound_address(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
    return text;
}

inline int bound_port(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
}

// A blocking TCP connection to 127.0.0.1:port; -1 when it fails.
inline int connect_to(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Up to `n` bytes that arrive on `sock` within `ms`.
inline std::string recv_some(int sock, size_t n, int ms = 2000) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && Clock::now() < deadline) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[65536];
        const ssize_t r = ::recv(sock, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (r <= 0) break;
        out.append(buffer, static_cast<size_t>(r));
    }
    return out;
}

inline void send_all(int sock, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t r = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += static_cast<size_t>(r);
    }
}

// A listening socket on 127.0.0.1 with a free port, accepted by the test
// itself (non-blocking).
class Listener {
public:
    Listener() {
        sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        ::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(sock_, 64);
        port_ = bound_port(sock_);
    }
    ~Listener() {
        for (int s : accepted_) ::close(s);
        ::close(sock_);
    }
    int port() const { return port_; }
    // A waiting connection (blocking from then on), or -1.
    int accept() {
        const int s = ::accept4(sock_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) accepted_.push_back(s);
        return s;
    }
    void close_all() {
        for (int s : accepted_) ::close(s);
        accepted_.clear();
    }

private:
    int sock_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// One connection of a Peer, as its handler sees it. Everything read is kept
// in the peer's record of the connection.
class PeerConn {
public:
    PeerConn(int sock, std::function<void(const char*, size_t)> keep, const std::atomic<bool>& stop)
        : sock_(sock), keep_(std::move(keep)), stop_(stop) {}
    // Reads until the head of a request ("\r\n\r\n") has come, the peer
    // closes, or `ms` pass; returns everything read so far.
    std::string read_head(int ms = 3000) {
        read_while([this] { return seen_.find("\r\n\r\n") == std::string::npos; }, ms);
        return seen_;
    }
    // Reads until some bytes have come, the peer closes, or `ms` pass.
    std::string read_any(int ms = 3000) {
        read_while([this] { return seen_.empty(); }, ms);
        return seen_;
    }
    // Reads whatever arrives within `ms`.
    std::string read_for(int ms) {
        read_while([] { return true; }, ms);
        return seen_;
    }
    // Reads until the peer closes or the peer stops.
    void hold() { read_while([] { return true; }, 60000); }
    void send(const std::string& bytes) { send_all(sock_, bytes); }
    const std::string& seen() const { return seen_; }

private:
    void read_while(const std::function<bool()>& more, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (more() && !stop_.load() && Clock::now() < deadline) {
            pollfd p{sock_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buffer[65536];
            const ssize_t r = ::recv(sock_, buffer, sizeof(buffer), 0);
            if (r <= 0) return;
            seen_.append(buffer, static_cast<size_t>(r));
            keep_(buffer, static_cast<size_t>(r));
        }
    }
    int sock_;
    std::function<void(const char*, size_t)> keep_;
    const std::atomic<bool>& stop_;
    std::string seen_;
};

// A small loopback server (a caster, a proxy, a plain listener) that serves
// its connections one after the other with a handler on its own thread and
// keeps the bytes each connection sent.
class Peer {
public:
    using Handler = std::function<void(PeerConn&)>;
    explicit Peer(Handler handler) : handler_(std::move(handler)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        stop_.store(true);
        thread_.join();
    }
    int port() const { return listener_.port(); }
    int connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(received_.size());
    }
    // Bytes received on connection i (empty when there is none).
    std::string received(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < received_.size() ? received_[i] : std::string();
    }
    std::string all_received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& r : received_) all += r;
        return all;
    }

private:
    void run() {
        while (!stop_.load()) {
            const int s = listener_.accept();
            if (s < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = received_.size();
                received_.emplace_back();
            }
            PeerConn conn(
                s,
                [this, index](const char* p, size_t n) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_[index].append(p, n);
                },
                stop_);
            handler_(conn);
            listener_.close_all();
        }
    }
    Handler handler_;
    Listener listener_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

// A child process started from an argument vector, its output into a file,
// ended when the object goes: SIGTERM, and SIGKILL if it still runs 5 s
// later (under load socat now and then stays in its poll after a SIGTERM,
// and a plain wait would then hold the test until its time-out).
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& output) : output_(output) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    bool started() const { return pid_ > 0; }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits up to `ms` for `text` in the output.
    bool wait_for_output(const std::string& text, int ms = 5000) {
        return poll_until([&] { return output().find(text) != std::string::npos; }, ms);
    }
    // Waits for the process to end; its exit status, or -1.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto ended = [&] {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            return done == pid_ || (done < 0 && errno != EINTR);
        };
        if (!poll_until(ended, 5000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string output_;
};

// Makes a self-signed certificate "<stem>.pem" with its key "<stem>.key" in
// `dir` naming `names` ("IP:127.0.0.1,DNS:localhost"); true when openssl did.
inline bool make_certificate(const std::string& dir, const std::string& stem, const std::string& names) {
    Child req({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-days", "2", "-subj", "/CN=" + stem, "-addext", "subjectAltName=" + names,
               "-keyout", dir + "/" + stem + ".key", "-out", dir + "/" + stem + ".pem"},
              dir + "/" + stem + ".log");
    return req.started() && req.wait() == 0;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for programs that need
// a port number before they listen).
inline int free_port() {
    Listener probe;
    return probe.port();
}

// Waits until something accepts connections on 127.0.0.1:port.
inline bool wait_listening(int port, int ms = 5000) {
    return poll_until(
        [&] {
            const int s = connect_to(port);
            if (s < 0) return false;
            ::close(s);
            return true;
        },
        ms);
}

}  // namespace nettest
