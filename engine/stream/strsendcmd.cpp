// Command scripts: receiver commands sent to an open stream line by line
// (text lines, hexadecimal bytes, pauses, a serial bit-rate change, and the
// binary configuration frames of u-blox, SkyTraq and NVS receivers).
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "rcv/rcv.h"
#include "stream/stream.h"

namespace {

constexpr int MAX_LINE = 1023;       // characters of one script line
constexpr int MAX_HEX_BYTES = 256;   // bytes of one "!HEX" line
constexpr int MAX_WAIT_MS = 3000;    // longest "!WAIT"
constexpr int FRAME_BUFFER = 1024;   // room for any generated frame

std::atomic<void (*)(int)> sleep_hook{nullptr};

void pause_ms(int ms) {
    if (void (*hook)(int) = sleep_hook.load()) {
        hook(ms);
    } else {
        sleep_ms(ms);
    }
}

// The rest of `line` after `word` when the line starts with it, else null.
const char* after_keyword(const char* line, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 ? line + n : nullptr;
}

// A decimal number at the start of `text` (blanks skipped) into *value.
bool read_number(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    *value = v > 1000000000L ? 1000000000 : v < -1000000000L ? -1000000000 : static_cast<int>(v);
    return true;
}

// The serial path with its bit rate replaced: the field after the first ":"
// up to the next ":" or "#" (the port name ends at the first ":" or "#");
// ":<rate>" put in after the name when the path has no settings.
std::string path_with_bit_rate(const std::string& path, int rate) {
    const std::string text = std::to_string(rate);
    const size_t name_end = path.find_first_of(":#");
    if (name_end == std::string::npos) return path + ":" + text;
    if (path[name_end] == '#') return path.substr(0, name_end) + ":" + text + path.substr(name_end);
    const size_t field_end = path.find_first_of(":#", name_end + 1);
    return path.substr(0, name_end + 1) + text +
           (field_end == std::string::npos ? std::string() : path.substr(field_end));
}

void change_bit_rate(bytestream_t* stream, const char* args) {
    int rate = 9600;
    read_number(args, &rate);
    int type = 0, mode = 0;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(stream->lock);
        type = stream->type;
        mode = stream->mode;
        path = stream->path;
    }
    if (type == STR_SERIAL) {
        const std::string reopened = path_with_bit_rate(path, rate);
        trace_log(3, "strsendcmd: bit rate %d: %s\n", rate, reopened.c_str());
        strclose(stream);
        stropen(stream, STR_SERIAL, mode, reopened.c_str());
    }
    pause_ms(500);
}

void send_hex(bytestream_t* stream, const char* args) {
    uint8_t bytes[MAX_HEX_BYTES];
    int n = 0, words = 0;
    const char* p = args;
    while (words < MAX_HEX_BYTES) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        const char* word = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        words++;
        const std::string text(word, p);
        char* end = nullptr;
        const unsigned long v = std::strtoul(text.c_str(), &end, 16);
        if (*end == '\0' && std::isxdigit(static_cast<unsigned char>(text[0]))) {
            bytes[n++] = static_cast<uint8_t>(v);
        }
    }
    if (n > 0) strwrite(stream, bytes, n);
}

void send_frame(bytestream_t* stream, int (*generate)(const char*, uint8_t*), const char* text) {
    uint8_t frame[FRAME_BUFFER];
    const int n = generate(text, frame);
    if (n > 0) strwrite(stream, frame, n);
}

void run_line(bytestream_t* stream, const std::string& text) {
    const char* line = text.c_str();
    if (!*line || *line == '#') return;
    if (*line != '!') {
        const std::string out = text + "\r\n";
        strwrite(stream, reinterpret_cast<const uint8_t*>(out.data()), static_cast<int>(out.size()));
        return;
    }
    const char* rest = line + 1;
    const char* args = nullptr;
    if ((args = after_keyword(rest, "WAIT"))) {
        int ms = 100;
        read_number(args, &ms);
        pause_ms(ms < 0 ? 0 : ms > MAX_WAIT_MS ? MAX_WAIT_MS : ms);
    } else if ((args = after_keyword(rest, "BRATE"))) {
        change_bit_rate(stream, args);
    } else if ((args = after_keyword(rest, "UBX"))) {
        send_frame(stream, gen_ubxf, args);
    } else if ((args = after_keyword(rest, "STQ"))) {
        send_frame(stream, gen_stq, args);
    } else if ((args = after_keyword(rest, "NVS"))) {
        send_frame(stream, gen_nvs, args);
    } else if ((args = after_keyword(rest, "HEX"))) {
        send_hex(stream, args);
    }
    // "!LEXR" and other keywords: nothing.
}

}  // namespace

void strsendcmd(bytestream_t* stream, const char* cmd) {
    if (!stream || !cmd) return;
    trace_log(3, "strsendcmd: cmd=%s\n", cmd);
    for (const char* p = cmd; *p;) {
        const char* end = p + std::strcspn(p, "\r\n");
        const size_t len = static_cast<size_t>(end - p);
        if (len > MAX_LINE) {
            // Never cut: the rest of a cut line would go out as another command.
            trace_log(2, "strsendcmd: line too long, not sent: len=%zu\n", len);
        } else {
            run_line(stream, std::string(p, len));
        }
        p = *end ? end + 1 : end;
    }
}

void strsendcmd_sleep_hook(void (*sleep)(int ms)) { sleep_hook.store(sleep); }
