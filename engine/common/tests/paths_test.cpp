// Paths: keywords, wildcard expansion, UTF-8 primitives, directories,
// commands without a shell and stream-path parsing.
#include "common/file_helpers.h"
#include "common/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/trace.h"
#include "test_data.h"

namespace {

using vexal::testing::read_file;
using vexal::testing::TempDir;

gnsstime_t gpst(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar(calendar_t{y, mo, d, h, mi, s});
}

// True for directories as well as files; use is_dir where the difference matters.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool is_dir(const std::string& path) {
    struct stat st;
    // The order matters: st is filled only when stat succeeds, so a missing path yields false
    // without reading it.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Array of MAX_PATH_LEN buffers for the list routines.
struct NameBuffers {
    // The pointers are taken once the vector is complete. Resizing store, or copying the struct,
    // would leave ptrs aimed at buffers that it does not own.
    explicit NameBuffers(int n) : store(n, std::string(MAX_PATH_LEN, '\0')) {
        for (std::string& s : store) ptrs.push_back(&s[0]);
    }
    // Going through c_str() ends the copy at the first NUL; the stored string itself is always
    // MAX_PATH_LEN long and would never equal a short expected path.
    std::string operator[](int i) const { return store[i].c_str(); }
    std::vector<std::string> store;
    std::vector<char*> ptrs;
};

// ------------------------------------------------------------ keywords

struct KeywordCase {
    const char* path;
    const char* rover;
    const char* base;
    // False passes the zero time, which the expansion treats as no time given.
    bool time_set;
    // 1 when something was replaced, 0 when nothing was, -1 when a time keyword has no time to
    // use.
    int result;
    // Null where the call is refused; the output is then not compared.
    const char* expanded;
};

// 2021-03-04 13:47:30 GPST: day of year 63, GPS week 2147, Thursday (4)
// (checked with python3 datetime: (2021-03-04 - 1980-01-06) = 15033 days).
const KeywordCase KEYWORD_CASES[] = {
    {"%Y%m%d%h%M%S", "", "", true, 1, "20210304134730"},
    {"%n", "", "", true, 1, "063"},
    {"%H", "", "", true, 1, "n"},
    {"%ha/%hb/%hc", "", "", true, 1, "12/12/12"},
    {"%t", "", "", true, 1, "45"},
    {"%y", "", "", true, 1, "21"},
    {"%W/%D", "", "", true, 1, "2147/4"},
    {"/data/%r/%b_%Y%n%h.obs", "ROV1", "BASE", true, 1, "/data/ROV1/BASE_202106313.obs"},
    {"/data/plain.obs", "ROV1", "BASE", true, 0, "/data/plain.obs"},
    {"/data/%r.obs", "", "", true, 0, "/data/%r.obs"},
    {"/data/%r.obs", "ROV1", "", false, 1, "/data/ROV1.obs"},
    {"/data/%Y.obs", "", "", false, -1, nullptr},
    {"/data/%r%n.obs", "ROV1", "", false, -1, nullptr},
    {"/data/%x.obs", "", "", false, 0, "/data/%x.obs"},
};

// At 13:47 the hour letter is n, counting a as hour 0, the %ha, %hb and %hc hours all round down
// to 12, and %t rounds the minute down to 45. A %r with an empty rover name stays in the path and
// does not count as a replacement, and so does an unknown keyword such as %x.
TEST(PathKeywords, ExpandTable) {
    const gnsstime_t t = gpst(2021, 3, 4, 13, 47, 30);
    for (const KeywordCase& c : KEYWORD_CASES) {
        char out[MAX_PATH_LEN];
        const gnsstime_t when = c.time_set ? t : gnsstime_t{0, 0.0};
        EXPECT_EQ(expand_path_keywords(c.path, out, when, c.rover, c.base), c.result) << c.path;
        if (c.expanded) {
            EXPECT_STREQ(out, c.expanded) << c.path;
        }
    }
}

TEST(PathKeywords, SecondIsTheWholeSecond) {
    char out[MAX_PATH_LEN];
    gnsstime_t t = gpst(2021, 3, 4, 23, 59, 59);
    // A tenth of a second before midnight, rounding to the nearest second would carry through
    // minute and hour into the next day. Truncation keeps 235959.
    t.fraction = 0.9;
    ASSERT_EQ(expand_path_keywords("%h%M%S", out, t, "", ""), 1);
    EXPECT_STREQ(out, "235959");
}

TEST(PathKeywords, TooLongIsRefusedNotCut) {
    char out[MAX_PATH_LEN];
    const gnsstime_t t = gpst(2021, 3, 4, 13, 47, 30);
    // 1023 bytes plus the terminator is the longest path accepted; one more byte is refused below.
    const std::string fits(1023, 'a');
    EXPECT_EQ(expand_path_keywords(fits.c_str(), out, t, "", ""), 0);
    EXPECT_EQ(std::string(out), fits);
    EXPECT_EQ(expand_path_keywords((fits + "b").c_str(), out, t, "", ""), -1);
    // A refusal empties the output, so no shortened path that might name another file is left
    // behind.
    EXPECT_STREQ(out, "");
    // The input has only 1002 bytes and fits, but the 40-byte name brings it to 1040. The limit
    // therefore has to hold for the result and not just for the input.
    const std::string grows = std::string(1000, 'a') + "%r";
    EXPECT_EQ(expand_path_keywords(grows.c_str(), out, t, std::string(40, 'R').c_str(), ""), -1);
    EXPECT_STREQ(out, "");
    const std::string exact = std::string(1000, 'a') + "%Y%m%d%h%M%S%Y";  // 1000 + 18 = 1018 bytes
    EXPECT_EQ(expand_path_keywords(exact.c_str(), out, t, "", ""), 1);
    EXPECT_EQ(std::strlen(out), 1018u);
}

TEST(PathKeywords, ReplaceKeyword) {
    char path[MAX_PATH_LEN] = "abcabc";
    // The result is a flag and not a count: both occurrences of b are replaced, yet 1 is returned.
    EXPECT_EQ(replace_keyword(path, "b", "XY"), 1);
    EXPECT_STREQ(path, "aXYcaXYc");
    EXPECT_EQ(replace_keyword(path, "zz", "1"), 0);
    EXPECT_STREQ(path, "aXYcaXYc");
    char empty[MAX_PATH_LEN] = "";
    EXPECT_EQ(replace_keyword(empty, "b", "x"), 0);
    char tail[MAX_PATH_LEN] = "x%r";
    // An empty replacement is allowed here and removes the keyword, unlike an empty rover name in
    // expand_path_keywords, which leaves %r standing.
    EXPECT_EQ(replace_keyword(tail, "%r", ""), 1);
    EXPECT_STREQ(tail, "x");
    char big[MAX_PATH_LEN];
    // 1022 bytes, of which 2 are replaced by 4, would make 1024, one more than fits. Since the
    // routine works in place, a refusal must keep the old text instead of emptying it.
    std::string text = std::string(1020, 'a') + "%r";
    std::strcpy(big, text.c_str());
    EXPECT_EQ(replace_keyword(big, "%r", "1234"), -1);
    EXPECT_EQ(std::string(big), text) << "left unchanged";
}

// The finest time keyword in the path sets the step, and the start is rounded down to that step,
// so a file that began before ts but covers it is included.
TEST(PathKeywords, ReppathsSteps) {
    // The limit passed to reppaths must not exceed this number of buffers.
    NameBuffers out(10);
    const gnsstime_t ts = gpst(2021, 3, 4, 13, 20, 0), te = gpst(2021, 3, 6, 14, 20, 0);
    // a daily path over 2 days and 1 hour: days 063, 064, 065
    ASSERT_EQ(reppaths("/d/%Y%n.obs", out.ptrs.data(), 10, ts, te, "", ""), 3);
    EXPECT_EQ(out[0], "/d/2021063.obs");
    EXPECT_EQ(out[2], "/d/2021065.obs");
    // Without a time keyword each step would give the same name, so it is listed once however long
    // the span is.
    EXPECT_EQ(reppaths("/d/fixed.obs", out.ptrs.data(), 10, ts, te, "", ""), 1);
    // hourly from 13:20 to 15:10: 13, 14, 15
    EXPECT_EQ(reppaths("/d/%n%H.obs", out.ptrs.data(), 10, ts, gpst(2021, 3, 4, 15, 10, 0), "", ""), 3);
    EXPECT_EQ(out[0], "/d/063n.obs");
    // 15-minute steps from 13:20 to 14:00: 13:15, 13:30, 13:45, 14:00
    EXPECT_EQ(reppaths("/d/%h%t.obs", out.ptrs.data(), 10, ts, gpst(2021, 3, 4, 14, 0, 0), "", ""), 4);
    EXPECT_EQ(out[0], "/d/1315.obs");
    EXPECT_EQ(out[3], "/d/1400.obs");
    EXPECT_EQ(reppaths("/d/%Y%n.obs", out.ptrs.data(), 2, ts, te, "", ""), 2) << "at most nmax";
    EXPECT_EQ(reppaths("/d/%Y%n.obs", out.ptrs.data(), 10, te, ts, "", ""), 0) << "start after end";
    // An unset start time gives no paths, the same result as a reversed span.
    EXPECT_EQ(reppaths("/d/%Y%n.obs", out.ptrs.data(), 10, gnsstime_t{0, 0.0}, te, "", ""), 0);
}

// ------------------------------------------------------------ wildcards

TEST(PathWildcards, SortedFilesOnly) {
    TempDir dir;
    for (const char* name : {"b.obs", "a.obs", "B.obs", "c.nav"}) ::vexal::testing::write_file(dir.file(name), "x");
    // The directory name matches *.obs too, so the count of 3 below shows that directories are
    // left out.
    ASSERT_EQ(::mkdir(dir.file("d.obs").c_str(), 0755), 0);
    NameBuffers out(10);
    ASSERT_EQ(expath(dir.file("*.obs").c_str(), out.ptrs.data(), 10), 3);
    EXPECT_EQ(out[0], dir.file("B.obs")) << "byte order puts upper case first";
    EXPECT_EQ(out[1], dir.file("a.obs"));
    EXPECT_EQ(out[2], dir.file("b.obs"));
    // Three files match but only two fit. Getting B.obs and a.obs shows that the limit keeps the
    // first names in sorted order, not whichever the directory listing returned first.
    ASSERT_EQ(expath(dir.file("?.obs").c_str(), out.ptrs.data(), 2), 2);
    EXPECT_EQ(out[1], dir.file("a.obs"));
    // A pattern that matches only a directory gives 0, whereas one that matches nothing at all
    // gives back the pattern, as the next check shows.
    EXPECT_EQ(expath(dir.file("d.*").c_str(), out.ptrs.data(), 10), 0) << "only a directory matches";
    ASSERT_EQ(expath(dir.file("*.sp3").c_str(), out.ptrs.data(), 10), 1);
    EXPECT_EQ(out[0], dir.file("*.sp3")) << "no match gives the pattern itself";
    // The pattern is too long for a result buffer, so it is refused with 0 instead of being
    // returned as an unmatched pattern.
    EXPECT_EQ(expath(std::string(1024, 'a').c_str(), out.ptrs.data(), 10), 0);
}

TEST(PathWildcards, RelativePattern) {
    TempDir dir;
    ::vexal::testing::write_file(dir.file("x1.21o"), "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    NameBuffers out(4);
    const int n = expath("x*.21o", out.ptrs.data(), 4);
    // The working directory belongs to the whole process and a failed ASSERT leaves the test at
    // once, so it is restored before the result is checked. Otherwise later tests would run in the
    // temporary directory.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], "x1.21o");
}

// ---------------------------------------------------------- file primitives

TEST(PathFiles, Utf8NamesOpenAndRemove) {
    TempDir dir;
    const std::string path = dir.file("Gen\xC3\xA8ve_\xE6\xB5\x8B\xE8\xAF\x95.21o");  // "Genève_测试"
    FILE* fp = fopen_utf8(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(::fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC) << "started programs must not inherit it";
    std::fputs("data", fp);
    std::fclose(fp);
    // Reading the file back under the same bytes shows that the name reached the file system
    // unchanged.
    EXPECT_EQ(read_file(path), "data");
    remove_utf8(path.c_str());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(fopen_utf8((dir.path() + "/" + std::string(1024, 'a')).c_str(), "w"), nullptr);
}

// An input opens without waiting for anything: a FIFO nobody writes into
// and a device are refused at once, a directory with EISDIR; a regular
// file is read as far as it was long when it was opened, however it grows
// meanwhile, and it can step back (the RINEX readers give lines back).
TEST(PathFiles, InputsOpenWithoutWaitingAndEndWhereTheyEndedAtTheOpening) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.21o");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int error;
    } refused[] = {{fifo, EINVAL}, {"/dev/zero", EINVAL}, {dir.path(), EISDIR}, {dir.file("none"), ENOENT}};
    for (const auto& r : refused) {
        // Cleared on each pass so that a value left by the previous path cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(fopen_input(r.path.c_str()), nullptr) << r.path;
        EXPECT_EQ(errno, r.error) << r.path;
        // Starts at a nonzero value so that the check below proves open_input sets it to 0 on
        // failure.
        uint64_t size = 1;
        EXPECT_EQ(open_input(r.path.c_str(), &size), -1) << r.path;
        EXPECT_EQ(size, 0u);
    }

    const std::string path = dir.file("growing.21o");
    vexal::testing::write_file(path, "line 1\nline 2\n");
    FILE* fp = fopen_input(path.c_str());
    ASSERT_NE(fp, nullptr);
    {
        std::FILE* more = std::fopen(path.c_str(), "a");
        ASSERT_NE(more, nullptr);
        std::fputs("line 3\nline 4\n", more);
        // Closing flushes the appended text, so the file really has 28 bytes before the first
        // read; the stream opened earlier must still stop at 14.
        std::fclose(more);
    }
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "line 1\n");
    EXPECT_EQ(std::ftell(fp), 7);
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "line 2\n");
    EXPECT_EQ(std::fgets(line, sizeof line, fp), nullptr) << "read past the size at the opening";
    // Stepping back after the end was reached must work, so the limit has to be tied to the file
    // position and not to a count of bytes already handed out.
    EXPECT_EQ(std::fseek(fp, 7, SEEK_SET), 0);
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "line 2\n");
    EXPECT_EQ(std::fseek(fp, 0, SEEK_END), 0);
    // The end is also the end at the opening: two lines of 7 bytes each.
    EXPECT_EQ(std::ftell(fp), 14);
    std::fclose(fp);
}

// A line far longer than the buffer is passed over in blocks: the bytes
// taken count every one of them, the next line reads whole, and a budget
// stops the passing over where it ends.
TEST(PathFiles, LongLinesArePassedOverWithTheirBytesCounted) {
    TempDir dir;
    const std::string path = dir.file("long.txt");
    // 5 MiB without a line break, far beyond the 16-byte buffer used below.
    const std::string endless(5 << 20, 'x');
    vexal::testing::write_file(path, "short\r\n" + endless + "\nnext\n" + endless);
    FILE* fp = fopen_input(path.c_str());
    ASSERT_NE(fp, nullptr);
    char buf[16];
    long taken = 0;
    EXPECT_EQ(read_text_line(fp, buf, sizeof buf, &taken), 5);
    EXPECT_STREQ(buf, "short");
    // The return value counts the text kept, 5, while taken also includes the carriage return and
    // line feed that were stripped. It is set anew by each call and does not accumulate.
    EXPECT_EQ(taken, 7);
    // The buffer keeps the first 15 bytes and its terminator; the rest of the line is consumed and
    // dropped, so the next call starts on a fresh line.
    EXPECT_EQ(read_text_line(fp, buf, sizeof buf, &taken), 15);
    EXPECT_EQ(taken, static_cast<long>(endless.size()) + 1);
    EXPECT_EQ(read_text_line(fp, buf, sizeof buf, &taken), 4);
    EXPECT_STREQ(buf, "next");
    // The budget limits only what is passed over after the buffer is full: 15 bytes kept plus 1000
    // skipped.
    EXPECT_EQ(read_text_line(fp, buf, sizeof buf, &taken, 1000), 15);
    EXPECT_EQ(taken, 15 + 1000);
    // The stream stays where the budget ran out, in the middle of the line, so a further read
    // would continue there and not at a new line.
    EXPECT_EQ(std::ftell(fp), static_cast<long>(7 + endless.size() + 1 + 5 + 15 + 1000));
    std::fclose(fp);
}

struct Utf16Case {
    const char* utf8;
    std::u16string utf16;
    // Size of the output in 16-bit units, including the terminator: abcd just fits in 5, abcde
    // needs 6 and is refused.
    int size;
    int result;  // units including the terminator, 0 when refused
};

// Code points from the Unicode standard: é U+00E9, € U+20AC, 𝄞 U+1D11E
// (surrogates D834 DD1E).
const Utf16Case UTF16_CASES[] = {
    {"abc", u"abc", 10, 4},
    {"\xC3\xA9", u"\u00E9", 10, 2},
    {"\xE2\x82\xAC", u"\u20AC", 10, 2},
    {"\xF0\x9D\x84\x9E", std::u16string{0xD834, 0xDD1E}, 10, 3},
    {"abcde", u"", 5, 0},
    {"abcd", u"abcd", 5, 5},
    {"", u"", 1, 1},
};

// A character above U+FFFF takes a surrogate pair, so the last non-ASCII row returns 3 units with
// its terminator. Accepted rows are converted back to show that nothing is lost.
TEST(PathFiles, Utf8AndUtf16) {
    for (const Utf16Case& c : UTF16_CASES) {
        char16_t wide[16];
        EXPECT_EQ(utf8_to_wide(c.utf8, wide, c.size), c.result) << c.utf8;
        // For the refused row this expects an empty string, so no partial conversion may stay in
        // the buffer.
        EXPECT_EQ(std::u16string(wide), c.utf16) << c.utf8;
        if (c.result == 0) continue;
        char back[16];
        EXPECT_EQ(wide_to_utf8(wide, back, 16), static_cast<int>(std::strlen(c.utf8)) + 1);
        EXPECT_STREQ(back, c.utf8) << "round trip";
        // One byte too few, leaving no room for the terminator. For the empty row the size is 0,
        // and back is already empty from the call before.
        EXPECT_EQ(wide_to_utf8(wide, back, static_cast<int>(std::strlen(c.utf8))), 0);
        EXPECT_STREQ(back, "");
    }
    // In order: a sequence cut short, an overlong form of the slash, an encoded surrogate, and a
    // value above U+10FFFF. Each is invalid UTF-8.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        // Prefilled so that the check can tell an emptied buffer from an untouched one.
        char16_t wide[8] = {u'x'};
        EXPECT_EQ(utf8_to_wide(bad, wide, 8), 0);
        EXPECT_EQ(wide[0], u'\0');
    }
    // A low surrogate without its high half stands for no character, so it has no UTF-8 form.
    const char16_t lone[] = {0xDC00, 0};
    char out[8] = "x";
    EXPECT_EQ(wide_to_utf8(lone, out, 8), 0);
    EXPECT_STREQ(out, "");
}

// The argument is the path of a file, and the directory part before its last slash is what gets
// created.
TEST(PathFiles, CreatedirMakesOneLevel) {
    TempDir dir;
    EXPECT_EQ(createdir(dir.file("out/sol.pos").c_str()), 0);
    EXPECT_TRUE(is_dir(dir.file("out")));
    // A caller that only needs the directory to be there cannot treat -1 as a failure by itself.
    EXPECT_EQ(createdir(dir.file("out/sol.pos").c_str()), -1) << "exists already";
    EXPECT_EQ(createdir(dir.file("a/b/sol.pos").c_str()), -1) << "parent missing";
    EXPECT_FALSE(exists(dir.file("a")));
    EXPECT_EQ(createdir("sol.pos"), -1) << "current directory: nothing to create";
}

// ------------------------------------------------------------ commands

TEST(PathCommands, ExitCodes) {
    EXPECT_EQ(execcmd("true"), 0);
    EXPECT_EQ(execcmd("false"), 1);
    EXPECT_EQ(execcmd("sh -c 'exit 7'"), 7);
    // Runs of blanks separate arguments without producing empty ones, and blanks at either end are
    // ignored.
    EXPECT_EQ(execcmd("  sh   -c \"exit 9\"  "), 9);
    // The single quotes let $$ reach sh untouched, which replaces it with its own process number
    // and so kills itself.
    EXPECT_EQ(execcmd("sh -c 'kill -9 $$'"), -1) << "ended by a signal";
    EXPECT_EQ(execcmd("no-such-program-vexal"), -1);
    EXPECT_EQ(execcmd(""), -1);
    EXPECT_EQ(execcmd("   "), -1);
    EXPECT_EQ(execcmd("echo 'unbalanced"), -1);
    EXPECT_EQ(execcmd("echo \"unbalanced"), -1);
    // The line has 1025 bytes. The program true would ignore its argument and return 0, so -1
    // shows that the line was refused before anything started.
    EXPECT_EQ(execcmd(("true " + std::string(1020, 'a')).c_str()), -1) << "longer than 1023 bytes";
}

TEST(PathCommands, NoShellInterpretsTheLine) {
    TempDir dir;
    // The directory is used unquoted in some commands below, so its path must contain no blanks.
    const std::string d = dir.path();
    // Without a shell ';', '$(...)', '>' and '*' are plain characters of the
    // arguments; quotes group and escape as documented.
    ASSERT_EQ(execcmd(("touch " + d + "/a;touch " + d + "/b").c_str()), 0);
    // Splitting at blanks gives touch two file arguments, the first ending in a;touch. A shell
    // would have run two commands and created a instead.
    EXPECT_TRUE(exists(d + "/a;touch"));
    EXPECT_FALSE(exists(d + "/a"));
    EXPECT_TRUE(exists(d + "/b"));
    ASSERT_EQ(execcmd(("touch '" + d + "/$(echo x) >y'").c_str()), 0);
    EXPECT_TRUE(exists(d + "/$(echo x) >y"));
    ASSERT_EQ(execcmd(("touch \"" + d + "/q\\\"uote\\\\ s\"'p'ace").c_str()), 0);
    EXPECT_TRUE(exists(d + "/q\"uote\\ space"));
    ASSERT_EQ(execcmd(("touch " + d + "/*").c_str()), 0);
    // The star becomes a file of that name; a shell would have expanded it to the files made
    // above.
    EXPECT_TRUE(exists(d + "/*"));
}

TEST(PathCommands, SpawnSetsEnvironmentAndSendsErrorOutputToAFile) {
    TempDir dir;
    // One variable is overridden by the list below and the other is not, which shows that the list
    // is merged into the inherited environment and does not replace it.
    setenv("VEXAL_SPAWN_OLD", "parent", 1);
    setenv("VEXAL_SPAWN_KEPT", "kept", 1);
    // NAME=value entries ended by a null pointer. The blank, semicolon and dollar sign must arrive
    // as they are.
    const char* env[] = {"VEXAL_SPAWN_OLD=child", "VEXAL_SPAWN_NEW=a b;$(c)", nullptr};
    spawn_io io;
    // These strings must outlive the spawn call, since io receives only pointers into them.
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    io.stdout_path = out.c_str();
    io.stderr_path = err.c_str();
    io.env = env;
    EXPECT_EQ(spawn_program({"sh", "-c", "env; echo oops >&2; exit 3"}, io), 3);
    // Removed before the ASSERT further down can leave the test, so the variables do not reach
    // later tests.
    unsetenv("VEXAL_SPAWN_OLD");
    unsetenv("VEXAL_SPAWN_KEPT");
    const std::string vars = read_file(out);
    EXPECT_NE(vars.find("\nVEXAL_SPAWN_OLD=child\n"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("VEXAL_SPAWN_OLD=parent"), std::string::npos) << "replaced, not doubled";
    EXPECT_NE(vars.find("\nVEXAL_SPAWN_NEW=a b;$(c)\n"), std::string::npos);
    EXPECT_NE(vars.find("\nVEXAL_SPAWN_KEPT=kept\n"), std::string::npos);
    EXPECT_EQ(read_file(err), "oops\n");
    struct stat st;
    ASSERT_EQ(::stat(err.c_str(), &st), 0);
    // The error file is open to its owner only; the mask drops the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An error file that cannot be made: nothing runs, the reason is given.
    std::string reason;
    spawn_io bad;
    // The directory none does not exist, so the error file cannot be created. The marker would
    // appear if touch ran all the same, hence the output files must be prepared before the program
    // starts.
    const std::string nowhere = dir.file("none/err.txt"), marker = dir.file("ran");
    bad.stderr_path = nowhere.c_str();
    bad.stderr_text = &reason;
    EXPECT_EQ(spawn_program({"touch", marker}, bad), -1);
    EXPECT_FALSE(exists(marker));
    EXPECT_NE(reason.find("cannot create " + nowhere), std::string::npos) << reason;
    // An empty argument list names no program and is refused.
    EXPECT_EQ(spawn_program({}, spawn_io{}), -1);
}

// ------------------------------------------------------------ stream paths

struct StreamCase {
    const char* name;
    // Type and format are compared only when the result is 1.
    int result, type, format;
    const char* path;
};

// A known # suffix decides the format ahead of the extension: log.bin gives 7, log.bin#rtcm3 gives
// 2. An unknown suffix stays in the path and leaves the format 0. A name without a scheme is a
// file, and a dot in a directory name does not count as an extension.
const StreamCase STREAM_CASES[] = {
    {"ntripc_c://user:pw@:2101/MNT", 1, 11, 0, "user:pw@:2101/MNT"},
    {"ntripc_s://:2101/MNT#rtcm3", 1, 10, 2, ":2101/MNT"},
    {"ntrips://u:p@caster:2101/MNT", 1, 6, 0, "u:p@caster:2101/MNT"},
    {"ntrip://caster.example.com:2101/MNT#rtcm3", 1, 7, 2, "caster.example.com:2101/MNT"},
    {"serial://ttyUSB0:115200#ubx", 1, 1, 5, "ttyUSB0:115200"},
    {"tcpsvr://:5000#nmea", 1, 3, 22, ":5000"},
    {"tcpcli://10.0.0.1:5000#sbf", 1, 4, 14, "10.0.0.1:5000"},
    {"file:///data/rover.21o", 1, 2, 18, "/data/rover.21o"},
    {"data.ubx", 1, 2, 5, "data.ubx"},
    {"log.bin#rtcm3", 1, 2, 2, "log.bin"},
    {"log.bin", 1, 2, 7, "log.bin"},
    {"/data/x.y/rover", 1, 2, 0, "/data/x.y/rover"},
    {"capture.bnx#unknown", 1, 2, 0, "capture.bnx#unknown"},
    {"xyz://host:1", 0, -1, 0, nullptr},
};

TEST(PathStreams, ParseTable) {
    for (const StreamCase& c : STREAM_CASES) {
        // Reset for each row to a value no accepted row expects, so an output left unset cannot
        // pass.
        int type = -1, format = -1;
        char path[MAX_PATH_LEN];
        EXPECT_EQ(parse_stream_path(c.name, &type, path, &format), c.result) << c.name;
        if (c.result != 1) continue;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_STREQ(path, c.path) << c.name;
    }
}

TEST(PathStreams, FormatCodes) {
    // Letter case is ignored for some extensions, such as .RTCM3 and .UBX, but .OBS is not
    // recognized. The year form needs two digits before the o or O, so .21o gives 18 while .abco
    // gives 0.
    const std::pair<const char*, int> extensions[] = {
        {".rtcm2", 1}, {".RTCM3", 2}, {".gps", 3}, {".UBX", 5}, {".log", 6}, {".bin", 7},
        {".stq", 8}, {".jps", 10}, {".binex", 12}, {".rt17", 13}, {".sbf", 14}, {".cmr", 15},
        {".trs", 16}, {".obs", 18}, {".21o", 18}, {".21O", 18}, {".21n", 0}, {".abco", 0},
        {".OBS", 0}, {"", 0}};
    for (const auto& [ext, code] : extensions) EXPECT_EQ(format_from_extension(ext), code) << ext;
    // Suffixes are matched with their # and in lower case: both #RTCM3 and rtcm3 give 0.
    const std::pair<const char*, int> suffixes[] = {
        {"#rtcm2", 1}, {"#oem3", 4}, {"#ss2", 6}, {"#hemis", 7}, {"#gw10", 9}, {"#javad", 10},
        {"#nvs", 11}, {"#binex", 12}, {"#tersus", 16}, {"#furuno", 17}, {"#rinex", 18},
        {"#sp3", 19}, {"#rinexclk", 20}, {"#sbas", 21}, {"#RTCM3", 0}, {"rtcm3", 0}};
    for (const auto& [suffix, code] : suffixes) EXPECT_EQ(format_from_suffix(suffix), code) << suffix;
    char out[MAX_PATH_LEN];
    // Only the part from the last # is split off; an earlier # belongs to the file name. The
    // suffix also wins over .obs, which alone would give 18.
    EXPECT_EQ(split_format_suffix("a#b.obs#sp3", out), 19);
    EXPECT_STREQ(out, "a#b.obs");
}

}  // namespace
