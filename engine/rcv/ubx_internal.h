// Pieces shared by the UBX decoder's sources.
#pragma once

#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace ubx {

constexpr uint8_t SYNC1 = 0xB5;
constexpr uint8_t SYNC2 = 0x62;
constexpr int HEADER_BYTES = 6;  // sync, class, id, length
constexpr int FRAME_EXTRA = 8;   // header and checksum around the payload
constexpr double P2_10 = 1.0 / 1024.0;
constexpr double P2_32 = 1.0 / 4294967296.0;

// The payload of the message in msg_buf.
inline const uint8_t* payload(const rawctrl_t* raw) { return raw->msg_buf + HEADER_BYTES; }

// Checksum CK_A, CK_B of a frame of len bytes (over bytes 2 .. len - 3).
void checksum(const uint8_t* frame, int len, uint8_t* ck);

// Engine system bit of a UBX GNSS identifier (SYS_NONE for an unknown one),
// and the satellite number of an identifier pair (QZSS PRN = id + 192).
int system_of(int gnss_id);
int satellite_of(int sys, int sv_id);

// Signal-strength index 0..9 of an SNR in 0.25 dB-Hz units.
int snr_index(int snr);
// Clears signal slot k of a record.
void clear_slot(satobs_t* obs, int k);
// A fresh record of an epoch: time, satellite, receiver 0, every slot
// cleared. Its time-mark fields are left to the time-mark decoder.
void start_record(satobs_t* obs, gnsstime_t t, int sat);

// Message decoders of the tracking and navigation-subframe messages.
int decode_trkmeas(rawctrl_t* raw);
int decode_trkd5(rawctrl_t* raw);
int decode_rxmsfrb(rawctrl_t* raw);
int decode_rxmsfrbx(rawctrl_t* raw);
int decode_trksfrbx(rawctrl_t* raw);

}  // namespace ubx
