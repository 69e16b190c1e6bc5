// CMR and CMR+ packets of a base station: GPS and GLONASS observables,
// high-speed GPS carrier updates, reference-station coordinates,
// description and information. CMR carries code and time modulo one
// light-millisecond and modulo 240 s; full pseudoranges and times are
// rebuilt from the rover observations the caller supplies
// (update_cmrrover).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "nav/dump.h"
#include "rcv/raw_support.h"
#include "rcv/trimble_framing.h"

namespace {

constexpr uint8_t CMR = 0x93;
constexpr uint8_t CMRPLUS = 0x94;
// Limits the joined pages of one CMR+ message. fits() in decode_cmrplus drops the message rather
// than write past this.
constexpr int PLUS_BYTES = 512;
constexpr int MAX_RECORDS = 64;
// These two wavelengths serve GPS only. GLONASS wavelengths differ by satellite and come from
// sat_wavelength with the navigation data.
constexpr double LAMBDA_L1 = 0.19029367279836487;
constexpr double LAMBDA_L2 = 0.24421021342456825;
constexpr double LIGHT_MS = 299792.458;  // metres in one light-millisecond

// Base status bits.
constexpr int LOW_BATTERY = 1 | 2 | 4;
// Each condition has one bit per source, so a source that clears its own bit leaves the others
// standing. Bits 1, 8 and 64 come from the header of CMR types 1 and 2, bits 2, 16 and 128 from
// the CMR+ information record, and bits 4 and 32 from the packet's status byte.
constexpr int LOW_MEMORY = 8 | 16 | 32;
constexpr int L2_DISABLED = 64 | 128;

// One satellite of an observables message.
struct cmr_obs {
    // Zero in P2, L1 or L2 means no measurement. output() leaves such a value alone instead of
    // adding the pseudorange to it.
    double P1 = 0.0, P2 = 0.0;  // P2 first as the difference to P1
    double L1 = 0.0, L2 = 0.0;  // cycles
    int index = 0;              // entry position in the message
    int sat = 0;
    uint8_t code1 = 0, code2 = 0;
    double snr1 = 0.0, snr2 = 0.0;  // dB-Hz
    int slip1 = 0, slip2 = 0;
    uint8_t lli1 = 0, lli2 = 0;
};

// Filled by update_cmrrover and indexed by satellite number minus one. Until valid is set,
// output() drops that satellite when a context is known.
struct rover_entry {
    gnsstime_t time;
    double pr;
    int valid;
};

}  // namespace

// The decoder's private state, created zeroed for format 15.
struct cmrstate_t {
    uint8_t plus[PLUS_BYTES];       // pages of one CMR+ message
    trimble::framer_t frame;        // the packet being received
    rover_entry rover[MAX_SAT];     // latest rover observation per satellite
    // Borrowed, not owned: free_cmrpkt leaves it alone, so the caller must keep it alive while
    // packets are decoded. Null means no rover data, and observations then go out with times and
    // ranges still modulo.
    const navdata_t* context;       // navigation data of the caller's processing context
    cmr_obs reference[MAX_RECORDS]; // last GPS observables message by entry (sat 0: none)
    // previous_status holds the value last handled by report_base_status, which lets it stay
    // silent until a bit changes.
    int base_status, previous_status;
    // plus_bytes is the fill level of plus, and 0 also means that no message is being gathered.
    // plus_page is the last page stored.
    int plus_bytes, plus_page;
    int station_id;
    // Last slip counters per satellite, L1 then L2. slip_known tells a stored counter of 0 from
    // one never received.
    uint8_t slip[MAX_SAT][2];
    uint8_t slip_known[MAX_SAT][2];
};

namespace {

// Name tables of the maker's antenna and receiver numbers (sorted by
// number). Numbers not here give the defaults.
struct name_row {
    int number;
    const char* name;
};
const name_row ANTENNAS[] = {{0, "UNKNOWN_EXT     NONE"}, {1, "TRM4000ST_INT   NONE"}};
const name_row RECEIVERS[] = {{1, "TRIMBLE 4000A"}};

const char* find_name(const name_row* rows, int n, int number, const char* missing) {
    const name_row* end = rows + n;
    const name_row* it = std::lower_bound(rows, end, number,
                                          [](const name_row& r, int v) { return r.number < v; });
    // lower_bound gives the first row not below the number, so equality must still be checked.
    // Receiver 0, for example, lands on the row for 1 and yields the default.
    return it != end && it->number == number ? it->name : missing;
}

// Checks the format before the cast, because rcv_state belongs to whichever decoder the format
// selects. Null also means init_cmr has not run.
cmrstate_t* state_of(rawctrl_t* raw) {
    return raw->format == RAWFMT_CMR ? static_cast<cmrstate_t*>(raw->rcv_state) : nullptr;
}

// Runs after each input byte, so the early return keeps the trace quiet. When all bits clear,
// nothing is printed but the new state is still stored, so a later recurrence is reported again.
void report_base_status(cmrstate_t* st) {
    if (st->base_status == st->previous_status) return;
    char text[96] = "";
    auto add = [&text](const char* s) {
        if (text[0]) std::strncat(text, ", ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, s, sizeof text - std::strlen(text) - 1);
    };
    if (st->base_status & LOW_BATTERY) add("Low battery at the base");
    if (st->base_status & LOW_MEMORY) add("Low memory at the base");
    if (st->base_status & L2_DISABLED) add("L2 disabled at the base");
    if (text[0]) trace_log_elapsed(2, "CMR: %s\n", text);
    st->previous_status = st->base_status;
}

void set_bit(int* status, int bit, bool on) { *status = on ? (*status | bit) : (*status & ~bit); }

// Both packet kinds pass through here before their contents are used. With "-STA=5" in the
// options, a message from station 7 is refused and the stored ID stays as it was. If no number
// follows the option, every station is accepted.
bool station_accepted(rawctrl_t* raw, cmrstate_t* st, int id) {
    if (const char* q = std::strstr(raw->rcv_opt, "-STA=")) {
        int wanted = 0;
        if (std::sscanf(q + 5, "%d", &wanted) == 1 && wanted != id) {
            trace_log_elapsed(2, "CMR: Message with wrong Base Station ID (%d) ignored.\n", id);
            return false;
        }
    }
    if (st->station_id == 0) {
        trace_log_elapsed(2, "CMR: Base Station ID set to %d.\n", id);
    } else if (st->station_id != id) {
        trace_log_elapsed(2, "CMR: Base Station ID changed from %d to %d.\n", st->station_id, id);
    }
    st->station_id = id;
    return true;
}

const navdata_t* nav_of(rawctrl_t* raw, cmrstate_t* st) { return st->context ? st->context : &raw->nav_data; }

// ---- observables ----

// The satellite blocks of a GPS (type 0) or GLONASS (type 3) message.
// false (traced) when a block reaches past the packet's data.
bool read_blocks(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len, bool glonass, cmr_obs* recs,
                 int* count) {
    // The count has five bits, so it is at most 31 and recs cannot overflow. The blocks start
    // after the six header bytes and take 8 bytes, or 15 with L2, so each start depends on the
    // blocks before it.
    const int nsat = std::min(static_cast<int>(d[1] & 0x1F), MAX_RECORDS);
    const navdata_t* nav = nav_of(raw, st);
    int n = 0;
    for (int i = 0, b = 6; i < nsat; i++) {
        if (b + 8 > len) {
            trace_log_elapsed(2, "CMR: Satellite block %d beyond the packet's %d data bytes. Message discarded.\n",
                              i + 1, len);
            return false;
        }
        const bool has_l2 = d[b] & 1;
        // The first 8 bytes are already known to fit. The L2 flag in the first of them decides
        // whether 7 more are needed, so the length is checked in two steps.
        if (has_l2 && b + 15 > len) {
            trace_log_elapsed(2, "CMR: Satellite block %d beyond the packet's %d data bytes. Message discarded.\n",
                              i + 1, len);
            return false;
        }
        cmr_obs r;
        // The position in the message, not in recs. If block 2 is skipped, block 3 still has its
        // own index, and a later high-speed message can find it by position.
        r.index = i;
        int prn = d[b] >> 3;
        // Five bits hold only 0 to 31, so number 32 arrives as 0.
        if (prn == 0) prn = 32;
        const int flags = d[b] & 7;
        const double code = read_bits_u(d + b + 1, 0, 24);
        // 20 signed bits in 1/256 cycle, so the value stays within about 2048 cycles either way.
        // It is the carrier's offset from the code, and output() adds the range in cycles.
        const double carrier = read_bits_s(d + b + 4, 0, 20) / 256.0;
        const int v1 = d[b + 6] & 0x0F;
        r.slip1 = d[b + 7];
        if (has_l2) {
            const uint8_t* c = d + b + 8;
            const int l2flags = c[0] >> 3;
            const double diff = be_i2(c + 1) / 100.0;
            const double carrier2 = read_bits_s(c + 3, 0, 20) / 256.0;
            const int v2 = c[5] & 0x0F;
            r.slip2 = c[6];
            // Both bits must be set for the code to count, and both low bits for the carrier
            // below. Otherwise the value stays 0, which output() reads as absent.
            if ((l2flags & 0x14) == 0x14) {
                r.P2 = diff;
                if (glonass) {
                    r.code2 = (l2flags & 8) ? CODE_L2C : CODE_L2P;
                } else {
                    r.code2 = (l2flags & 8) ? CODE_L2W : CODE_L2P;
                    if (l2flags & 8) r.lli2 |= 4;
                }
            }
            if ((l2flags & 3) == 3) r.L2 = carrier2;
            r.snr2 = glonass ? 4.0 * v2 : 28.0 + 2.0 * v2;
        }
        // Must come before the satellite checks: their continue would otherwise make the next pass
        // read this same block again.
        b += has_l2 ? 15 : 8;

        r.sat = sat_from_system(glonass ? SYS_GLO : SYS_GPS, prn);
        if (!r.sat) {
            trace_log_elapsed(1, "CMR: %s satellite number error, PRN=%d.\n", glonass ? "GLONASS" : "GPS", prn);
            continue;
        }
        double lam1 = LAMBDA_L1;
        if (glonass) {
            lam1 = sat_wavelength(r.sat, 0, nav);
            if (lam1 <= 0.0) {
                trace_log_elapsed(0, "CMR: internal error; satwavelen() failure.\n");
                continue;
            }
        }
        // The code counts eighths of an L1 cycle. For example, 800000 is 100000 cycles, or about
        // 19029.37 m on GPS. This is still a range modulo one light-millisecond.
        r.P1 = code * 0.125 * lam1;
        if (flags & 2) r.L1 = carrier;
        r.code1 = (flags & 4) ? CODE_L1P : CODE_L1C;
        // Four bits in 2 dB-Hz steps from 28, so 8 gives 44 dB-Hz. For GLONASS, 0 means no value.
        r.snr1 = glonass && v1 == 0 ? 0.0 : 28.0 + 2.0 * v1;
        // Slip counters: a changed counter flags loss of lock for this epoch.
        uint8_t* last = st->slip[r.sat - 1];
        uint8_t* known = st->slip_known[r.sat - 1];
        // The first block of a satellite has no earlier counter to compare with, so it raises no
        // flag. A block without L2 counts as L2 counter 0, so L2 that then appears with counter 5
        // is flagged.
        if (known[0] && last[0] != r.slip1) r.lli1 |= LLI_SLIP;
        if (known[1] && last[1] != r.slip2) r.lli2 |= LLI_SLIP;
        last[0] = static_cast<uint8_t>(r.slip1);
        last[1] = static_cast<uint8_t>(has_l2 ? r.slip2 : 0);
        known[0] = known[1] = 1;
        recs[n++] = r;
    }
    *count = n;
    return true;
}

uint8_t snr_of(double dbhz) {
    const double v = dbhz * 4.0;
    // Stored in quarter dB-Hz in one byte: 44 becomes 176. Values that would round past 255 become
    // 0, and so does NaN, because the test is written as a negated comparison.
    if (!(dbhz > 0.0) || v >= 255.5) return 0;
    return static_cast<uint8_t>(v + 0.5);
}

// The records as base observations (receiver 2): times and pseudoranges
// rebuilt from the rover table when a processing context is known.
int output(rawctrl_t* raw, cmrstate_t* st, const cmr_obs* recs, int n, gnsstime_t epoch, bool high_speed) {
    const double period = high_speed ? 4.0 : 240.0;
    const double epoch_s = gnsstime_diff(epoch, gnsstime_t{});
    obsset_t& out = raw->obs_data;
    int nobs = 0;
    for (int i = 0; i < n && nobs < RAW_MAX_OBS; i++) {
        cmr_obs r = recs[i];
        gnsstime_t t = epoch;
        double R = 0.0;
        // Without a context, the time stays the offset within the period and the pseudorange stays
        // modulo, since there is nothing to resolve them against.
        if (st->context) {
            const rover_entry& rv = st->rover[r.sat - 1];
            if (!rv.valid) continue;
            const double rover_tow = gnsstime_to_gpsweek(rv.time, nullptr);
            // Replaces the rover's time within the period by the base's. With a 240 s period,
            // rover time of week 1000.2 and epoch 40.1, this gives 960 + 40.1 = 1000.1.
            const gnsstime_t ref = gnsstime_add(rv.time, -std::fmod(rover_tow, period) + epoch_s);
            // Skips a satellite whose rover observation is too far from the rebuilt time to
            // resolve the range. Rover time 960.5 with epoch 239.9 gives 1199.9, which is 239.4 s
            // off.
            if (std::fabs(gnsstime_diff(rv.time, ref)) >= 60.0) continue;
            t = ref;
            R = rv.pr;
        }
        const int sys = sat_to_system(r.sat, nullptr);
        double lam1 = LAMBDA_L1, lam2 = LAMBDA_L2;
        if (sys == SYS_GLO) {
            lam1 = sat_wavelength(r.sat, 0, nav_of(raw, st));
            lam2 = sat_wavelength(r.sat, 1, nav_of(raw, st));
            if (lam1 <= 0.0 || lam2 <= 0.0) {
                trace_log_elapsed(0, "CMR: internal error; satwavelen() failure.\n");
                return RAW_ERROR;
            }
        }
        if (high_speed) {
            const double change = r.L1;
            // The change is relative to the last GPS observables message, not to the previous
            // high-speed one. The stored reference is therefore copied and never updated here;
            // code and signal strength are repeated from it.
            r = st->reference[r.index];
            r.L1 = st->context ? r.L1 + change : change;
        } else {
            if (R != 0.0) {
                // The whole light-milliseconds that put the base nearest the
                // rover (receiver clocks may differ by a good part of one).
                double p1 = R - std::fmod(R, LIGHT_MS) + r.P1;
                // Example: R = 22000000 has 73 whole light-milliseconds, 21884849.4 m. With P1 =
                // 280000 the sum is 22164849.4, which is 164849.4 above R and more than half a
                // step, so one step is taken off, giving 21865057.0.
                if (p1 - R > LIGHT_MS / 2) p1 -= LIGHT_MS;
                else if (p1 - R < -LIGHT_MS / 2) p1 += LIGHT_MS;
                r.P1 = p1;
                // Needs the rebuilt P1, so it must follow the lines above. The small carrier
                // offset then becomes a full phase in cycles.
                if (r.L1 != 0.0) r.L1 += r.P1 / lam1;
                if (r.L2 != 0.0) r.L2 += r.P1 / lam2;
            }
            // P2 arrived as a difference to P1, so it is completed only after P1 has its final
            // value.
            if (r.P2 != 0.0) r.P2 += r.P1;
            // Stored after the rebuilding, so high-speed changes add to full phases. GLONASS
            // entries are kept out because high-speed positions refer to the GPS message and would
            // otherwise pick up the wrong satellite.
            if (sys == SYS_GPS && r.index < MAX_RECORDS) st->reference[r.index] = r;
        }
        satobs_t& o = out.data[nobs++];
        o = satobs_t{};
        o.time = t;
        o.rcv = OBS_RCV_BASE;
        o.sat = static_cast<uint8_t>(r.sat);
        o.P[0] = r.P1;
        o.P[1] = r.P2;
        o.L[0] = r.L1;
        o.L[1] = r.L2;
        o.code[0] = r.code1;
        o.code[1] = r.code2;
        o.snr[0] = snr_of(r.snr1);
        o.snr[1] = snr_of(r.snr2);
        o.lli[0] = r.lli1;
        o.lli[1] = r.lli2;
        raw->msg_time = t;
    }
    out.n = nobs;
    if (nobs > 0 && trace_enabled(2)) {
        trace_log_elapsed(2, "CMR: Base observations referenced and output:\n");
        trace_obsdata(2, out.data, nobs);
    }
    return nobs > 0 ? RAW_OBS : RAW_NONE;
}

int decode_gps(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len) {
    cmr_obs recs[MAX_RECORDS];
    int n = 0;
    // Blocks are read before the reference is cleared, so a truncated message leaves the previous
    // reference usable.
    if (!read_blocks(raw, st, d, len, false, recs, &n)) return RAW_ERROR;
    // 18 bits of milliseconds, held as an offset from the zero time: 40100 gives 40.1 s. output()
    // places it in the week.
    const gnsstime_t epoch = gnsstime_add(gnsstime_t{}, read_bits_u(d, 16, 18) * 0.001);
    for (cmr_obs& ref : st->reference) ref = cmr_obs{};  // this message becomes the reference
    return output(raw, st, recs, n, epoch, false);
}

int decode_glonass(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len) {
    trace_log_elapsed(2, "CMR: WARNING: CMR type 3 (GLONASS) support is untested.\n");
    cmr_obs recs[MAX_RECORDS];
    int n = 0;
    if (!read_blocks(raw, st, d, len, true, recs, &n)) return RAW_ERROR;
    const gnsstime_t epoch = gnsstime_utc_to_gps(gnsstime_add(gnsstime_t{}, read_bits_u(d, 16, 18) * 0.001));
    return output(raw, st, recs, n, epoch, false);
}

int decode_high_speed(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len) {
    const int count = std::min(static_cast<int>(d[1] & 0x1F), MAX_RECORDS);
    cmr_obs recs[MAX_RECORDS];
    int n = 0;
    for (int i = 0; i < count; i++) {
        // Entries are 5 bytes apart, but only the first 3 are read, so the length check asks for
        // just those.
        const int at = 6 + 5 * i;
        if (at + 3 > len) {
            trace_log_elapsed(2, "CMR: High speed entry %d beyond the packet's %d data bytes. Message discarded.\n",
                              i + 1, len);
            return RAW_ERROR;
        }
        // High-speed entries carry no satellite number and take it from the same position in the
        // last GPS message. Before any such message all entries are empty, so nothing is output.
        if (!st->reference[i].sat) continue;
        const int32_t v = read_bits_s(d + at, 0, 24);
        // The lowest 24-bit value marks a missing change and is treated as 0, which the next line
        // skips. Otherwise the unit is 1/256 cycle: 384 is 1.5 cycles.
        const double change = v == -8388608 ? 0.0 : v / 256.0;
        if (change == 0.0) continue;
        cmr_obs r;
        r.index = i;
        r.sat = st->reference[i].sat;
        r.L1 = change;
        recs[n++] = r;
    }
    // 10 bits in steps of 4 ms, at most 4.092 s, which is why output() uses a 4 s period for these
    // messages.
    const gnsstime_t epoch = gnsstime_add(gnsstime_t{}, read_bits_u(d, 24, 10) * 0.004);
    return output(raw, st, recs, n, epoch, true);
}

// ---- reference station ----

int sign14(const uint8_t* p) {
    // The top two bits of the first byte belong to the coordinate before it and are masked off.
    // The rest is 14-bit two's complement in millimetres: 0x3FFF gives -1, and the range is -8192
    // to 8191.
    const int v = ((p[0] & 0x3F) << 8) | p[1];
    return v & 0x2000 ? v - 0x4000 : v;
}

// The 18-byte coordinate block.
int take_coordinates(rawctrl_t* raw, const uint8_t* q) {
    stainfo_t& sta = raw->station;
    for (int k = 0; k < 3; k++) {
        // Each coordinate is 34 bits of millimetres: a signed 32-bit part times 4 plus two low
        // bits. 1000000 with low bits 2 gives 4000002 mm, or 4000.002 m. The 64-bit type is needed
        // because the product exceeds 32 bits.
        const int64_t mm = 4 * static_cast<int64_t>(be_i4(q + 6 * k)) + (q[6 * k + 4] >> 6);
        sta.approx_position[k] = mm * 0.001;
    }
    sta.antenna_height = sign14(q + 4) * 0.001;
    sta.antenna_delta[0] = sign14(q + 10) * 0.001;
    sta.antenna_delta[1] = sign14(q + 16) * 0.001;
    sta.antenna_delta[2] = 0.0;
    sta.delta_kind = 0;
    trace_log_elapsed(3,
                      "CMR: Reference station coordinates received. X=%f, Y=%f, Z=%f, East offset=%f, "
                      "North offset=%f, Up offset=0.0, Height=%f\n",
                      sta.approx_position[0], sta.approx_position[1], sta.approx_position[2],
                      sta.antenna_delta[0], sta.antenna_delta[1], sta.antenna_height);
    return RAW_STATION;
}

int take_description(rawctrl_t* raw, const uint8_t* text, int n) {
    // At most 8 characters are used, which fits name with its terminator. Blanks and zero bytes
    // are trimmed at both ends, so an all-blank text yields an empty marker name.
    int begin = 0, end = std::max(0, std::min(n, 8));
    while (begin < end && (text[begin] == ' ' || text[begin] == 0)) begin++;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == 0)) end--;
    char name[9] = "";
    std::memcpy(name, text + begin, static_cast<size_t>(end - begin));
    name[end - begin] = '\0';
    std::snprintf(raw->station.marker_name, sizeof raw->station.marker_name, "%s", name);
    trace_log_elapsed(3, "CMR: Reference station decription received. STATION=\"%s\"\n", name);
    return RAW_STATION;
}

void header_status(cmrstate_t* st, int flags, int battery_bit, int memory_bit, int l2_bit) {
    set_bit(&st->base_status, battery_bit, flags & 16);
    set_bit(&st->base_status, memory_bit, flags & 8);
    // The sense is inverted: the flag tells that L2 is enabled, while the status bit records that
    // it is disabled.
    set_bit(&st->base_status, l2_bit, !(flags & 2));
}

const char* cmr_name(int type) {
    switch (type) {
    case 0: return "GPS Observables";
    case 1: return "ECEF Reference Station Coordinates";
    case 2: return "Reference Station Description";
    case 3: return "GLONASS Observables";
    case 4: return "High Speed GPS Observables";
    default: return "Unknown";
    }
}

int decode_cmr(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len) {
    // The six header bytes must be present before any field is read; the message decoders rely on
    // this for the count and epoch.
    if (len < 6) {
        trace_log_elapsed(2, "CMR: Message of %d data bytes is shorter than its header. Message discarded.\n", len);
        return RAW_ERROR;
    }
    const int version = d[0] >> 5, station = d[0] & 0x1F, type = d[1] >> 5;
    trace_log_elapsed(3, "CMR: Trimble Packet Type=0x93 (CMR), CMR Type=%u (%s), CMR Version=%u, Length=%d.\n",
                      type, cmr_name(type), version, len);
    if (!station_accepted(raw, st, station)) return RAW_NONE;
    // Must precede the version limit, which would otherwise reject high-speed messages of version
    // 4.
    if (version == 4 && type == 4) return decode_high_speed(raw, st, d, len);
    if (version > 3) {
        trace_log_elapsed(2, "CMR: Unsupported CMR type %u message version: %u\n", type, version);
        return RAW_ERROR;
    }
    switch (type) {
    case 0: return decode_gps(raw, st, d, len);
    case 1:
        // The status flags sit in the header, so they count even when the coordinate block is too
        // short.
        header_status(st, d[1] & 0x1F, 1, 8, 64);
        if (len < 6 + 18) {
            trace_log_elapsed(2, "CMR: Coordinate block beyond the packet's %d data bytes. Message discarded.\n", len);
            return RAW_ERROR;
        }
        return take_coordinates(raw, d + 6);
    case 2:
        header_status(st, d[1] & 0x1F, 1, 8, 64);
        // Byte 6 holds the text length, so it may be read only once len is known to reach it.
        if (len < 7 || 7 + d[6] > len) {
            trace_log_elapsed(2, "CMR: Station description beyond the packet's %d data bytes. Message discarded.\n",
                              len);
            return RAW_ERROR;
        }
        return take_description(raw, d + 7, d[6]);
    case 3: return decode_glonass(raw, st, d, len);
    case 4: return decode_high_speed(raw, st, d, len);
    default:
        trace_log_elapsed(2, "CMR: Unsupported CMR message type %u ignored.\n", type);
        return RAW_NONE;
    }
}

// ---- CMR+ ----

const char* plus_name(int type) {
    switch (type) {
    case 1: return "Reference Station Information";
    case 2: return "ECEF Reference Station Coordinates";
    case 3: return "Reference Station Description";
    default: return "Unknown";
    }
}

int decode_plus_buffer(rawctrl_t* raw, cmrstate_t* st, const uint8_t* buf, int n) {
    // A message may hold several records, and one that sets station data makes the whole result
    // RAW_STATION. Later unsupported records do not reset it.
    int result = RAW_NONE;
    for (int pos = 0; pos + 2 <= n;) {
        const int type = buf[pos], len = buf[pos + 1];
        // The length counts the type and length bytes: anything shorter than
        // those two cannot be a record and would leave a negative data length.
        if (len < 2 || pos + len > n) {
            // Length 0 ends the message without a trace; any other bad length is reported. Either
            // way the next record cannot be located, so the loop stops.
            if (len != 0) trace_log_elapsed(2, "CMR: CMR+ record length %d does not fit. Rest of message discarded.\n", len);
            break;
        }
        const uint8_t* d = buf + pos + 2;
        const int data_len = len - 2;
        // Advanced before decoding, so every break out of the switch continues with the next
        // record. A coordinate record of length 20, for instance, has 18 data bytes and moves pos
        // by 20.
        pos += len;
        trace_log_elapsed(3, "CMR: CMR+ Message type=%u (%s), Length=%u.\n", type, plus_name(type), len);
        switch (type) {
        case 1: {
            if (data_len < 4) break;
            const char* receiver = find_name(RECEIVERS, sizeof RECEIVERS / sizeof RECEIVERS[0], d[2], "");
            const char* antenna =
                find_name(ANTENNAS, sizeof ANTENNAS / sizeof ANTENNAS[0], d[3], "UNKNOWN EXT     NONE");
            std::snprintf(raw->station.receiver_type, sizeof raw->station.receiver_type, "%.63s", receiver);
            std::snprintf(raw->station.antenna_descriptor, sizeof raw->station.antenna_descriptor, "%.63s", antenna);
            trace_log_elapsed(3, "CMR: Reference station information received. RECEIVER=\"%s\", ANTENNA=\"%s\"\n",
                              receiver, antenna);
            // The tested bits lie in the first byte, at the same places (16, 8 and 2) that
            // header_status uses for plain CMR.
            const int flags = be_u2(d);
            set_bit(&st->base_status, 2, flags & 0x1000);
            set_bit(&st->base_status, 16, flags & 0x800);
            set_bit(&st->base_status, 128, !(flags & 0x200));
            result = RAW_STATION;
            break;
        }
        case 2:
            if (data_len < 18) {
                trace_log_elapsed(2, "CMR: CMR+ coordinate record of %d bytes is too short.\n", len);
                break;
            }
            result = take_coordinates(raw, d);
            break;
        case 3: result = take_description(raw, d, data_len); break;
        default: trace_log_elapsed(2, "CMR: Unsupported CMR+ message type %u ignored.\n", type); break;
        }
    }
    return result;
}

// Gathers pages 0 to last in st->plus and decodes them when the last one arrives. Until then the
// result is RAW_NONE.
int decode_cmrplus(rawctrl_t* raw, cmrstate_t* st, const uint8_t* d, int len) {
    if (len < 3) return RAW_NONE;
    const int station = d[0], page = d[1], last = d[2];
    trace_log_elapsed(3, "CMR: Trimble Packet Type=0x94 (CMR+), Base Station=%u, Page=%d of %d.\n", station, page,
                      last);
    if (!station_accepted(raw, st, station)) return RAW_NONE;
    const uint8_t* bytes = d + 3;
    const int n = len - 3;
    auto fits = [&]() {
        if (st->plus_bytes + n <= PLUS_BYTES) return true;
        trace_log_elapsed(2, "CMR: Buffer would overflow. %d CMR+ messages discarded.\n", last + 1);
        // Dropping the fill level to 0 makes the remaining pages of this message be ignored until
        // a new page 0 arrives.
        st->plus_bytes = 0;
        return false;
    };
    if (page == last && st->plus_bytes > 0) {
        if (!fits()) return RAW_NONE;
        std::memcpy(st->plus + st->plus_bytes, bytes, static_cast<size_t>(n));
        st->plus_bytes += n;
        const int result = decode_plus_buffer(raw, st, st->plus, st->plus_bytes);
        st->plus_bytes = 0;  // decoded: the next message starts afresh
        return result;
    }
    // A message of a single page is decoded straight from the packet, without a copy.
    if (page == 0 && last == 0) return decode_plus_buffer(raw, st, bytes, n);
    if (page == 0) {
        // Page 0 discards any unfinished message. The reset must come before fits(), which adds n
        // to the current fill level.
        st->plus_bytes = 0;
        if (!fits()) return RAW_NONE;
        std::memcpy(st->plus, bytes, static_cast<size_t>(n));
        st->plus_bytes = n;
        st->plus_page = 0;
        return RAW_NONE;
    }
    if (st->plus_bytes == 0) return RAW_NONE;
    // A middle page must directly follow the stored one. After a gap or a repeat the joined
    // records would be misaligned, so the whole message is dropped.
    if (page != st->plus_page + 1) {
        st->plus_bytes = 0;
        return RAW_NONE;
    }
    if (!fits()) return RAW_NONE;
    std::memcpy(st->plus + st->plus_bytes, bytes, static_cast<size_t>(n));
    st->plus_bytes += n;
    st->plus_page = page;
    return RAW_NONE;
}

// ---- packets ----

bool cmr_type(uint8_t type) { return type == CMR || type == CMRPLUS; }

const trimble::framing_texts CMR_TEXTS = {"CMR: Message did not end with an ETX character. Some data lost.",
                                          "CMR: Message checksum failure. Message discarded."};

// A whole packet that passed its framing checks.
int handle_packet(void* context, const uint8_t* p, int length) {
    auto* raw = static_cast<rawctrl_t*>(context);
    // Not null here, since input_cmrpkt returns before framing when there is no state.
    cmrstate_t* st = state_of(raw);
    const int len = p[3];
    const int type = p[2];
    if (type != CMR && type != CMRPLUS) {
        trace_log_elapsed(2, "CMR: Message is not CMR or CMR+. Message discarded.\n");
        return RAW_NONE;
    }
    raw_label(raw, "CMR: 0x%02X (%4d)", type, length);
    // The packet's status byte covers only battery and memory, with bits of their own apart from
    // those of the messages.
    set_bit(&st->base_status, 4, p[1] & 2);
    set_bit(&st->base_status, 32, p[1] & 1);
    if (raw_time_unset(raw->msg_time)) raw->msg_time = raw_clock_gps();
    return type == CMR ? decode_cmr(raw, st, p + 4, len) : decode_cmrplus(raw, st, p + 4, len);
}

}  // namespace

// Must run before input, which ignores bytes while there is no state. Returns 1 on success or for
// another format, and 0 only when the allocation fails.
int init_cmr(rawctrl_t* raw) {
    if (raw->format != RAWFMT_CMR) return 1;
    auto* st = static_cast<cmrstate_t*>(std::calloc(1, sizeof(cmrstate_t)));
    if (!st) {
        trace_log_elapsed(0, "CMR: init_cmr(); unable to allocate CMR dependent private data structure.\n");
        return 0;
    }
    raw->rcv_state = st;
    return 1;
}

void free_cmrpkt(rawctrl_t* raw) {
    // The format must still be RAWFMT_CMR when this is called, as nothing is released otherwise.
    // Clearing the pointer makes a second call harmless.
    if (raw->format != RAWFMT_CMR || !raw->rcv_state) return;
    std::free(raw->rcv_state);
    raw->rcv_state = nullptr;
}

int input_cmrpkt(rawctrl_t* raw, uint8_t data) {
    cmrstate_t* st = state_of(raw);
    if (!st) return RAW_NONE;
    const int result = trimble::input_byte(&st->frame, data, cmr_type, CMR_TEXTS, handle_packet, raw);
    report_base_status(st);
    return result;
}

int input_cmrpktf(rawctrl_t* raw, FILE* fp) {
    // The bound hands control back to the caller even when a long stretch of the file yields no
    // message.
    for (int i = 0; i < RAW_MSG_BYTES; i++) {
        const int c = std::fgetc(fp);
        if (c == EOF) {
            // Clears the end-of-file mark so that a later call can read on if the file has grown.
            std::clearerr(fp);
            return RAW_EOF;
        }
        const int result = input_cmrpkt(raw, static_cast<uint8_t>(c));
        if (result) return result;
    }
    return RAW_NONE;
}

int update_cmrrover(rawctrl_t* raw, const navdata_t* context, const obsset_t* obs) {
    cmrstate_t* st = state_of(raw);
    if (!st) return RAW_NONE;
    st->context = context;
    for (int i = 0; obs && i < obs->n && i < RAW_MAX_OBS; i++) {
        const satobs_t& o = obs->data[i];
        // The satellite number indexes the rover table, so it must be within 1 to MAX_SAT. Base
        // observations are left out because they would be used to resolve themselves.
        if (o.sat < 1 || o.sat > MAX_SAT || o.rcv == OBS_RCV_BASE) continue;
        rover_entry& e = st->rover[o.sat - 1];
        // Only a strictly later observation replaces the entry, so a repeated or older set leaves
        // the table as it is.
        if (e.valid && gnsstime_diff(o.time, e.time) <= 0.0) continue;
        e.time = o.time;
        e.pr = o.P[0];
        e.valid = 1;
    }
    return RAW_NONE;
}
