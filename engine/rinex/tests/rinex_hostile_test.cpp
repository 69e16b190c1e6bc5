// The file driver and the readers against inputs made to hurt them: bodies
// that hold no record for megabytes (blank lines, one endless line), plain
// or compressed; header probes of compressed files; a FIFO in a file's
// place; a file cut inside an epoch; epochs years from the rest of their
// file. What the readers tell a job comes as notes (common/input_notes.h).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/input_notes.h"
#include "common/observations.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "rinex/tests/tmpdir_scope.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

struct ObsSet {
    obsset_t set{};
    ~ObsSet() { free_obsset(&set); }
};

// The notes of the readers while the object lives.
struct Notes {
    struct Note {
        int kind;
        std::string text;
    };
    std::vector<Note> notes;
    Notes() {
        input_notes_set_callback([this](int kind, const char* text) { notes.push_back({kind, text}); });
    }
    ~Notes() { input_notes_set_callback({}); }
    // The notes of `kind` that contain `part`.
    int count(int kind, const std::string& part) const {
        int n = 0;
        for (const Note& note : notes) n += note.kind == kind && note.text.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string text;
        for (const Note& note : notes) text += (note.kind == INPUT_NOTE_REFUSED ? "refused: " : "warning: ") + note.text + "\n";
        return text;
    }
};

using rinex_testing::entries_in;
using rinex_testing::TmpdirScope;

// `text` written as it is, or gzipped (level 1) when the name ends in .gz;
// `filler` repeated `bytes` bytes long is inserted at `at`.
void write_with_filler(const std::string& path, const std::string& text, size_t at, const std::string& filler,
                       size_t bytes) {
    std::string block;
    while (block.size() < (1u << 20)) block += filler;
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    gzFile out = gz ? gzopen(path.c_str(), "wb1") : nullptr;
    FILE* plain = gz ? nullptr : std::fopen(path.c_str(), "wb");
    auto put = [&](const char* p, size_t n) {
        if (out) ASSERT_EQ(gzwrite(out, p, static_cast<unsigned>(n)), static_cast<int>(n));
        else ASSERT_EQ(std::fwrite(p, 1, n, plain), n);
    };
    put(text.data(), at);
    for (size_t left = bytes; left > 0;) {
        const size_t n = std::min(left, block.size());
        put(block.data(), n);
        left -= n;
    }
    put(text.data() + at, text.size() - at);
    if (out) gzclose(out);
    if (plain) std::fclose(plain);
}

size_t header_end(const std::string& text) { return text.find('\n', text.find("END OF HEADER")) + 1; }

// The offset of the first epoch line at or after `from` (RINEX 2, the UofC
// files of 2007-11-20).
size_t epoch_at(const std::string& text, size_t from) { return text.find("\n 07 11 20", from) + 1; }

int epochs_of(ObsSet& obs) { return obs.set.n > 0 ? sortobs(&obs.set) : 0; }

const std::string kRover = "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o";
// A navigation file large enough that its copy's limit (64 times the
// compressed size) lies beyond the stretch without records, once its body
// is given eight times.
const std::string kNav = "relative/nl_2021-001_delf-zegv_30s/brdc0010.21n";

// "2007/11/20 hh:mm:ss" of the last epoch line before `at`.
std::string last_epoch_before(const std::string& text, size_t at) {
    const size_t line = text.rfind("\n 07 11 20", at - 2) + 1;
    int h = 0, m = 0;
    double sec = 0.0;
    std::sscanf(text.c_str() + line + 10, "%d %d %lf", &h, &m, &sec);
    char out[32];
    std::snprintf(out, sizeof out, "2007/11/20 %02d:%02d:%02d", h, m, static_cast<int>(sec));
    return out;
}

// ------------------------------------------------------------------ tests

// Bodies without a single record, and records followed by megabytes of
// nothing: the reading stops RNX_MAX_RECORD_GAP bytes after the last record
// line with a refusal that names the file; a compressed one is refused as it
// unpacks and leaves nothing in the temporary folder.
TEST(RinexHostile, BodyWithoutRecordsIsRefusedAfterABoundedStretch) {
    VEXAL_DATA_FILE(rover, kRover);
    VEXAL_DATA_FILE(navigation, kNav);
    const std::string obs_text = vexal::testing::read_file(rover);
    std::string nav_text = vexal::testing::read_file(navigation);
    const std::string nav_body = nav_text.substr(header_end(nav_text));
    for (int i = 0; i < 7; i++) nav_text += nav_body;
    const size_t middle = epoch_at(obs_text, obs_text.size() / 2);
    int before_middle = 0;
    for (size_t at = epoch_at(obs_text, 0); at != 0 && at < middle; at = epoch_at(obs_text, at)) before_middle++;
    const std::string middle_time = last_epoch_before(obs_text, middle);
    ObsSet whole;
    ASSERT_EQ(readrnx(rover.c_str(), 1, "", &whole.set, nullptr, nullptr), 1);
    const int all_epochs = epochs_of(whole);
    struct Case {
        const char* name;
        bool navigation;
        bool at_middle;     // the filler after half the epochs, else right after the header
        const char* filler;
        const char* refusal;
    } cases[] = {
        {"blank.07o", false, false, "\n", "no epoch record in the first 16 MiB after the header: not read"},
        {"blank.07o.gz", false, false, "\n", "not unpacked: no epoch record in 16 MiB of the uncompressed text"},
        {"line.07o", false, false, "x", "no epoch record in the first 16 MiB after the header: not read"},
        {"spaces.07o.gz", false, false, "                    \n", "not unpacked: no epoch record in 16 MiB"},
        {"middle.07o", false, true, "\n", "no epoch record in the 16 MiB after the epoch of "},
        {"blank.07n", true, false, "\n", "no navigation record in 16 MiB: the rest of the file is not read"},
        {"blank.07n.gz", true, false, "\n", "not unpacked: no line of text in 16 MiB of the uncompressed text"},
        {"line.07n.gz", true, false, "x", "not unpacked: no line of text in 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, tmp;
        const std::string& text = c.navigation ? nav_text : obs_text;
        const std::string path = dir.file(c.name);
        write_with_filler(path, text, c.at_middle ? middle : header_end(text), c.filler, 40u << 20);
        TmpdirScope scope(tmp.path());
        Notes notes;
        ObsSet obs;
        NavSet nav;
        readrnxt(path.c_str(), 1, {}, {}, 0.0, "", &obs.set, nav.get(), nullptr);
        const std::string refusal = c.refusal + std::string(c.at_middle ? middle_time : "");
        EXPECT_EQ(notes.count(INPUT_NOTE_REFUSED, path + ": " + refusal), 1) << notes.all();
        EXPECT_EQ(notes.notes.size(), 1u) << notes.all();
        if (c.at_middle) {
            EXPECT_EQ(epochs_of(obs), before_middle) << "the epochs before the filler are read, none after it";
            EXPECT_LT(before_middle, all_epochs);
        } else {
            EXPECT_EQ(obs.set.n, 0);
            EXPECT_EQ(nav->n, 0);
        }
        EXPECT_EQ(entries_in(tmp.path()), 0);
    }
}

// Lines of a few megabytes between records are passed over in blocks and
// the records after them are read; nothing is refused.
TEST(RinexHostile, LongLinesBetweenRecordsArePassedOver) {
    VEXAL_DATA_FILE(rover, kRover);
    const std::string text = vexal::testing::read_file(rover);
    ObsSet whole;
    ASSERT_EQ(readrnx(rover.c_str(), 1, "", &whole.set, nullptr, nullptr), 1);
    const int all = whole.set.n;
    TempDir dir;
    const std::string path = dir.file("long.07o");
    std::string with = text;
    const std::string line(3 << 20, 'x');
    with.insert(epoch_at(with, with.size() / 3), line + "\n" + line + "\n");
    vexal::testing::write_file(path, with);
    Notes notes;
    ObsSet obs;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", &obs.set, nullptr, nullptr), 1);
    EXPECT_EQ(obs.set.n, all);
    EXPECT_TRUE(notes.notes.empty()) << notes.all();
}

// The header probe of a compressed file reads its header from the head of
// the unpacked text alone: a body of 64 MiB whose gzip end is missing is
// never reached, and no copy is made.
TEST(RinexHostile, HeaderProbeOfACompressedFileUnpacksOnlyItsHead) {
    VEXAL_DATA_FILE(rover, kRover);
    const std::string text = vexal::testing::read_file(rover);
    TempDir dir, tmp;
    const std::string path = dir.file("rover.07o.gz");
    write_with_filler(path, text.substr(0, header_end(text)), header_end(text), "\n", 64u << 20);
    std::string bytes = vexal::testing::read_file(path);
    bytes.resize(bytes.size() - 8);
    vexal::testing::write_file(path, bytes);
    TmpdirScope scope(tmp.path());
    std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
    ASSERT_EQ(readrnxheader(path.c_str(), rnx.get()), 1);
    EXPECT_EQ(rnx->file_type, 'O');
    EXPECT_STREQ(rnx->station.marker_name, "nw2");
    EXPECT_EQ(gnsstime_diff(rnx->obs.last_time, calendar(2007, 11, 20, 19, 19, 10)), 0.0);
    free_rnxctr(rnx.get());
    EXPECT_EQ(entries_in(tmp.path()), 0);
}

// A FIFO (nobody writes into it) in a file's place is refused at once by
// every way in: the reads, the header probe, the GLONASS channel probe.
TEST(RinexHostile, FifoInAFilesPlaceIsRefusedWithoutWaiting) {
    TempDir dir;
    for (const char* name : {"nav.07n", "rover.07o", "rover.07o.gz", "rover.07d"}) {
        SCOPED_TRACE(name);
        const std::string fifo = dir.file(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Notes notes;
        ObsSet obs;
        NavSet nav;
        EXPECT_EQ(readrnxt(fifo.c_str(), 1, {}, {}, 0.0, "", &obs.set, nav.get(), nullptr), 0);
        EXPECT_EQ(notes.count(INPUT_NOTE_REFUSED, fifo + ": "), 1) << notes.all();
        EXPECT_EQ(notes.count(INPUT_NOTE_REFUSED, "not a regular file"), 1) << notes.all();
        std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
        EXPECT_EQ(readrnxheader(fifo.c_str(), rnx.get()), 0);
        int8_t fcn[27] = {};
        EXPECT_FALSE(read_fcn_from_nav_file(fifo.c_str(), fcn));
    }
}

// A rover cut inside an epoch record is read up to the cut, and a warning
// names the epoch that is left out; a whole file gives no note.
TEST(RinexHostile, FileCutInsideAnEpochSaysSo) {
    VEXAL_DATA_FILE(rover, kRover);
    const std::string text = vexal::testing::read_file(rover);
    ObsSet whole;
    {
        Notes notes;
        ASSERT_EQ(readrnx(rover.c_str(), 1, "", &whole.set, nullptr, nullptr), 1);
        EXPECT_TRUE(notes.notes.empty()) << notes.all();
    }
    // The cut after the epoch line and two satellites (two lines each) of the epoch
    // 2007/11/20 19:04:06 (the first of this second in the file).
    const size_t epoch = text.find("\n 07 11 20 19  4  6.0000000") + 1;
    ASSERT_NE(epoch, 0u);
    size_t cut = epoch;
    for (int lines = 0; lines < 5; lines++) cut = text.find('\n', cut) + 1;
    const int announced = std::atoi(text.substr(epoch + 29, 3).c_str());
    TempDir dir;
    const std::string path = dir.file("cut.07o");
    vexal::testing::write_file(path, text.substr(0, cut));
    Notes notes;
    ObsSet obs;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", &obs.set, nullptr, nullptr), 1);
    EXPECT_EQ(notes.count(INPUT_NOTE_WARNING, path + ": the file ends inside the epoch record of "
                                                     "2007/11/20 19:04:06 (2 of its " +
                                                     std::to_string(announced) + " satellites): that epoch is left out"),
              1)
        << notes.all();
    EXPECT_EQ(notes.notes.size(), 1u) << notes.all();
    ASSERT_GT(epochs_of(obs), 0);
    EXPECT_EQ(gnsstime_diff(obs.set.data[obs.set.n - 1].time, calendar(2007, 11, 20, 19, 4, 5)), 0.0);
}

// Epochs far from the rest of their file (a jump of more than a day) are
// named with their count and span; epochs outside the processing window do
// not count.
TEST(RinexHostile, EpochsFarFromTheRestAreNamedWithCountAndSpan) {
    VEXAL_DATA_FILE(rover, kRover);
    std::string text = vexal::testing::read_file(rover);
    // The epochs from 19:10:00 on move 20 years on, those of 18:55:xx three
    // days back.
    int moved = 0, back = 0;
    for (size_t at = epoch_at(text, header_end(text) - 1); at != 0 && at < text.size(); at = epoch_at(text, at)) {
        const std::string time = text.substr(at + 10, 5);  // "hh mm"
        if (time >= "19 10") {
            text.replace(at + 1, 2, "27");
            moved++;
        } else if (time.compare(0, 5, "18 55") == 0) {
            text.replace(at + 7, 2, "17");
            back++;
        }
    }
    ASSERT_GT(moved, 500);
    ASSERT_EQ(back, 60);
    TempDir dir;
    const std::string path = dir.file("years.07o");
    vexal::testing::write_file(path, text);
    Notes notes;
    ObsSet obs;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", &obs.set, nullptr, nullptr), 1);
    EXPECT_EQ(notes.count(INPUT_NOTE_WARNING, path + ": " + std::to_string(moved) +
                                                  " epochs from 2027/11/20 19:10:00 to 2027/11/20 19:19:10 lie "
                                                  "7305.0 days after the file's other "),
              1)
        << notes.all();
    EXPECT_EQ(notes.count(INPUT_NOTE_WARNING, path + ": 60 epochs from 2007/11/17 18:55:00 to "
                                                  "2007/11/17 18:55:59 lie 3.0 days before the file's other "),
              1)
        << notes.all();
    EXPECT_EQ(notes.notes.size(), 2u) << notes.all();

    // Within a window of the 2007 epochs, nothing is far.
    Notes windowed;
    ObsSet part;
    ASSERT_EQ(readrnxt(path.c_str(), 1, calendar(2007, 11, 20, 19, 0, 0), calendar(2007, 11, 20, 19, 5, 0), 0.0, "",
                       &part.set, nullptr, nullptr),
              1);
    EXPECT_TRUE(windowed.notes.empty()) << windowed.all();
}

}  // namespace
