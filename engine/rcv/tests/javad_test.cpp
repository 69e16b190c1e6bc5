// Javad GREIS decoder: the recorded captures (raw measurements, relative
// observables, parameters) checked for carrier/code consistency per signal,
// and messages built here for the framing, the epoch control, the signal
// slots and the length checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {


// Recorded captures and messages assembled in memory both go through the Javad decoder here. For
// captures that carry epochs, run_capture follows each signal from epoch to epoch and stores how
// far phase and range move apart, and expect_consistent judges those changes. Built epochs are
// strings joined in the order the decoder needs: receiver time, satellite list, values in list
// order, then something that publishes the epoch, which is another receiver time, an epoch-end
// message or the end of the file. Several tests use both the byte entry (feed_format) and the file
// or buffer entries, which differ in how the last epoch comes out.
std::string greis_file(const std::string& name) { return "binary/javad_greis/" + name; }

// Carrier frequency (Hz) of the interface documents for a system and code.
double frequency_of(int sys, uint8_t code) {
    // A result of 0 means that no frequency is listed for the signal, and run_capture then leaves
    // it out. Code 7X gets a frequency for Galileo alone, which is why the system is a parameter.
    switch (code) {
    case CODE_L1C:
    case CODE_L1W:
    case CODE_L1X: return 1575.42e6;
    case CODE_L2W:
    case CODE_L2X: return 1227.60e6;
    case CODE_L5X: return 1176.45e6;
    case CODE_L7X: return sys == SYS_GAL ? 1207.14e6 : 0.0;
    default: return 0.0;
    }
}

// The satellite counts form a set, so a comparison with {17, 18} checks which epoch sizes
// occurred, not how often each did.
struct Consistency {
    int epochs = 0;
    std::set<size_t> satellites_per_epoch;
    std::set<int> systems;
    // Per signal (system, code): changes of wavelength x phase - range
    // between epochs without loss of lock.
    std::map<std::pair<int, int>, std::vector<double>> changes;
};

// Reads raw->obs_data inside the callback, while the reported epoch is still in it, since the same
// buffer serves all epochs. After the return it still holds the last one, which the callers use
// for their date checks.
Consistency run_capture(rawctrl_t* raw, const std::string& path) {
    Consistency c;
    struct Last {
        gnsstime_t t;
        double value;
    };
    // Keyed by satellite, slot and code. With the code in the key, a slot that switches to another
    // signal starts a new series instead of being compared with the old one.
    std::map<std::tuple<int, int, int>, Last> last;
    run_format_file(raw, RAWFMT_JAVAD, path, [&](int r) {
        if (r != RAW_OBS) return;
        c.epochs++;
        c.satellites_per_epoch.insert(static_cast<size_t>(raw->obs_data.n));
        for (int i = 0; i < raw->obs_data.n; i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const int sys = sat_to_system(o.sat, nullptr);
            c.systems.insert(sys);
            for (int k = 0; k < OBS_NUM_SLOTS; k++) {
                const double f = frequency_of(sys, o.code[k]);
                // Zero stands for no value in phase and range. The frequency test also protects
                // the division in the next statement. A skipped signal keeps its older entry in
                // the map, and the time limit below decides whether that entry may still be
                // compared.
                if (f == 0.0 || o.L[k] == 0.0 || o.P[k] == 0.0) continue;
                // Phase in cycles becomes metres (0.1903 m per cycle at 1575.42 MHz) and the range
                // is subtracted. Satellite motion and clocks cancel, leaving an unknown constant
                // from the cycle ambiguity plus slow ionospheric change and noise. The constant
                // drops out when two epochs are differenced.
                const double value = CLIGHT / f * o.L[k] - o.P[k];
                const auto key = std::make_tuple(static_cast<int>(o.sat), k, static_cast<int>(o.code[k]));
                const auto it = last.find(key);
                // Neighbouring epochs one second apart are compared; a gap of 2 s is not. A slip
                // changes the ambiguity, so the step across it would say nothing about the
                // decoder.
                if (it != last.end() && !(o.lli[k] & LLI_SLIP) && gnsstime_diff(o.time, it->second.t) < 1.5) {
                    c.changes[{sys, o.code[k]}].push_back(value - it->second.value);
                }
                // Stored after a slip or a gap as well, so the next epoch is compared with the new
                // ambiguity.
                last[key] = {o.time, value};
            }
        }
    });
    return c;
}

// Needs at least min_signals different signals with changes, so that a decoder that drops signals
// cannot pass on the few that remain.
void expect_consistent(const Consistency& c, size_t min_signals) {
    EXPECT_GE(c.changes.size(), min_signals);
    for (const auto& [signal, v] : c.changes) {
        SCOPED_TRACE(std::to_string(signal.first) + "/" + obscode_to_text(signal.second, nullptr));
        // At least six changes are required, which also keeps the mean and the median below
        // meaningful. A failure here returns from the function, so the signals after this one are
        // not judged.
        ASSERT_GT(v.size(), 5u);
        double mean = 0.0;
        std::vector<double> magnitudes;
        for (double d : v) {
            mean += d / v.size();
            magnitudes.push_back(std::fabs(d));
        }
        std::sort(magnitudes.begin(), magnitudes.end());
        // Positive and negative noise cancels in the mean, while a wrong wavelength or sign makes
        // phase and range drift apart in one direction and shows up here. The median in the next
        // check limits the ordinary size of a step without letting a few outliers decide.
        EXPECT_LT(std::fabs(mean), 0.2);
        EXPECT_LT(magnitudes[magnitudes.size() / 2], 1.0);
    }
}

// A message after a line end.
std::string line(const std::string& id, const std::string& body) { return "\n" + greis_message(id, body); }

// The payload is the time of day in milliseconds and one more byte, five bytes in all. With the
// five header bytes and the checksum the message is 11 bytes long, the length that the checksum
// trace below reports.
std::string receiver_time(uint32_t ms) { return line("~~", Payload().u4(ms).u1(0).bytes); }

// One byte per satellite. The position in this list is what ties later values to a satellite: as
// used below, 5 is G05, 50 a GLONASS channel and 73 is E03.
std::string satellite_list(std::initializer_list<int> indexes) {
    std::string b;
    for (int i : indexes) b += static_cast<char>(i);
    return line("SI", b);
}

// A per-satellite message: one value per satellite-list entry.
template <typename Put>
std::string values(const std::string& id, int n, Put put) {
    // put writes the value of entry i, so n has to equal the length of the satellite list sent
    // before it.
    Payload p;
    for (int i = 0; i < n; i++) put(p, i);
    return line(id, p.bytes);
}

}  // namespace

TEST(JavadCapture, RawMeasurementsGiveConsistentEpochsOfTheSatelliteLists) {
    VEXAL_DATA_FILE(path, greis_file("gpsd_greis-raw-2m.log"));
    const ClockAt clock(2018, 11, 10);
    Raw raw(RAWFMT_JAVAD);
    // The capture has no date message: the date is given.
    raw->msg_time = gnsstime_utc_to_gps(gnsstime_from_calendar({2018, 11, 10, 12, 0, 0}));
    const Consistency c = run_capture(raw.get(), path);
    EXPECT_EQ(c.epochs, 119);
    EXPECT_EQ(c.satellites_per_epoch, (std::set<size_t>{17, 18}));
    EXPECT_EQ(c.systems, (std::set<int>{SYS_GPS, SYS_GAL, SYS_SBS}));
    expect_consistent(c, 6);
    // 2018-11-10 around 02:00 GPS time.
    const calendar_t cal = gnsstime_to_calendar(raw->obs_data.data[0].time);
    EXPECT_EQ(cal.day, 10.0);
    EXPECT_EQ(cal.hour, 2.0);

    // The byte entry finds the same epochs (the last one waits for the
    // next receiver time).
    Raw bytes(RAWFMT_JAVAD);
    // A second decoder with the same date, so that nothing left over from the file run can affect
    // the count.
    bytes->msg_time = gnsstime_utc_to_gps(gnsstime_from_calendar({2018, 11, 10, 12, 0, 0}));
    const auto results = feed_format(bytes.get(), RAWFMT_JAVAD, vexal::testing::read_file(path));
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_OBS), 118);
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_ERROR), 0);
}

TEST(JavadCapture, RelativeObservablesAreRebuiltAroundTheCaValues) {
    VEXAL_DATA_FILE(path, greis_file("gpsd_greis-def.log"));
    const ClockAt clock(2018, 3, 30);
    Raw raw(RAWFMT_JAVAD);
    // No msg_time is set here, unlike in the test above, so the calendar checks at the end cover a
    // date that the decoder worked out without one.
    const Consistency c = run_capture(raw.get(), path);
    EXPECT_GE(c.epochs, 11);
    expect_consistent(c, 4);
    // Signals that only relative messages carry: "2p", "2r", "5p", "5r".
    EXPECT_TRUE(c.changes.count({SYS_GPS, CODE_L2W}));
    // A signal gets into the map only after two epochs with both a phase and a range, so its
    // presence shows that both kinds of relative value were rebuilt.
    EXPECT_TRUE(c.changes.count({SYS_GPS, CODE_L5X}));
    const calendar_t cal = gnsstime_to_calendar(raw->obs_data.data[0].time);
    EXPECT_EQ(cal.year, 2018.0);
    EXPECT_EQ(cal.month, 3.0);
    EXPECT_EQ(cal.day, 30.0);
}

TEST(JavadCapture, ParametersWithoutEpochs) {
    VEXAL_DATA_FILE(path, greis_file("gpsd_greis-binary.log"));
    const ClockAt clock(2017, 12, 20);
    Raw raw(RAWFMT_JAVAD);
    const auto results = run_format_file(raw.get(), RAWFMT_JAVAD, path);
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_IONUTC), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_OBS), 0);
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_ERROR), 0);
    EXPECT_EQ(raw->nav_data.leaps, 18);
    EXPECT_EQ(raw->nav_data.utc_gps[3], 1980.0);  // 956 + 1024
    // Reference time of the UTC parameters, 36 x 4096 s. The offset checked next is -3 x 2^-30 s.
    EXPECT_EQ(raw->nav_data.utc_gps[2], 147456.0);
    EXPECT_NEAR(raw->nav_data.utc_gps[0], -2.7939677238464355e-09, 1e-20);
}

TEST(JavadFraming, HeadersAfterLineEndsOrRightAfterAGoodMessage) {
    const std::string a = greis_message("~~", Payload().u4(1000).u1(0).bytes);
    const std::string b = greis_message("~~", Payload().u4(2000).u1(0).bytes);
    std::string bad = a;
    // Offsets 0 to 4 hold the identifier and the length digits, so offset 6 is the second byte of
    // the time. The header stays valid and the message fails on its checksum alone.
    bad[6] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        // The value -1 means that no receiver time was accepted. After the bad message, b is not
        // taken either, because its header follows neither a line end nor a good message.
        int day_ms;  // the last time of day taken
    } cases[] = {
        {"after a line end", "xx\r\n" + a, 1000},
        {"without a line end after other bytes", "xx" + a, -1},
        {"back to back", "\n" + a + b, 2000},
        {"back to back with line ends", "\r\n" + a + "\r\n" + b, 2000},
        {"after a bad message", "\n" + bad + b, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool file : {false, true}) {
            Raw raw(RAWFMT_JAVAD);
            raw->flags = 0;  // no start of a file: the first header needs its line end
            // A header is five bytes long, two of identifier and three of length. Clearing that
            // many leaves the search nothing to start from except the case's own bytes.
            std::memset(raw->msg_buf, 0, 5);
            if (file) {
                run_format_bytes(raw.get(), RAWFMT_JAVAD, c.bytes);
            } else {
                feed_format(raw.get(), RAWFMT_JAVAD, c.bytes);
            }
            EXPECT_EQ(raw->day_ms, c.day_ms);
        }
    }
    // At the start of a stream or file the first header needs no line end.
    for (bool file : {false, true}) {
        // The flags stay as the constructor left them, unlike in the loop above, so the allowance
        // for the start of a stream applies. b is then accepted because it follows a good message.
        Raw raw(RAWFMT_JAVAD);
        if (file) {
            run_format_bytes(raw.get(), RAWFMT_JAVAD, a + b);
        } else {
            feed_format(raw.get(), RAWFMT_JAVAD, a + b);
        }
        EXPECT_EQ(raw->day_ms, 2000);
    }
}

TEST(JavadFraming, ImpossibleLengthsAndChecksumsAreErrors) {
    const std::string zero = "\n~~000";
    const std::string huge = "\n~~FFC";
    std::string bad = line("~~", Payload().u4(1000).u1(0).bytes);
    // Flips a bit in the last byte, the checksum, so the header and the fields stay intact.
    bad.back() ^= 1;
    struct Case {
        std::string bytes;
        const char* trace;
    } cases[] = {
        {zero, "javad message length error: len=0"},
        {huge, "javad message length error: len=4092"},
        {bad, "javad ~~ checksum error: len=11"},
    };
    // A good receiver time follows each bad message. Exactly one error and a day_ms of 5000 show
    // that the decoder finds the next header again instead of swallowing it. The digits FFC are
    // hexadecimal, hence 4092 in the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Raw raw(RAWFMT_JAVAD);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_JAVAD, c.bytes + receiver_time(5000)),
                  std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count(c.trace), 1);
        EXPECT_EQ(raw->day_ms, 5000);
    }
}

TEST(JavadEpochs, PublishedByTheNextReceiverTimeAndAtTheEndOfAFile) {
    const gnsstime_t day = gnsstime_from_calendar({2021, 3, 14, 0, 0, 0});
    // One hour into the day, with ranges given in seconds: entry 1 has 0.07 + 0.001 = 0.071 s,
    // about 21285 km, and a phase of 2000000 cycles.
    const std::string epoch = receiver_time(3600000) + satellite_list({5, 9}) +
                              values("RC", 2, [](Payload& p, int i) { p.r8(0.07 + 0.001 * i); }) +
                              values("PC", 2, [](Payload& p, int i) { p.r8(1e6 * (i + 1)); });
    Raw raw(RAWFMT_JAVAD);
    raw->msg_time = day;
    const auto results = run_format_bytes(raw.get(), RAWFMT_JAVAD, epoch + receiver_time(3601000));
    // The second receiver time publishes the epoch; the end of the file
    // then has nothing more to publish.
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_OBS), 1);
    Raw at_end(RAWFMT_JAVAD);
    at_end->msg_time = day;
    const auto end_results = run_format_bytes(at_end.get(), RAWFMT_JAVAD, epoch);
    // Nothing follows the epoch in this input, so the result at the end of the data is what
    // publishes it.
    EXPECT_EQ(end_results.back(), RAW_OBS);
    ASSERT_EQ(at_end->obs_data.n, 2);
    const satobs_t& o = at_end->obs_data.data[1];
    EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, 9));
    EXPECT_EQ(gnsstime_diff(o.time, gnsstime_add(day, 3600.0)), 0.0);
    EXPECT_NEAR(o.P[0], 0.071 * CLIGHT, 1e-6);
    EXPECT_EQ(o.L[0], 2e6);
    EXPECT_EQ(o.code[0], CODE_L1C);

    // With "-NOET" the epoch-end message publishes it.
    Raw noet(RAWFMT_JAVAD, "-NOET");
    noet->msg_time = day;
    const std::string end = line("::", Payload().u4(3600000).u1(0).bytes);
    EXPECT_EQ(feed_format(noet.get(), RAWFMT_JAVAD, epoch + end), std::vector<int>{RAW_OBS});
    // The epoch end also closes the time of day; -1 means that no epoch is open until another
    // receiver time arrives.
    EXPECT_EQ(noet->day_ms, -1);
    // An epoch end of another time of day is an error.
    Raw other(RAWFMT_JAVAD, "-NOET");
    other->msg_time = day;
    TraceCapture trace(2);
    EXPECT_EQ(feed_format(other.get(), RAWFMT_JAVAD, epoch + line("::", Payload().u4(7).u1(0).bytes)),
              std::vector<int>{RAW_ERROR});
    EXPECT_EQ(trace.count("javad ET inconsistent tod: tod=7 3600000"), 1);
}

TEST(JavadEpochs, SignalSlotsOptionsGlonassSlotsAndRelativeValues) {
    const gnsstime_t day = gnsstime_from_calendar({2021, 3, 14, 0, 0, 0});
    // G05, R (index 50: channel 5), E03; no "NN" in the first case.
    auto epoch = [](bool with_slots, bool with_ca) {
        std::string m = receiver_time(1000) + satellite_list({5, 50, 73});
        // The message has one byte although the list has three satellites, since slot numbers are
        // sent for GLONASS entries only.
        if (with_slots) m += line("NN", std::string(1, '\x07'));
        if (with_ca) m += values("RC", 3, [](Payload& p, int) { p.r8(0.07); });
        m += values("R1", 3, [](Payload& p, int) { p.r8(0.0701); });
        // Relative to the C/A range, for the GLONASS entry only.
        m += values("1r", 3, [](Payload& p, int i) { p.u2(i == 1 ? 100 : 0x7FFF); });
        return m + receiver_time(2000);
    };
    struct Case {
        const char* name;
        const char* opt;
        bool slots, ca;
        int n;             // satellites published
        int w_slot;        // slot of the GPS "1" signal (-1: dropped)
        bool c_in_slot0;   // GPS C/A kept in slot 0
    } cases[] = {
        {"default", nullptr, true, true, 3, 3, true},
        {"-GL1W", "-GL1W", true, true, 3, 0, false},
        {"no GLONASS slot", nullptr, false, true, 2, 3, true},
        {"no C/A values", nullptr, true, false, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_JAVAD, c.opt);
        raw->msg_time = day;
        // Without a slot number the GLONASS entry cannot be given a satellite and is left out. Its
        // place in the list still counts, so the values of E03 behind it do not shift.
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_JAVAD, epoch(c.slots, c.ca)), std::vector<int>{RAW_OBS});
        ASSERT_EQ(raw->obs_data.n, c.n);
        const satobs_t& g = raw->obs_data.data[0];
        EXPECT_EQ(g.sat, sat_from_system(SYS_GPS, 5));
        // By default C/A holds slot 0 and the "1" signal goes to slot 3, even when no C/A value
        // was sent. The option -GL1W gives slot 0 to the "1" signal.
        EXPECT_EQ(g.code[c.w_slot], CODE_L1W);
        EXPECT_EQ(g.P[c.w_slot], 0.0701 * CLIGHT);
        EXPECT_EQ(g.code[0] == CODE_L1C, c.c_in_slot0);
        if (c.slots) {
            const satobs_t& r = raw->obs_data.data[1];
            EXPECT_EQ(r.sat, sat_from_system(SYS_GLO, 7));
            // "1r" of GLONASS is 1P in slot 0, relative to the C/A range.
            if (c.ca) {
                // 100 units of 1e-11 s plus the fixed 2e-7 s make 2.01e-7 s, about 60.26 m on top
                // of the C/A range. R1 had already put 0.0701 s into this slot, and the later "1r"
                // value replaces it.
                EXPECT_NEAR(r.P[0], 0.07 * CLIGHT + (100e-11 + 2e-7) * CLIGHT, 1e-6);
                EXPECT_EQ(r.code[0], CODE_L1P);
                EXPECT_EQ(r.code[3], CODE_L1C);
            } else {
                EXPECT_EQ(r.P[0], 0.0701 * CLIGHT);  // no C/A range: the relative value is dropped
            }
        }
        EXPECT_EQ(raw->obs_data.data[c.n - 1].sat, sat_from_system(SYS_GAL, 3));
    }
}

TEST(JavadEpochs, TrackingTimesSetLossOfLock) {
    const gnsstime_t day = gnsstime_from_calendar({2021, 3, 14, 0, 0, 0});
    Raw raw(RAWFMT_JAVAD);
    raw->msg_time = day;
    const int times[] = {10, 11, 0, 5, 4};
    const uint8_t lli[] = {0, 0, LLI_SLIP, 0, LLI_SLIP};
    // One decoder serves all five epochs, because a slip is found by comparing with the tracking
    // time before: 0 after 11 and 4 after 5 are drops, 5 after 0 is not. The extra receiver time
    // 500 ms later publishes the epoch within the same call, and having no satellites it adds no
    // epoch of its own.
    for (int k = 0; k < 5; k++) {
        const std::string m = receiver_time(1000 * (k + 1)) + satellite_list({5}) +
                              values("RC", 1, [](Payload& p, int) { p.r8(0.07); }) +
                              values("TC", 1, [&](Payload& p, int) { p.u2(times[k]); }) +
                              receiver_time(1000 * (k + 1) + 500);
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_JAVAD, m), std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.data[0].lli[0], lli[k]) << k;
    }
}

TEST(JavadNavigation, GlonassEphemerisKeepsItsChannel) {
    const gnsstime_t now = gnsstime_utc_to_gps(gnsstime_from_calendar({2021, 3, 14, 12, 0, 0}));
    auto ne = [](int channel, int tb) {
        Payload p;
        // Slot 7 comes first, then the channel as one byte, so -2 is sent as 254 and must be read
        // back as signed.
        p.u1(7).u1(static_cast<uint8_t>(channel)).u2(0).i4(tb).i4(tb).u1(0).u1(1).u1(0);
        for (double v : {1.1e4, -2.2e4, 3.3e3}) p.r8(v);
        for (float v : {1.5f, -2.5f, 3.5f}) p.r4(v);
        for (float v : {1e-9f, -2e-9f, 3e-9f}) p.r4(v);
        p.zeros(8).r4(1e-5f).r4(2e-12f);
        return line("NE", p.bytes);
    };
    const int tb = (12 + 3) * 3600;  // 12:00 UTC in Moscow time
    Raw raw(RAWFMT_JAVAD);
    raw->msg_time = now;
    TraceCapture trace(2);
    // The first message stores the ephemeris, the identical second one reports nothing, and the
    // third is refused for its new channel. Its time is 900 s later so that it cannot pass for
    // another repeat.
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_JAVAD, ne(-2, tb) + ne(-2, tb) + ne(4, tb + 900)),
              (std::vector<int>{RAW_EPH, RAW_ERROR}));
    EXPECT_EQ(trace.count("javad NE illegal freq change: prn= 7 frq=-2-> 4"), 1);
    const gloeph_t& g = raw->nav_data.geph[6];
    EXPECT_EQ(g.frq, -2);
    // Positions arrive in km and velocities in km/s, and both are stored in metres: -2.5 becomes
    // -2500. The values are those of the first message, so the refused one has overwritten
    // nothing.
    EXPECT_EQ(g.pos[0], 1.1e7);
    EXPECT_EQ(g.vel[1], -2500.0);
    EXPECT_EQ(gnsstime_diff(g.toe, now), 0.0);
}

TEST(JavadMessages, MessagesShorterThanTheirFieldsAreErrors) {
    struct Case {
        std::string bytes;
        const char* trace;
    } cases[] = {
        {line("GD", std::string(1, '\0') + std::string(50, '\1')), "javad nD length error"},
        {line("GD", std::string(1, '\x14') + std::string(50, '\1')), "javad nD length error"},
        {line("WE", std::string(45, '\1')), "javad WE length error: len=51"},
        {line("gd", Payload().u1(5).u4(0).u1(0).u1(2).zeros(8).bytes), "javad nd length error"},
        {line("lD", Payload().u1(1).u1(0).u4(0).u1(0).u1(3).zeros(12).bytes), "javad lD length error"},
        {line("GE", std::string(100, '\1')), "javad GE length error"},
        {line("NE", std::string(60, '\1')), "javad NE length error"},
        {line("~~", std::string(2, '\1')), "javad ~~ length error"},
    };
    // Each message has a valid frame and checksum, so only the check against its fields can refuse
    // it. Where a length is traced it counts the frame too: 45 bytes of WE plus 5 of header and 1
    // of checksum give 51.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Raw raw(RAWFMT_JAVAD);
        raw->msg_time = gnsstime_from_gpsweek(2100, 0.0);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_JAVAD, c.bytes), std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count(c.trace), 1);
    }
}
