// The Run call's stream written from its own thread: every message arrives,
// in order, also when the transport is slower than the engine; the first
// message goes out at once and later ones in rounds at most every interval;
// the engine waits only for a full queue; close() returns after the last
// write; a failed write ends the writing without blocking the engine.
// Progress coalesced in the queue: a passing state gives way to the next
// progress, every message and every step goes out, in order, and so does the
// last state; a round goes to the transport as one send; progress never
// makes the engine wait for a slow transport.
// The progress messages made of the engine's reports, and the watch that
// notices a cancelled call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/post-processing/pass_progress.h"
#include "services/post-processing/progress_stream.h"

namespace {

using services::post::CancelWatch;
using services::post::PassProgress;
using services::post::ProgressReports;
using services::post::ProgressStream;
using namespace std::chrono_literals;

vexalstudio::Status progress(int i) {
    vexalstudio::Status s;
    s.mutable_progress()->set_value(i / 1000.0);
    s.mutable_progress()->set_message("processing : " + std::to_string(i));
    return s;
}

// The transport: records what it sends, optionally slowly, optionally
// failing from a given message on.
struct Transport {
    std::mutex mutex;
    std::vector<std::string> sent;
    std::chrono::microseconds delay{0};
    int fail_from = -1;
    std::atomic<int> calls{0};
    bool write(const vexalstudio::Status& s) {
        const int k = calls++;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (fail_from >= 0 && k >= fail_from) return false;
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(s.progress().message());
        return true;
    }
};

TEST(ProgressStream, EveryMessageArrivesInOrderWhateverTheTransportSpeed) {
    struct Case {
        const char* what;
        std::chrono::microseconds delay;
        size_t capacity;
        int messages;
    };
    const Case cases[] = {
        {"fast transport", 0us, 4096, 20000},
        {"transport slower than the engine, small queue", 200us, 8, 300},
        {"queue of one", 50us, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transport t;
        t.delay = c.delay;
        {
            ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, c.capacity);
            for (int i = 0; i < c.messages; i++) stream.push(progress(i));
            stream.close();
            EXPECT_EQ(stream.written(), static_cast<size_t>(c.messages)) << "close() returns after the last write";
            EXPECT_FALSE(stream.failed());
        }
        ASSERT_EQ(t.sent.size(), static_cast<size_t>(c.messages));
        for (int i = 0; i < c.messages; i++) ASSERT_EQ(t.sent[i], "processing : " + std::to_string(i));
    }
}

// A message after a quiet while goes out at once; what follows within the
// interval waits for the next round (a lower bound only: a busy machine
// makes the round later, never earlier).
TEST(ProgressStream, MessagesGoOutInRoundsAtMostEveryInterval) {
    Transport t;
    ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, 4096, 200ms);
    const auto start = std::chrono::steady_clock::now();
    stream.push(progress(1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stream.written() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(stream.written(), 1u) << "the first message goes out while the job runs";
    stream.push(progress(2));
    stream.push(progress(3));
    while (stream.written() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(stream.written(), 3u) << "the next round comes without close()";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "not before the interval";
    stream.close();
}

TEST(ProgressStream, TheEngineWaitsOnlyForAFullQueue) {
    // The first write is held until released: the writer stands in it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Transport t;
    std::atomic<bool> entered{false};
    ProgressStream stream(
        [&](const vexalstudio::Status& s) {
            if (!entered.exchange(true)) released.wait();
            return t.write(s);
        },
        4);
    stream.push(progress(0));
    while (!entered.load()) std::this_thread::sleep_for(1ms);
    for (int i = 1; i <= 4; i++) stream.push(progress(i));  // fills the queue without waiting
    auto fifth = std::async(std::launch::async, [&] { stream.push(progress(5)); });
    EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout) << "a full queue makes the engine wait";
    release.set_value();
    EXPECT_EQ(fifth.wait_for(10s), std::future_status::ready);
    stream.close();
    ASSERT_EQ(t.sent.size(), 6u);
    EXPECT_EQ(t.sent[5], "processing : 5");
}

TEST(ProgressStream, AFailedWriteEndsTheWritingWithoutBlockingTheEngine) {
    Transport t;
    t.fail_from = 3;
    ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, 2);
    for (int i = 0; i < 100; i++) stream.push(progress(i));
    stream.close();
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(stream.written(), 3u);
    EXPECT_EQ(t.calls.load(), 4) << "nothing is tried after the failed write";
    stream.push(progress(100));  // after close: dropped, returns at once
    EXPECT_EQ(t.sent.size(), 3u);
}

// A transport whose first write waits for a release: the writer stands in it
// while the engine queues what follows. Records each message with whether
// the stream said more of its round follow.
struct HeldTransport {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> sent;
    bool write(const vexalstudio::Status& s, bool more) {
        if (!entered.exchange(true)) released.wait_for(30s);
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(s.progress().message(), more);
        return true;
    }
    // Waits (with a deadline) until the writer stands in the first write.
    bool waitEntered() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!entered.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return entered.load();
    }
};

vexalstudio::Status named(const std::string& name) {
    vexalstudio::Status s;
    s.mutable_progress()->set_message(name);
    return s;
}

// Pushes `kinds` ("M" message, "S" step, "P" passing; named by their
// position, "M1", "P2", ...) while the writer is held in the first write,
// and gives what went out: the names, and "+" after each that had more of
// its round behind it.
std::string coalesced(const std::vector<const char*>& kinds, size_t capacity = 4096) {
    using Kind = ProgressStream::Kind;
    HeldTransport t;
    ProgressStream stream(
        ProgressStream::RoundWriteFn([&t](const vexalstudio::Status& s, bool more) { return t.write(s, more); }),
        capacity);
    for (size_t i = 0; i < kinds.size(); i++) {
        const std::string kind = kinds[i];
        stream.push(named(kind + std::to_string(i)),
                    kind == "M" ? Kind::Message : kind == "S" ? Kind::Step : Kind::Passing);
        if (i == 0 && !t.waitEntered()) return "the writer never wrote";
    }
    t.release.set_value();
    stream.close();
    std::string out;
    for (const auto& [name, more] : t.sent) out += (out.empty() ? "" : " ") + name + (more ? "+" : "");
    return out;
}

// What the stream sends when the transport lags behind: each message and
// each step in order, a passing state only when nothing of the progress
// followed it before it went out, the last one always; the first write
// goes alone (the writer was idle), the rest as one round.
TEST(ProgressStream, PassingProgressGivesWayAndEverythingElseArrivesInOrder) {
    struct Case {
        const char* what;
        std::vector<const char*> kinds;
        std::string sent;
    };
    const Case cases[] = {
        {"passing states give way to the latest", {"P", "P", "P", "P", "P"}, "P0 P4"},
        {"a step takes the place of the passing state before it", {"M", "P", "P", "S", "P"}, "M0 S3+ P4"},
        {"messages are never replaced and keep the state before them",
         {"P", "M", "P", "P", "M", "P", "M", "M"},
         "P0 M1+ P3+ M4+ P5+ M6+ M7"},
        {"steps never give way", {"S", "S", "S", "P", "S", "S"}, "S0 S1+ S2+ S4+ S5"},
        {"the last state goes out", {"M", "S", "P", "P", "M", "P", "P", "P"}, "M0 S1+ P3+ M4+ P7"},
        {"a message alone", {"M"}, "M0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(coalesced(c.kinds), c.sent);
    }
}

// Many reports against a transport of any speed: what arrives is the pushed
// sequence with passing states left out, never reordered, every message and
// step among it, and the last report of all.
TEST(ProgressStream, CoalescedStreamIsTheReportsInOrderWithoutPassingStates) {
    using Kind = ProgressStream::Kind;
    struct Case {
        const char* what;
        std::chrono::microseconds delay;
        size_t capacity;
    };
    const Case cases[] = {{"fast transport", 0us, 4096}, {"slow transport, small queue", 100us, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transport t;
        t.delay = c.delay;
        const int reports = 3000;
        std::vector<Kind> kinds;
        {
            ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, c.capacity);
            for (int i = 0; i < reports; i++) {
                // A message every 97th, a step every 10th, epochs in between.
                kinds.push_back(i % 97 == 0 ? Kind::Message : i % 10 == 0 ? Kind::Step : Kind::Passing);
                stream.push(progress(i), kinds.back());
            }
            stream.close();
            EXPECT_EQ(stream.written() + stream.replaced(), static_cast<size_t>(reports));
        }
        std::vector<int> arrived;
        for (const std::string& m : t.sent) arrived.push_back(std::stoi(m.substr(std::string("processing : ").size())));
        ASSERT_FALSE(arrived.empty());
        EXPECT_TRUE(std::is_sorted(arrived.begin(), arrived.end()) &&
                    std::adjacent_find(arrived.begin(), arrived.end()) == arrived.end())
            << "in order, each once";
        EXPECT_EQ(arrived.back(), reports - 1) << "the last report";
        size_t kept = 0;
        for (int i = 0; i < reports; i++) {
            if (kinds[i] == Kind::Passing) continue;
            kept++;
            EXPECT_TRUE(std::binary_search(arrived.begin(), arrived.end(), i)) << "report " << i << " is lost";
        }
        EXPECT_LT(arrived.size(), kept + reports / 10) << "passing states give way";
    }
}

// A transport that does not take anything for a while (a client that reads
// slowly, or not at all): progress keeps replacing itself in the queue, so
// the engine never waits for it; only a queue full of messages would.
TEST(ProgressStream, ProgressNeverWaitsForASlowTransport) {
    HeldTransport t;
    ProgressStream stream(
        ProgressStream::RoundWriteFn([&t](const vexalstudio::Status& s, bool more) { return t.write(s, more); }), 4);
    stream.push(progress(0), ProgressStream::Kind::Passing);
    ASSERT_TRUE(t.waitEntered());
    auto engine = std::async(std::launch::async, [&] {
        for (int i = 1; i <= 100000; i++) stream.push(progress(i), ProgressStream::Kind::Passing);
    });
    EXPECT_EQ(engine.wait_for(30s), std::future_status::ready) << "the engine waited for the transport";
    t.release.set_value();
    engine.wait_for(30s);
    stream.close();
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent.back().first, "processing : 100000");
}

// ---------------------------------------------------------------- reports

struct Sent {
    double value;
    std::string message;
    bool operator==(const Sent& o) const { return value == o.value && message == o.message; }
};
std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << "(" << s.value << ", \"" << s.message << "\")"; }

// A report sequence: a number is a fraction, a text a line.
struct Report {
    double fraction = -1;
    const char* line = nullptr;
};
Report F(double f) { return {f, nullptr}; }
Report L(const char* text) { return {-1, text}; }

std::vector<Sent> sentFor(const std::vector<Report>& reports) {
    std::vector<Sent> sent;
    ProgressReports r([&](const daravowrapper::Progress& p) { sent.push_back({p.value, p.message}); });
    for (const Report& report : reports) {
        if (report.line)
            r.message(report.line);
        else
            r.fraction(report.fraction);
    }
    r.finish();
    return sent;
}

TEST(ProgressReports, EveryLineGoesOutWithTheLatestFractionAndAFractionAloneOnlyWhenItMoved) {
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {"lines before any fraction", {L("a"), L("b")}, {{0, "a"}, {0, "b"}}},
        {"a line carries the fraction before it", {F(0.3), L("a"), F(0.301), L("b")}, {{0.3, "a"}, {0.301, "b"}}},
        {"the first fraction, then the last at the end", {F(0.1), F(0.102), F(0.103)}, {{0.1, ""}, {0.103, ""}}},
        {"a step of half a per cent goes out", {F(0.1), F(0.106), L("x")}, {{0.1, ""}, {0.106, "x"}}},
        {"the whole goes out although the step is small",
         {F(0.998), L("a"), F(1.0), F(0.999)},
         {{0.998, "a"}, {1.0, "a"}, {0.999, "a"}}},
        {"fractions kept within 0..1", {F(1.2), L("a"), F(-0.5), L("b")}, {{1.0, "a"}, {0.0, "b"}}},
        {"nothing reported, nothing sent", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sentFor(c.reports), c.sent);
    }
}

// A combined run as the engine reports it: a fraction and a line per epoch,
// forward to the whole and back. Every line goes out once, in order, with
// its epoch's fraction: one message per epoch, nothing more.
TEST(ProgressReports, ACombinedRunSendsOneMessagePerEpochWithItsFraction) {
    const int epochs = 1800;
    std::vector<Report> reports;
    std::vector<std::string> lines;
    std::vector<double> fractions;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < epochs; i++) {
            const int epoch = pass == 0 ? i : epochs - 1 - i;
            fractions.push_back(epoch / double(epochs - 1));
            lines.push_back("processing : " + std::to_string(epoch) + " Q=1");
        }
    }
    for (size_t k = 0; k < lines.size(); k++) {
        reports.push_back(F(fractions[k]));
        reports.push_back(L(lines[k].c_str()));
    }
    const std::vector<Sent> sent = sentFor(reports);
    ASSERT_EQ(sent.size(), lines.size());
    for (size_t k = 0; k < sent.size(); k++) ASSERT_EQ(sent[k], (Sent{fractions[k], lines[k]})) << k;
}

// Fractions without lines: steps of at least half a per cent, the first,
// the whole and the last among them.
TEST(ProgressReports, FractionsAloneGoOutInStepsOfHalfAPerCent) {
    std::vector<Report> reports;
    for (int i = 0; i <= 10000; i++) reports.push_back(F(i / 10000.0));
    for (int i = 9999; i >= 9000; i--) reports.push_back(F(i / 10000.0));
    const std::vector<Sent> sent = sentFor(reports);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().value, 0.0);
    EXPECT_EQ(sent.back().value, 0.9);
    EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{1.0, ""}), sent.end());
    for (size_t k = 1; k + 1 < sent.size(); k++)
        EXPECT_TRUE(std::fabs(sent[k].value - sent[k - 1].value) >= ProgressReports::kStep - 1e-12 ||
                    sent[k].value == 1.0)
            << k;
    EXPECT_LE(sent.size(), 1.1 / ProgressReports::kStep + 3);
}

// What each message is to the stream: lines Messages; epochs and fractions
// alone Steps when the bar has moved by kStep since the last message or step
// (and the first, the whole, a fall back at a new pass), else Passing; the
// job's last report a Step.
TEST(ProgressReports, EpochsAreStepsOfTheBarOrPassing) {
    using Kind = ProgressStream::Kind;
    struct Kinded {
        double value;
        std::string message;
        Kind kind;
        bool operator==(const Kinded& o) const { return value == o.value && message == o.message && kind == o.kind; }
    };
    struct Rep {
        double fraction;
        const char* epoch;
        const char* line;
    };
    const auto kindsFor = [](const std::vector<Rep>& reps) {
        std::vector<Kinded> sent;
        ProgressReports r([&](const daravowrapper::Progress& p, Kind k) { sent.push_back({p.value, p.message, k}); });
        for (const Rep& rep : reps) {
            if (rep.fraction >= 0) r.fraction(rep.fraction);
            if (rep.epoch) r.epoch(rep.epoch);
            if (rep.line) r.message(rep.line);
        }
        r.finish();
        return sent;
    };
    const Kind M = Kind::Message, S = Kind::Step, P = Kind::Passing;
    struct Case {
        const char* what;
        std::vector<Rep> reports;
        std::vector<Kinded> sent;
    };
    const std::vector<Case> cases = {
        {"the first epoch is a step, small moves pass, a move of kStep is a step",
         {{0.0, "e0", nullptr}, {0.002, "e1", nullptr}, {0.004, "e2", nullptr}, {0.0051, "e3", nullptr},
          {0.006, "e4", nullptr}},
         {{0.0, "e0", S}, {0.002, "e1", P}, {0.004, "e2", P}, {0.0051, "e3", S}, {0.006, "e4", P}}},
        {"a line is a message and counts as shown",
         {{0.0, "e0", nullptr}, {0.004, nullptr, "reading"}, {0.008, "e1", nullptr}, {0.0095, "e2", nullptr}},
         {{0.0, "e0", S}, {0.004, "reading", M}, {0.008, "e1", P}, {0.0095, "e2", S}}},
        {"the first epoch is a step also after a line at the same fraction",
         {{-1, nullptr, "reading"}, {0.0, "e0", nullptr}, {0.001, "e1", nullptr}},
         {{0.0, "reading", M}, {0.0, "e0", S}, {0.001, "e1", P}}},
        {"the whole is a step, and so is the fall back of the next pass",
         {{0.998, "e0", nullptr}, {1.0, "e1", nullptr}, {1.0, "e2", nullptr}, {0.0, "b0", nullptr},
          {0.001, "b1", nullptr}},
         {{0.998, "e0", S}, {1.0, "e1", S}, {1.0, "e2", P}, {0.0, "b0", S}, {0.001, "b1", P}}},
        {"fractions alone by the same rule, the last report a step",
         {{0.1, nullptr, nullptr}, {0.106, nullptr, nullptr}, {0.108, nullptr, nullptr}, {0.109, nullptr, nullptr}},
         {{0.1, "", S}, {0.106, "", S}, {0.109, "", S}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Kinded> sent = kindsFor(c.reports);
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t k = 0; k < sent.size(); k++)
            EXPECT_TRUE(sent[k] == c.sent[k]) << k << ": " << sent[k].value << " \"" << sent[k].message << "\" "
                                              << static_cast<int>(sent[k].kind);
    }
}

// ---------------------------------------------------------------- passes

// What PassProgress makes of each report: the bar ("0.25") for a fraction,
// the line for a line.
std::vector<std::string> shownFor(PassProgress::FilterType filter, const std::vector<Report>& reports) {
    PassProgress passes(filter);
    std::vector<std::string> shown;
    for (const Report& report : reports) {
        if (report.line) {
            shown.push_back(passes.line(report.line));
        } else {
            char bar[16];
            std::snprintf(bar, sizeof bar, "%.2f", passes.fraction(report.fraction));
            shown.push_back(bar);
        }
    }
    return shown;
}

// Each pass fills the bar from its start and never moves it back; epoch
// lines name the pass of a backward or combined run, other lines stay.
TEST(PassProgress, EachPassFillsTheBarFromItsStartAndNamesItself) {
    using Filter = PassProgress::FilterType;
    const char* epoch = "processing : 2007/11/20 19:00:00 Q=1";
    struct Case {
        const char* what;
        Filter filter;
        std::vector<Report> reports;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"forward run, as the engine says it", Filter::Forward,
         {L("reading    : 2007/11/20 18:49:02"), F(0.0), L(epoch), F(0.5), F(0.4), F(1.2)},
         {"reading    : 2007/11/20 18:49:02", "0.00", epoch, "0.50", "0.50", "1.00"}},
        {"backward run from the end", Filter::Backward, {F(1.0), L(epoch), F(0.75), F(0.8), F(0.0)},
         {"0.00", std::string("backward: ") + epoch, "0.25", "0.25", "1.00"}},
        {"combined run: forward, backward, then the combination", Filter::Combined,
         {F(0.0), L(epoch), F(1.0), L(epoch), F(1.0), L(epoch), F(0.6), L(epoch), F(0.0),
          L("combining  : forward and backward solutions"), F(0.3), L(epoch), L("error : memory allocation")},
         {"0.00", std::string("forward 1/2: ") + epoch, "1.00", std::string("forward 1/2: ") + epoch,
          // The backward pass starts at the last epoch, then falls.
          "1.00", std::string("forward 1/2: ") + epoch, "0.40", std::string("backward 2/2: ") + epoch, "1.00",
          "combining forward and backward solutions", "1.00", epoch, "error : memory allocation"}},
        {"an unknown filter type shows a forward run", Filter::Unknown, {F(0.3), L(epoch)}, {"0.30", epoch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownFor(c.filter, c.reports), c.shown);
    }
}

// ---------------------------------------------------------------- watch

TEST(CancelWatch, AsksAtMostEveryIntervalAndAbortsOnceWhenTheCallIsCancelled) {
    std::atomic<int> asked{0}, aborted{0};
    std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    CancelWatch watch([&] { asked++; return cancel.load(); }, [&] { aborted++; }, 20ms);
    std::this_thread::sleep_for(200ms);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(asked.load(), elapsedMs / 20.0 + 1) << "one question per interval at most";
    EXPECT_FALSE(watch.cancelled());
    cancel = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!watch.cancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.cancelled());
    while (aborted.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    const int askedWhenSeen = asked.load();
    EXPECT_EQ(aborted.load(), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(asked.load(), askedWhenSeen) << "the watch ends once it has seen the cancellation";
    watch.stop();
}

TEST(CancelWatch, StopEndsAWatchThatSawNothingAtOnce) {
    std::atomic<int> aborted{0};
    auto stopped = std::async(std::launch::async, [&] {
        CancelWatch watch([] { return false; }, [&] { aborted++; }, 10min);
        watch.stop();
        return watch.cancelled();
    });
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "stop() does not wait for the interval";
    EXPECT_FALSE(stopped.get());
    EXPECT_EQ(aborted.load(), 0);
}

}  // namespace
