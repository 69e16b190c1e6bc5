/*
 * Writes a small marker file when one of four fatal signals arrives, then lets the signal take its
 * former course. Installation saves the previous actions and puts directory and program name into
 * static buffers; onSignal calls writeMarker, restores the saved action and raises the signal
 * again. Whatever the handler reaches uses static or stack memory and async-signal-safe calls, and
 * must stay so: no allocation, locks or stdio.
 */
#include "reporter_crash.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::mutex g_installMutex;  // install and remove only; never taken in the handler
// Entry i holds the former action for kSignals[i].
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

// Prepared at installation so the handler needs no allocation.
char g_directory[PATH_MAX];
char g_program[PATH_MAX];
std::atomic<int> g_handling{0};

// With a PATH_MAX of 4096 the two buffers in writeMarker alone take 4160 + 4352 = 8512 bytes of
// this stack, so the size must stay well above that.
alignas(16) char g_alternateStack[64 * 1024];

struct Buffer {
    char* data;
    std::size_t capacity;
    std::size_t length;
};

// Text that does not fit is cut; one byte is kept for the terminator.
void append(Buffer& b, const char* text) {
    while (*text && b.length + 1 < b.capacity) b.data[b.length++] = *text++;
    b.data[b.length] = '\0';
}

void appendNumber(Buffer& b, long long value) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating as unsigned also works for the smallest long long, whose magnitude has no signed
    // form. Digits come out backwards: -42 gives '2', '4', '-', which the loop below reverses.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    append(b, text);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    default: return "unknown";
    }
}

void writeMarker(int signal) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = getpid();

    // The directory has at most PATH_MAX - 1 characters. The fixed parts add 15 and the two
    // numbers at most 20 each, so 64 extra bytes are enough.
    char path[PATH_MAX + 64];
    Buffer name{path, sizeof path, 0};
    append(name, g_directory);
    append(name, "/crash-");
    appendNumber(name, static_cast<long long>(now.tv_sec));
    append(name, "-");
    appendNumber(name, static_cast<long long>(pid));
    append(name, ".marker");

    char content[PATH_MAX + 256];
    Buffer text{content, sizeof content, 0};
    append(text, "signal=");
    appendNumber(text, signal);
    append(text, "\nname=");
    append(text, signalName(signal));
    append(text, "\ntime=");
    appendNumber(text, static_cast<long long>(now.tv_sec));
    append(text, "\npid=");
    appendNumber(text, static_cast<long long>(pid));
    append(text, "\nprogram=");
    append(text, g_program);
    append(text, "\n");

    // With O_EXCL an existing marker of the same second and pid is left as it is.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.length) {
        const ssize_t n = write(fd, content + done, text.length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    fsync(fd);
    close(fd);
}

void onSignal(int signal) {
    const int savedErrno = errno;
    // One marker per process, even when several threads fault at once.
    if (g_handling.exchange(1) == 0) writeMarker(signal);
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal) continue;
        struct sigaction previous = g_previous[i];
        // An ignored signal would be dropped when raised again, so ignore becomes the default
        // action. sa_handler is read only without SA_SIGINFO, because the two handler fields may
        // share storage.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        sigaction(signal, &previous, nullptr);
    }
    errno = savedErrno;
    // Delivered again once this handler returns (the signal is blocked while
    // it runs); a hardware fault also repeats by itself.
    raise(signal);
}

bool copyText(char* target, std::size_t capacity, const std::string& text) {
    if (text.size() + 1 > capacity) return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

int rpt_crash_handler_install(const std::string& directory) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    // A second installation would save onSignal itself as the former action, and the raised signal
    // would lead back to it each time.
    if (g_installed) return 0;
    if (!copyText(g_directory, sizeof g_directory, directory)) return -1;

    char program[PATH_MAX];
    // readlink adds no terminator, so one byte is kept for it.
    const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    program[n > 0 ? n : 0] = '\0';
    copyText(g_program, sizeof g_program, program);

    // A stack overflow leaves no stack for the handler: give this thread an
    // alternate one when it has none.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alternate{};
        alternate.ss_sp = g_alternateStack;
        alternate.ss_size = sizeof g_alternateStack;
        sigaltstack(&alternate, nullptr);
    }

    // Directory, program name and this flag are ready before the first sigaction, as a signal may
    // arrive right after it.
    g_handling.store(0);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
    return 0;
}

void rpt_crash_handler_remove() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    // Before any installation g_previous is all zero, and writing it back would reset the four
    // signals to their default action.
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}
