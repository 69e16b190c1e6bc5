// Time span of RINEX observation files against their epoch lines, read here
// with a scanner of our own.
#include "services/results/rinex_time_span.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_data.h"

using daravowrapper::readRinexTimeSpan;

namespace {

int64_t epochNs(int y, int mo, int d, int h, int mi, const std::string& seconds) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    const double s = std::strtod(seconds.c_str(), nullptr);
    return static_cast<int64_t>(timegm(&tm)) * 1000000000 + std::llround(s * 1000.0) * 1000000;
}

// First and last epoch (flags 0 and 1) of an observation file, from its
// epoch lines; false when the file is no observation file.
bool scanEpochs(const std::string& path, int64_t* first, int64_t* last) {
    // gzopen reads plain files as they are, so gzipped data files are scanned too.
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return false;
    std::vector<char> buf(4096);
    const auto getline = [&](std::string& line) {
        if (!gzgets(in, buf.data(), static_cast<int>(buf.size()))) return false;
        line = buf.data();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return true;
    };
    struct Closer {
        gzFile f;
        ~Closer() { gzclose(f); }
    } closer{in};
    std::string line;
    if (!getline(line) || line.find("OBSERVATION DATA") == std::string::npos) return false;
    const bool v3 = std::atof(line.substr(0, 9).c_str()) >= 3.0;
    while (getline(line) && line.find("END OF HEADER") == std::string::npos) {
    }
    static const std::regex v2(
        R"(^ ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d\.\d{7})  ([01]))");
    static const std::regex v3re(R"(^> (\d{4}) (\d\d) (\d\d) (\d\d) (\d\d) ([ \d]\d\.\d{7})  ([01]))");
    std::vector<int64_t> times;
    std::smatch m;
    while (getline(line)) {
        if (!std::regex_search(line, m, v3 ? v3re : v2)) continue;
        int year = std::stoi(m[1]);
        if (!v3) year += year < 80 ? 2000 : 1900;
        times.push_back(
            epochNs(year, std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), m[6]));
    }
    if (times.empty()) return false;
    *first = *std::min_element(times.begin(), times.end());
    *last = *std::max_element(times.begin(), times.end());
    return true;
}

bool compactRinex(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    return std::getline(in, line) && line.find("COMPACT RINEX FORMAT") != std::string::npos;
}

// The plain RINEX 2 file of the same records as a compact one, or empty.
std::string plainTwin(const std::string& path) {
    if (path.empty() || (path.back() != 'd' && path.back() != 'D')) return {};
    std::string twin = path;
    twin.back() = path.back() == 'd' ? 'o' : 'O';
    return std::ifstream(twin).good() ? twin : std::string();
}

std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            if (e->d_type == DT_DIR) {
                const auto sub = filesBelow(path);
                files.insert(files.end(), sub.begin(), sub.end());
            } else {
                files.push_back(path);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReadRinexTimeSpan, ObservationFilesSpanTheirFirstAndLastEpochLines) {
    VEXAL_DATA_FILE(relative, "relative");
    std::vector<std::string> files = filesBelow(relative);
    // Epochs in reverse order, under a header whose first time the body lacks.
    files.push_back(vexal::testing::data_path("rinex/obs_v3_malformed/canvod_reversed_epochs.25o"));
    int observationFiles = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        int64_t first = 0, last = 0;
        // Compact RINEX differences its epoch lines, which this scanner does not
        // undo: its span is that of the plain file of the same records beside it
        // (same name, "o" for the last letter, as the data folder keeps them).
        const std::string scanned = compactRinex(path) ? plainTwin(path) : path;
        if (scanned.empty()) continue;
        const bool observation = scanEpochs(scanned, &first, &last);
        const auto span = readRinexTimeSpan(path);
        if (!observation) {
            EXPECT_FALSE(span) << "navigation or other file";
            continue;
        }
        ++observationFiles;
        ASSERT_TRUE(span);
        EXPECT_EQ(span->first, first);
        EXPECT_EQ(span->second, last);
    }
    // The data folder holds at least the 13 observation files of the UofC, Yamatogawa and
    // Rosalia cases; later additions (gzipped simulator output) are scanned as well.
    EXPECT_GE(observationFiles, 13);
}

TEST(ReadRinexTimeSpan, MissingOrUnreadableFilesGiveNoValue) {
    vexal::testing::TempDir dir;
    EXPECT_FALSE(readRinexTimeSpan(dir.file("missing.obs")));
    EXPECT_FALSE(readRinexTimeSpan(""));
    std::ofstream(dir.file("junk.obs")) << "not a RINEX file\n";
    EXPECT_FALSE(readRinexTimeSpan(dir.file("junk.obs")));
    // Only the named file is read: a '*' in the name is no wildcard.
    EXPECT_FALSE(readRinexTimeSpan(dir.file("*.obs")));
}

}  // namespace
