// Pieces the NovAtel OEM4/OEM6, NovAtel OEM3 and Tersus decoders share:
// the OEM4 binary framing (also Tersus), the tracking-status word of range
// records, the signal-slot choice, the observation record of a satellite in
// the epoch being built, loss-of-lock bookkeeping and the logs whose layout
// the OEM4 and Tersus receivers have in common.
#pragma once

#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace novatel {

constexpr uint8_t SYNC1 = 0xAA;
constexpr uint8_t SYNC2 = 0x44;
constexpr uint8_t SYNC3_OEM4 = 0x12;
constexpr uint8_t SYNC3_OEM3 = 0x11;
constexpr int OEM4_HEADER = 28;    // header bytes before the body
constexpr int OEM4_MAX_BODY = 4064;
constexpr int OEM4_CRC_BYTES = 4;

// The receivers speaking the OEM4 binary form, where they differ.
enum class dialect { oem4, tersus };

// The prefix of trace texts ("oem4", "tersus").
const char* trace_name(dialect d);

// A signal of a range record, from its tracking-status word.
struct signal_t {
    int sys = 0;            // engine system bit
    uint8_t code = 0;       // observation code
    int freq = 0;           // frequency index of the code
    int slot = 0;           // signal slot of the observation record
    bool phase_lock = false;
    bool parity_known = false;
    bool code_lock = false;
    bool half_cycle_added = false;
};

// Decodes a tracking-status word and chooses the signal's slot by the
// receiver options: false (traced) when the system or signal is unknown or
// the signal has no slot.
bool decode_track_status(const rawctrl_t* raw, uint32_t status, dialect d, signal_t* sig);

// Empties the observation set when its first record has another time than
// msg_time: a range log of a new epoch starts a new set.
void start_epoch(rawctrl_t* raw);

// The record of a satellite in the epoch at msg_time: the set is emptied when
// its first record has another time; a missing record is appended with every
// slot empty. -1 when the set is full.
int obs_index(rawctrl_t* raw, int sat);

// SNR (0.25 dB-Hz) of a C/N0 in dB-Hz: rounded, 0 outside 0..255 dB-Hz.
uint8_t snr_of(double cn0);

// Carrier wavelength of a satellite's frequency index, with the nominal
// carriers where the navigation data give none (GLONASS without its
// channel).
double wavelength(const rawctrl_t* raw, int sat, int sys, int freq);

// Full carrier phase (cycles) of a compressed record's count, using the
// pseudorange to find the rolls of 2^23 cycles (rounded half away from zero).
double unroll_phase(double pseudorange, double wavelength, double count);

// The OEM4 binary framing (OEM4 and Tersus): sync, header up to the body
// length, msg_len = header + body, then the CRC. `decode` checks and decodes
// the message in msg_buf; it sets *rejected when the frame failed its CRC,
// whose bytes are then searched again for a sync.
using decode_fn = int (*)(rawctrl_t* raw, bool* rejected);
raw_framing oem4_framing(dialect d, decode_fn decode);
// True when the CRC-32 of the first msg_len bytes equals the 4 bytes after them.
bool crc_ok(const rawctrl_t* raw);

// Logs the OEM4 and Tersus receivers share (message in msg_buf, header 28).
int decode_rangeb(rawctrl_t* raw, dialect d);
int decode_rangecmpb(rawctrl_t* raw, dialect d);
int decode_ionutcb(rawctrl_t* raw, dialect d);
int decode_gloephemerisb(rawctrl_t* raw, dialect d);
int decode_bdsephemerisb(rawctrl_t* raw, dialect d);

// The OEM4 logs other than the range logs (RAW_NONE for ids not decoded).
int decode_oem4_nav(rawctrl_t* raw, int type);

}  // namespace novatel
