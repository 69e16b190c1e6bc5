// Decompression into private copies: gzip in process against gzip itself,
// tar members, compact RINEX, broken inputs; the bounds (a look at the head
// before anything is written, the size limit) and the sweep of the folders
// that killed processes left.
#include "common/decompress.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::command_output;
using vexal::testing::read_file;
using vexal::testing::TempDir;

// access follows symbolic links, so for a link this answers for its target; a link whose target is
// gone would read as missing.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A folder that cannot be opened gives the same empty list as an empty one. The names come in
// readdir order, unsorted, so the callers compare sizes or lists of a single name.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        // strcmp is non-zero for a difference, so a name passes when it is neither "." nor "..";
        // other names with a leading dot do count.
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Compresses in a single deflate call, so the output buffer must hold the whole result from the
// start. The input length goes through zlib's uInt and must stay below 4 GiB.
std::string gzip_of(const std::string& bytes) {
    // compressBound allows for the zlib wrapper; the 64 extra bytes make room for the larger gzip
    // header and trailer.
    std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
    z_stream zs = {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper, which is what a .gz file needs.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH in one call returns Z_STREAM_END when everything fitted; Z_OK here would mean that
    // the buffer was too small and the stream is incomplete.
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case; total_out is what deflate really wrote. Without the
    // cut the file would end in zero bytes.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void gzip_to(const std::string& path, const std::string& bytes) { vexal::testing::write_file(path, gzip_of(bytes)); }

// Points TMPDIR at a fresh directory, so that the private directories of
// the uncompressor can be counted (other temporary folders made there, such
// as a trace capture's, do not count).
class PrivateTmp {
public:
    // dir_ is constructed before this body runs, at a time when TMPDIR still has its former value.
    // The environment belongs to the whole process, so two of these objects must be destroyed in
    // reverse order of their making, as scopes do.
    PrivateTmp() {
        // The text is copied because setenv may invalidate the pointer getenv gave. had_ tells a
        // variable that was unset from one set to an empty text, which old_ alone could not.
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // Runs before the members are destroyed, so TMPDIR no longer names dir_ when that goes, and
    // later tests of the process find the environment as it was.
    ~PrivateTmp() {
        if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    const std::string& path() const { return dir_.path(); }
    // rfind with position 0 tests for a prefix, and the bool adds 0 or 1. A folder
    // "vav_uncompress.12-34.AbC123" counts, "other_program.12-34.AbC123" does not. Tests expect 0
    // after a cleanup or a failure.
    size_t count() const {
        size_t n = 0;
        for (const std::string& e : entries(dir_.path())) n += e.rfind("vav_uncompress.", 0) == 0;
        return n;
    }

private:
    TempDir dir_;
    std::string old_;
    bool had_ = false;
};

// The results are told apart throughout: 1 a private copy was made, 0 the name is not that of a
// compressed file, -1 failure. The test creates none of these paths, so the 0 has to come from the
// name and not from the content.
TEST(Uncompress, NotCompressed) {
    PrivateTmp tmp;
    char out[MAX_PATH_LEN];
    EXPECT_EQ(vav_uncompress("/data/a.obs", out), 0);
    EXPECT_EQ(vav_uncompress("/data/noextension", out), 0);
    EXPECT_EQ(vav_uncompress("/data.gz/noextension", out), 0) << "a '.' of a folder is no extension";
    EXPECT_EQ(vav_uncompress("/x.21d/station", out), 0);
    EXPECT_EQ(tmp.count(), 0u);
    vav_uncompress_cleanup("/data/a.obs");  // not a private copy: nothing happens
}

// Real gzip files, uncompressed in process, against gzip itself.
TEST(Uncompress, RealGzipMatchesGzip) {
    // Observation, navigation and ionosphere files, with short and long names, so that the removal
    // of ".gz" is tried on names with one and with several dots.
    for (const char* rel : {"rinex/obs_v3/GEOP092I.24o.gz", "rinex/nav_v4/KMS300DNK_R_20221591000_01H_MN.rnx.gz",
                            "precise/ionex/jplg0010.17i.gz"}) {
        VEXAL_DATA_FILE(path, rel);
        PrivateTmp tmp;
        char out[MAX_PATH_LEN];
        ASSERT_EQ(vav_uncompress(path.c_str(), out), 1) << rel;
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(std::string(out).rfind(tmp.path() + "/vav_uncompress.", 0), 0u) << out;
        // The copy keeps the file name less the three characters of ".gz": GEOP092I.24o.gz becomes
        // GEOP092I.24o, so the inner extension still tells the file type.
        EXPECT_EQ(std::string(out).substr(std::string(out).rfind('/') + 1), name.substr(0, name.size() - 3));
        const std::string truth = command_output("gzip -dc '" + path + "'");
        // An empty reference would prove nothing about the copy, so the test stops here if the
        // gzip command gave no output.
        ASSERT_FALSE(truth.empty());
        // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print both
        // files.
        EXPECT_TRUE(read_file(out) == truth) << rel << ": bytes differ from gzip -dc";
        vav_uncompress_cleanup(out);
        EXPECT_EQ(tmp.count(), 0u) << "cleanup removes the private directory";
    }
}

// Concatenated members and zero padding (tape blocks) read as gzip reads them.
TEST(Uncompress, GzipMembersAndPadding) {
    TempDir dir;
    PrivateTmp tmp;
    // The two members and 512 zero bytes form one file. A reader that stops at the end of the
    // first member would give one line, and one that takes the zeros for a third member would
    // fail.
    gzip_to(dir.file("one.gz"), "first member\n");
    gzip_to(dir.file("two.gz"), "second member\n");
    ::vexal::testing::write_file(dir.file("both.21o.gz"),
               read_file(dir.file("one.gz")) + read_file(dir.file("two.gz")) + std::string(512, '\0'));
    char out[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(dir.file("both.21o.gz").c_str(), out), 1);
    EXPECT_EQ(read_file(out), "first member\nsecond member\n");
    // Checked against the literal text and against gzip too, so that the expectation itself is
    // known to be what gzip does.
    EXPECT_EQ(read_file(out), command_output("gzip -dc '" + dir.file("both.21o.gz") + "' 2>/dev/null"));
    vav_uncompress_cleanup(out);
    EXPECT_EQ(tmp.count(), 0u);
}

// The decoy has the very name that unpacking beside the archive would produce, a.21o.gz to a.21o,
// so a copy written there would overwrite it. Both files are compared after the unpacking and
// again after the cleanup, since either step could touch them.
TEST(Uncompress, UsersFilesBesideAreUntouched) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string decoy = "USER'S OWN a.21o - must keep these bytes\n";
    ::vexal::testing::write_file(dir.file("a.21o"), decoy);
    gzip_to(dir.file("a.21o.gz"), "uncompressed content\n");
    const std::string gz = read_file(dir.file("a.21o.gz"));
    char out[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(dir.file("a.21o.gz").c_str(), out), 1);
    EXPECT_NE(std::string(out), dir.file("a.21o"));
    EXPECT_EQ(read_file(out), "uncompressed content\n");
    EXPECT_EQ(read_file(dir.file("a.21o")), decoy);
    EXPECT_EQ(read_file(dir.file("a.21o.gz")), gz);
    vav_uncompress_cleanup(out);
    EXPECT_EQ(read_file(dir.file("a.21o")), decoy);
    EXPECT_EQ(read_file(dir.file("a.21o.gz")), gz);
    // Two entries: the decoy and the archive. A temporary file left in the user's folder would
    // make a third.
    EXPECT_EQ(entries(dir.path()).size(), 2u);
    EXPECT_EQ(tmp.count(), 0u);
}

TEST(Uncompress, CompactRinex) {
    VEXAL_DATA_FILE(crx, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    TempDir dir;
    PrivateTmp tmp;
    char out[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(crx.c_str(), out), 1);
    // The decoded text gets the extension that belongs to it: .crx becomes .rnx, the rest of the
    // name stays.
    EXPECT_EQ(std::string(out).substr(std::string(out).rfind('/') + 1), "KMS300DNK_R_20221591000_01H_30S_MO.rnx");
    const std::string rinex = read_file(out);
    // An epoch line in full, which shows that the differences were decoded and not merely the
    // header copied.
    EXPECT_NE(rinex.find("> 2022 06 08 10 09 00.0000000  0 48\n"), std::string::npos);
    vav_uncompress_cleanup(out);

    // gzipped, upper-case names: .CRX.GZ -> .RNX with the intermediate removed
    gzip_to(dir.file("KMS3.CRX.GZ"), read_file(crx));
    ASSERT_EQ(vav_uncompress(dir.file("KMS3.CRX.GZ").c_str(), out), 1);
    // Kept as a string to take both the file name and its folder from; the folder is listed below,
    // while the copy still exists.
    const std::string out_path = out;
    EXPECT_EQ(out_path.substr(out_path.rfind('/') + 1), "KMS3.RNX");
    // Comparing the whole listing with one name proves two things at once: the result is there and
    // KMS3.CRX is not.
    EXPECT_EQ(entries(out_path.substr(0, out_path.rfind('/'))), std::vector<std::string>{"KMS3.RNX"})
        << "the gunzipped intermediate is deleted";
    // Going through gzip first must give the same text as decoding the plain .crx file did above.
    EXPECT_TRUE(read_file(out) == rinex);
    vav_uncompress_cleanup(out);
    EXPECT_EQ(tmp.count(), 0u);
}

// b.21d.gz (RINEX 2 compacted by the reference coder) gives b.21o and
// deletes the intermediate b.21d; the text equals the original RINEX 2.
TEST(Uncompress, GzippedCompactRinex2) {
    // For RINEX 2 names only the last letter changes, 21d to 21o, unlike the whole extension of
    // .crx files.
    VEXAL_DATA_FILE(rnx, "rinex/obs_v2/delf0010.21o");
    // The compact input is made by a Python script, so without python3 there is nothing to decode
    // and the test is skipped, not failed.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    TempDir dir;
    PrivateTmp tmp;
    const std::string script = vexal::testing::source_dir() + "/engine/common/tests/crx_reference.py";
    ASSERT_EQ(std::system(("python3 '" + script + "' encode '" + rnx + "' '" + dir.file("b.21d") + "'").c_str()), 0);
    gzip_to(dir.file("b.21d.gz"), read_file(dir.file("b.21d")));
    char out[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(dir.file("b.21d.gz").c_str(), out), 1);
    const std::string out_path = out;
    EXPECT_EQ(out_path.substr(out_path.rfind('/') + 1), "b.21o");
    EXPECT_EQ(entries(out_path.substr(0, out_path.rfind('/'))), std::vector<std::string>{"b.21o"});
    // The file goes from RINEX to compact form, to gzip and back; byte equality leaves no room for
    // changed blanks or line ends.
    EXPECT_TRUE(read_file(out) == read_file(rnx));
    vav_uncompress_cleanup(out);
    EXPECT_EQ(tmp.count(), 0u);
}

// The member to unpack is the one named like the archive without its extension: obs.21o from
// obs.21o.tar. The second member, other.txt, has a different text, so taking the wrong one or
// joining both would show.
TEST(Uncompress, TarAndZip) {
    TempDir dir;
    PrivateTmp tmp;
    ::vexal::testing::write_file(dir.file("obs.21o"), "member text\n");
    ::vexal::testing::write_file(dir.file("other.txt"), "other\n");
    ASSERT_EQ(std::system(("tar -cf '" + dir.file("obs.21o.tar") + "' -C '" + dir.path() + "' obs.21o other.txt").c_str()), 0);
    char out[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(dir.file("obs.21o.tar").c_str(), out), 1);
    EXPECT_EQ(std::string(out).rfind(tmp.path(), 0), 0u) << "unpacked in private, not beside";
    EXPECT_EQ(read_file(out), "member text\n");
    vav_uncompress_cleanup(out);

    // Two layers: the gzip layer gives obs.21o.tar, from which the member is then taken. The
    // result has to be the member and not the archive in between.
    gzip_to(dir.file("obs.21o.tar.gz"), read_file(dir.file("obs.21o.tar")));
    ASSERT_EQ(vav_uncompress(dir.file("obs.21o.tar.gz").c_str(), out), 1);
    EXPECT_EQ(read_file(out), "member text\n");
    // The archive in between would lie next to the copy under the copy's name plus ".tar".
    EXPECT_FALSE(exists(std::string(out) + ".tar")) << "intermediate archive deleted";
    vav_uncompress_cleanup(out);

    // The zip part needs python3 to build its input. Without it this block is left out and the tar
    // checks still count.
    if (std::system("python3 -c pass >/dev/null 2>&1") == 0) {
        const std::string zip = dir.file("z.21o.ZIP");
        ASSERT_EQ(std::system(("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                               "z.writestr('z.21o', 'zipped member\\n'*100); z.close()\" '" + zip + "'").c_str()), 0);
        ASSERT_EQ(vav_uncompress(zip.c_str(), out), 1);
        std::string want;
        for (int i = 0; i < 100; i++) want += "zipped member\n";
        EXPECT_EQ(read_file(out), want);
        vav_uncompress_cleanup(out);
    }
    EXPECT_EQ(tmp.count(), 0u);
    // The four files are obs.21o, other.txt, obs.21o.tar and obs.21o.tar.gz; the zip archive is a
    // fifth when it was made.
    EXPECT_EQ(entries(dir.path()).size(), 4u + (exists(dir.file("z.21o.ZIP")) ? 1 : 0)) << "nothing unpacked beside";
}

// The extension in name selects the way of unpacking, and make builds the content from the bytes
// of a real gzip and a real compact RINEX file. make is a plain function pointer, so the lambdas
// in the table must not capture anything.
struct BrokenCase {
    const char* name;
    std::string (*make)(const std::string& real_gz, const std::string& real_crx);
};

// Names must be distinct, since the test counts one file per row. The binary texts carry their
// length, 3 + 7 = 10 and 4 + 4 = 8 bytes, so they do not depend on a terminating zero. The 700
// bytes of the tar case fill more than one 512-byte tar block.
const BrokenCase BROKEN_CASES[] = {
    {"half.21o.gz", [](const std::string& gz, const std::string&) { return gz.substr(0, gz.size() / 2); }},
    {"nogzip.21o.gz", [](const std::string&, const std::string&) { return std::string("this is no gzip data\n"); }},
    {"empty.21o.gz", [](const std::string&, const std::string&) { return std::string(); }},
    {"bitflip.21o.gz",
     [](const std::string& gz, const std::string&) {
         std::string s = gz;
         // Changes four bits of the middle byte and leaves the length alone, so the damage can be
         // noticed only in decoding or by the checksum, not as a short file.
         s[s.size() / 2] ^= 0x55;
         return s;
     }},
    {"trailing.21o.gz", [](const std::string& gz, const std::string&) { return gz + "garbage"; }},
    {"cut.crx", [](const std::string&, const std::string& crx) { return crx.substr(0, crx.size() * 2 / 3); }},
    {"notcompact.21d", [](const std::string&, const std::string&) { return std::string("plain text\n"); }},
    {"corrupt.Z", [](const std::string&, const std::string&) { return std::string("\x1f\x9d\x90garbage", 10); }},
    {"corrupt.zip", [](const std::string&, const std::string&) { return std::string("PK\x03\x04junk", 8); }},
    {"corrupt.tar", [](const std::string&, const std::string&) { return std::string(700, 'x'); }},
    {"cutcrx.crx.gz", nullptr},  // gzip of a truncated compact RINEX
};

TEST(Uncompress, BrokenFilesFailCleanly) {
    VEXAL_DATA_FILE(gz_path, "rinex/obs_v3/GEOP092I.24o.gz");
    VEXAL_DATA_FILE(crx_path, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    const std::string gz = read_file(gz_path), crx = read_file(crx_path);
    TempDir dir;
    PrivateTmp tmp;
    for (const BrokenCase& c : BROKEN_CASES) {
        const std::string path = dir.file(c.name);
        // A null make marks the case built in two layers. Its gzip layer is intact and unpacks
        // without error, so the refusal has to come from the compact RINEX stage behind it.
        if (c.make) ::vexal::testing::write_file(path, c.make(gz, crx));
        else gzip_to(path, crx.substr(0, crx.size() / 3));
        // Made anew for each case, so a message of an earlier file cannot satisfy the search
        // below.
        TraceCapture trace;
        char out[MAX_PATH_LEN];
        EXPECT_EQ(vav_uncompress(path.c_str(), out), -1) << c.name;
        // The buffer is not initialised here, so the empty text must have been written by the
        // failing call; a caller never finds a half-made path in it.
        EXPECT_STREQ(out, "") << c.name;
        EXPECT_NE(trace.text().find("2 vav_uncompress: " + path), std::string::npos)
            << c.name << ": " << trace.text();
        EXPECT_EQ(tmp.count(), 0u) << c.name << ": something left behind";
    }
    // One input per row of the table and nothing more.
    EXPECT_EQ(entries(dir.path()).size(), sizeof(BROKEN_CASES) / sizeof(BROKEN_CASES[0]))
        << "nothing written beside the inputs";
}

TEST(Uncompress, TarWithoutTheNamedMember) {
    TempDir dir;
    PrivateTmp tmp;
    ::vexal::testing::write_file(dir.file("other.txt"), "other\n");
    // The archive itself is well formed, but its name asks for a member obs.21o and it holds
    // other.txt alone. That is a failure, not a reason to take another member.
    ASSERT_EQ(std::system(("tar -cf '" + dir.file("obs.21o.tar") + "' -C '" + dir.path() + "' other.txt").c_str()), 0);
    char out[MAX_PATH_LEN];
    EXPECT_EQ(vav_uncompress(dir.file("obs.21o.tar").c_str(), out), -1);
    EXPECT_EQ(tmp.count(), 0u);
}

TEST(Uncompress, TooLongPathRefused) {
    PrivateTmp tmp;
    char out[MAX_PATH_LEN];
    // The path has 1 + 1030 + 3 = 1034 characters. Its extension is that of a compressed file, so
    // the answer is -1 and not the 0 of a plain name.
    EXPECT_EQ(vav_uncompress(("/" + std::string(1030, 'a') + ".gz").c_str(), out), -1);
    EXPECT_EQ(tmp.count(), 0u);
}


// ------------------------------------------------------------- the head

// What a check saw; it accepts texts that start with `want`.
struct HeadLook {
    // Must stay the first member: the tests write HeadLook look{"..."}, which sets this one and
    // leaves the others at their defaults.
    std::string want;
    // size and whole hold what the latest call was given; calls counts them, so a test can see
    // that the head was shown once.
    size_t size = 0;
    bool whole = false;
    int calls = 0;
};

// The user pointer must be a HeadLook that outlives the unpacking. Returning false refuses the
// text, and what is written to reason is what the caller gets to read.
bool look_at_head(const char* data, size_t size, bool whole, void* user, char* reason) {
    HeadLook* look = static_cast<HeadLook*>(user);
    look->size = size;
    look->whole = whole;
    look->calls++;
    // compare stops at the end of the data, so a text shorter than want differs from it and is
    // refused.
    if (std::string(data, size).compare(0, look->want.size(), look->want) == 0) return true;
    std::snprintf(reason, UNCOMPRESS_REASON_LEN, "no %s at its start", look->want.c_str());
    return false;
}

// The archive of `name` holding `content` in `form`: "gz", "tar", "tar.gz"
// or "zip"; the file name gets the form's extensions.
std::string packed(const TempDir& dir, const std::string& name, const std::string& content, const std::string& form) {
    // The content is staged in a subfolder under its bare name, so tar and zip store it without a
    // path. The staging folder is removed at the end and the archive alone stays in dir. Names go
    // into shell commands in single quotes and must not contain one.
    const std::string work = dir.file("pack");
    ::mkdir(work.c_str(), 0700);
    vexal::testing::write_file(work + "/" + name, content);
    std::string path;
    if (form == "gz") {
        path = dir.file(name + ".gz");
        gzip_to(path, content);
    } else if (form == "tar" || form == "tar.gz") {
        const std::string tar = dir.file(name + ".tar");
        EXPECT_EQ(std::system(("tar -cf '" + tar + "' -C '" + work + "' '" + name + "'").c_str()), 0);
        path = tar;
        if (form == "tar.gz") {
            path = tar + ".gz";
            // The tar file is read back and compressed by zlib, then deleted, so that no plain
            // obs.21o.tar lies beside the archive under test.
            gzip_to(path, read_file(tar));
            ::unlink(tar.c_str());
        }
    } else {
        // Forms other than gz, tar and tar.gz end here as zip. The command changes into the
        // staging folder because the zip entry takes its name from the argument as given.
        path = dir.file(name + ".zip");
        EXPECT_EQ(std::system(("cd '" + work + "' && /usr/bin/python3 -c \"import zipfile,sys; "
                               "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); z.write(sys.argv[2]); z.close()\" '" +
                               path + "' '" + name + "'").c_str()),
                  0);
    }
    ::unlink((work + "/" + name).c_str());
    ::rmdir(work.c_str());
    return path;
}

// The caller's check sees the first bytes of the text before anything is
// written: a short text whole, a long one by its head. A text refused there
// leaves nothing behind, and the refusal is the check's own reason (not the
// corrupt end the rest of the input holds: it was never read).
TEST(UncompressHead, CheckedBeforeAnythingIsWritten) {
    // 16 + 200000 = 200016 bytes: longer than a head of 1024, shorter than one of 1 << 20 =
    // 1048576. The same text thus serves for the partial and for the whole case.
    const std::string good = "RINEX-LIKE HEAD\n" + std::string(200000, 'x');
    const std::string bad = std::string(300000, '\n');
    // whole is the flag the check should receive: true only where head_size exceeds the text. In
    // the refused cases 300000 newlines also exceed the head of 4096.
    struct Case {
        const char* form;
        const std::string* content;
        size_t head_size;
        int result;
        bool whole;
    } cases[] = {
        {"gz", &good, 1024, 1, false},     {"gz", &good, 1 << 20, 1, true},
        {"gz", &bad, 4096, -1, false},     {"tar", &good, 1024, 1, false},
        {"tar", &bad, 4096, -1, false},    {"tar.gz", &good, 1024, 1, false},
        {"tar.gz", &bad, 4096, -1, false}, {"zip", &good, 1024, 1, false},
        {"zip", &bad, 4096, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.result > 0 ? " accepted" : " refused") + " head " + std::to_string(c.head_size));
        TempDir dir;
        PrivateTmp tmp;
        const std::string path = packed(dir, "obs.21o", *c.content, c.form);
        // A fresh look per case starts calls at 0, so the count below belongs to this one
        // unpacking.
        HeadLook look{"RINEX-LIKE"};
        const uncompress_check_t check = {look_at_head, &look, c.head_size};
        TraceCapture trace;
        char out[MAX_PATH_LEN];
        ASSERT_EQ(vav_uncompress_checked(path.c_str(), out, &check, nullptr), c.result) << trace.text();
        // One call even for tar.gz: the check is shown the final text, not the archive inside the
        // gzip layer as well.
        EXPECT_EQ(look.calls, 1);
        EXPECT_EQ(look.whole, c.whole);
        // A partial head is filled to exactly head_size bytes; a whole text gives its own length,
        // 200016.
        EXPECT_EQ(look.size, c.whole ? c.content->size() : c.head_size);
        if (c.result > 0) {
            EXPECT_TRUE(read_file(out) == *c.content);
            vav_uncompress_cleanup(out);
        } else {
            EXPECT_NE(trace.text().find("vav_uncompress: " + path + ": no RINEX-LIKE at its start"), std::string::npos)
                << trace.text();
        }
        EXPECT_EQ(tmp.count(), 0u);
    }

    // A gzip bomb whose end is corrupt: refused by its head, its end never read.
    TempDir dir;
    PrivateTmp tmp;
    std::string gz = gzip_of(std::string(64 << 20, '\n'));
    // A gzip trailer has 8 bytes (checksum and length), so dropping 16 also takes the last 8 bytes
    // of compressed data. Reading to the end would have to report a truncated file.
    gz.resize(gz.size() - 16);
    const std::string bomb = dir.file("bomb.21o.gz");
    vexal::testing::write_file(bomb, gz);
    HeadLook look{"RINEX-LIKE"};
    const uncompress_check_t check = {look_at_head, &look, 1 << 20};
    TraceCapture trace;
    char out[MAX_PATH_LEN];
    EXPECT_EQ(vav_uncompress_checked(bomb.c_str(), out, &check, nullptr), -1);
    EXPECT_NE(trace.text().find("no RINEX-LIKE at its start"), std::string::npos) << trace.text();
    // The reason names the head and says nothing of truncation, which shows that the unpacking
    // stopped before it came to the cut end.
    EXPECT_EQ(trace.text().find("truncated"), std::string::npos) << trace.text();
    EXPECT_EQ(tmp.count(), 0u);
}

// The copy of compact RINEX is checked as the RINEX text it decodes to.
TEST(UncompressHead, CompactRinexIsCheckedAsItsText) {
    VEXAL_DATA_FILE(crx, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    // The first text is how the decoded RINEX begins and must be accepted. The second does not
    // begin it and must be refused.
    for (const char* want : {"     4.00           OBSERVATION DATA", "CRINEX"}) {
        TempDir dir;
        PrivateTmp tmp;
        gzip_to(dir.file("k.crx.gz"), read_file(crx));
        HeadLook look{want};
        const uncompress_check_t check = {look_at_head, &look, 4096};
        char out[MAX_PATH_LEN];
        // The two texts are told apart by their first character: the RINEX version line starts
        // with blanks.
        const bool rinex = want[0] == ' ';
        EXPECT_EQ(vav_uncompress_checked(dir.file("k.crx.gz").c_str(), out, &check, nullptr), rinex ? 1 : -1) << want;
        if (rinex) vav_uncompress_cleanup(out);
        EXPECT_EQ(tmp.count(), 0u);
    }
}

// A limit bounds the copy, with a message; below it the copy is whole.
TEST(UncompressHead, SizeLimitRefusesALargerCopy) {
    TempDir dir;
    PrivateTmp tmp;
    gzip_to(dir.file("big.21o.gz"), std::string(10000, 'a'));
    char out[MAX_PATH_LEN];
    // The limit is inclusive: a text of 10000 bytes passes at 10000 and is refused at 9999.
    vav_uncompress_set_limit(10000);
    EXPECT_EQ(vav_uncompress(dir.file("big.21o.gz").c_str(), out), 1);
    vav_uncompress_cleanup(out);
    vav_uncompress_set_limit(9999);
    TraceCapture trace;
    EXPECT_EQ(vav_uncompress(dir.file("big.21o.gz").c_str(), out), -1);
    // The limit lasts beyond the call, so it is set back right after it; otherwise the tests
    // below, which unpack megabytes, would meet the 9999.
    vav_uncompress_set_limit(0);
    EXPECT_NE(trace.text().find("the uncompressed data is larger than the limit of 9999 bytes"), std::string::npos)
        << trace.text();
    EXPECT_EQ(tmp.count(), 0u);
}

// The copy holds at most 64 times the compressed size (never less than
// 16 MiB): a text 19.3 MiB long from a file of some 320 KiB (limit 20 MiB)
// is copied whole, one of 30.3 MiB is refused, naming the limit. Random
// bytes keep the compressed size up, zeros make the text long.
TEST(UncompressHead, CopyIsBoundedByItsCompressedSize) {
    // 300 << 10 is 307200 bytes of noise, which deflate can hardly shorten; they make up most of
    // the compressed size.
    std::string noise(300 << 10, '\0');
    uint32_t x = 12345;
    // A linear congruential generator in wrapping 32-bit arithmetic. The top byte is taken because
    // the low bits of such a generator repeat after short periods and would compress. The fixed
    // start value gives the same file in each run.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (const int zeros : {19, 30}) {
        SCOPED_TRACE(zeros);
        TempDir dir;
        PrivateTmp tmp;
        const std::string text = noise + std::string(static_cast<size_t>(zeros) << 20, '\0');
        const std::string path = dir.file("big.21o.gz");
        gzip_to(path, text);
        // Measured on the file and not assumed, since the compressed size depends on zlib and sets
        // the limit.
        const uint64_t compressed = read_file(path).size();
        const uint64_t limit = std::max<uint64_t>(UNCOMPRESS_MAX_RATIO * compressed, UNCOMPRESS_MIN_LIMIT);
        // If the noise compressed well, the 16 MiB floor would apply and the test would not try
        // the ratio at all.
        ASSERT_GT(limit, UNCOMPRESS_MIN_LIMIT) << "the ratio, not the floor, must bind";
        char out[MAX_PATH_LEN];
        char reason[UNCOMPRESS_REASON_LEN];
        // The lengths are 19922944 + 307200 = 20230144 and 31457280 + 307200 = 31764480 bytes. The
        // next line checks that the computed limit really lies between them.
        const bool fits = text.size() <= limit;
        EXPECT_EQ(fits, zeros == 19);
        ASSERT_EQ(vav_uncompress_checked(path.c_str(), out, nullptr, reason), fits ? 1 : -1) << reason;
        if (fits) {
            EXPECT_EQ(read_file(out).size(), text.size());
            vav_uncompress_cleanup(out);
        } else {
            // The message gives the limit in whole MiB, rounded down by the shift: 21400000 bytes
            // would read as 20.
            EXPECT_EQ(std::string(reason), "the uncompressed data is larger than the limit of " +
                                               std::to_string(limit >> 20) +
                                               " MiB (64 times the compressed size, at least 16 MiB, at most 4096 MiB)");
        }
        EXPECT_EQ(tmp.count(), 0u);
    }
}

// The check sees the text after its head as it passes and may refuse it
// there; nothing is left behind.
TEST(UncompressHead, BodyCheckRefusesOnTheWay) {
    TempDir dir;
    PrivateTmp tmp;
    // STOP begins at byte 16 + 3145728 = 3145744, far behind the head of 4096, so look_at_head
    // accepts the text and the body check alone can refuse it.
    const std::string text = "RINEX-LIKE HEAD\n" + std::string(3 << 20, 'a') + "STOP" + std::string(1 << 20, 'b');
    const std::string path = dir.file("obs.21o.gz");
    gzip_to(path, text);
    HeadLook look{"RINEX-LIKE"};
    uncompress_check_t check = {look_at_head, &look, 4096, nullptr};
    check.body = [](const char* data, size_t size, void*, char* reason) {
        if (std::string(data, size).find("STOP") == std::string::npos) return true;
        std::snprintf(reason, UNCOMPRESS_REASON_LEN, "stopped at STOP");
        return false;
    };
    char out[MAX_PATH_LEN];
    char reason[UNCOMPRESS_REASON_LEN];
    // Part of the text had been accepted by then, yet the result is a failure like any other, with
    // the body check's own reason.
    EXPECT_EQ(vav_uncompress_checked(path.c_str(), out, &check, reason), -1);
    EXPECT_STREQ(reason, "stopped at STOP");
    EXPECT_EQ(tmp.count(), 0u);
}

// A header probe unpacks the head of the text into memory and nothing else:
// the end of a bomb whose end is corrupt is never reached, and no folder is
// made; compact RINEX gives the head of its decoded text.
TEST(UncompressHead, HeadOnlyUnpacksTheHeadInMemory) {
    TempDir dir;
    PrivateTmp tmp;
    std::string gz = gzip_of("HEAD\n" + std::string(64 << 20, '\n'));
    gz.resize(gz.size() - 16);
    const std::string bomb = dir.file("bomb.21o.gz");
    vexal::testing::write_file(bomb, gz);
    std::string head;
    char reason[UNCOMPRESS_REASON_LEN];
    ASSERT_EQ(vav_uncompress_head(bomb.c_str(), 4096, &head, reason), 1) << reason;
    // "HEAD" and its newline are 5 bytes, and 4091 newlines fill the head to the 4096 asked for.
    EXPECT_EQ(head, "HEAD\n" + std::string(4091, '\n'));
    EXPECT_EQ(tmp.count(), 0u);
    // No plain.21o was created; as with the full unpacking, a name without a compressed extension
    // gives 0 before the file matters.
    EXPECT_EQ(vav_uncompress_head(dir.file("plain.21o").c_str(), 4096, &head, reason), 0);

    // Shorter than the head: all of it; corrupt before the head is full: -1.
    gzip_to(dir.file("short.21o.gz"), "short\n");
    ASSERT_EQ(vav_uncompress_head(dir.file("short.21o.gz").c_str(), 4096, &head, reason), 1);
    // head still held 4096 bytes from the bomb, so the call has to replace the string and not
    // append to it.
    EXPECT_EQ(head, "short\n");
    // 128 MiB is more than the 64 MiB the text has, so this head cannot be filled before the cut
    // end is reached, and the same file that gave 1 above now gives -1.
    EXPECT_EQ(vav_uncompress_head(bomb.c_str(), 128 << 20, &head, reason), -1);
    EXPECT_NE(std::string(reason).find("truncated"), std::string::npos) << reason;

    VEXAL_DATA_FILE(crx, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    gzip_to(dir.file("k.crx.gz"), read_file(crx));
    char whole[MAX_PATH_LEN];
    ASSERT_EQ(vav_uncompress(dir.file("k.crx.gz").c_str(), whole), 1);
    const std::string text = read_file(whole);
    vav_uncompress_cleanup(whole);
    ASSERT_EQ(vav_uncompress_head(dir.file("k.crx.gz").c_str(), 5000, &head, reason), 1) << reason;
    // The full copy serves as reference: the head must be its first 5000 bytes, so decoding in
    // memory and into a file agree.
    EXPECT_EQ(head, text.substr(0, 5000));
    EXPECT_EQ(tmp.count(), 0u);
}

// A FIFO or a device named like a compressed file is refused at once, never
// waited for (nobody writes into this FIFO).
TEST(Uncompress, SpecialFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string fifo = dir.file("pipe.21o.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    char out[MAX_PATH_LEN];
    char reason[UNCOMPRESS_REASON_LEN];
    // Opening a FIFO for reading normally blocks until a writer comes, so a wrong order of checks
    // would show as a hanging test. Two extensions are tried because they stand for different
    // kinds of compression.
    for (const std::string& path : {fifo, std::string(dir.file("pipe.21o.Z"))}) {
        // The first FIFO exists already and a second mkfifo on it would fail; only the .Z one is
        // made here.
        if (path != fifo) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
        EXPECT_EQ(vav_uncompress_checked(path.c_str(), out, nullptr, reason), -1) << path;
        EXPECT_STREQ(reason, "cannot open: not a regular file") << path;
        std::string head;
        // The head probe refuses the FIFO too, here with a null reason.
        EXPECT_EQ(vav_uncompress_head(path.c_str(), 100, &head, nullptr), -1) << path;
    }
    EXPECT_EQ(tmp.count(), 0u);
}

// ----------------------------------------------------------------- sweep

// Start time of a process as /proc gives it (field 22 of its stat line).
unsigned long long start_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program name in parentheses and may itself contain blanks or
    // parentheses, so the search is for the last ')'. Skipping it and the blank after it leads to
    // field 3.
    std::string rest = stat.substr(stat.rfind(')') + 2);
    unsigned long long value = 0;
    // Each pass drops one field from the front, so at field 22 the number wanted stands first in
    // rest.
    for (int field = 3; field <= 22; field++) {
        const size_t blank = rest.find(' ');
        if (field == 22) value = std::stoull(rest.substr(0, blank));
        rest = rest.substr(blank + 1);
    }
    return value;
}

// Gives the id of a process that has ended: the child exits at once and waitpid reaps it, without
// which its id would still be in use. The kernel may give the id out again later, so it should be
// used soon.
pid_t gone_pid() {
    const pid_t pid = ::fork();
    // _exit leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the test.
    if (pid == 0) ::_exit(0);
    int status;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Builds a folder name of the form the sweep recognises, such as vav_uncompress.4711-12345.AbC123:
// process id, start time and a tail of six characters.
std::string private_name(pid_t pid, unsigned long long start, const char* tail = "AbC123") {
    return "vav_uncompress." + std::to_string(pid) + "-" + std::to_string(start) + "." + tail;
}

// Only this program's folders whose process is gone go; the folders of live
// processes, of another user, of another program, older folders that name
// no process, and links are left alone.
TEST(UncompressSweep, RemovesOnlyFoldersOfGoneProcesses) {
    PrivateTmp tmp;
    // The parent is a live process other than this one, so the sweep must look the process up and
    // not just compare with its own id.
    const pid_t parent = ::getppid();
    const pid_t gone = gone_pid();
    // Two rows are to be removed. The kept ones each miss one condition: the process lives, no
    // process is named, the prefix differs, or the tail has five characters and not six.
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {private_name(gone, 12345), true},
        {private_name(parent, start_of(parent) + 1), true},  // that id, another process
        {private_name(parent, start_of(parent)), false},
        {private_name(::getpid(), start_of(::getpid())), false},
        {"vav_uncompress.Xy12ab", false},
        {"other_program." + std::to_string(gone) + "-12345.AbC123", false},
        {private_name(gone, 12345, "AbC12"), false},
    };
    for (const Case& c : cases) {
        const std::string dir = tmp.path() + "/" + c.name;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << c.name;
        // The folders are not empty, so removing one means deleting its content first.
        vexal::testing::write_file(dir + "/left.21o", "a copy\n");
    }
    TempDir elsewhere;
    // The name alone would qualify for removal, as its process is gone; being a link is what must
    // save it. The file behind it shows whether the sweep followed the link.
    const std::string link = private_name(gone, 999);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (tmp.path() + "/" + link).c_str()), 0);
    vexal::testing::write_file(elsewhere.file("keep.21o"), "not ours to remove\n");
    std::string foreign;
    // Giving a folder away needs root. For other users foreign stays empty and its check below is
    // left out.
    if (::geteuid() == 0) {  // a folder of another user
        foreign = private_name(gone, 777);
        const std::string dir = tmp.path() + "/" + foreign;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    }

    // The return value is the number of folders removed, here the two rows marked true.
    EXPECT_EQ(vav_uncompress_sweep(), 2);
    for (const Case& c : cases) EXPECT_EQ(exists(tmp.path() + "/" + c.name), !c.removed) << c.name;
    // exists looks through the link, so this holds only if both the link and the folder it points
    // to are still there.
    EXPECT_TRUE(exists(tmp.path() + "/" + link));
    EXPECT_TRUE(exists(elsewhere.file("keep.21o")));
    if (!foreign.empty()) {
        EXPECT_TRUE(exists(tmp.path() + "/" + foreign));
    }
}

// A process killed while it unpacks leaves its private folder with a part of
// the copy; the next process that uncompresses anything removes it.
TEST(UncompressSweep, AProcessKilledWhileUnpackingIsSweptByTheNext) {
    TempDir dir;
    PrivateTmp tmp;
    const std::string slow = dir.file("slow.21o.gz");
    // 4 MiB of text against a head of 1 MiB, so that text remains for the body check, which is
    // where the child is held.
    gzip_to(slow, std::string(4 << 20, 'r'));
    const pid_t child = ::fork();
    if (child == 0) {
        // The check takes the first MiB (written at once) and then holds
        // the unpacking for good, as a slow disk would.
        const uncompress_check_t check = {
            [](const char*, size_t, bool, void*, char*) { return true; }, nullptr, 1 << 20,
            [](const char*, size_t, void* user, char*) {
                // The counter lets the first call pass and stops the second: 0 > 0 is false, 1 > 0
                // is true. The child then sleeps until the SIGKILL ends it, with no chance to
                // clean up.
                if ((*static_cast<int*>(user))++ > 0) ::pause();
                return true;
            }};
        int calls = 0;
        // check is const and its user pointer is null; the copy gets the address of the counter
        // that the body check dereferences.
        uncompress_check_t held = check;
        held.user = &calls;
        char out[MAX_PATH_LEN];
        vav_uncompress_checked(slow.c_str(), out, &held, nullptr);
        ::_exit(0);
    }
    // Wait for the part of the copy (the child holds its unpacking).
    std::string part;
    // Up to 6000 waits of 10 ms, about one minute. The loop ends as soon as the copy has some
    // bytes, so the kill falls in the middle of an unpacking and not before it.
    for (int i = 0; i < 6000 && part.empty(); i++) {
        for (const std::string& e : entries(tmp.path())) {
            const std::string file = tmp.path() + "/" + e + "/slow.21o";
            struct stat st;
            if (::stat(file.c_str(), &st) == 0 && st.st_size > 0) part = file;
        }
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    // Reaping the child matters: until then its process id is still taken, and the next process
    // could not count it as gone.
    int status;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(part.empty()) << "the child wrote no part of the copy";
    // Confirms that the killed child did leave its folder; otherwise the final count of 0 would
    // show nothing about the sweep.
    ASSERT_EQ(tmp.count(), 1u);

    // A new process does the next unpacking and reports by its exit status, because a failed
    // expectation in a forked child does not reach the parent's results.
    const pid_t next = ::fork();
    if (next == 0) {
        gzip_to(dir.file("other.21o.gz"), "text\n");
        char out[MAX_PATH_LEN];
        const int stat = vav_uncompress(dir.file("other.21o.gz").c_str(), out);
        vav_uncompress_cleanup(out);
        ::_exit(stat == 1 ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Zero covers both folders: the one of the killed child, removed by the sweep, and the second
    // child's own, removed by its cleanup.
    EXPECT_EQ(tmp.count(), 0u) << "the killed process's folder is left";
}

}  // namespace
