// Shared pieces of the receiver-decoder tests: a heap raw-data record, the
// engine clock held at a capture's date, UBX frames built with their
// checksum, and the frames of a capture file found independently of the
// decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "rcv/rcv.h"
#include "rinex/rinex.h"
#include "raw_frames.h"
#include "rcv_writers.h"
#include "test_data.h"
#include "ubx_frame.h"

namespace rcvtest {

// An initialised record on the heap, released on destruction.
class Raw {
public:
    explicit Raw(int format = RAWFMT_UBX, const char* opt = nullptr)
        : raw_(std::make_unique<rawctrl_t>()) {
        ok_ = init_raw(raw_.get(), format, opt) == 1;
        EXPECT_TRUE(ok_) << "init_raw failed";
    }
    ~Raw() {
        if (ok_) free_raw(raw_.get());
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    rawctrl_t* get() const { return raw_.get(); }
    rawctrl_t* operator->() const { return raw_.get(); }

private:
    std::unique_ptr<rawctrl_t> raw_;
    bool ok_ = false;
};

// Holds the engine clock at a UTC calendar date for the life of the object.
class ClockAt {
public:
    ClockAt(int year, int month, int day) {
        const gnsstime_t to = gnsstime_from_calendar(
            {static_cast<double>(year), static_cast<double>(month), static_cast<double>(day),
             12.0, 0.0, 0.0});
        shift_ = gnsstime_diff(to, gnsstime_now());
        gnsstime_set_now(to);
    }
    explicit ClockAt(gnsstime_t utc) {
        shift_ = gnsstime_diff(utc, gnsstime_now());
        gnsstime_set_now(utc);
    }
    ~ClockAt() { gnsstime_set_now(gnsstime_add(gnsstime_now(), -shift_)); }

private:
    double shift_ = 0.0;
};

// Payload writers (little- and big-endian fields).
using Payload = Le;
using BigEndian = Be;

// One frame found in a capture by sync, length and checksum alone.
struct Frame {
    int cls = 0, id = 0;
    std::string payload;
};

inline std::vector<Frame> frames_of(const std::string& data) {
    std::vector<Frame> out;
    for (size_t i = 0; i + 8 <= data.size();) {
        if (static_cast<uint8_t>(data[i]) != 0xB5 || static_cast<uint8_t>(data[i + 1]) != 0x62) {
            i++;
            continue;
        }
        const size_t len = static_cast<uint8_t>(data[i + 4]) |
                           (static_cast<size_t>(static_cast<uint8_t>(data[i + 5])) << 8);
        if (i + 8 + len > data.size()) {
            i++;
            continue;
        }
        const std::string whole = data.substr(i, 6 + len);
        const std::string check = ubx_frame(static_cast<uint8_t>(whole[2]),
                                            static_cast<uint8_t>(whole[3]), whole.substr(6));
        if (check.compare(check.size() - 2, 2, data, i + 6 + len, 2) != 0) {
            i++;
            continue;
        }
        out.push_back({static_cast<uint8_t>(whole[2]), static_cast<uint8_t>(whole[3]),
                       whole.substr(6)});
        i += 8 + len;
    }
    return out;
}

inline uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

// Feeds a whole byte string to the byte entry; the results in order (0s left out).
inline std::vector<int> feed_bytes(rawctrl_t* raw, const std::string& bytes) {
    std::vector<int> results;
    for (char c : bytes) {
        const int r = input_ubx(raw, static_cast<uint8_t>(c));
        if (r != 0) results.push_back(r);
    }
    return results;
}

// A RINEX navigation file read into a heap set, released with the object.
struct NavFile {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    explicit NavFile(const std::string& path) {
        EXPECT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1) << path;
    }
    ~NavFile() { free_navdata(nav.get(), NAV_ALL); }
    NavFile(const NavFile&) = delete;
    NavFile& operator=(const NavFile&) = delete;
    // The first Keplerian record of a system (null when none).
    const kepleph_t* first(int sys) const {
        for (int i = 0; i < nav->n; i++) {
            if (sat_to_system(nav->eph[i].sat, nullptr) == sys) return &nav->eph[i];
        }
        return nullptr;
    }
};

// What a decoder made of a byte string through one of its entries.
struct Decoded {
    std::vector<int> results;                     // the non-zero results in order
    std::vector<std::vector<satobs_t>> epochs;    // obs_data at each RAW_OBS
    std::vector<gnsstime_t> epoch_times;          // msg_time at each RAW_OBS
    int count(int result) const {
        int n = 0;
        for (int r : results) n += r == result;
        return n;
    }
};

enum class Entry { bytes, file };

// Feeds `bytes` to input_raw one by one, or writes them to a file read
// through input_rawf until the end of input.
inline Decoded decode_with(rawctrl_t* raw, int format, const std::string& bytes, Entry entry) {
    Decoded d;
    auto take = [&](int r) {
        if (r == 0 || r == RAW_EOF) return;
        d.results.push_back(r);
        if (r != RAW_OBS) return;
        d.epochs.emplace_back(raw->obs_data.data, raw->obs_data.data + raw->obs_data.n);
        d.epoch_times.push_back(raw->msg_time);
    };
    if (entry == Entry::bytes) {
        for (char c : bytes) take(input_raw(raw, format, static_cast<uint8_t>(c)));
        return d;
    }
    vexal::testing::TempDir dir;
    const std::string path = dir.file("stream.bin");
    vexal::testing::write_file(path, bytes);
    FILE* fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    if (!fp) return d;
    for (int i = 0; i < 1000000; i++) {
        const int r = input_rawf(raw, format, fp);
        if (r == RAW_EOF) break;
        take(r);
    }
    std::fclose(fp);
    return d;
}

// The first complete set of subframes 1, 2 and 3 of a GPS satellite in a
// u-blox capture (RXM-SFRBX), each as its ten 30-bit words; the set the UBX
// decoder turns into its first ephemeris of the satellite. `found` false
// when the capture has none.
struct LnavSet {
    bool found = false;
    uint32_t words[4][10] = {};  // [subframe 1..3][word]
};

inline LnavSet first_lnav_set(const std::string& capture, int prn) {
    LnavSet set;
    uint32_t latest[4][10] = {};
    bool seen[4] = {};
    for (const Frame& f : frames_of(capture)) {
        if (f.cls != 2 || f.id != 0x13 || f.payload.size() < 48) continue;
        if (f.payload[0] != 0 || static_cast<uint8_t>(f.payload[1]) != prn) continue;
        uint32_t w[10];
        for (int i = 0; i < 10; i++) w[i] = le32(f.payload, 8 + 4 * i) & 0x3FFFFFFF;
        const int id = static_cast<int>((w[1] >> 8) & 7);  // HOW bits 20-22
        if (id < 1 || id > 3) continue;
        std::memcpy(latest[id], w, sizeof w);
        seen[id] = true;
        if (id == 3 && seen[1] && seen[2] && !set.found) {
            std::memcpy(set.words, latest, sizeof latest);
            set.found = true;
        }
    }
    return set;
}

// The 24 data bits of ten 30-bit words as 30 bytes.
inline std::string lnav_data_bytes(const uint32_t* words) {
    std::string s;
    for (int i = 0; i < 10; i++) {
        const uint32_t d = (words[i] >> 6) & 0xFFFFFF;
        s += static_cast<char>(d >> 16);
        s += static_cast<char>(d >> 8);
        s += static_cast<char>(d);
    }
    return s;
}

// Feeds a whole byte string to the byte entry of a format; the results in
// order (0s left out).
inline std::vector<int> feed_format(rawctrl_t* raw, int format, const std::string& bytes) {
    std::vector<int> results;
    for (char c : bytes) {
        const int r = input_raw(raw, format, static_cast<uint8_t>(c));
        if (r != 0) results.push_back(r);
    }
    return results;
}

// Runs the file entry of a format over a file until its end, calling
// on_result(result) after every call; the results in order.
template <typename OnResult>
std::vector<int> run_format_file(rawctrl_t* raw, int format, const std::string& path,
                                 OnResult on_result) {
    std::vector<int> results;
    FILE* fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return results;
    for (int r; (r = input_rawf(raw, format, fp)) != RAW_EOF;) {
        results.push_back(r);
        on_result(r);
    }
    std::fclose(fp);
    return results;
}
inline std::vector<int> run_format_file(rawctrl_t* raw, int format, const std::string& path) {
    return run_format_file(raw, format, path, [](int) {});
}

// The file entry of a format over bytes held in memory (written to a file).
inline std::vector<int> run_format_bytes(rawctrl_t* raw, int format, const std::string& bytes) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("input.bin");
    vexal::testing::write_file(path, bytes);
    return run_format_file(raw, format, path);
}

// One satellite of an epoch of a RINEX 2 observation file, read here from
// the text (columns of the format), independently of the engine's reader.
struct RinexSat {
    int prn = 0;  // GPS
    double C1 = 0, D1 = 0, L1 = 0, L2 = 0, P2 = 0, S1 = 0, S2 = 0;
};
struct RinexEpoch {
    gnsstime_t time{};  // GPS time
    std::vector<RinexSat> sats;
};

// The first `count` epochs of a GPS-only RINEX 2.11 file whose observation
// types are C1 D1 L1 L2 P2 S1 S2 (the UofC files).
inline std::vector<RinexEpoch> rinex2_epochs(const std::string& path, size_t count) {
    std::vector<RinexEpoch> epochs;
    std::istringstream in(vexal::testing::read_file(path));
    std::string line;
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
    }
    auto field = [](const std::string& l, size_t i) {
        const std::string f = l.size() > 16 * i ? l.substr(16 * i, 14) : "";
        return f.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(f);
    };
    while (epochs.size() < count && std::getline(in, line)) {
        RinexEpoch e;
        const double yy = std::stod(line.substr(1, 2)), mo = std::stod(line.substr(4, 2)),
                     dd = std::stod(line.substr(7, 2)), hh = std::stod(line.substr(10, 2)),
                     mi = std::stod(line.substr(13, 2)), ss = std::stod(line.substr(15, 11));
        e.time = gnsstime_from_calendar({2000 + yy, mo, dd, hh, mi, ss});
        const int n = std::stoi(line.substr(29, 3));
        for (int i = 0; i < n; i++) {
            RinexSat s;
            s.prn = std::stoi(line.substr(33 + 3 * i, 2));
            e.sats.push_back(s);
        }
        for (RinexSat& s : e.sats) {
            std::string a, b;
            std::getline(in, a);
            std::getline(in, b);
            s.C1 = field(a, 0);
            s.D1 = field(a, 1);
            s.L1 = field(a, 2);
            s.L2 = field(a, 3);
            s.P2 = field(a, 4);
            s.S1 = field(b, 0);
            s.S2 = field(b, 1);
        }
        epochs.push_back(e);
    }
    return epochs;
}

// A Doppler (Hz) for satellite `prn` of epoch k of RINEX files without one:
// minus the carrier-phase change to the next epoch (1 s later); 0 when the
// satellite is missing there.
inline double rinex_doppler(const std::vector<RinexEpoch>& epochs, size_t k, int prn) {
    const RinexSat *now = nullptr, *next = nullptr;
    for (const RinexSat& s : epochs[k].sats) if (s.prn == prn) now = &s;
    if (k + 1 < epochs.size()) {
        for (const RinexSat& s : epochs[k + 1].sats) if (s.prn == prn) next = &s;
    }
    return now && next ? -(next->L1 - now->L1) : 0.0;
}

// The gunzipped bytes of a data file (through the system's gzip).
inline std::string gunzip(const std::string& path) {
    return vexal::testing::command_output("gzip -dc '" + path + "'");
}

}  // namespace rcvtest
