// Small writers of receiver messages for the tests, the fuzz target and the
// benchmark: frames of the NovAtel OEM4 and OEM3, Septentrio SBF, BINEX and
// Trimble (RT17, CMR) formats with their checksums written here from the
// formats' published definitions, the observation epochs of a RINEX file,
// and observation messages built from those epochs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "rinex/rinex.h"

namespace rcvtest {

// ---- byte writers ----

// Little-endian fields.
struct Le {
    std::string bytes;
    Le& u1(unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        return *this;
    }
    Le& u2(unsigned v) { return u1(v).u1(v >> 8); }
    Le& u4(uint32_t v) { return u2(v & 0xFFFF).u2(v >> 16); }
    Le& i4(int32_t v) { return u4(static_cast<uint32_t>(v)); }
    Le& i8(int64_t v) {
        return u4(static_cast<uint32_t>(v)).u4(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    }
    Le& r4(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u4(u);
    }
    Le& r8(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        return u4(static_cast<uint32_t>(u)).u4(static_cast<uint32_t>(u >> 32));
    }
    Le& zeros(size_t n) {
        bytes.append(n, '\0');
        return *this;
    }
    Le& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Pads with zeros up to `size` bytes.
    Le& to(size_t size) {
        if (bytes.size() < size) bytes.append(size - bytes.size(), '\0');
        return *this;
    }
};

// Big-endian fields.
struct Be {
    std::string bytes;
    Be& u1(unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        return *this;
    }
    Be& u2(unsigned v) { return u1(v >> 8).u1(v); }
    Be& u3(uint32_t v) { return u1(v >> 16).u1(v >> 8).u1(v); }
    Be& u4(uint32_t v) { return u2(v >> 16).u2(v & 0xFFFF); }
    Be& i4(int32_t v) { return u4(static_cast<uint32_t>(v)); }
    Be& r4(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u4(u);
    }
    Be& r8(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        return u4(static_cast<uint32_t>(u >> 32)).u4(static_cast<uint32_t>(u));
    }
    Be& zeros(size_t n) {
        bytes.append(n, '\0');
        return *this;
    }
    Be& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    Be& to(size_t size) {
        if (bytes.size() < size) bytes.append(size - bytes.size(), '\0');
        return *this;
    }
};

inline uint8_t byte_at(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

// ---- checksums, bit by bit from their definitions ----

// NovAtel CRC-32: reflected polynomial 0xEDB88320, initial value 0, no final inversion.
inline uint32_t novatel_crc32(const std::string& s) {
    uint32_t crc = 0;
    for (char c : s) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// CRC-16-CCITT: polynomial 0x1021, initial value 0 (SBF, BINEX).
inline uint16_t ccitt_crc16(const std::string& s, size_t from, size_t to) {
    uint16_t crc = 0;
    for (size_t i = from; i < to; i++) {
        crc ^= static_cast<uint16_t>(byte_at(s, i) << 8);
        for (int k = 0; k < 8; k++) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// ---- frames ----

// OEM4 binary frame: sync, 28-byte header (message id, message type, body
// length, GPS week, milliseconds of week), body and CRC-32.
inline std::string oem4_frame(int id, const std::string& body, int week, double tow,
                              int msg_type = 0) {
    Le h;
    h.u1(0xAA).u1(0x44).u1(0x12).u1(28);
    h.u2(id).u1(msg_type).u1(0).u2(static_cast<unsigned>(body.size())).u2(0).u1(0).u1(180);
    h.u2(week).u4(static_cast<uint32_t>(std::llround(tow * 1000.0))).u4(0).u2(0).u2(0);
    std::string f = h.bytes + body;
    Le crc;
    crc.u4(novatel_crc32(f));
    return f + crc.bytes;
}

// OEM3 frame: sync, checksum byte, message id, total length, body; the
// checksum byte makes the exclusive OR of the whole message 0.
inline std::string oem3_frame(int id, const std::string& body) {
    Le h;
    h.u1(0xAA).u1(0x44).u1(0x11).u1(0).u4(id).u4(static_cast<uint32_t>(12 + body.size()));
    std::string f = h.bytes + body;
    uint8_t x = 0;
    for (char c : f) x ^= static_cast<uint8_t>(c);
    f[3] = static_cast<char>(x);
    return f;
}

// SBF block: sync "$@", CRC, id (number, revision), length, and the body
// from byte 8 (time of week, week, ...), padded to a multiple of 4 bytes
// unless `pad` is false.
inline std::string sbf_block(int number, const std::string& body, int revision = 0, bool pad = true) {
    std::string b = body;
    while (pad && (8 + b.size()) % 4) b += '\0';
    Le h;
    h.u1('$').u1('@').u2(0).u2(number | (revision << 13)).u2(static_cast<unsigned>(8 + b.size()));
    std::string f = h.bytes + b;
    const uint16_t crc = ccitt_crc16(f, 4, f.size());
    f[2] = static_cast<char>(crc & 0xFF);
    f[3] = static_cast<char>(crc >> 8);
    return f;
}

// BINEX unsigned variable-length integer (1-4 bytes, most significant first).
inline std::string binex_ubnxi(uint32_t v) {
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x4000) {
        s += static_cast<char>(0x80 | (v >> 7));
        s += static_cast<char>(v & 0x7F);
    } else if (v < 0x200000) {
        s += static_cast<char>(0x80 | (v >> 14));
        s += static_cast<char>(0x80 | ((v >> 7) & 0x7F));
        s += static_cast<char>(v & 0x7F);
    } else {
        s += static_cast<char>(0x80 | (v >> 22));
        s += static_cast<char>(0x80 | ((v >> 15) & 0x7F));
        s += static_cast<char>(0x80 | ((v >> 8) & 0x7F));
        s += static_cast<char>(v & 0xFF);
    }
    return s;
}

// BINEX big-endian forward record: sync 0xE2, record id, length, message and
// its checksum over id .. message end: XOR for records of at most 128 bytes
// before the checksum, else the CRC-16-CCITT, big-endian.
inline std::string binex_record(int id, const std::string& message) {
    std::string f;
    f += '\xE2';
    f += static_cast<char>(id);
    f += binex_ubnxi(static_cast<uint32_t>(message.size()));
    f += message;
    if (f.size() <= 128) {
        uint8_t x = 0;
        for (size_t i = 1; i < f.size(); i++) x ^= byte_at(f, i);
        f += static_cast<char>(x);
    } else {
        const uint16_t crc = ccitt_crc16(f, 1, f.size());
        f += static_cast<char>(crc >> 8);
        f += static_cast<char>(crc & 0xFF);
    }
    return f;
}

// Trimble packet (RT17, GSOF, CMR): STX, status, type, length, data,
// checksum (status + type + length + data) mod 256, ETX.
inline std::string trimble_packet(int type, const std::string& data, int status = 0) {
    std::string f;
    f += '\x02';
    f += static_cast<char>(status);
    f += static_cast<char>(type);
    f += static_cast<char>(data.size());
    f += data;
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); i++) sum += byte_at(f, i);
    f += static_cast<char>(sum & 0xFF);
    f += '\x03';
    return f;
}

// ---- RINEX epochs ----

struct Epoch {
    gnsstime_t time{};
    std::vector<satobs_t> obs;
};

// The first `count` epochs of an observation file (all with count 0).
inline std::vector<Epoch> rinex_epochs(const std::string& path, int count) {
    std::vector<Epoch> epochs;
    obsset_t set{};
    if (readrnx(path.c_str(), 1, "", &set, nullptr, nullptr) != 1) return epochs;
    sortobs(&set);
    for (int i = 0; i < set.n; i++) {
        const satobs_t& o = set.data[i];
        if (epochs.empty() || std::fabs(gnsstime_diff(o.time, epochs.back().time)) > 1e-3) {
            if (count > 0 && static_cast<int>(epochs.size()) == count) break;
            epochs.push_back(Epoch{o.time, {}});
        }
        epochs.back().obs.push_back(o);
    }
    free_obsset(&set);
    return epochs;
}

inline int prn_of(int sat) {
    int prn = 0;
    sat_to_system(sat, &prn);
    return prn;
}

inline double gps_tow(gnsstime_t t, int* week) { return gnsstime_to_gpsweek(t, week); }

// ---- observation messages of GPS L1/L2 epochs (slot 0 L1 C/A, slot 1 L2 P) ----

// NovAtel tracking-status word of a GPS signal (system 0): phase, parity and
// code locked, signal type `sigtype`.
inline uint32_t novatel_status(int sys_field, int sigtype, bool parity = true) {
    return 4u | (1u << 10) | ((parity ? 1u : 0u) << 11) | (1u << 12) |
           (static_cast<uint32_t>(sys_field) << 16) | (static_cast<uint32_t>(sigtype) << 21);
}

// Phase count of a compressed record: -L wrapped into +-2^23 cycles.
inline double wrapped_count(double L) {
    double c = -L;
    return c - 8388608.0 * std::floor(c / 8388608.0 + 0.5);
}

// C/N0 field of a compressed record: 5 bits of dB-Hz above 20 (20..51 dB-Hz).
inline unsigned compressed_cn0(int snr) {
    const long v = std::lround(snr / 4.0) - 20;
    return static_cast<unsigned>(v < 0 ? 0 : v > 31 ? 31 : v);
}

// OEM4 RANGEB body of an epoch: L1 C/A (type 0) and L2 P(Y) (type 9) of
// each GPS satellite with the given lock time.
inline std::string oem4_range_body(const Epoch& e, double lock, int prn_offset = 0) {
    Le records;
    int n = 0;
    for (const satobs_t& o : e.obs) {
        for (int slot = 0; slot < 2; slot++) {
            if (o.P[slot] == 0.0) continue;
            records.u2(prn_of(o.sat) + prn_offset).u2(0).r8(o.P[slot]).r4(0.05f).r8(-o.L[slot]);
            records.r4(0.01f).r4(o.D[slot]).r4(o.snr[slot] / 4.0f).r4(static_cast<float>(lock));
            records.u4(novatel_status(0, slot ? 9 : 0));
            n++;
        }
    }
    Le body;
    body.u4(n).raw(records.bytes);
    return body.bytes;
}

// OEM4 RANGECMPB body: the same signals in 24-byte compressed records.
inline std::string oem4_rangecmp_body(const Epoch& e, double lock) {
    Le records;
    int n = 0;
    for (const satobs_t& o : e.obs) {
        for (int slot = 0; slot < 2; slot++) {
            if (o.P[slot] == 0.0) continue;
            const uint32_t dop = static_cast<uint32_t>(std::lround(o.D[slot] * 256.0)) & 0x0FFFFFFF;
            const uint64_t psr = static_cast<uint64_t>(std::llround(o.P[slot] * 128.0));
            const int32_t adr = static_cast<int32_t>(std::llround(wrapped_count(o.L[slot]) * 256.0));
            const unsigned cn0 = compressed_cn0(o.snr[slot]);
            records.u4(novatel_status(0, slot ? 9 : 0));
            records.u4(dop | static_cast<uint32_t>((psr & 0xF) << 28));
            records.u1(static_cast<unsigned>(psr >> 4)).u1(static_cast<unsigned>(psr >> 12));
            records.u1(static_cast<unsigned>(psr >> 20)).u1(static_cast<unsigned>(psr >> 28));
            records.i4(adr).u1(0x55).u1(prn_of(o.sat));
            records.u4((static_cast<uint32_t>(std::lround(lock * 32.0)) & 0x1FFFFF) | (cn0 << 21));
            records.u2(0);
            n++;
        }
    }
    Le body;
    body.u4(n).raw(records.bytes);
    return body.bytes;
}

// OEM3 RGEB body (week, time, count, 44-byte records).
inline std::string oem3_rgeb_body(const Epoch& e, double lock) {
    int week = 0;
    const double tow = gps_tow(e.time, &week);
    Le records;
    int n = 0;
    for (const satobs_t& o : e.obs) {
        for (int slot = 0; slot < 2; slot++) {
            if (o.P[slot] == 0.0) continue;
            records.u4(prn_of(o.sat)).r8(o.P[slot]).r4(0.05f).r8(-o.L[slot]).r4(0.01f);
            records.r4(o.D[slot]).r4(o.snr[slot] / 4.0f).r4(static_cast<float>(lock));
            records.u4((1u << 10) | (static_cast<uint32_t>(slot) << 20));
            n++;
        }
    }
    Le body;
    body.u4(week).r8(tow).u4(n).u4(0).raw(records.bytes);
    return body.bytes;
}

// OEM3 RGED body (count, week, time in 1/100 s, 20-byte records).
inline std::string oem3_rged_body(const Epoch& e, double lock) {
    int week = 0;
    const double tow = gps_tow(e.time, &week);
    Le records;
    int n = 0;
    for (const satobs_t& o : e.obs) {
        for (int slot = 0; slot < 2; slot++) {
            if (o.P[slot] == 0.0) continue;
            const unsigned cn0 = compressed_cn0(o.snr[slot]);
            const uint64_t psr = static_cast<uint64_t>(std::llround(o.P[slot] * 128.0));
            const int32_t dop = static_cast<int32_t>(std::lround(o.D[slot] * 256.0));
            records.u4(static_cast<uint32_t>(prn_of(o.sat)) | (cn0 << 6) |
                       (static_cast<uint32_t>(std::lround(lock * 32.0)) << 11));
            records.i4(static_cast<int32_t>(std::llround(wrapped_count(o.L[slot]) * 256.0)));
            records.u4((static_cast<uint32_t>(dop) << 4) | static_cast<uint32_t>((psr >> 32) & 0xF));
            records.u4(static_cast<uint32_t>(psr));
            records.u4((1u << 18) | (static_cast<uint32_t>(slot) << 28));
            n++;
        }
    }
    Le body;
    body.u2(n).u2(week).u4(static_cast<uint32_t>(std::llround(tow * 100.0))).zeros(4);
    body.raw(records.bytes);
    return body.bytes;
}

// Minutes and remainder of a time since the GPS epoch (BINEX record times).
inline double seconds_since_gps_epoch(gnsstime_t t) {
    return gnsstime_diff(t, gnsstime_from_gpsweek(0, 0.0));
}

// C/N0 of BINEX: a byte of 0.4 dB-Hz and a 2-bit correction of 0.1 dB-Hz.
inline void binex_cn0(double dbhz, unsigned* byte, int* correction) {
    long b = std::lround(dbhz / 0.4);
    long c = std::lround((dbhz - b * 0.4) / 0.1);
    if (c > 1) {
        b++;
        c -= 4;
    }
    *byte = static_cast<unsigned>(b < 0 ? 0 : b > 255 ? 255 : b);
    *correction = static_cast<int>(c);
}

// BINEX 0x7F-05 record of a GPS epoch: per satellite the L1 C/A and L2 P(Y)
// observables (code numbers 1 and 10) with Doppler. The phase is carried as
// its difference to the range, so its whole cycles are moved to the nearest
// the range (the format's ambiguity).
inline std::string binex_obs_record(const Epoch& e) {
    const double lam[2] = {299792458.0 / 1575.42e6, 299792458.0 / 1227.60e6};
    const double secs = seconds_since_gps_epoch(e.time);
    const uint32_t minutes = static_cast<uint32_t>(std::floor(secs / 60.0));
    Be m;
    m.u4(minutes).u2(static_cast<unsigned>(std::lround((secs - minutes * 60.0) * 1000.0))).u1(0x05);
    m.u1(static_cast<unsigned>(e.obs.size() - 1) & 0x3F);
    for (const satobs_t& o : e.obs) {
        const int nobs = o.P[1] != 0.0 ? 2 : 1;
        m.u1(prn_of(o.sat)).u1(static_cast<unsigned>(nobs) << 4);
        for (int s = 0; s < nobs; s++) {
            m.u1(0x80 | (o.lli[s] & 1) << 5 | (s ? 10 : 1)).u1(0x04);  // flag 0: Doppler follows
            unsigned cn0 = 0;
            int corr = 0;
            binex_cn0(o.snr[s] / 4.0, &cn0, &corr);
            m.u1(cn0);
            if (s == 0) {
                const uint64_t mm = static_cast<uint64_t>(std::llround(o.P[0] * 1000.0));
                const uint64_t v = (static_cast<uint64_t>(corr & 3) << 38) | ((mm / 64) << 6) | (mm % 64);
                for (int k = 4; k >= 0; k--) m.u1(static_cast<unsigned>(v >> (8 * k)));
            } else {
                m.u2(static_cast<unsigned>(std::lround((o.P[1] - o.P[0]) * 1000.0)) & 0xFFFF);
            }
            const double phase = o.L[s] * lam[s];
            const double whole = std::round((o.P[s] - phase) / lam[s]);
            const long diff = std::lround((phase + whole * lam[s] - o.P[s]) / 2e-5);
            m.u3((s ? static_cast<uint32_t>(corr & 3) << 22 : 0u) | (static_cast<uint32_t>(diff) & 0x3FFFFF));
            m.u3(static_cast<uint32_t>(std::lround(o.D[s] * 256.0)) & 0xFFFFFF);
        }
    }
    return binex_record(0x7F, m.bytes);
}

}  // namespace rcvtest
