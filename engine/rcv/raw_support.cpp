// Helpers shared by the receiver decoders (see raw_support.h).
#include "rcv/raw_support.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/bits.h"
#include "rinex/rinex_nav.h"  // qzss_fit_from_rinex: the engine's form of the QZSS fit flag
#include "stream/stream.h"

// A plain substring search: an option also matches inside a longer one, so a new option name must
// not contain an existing one unless both are meant.
bool raw_has_option(const rawctrl_t* raw, const char* option) {
    return std::strstr(raw->rcv_opt, option) != nullptr;
}

// Starts the message text afresh, while raw_label_append adds to it. Both do nothing when message
// text is switched off.
void raw_label(rawctrl_t* raw, const char* format, ...) {
    if (!raw->msg_text_on) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(raw->msg_type, sizeof raw->msg_type, format, args);
    va_end(args);
}

void raw_label_append(rawctrl_t* raw, const char* format, ...) {
    if (!raw->msg_text_on) return;
    const size_t used = std::strlen(raw->msg_type);
    // Stop when there is no room for one more character besides the terminator. Longer text is cut
    // off by vsnprintf, which is given just the space that remains.
    if (used + 1 >= sizeof raw->msg_type) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(raw->msg_type + used, sizeof raw->msg_type - used, format, args);
    va_end(args);
}

gnsstime_t raw_clock_gps() { return gnsstime_utc_to_gps(gnsstime_now()); }

float raw_to_float(double v) {
    // NaN, infinity and values beyond 3.4e38, just under the largest float, become 0, because
    // converting an out-of-range double to float is undefined.
    return std::isfinite(v) && std::fabs(v) <= 3.4e38 ? static_cast<float>(v) : 0.0f;
}

// Moves a time by whole weeks until it lies within half a week of `ref`. If t is 604800 s ahead,
// floor(907200 / 604800) = 1 week is taken off; several weeks are removed in one step.
gnsstime_t raw_near_week(gnsstime_t t, gnsstime_t ref) {
    const double dt = gnsstime_diff(t, ref);
    if (dt > 302400.0) return gnsstime_add(t, -604800.0 * std::floor((dt + 302400.0) / 604800.0));
    if (dt < -302400.0) return gnsstime_add(t, 604800.0 * std::floor((302400.0 - dt) / 604800.0));
    return t;
}

void raw_words_be(const uint8_t* p, int n, uint8_t* out) {
    for (int i = 0; i < n; i++) {
        // The word is loaded whole before any byte is written, so `out` may be the same buffer as
        // `p`. Bytes 44 33 22 11 become 11 22 33 44.
        const uint32_t w = le_u4(p + 4 * i);
        out[4 * i] = static_cast<uint8_t>(w >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(w >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(w >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(w);
    }
}

void raw_copy_bits(const uint8_t* src, int src_pos, uint8_t* dst, int dst_pos, int n) {
    while (n > 0) {
        // The bit readers handle at most 32 bits in one call, so 70 bits are moved as 32, 32 and
        // 6. The two positions advance together but need not share an alignment.
        const int len = n < 32 ? n : 32;
        write_bits_u(dst, dst_pos, len, read_bits_u(src, src_pos, len));
        src_pos += len;
        dst_pos += len;
        n -= len;
    }
}

// `text` must hold 3 * max + 1 characters: each byte takes two digits and a space. A count of zero
// or less gives an empty string.
char* raw_hex_text(const uint8_t* bytes, int n, char* text, int max) {
    if (n > max) n = max;
    for (int i = 0; i < n; i++) std::snprintf(text + 3 * i, 4, "%02X ", bytes[i]);
    text[n > 0 ? 3 * n : 0] = '\0';
    return text;
}

// Queues the first `n` bytes of a rejected frame to be read again, since a real frame may begin
// inside it. With base 3, n 28 and 40 bytes still waiting, the queue becomes bytes 3 to 68.
void raw_rescan(rawctrl_t* raw, int n, int base) {
    // Bytes still waiting lie above the rejected frame (they are read ahead
    // of where the frame was assembled): join them on behind it.
    const int waiting = raw->rescan_end - raw->rescan_pos;
    if (waiting > 0) std::memmove(raw->msg_buf + n, raw->msg_buf + raw->rescan_pos, waiting);
    // Reading restarts after the sync bytes; starting at 0 would find the same sync again and
    // reject the same frame forever.
    raw->rescan_pos = base;
    raw->rescan_end = n + (waiting > 0 ? waiting : 0);
    if (raw->rescan_end <= raw->rescan_pos) raw->rescan_pos = raw->rescan_end = 0;
    raw->msg_bytes = 0;
    std::memset(raw->msg_buf, 0, static_cast<size_t>(base));  // a fresh sync search
}

// Serves bytes queued by raw_rescan first, then tops up from the file or, without one, from the
// stream. Fewer than `n` bytes may be returned, and the callers treat a short count as end of data
// for now.
int raw_source::read(uint8_t* buff, int n) {
    if (n <= 0) return 0;
    int got = 0;
    if (raw && raw->rescan_end > raw->rescan_pos) {
        got = std::min(n, raw->rescan_end - raw->rescan_pos);
        // The destination is often msg_buf itself, so source and target can overlap; memcpy would
        // not be allowed here.
        std::memmove(buff, raw->msg_buf + raw->rescan_pos, static_cast<size_t>(got));
        raw->rescan_pos += got;
        if (raw->rescan_pos >= raw->rescan_end) raw->rescan_pos = raw->rescan_end = 0;
        if (got == n) return got;
    }
    if (fp) {
        const size_t more = std::fread(buff + got, 1, static_cast<size_t>(n - got), fp);
        // Clears the sticky end-of-file state, so that a later call can pick up data appended to
        // the file.
        if (more < static_cast<size_t>(n - got)) std::clearerr(fp);
        return got + static_cast<int>(more);
    }
    if (stream) {
        const int more = strread(stream, buff + got, n - got);
        return got + (more > 0 ? more : 0);
    }
    return got;
}

// Returns 1 with msg_bytes set to the sync length when a sync is found, RAW_EOF when data run out,
// and RAW_NONE after `limit` bytes without one, so a caller is not held up by endless noise.
int raw_seek_sync(rawctrl_t* raw, raw_source& src, int sync_len, bool (*is_sync)(const uint8_t*),
                  int limit) {
    for (int i = 0; i < limit; i++) {
        const int c = src.get();
        if (c < 0) return RAW_EOF;
        if (raw_shift_sync(raw, static_cast<uint8_t>(c), sync_len, is_sync)) {
            raw->msg_bytes = sync_len;
            return 1;
        }
    }
    return RAW_NONE;
}

namespace {

// The total length from the complete header; false (frame rejected) when
// the format refuses it or it exceeds the message buffer.
bool take_length(rawctrl_t* raw, const raw_framing& f) {
    raw->msg_len = f.total_length(raw);
    // A length below the header size would make the remaining byte count negative, and one above
    // the buffer would overrun it. On refusal just the header has arrived, so just the header is
    // rescanned.
    if (raw->msg_len >= f.header_len && raw->msg_len + f.trailer_len <= RAW_MSG_BYTES) return true;
    raw_rescan(raw, f.header_len, f.sync_len);
    return false;
}

int end_of_frame(rawctrl_t* raw, const raw_framing& f) {
    // Reset before decoding, so that the next byte starts a new sync search whatever the decoder
    // returns.
    raw->msg_bytes = 0;
    bool rejected = false;
    const int result = f.decode(raw, &rejected);
    // The rescan comes after decoding because it moves and clears parts of msg_buf, which the
    // decoder reads.
    if (rejected) raw_rescan(raw, raw->msg_len + f.trailer_len, f.sync_len);
    return result;
}

// Byte-wise counterpart of raw_read_frame: the same length check and the same ending, with the
// state held in msg_bytes between calls.
int frame_step(rawctrl_t* raw, uint8_t data, const raw_framing& f) {
    if (raw->msg_bytes == 0) {
        if (raw_shift_sync(raw, data, f.sync_len, f.is_sync)) raw->msg_bytes = f.sync_len;
        return RAW_NONE;
    }
    raw->msg_buf[raw->msg_bytes++] = data;
    if (raw->msg_bytes == f.header_len && !take_length(raw, f)) return RAW_ERROR;
    // The header test comes first because msg_len still belongs to the previous frame until
    // take_length has run.
    if (raw->msg_bytes < f.header_len || raw->msg_bytes < raw->msg_len + f.trailer_len) {
        return RAW_NONE;
    }
    return end_of_frame(raw, f);
}

}  // namespace

int raw_frame_byte_any(rawctrl_t* raw, uint8_t data, const raw_framing& framing) {
    return raw_input_byte(raw, data, framing.sync_len,
                          [&framing](rawctrl_t* r, uint8_t b) { return frame_step(r, b, framing); });
}

// Can be resumed: when data run out inside a frame, msg_bytes keeps what has arrived, and the next
// call continues with the header or the body instead of seeking a sync.
int raw_read_frame(rawctrl_t* raw, raw_source& src, const raw_framing& f) {
    if (raw->msg_bytes == 0) {
        const int found = raw_seek_sync(raw, src, f.sync_len, f.is_sync, f.sync_search);
        if (found != 1) return found;
    }
    if (raw->msg_bytes < f.header_len) {
        const int need = f.header_len - raw->msg_bytes;
        const int got = src.read(raw->msg_buf + raw->msg_bytes, need);
        raw->msg_bytes += got;
        if (got < need) return RAW_EOF;
        if (!take_length(raw, f)) return RAW_ERROR;
    }
    const int total = raw->msg_len + f.trailer_len;
    raw->msg_bytes += src.read(raw->msg_buf + raw->msg_bytes, total - raw->msg_bytes);
    if (raw->msg_bytes < total) {
        if (trace_enabled(4)) {
            trace_log(4, "raw_read_frame: bytes read=%d expected=%d\n", raw->msg_bytes, total);
        }
        return RAW_EOF;
    }
    return end_of_frame(raw, f);
}

// Feeds bytes to `step` until it reports something other than RAW_NONE, the data end, or `limit`
// bytes are used. Bytes after a result stay in the source for the next call.
int raw_feed_bytes(rawctrl_t* raw, raw_source& src, int limit, int (*step)(rawctrl_t*, uint8_t)) {
    for (int i = 0; i < limit; i++) {
        const int c = src.get();
        if (c < 0) return RAW_EOF;
        const int result = step(raw, static_cast<uint8_t>(c));
        if (result != RAW_NONE) return result;
    }
    return RAW_NONE;
}

raw_cmd_words::raw_cmd_words(const char* text) {
    // A null text counts as empty and text beyond MAX_TEXT is cut. strncpy leaves such a text
    // unterminated, hence the next line.
    std::strncpy(text_, text ? text : "", MAX_TEXT);
    text_[MAX_TEXT] = '\0';
    char* save = nullptr;
    // strtok_r cuts text_ in place and the words point into it, so they live no longer than this
    // object. Runs of spaces give no empty words, and words past MAX_WORDS are dropped.
    for (char* p = strtok_r(text_, " ", &save); p && count_ < MAX_WORDS;
         p = strtok_r(nullptr, " ", &save)) {
        words_[count_++] = p;
    }
}

// A non-null result means the satellite has a slot, not that an ephemeris was ever stored there.
// The slot index is sat - 1.
const kepleph_t* raw_stored_eph(const rawctrl_t* raw, int sat) {
    const navdata_t& nav = raw->nav_data;
    return nav.eph && sat >= 1 && sat <= nav.n ? &nav.eph[sat - 1] : nullptr;
}

// GLONASS has its own table indexed by slot number, so the satellite number is converted first and
// other systems are refused.
const gloeph_t* raw_stored_geph(const rawctrl_t* raw, int sat) {
    int slot = 0;
    if (sat_to_system(sat, &slot) != SYS_GLO) return nullptr;
    const navdata_t& nav = raw->nav_data;
    return nav.geph && slot >= 1 && slot <= nav.ng ? &nav.geph[slot - 1] : nullptr;
}

// Common end of the ephemeris decoders. An unstorable satellite is an error even when `unchanged`
// is set; a repeat gives RAW_NONE unless -EPHALL asks for each one. eph_sat tells the caller which
// slot was written.
int raw_store_eph(rawctrl_t* raw, const kepleph_t& eph, bool unchanged) {
    if (!raw_stored_eph(raw, eph.sat)) {
        trace_log(2, "raw ephemeris satellite error: sat=%d\n", eph.sat);
        return RAW_ERROR;
    }
    if (unchanged && !raw_has_option(raw, "-EPHALL")) return RAW_NONE;
    raw->nav_data.eph[eph.sat - 1] = eph;
    raw->eph_sat = eph.sat;
    return RAW_EPH;
}

int raw_store_geph(rawctrl_t* raw, const gloeph_t& geph, bool unchanged) {
    if (!raw_stored_geph(raw, geph.sat)) {
        trace_log(2, "raw glonass ephemeris satellite error: sat=%d\n", geph.sat);
        return RAW_ERROR;
    }
    if (unchanged && !raw_has_option(raw, "-EPHALL")) return RAW_NONE;
    int slot = 0;
    sat_to_system(geph.sat, &slot);
    raw->nav_data.geph[slot - 1] = geph;
    raw->eph_sat = geph.sat;
    return RAW_EPH;
}

int raw_store_seph(rawctrl_t* raw, const sbaseph_t& seph) {
    int prn = 0;
    sat_to_system(seph.sat, &prn);
    // The caller must pass an SBAS satellite whose table is allocated, as the index is taken from
    // its number without a check.
    sbaseph_t& stored = raw->nav_data.seph[prn - MIN_PRN_SBS];
    if (!raw_has_option(raw, "-EPHALL") && std::fabs(gnsstime_diff(stored.t0, seph.t0)) < 1.0 &&
        stored.ura == seph.ura) {
        return RAW_NONE;
    }
    stored = seph;
    raw->eph_sat = seph.sat;
    return RAW_EPH;
}

int raw_sbas_message(rawctrl_t* raw, int prn, uint32_t tow, const uint8_t* bits) {
    int week = 0;
    if (!raw_time_unset(raw)) {
        const double now = gnsstime_to_gpsweek(raw->msg_time, &week);
        // The message has no week, so the one nearest the receiver time is used: with now at
        // 604790 and tow 5, the message belongs to the next week. Without a receiver time the week
        // stays 0.
        if (tow < now - 302400.0) week++;
        else if (tow > now + 302400.0) week--;
    }
    sbasframe_t& msg = raw->sbas_msg;
    msg.prn = prn;
    msg.tow = static_cast<int32_t>(tow);
    msg.week = week;
    std::memcpy(msg.msg, bits, SBAS_MSG_BYTES);
    // An SBAS message without its parity is 226 bits, which leaves two bits in the last byte; the
    // rest are cleared so that equal messages compare equal.
    msg.msg[SBAS_MSG_BYTES - 1] &= 0xC0;
    return RAW_SBAS;
}

uint8_t* raw_lnav_subframe(rawctrl_t* raw, int sat, int id) {
    // Satellite and subframe numbers count from 1 and are not checked here. The subframes of a
    // satellite lie one after another in its frame buffer.
    return raw->frame_buf[sat - 1] + (id - 1) * RAW_LNAV_SUBFRAME_BYTES;
}

// Packs ten words into 30 bytes. The data must sit in the low 24 bits, with parity already
// removed: 0x008B1234 gives 8B 12 34, and the top byte is ignored.
void raw_pack_lnav_words(const uint32_t* words, uint8_t* subframe) {
    for (int i = 0; i < 10; i++) {
        subframe[3 * i] = static_cast<uint8_t>(words[i] >> 16);
        subframe[3 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        subframe[3 * i + 2] = static_cast<uint8_t>(words[i]);
    }
}

bool lnav_ephemeris(const uint8_t* sub1, const uint8_t* sub2, const uint8_t* sub3, int sat,
                    kepleph_t* eph) {
    *eph = kepleph_t{};
    // decodefrm returns the id it found, so this also proves that each buffer holds the expected
    // subframe. On failure *eph may be partly filled and must not be used.
    if (decodefrm(sub1, eph, nullptr, nullptr, nullptr, nullptr) != 1 ||
        decodefrm(sub2, eph, nullptr, nullptr, nullptr, nullptr) != 2 ||
        decodefrm(sub3, eph, nullptr, nullptr, nullptr, nullptr) != 3) {
        return false;
    }
    eph->sat = sat;
    // QZSS records keep the fit-interval flag in the engine's one form.
    if (sat_to_system(sat, nullptr) == SYS_QZS) {
        // The decoded fit is first turned back into the flag, 1 for 0.0 and 0 otherwise, and then
        // passed through the conversion that RINEX input uses.
        eph->fit = qzss_fit_from_rinex(eph->fit == 0.0 ? 1 : 0);
    }
    return true;
}

int decode_ephem(rawctrl_t* raw, int sat) {
    trace_log(4, "decode_ephem: sat=%2d\n", sat);
    kepleph_t eph;
    if (!lnav_ephemeris(raw_lnav_subframe(raw, sat, 1), raw_lnav_subframe(raw, sat, 2),
                        raw_lnav_subframe(raw, sat, 3), sat, &eph)) {
        return RAW_NONE;
    }
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // Both issue numbers must match for a repeat, for GPS as well as QZSS, which is stricter than
    // lnav_log is for GPS.
    const bool unchanged = stored && stored->iode == eph.iode && stored->iodc == eph.iodc;
    return raw_store_eph(raw, eph, unchanged);
}

void raw_expand_utc_week(const rawctrl_t* raw, double* utc) {
    // A value of 256 or more is already a full week number, so a second call leaves it alone.
    if (utc[3] >= 256.0) return;
    int week = 0;
    gnsstime_to_gpsweek(raw_time_unset(raw) ? raw_clock_gps() : raw->msg_time, &week);
    // Puts the 8-bit week into the current block of 256 and then into the nearest one. For week
    // 2050 and a received 250, 2048 + 250 = 2298 lies more than 128 above, so the result is 2042.
    double w = week - (week % 256) + utc[3];
    if (w < week - 128) w += 256;
    else if (w > week + 128) w -= 256;
    utc[3] = w;
}

namespace {

// Ionosphere and UTC parameters of the satellite's own system (GPS or
// QZSS); null for other systems.
bool system_ion_utc(rawctrl_t* raw, int sat, double** ion, double** utc) {
    const int sys = sat_to_system(sat, nullptr);
    if (sys == SYS_GPS) {
        *ion = raw->nav_data.ion_gps;
        *utc = raw->nav_data.utc_gps;
        return true;
    }
    if (sys == SYS_QZS) {
        *ion = raw->nav_data.ion_qzs;
        *utc = raw->nav_data.utc_qzs;
        return true;
    }
    return false;
}

}  // namespace

int decode_alm1(rawctrl_t* raw, int sat) {
    trace_log(4, "decode_alm1 : sat=%2d\n", sat);
    double *ion = nullptr, *utc = nullptr;
    if (!system_ion_utc(raw, sat, &ion, &utc)) return RAW_NONE;
    const uint8_t* sub = raw_lnav_subframe(raw, sat, 4);
    // The subframe is decoded whatever page it holds, so almanacs are stored even when the page
    // test below ends with RAW_NONE.
    decodefrm(sub, nullptr, raw->nav_data.alm, ion, utc, &raw->nav_data.leaps);
    // Only page 18 (SV id 56; data id 1, QZSS 3) carries the ionosphere and
    // UTC parameters; the other pages are almanacs and health.
    const int dataid = static_cast<int>(read_bits_u(sub, 48, 2));
    const int svid = static_cast<int>(read_bits_u(sub, 50, 6));
    const int own_dataid = sat_to_system(sat, nullptr) == SYS_QZS ? 3 : 1;
    if (svid != 56 || dataid != own_dataid) return RAW_NONE;
    // Must follow decodefrm, which delivers the week in its short form.
    raw_expand_utc_week(raw, utc);
    return RAW_IONUTC;
}

int decode_alm2(rawctrl_t* raw, int sat) {
    trace_log(4, "decode_alm2 : sat=%2d\n", sat);
    const int sys = sat_to_system(sat, nullptr);
    if (sys == SYS_GPS) {
        decodefrm(raw_lnav_subframe(raw, sat, 5), nullptr, raw->nav_data.alm, nullptr, nullptr,
                  nullptr);
    } else if (sys == SYS_QZS) {
        // For QZSS, subframe 5 may also bring ionosphere and UTC values, so the destinations are
        // passed along and the week is expanded. GPS passes null for them. Either way the result
        // is RAW_NONE.
        double *ion = nullptr, *utc = nullptr;
        system_ion_utc(raw, sat, &ion, &utc);
        decodefrm(raw_lnav_subframe(raw, sat, 5), nullptr, raw->nav_data.alm, ion, utc,
                  &raw->nav_data.leaps);
        raw_expand_utc_week(raw, utc);
    }
    return RAW_NONE;
}
