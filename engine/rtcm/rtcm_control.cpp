// RTCM control record: initialisation and release, and the byte-level
// framing of RTCM 2 (30-bit words with GPS parity, six data bits per byte)
// and RTCM 3 (preamble, length, CRC-24Q) from bytes and from files.
#include "rtcm/rtcm_control.h"

#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "common/timeadjust.h"
#include "common/trace.h"
#include "rtcm/rtcm2.h"
#include "rtcm/rtcm3_crs.h"
#include "rtcm/rtcm3_station.h"

namespace {

// Prepares and releases the record of one stream and turns its bytes into frames for decode_rtcm2
// and decode_rtcm3. Each input function takes one byte and keeps its progress in the record, so a
// frame may be spread over many calls; a byte_count of 0 means that a preamble is being sought.
// Both formats use the same buffer and counters, so one record follows one format at a time. A
// frame reaches its decoder only after its parity or CRC has passed, and the file variants feed
// bytes until a decoder reports something.
constexpr uint8_t RTCM3_PREAMBLE = 0xD3;
constexpr uint32_t RTCM2_PREAMBLE = 0x66;
constexpr int RTCM2_WORD_BITS = 30;

// The kepleph_t / gloeph_t records an empty buffer holds.
kepleph_t blank_kepleph() {
    kepleph_t e{};
    // Zero is a possible issue number in real data, so -1 marks an entry that holds no ephemeris
    // yet.
    e.iode = -1;
    e.iodc = -1;
    return e;
}

gloeph_t blank_gloeph() {
    gloeph_t g{};
    g.iode = -1;
    return g;
}

}  // namespace

int rtcm3_count_index(int number) {
    // The two ranges fill 1..299 and 300..399 of the 400 counters. For example, 1077 gives 77 and
    // 2005 gives 305.
    if (number >= 1001 && number <= 1299) return number - 1000;
    if (number >= 2000 && number <= 2099) return 300 + (number - 2000);
    return 0;
}

int init_rtcm(rtcmctr_t* rtcm, const char* options) {
    trace_log(3, "init_rtcm:\n");

    rtcm->station_id = 0;
    rtcm->station_health = 0;
    rtcm->sequence_no = 0;
    rtcm->describe_messages = 0;
    rtcm->time = gnsstime_t{};
    init_stainfo(&rtcm->station);
    // A caller that wants RTCM 2 corrections attaches its array after this call, since the pointer
    // is reset here.
    rtcm->dgps = nullptr;
    std::memset(rtcm->ssr, 0, sizeof(rtcm->ssr));
    rtcm->special_text[0] = '\0';
    rtcm->last_message[0] = '\0';
    for (auto& s : rtcm->msm_signals) s[0] = '\0';
    std::memset(rtcm->options, 0, sizeof(rtcm->options));
    rtcm->obs_complete = 0;
    rtcm->last_eph_sat = 0;
    std::memset(rtcm->carrier_phase, 0, sizeof(rtcm->carrier_phase));
    std::memset(rtcm->lock_legacy, 0, sizeof(rtcm->lock_legacy));
    std::memset(rtcm->lock_msm, 0, sizeof(rtcm->lock_msm));
    std::memset(rtcm->loss_count, 0, sizeof(rtcm->loss_count));
    for (auto& row : rtcm->last_lock_time)
        for (auto& t : row) t = gnsstime_t{};
    rtcm->byte_count = 0;
    rtcm->bit_count = 0;
    rtcm->frame_length = 0;
    rtcm->word_buffer = 0;
    std::memset(rtcm->count_rtcm2, 0, sizeof(rtcm->count_rtcm2));
    std::memset(rtcm->count_rtcm3, 0, sizeof(rtcm->count_rtcm3));
    rtcm->last_msg_type = 0;

    // Owned pointers start empty; nothing earlier is released here.
    rtcm->obs.data = nullptr;
    rtcm->obs.n = rtcm->obs.nmax = 0;
    rtcm->nav.eph = nullptr;
    rtcm->nav.n = rtcm->nav.nmax = 0;
    rtcm->nav.geph = nullptr;
    rtcm->nav.ng = rtcm->nav.ngmax = 0;
    rtcm->time_adjuster = nullptr;
    rtcm->crs = nullptr;

    auto* obs = static_cast<satobs_t*>(std::malloc(sizeof(satobs_t) * RTCM_MAX_OBS));
    if (!obs) {
        free_rtcm(rtcm);
        return 0;
    }
    rtcm->obs.data = obs;
    rtcm->obs.nmax = RTCM_MAX_OBS;
    auto* eph = static_cast<kepleph_t*>(std::malloc(sizeof(kepleph_t) * MAX_SAT));
    if (!eph) {
        free_rtcm(rtcm);
        return 0;
    }
    rtcm->nav.eph = eph;
    // The count is the full table size from the start: entries are found by satellite number and
    // not appended.
    rtcm->nav.n = rtcm->nav.nmax = MAX_SAT;
    auto* geph = static_cast<gloeph_t*>(std::malloc(sizeof(gloeph_t) * RTCM_NUM_GLOEPH));
    if (!geph) {
        free_rtcm(rtcm);
        return 0;
    }
    rtcm->nav.geph = geph;
    rtcm->nav.ng = rtcm->nav.ngmax = RTCM_NUM_GLOEPH;

    // malloc leaves the memory unset, so the records of all three arrays are filled here.
    for (int i = 0; i < RTCM_MAX_OBS; i++) obs[i] = satobs_t{};
    const kepleph_t ke = blank_kepleph();
    for (int i = 0; i < MAX_SAT; i++) eph[i] = ke;
    const gloeph_t ge = blank_gloeph();
    for (int i = 0; i < RTCM_NUM_GLOEPH; i++) geph[i] = ge;

    // The array was zeroed above and at most 255 characters are copied, so a longer text is cut
    // and still terminated.
    if (options) std::strncpy(rtcm->options, options, RTCM_OPTIONS_SIZE - 1);

    if (has_tadj_option(rtcm->options)) {
        // Built from the copy in the record, so the options must be stored first.
        rtcm->time_adjuster = new_time_adjuster(rtcm->options);
        if (!rtcm->time_adjuster) {
            free_rtcm(rtcm);
            return 0;
        }
    }

    rtcm->crs = static_cast<crsmsg_t*>(std::calloc(1, sizeof(crsmsg_t)));
    if (!rtcm->crs) {
        free_rtcm(rtcm);
        return 0;
    }
    return 1;
}

void free_rtcm(rtcmctr_t* rtcm) {
    trace_log(3, "free_rtcm:\n");
    // Freeing a null pointer does nothing, which lets init_rtcm call this after any failed step.
    // dgps is left alone because the caller owns it.
    std::free(rtcm->obs.data);
    rtcm->obs.data = nullptr;
    rtcm->obs.n = rtcm->obs.nmax = 0;
    std::free(rtcm->nav.eph);
    rtcm->nav.eph = nullptr;
    rtcm->nav.n = rtcm->nav.nmax = 0;
    std::free(rtcm->nav.geph);
    rtcm->nav.geph = nullptr;
    rtcm->nav.ng = rtcm->nav.ngmax = 0;
    delete_time_adjuster(rtcm->time_adjuster);
    rtcm->time_adjuster = nullptr;
    std::free(rtcm->crs);
    rtcm->crs = nullptr;
}

int input_rtcm3(rtcmctr_t* rtcm, uint8_t data) {
    trace_log(5, "input_rtcm3: data=%02x\n", data);
    // Reset on each byte, so a message number is seen here only right after the byte that
    // completed its frame.
    rtcm->last_msg_type = -1;

    if (rtcm->byte_count <= 0 || rtcm->byte_count >= RTCM_BUFFER_SIZE ||
        (rtcm->byte_count >= 3 && rtcm->byte_count >= rtcm->frame_length + 3)) {
        // Searching (a count left outside the buffer, or at the end of a
        // whole frame as gen_rtcm3 leaves it, also restarts the search).
        rtcm->byte_count = 0;
        if (data == RTCM3_PREAMBLE) {
            rtcm->buffer[0] = data;
            rtcm->byte_count = 1;
            trace_log(5, "rtcm3 message synced\n");
        }
        return 0;
    }
    if (rtcm->byte_count == 1) {
        trace_log(5, "rtcm3 parsing LENSYNC, data == %d, len_sync == %d\n", data, data >> 2);
        // The six bits after the preamble must be zero and the other two are the top of the 10-bit
        // length, so a valid second byte is at most 3.
        if (data > 3) {
            trace_log(2, "rtcm3 error parsing LENSYNC, data == %d, len_sync == %d\n", data,
                      data >> 2);
            // This byte may itself begin a frame. byte_count stays 1 and buffer[0] already holds
            // the preamble, so the next byte is tried as the second one.
            if (data == RTCM3_PREAMBLE) {
                trace_log(4, "rtcm3 found preamble in len sync place!\n");
            } else {
                trace_log(4, "rtcm3 data is not preamble, resetting\n");
                rtcm->byte_count = 0;
            }
            return 0;
        }
        trace_log(5, "rtcm3 message length synced\n");
    }
    rtcm->buffer[rtcm->byte_count++] = data;

    if (rtcm->byte_count == 3) {
        // The 3 header bytes are added to the payload length: 19 payload bytes give 22, and with
        // the CRC the frame takes 25 bytes.
        rtcm->frame_length = static_cast<int>(read_bits_u(rtcm->buffer, 14, 10)) + 3;
    }
    if (rtcm->byte_count < 3) return 0;
    // The length field allows at most 1023 payload bytes, so a frame ends by
    // byte 1029; a length not taken from this frame's header also ends it.
    if (rtcm->frame_length < 3 || rtcm->frame_length + 3 > RTCM_BUFFER_SIZE) {
        rtcm->byte_count = 0;
        return 0;
    }
    if (rtcm->byte_count < rtcm->frame_length + 3) return 0;
    const bool whole = rtcm->byte_count == rtcm->frame_length + 3;
    // Cleared before the CRC test and the decoding, so the next byte starts a search whatever they
    // give.
    rtcm->byte_count = 0;
    if (!whole) return 0;

    // The CRC lies right after the frame_length bytes and covers the header and the payload.
    const uint32_t crc = read_bits_u(rtcm->buffer, rtcm->frame_length * 8, 24);
    if (crc != vav_crc24q(rtcm->buffer, rtcm->frame_length)) {
        trace_log(2, "rtcm3 parity error: len=%d\n", rtcm->frame_length);
        return 0;
    }
    return decode_rtcm3(rtcm);
}

int input_rtcm2(rtcmctr_t* rtcm, uint8_t data) {
    trace_log(5, "input_rtcm2: data=%02x\n", data);
    // Only bytes whose top two bits are 01 carry data. Others, such as line ends, are dropped
    // without disturbing a word in progress.
    if ((data & 0xC0) != 0x40) return 0;

    // A frame may end inside a byte when the words are not aligned to the
    // bytes: the rest of the byte then starts the search for the next frame
    // and the status of the finished frame is returned after it.
    int status = 0;
    for (int i = 0; i < 6; i++) {
        // The lowest bit of the byte enters first. The register then holds the current 30-bit word
        // with the last two bits of the previous word above it.
        rtcm->word_buffer = (rtcm->word_buffer << 1) | ((data >> i) & 1u);

        if (rtcm->byte_count <= 0) {
            rtcm->byte_count = 0;
            uint32_t preamble = (rtcm->word_buffer >> 22) & 0xFFu;
            // Bit 30 is the last bit of the previous word. When it is 1 the data bits arrive
            // inverted, so 0x99 read here stands for the preamble 0x66.
            if (rtcm->word_buffer & 0x40000000u) preamble ^= 0xFFu;
            // The 8-bit pattern can also occur by chance inside data, so the word must pass its
            // parity as well.
            if (preamble == RTCM2_PREAMBLE && decodeword(rtcm->word_buffer, rtcm->buffer)) {
                rtcm->byte_count = 3;
                rtcm->bit_count = 0;
            }
            continue;
        }
        if (++rtcm->bit_count < RTCM2_WORD_BITS) continue;
        rtcm->bit_count = 0;

        // A count this assembler did not leave (the record fed RTCM 3 in
        // between) restarts the search rather than write past the frame.
        if (rtcm->byte_count + 3 > RTCM_BUFFER_SIZE ||
            (rtcm->byte_count >= 6 && rtcm->byte_count >= rtcm->frame_length)) {
            // The last two bits received are kept for the parity of the next word; the rest are
            // cleared so that old bits cannot form part of a new preamble.
            rtcm->word_buffer &= 3u;
            rtcm->byte_count = 0;
            continue;
        }
        if (!decodeword(rtcm->word_buffer, rtcm->buffer + rtcm->byte_count)) {
            trace_log(2, "rtcm2 partity error: i=%d word=%08x\n", i, rtcm->word_buffer);
            rtcm->word_buffer &= 3u;
            rtcm->byte_count = 0;
            continue;
        }
        rtcm->byte_count += 3;
        if (rtcm->byte_count == 6) {
            // The top five bits of the sixth byte count the data words; two header words are
            // added, at 3 bytes a word. A count of 5 gives 21 bytes, and 0 gives 6, which ends the
            // frame in the test below.
            rtcm->frame_length = ((rtcm->buffer[5] >> 3) + 2) * 3;
        }
        if (rtcm->byte_count >= 6 && rtcm->byte_count == rtcm->frame_length) {
            rtcm->word_buffer &= 3u;
            rtcm->byte_count = 0;
            status = decode_rtcm2(rtcm);
        }
    }
    return status;
}

namespace {

int input_file(rtcmctr_t* rtcm, FILE* fp, int (*input)(rtcmctr_t*, uint8_t), const char* name) {
    trace_log(4, "%s: data=%02x\n", name, 0);
    for (int i = 0; i < RTCM_FILE_CHUNK; i++) {
        const int c = std::fgetc(fp);
        if (c == EOF) return RTCM_EOF;
        const int status = input(rtcm, static_cast<uint8_t>(c));
        // Errors end the loop as results do, so a caller that wants to go on after RTCM_ERROR
        // calls again. A partly read frame stays in the record between calls.
        if (status) return status;
    }
    return 0;
}

}  // namespace

int input_rtcm2f(rtcmctr_t* rtcm, FILE* fp) {
    return input_file(rtcm, fp, input_rtcm2, "input_rtcm2f");
}

int input_rtcm3f(rtcmctr_t* rtcm, FILE* fp) {
    return input_file(rtcm, fp, input_rtcm3, "input_rtcm3f");
}

int gen_rtcm2(rtcmctr_t* rtcm, int type, int sync) {
    trace_log(4, "gen_rtcm2: type=%d sync=%d\n", type, sync);
    rtcm->byte_count = 0;
    rtcm->frame_length = 0;
    return 0;
}
