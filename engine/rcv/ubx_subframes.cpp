// UBX navigation subframes (RXM-SFRB, RXM-SFRBX, TRK-SFRBX) and the
// per-system handlers that assemble them into ephemerides, almanacs,
// ionosphere/UTC parameters and SBAS messages.
#include <cstring>

#include "common/bits.h"
#include "nav/sbas.h"
#include "rcv/ubx_internal.h"

using namespace ubx;

namespace {

// Where a subframe message keeps its data words: payload offset of the
// first word (RXM-SFRBX 8, TRK-SFRBX 13), and the frequency byte (GLONASS).
// RXM-SFRBX also names the signal and the number of words it carries
// (-1 where the message does not).
struct subframe_msg {
    int sys;
    int sat;
    int prn;
    int offset;
    int freq;
    int sigid = -1;
    int words = -1;
};

const uint8_t* word_ptr(const rawctrl_t* raw, const subframe_msg& m, int i) {
    return payload(raw) + m.offset + 4 * i;
}

// n data words, each written most significant byte first.
void words_big_endian(const rawctrl_t* raw, const subframe_msg& m, int n, uint8_t* out) {
    raw_words_be(word_ptr(raw, m, 0), n, out);
}

// The message holds the n words a handler reads and the words it announces
// (header, payload up to the words and checksum).
bool length_ok(const rawctrl_t* raw, const subframe_msg& m, int n) {
    const int words = m.words > n ? m.words : n;
    if (raw->msg_len >= m.offset + 4 * words + FRAME_EXTRA) return true;
    trace_log(2, "ubx rawsfrbx length error: sat=%d len=%d\n", m.sat, raw->msg_len);
    return false;
}

// A page of a kind the handler does not read (another message type of the
// system, announced by its signal or its number of words): passed over.
bool unsupported_page(const subframe_msg& m, const char* kind, bool supported) {
    if (supported) return false;
    trace_log(3, "ubx rawsfrbx %s page not supported: sat=%2d sigid=%d words=%d\n", kind, m.sat,
              m.sigid, m.words);
    return true;
}

bool words_unknown_or(const subframe_msg& m, int n) { return m.words < 0 || m.words == n; }

int lnav_after_save(rawctrl_t* raw, int sat, int id) {
    switch (id) {
    case 3: return decode_ephem(raw, sat);
    case 4: return decode_alm1(raw, sat);
    case 5: return decode_alm2(raw, sat);
    default: return RAW_NONE;
    }
}

int decode_lnav(rawctrl_t* raw, const subframe_msg& m) {
    if (unsupported_page(m, "lnav", words_unknown_or(m, 10))) return RAW_NONE;
    if (!length_ok(raw, m, 10)) return RAW_ERROR;
    if ((le_u4(word_ptr(raw, m, 0)) >> 24) == 0x8B) {
        trace_log(3, "ubx rawsfrbx cnav not supported sat=%d prn=%d\n", m.sat, m.prn);
        return RAW_NONE;
    }
    uint32_t words[10];
    for (int i = 0; i < 10; i++) words[i] = (le_u4(word_ptr(raw, m, i)) >> 6) & 0xFFFFFF;
    const int id = static_cast<int>((words[1] >> 2) & 7);
    if (id < 1 || id > 5) {
        trace_log(2, "ubx rawsfrbx subfrm id error: sat=%2d id=%d len=%d\n", m.sat, id,
                  raw->msg_len);
        return RAW_ERROR;
    }
    raw_pack_lnav_words(words, raw_lnav_subframe(raw, m.sat, id));
    return lnav_after_save(raw, m.sat, id);
}

int decode_snav(rawctrl_t* raw, const subframe_msg& m) {
    if (unsupported_page(m, "snav", words_unknown_or(m, 8))) return RAW_NONE;
    if (raw->msg_len < m.offset + 4 * (m.words > 8 ? m.words : 8) + FRAME_EXTRA) {
        trace_log(2, "ubx rawsfrbx snav length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    uint8_t bytes[32];
    words_big_endian(raw, m, 8, bytes);
    int week = 0;
    const double tow = gnsstime_to_gpsweek(gnsstime_add(raw->msg_time, -1.0), &week);
    raw->sbas_msg.week = week;
    raw->sbas_msg.tow = static_cast<int>(tow);
    raw->sbas_msg.prn = m.prn;
    std::memcpy(raw->sbas_msg.msg, bytes, SBAS_MSG_BYTES - 1);
    raw->sbas_msg.msg[SBAS_MSG_BYTES - 1] = bytes[SBAS_MSG_BYTES - 1] & 0xC0;
    return RAW_SBAS;
}

int decode_gnav(rawctrl_t* raw, const subframe_msg& m) {
    if (unsupported_page(m, "gnav", words_unknown_or(m, 4))) return RAW_NONE;
    if (raw->msg_len < m.offset + 4 * (m.words > 4 ? m.words : 4) + FRAME_EXTRA) {
        trace_log(2, "ubx rawsfrbx gnav length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    uint8_t str[16];
    words_big_endian(raw, m, 4, str);
    if (!check_glostr(str)) {
        trace_log(2, "ubx rawsfrbx glo string hamming error: sat=%2d\n", m.sat);
        return RAW_ERROR;
    }
    const int number = static_cast<int>(read_bits_u(str, 1, 4));
    if (number < 1 || number > 15) {
        trace_log(2, "ubx rawsfrbx glo string no error: sat=%2d\n", m.sat);
        return RAW_ERROR;
    }
    uint8_t* fb = raw->frame_buf[m.sat - 1];
    // A new frame: strings 1..4 of the last one no longer belong to it.
    if (fb[RAW_GLO_FRAME_ID_BYTE] != str[12] || fb[RAW_GLO_FRAME_ID_BYTE + 1] != str[13]) {
        std::memset(fb, 0, 4 * RAW_GLO_STRING_BYTES);
        fb[RAW_GLO_FRAME_ID_BYTE] = str[12];
        fb[RAW_GLO_FRAME_ID_BYTE + 1] = str[13];
    }
    std::memcpy(fb + (number - 1) * RAW_GLO_STRING_BYTES, str, RAW_GLO_STRING_BYTES);
    if (number != 4) return RAW_NONE;

    gloeph_t geph{};
    geph.tof = raw->msg_time;
    if (!decode_glostr(fb, &geph) || geph.sat != m.sat) return RAW_NONE;
    geph.frq = m.freq - 7;
    const gloeph_t* stored = raw_stored_geph(raw, m.sat);
    return raw_store_geph(raw, geph, stored && stored->iode == geph.iode);
}

int decode_enav(rawctrl_t* raw, const subframe_msg& m) {
    // I/NAV pages come on E1-B (signals 0, 1) and E5b (5, 6) in eight words,
    // some receivers add a ninth; F/NAV (E5a) and E6 pages are not read.
    const bool inav = (m.sigid <= 1 || m.sigid == 5 || m.sigid == 6) &&
                      (m.words < 0 || m.words == 8 || m.words == 9);
    if (unsupported_page(m, "gal", inav)) return RAW_NONE;
    if (!length_ok(raw, m, 8)) return RAW_ERROR;
    uint8_t page[32];
    words_big_endian(raw, m, 8, page);
    const uint8_t* even = page;
    const uint8_t* odd = page + 16;
    if (read_bits_u(even, 1, 1) || read_bits_u(odd, 1, 1)) return RAW_NONE;  // alert page
    if (read_bits_u(even, 0, 1) != 0 || read_bits_u(odd, 0, 1) != 1) {
        trace_log(2, "ubx rawsfrbx gal page even/odd error: sat=%2d\n", m.sat);
        return RAW_ERROR;
    }
    // CRC-24Q over 4 zero bits, even part bits 0..113 and odd part bits 0..81.
    uint8_t crc_data[25] = {};
    raw_copy_bits(even, 0, crc_data, 4, 114);
    raw_copy_bits(odd, 0, crc_data, 118, 82);
    if (vav_crc24q(crc_data, 25) != read_bits_u(odd, 82, 24)) {
        trace_log(2, "ubx rawsfrbx gal page crc error: sat=%2d\n", m.sat);
        return RAW_ERROR;
    }
    const int type = static_cast<int>(read_bits_u(even, 2, 6));
    if (type > 6) return RAW_NONE;
    uint8_t* fb = raw->frame_buf[m.sat - 1];
    if (type == 2) fb[RAW_GAL_MASK_BYTE] = 0;
    uint8_t* word = fb + type * RAW_GAL_WORD_BYTES;
    std::memset(word, 0, RAW_GAL_WORD_BYTES);
    raw_copy_bits(even, 2, word, 0, 112);
    raw_copy_bits(odd, 2, word, 112, 16);
    fb[RAW_GAL_MASK_BYTE] |= static_cast<uint8_t>(1u << type);
    if (fb[RAW_GAL_MASK_BYTE] != 0x7F || raw_has_option(raw, "-GALFNAV")) return RAW_NONE;

    kepleph_t eph{};
    if (!decode_gal_inav(fb, &eph)) return RAW_NONE;
    if (eph.sat != m.sat) {
        trace_log(2, "ubx rawsfrbx gal svid error: sat=%2d %2d\n", m.sat, eph.sat);
        return RAW_ERROR;
    }
    const kepleph_t* stored = raw_stored_eph(raw, m.sat);
    const bool unchanged = stored && stored->iode == eph.iode &&
                           gnsstime_diff(stored->toe, eph.toe) == 0.0 &&
                           gnsstime_diff(stored->toc, eph.toc) == 0.0;
    return raw_store_eph(raw, eph, unchanged);
}

int decode_cnav(rawctrl_t* raw, const subframe_msg& m) {
    // D1 and D2 subframes: ten words; the B-CNAV messages of B1C, B2a and
    // B2b come in other lengths and are not read.
    if (unsupported_page(m, "bds", words_unknown_or(m, 10))) return RAW_NONE;
    if (!length_ok(raw, m, 10)) return RAW_ERROR;
    uint32_t words[10];
    for (int i = 0; i < 10; i++) words[i] = le_u4(word_ptr(raw, m, i)) & 0x3FFFFFFF;
    const int id = static_cast<int>((words[0] >> 12) & 7);
    if (id < 1 || id > 5) {
        trace_log(2, "ubx rawsfrbx subfrm id error: sat=%2d\n", m.sat);
        return RAW_ERROR;
    }
    uint8_t* fb = raw->frame_buf[m.sat - 1];
    const bool geo = m.prn <= 5 || m.prn >= 59;  // D2 message
    int slot;
    if (geo) {
        if (id != 1) return RAW_NONE;
        slot = static_cast<int>((words[1] >> 14) & 0xF);  // page number
        if (slot < 1 || slot > 10) {
            trace_log(2, "ubx rawsfrbx page number error: sat=%2d\n", m.sat);
            return RAW_ERROR;
        }
    } else {
        slot = id;
    }
    uint8_t* part = fb + (slot - 1) * RAW_BDS_SUBFRAME_BYTES;
    std::memset(part, 0, RAW_BDS_SUBFRAME_BYTES);
    for (int i = 0; i < 10; i++) write_bits_u(part, 30 * i, 30, words[i]);

    kepleph_t eph{};
    if (geo ? slot != 10 || !decode_bds_d2(fb, &eph) : slot != 3 || !decode_bds_d1(fb, &eph)) {
        return RAW_NONE;
    }
    eph.sat = m.sat;
    const kepleph_t* stored = raw_stored_eph(raw, m.sat);
    const bool unchanged = stored && gnsstime_diff(stored->toe, eph.toe) == 0.0 &&
                           stored->iode == eph.iode && stored->iodc == eph.iodc;
    return raw_store_eph(raw, eph, unchanged);
}

int decode_subframe(rawctrl_t* raw, const subframe_msg& m) {
    switch (m.sys) {
    case SYS_GPS:
    case SYS_QZS: return decode_lnav(raw, m);
    case SYS_SBS: return decode_snav(raw, m);
    case SYS_GLO: return decode_gnav(raw, m);
    case SYS_GAL: return decode_enav(raw, m);
    case SYS_CMP: return decode_cnav(raw, m);
    default: return RAW_NONE;
    }
}

// The header of a subframe message: system and satellite from the GNSS and
// satellite identifiers at gnss_at and sv_at, the frequency byte at freq_at.
// RAW_NONE when the message is to be decoded (m filled), else its result.
int subframe_header(rawctrl_t* raw, const char* name, int gnss_at, int sv_at, int freq_at,
                    int offset, bool skip_unknown_glonass, subframe_msg* m) {
    const uint8_t* p = payload(raw);
    if (raw->msg_len < offset + FRAME_EXTRA) {
        trace_log(2, "ubx %s length error: len=%d\n", name, raw->msg_len);
        return RAW_ERROR;
    }
    const int gnss = p[gnss_at], svid = p[sv_at];
    m->sys = system_of(gnss);
    if (!m->sys) {
        trace_log(2, "ubx %s sys id error: sys=%d\n", name, gnss);
        return RAW_ERROR;
    }
    m->prn = m->sys == SYS_QZS ? svid + 192 : svid;
    m->sat = satellite_of(m->sys, svid);
    if (!m->sat) {
        if (skip_unknown_glonass && m->sys == SYS_GLO && svid == 255) return RAW_NONE;
        trace_log(2, "ubx %s sat number error: sys=%d prn=%d\n", name, gnss, svid);
        return RAW_ERROR;
    }
    m->offset = offset;
    m->freq = p[freq_at];
    return RAW_NONE;
}

}  // namespace

namespace ubx {

int decode_rxmsfrbx(rawctrl_t* raw) {
    trace_log(4, "decode_rxmsfrbx: len=%d\n", raw->msg_len);
    const uint8_t* p = payload(raw);
    raw_label(raw, "UBX RXM-SFRBX (%4d): sys=%d prn=%3d", raw->msg_len, p[0], p[1]);
    subframe_msg m{};
    const int r = subframe_header(raw, "rxmsfrbx", 0, 1, 3, 8, true, &m);
    if (r != RAW_NONE || !m.sat) return r;
    m.sigid = p[2];
    m.words = p[4];
    return decode_subframe(raw, m);
}

int decode_trksfrbx(rawctrl_t* raw) {
    trace_log(4, "decode_trksfrbx: len=%d\n", raw->msg_len);
    const uint8_t* p = payload(raw);
    raw_label(raw, "UBX TRK-SFRBX (%4d): sys=%d prn=%3d", raw->msg_len, p[1], p[2]);
    subframe_msg m{};
    const int r = subframe_header(raw, "trksfrbx", 1, 2, 4, 13, false, &m);
    return r != RAW_NONE || !m.sat ? r : decode_subframe(raw, m);
}

int decode_rxmsfrb(rawctrl_t* raw) {
    trace_log(4, "decode_rxmsfrb: len=%d\n", raw->msg_len);
    const uint8_t* p = payload(raw);
    raw_label(raw, "UBX RXM-SFRB  (%4d): prn=%2d", raw->msg_len, p[1]);
    // Channel, PRN and ten 32-bit words: 42 payload bytes.
    if (raw->msg_len < 42 + FRAME_EXTRA) {
        trace_log(2, "ubx rxmsfrb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int prn = p[1];
    const int sys = prn < 120 ? SYS_GPS : SYS_SBS;
    const int sat = sat_from_system(sys, prn);
    if (!sat) {
        trace_log(2, "ubx rxmsfrb satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    uint32_t words[10];
    for (int i = 0; i < 10; i++) words[i] = le_u4(p + 2 + 4 * i);
    if (sys == SYS_SBS) {
        return sbsdecodemsg(raw->msg_time, prn, words, &raw->sbas_msg) ? RAW_SBAS : RAW_NONE;
    }
    // save_subfrm: the subframe id from the second word, the 24 data bits of
    // each word into the satellite's slot.
    const int id = static_cast<int>((words[1] >> 2) & 7);
    trace_log(4, "save_subfrm: sat=%2d id=%d\n", sat, id);
    if (id < 1 || id > 5) return RAW_NONE;
    for (uint32_t& w : words) w &= 0xFFFFFF;
    raw_pack_lnav_words(words, raw_lnav_subframe(raw, sat, id));
    return lnav_after_save(raw, sat, id);
}

}  // namespace ubx
