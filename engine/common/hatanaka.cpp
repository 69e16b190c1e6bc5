// Compact RINEX (Hatanaka) decoding, CRINEX 1.0 and 3.0.
#include "common/hatanaka.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/trace.h"

namespace {

// Rebuilds plain observation text from its differenced form and hands it to a caller's sink in
// pieces. A Lines object supplies the input, from memory or from a callback, and Decoder works
// through the header and then epoch by epoch. The last epoch line, the clock arc and a SatState
// per satellite are carried from one epoch to the next, so lines must be taken strictly in input
// order. The first failure is kept as a message and stops reading and output, but text already
// passed to the sink stays there; the file variant then removes its output.
constexpr int MAX_ORDER = 15;        // highest difference order accepted in "N&"
constexpr int MAX_OBS_TYPES = 200;   // observation types of one system
// A threshold, not a cap: it is tested after whole epochs, so the pending text can pass it by the
// size of one epoch.
constexpr size_t FLUSH_SIZE = 1 << 20;
constexpr int SLOT_COUNT = 27 * 100; // system letter (blank, A-Z) x two-digit number

// One arc of differences: d[0] is the last value, d[k] its k-th difference.
struct Arc {
    int order;
    int count;  // values seen in the arc, at most `order`; 0: no arc
    int64_t d[MAX_ORDER + 1];
};

struct SatState {
    int last_epoch;            // data epoch index in which it was last listed
    // Number of types the arcs and flags are sized for. It is 0 until the first record is decoded,
    // which forces the first set-up in Decoder::satellite.
    int ntype;
    std::vector<Arc> arcs;
    std::vector<char> flags;   // LLI and SSI of every observation, 2 per type
};

// Right-aligns the integer `v` scaled by 10^-decimals in a field of `width`
// characters. False when it does not fit.
bool format_fixed(int64_t v, int decimals, int width, char* out) {
    char buf[40];
    int pos = sizeof(buf);
    const bool neg = v < 0;
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, which has no
    // positive counterpart.
    uint64_t u = neg ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    for (int i = 0; i < decimals; i++) {
        buf[--pos] = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    buf[--pos] = '.';
    // The do loop runs at least once, so a value below one still gets a zero before the point.
    do {
        buf[--pos] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) buf[--pos] = '-';
    const int len = static_cast<int>(sizeof(buf)) - pos;
    if (len > width) return false;
    std::memset(out, ' ', width - len);
    std::memcpy(out + width - len, buf + pos, len);
    return true;
}

// Parses an optionally signed decimal integer that fills [s, s + n).
bool parse_int(const char* s, size_t n, int64_t* value) {
    size_t i = 0;
    bool neg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // Rejects an empty field or a lone sign. At most 18 digits are taken, so the sum below cannot
    // overflow an int64_t.
    if (i == n || n - i > 18) return false;
    int64_t v = 0;
    for (; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = neg ? -v : v;
    return true;
}

// Reads "N&v" (new arc) or "v" (difference) into the arc.
bool update_arc(Arc& arc, const char* s, size_t n, int64_t* value) {
    const char* amp = static_cast<const char*>(std::memchr(s, '&', n));
    int64_t v;
    if (amp) {
        int64_t order;
        if (!parse_int(s, amp - s, &order) || order < 1 || order > MAX_ORDER) return false;
        if (!parse_int(amp + 1, n - (amp + 1 - s), &v)) return false;
        arc.order = static_cast<int>(order);
        arc.count = 1;
        arc.d[0] = v;
        *value = v;
        return true;
    }
    // A plain difference needs an arc to add to; without an earlier "N&v" it is refused.
    if (arc.count == 0 || !parse_int(s, n, &v)) return false;
    // While the arc is filling, each new value is a difference of one order higher than the one
    // before; from then on it is of the full order.
    const int k = arc.count < arc.order ? arc.count : arc.order;
    arc.d[k] = v;
    // Runs from the highest order down, because each d[j] must add the already updated d[j + 1].
    for (int j = k - 1; j >= 0; j--) {
        if (__builtin_add_overflow(arc.d[j], arc.d[j + 1], &arc.d[j])) return false;
    }
    if (arc.count < arc.order) arc.count++;
    *value = arc.d[0];
    return true;
}

// Maps a three-character satellite id to an index below SLOT_COUNT, or -1. Blanks in the number
// count as zeros, so "G 5" and "G05" both give 7 * 100 + 5 = 705 and share one state.
int slot_of(const char* id) {
    const char c = id[0];
    int sys;
    if (c == ' ') sys = 0;
    else if (c >= 'A' && c <= 'Z') sys = c - 'A' + 1;
    else return -1;
    int prn = 0;
    for (int i = 1; i < 3; i++) {
        if (id[i] >= '0' && id[i] <= '9') prn = prn * 10 + (id[i] - '0');
        else if (id[i] == ' ') prn = prn * 10;
        else return -1;
    }
    return sys * 100 + prn;
}

// Labels start at offset 60 of a header line. A true result also proves that the line has at least
// 60 characters, which callers rely on when they read its first columns without a further check.
bool has_label(const char* s, size_t n, const char* label) {
    const size_t len = std::strlen(label);
    return n >= 60 + len && std::memcmp(s + 60, label, len) == 0;
}

size_t rtrim(const char* s, size_t n) {
    while (n > 0 && s[n - 1] == ' ') n--;
    return n;
}

// The decoder's input, line by line.
class Lines {
public:
    virtual ~Lines() = default;
    // The next line without its '\n', valid until the next call; false at
    // the end of the input or when reading failed (`error` then says why).
    // *cut: the input ended inside the line.
    virtual bool next(const char** s, size_t* n, bool* cut) = 0;
    // True when nothing but blanks and line ends is left; the lines looked
    // at are still given by next().
    virtual bool only_blank_left() = 0;
    std::string error;
};

// A whole text in memory.
class MemoryLines : public Lines {
public:
    MemoryLines(const char* data, size_t size) : p_(data), end_(data + size) {}
    bool next(const char** s, size_t* n, bool* cut) override {
        // Text that ends in '\n' stops here and yields no extra empty line; text without it gives
        // its remainder once with *cut set.
        if (p_ >= end_) return false;
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', end_ - p_));
        *s = p_;
        *cut = !nl;
        *n = (nl ? nl : end_) - p_;
        p_ = nl ? nl + 1 : end_;
        return true;
    }
    // Only looks and never moves p_, so next() still returns the same lines.
    bool only_blank_left() override {
        for (const char* q = p_; q < end_; q++)
            if (*q != '\n' && *q != '\r' && *q != ' ') return false;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

// Accepts '\r' as well as blanks, since the line source leaves the '\r' of a CRLF ending in place.
bool blank_text(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] != ' ' && s[i] != '\r') return false;
    return true;
}

// A text read piece by piece. Lines longer than HATANAKA_MAX_LINE fail; the
// blank lines that only_blank_left looks past are kept as runs of equal
// lines, so that a long blank tail costs no memory.
class StreamLines : public Lines {
public:
    StreamLines(hatanaka_source_t source, void* user) : source_(source), user_(user), buf_(1 << 16) {}
    bool next(const char** s, size_t* n, bool* cut) override {
        // Lines looked at ahead of time come back in input order: first the blank runs, then the
        // held line, and only then fresh input.
        if (!blank_runs_.empty()) {
            Run& run = blank_runs_.front();
            // Copied before the run may be popped, because the returned pointer must outlive the
            // run.
            served_ = run.text;
            if (--run.count == 0) blank_runs_.pop_front();
            *s = served_.data();
            *n = served_.size();
            *cut = false;
            return true;
        }
        if (held_) {
            held_ = false;
            served_.swap(held_text_);
            *s = served_.data();
            *n = served_.size();
            *cut = held_cut_;
            return true;
        }
        return read_line(s, n, cut);
    }
    bool only_blank_left() override {
        const char* s;
        size_t n;
        bool cut;
        // Stops at the first non-blank line, which is kept in held_text_. While such a line is
        // held nothing more is read, so a repeated call does not lose it.
        while (!held_ && read_line(&s, &n, &cut)) {
            if (!blank_text(s, n)) {
                held_text_.assign(s, n);
                held_cut_ = cut;
                held_ = true;
                return false;
            }
            // Only neighbouring equal lines share a run; a different width or a '\r' starts a new
            // one, so each line is given back exactly as it was read.
            if (blank_runs_.empty() || blank_runs_.back().text.compare(0, std::string::npos, s, n) != 0) {
                if (blank_runs_.size() >= MAX_BLANK_RUNS) {
                    error = "too many blank lines of different lengths";
                    return false;
                }
                blank_runs_.push_back(Run{std::string(s, n), 0});
            }
            blank_runs_.back().count++;
        }
        // A read error also ends the loop. It must not pass for a blank tail, so the result is
        // false and the caller has to look at error.
        return !held_ && error.empty();
    }

private:
    static constexpr size_t MAX_BLANK_RUNS = 65536;
    struct Run {
        std::string text;
        long count;
    };
    hatanaka_source_t source_;
    void* user_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    std::string line_;         // a line that spans refills of buf_
    std::string served_;       // a line given from the runs or the held line
    std::deque<Run> blank_runs_;
    std::string held_text_;    // the first non-blank line after blank ones
    bool held_cut_ = false;
    bool held_ = false;

    // Asks the source for the next piece: a negative count is a failure, 0 is the end. Both are
    // remembered, so the source is not called again afterwards.
    bool refill() {
        if (eof_ || !error.empty()) return false;
        const long got = source_(buf_.data(), buf_.size(), user_);
        if (got < 0) {
            error = "the compact RINEX input could not be read";
            return false;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(got);
        if (got == 0) eof_ = true;
        return got > 0;
    }

    // Returns a pointer straight into buf_ when the line lies whole in it, and otherwise collects
    // the pieces in line_. Either way the next read may overwrite the text.
    bool read_line(const char** s, size_t* n, bool* cut) {
        line_.clear();
        for (;;) {
            if (pos_ >= len_ && !refill()) {
                // Input ending right after a '\n' leaves line_ empty and is a normal end; leftover
                // characters form a cut line.
                if (!error.empty() || line_.empty()) return false;
                *s = line_.data();
                *n = line_.size();
                *cut = true;
                return true;
            }
            const char* start = buf_.data() + pos_;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            const size_t take = (nl ? nl : buf_.data() + len_) - start;
            // Tested before appending, so line_ cannot grow past the limit however long the input
            // goes without a line end.
            if (line_.size() + take > HATANAKA_MAX_LINE) {
                error = "a line longer than 1 MiB";
                return false;
            }
            pos_ += take + (nl ? 1 : 0);
            if (nl && line_.empty()) {  // the whole line inside the buffer
                *s = start;
                *n = take;
                *cut = false;
                return true;
            }
            line_.append(start, take);
            if (nl) {
                *s = line_.data();
                *n = line_.size();
                *cut = false;
                return true;
            }
        }
    }
};

class Decoder {
public:
    Decoder(Lines* in, hatanaka_sink_t sink, void* user, char* message)
        : in_(in), sink_(sink), user_(user), msg_(message) {}

    int run() {
        if (!header() || !body() || !flush()) return -1;
        return 1;
    }

private:
    Lines* in_;
    hatanaka_sink_t sink_;
    void* user_;
    char* msg_;
    long lineno_ = 0;
    // Once set it stays set: next_line and flush refuse to work, so unfinished text in out_ never
    // reaches the sink.
    bool failed_ = false;

    int crx_ = 0;                    // 1: CRINEX 1 (RINEX 2), 3: CRINEX 3 (RINEX 3/4)
    int ntype_v2_ = 0;               // RINEX 2: types of every system
    int ntype_sys_[128] = {};        // RINEX 3: types per system letter
    std::string epoch_;              // previous epoch line, decoded
    bool have_epoch_ = false;
    // Continues across epochs; only a new "N&v" field restarts it, not a fresh epoch line.
    Arc clock_ = {};
    // Counts data epochs only. Events do not advance it, so a satellite listed just before and
    // just after an event keeps its arcs.
    int epoch_index_ = 0;
    // Index into sats_ for each slot_of number, -1 until that satellite first appears.
    std::vector<int> slot_ = std::vector<int>(SLOT_COUNT, -1);
    std::vector<SatState> sats_;
    // Scratch for the satellite record in hand, indexed by type; values_[k] has meaning only where
    // present_[k] is set.
    std::vector<int64_t> values_;
    std::vector<char> present_;
    std::string out_;

    // Keeps only the first message, so a general one from an outer caller, such as "truncated
    // header", does not replace the precise cause. It returns false throughout, which lets callers
    // write return fail(...).
    bool fail(const char* format, ...) VEXAL_PRINTF(2, 3) {
        if (failed_) return false;
        failed_ = true;
        if (!msg_) return false;
        // Shorter than the message buffer to leave room for the line number put in front.
        char text[HATANAKA_MSG_LEN - 32];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof(text), format, ap);
        va_end(ap);
        std::snprintf(msg_, HATANAKA_MSG_LEN, "line %ld: %s", lineno_, text);
        return false;
    }

    // Next line without its end; false at the end of the input. A last line
    // without a line end means the file was cut: that is a failure.
    bool next_line(const char** s, size_t* n) {
        if (failed_) return false;
        bool cut = false;
        if (!in_->next(s, n, &cut)) {
            if (!in_->error.empty()) return fail("%s", in_->error.c_str());
            return false;
        }
        lineno_++;
        if (cut) return fail("file ends inside a line (truncated)");
        if (*n > 0 && (*s)[*n - 1] == '\r') (*n)--;
        return true;
    }

    bool flush() {
        if (failed_) return false;
        if (!out_.empty() && !sink_(out_.data(), out_.size(), user_))
            return fail("the decoded text could not be written");
        out_.clear();
        return true;
    }

    // Keeps trailing blanks, unlike put_line, so header and special records pass through as they
    // stand.
    void copy_line(const char* s, size_t n) {
        out_.append(s, n);
        out_.push_back('\n');
    }

    void put_line(const char* s, size_t n) {
        out_.append(s, rtrim(s, n));
        out_.push_back('\n');
    }

    // Observation-type lines, in the header or in the special records of an
    // event, set the number of types per system.
    bool type_line(const char* s, size_t n) {
        if (crx_ == 1 && has_label(s, n, "# / TYPES OF OBSERV")) {
            size_t b = 0;
            while (b < 6 && s[b] == ' ') b++;
            if (b == 6) return true;  // continuation line
            int64_t count;
            if (!parse_int(s + b, rtrim(s, 6) - b, &count) || count < 0 || count > MAX_OBS_TYPES)
                return fail("bad number of observation types");
            // Later satellite records are split by this count. A change inside an event therefore
            // also restarts the arcs of the satellites it affects.
            ntype_v2_ = static_cast<int>(count);
        } else if (crx_ == 3 && has_label(s, n, "SYS / # / OBS TYPES")) {
            if (s[0] == ' ') return true;  // continuation line
            size_t b = 3;
            while (b < 6 && s[b] == ' ') b++;
            int64_t count;
            if (!parse_int(s + b, rtrim(s, 6) - b, &count) || count < 0 || count > MAX_OBS_TYPES ||
                static_cast<unsigned char>(s[0]) >= 128)
                return fail("bad number of observation types");
            ntype_sys_[static_cast<unsigned char>(s[0])] = static_cast<int>(count);
        }
        return true;
    }

    bool header() {
        const char* s = nullptr;
        size_t n = 0;
        if (!next_line(&s, &n)) return fail("empty file");
        if (!has_label(s, n, "CRINEX VERS   / TYPE")) return fail("not a compact RINEX file");
        // The label check has shown that the line reaches past column 60, so 20 characters can be
        // read.
        const double version = std::atof(std::string(s, 20).c_str());
        if (version >= 1.0 && version < 2.0) crx_ = 1;
        else if (version >= 3.0 && version < 4.0) crx_ = 3;
        else return fail("compact RINEX version %.1f not supported", version);
        if (!next_line(&s, &n)) return fail("truncated header");
        if (!has_label(s, n, "CRINEX PROG / DATE")) return fail("second line is not CRINEX PROG / DATE");
        while (true) {
            if (!next_line(&s, &n)) return fail("header without END OF HEADER");
            // The two CRINEX lines read above are not copied; output begins with the header line
            // after them.
            copy_line(s, n);
            if (!type_line(s, n)) return false;
            if (has_label(s, n, "END OF HEADER")) break;
        }
        if (crx_ == 1 && ntype_v2_ == 0) return fail("header has no # / TYPES OF OBSERV");
        return flush();
    }

    bool body() {
        const char* s = nullptr;
        size_t n = 0;
        std::string blank;
        // next_line returns false both at a normal end and on a failure; the return after the loop
        // tells them apart.
        while (next_line(&s, &n)) {
            if (rtrim(s, n) == 0) {
                // Looking ahead may move the input past this line: keep its
                // width (an unchanged epoch line, or the end).
                blank.assign(n, ' ');
                if (in_->only_blank_left()) break;
                if (!in_->error.empty()) return fail("%s", in_->error.c_str());
                s = blank.data();
            }
            if (!epoch(s, n)) return false;
            if (out_.size() >= FLUSH_SIZE && !flush()) return false;
        }
        return !failed_;
    }

    // Handles one epoch: rebuilds the epoch line from the stored one, then reads the clock line
    // and one record per listed satellite, or passes an event on. Every line must be consumed
    // here, or the following records would be read as epoch lines.
    bool epoch(const char* s, size_t n) {
        const char reset = crx_ == 1 ? '&' : '>';
        if (n > 0 && s[0] == reset) {
            epoch_.clear();
            have_epoch_ = true;
        } else if (!have_epoch_) {
            return fail("first epoch line does not start with '%c'", reset);
        }
        if (epoch_.size() < n) epoch_.resize(n, ' ');
        // A blank keeps the old character, '&' turns it into a blank, and anything else replaces
        // it. Stored "13 10" with the line "   &5" becomes "13  5".
        for (size_t i = 0; i < n; i++) {
            const char c = s[i];
            if (c == ' ') continue;
            epoch_[i] = c == '&' ? ' ' : c;
        }
        const size_t flag_at = crx_ == 1 ? 28 : 31;
        const size_t sats_at = crx_ == 1 ? 32 : 41;
        if (epoch_.size() < flag_at + 4 || epoch_[0] != (crx_ == 1 ? ' ' : '>'))
            return fail("not an epoch line");
        const char flag = epoch_[flag_at];
        int64_t count = 0;
        size_t b = flag_at + 1;
        while (b < flag_at + 4 && epoch_[b] == ' ') b++;
        // The count field is three characters wide. If it is blank, b is not below e and count
        // stays 0.
        const size_t e = flag_at + 1 + rtrim(epoch_.data() + flag_at + 1, 3);
        if ((flag != ' ' && (flag < '0' || flag > '9')) ||
            (b < e && !parse_int(epoch_.data() + b, e - b, &count)) || count < 0)
            return fail("bad epoch flag or satellite count");

        // For these flags the count gives the number of special records that follow, not
        // satellites, and there is no clock line.
        if (flag >= '2' && flag <= '5') return event(static_cast<int>(count));

        const size_t len = sats_at + 3 * static_cast<size_t>(count);
        if (epoch_.size() < len && count > 0)
            return fail("satellite list shorter than the satellite count %d", static_cast<int>(count));
        // Also guarantees the fixed part is there in full when no satellite is listed, which
        // write_epoch_line needs for its copies.
        epoch_.resize(len, ' ');  // what follows the listed satellites is no part of it

        // receiver clock offset
        const char* c = nullptr;
        size_t cn = 0;
        if (!next_line(&c, &cn)) return fail("truncated epoch: no clock offset line");
        cn = rtrim(c, cn);
        bool has_clock = false;
        int64_t clock = 0;
        // An empty clock line means no offset in this epoch; the arc is left as it was.
        if (cn > 0) {
            if (!update_arc(clock_, c, cn, &clock)) return fail("bad receiver clock offset");
            has_clock = true;
        }
        if (!write_epoch_line(static_cast<int>(count), has_clock, clock)) return false;

        for (int i = 0; i < count; i++) {
            // Points into epoch_, which stays unchanged while the satellite records are read.
            const char* id = epoch_.data() + sats_at + 3 * i;
            const char* d = nullptr;
            size_t dn = 0;
            if (!next_line(&d, &dn))
                return fail("truncated epoch: %d of %d satellite records", i, static_cast<int>(count));
            if (!satellite(id, d, dn)) return false;
        }
        epoch_index_++;
        return true;
    }

    bool event(int count) {
        put_line(epoch_.data(), epoch_.size());
        // The event line becomes the base for the next epoch line unless that one starts afresh.
        epoch_.resize(rtrim(epoch_.data(), epoch_.size()));
        for (int i = 0; i < count; i++) {
            const char* s = nullptr;
            size_t n = 0;
            if (!next_line(&s, &n))
                return fail("truncated event: %d of %d special records", i, count);
            copy_line(s, n);
            if (!type_line(s, n)) return false;
        }
        return true;
    }

    // Version 3 puts the clock after the 41 fixed characters with 12 decimals. Version 1 lists up
    // to 12 satellites, puts the clock at offset 68 with 9 decimals and continues the list on
    // further lines: 14 satellites give one line of 12 and one of 2.
    bool write_epoch_line(int count, bool has_clock, int64_t clock) {
        char line[128];
        if (crx_ == 3) {
            std::memcpy(line, epoch_.data(), 41);
            size_t len = 41;
            if (has_clock) {
                if (!format_fixed(clock, 12, 15, line + 41)) return fail("clock offset out of range");
                len += 15;
            }
            put_line(line, len);
            return true;
        }
        std::memcpy(line, epoch_.data(), 32);
        const int first = count < 12 ? count : 12;
        std::memcpy(line + 32, epoch_.data() + 32, 3 * first);
        size_t len = 32 + 3 * first;
        if (has_clock) {
            // Fewer than 12 satellites leave a gap that must be blanked, as line is not
            // initialised.
            std::memset(line + len, ' ', 68 - len);
            if (!format_fixed(clock, 9, 12, line + 68)) return fail("clock offset out of range");
            len = 80;
        }
        put_line(line, len);
        for (int i = 12; i < count; i += 12) {
            const int k = count - i < 12 ? count - i : 12;
            std::memset(line, ' ', 32);
            std::memcpy(line + 32, epoch_.data() + 32 + 3 * i, 3 * k);
            put_line(line, 32 + 3 * k);
        }
        return true;
    }

    // Splits a record into one field per type, updates the arcs and flags and writes the result.
    // Fields are separated by a single blank, so an empty field marks a missing observation: with
    // three types, "5  7" gives the first and third.
    bool satellite(const char* id, const char* s, size_t n) {
        const int slot = slot_of(id);
        if (slot < 0) return fail("bad satellite '%.3s' in the epoch line", id);
        // slot_of has accepted the id, so its first character is a blank or A-Z and is a valid
        // index.
        const int ntype = crx_ == 1 ? ntype_v2_ : ntype_sys_[static_cast<unsigned char>(id[0])];
        if (ntype <= 0) return fail("no observation types for satellite '%.3s'", id);
        if (slot_[slot] < 0) {
            slot_[slot] = static_cast<int>(sats_.size());
            // The type count of 0 matters: in epoch 0 the last_epoch of -1 looks like the previous
            // epoch, and only the differing count starts the arcs.
            sats_.push_back(SatState{-1, 0, {}, {}});
        }
        // Taken after the push_back, which may move the elements of sats_.
        SatState& st = sats_[slot_[slot]];
        if (st.last_epoch == epoch_index_) return fail("satellite '%.3s' listed twice", id);
        if (st.last_epoch != epoch_index_ - 1 || st.ntype != ntype) {
            // not in the previous epoch: every arc and flag starts afresh
            st.ntype = ntype;
            st.arcs.assign(ntype, Arc{0, 0, {}});
            st.flags.assign(2 * static_cast<size_t>(ntype), ' ');
        }
        st.last_epoch = epoch_index_;
        values_.resize(ntype);
        present_.resize(ntype);

        size_t pos = 0;
        for (int k = 0; k < ntype; k++) {
            present_[k] = 0;
            // The line ended early: the remaining types are missing, and their arcs are left
            // untouched.
            if (pos > n) continue;
            size_t e = pos;
            while (e < n && s[e] != ' ') e++;
            if (e > pos) {
                if (!update_arc(st.arcs[k], s + pos, e - pos, &values_[k]))
                    return fail("bad observation %d of '%.3s': '%.*s'", k + 1, id,
                                static_cast<int>(e - pos), s + pos);
                present_[k] = 1;
            }
            pos = e + 1;
        }
        // What follows the last field updates the flags in the same way as the epoch line: blank
        // keeps, '&' clears. With three types, "5  7  4" has " 4" left over, which sets only the
        // second flag of the first observation.
        if (pos < n) {
            const size_t fn = n - pos;
            if (fn > st.flags.size()) return fail("flags of '%.3s' longer than its observations", id);
            for (size_t i = 0; i < fn; i++) {
                const char c = s[pos + i];
                if (c == ' ') continue;
                st.flags[i] = c == '&' ? ' ' : c;
            }
        }
        return write_observations(id, st);
    }

    bool write_observations(const char* id, const SatState& st) {
        const int ntype = st.ntype;
        const size_t start = out_.size();
        if (crx_ == 3) {
            out_.resize(start + 3 + 16 * static_cast<size_t>(ntype));
            char* o = &out_[start];
            std::memcpy(o, id, 3);
            o += 3;
            for (int k = 0; k < ntype; k++, o += 16) {
                if (!field(k, st, o)) return false;
            }
            // Blanks are trimmed from this record only, starting at its own offset in out_.
            out_.resize(start + rtrim(out_.data() + start, out_.size() - start));
            out_.push_back('\n');
            return true;
        }
        // Version 1 has five observations of 16 characters to a line. A line with nothing in it is
        // still written, so the number of lines per satellite stays fixed by the type count.
        for (int k0 = 0; k0 < ntype; k0 += 5) {
            const int k1 = ntype - k0 < 5 ? ntype : k0 + 5;
            const size_t at = out_.size();
            out_.resize(at + 16 * static_cast<size_t>(k1 - k0));
            char* o = &out_[at];
            for (int k = k0; k < k1; k++, o += 16) {
                if (!field(k, st, o)) return false;
            }
            out_.resize(at + rtrim(out_.data() + at, out_.size() - at));
            out_.push_back('\n');
        }
        return true;
    }

    bool field(int k, const SatState& st, char* o) {
        if (present_[k]) {
            if (!format_fixed(values_[k], 3, 14, o)) return fail("observation value out of range");
        } else {
            std::memset(o, ' ', 14);
        }
        // Flags are written even when the value is missing, since they are kept apart from the
        // arcs.
        o[14] = st.flags[2 * k];
        o[15] = st.flags[2 * k + 1];
        return true;
    }
};

}  // namespace

// Looks at the first line only, with the same label and version ranges as Decoder::header, so an
// input accepted here can still fail to decode.
int hatanaka_is_compact(const char* data, size_t size) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    const size_t n = nl ? static_cast<size_t>(nl - data) : size;
    if (!has_label(data, n, "CRINEX VERS   / TYPE")) return 0;
    const double version = std::atof(std::string(data, 20).c_str());
    return (version >= 1.0 && version < 2.0) || (version >= 3.0 && version < 4.0);
}

int hatanaka_decode(const char* data, size_t size, hatanaka_sink_t sink, void* user,
                    char* message) {
    if (message) message[0] = '\0';
    MemoryLines lines(data, size);
    Decoder decoder(&lines, sink, user, message);
    return decoder.run();
}

int hatanaka_decode_stream(hatanaka_source_t source, void* source_user, hatanaka_sink_t sink,
                           void* sink_user, char* message) {
    if (message) message[0] = '\0';
    StreamLines lines(source, source_user);
    Decoder decoder(&lines, sink, sink_user, message);
    return decoder.run();
}

namespace {

// The sink reports success as nonzero; a short write gives 0 and ends the decoding.
int write_to_file(const char* data, size_t size, void* user) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(user)) == size;
}

long read_from_file(char* buf, size_t size, void* user) {
    FILE* in = static_cast<FILE*>(user);
    const size_t got = std::fread(buf, 1, size, in);
    // Bytes read before an error are delivered first; the error is reported by the call that gets
    // nothing.
    return got == 0 && std::ferror(in) ? -1 : static_cast<long>(got);
}

}  // namespace

int hatanaka_decode_file(const char* infile, const char* outfile) {
    trace_log(3, "hatanaka_decode_file: file=%s\n", infile);
    FILE* in = fopen_input(infile);
    if (!in) {
        trace_log(2, "hatanaka_decode_file: cannot open %s: %s\n", infile, std::strerror(errno));
        return -1;
    }
    // The x asks for exclusive creation, so an existing file is refused rather than overwritten.
    FILE* out = fopen_utf8(outfile, "wbx");
    if (!out) {
        trace_log(2, "hatanaka_decode_file: cannot create %s: %s\n", outfile, std::strerror(errno));
        std::fclose(in);
        return -1;
    }
    char message[HATANAKA_MSG_LEN];
    int stat = hatanaka_decode_stream(read_from_file, in, write_to_file, out, message);
    std::fclose(in);
    // Buffered output may fail only at closing, so this result counts too. A message from the
    // decoder is kept, as stat is then already negative.
    if (std::fclose(out) != 0 && stat > 0) {
        std::snprintf(message, sizeof(message), "cannot write %s", outfile);
        stat = -1;
    }
    if (stat < 0) {
        remove_utf8(outfile);
        trace_log(2, "hatanaka_decode_file: compact rinex error %s: %s\n", infile, message);
        return -1;
    }
    return 1;
}
