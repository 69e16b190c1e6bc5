/*
 * Holds the process-wide reporter state behind one mutex and writes captured events to the
 * database directory. rpt_init copies the options, checks the directory and sets running; only
 * then does rpt_capture_event accept events. The scope functions work at any time and store user,
 * tags and breadcrumbs, which each capture merges into its event. Code that holds the mutex may
 * call only helpers that do not take it, as it is not recursive.
 */
#include "reporter_core.h"

#include "reporter_crash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

namespace fs = std::filesystem;

namespace {

struct State {
    std::mutex mutex;
    bool running = false;
    rpt_options options;  // the copy taken at start
    rpt_value user;       // null until set
    std::map<std::string, std::string> tags;
    std::deque<rpt_value> breadcrumbs;
    std::mt19937_64 sampler{std::random_device{}()};
};

// Never destroyed: the client shuts the reporter down from a static
// destructor, which may run after other statics of this library are gone.
State& state() {
    static State* instance = new State;
    return *instance;
}

// The format needs exactly one %s; fixed messages start with "%s" and pass an empty text. The
// caller holds the mutex, as the options are read here.
void echo(const State& s, const char* format, const std::string& text) {
    if (!s.options.debug) return;
    std::fprintf(stderr, "faultline reporter: ");
    std::fprintf(stderr, format, text.c_str());
    std::fputc('\n', stderr);
}

// Expects the mutex to be held. The scope is left alone, so tags and breadcrumbs survive a
// restart.
void stopLocked(State& s) {
    if (!s.running) return;
    rpt_crash_handler_remove();
    s.running = false;
    echo(s, "%sshut down", "");
}

// A NaN rate keeps everything. The draw lies in [0, 1), so a rate of 0.25 keeps about one event in
// four.
bool keepBySampleRate(State& s) {
    const double rate = s.options.sample_rate;
    if (std::isnan(rate) || rate >= 1.0) return true;
    if (rate <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(s.sampler) < rate;
}

// The text goes to "<path>.part" and is renamed only when complete and flushed, so a reader does
// not find half a document under the final name. On failure the temporary file is removed.
bool writeFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

int rpt_init(const rpt_options* options) {
    if (options == nullptr) return -1;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Comes before the options are replaced, so the old run's debug setting decides on its closing
    // message.
    stopLocked(s);
    s.options = *options;

    if (options->dsn.empty()) {
        echo(s, "%snot started: no DSN", "");
        return 1;
    }
    const std::string& database = options->database_path;
    std::error_code error;
    // A missing directory is created and then tested again; adding files needs both write and
    // search permission.
    if (database.empty() || (!fs::is_directory(database, error) && !fs::create_directories(database, error)) ||
        !fs::is_directory(database, error) || ::access(database.c_str(), W_OK | X_OK) != 0) {
        echo(s, "not started: database directory %s cannot be used", database);
        return 2;
    }

    s.running = true;
    // Here handler_path only decides whether the in-process signal handler is installed. If that
    // fails, the reporter runs without it and 0 is still returned.
    if (!options->handler_path.empty() && rpt_crash_handler_install(database) != 0)
        echo(s, "crash handler not installed (database path too long: %s)", database);
    echo(s, "started, database %s", database);
    return 0;
}

void rpt_shutdown() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    stopLocked(s);
}

void rpt_set_user(rpt_value user) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.user = std::move(user);
}

void rpt_set_tag(const std::string& key, const std::string& value) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tags[key] = value;
}

void rpt_add_breadcrumb(rpt_value breadcrumb) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The 101st crumb pushes out the oldest.
    s.breadcrumbs.push_back(std::move(breadcrumb));
    while (s.breadcrumbs.size() > kRptMaxBreadcrumbs) s.breadcrumbs.pop_front();
}

int rpt_capture_event(rpt_value event) {
    State& s = state();
    // Held until the file is written, so captures from several threads follow one another.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running || !event.is_object()) return -1;
    if (!keepBySampleRate(s)) {
        echo(s, "%sevent dropped by the sample rate", "");
        return 1;
    }
    try {
        if (!event.contains("event_id") || !event["event_id"].is_string())
            event["event_id"] = rpt_value_new_event()["event_id"];
        if (!event.contains("timestamp")) event["timestamp"] = rpt_timestamp_now();

        // The event's own tags win over the scope's.
        if (!s.tags.empty()) {
            rpt_value tags = rpt_value::object();
            // With scope a=1, b=2 and event b=3, the merged tags are a=1, b=3.
            for (const auto& [key, value] : s.tags) tags[key] = value;
            if (event.contains("tags") && event["tags"].is_object())
                for (auto& [key, value] : event["tags"].items()) tags[key] = value;
            event["tags"] = std::move(tags);
        }
        // Replaces a user the event already carries, whereas environment and release below yield
        // to the event's own.
        if (!s.user.is_null()) event["user"] = s.user;
        if (!s.breadcrumbs.empty()) {
            rpt_value list = rpt_value::array();
            for (const rpt_value& crumb : s.breadcrumbs) list.push_back(crumb);
            event["breadcrumbs"] = std::move(list);
        }
        if (!s.options.environment.empty() && !event.contains("environment"))
            event["environment"] = s.options.environment;
        if (!s.options.release.empty() && !event.contains("release"))
            event["release"] = s.options.release;

        const std::string id = event["event_id"].get<std::string>();
        // The id becomes a file name. Only lower-case hex digits pass, so no slash or dot can lead
        // out of the database directory.
        if (id.empty() || id.find_first_not_of("0123456789abcdef") != std::string::npos) return -1;
        const std::string path = s.options.database_path + "/" + id + ".json";
        // Invalid UTF-8 is replaced, since dump would otherwise throw and the event would not be
        // written.
        const std::string text =
            event.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (!writeFile(path, text)) {
            echo(s, "event could not be written to %s", path);
            return -1;
        }
        echo(s, "event written to %s", path);
        return 0;
    } catch (const std::exception& e) {
        echo(s, "event not written: %s", e.what());
        return -1;
    }
}
