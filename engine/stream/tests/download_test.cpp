// FTP and HTTP download streams: the schedule, real downloads through wget
// from Python's HTTP server and pyftpdlib on loopback, and a stand-in "wget"
// first in PATH that records how it was started.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "net_test_support.h"
#include "stream/stream.h"
#include "stream/stream_kinds.h"
#include "stream_test_support.h"
#include "test_data.h"
#include "trace_capture.h"

using nettest::Child;
using nettest::poll_until;
using streamtest::message;
using streamtest::read_once;
using streamtest::Stream;
using streamtest::TestClock;
using testing::HasSubstr;
using testing::Not;
using vexal::testing::command_output;
using vexal::testing::read_file;
using vexal::testing::TempDir;
using vexal::testing::write_file;

namespace {

const std::string PYTHON = "/usr/bin/python3";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

gnsstime_t gps(int year, int month, int day, int hour, int minute, double second) {
    return gnsstime_from_calendar({double(year), double(month), double(day), double(hour), double(minute), second});
}

// Moves the engine clock (which schedules downloads) by `seconds`.
void advance_engine_clock(double seconds) { gnsstime_set_now(gnsstime_add(gnsstime_now(), seconds)); }

// An environment variable set for the life of the object, its old value
// restored afterwards.
class EnvValue {
public:
    EnvValue(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvValue() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Module settings and the engine clock of a test go back afterwards.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { strsetdir(dir_.path().c_str()); }
    void TearDown() override {
        strsetdir("");
        strsetproxy("");
    }
    // Reads until the stream hands over a path or reports a failure; the
    // line read, or the message of the failure.
    std::string fetch(bytestream_t* s, int n = 4096) {
        std::string got;
        poll_until(
            [&] {
                got = read_once(s, n);
                return !got.empty() || message(s).find("error (") != std::string::npos;
            },
            20000);
        return got.empty() ? message(s) : got;
    }
    TempDir dir_;  // the download directory
};

TEST_F(DownloadTest, NextDownloadTimeFollowsTheGridOfTheWeek) {
    TestClock clock;
    const struct {
        const char* what;
        gnsstime_t now;
        int topts[4];
        int stat;
        gnsstime_t next;
    } cases[] = {
        {"interval 3600, phase 600, success at 10:20", gps(2024, 3, 13, 10, 20, 0), {0, 3600, 600, 300}, 0,
         gps(2024, 3, 13, 11, 10, 0)},
        {"same after a failure: the retry interval", gps(2024, 3, 13, 10, 20, 10), {0, 3600, 600, 300}, 1,
         gps(2024, 3, 13, 10, 25, 0)},
        {"failure without retry interval", gps(2024, 3, 13, 10, 20, 0), {0, 3600, 600, 0}, 1,
         gps(2024, 3, 13, 11, 10, 0)},
        {"interval not positive: an hour", gps(2024, 3, 13, 10, 20, 0), {0, 0, 0, 0}, 0, gps(2024, 3, 13, 11, 0, 0)},
        {"on the grid: the next one", gps(2024, 3, 13, 11, 10, 0), {0, 3600, 600, 0}, 0,
         gps(2024, 3, 13, 12, 10, 0)},
        {"before the phase of the week", gps(2024, 3, 10, 0, 5, 0), {0, 3600, 600, 0}, 0,
         gps(2024, 3, 10, 0, 10, 0)},
        {"daily at 02:00", gps(2024, 3, 13, 10, 20, 0), {0, 86400, 7200, 0}, 0, gps(2024, 3, 14, 2, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock::set_gps(c.now);
        EXPECT_NEAR(gnsstime_diff(nextdltime(c.topts, c.stat), c.next), 0.0, 0.01);
    }
}

// A stand-in downloader first in PATH: records its arguments, environment
// and the configuration file it was given, writes `content` as the output
// document and exits with `code`, after `pause` seconds.
class StubDownloader {
public:
    explicit StubDownloader(const std::string& content = "data", int code = 0, double pause = 0)
        : path_("PATH", dir_.path() + ":" + std::getenv("PATH")) {
        record_ = dir_.file("record.txt");
        write_file(dir_.file("wget"),
                   "#!/bin/sh\n"
                   "sleep " + std::to_string(pause) + "\n"
                   "{\n"
                   "  for a in \"$@\"; do printf 'ARG:%s\\n' \"$a\"; done\n"
                   "  env | sed 's/^/ENV:/'\n"
                   "  if [ -n \"$WGETRC\" ]; then\n"
                   "    printf 'RCMODE:%s %s\\n' \"$(stat -c %a \"$WGETRC\")\" \"$(stat -c %a \"$(dirname \"$WGETRC\")\")\"\n"
                   "    sed 's/^/RC:/' \"$WGETRC\"\n"
                   "  fi\n"
                   "} > '" + record_ + ".part'\n"
                   "for a in \"$@\"; do case \"$a\" in --output-document=*) printf '" + content +
                       "' > \"${a#--output-document=}\";; esac; done\n"
                   "echo 'stub error text' >&2\n"
                   "mv '" + record_ + ".part' '" + record_ + "'\n"
                   "exit " + std::to_string(code) + "\n");
        ::chmod(dir_.file("wget").c_str(), 0755);
    }
    bool ran() const { return exists(record_); }
    std::string record() const { return ran() ? read_file(record_) : std::string(); }
    // Lines of the record with a prefix ("ARG:", "ENV:", "RC:"), without it.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        std::istringstream in(record());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

private:
    TempDir dir_;
    EnvValue path_;
    std::string record_;
};

TEST_F(DownloadTest, DownloaderStartsWithoutSecretsOnItsCommandLine) {
    TestClock clock;
    StubDownloader wget;
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FTP, STR_MODE_R, "surveyor:Pa ss#1@127.0.0.1:2121/pub/data/file.txt"));
    advance_engine_clock(10.1);  // the first download is due 10 s after the open
    EXPECT_EQ(fetch(s.get()), dir_.file("file.txt") + "\r\n");
    EXPECT_EQ(message(s.get()), "");
    EXPECT_EQ(read_file(dir_.file("file.txt")), "data");
    EXPECT_FALSE(exists(dir_.file("file.txt.err"))) << "the error file goes after a success";

    EXPECT_EQ(wget.lines("ARG:"),
              (std::vector<std::string>{"--tries=1", "--timeout=30", "--no-verbose",
                                        "--output-document=" + dir_.file("file.txt"), "--no-glob", "--passive-ftp",
                                        "ftp://127.0.0.1:2121/pub/data/file.txt"}));
    for (const std::string& line : wget.lines("ARG:")) EXPECT_THAT(line, Not(HasSubstr("Pa ss")));
    for (const std::string& line : wget.lines("ENV:")) EXPECT_THAT(line, Not(HasSubstr("Pa ss")));
    EXPECT_EQ(wget.lines("RCMODE:"), std::vector<std::string>{"600 700"});
    EXPECT_EQ(wget.lines("RC:"), (std::vector<std::string>{"ftp_user = surveyor", "ftp_password = Pa ss#1"}));
    std::string rc;
    for (const std::string& line : wget.lines("ENV:")) {
        if (line.rfind("WGETRC=", 0) == 0) rc = line.substr(7);
    }
    ASSERT_FALSE(rc.empty());
    EXPECT_FALSE(exists(rc)) << "configuration file left behind";
    EXPECT_FALSE(exists(rc.substr(0, rc.rfind('/')))) << "its directory left behind";
}

TEST_F(DownloadTest, ProxyGoesToTheDownloaderByTheSchemesVariable) {
    TestClock clock;
    strsetproxy("127.0.0.1:3128");
    for (int type : {STR_FTP, STR_HTTP}) {
        SCOPED_TRACE(type);
        StubDownloader wget;
        Stream s;
        ASSERT_TRUE(stropen(s.get(), type, STR_MODE_R, "127.0.0.1/f.txt"));
        advance_engine_clock(10.1);  // the first download is due 10 s after the open
        EXPECT_EQ(fetch(s.get()), dir_.file("f.txt") + "\r\n");
        ::unlink(dir_.file("f.txt").c_str());
        const std::vector<std::string> args = wget.lines("ARG:");
        ASSERT_FALSE(args.empty());
        EXPECT_THAT(args, testing::Contains("--proxy=on"));
        const std::string variable = type == STR_FTP ? "ftp_proxy" : "http_proxy";
        EXPECT_THAT(wget.lines("ENV:"), testing::Contains(variable + "=http://127.0.0.1:3128"));
        EXPECT_EQ(wget.lines("RCMODE:").size(), 0u) << "no configuration file without credentials";
        EXPECT_EQ(args.back(), (type == STR_FTP ? "ftp" : "http") + std::string("://127.0.0.1/f.txt"));
    }
}

TEST_F(DownloadTest, RefusedLocalNamesAndDownloaderFailuresAreReportedOnce) {
    TestClock clock;
    const struct {
        const char* what;
        std::string path;
        int code;            // exit code of the stand-in
        std::string result;  // the message of the read that reports it
        bool runs;           // the downloader is started
    } cases[] = {
        {"remote path ending in ..", "127.0.0.1/pub/..", 0, "http error (13)", false},
        {"remote path ending in .", "127.0.0.1/pub/.", 0, "http error (13)", false},
        {"remote path ending in /", "127.0.0.1/pub/", 0, "http error (13)", false},
        {"no remote path", "127.0.0.1", 0, "http error (13)", false},
        {"downloader exit code", "127.0.0.1/pub/f.txt", 8, "http error (8)", true},
        {"compressed file that is not", "127.0.0.1/pub/f.txt.gz", 0, "http error (12)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StubDownloader wget("not gzip", c.code);
        TraceCapture trace(2);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_HTTP, STR_MODE_R, c.path.c_str()));
        advance_engine_clock(10.1);  // the first download is due 10 s after the open
        EXPECT_EQ(read_once(s.get()), "");
        EXPECT_EQ(message(s.get()), "http://127.0.0.1");
        ASSERT_TRUE(poll_until([&] { return strstat(s.get(), nullptr) == STR_STATE_ERROR; }));
        EXPECT_EQ(read_once(s.get()), "");
        EXPECT_EQ(message(s.get()), c.result);
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT) << "idle until the next download time";
        EXPECT_EQ(wget.ran(), c.runs);
        if (c.code) {
            EXPECT_FALSE(exists(dir_.file("f.txt"))) << "a failed download leaves no file";
            EXPECT_EQ(read_file(dir_.file("f.txt.err")), "stub error text\n");
        }
        if (!c.runs) {
            EXPECT_THAT(trace.text(), HasSubstr("ftpthread: no file name in remote path"));
        }
        ::unlink(dir_.file("f.txt.err").c_str());
        ::unlink(dir_.file("f.txt.gz").c_str());
    }
}

TEST_F(DownloadTest, WithoutDownloadDirectoryEveryDownloadFails) {
    TestClock clock;
    StubDownloader wget;
    strsetdir("");
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FTP, STR_MODE_R, "127.0.0.1/f.txt"));
    advance_engine_clock(10.1);  // the first download is due 10 s after the open
    EXPECT_EQ(fetch(s.get()), "ftp error (11)");
    EXPECT_FALSE(wget.ran());
}

TEST_F(DownloadTest, FirstDownloadTenSecondsAfterOpenAndKeywordsAtTheOffsetTime) {
    TestClock clock;
    StubDownloader wget;
    TestClock::set_gps(gps(2024, 3, 13, 10, 20, 0));
    Stream s;
    // Time offset -3600 s: the file of the previous hour.
    ASSERT_TRUE(stropen(s.get(), STR_HTTP, STR_MODE_R, "127.0.0.1/%Y/%n/f_%h.txt::T=-3600,3600,600,300"));
    TestClock::set_gps(gps(2024, 3, 13, 10, 20, 9.5));
    EXPECT_EQ(read_once(s.get()), "");
    EXPECT_EQ(message(s.get()), "") << "started before its time";
    TestClock::set_gps(gps(2024, 3, 13, 10, 20, 10.5));
    // A buffer shorter than the line: the path cut to fit, CR LF kept.
    const std::string line = dir_.file("f_09.txt") + "\r\n";
    EXPECT_EQ(fetch(s.get(), 10), line.substr(0, 8) + "\r\n");
    EXPECT_EQ(wget.lines("ARG:").back(), "http://127.0.0.1/2024/073/f_09.txt");
    // Downloaded at 10:20: the next one at 11:10 (interval 3600, phase 600).
    TestClock::set_gps(gps(2024, 3, 13, 11, 9, 59));
    EXPECT_EQ(read_once(s.get()), "");
    EXPECT_EQ(message(s.get()), "") << "started before its time";
    TestClock::set_gps(gps(2024, 3, 13, 11, 10, 0.5));
    EXPECT_EQ(fetch(s.get()), dir_.file("f_10.txt") + "\r\n");
}

TEST_F(DownloadTest, StreamClosedDuringADownloadLeavesItsRecordToTheThread) {
    TestClock clock;
    StubDownloader wget("data", 0, 0.4);
    const int before = download_records_alive();
    {
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_HTTP, STR_MODE_R, "127.0.0.1/slow.txt"));
        EXPECT_EQ(download_records_alive(), before + 1);
        advance_engine_clock(10.1);  // the first download is due 10 s after the open
        EXPECT_EQ(read_once(s.get()), "");
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ACTIVE);
    }  // closed while the downloader runs
    EXPECT_EQ(download_records_alive(), before + 1);
    EXPECT_TRUE(poll_until([&] { return download_records_alive() == before; }, 5000));
    EXPECT_TRUE(wget.ran());
    EXPECT_EQ(read_file(dir_.file("slow.txt")), "data");
}

// Python's HTTP server on a free loopback port, serving `root`; its log
// names every request.
class HttpServer {
public:
    explicit HttpServer(const std::string& root, const std::string& log)
        : port_(nettest::free_port()),
          child_({PYTHON, "-m", "http.server", "--bind", "127.0.0.1", "--directory", root, std::to_string(port_)},
                 log) {}
    bool ready() { return child_.started() && nettest::wait_listening(port_, 10000); }
    int port() const { return port_; }
    int requests(const std::string& target) const {
        const std::string log = child_.output();
        int n = 0;
        for (size_t at = log.find("GET " + target + " "); at != std::string::npos;
             at = log.find("GET " + target + " ", at + 1)) {
            n++;
        }
        return n;
    }

private:
    int port_;
    Child child_;
};

TEST_F(DownloadTest, HttpDownloadOfAGzippedFileIsUncompressedIntoTheDirectory) {
    VEXAL_DATA_FILE(source, "precise/ionex/jplg0010.17i.gz");
    TestClock clock;
    TempDir served;
    ASSERT_EQ(command_output("cp '" + source + "' '" + served.path() + "/'"), "");
    HttpServer server(served.path(), served.file("server.log"));
    ASSERT_TRUE(server.ready());
    const std::string at = "127.0.0.1:" + std::to_string(server.port());

    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_HTTP, STR_MODE_R, (at + "/jplg0010.17i.gz::T=0,3600,0,300").c_str()));
    advance_engine_clock(10.1);  // the first download is due 10 s after the open
    EXPECT_EQ(fetch(s.get()), dir_.file("jplg0010.17i") + "\r\n");
    EXPECT_TRUE(read_file(dir_.file("jplg0010.17i")) == command_output("gzip -dc '" + source + "'"))
        << "the local file differs from gzip -dc of the source";
    EXPECT_FALSE(exists(dir_.file("jplg0010.17i.gz")));
    EXPECT_FALSE(exists(dir_.file("jplg0010.17i.gz.err")));
    EXPECT_EQ(server.requests("/jplg0010.17i.gz"), 1);

    // At the next download time the uncompressed file is there: no request.
    advance_engine_clock(3600);
    EXPECT_EQ(fetch(s.get()), dir_.file("jplg0010.17i") + "\r\n");
    EXPECT_EQ(server.requests("/jplg0010.17i.gz"), 1);

    // A missing file: status -1 until a read reports it, then tried again
    // at the next download time (the retry interval).
    Stream missing;
    ASSERT_TRUE(stropen(missing.get(), STR_HTTP, STR_MODE_R, (at + "/missing.gz::T=0,3600,0,300").c_str()));
    advance_engine_clock(10.1);  // the first download is due 10 s after the open
    EXPECT_EQ(read_once(missing.get()), "");
    ASSERT_TRUE(poll_until([&] { return strstat(missing.get(), nullptr) == STR_STATE_ERROR; }, 20000));
    EXPECT_EQ(read_once(missing.get()), "");
    EXPECT_EQ(message(missing.get()), "http error (8)");
    EXPECT_EQ(strstat(missing.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(server.requests("/missing.gz"), 1);
    EXPECT_FALSE(exists(dir_.file("missing.gz")));
    EXPECT_TRUE(exists(dir_.file("missing.gz.err")));
    advance_engine_clock(300);
    EXPECT_EQ(fetch(missing.get()), "http error (8)");
    EXPECT_EQ(server.requests("/missing.gz"), 2);
}

TEST_F(DownloadTest, FtpDownloadWithUserAndPassword) {
    if (command_output(PYTHON + " -c 'import pyftpdlib; print(1)' 2>/dev/null") != "1\n") {
        GTEST_SKIP() << "python3-pyftpdlib is not installed";
    }
    TestClock clock;
    TempDir served;
    write_file(served.file("obs.txt"), "observations\n");
    const int port = nettest::free_port();
    // With a user given, the server refuses anonymous logins.
    Child server({PYTHON, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "surveyor", "-P",
                  "p#w=x\"y z", "-d", served.path()},
                 served.file("server.log"));
    ASSERT_TRUE(server.started() && nettest::wait_listening(port, 10000));
    const std::string at = "127.0.0.1:" + std::to_string(port);

    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FTP, STR_MODE_R, ("surveyor:p#w=x\"y z@" + at + "/obs.txt").c_str()));
    advance_engine_clock(10.1);  // the first download is due 10 s after the open
    EXPECT_EQ(fetch(s.get()), dir_.file("obs.txt") + "\r\n");
    EXPECT_EQ(read_file(dir_.file("obs.txt")), "observations\n");

}

}  // namespace
