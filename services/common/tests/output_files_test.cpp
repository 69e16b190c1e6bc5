/*
 * Checks the output file helpers against real files: free names with a copy counter, removal of
 * that counter, private temporary directories and directory listings. The naming and listing tests
 * work in a TempDir, so names are compared as full paths below it. The createTempDirectory test
 * writes to the system's temporary directory and removes what it made itself. Expected failures
 * come in two forms, an empty result or an exception, and the tests keep them apart.
 */
#include "services/common/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "test_data.h"

namespace fs = std::filesystem;
using daravowrapper::createTempDirectory;
using daravowrapper::listFiles;
using daravowrapper::makeUniquePath;
using daravowrapper::stripCopyCounter;

namespace {

// The temporary stream closes at the end of the statement, so the file exists when touch returns.
// The parent directory must already be there, and a failure goes unreported.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(MakeUniquePath, AddsTheFirstFreeCounter) {
    // Stays empty; it only gives the table a readable word for "no value".
    const std::optional<std::string> kFails;
    struct Case {
        std::vector<std::string> existing;  // made before the call; directories end in '/'
        std::string input;
        std::optional<std::string> expected;  // no value: the call reports failure
    };
    // Entries of `existing` are made from left to right, so a directory stands before the files in
    // it, as "{x}/" does before "{x}/r.pos". In the last two rows 2147483647 is the largest 32-bit
    // int, so adding 1 would overflow, and the 20-digit number does not fit even 64 bits.
    const std::vector<Case> cases = {
        {{}, "run.pos", "run.pos"},                                     // nothing there: unchanged
        {{}, "run (3).pos", "run (3).pos"},                             // counter or not
        {{"run.pos"}, "run.pos", "run (1).pos"},
        {{"run.pos", "run (1).pos"}, "run.pos", "run (2).pos"},
        {{"run (3).pos"}, "run (3).pos", "run (4).pos"},                // counts on from the name's own
        {{"run (3).pos", "run (4).pos"}, "run (3).pos", "run (5).pos"},
        {{"a (x).pos"}, "a (x).pos", "a (x) (1).pos"},                  // digits only
        {{"a(2).pos"}, "a(2).pos", "a(2) (1).pos"},                     // the blank belongs to the counter
        {{"name"}, "name", "name (1)"},                                 // no extension
        {{"data.tar.gz"}, "data.tar.gz", "data.tar (1).gz"},            // last extension only
        {{"out/"}, "out", "out (1)"},                                   // directories
        {{"out (2)/"}, "out (2)", "out (3)"},
        {{"2024.05.10/"}, "2024.05.10", "2024.05.10 (1)"},              // a directory keeps its dots
        {{"{x}/", "{x}/r.pos"}, "{x}/r.pos", "{x}/r (1).pos"},          // braces are plain text
        {{"r (2147483647).pos"}, "r (2147483647).pos", kFails},         // no counter left in int range
        {{"r (99999999999999999999).pos"}, "r (99999999999999999999).pos", kFails},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that files of an earlier row cannot take a name that a
        // later row expects to be free.
        vexal::testing::TempDir dir;
        for (const std::string& name : c.existing) {
            if (name.back() == '/')
                fs::create_directories(dir.file(name));
            else
                touch(dir.file(name));
        }
        const std::optional<std::string> result = makeUniquePath(dir.file(c.input));
        if (!c.expected) {
            // The streamed text is evaluated only when the expectation fails, so *result is not
            // read while it is empty.
            EXPECT_FALSE(result.has_value()) << c.input << " gave " << *result;
            continue;
        }
        // ASSERT rather than EXPECT, because the next line dereferences the result; a failure here
        // also ends the remaining cases.
        ASSERT_TRUE(result.has_value()) << c.input;
        EXPECT_EQ(*result, dir.file(*c.expected)) << c.input;
    }
}

// Running out of counters gives an empty result, but a path that cannot be examined must throw, so
// that a caller does not take it for a free name.
TEST(MakeUniquePath, StatusFailureOtherThanNotFoundRaises) {
    vexal::testing::TempDir dir;
    touch(dir.file("plain"));
    // A path through a regular file fails with "not a directory".
    EXPECT_THROW(makeUniquePath(dir.file("plain/run.pos")), fs::filesystem_error);
}

TEST(StripCopyCounter, RemovesOnlyATrailingCounter) {
    // One counter goes at most, together with its blank: "a (1) (2)" keeps "(1)", and " (7)"
    // leaves an empty string. "run(1)" has no blank before the bracket and stays whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"run (12)", "run"}, {"run", "run"},         {"run (x)", "run (x)"},
        {"run(1)", "run(1)"}, {"run (1) b", "run (1) b"}, {"a (1) (2)", "a (1)"},
        {" (7)", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(stripCopyCounter(input), expected) << input;
}

TEST(CreateTempDirectory, MakesPrivateUniqueDirectoriesNamedByPrefix) {
    // Up to 16 hexadecimal digits are as many as a 64-bit number needs; fewer are accepted because
    // the number is not padded.
    const std::regex named(R"(PostProcessor-[0-9a-f]{1,16})");
    const std::optional<std::string> first = createTempDirectory("PostProcessor");
    const std::optional<std::string> second = createTempDirectory("PostProcessor");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string& path : {*first, *second}) {
        EXPECT_EQ(fs::path(path).parent_path(), fs::temp_directory_path());
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(std::regex_match(name, named)) << name;
        // The prefix with its dash is 14 characters long, so this looks at the character at index
        // 14, the first digit.
        EXPECT_NE(name.substr(std::string("PostProcessor-").size(), 1), "0") << "leading zero: " << name;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits and leaves the permissions: all for the owner, none
        // for group and others. remove_all below counts what it removes, so 1 means that the
        // directory was empty.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
        // The owner removes it.
        EXPECT_EQ(fs::remove_all(path), 1u);
    }

    // An empty prefix also drops the dash, leaving only the digits as the name.
    const std::optional<std::string> bare = createTempDirectory("");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(std::regex_match(fs::path(*bare).filename().string(), std::regex("[0-9a-f]{1,16}")));
    fs::remove_all(*bare);

    // With a path separator in the prefix the directory would land outside the temporary
    // directory, so the call has to give no value.
    EXPECT_FALSE(createTempDirectory("../escape"));
}

TEST(ListFiles, ListsRegularFilesFilteredByPredicateOrExtension) {
    vexal::testing::TempDir dir;
    for (const char* name : {"a.pos", "b.POS", "c.jpg", "noext"}) touch(dir.file(name));
    // The directory's own name ends in .pos, so it would pass an extension filter; it must be left
    // out for not being a regular file, and inner.pos because the listing does not descend.
    fs::create_directories(dir.file("sub.pos"));
    touch(dir.file("sub.pos/inner.pos"));
    fs::create_symlink(dir.file("a.pos"), dir.file("link.pos"));  // follows to a regular file

    // Directory entries come in no fixed order, so lists of several files are compared as sets.
    auto asSet = [](const std::vector<std::string>& files) {
        return std::set<std::string>(files.begin(), files.end());
    };
    const std::string d = dir.path() + "/";

    daravowrapper::FileList all = listFiles(dir.path());
    EXPECT_FALSE(all.error);
    EXPECT_EQ(asSet(all.files),
              (std::set<std::string>{d + "a.pos", d + "b.POS", d + "c.jpg", d + "noext", d + "link.pos"}));

    // ".Pos" has to match both a.pos and b.POS: case is ignored in the filter as well as in the
    // file name.
    daravowrapper::FileList pos = listFiles(dir.path(), std::set<std::string>{".Pos"});
    EXPECT_EQ(asSet(pos.files), (std::set<std::string>{d + "a.pos", d + "b.POS", d + "link.pos"}));

    // An empty set of extensions means no filter, not that nothing matches.
    EXPECT_EQ(asSet(listFiles(dir.path(), std::set<std::string>{}).files), asSet(all.files));

    daravowrapper::FileList picked =
        listFiles(dir.path(), [](const fs::path& p) { return p.filename() == "noext"; });
    EXPECT_EQ(picked.files, std::vector<std::string>{d + "noext"});

    // A directory that does not exist is reported through `error` beside an empty list, not by an
    // exception.
    daravowrapper::FileList missing = listFiles(dir.file("absent"));
    EXPECT_TRUE(missing.files.empty());
    EXPECT_TRUE(missing.error);
}
