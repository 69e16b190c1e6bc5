// Helpers of the RTCM 3 encoder tests: whole frames out of gen_rtcm3, frames
// fed back through the assembler, real RINEX epochs and navigation records
// loaded into control records.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "rinex/rinex.h"
#include "rtcm/rtcm.h"
#include "rtcm3_message_builder.h"

namespace rtcm3_enc_test {

using rtcm3_test::make_rtcm;
using rtcm3_test::RtcmPtr;

// The frame gen_rtcm3 built (CRC included), empty when it built none. The
// control's frame state is cleared afterwards, as a caller that goes on
// feeding input to the same control does.
inline std::vector<uint8_t> gen_frame(rtcmctr_t* rtcm, int type, int sync = 0) {
    std::vector<uint8_t> frame;
    if (gen_rtcm3(rtcm, type, sync) == 1) {
        frame.assign(rtcm->buffer, rtcm->buffer + rtcm->byte_count);
    }
    rtcm->byte_count = 0;
    return frame;
}

// Feeds a whole frame through the assembler; the status of its last byte.
inline int feed(rtcmctr_t* rtcm, const std::vector<uint8_t>& frame) {
    int status = 0;
    for (uint8_t b : frame) status = input_rtcm3(rtcm, b);
    return status;
}

// A frame from scan_frames (without its CRC) with the CRC appended.
inline std::vector<uint8_t> with_crc(std::vector<uint8_t> frame) {
    const uint32_t crc = rtcm_fixture::crc24q(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc >> 16));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

// Payload field of a frame (bit positions count from the preamble).
inline uint64_t field(const std::vector<uint8_t>& frame, int pos, int len) {
    rtcm_fixture::BitReader r(frame, pos);
    return r.u(len);
}
inline int64_t sfield(const std::vector<uint8_t>& frame, int pos, int len) {
    rtcm_fixture::BitReader r(frame, pos);
    return r.s(len);
}

struct ObsDeleter {
    void operator()(obsset_t* o) const {
        free_obsset(o);
        delete o;
    }
};
using ObsPtr = std::unique_ptr<obsset_t, ObsDeleter>;

struct NavDeleter {
    void operator()(navdata_t* n) const {
        free_navdata(n, NAV_ALL);
        delete n;
    }
};
using NavPtr = std::unique_ptr<navdata_t, NavDeleter>;

// Observations of a RINEX file from its first epoch for `seconds`, sorted.
inline ObsPtr read_epochs(const std::string& path, gnsstime_t start, double seconds) {
    ObsPtr obs(new obsset_t());
    const gnsstime_t end = gnsstime_add(start, seconds);
    if (readrnxt(path.c_str(), 1, start, end, 0.0, "", obs.get(), nullptr, nullptr) < 1) {
        return ObsPtr();
    }
    sortobs(obs.get());
    return obs;
}

inline NavPtr read_nav(const std::string& path) {
    NavPtr nav(new navdata_t());
    if (readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr) < 1) return NavPtr();
    return nav;
}

// Index ranges [first, last) of the epochs of a sorted set.
inline std::vector<std::pair<int, int>> epochs_of(const obsset_t* obs) {
    std::vector<std::pair<int, int>> epochs;
    for (int i = 0; i < obs->n;) {
        int j = i + 1;
        while (j < obs->n &&
               std::fabs(gnsstime_diff(obs->data[j].time, obs->data[i].time)) < EPOCH_TOLERANCE) {
            j++;
        }
        epochs.emplace_back(i, j);
        i = j;
    }
    return epochs;
}

// Copies the records of one epoch whose system is in `systems` into the
// control's epoch buffer (at most its capacity) and sets the control's time.
inline int load_epoch(rtcmctr_t* rtcm, const obsset_t* obs, std::pair<int, int> epoch,
                      int systems) {
    rtcm->obs.n = 0;
    rtcm->time = obs->data[epoch.first].time;
    for (int i = epoch.first; i < epoch.second && rtcm->obs.n < rtcm->obs.nmax; i++) {
        if (sat_to_system(obs->data[i].sat, nullptr) & systems) {
            rtcm->obs.data[rtcm->obs.n++] = obs->data[i];
        }
    }
    return rtcm->obs.n;
}

// Records GLONASS channels of a navigation set in the control's per-slot
// ephemeris entries, as decoded ephemerides would.
inline void load_glonass_channels(rtcmctr_t* rtcm, const navdata_t* nav) {
    for (int i = 0; i < nav->ng; i++) {
        int slot = 0;
        if (sat_to_system(nav->geph[i].sat, &slot) != SYS_GLO || slot > rtcm->nav.ng) continue;
        rtcm->nav.geph[slot - 1].sat = nav->geph[i].sat;
        rtcm->nav.geph[slot - 1].frq = nav->geph[i].frq;
    }
}

inline const satobs_t* find_sat(const obsset_t* obs, int sat) {
    for (int i = 0; i < obs->n; i++) {
        if (obs->data[i].sat == sat) return &obs->data[i];
    }
    return nullptr;
}

// Slot of a code in a record, -1 when absent.
inline int slot_of(const satobs_t* o, uint8_t code) {
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        if (o->code[s] == code) return s;
    }
    return -1;
}

}  // namespace rtcm3_enc_test
