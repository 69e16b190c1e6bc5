// libFuzzer target: receiver raw data through input_raw / input_rawf. The
// first byte picks the receiver format (3..16); the second a set of receiver
// options (bits 0-2 and 6), the entry (bit 3: bytes one by one, or the file
// entry over the bytes in memory) and the input form (bit 4): raw bytes as
// received, or a list of messages (two id bytes, two length bytes, payload)
// framed here as the format frames them, with valid checksums (u-blox,
// NovAtel OEM4/OEM3, Tersus, BINEX, SBF, RT17, CMR, SkyTraq, NVS, Superstar
// II, Crescent, GW10 and GREIS), so that mutations reach the message
// decoders. For CMR the decoder may also get rover observations first (bit 5).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <vector>

#include "../tests/raw_frames.h"
#include "../tests/rcv_writers.h"
#include "../tests/ubx_frame.h"
#include "common/gnsstime.h"
#include "rcv/rcv.h"

namespace {

// GREIS message ids worth reaching.
const char* const GREIS_IDS[] = {"~~", "::", "RD", "SI", "NN", "GE", "QE", "EN", "CN", "IE", "NE",
                                 "WE", "UO", "IO", "GD", "QD", "gd", "qd", "lD", "WD", "TC", "GA",
                                 "RC", "rc", "R1", "1R", "1r", "PC", "pc", "P2", "2P", "2p", "DC",
                                 "1d", "EC", "2E", "FC", "r5", "p5", "D5", "E5", "F1"};
constexpr size_t NUM_GREIS_IDS = sizeof GREIS_IDS / sizeof GREIS_IDS[0];

// Total lengths of the GW10 message types, in the table's order.
const int GW10_TYPES[][2] = {{0x02, 48}, {0x03, 40}, {0x08, 379}, {0x20, 227}, {0x27, 98}, {0x06, 21}};
constexpr int NUM_GW10_TYPES = sizeof GW10_TYPES / sizeof GW10_TYPES[0];

std::string gw10_message(int id, const std::string& payload) {
    const int* type = GW10_TYPES[id % NUM_GW10_TYPES];
    std::string body = payload.substr(0, static_cast<size_t>(type[1] - 3));
    body.resize(static_cast<size_t>(type[1] - 3), '\0');
    return rcvtest::gw10_frame(type[0], body);
}

// The messages of the fuzz input framed in the format.
std::string frames(int format, const uint8_t* data, size_t size) {
    static const int binex_ids[] = {0x00, 0x01, 0x02, 0x03, 0x7D, 0x7E, 0x7F};
    static const int rt17_types[] = {0x40, 0x55, 0x57};
    std::string out;
    for (size_t i = 0; i + 4 <= size;) {
        const int id = data[i] | (data[i + 1] << 8);
        size_t len = (data[i + 2] | (static_cast<size_t>(data[i + 3]) << 8)) % 4089;
        i += 4;
        if (len > size - i) len = size - i;
        const std::string payload(reinterpret_cast<const char*>(data + i), len);
        i += len;
        switch (format) {
        case RAWFMT_UBX: out += rcvtest::ubx_frame(id & 0xFF, id >> 8, payload); break;
        case RAWFMT_OEM4:
        case RAWFMT_TERSUS:
            out += rcvtest::oem4_frame(id, payload.substr(0, 4064), 2149 + (id & 1), 300000.0, (id >> 12) & 0x30);
            break;
        case RAWFMT_OEM3: out += rcvtest::oem3_frame(id % 80, payload.substr(0, 4084)); break;
        case RAWFMT_SEPT: out += rcvtest::sbf_block(4000 + id % 1900, payload.substr(0, 4084), 0, id & 0x8000); break;
        case RAWFMT_BINEX: out += rcvtest::binex_record(binex_ids[id % 7], payload.substr(0, 4088)); break;
        case RAWFMT_RT17: out += rcvtest::trimble_packet(rt17_types[id % 3], payload.substr(0, 255), id >> 8); break;
        case RAWFMT_CMR: out += rcvtest::trimble_packet(id & 1 ? 0x94 : 0x93, payload.substr(0, 255), id >> 8); break;
        case RAWFMT_STQ: out += rcvtest::stq_frame(std::string(1, static_cast<char>(id)) + payload); break;
        case RAWFMT_NVS: out += rcvtest::nvs_frame(id & 0xFF, payload); break;
        case RAWFMT_SS2: out += rcvtest::ss2_frame(id & 0xFF, payload.substr(0, 255)); break;
        case RAWFMT_CRES: out += rcvtest::cres_frame(id & 0xFF, payload.substr(0, 4084)); break;
        case RAWFMT_GW10: out += gw10_message(id & 0xFF, payload); break;
        case RAWFMT_JAVAD:
            out += "\n" + rcvtest::greis_message(GREIS_IDS[(id & 0xFF) % NUM_GREIS_IDS], payload.substr(0, 4090));
            break;
        default: out += payload; break;
        }
    }
    return out;
}

// Rover observations of every GPS satellite at the engine clock.
void give_rover(rawctrl_t* raw) {
    std::vector<satobs_t> obs(32);
    for (int prn = 1; prn <= 32; prn++) {
        obs[prn - 1].sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, prn));
        obs[prn - 1].time = gnsstime_utc_to_gps(gnsstime_now());
        obs[prn - 1].rcv = 1;
        obs[prn - 1].P[0] = 2.0e7 + 1.0e5 * prn;
    }
    obsset_t set{};
    set.n = set.nmax = 32;
    set.data = obs.data();
    update_cmrrover(raw, &raw->nav_data, &set);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Weeks resolve against the engine clock: a fixed date, never the wall clock.
    gnsstime_set_now(gnsstime_from_calendar({2021.0, 3.0, 14.0, 12.0, 0.0, 0.0}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rawctrl_t* raw = new rawctrl_t();
    static const char* const options[] = {
        nullptr,          "-EPHALL -WEEK=2100",  "-TADJ=1:linear -GL1P -RL2C", "-STD_SLIP=3 -INVCP",
        "-GALFNAV -EL1B", "-TRKM_ADJ=2 -GALINAV", "-TRKM_ADJ=3 -EPHALL -STA=3", "-TADJ=0.5 -GL2X",
        "-ENAGLO",        "-ENAGLO -TTCORR",      "-NOET",                      "-GL1W -RL1C -JL1Z -EPHALL",
        "-GL1X -GL2X -RL2C -JL1X", "-GALINAV",    "-TADJ=1",                    "-INVCP -TTCORR"};
    if (size < 2) return 0;
    const int format = 3 + data[0] % 14;
    const int mode = data[1];
    if (!init_raw(raw, format, options[(mode & 7) | ((mode >> 3) & 8)])) return 0;
    raw->msg_text_on = 1;

    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    if (mode & 0x10) bytes = frames(format, data + 2, size - 2);
    if (format == RAWFMT_CMR && (mode & 0x20)) give_rover(raw);

    if (!(mode & 0x08)) {
        for (char c : bytes) input_raw(raw, format, static_cast<uint8_t>(c));
    } else if (FILE* fp = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb")) {
        for (int i = 0; i < 100000 && input_rawf(raw, format, fp) != RAW_EOF; i++) {
        }
        std::fclose(fp);
    }
    free_raw(raw);
    return 0;
}
