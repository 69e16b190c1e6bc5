// Pseudo-terminal pairs made by socat for the serial-port tests: a stream
// opens one end (link A), the test talks to the other end (link B) through
// plain POSIX calls.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"

namespace streamtest {

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A socat process joining two pseudo-terminals behind the links a and b.
class PtyPair {
public:
    PtyPair(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {}

    void start() {
        socat_ = std::make_unique<nettest::Child>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_},
            "/dev/null");
        ASSERT_TRUE(socat_->started()) << "socat must be installed (tools/install-deps.sh)";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(exists(a_) && exists(b_)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(exists(a_) && exists(b_)) << "socat made no pty pair";
    }

    void stop() { socat_.reset(); }

private:
    std::string a_, b_;
    std::unique_ptr<nettest::Child> socat_;
};

// The far end of the pair, raw and non-blocking.
class Peer {
public:
    explicit Peer(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << path;
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Small writes only: the line holds a few KiB until the stream reads.
    void write_all(const std::string& bytes) {
        size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            const size_t n = write_some(bytes.data() + done, bytes.size() - done);
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done += n;
        }
        EXPECT_EQ(done, bytes.size());
    }
    // Bytes the line took now (0 when it is full).
    size_t write_some(const char* bytes, size_t n) {
        const ssize_t done = n ? ::write(fd_, bytes, n) : 0;
        return done > 0 ? static_cast<size_t>(done) : 0;
    }
    std::string read_some() {
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, sizeof(buf));
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
};

inline std::string read_peer(Peer& peer, size_t expected) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
        const std::string part = peer.read_some();
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got += part;
    }
    return got;
}

}  // namespace streamtest
