// Shapefile layers: real files against an independent reader (pyshp), and
// small files built here for the record kinds, the errors and lying counts.
#include "geo/shapefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geo/constants.h"
#include "geo/coordinates.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;
using vexal::testing::write_file;

// Degrees to radians; the reader's positions and bounds are in radians, so expected values go
// through this factor before they are compared.
constexpr double DEG = 0.017453292519943295;

// A layer set released with the test.
struct Gis {
    gisdata_t gis = {};
    // Runs even when an ASSERT leaves the test early, so a failing test still frees its layers.
    ~Gis() { gis_clear_layers(&gis); }
    // Collects a layer's linked list in link order, which lets tests check file order by index.
    // The pointers are borrowed and dangle once the layers are cleared.
    std::vector<const gisitem_t*> items(int layer) const {
        std::vector<const gisitem_t*> v;
        for (const gisitem_t* p = gis.data[layer]; p; p = p->next) v.push_back(p);
        return v;
    }
};

// The payload is untyped, so check item->type first: polylines and polygons hold a gispath_t,
// while GIS_POINT holds three bare coordinates, as point_of() reads them.
const gispath_t& path_of(const gisitem_t* item) { return *static_cast<const gispath_t*>(item->data); }
const double* point_of(const gisitem_t* item) { return static_cast<const double*>(item->data); }

// Takes longitude before latitude, the X, Y order of the file, and swaps them for
// geodetic_to_ecef(). Height is zero, and each axis must agree within 1e-6.
void expect_at(const double* ecef, double lon_deg, double lat_deg, const std::string& what) {
    const double pos[3] = {lat_deg * DEG, lon_deg * DEG, 0.0};
    double r[3];
    geodetic_to_ecef(pos, r);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(ecef[k], r[k], 1e-6) << what;
}

// ---- a small shapefile writer --------------------------------------------

std::string be32(int32_t v) {
    // Shifting the unsigned copy keeps negative values well defined, which the lying counts need.
    // For example, 9994 is 0x270A and becomes the bytes 00 00 27 0A.
    const uint32_t u = static_cast<uint32_t>(v);
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}
// The format mixes byte orders: record numbers, lengths and index entries are big-endian, while
// shape types, counts and part starts are little-endian.
std::string le32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}
// Copies the host's bytes unchanged, so the files are right only on a little-endian host.
std::string led(double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    return std::string(b, 8);
}

using Points = std::vector<std::pair<double, double>>;  // X (lon), Y (lat) in degrees

// Content is 4 + 8 + 8 = 20 bytes, or 10 words of 16 bits, which is the len=10 expected in the
// trace of the renumbered record.
std::string point_record(double x, double y) { return le32(1) + led(x) + led(y); }

// The 32 zero bytes stand where the record's bounding box goes. Total content is 40 + 16 bytes for
// each point.
std::string multipoint_record(const Points& pts) {
    std::string s = le32(8) + std::string(32, '\0') + le32(int32_t(pts.size()));
    for (const auto& p : pts) s += led(p.first) + led(p.second);
    return s;
}

// Polyline (3), polygon (5) or their Z forms: counts as given, so a record can lie.
std::string parts_record(int32_t type, const std::vector<int32_t>& parts, const Points& pts, int32_t nparts,
                         int32_t npoints) {
    // The counts come from the arguments and not from the vectors, so they can disagree with the
    // data that follows. The fixed part is 4 + 32 + 4 + 4 = 44 bytes, then 4 per part start and 16
    // per point.
    std::string s = le32(type) + std::string(32, '\0') + le32(nparts) + le32(npoints);
    for (int32_t p : parts) s += le32(p);
    for (const auto& p : pts) s += led(p.first) + led(p.second);
    return s;
}
// Honest form: both counts are taken from the vectors. Part starts can still be wrong, as the
// cases with falling or repeated starts use it.
std::string parts_record(int32_t type, const std::vector<int32_t>& parts, const Points& pts) {
    return parts_record(type, parts, pts, int32_t(parts.size()), int32_t(pts.size()));
}

// Builds the 100-byte header shared by the main file and the index: 4 + 20 + 4 + 4 + 4 + 64. The
// length field counts 16-bit words, hence bytes / 2, and includes the header itself.
std::string file_header(int32_t type, int64_t bytes) {
    return be32(9994) + std::string(20, '\0') + be32(int32_t(bytes / 2)) + le32(1000) + le32(type) +
           std::string(64, '\0');
}

// Writes <base>.shp and <base>.shx holding the record contents (each starting
// with its shape type). `index_type` differs from `type` to write a
// mismatched index; `cut` drops that many bytes from the end of the main file.
void write_shapefile(const std::string& base, int32_t type, const std::vector<std::string>& records,
                     int32_t index_type = -1, size_t cut = 0) {
    std::string body, index;
    // Records start right after the 100-byte file header.
    int64_t offset = 100;
    for (size_t i = 0; i < records.size(); i++) {
        const int32_t words = int32_t(records[i].size() / 2);
        // An index entry gives the record's offset and content length in words. With 20-byte
        // points the first entry is 50 and 10, and the second is 64 and 10, since 100 + 8 + 20 =
        // 128 bytes.
        index += be32(int32_t(offset / 2)) + be32(words);
        // Record numbers count from 1, and the length leaves out the 8-byte record header.
        body += be32(int32_t(i + 1)) + be32(words) + records[i];
        offset += 8 + int64_t(records[i].size());
    }
    std::string shp = file_header(type, 100 + body.size()) + body;
    // Cut after the header is built, so the header and the index still describe the full file.
    shp.resize(shp.size() - cut);
    write_file(base + ".shp", shp);
    write_file(base + ".shx", file_header(index_type < 0 ? type : index_type, 100 + index.size()) + index);
}

// ---- real files -----------------------------------------------------------

TEST(ShapefileRead, BlockGroupsMatchAnIndependentReader) {
    VEXAL_DATA_FILE(shp, "shapefile/blockgroups.shp");
    // pyshp prints each part: "part <shape type> <points>" and then "X Y" lines.
    TempDir dir;
    // A part ends where the next one starts, and the last ends at the point total. repr() prints
    // enough digits for each coordinate to read back as the same double.
    write_file(dir.file("dump.py"),
               "import shapefile, sys\n"
               "r = shapefile.Reader(sys.argv[1])\n"
               "for s in r.shapes():\n"
               "    ends = list(s.parts[1:]) + [len(s.points)]\n"
               "    for a, b in zip(s.parts, ends):\n"
               "        print('part', s.shapeType, b - a)\n"
               "        for x, y in s.points[a:b]:\n"
               "            print(repr(x), repr(y))\n");
    const std::string out =
        vexal::testing::command_output("/usr/bin/python3 '" + dir.file("dump.py") + "' '" + shp + "'");
    ASSERT_FALSE(out.empty()) << "no output from /usr/bin/python3 with pyshp (python3-pyshp)";

    Gis g;
    ASSERT_EQ(gis_read(shp.c_str(), &g.gis, 4), 1);
    EXPECT_EQ(g.gis.flag[4], 1);
    const auto items = g.items(4);
    // Counts parts, not records: the script prints one "part" line for each ring, and the reader
    // is expected to make one item for each.
    ASSERT_EQ(items.size(), 679u);

    std::istringstream in(out);
    std::string word;
    // Order is minimum and maximum latitude, then minimum and maximum longitude. Starting from
    // inverted extremes lets the first point set both ends.
    double bound[4] = {PI / 2, -PI / 2, PI, -PI};
    int points = 0;
    for (size_t i = 0; i < items.size(); i++) {
        int type = 0, n = 0;
        // Text is consumed in step with the items, so a missing or extra part shows up here
        // instead of shifting all later comparisons.
        ASSERT_TRUE(in >> word >> type >> n && word == "part") << i;
        ASSERT_EQ(type, 5);
        ASSERT_EQ(items[i]->type, GIS_POLYGON) << i;
        const gispath_t& path = path_of(items[i]);
        ASSERT_EQ(path.n, n) << i;
        for (int k = 0; k < n; k++) {
            double x, y;
            ASSERT_TRUE(in >> x >> y);
            expect_at(path.pos + 3 * k, x, y, "item " + std::to_string(i) + " point " + std::to_string(k));
            bound[0] = std::min(bound[0], y * DEG);
            bound[1] = std::max(bound[1], y * DEG);
            bound[2] = std::min(bound[2], x * DEG);
            bound[3] = std::max(bound[3], x * DEG);
        }
        points += n;
    }
    EXPECT_EQ(points, 10705);
    for (int k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(g.gis.bound[k], bound[k]) << k;
}

TEST(ShapefileRead, RecordLongerThanTheFileDeclaresStillReads) {
    VEXAL_DATA_FILE(shp, "shapefile/corrupt_too_long.shp");
    Gis g;
    ASSERT_EQ(gis_read(shp.c_str(), &g.gis, 0), 1);
    const auto items = g.items(0);
    ASSERT_EQ(items.size(), 10u);
    for (const gisitem_t* item : items) {
        ASSERT_EQ(item->type, GIS_POLYLINE);
        ASSERT_EQ(path_of(item).n, 3);
        // Positions are packed three doubles to a point, so offset 6 is the third and last point.
        expect_at(path_of(item).pos + 6, 2.0, 2.0, "last point");
    }
}

TEST(ShapefileRead, MissingFilesAreReported) {
    VEXAL_DATA_FILE(shp, "shapefile/latin1.shp");  // has no index file
    Gis g;
    TraceCapture trace(2);
    EXPECT_EQ(gis_read(shp.c_str(), &g.gis, 0), 0);
    EXPECT_EQ(gis_read("/nonexistent/roads.shp", &g.gis, 0), 0);
    EXPECT_EQ(g.gis.flag[0], 0);
    const std::string text = trace.text();
    // Dropping the four characters of ".shp" and adding ".shx" gives the index name the reader
    // must have tried.
    EXPECT_NE(text.find("shapefile index open error: " + shp.substr(0, shp.size() - 4) + ".shx"), std::string::npos)
        << text;
    EXPECT_NE(text.find("shapefile open error: /nonexistent/roads.shp"), std::string::npos) << text;
}

// ---- small files ----------------------------------------------------------

TEST(ShapefileRead, PointsMultipointsAndPartsInFileOrder) {
    TempDir dir;
    Gis g;
    write_shapefile(dir.file("pts"), 1, {point_record(10, 50), point_record(11, 51), point_record(-12, -52)});
    write_shapefile(dir.file("multi"), 8, {multipoint_record({{1, 2}, {3, 4}, {5, 6}})});
    // Part starts 0 and 4 split the seven points into a ring of four and a ring of three.
    write_shapefile(dir.file("poly"), 5,
                    {parts_record(5, {0, 4}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {5, 5}, {6, 5}, {5, 5}})});
    write_shapefile(dir.file("line"), 3, {parts_record(3, {0}, {{7, 8}, {9, 10}})});
    ASSERT_EQ(gis_read(dir.file("pts.shp").c_str(), &g.gis, 0), 1);
    ASSERT_EQ(gis_read(dir.file("multi.shp").c_str(), &g.gis, 1), 1);
    ASSERT_EQ(gis_read(dir.file("poly.shp").c_str(), &g.gis, 2), 1);
    ASSERT_EQ(gis_read(dir.file("line.shp").c_str(), &g.gis, 31), 1);

    const auto pts = g.items(0);
    ASSERT_EQ(pts.size(), 3u);
    for (const gisitem_t* p : pts) EXPECT_EQ(p->type, GIS_POINT);
    expect_at(point_of(pts[0]), 10, 50, "first");
    expect_at(point_of(pts[1]), 11, 51, "second");
    expect_at(point_of(pts[2]), -12, -52, "third");

    const auto multi = g.items(1);
    // A multipoint becomes one GIS_POINT item for each of its points, with no grouping kept.
    ASSERT_EQ(multi.size(), 3u);
    EXPECT_EQ(multi[2]->type, GIS_POINT);
    expect_at(point_of(multi[2]), 5, 6, "multipoint");

    const auto poly = g.items(2);
    ASSERT_EQ(poly.size(), 2u);
    EXPECT_EQ(poly[0]->type, GIS_POLYGON);
    EXPECT_EQ(poly[1]->type, GIS_POLYGON);
    EXPECT_EQ(path_of(poly[0]).n, 4);
    EXPECT_EQ(path_of(poly[1]).n, 3);
    expect_at(path_of(poly[1]).pos, 5, 5, "second ring");
    EXPECT_DOUBLE_EQ(path_of(poly[1]).bound[3], 6 * DEG);  // ring's own maximum longitude

    const auto line = g.items(31);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0]->type, GIS_POLYLINE);
    // The bounds describe the last file read.
    EXPECT_DOUBLE_EQ(g.gis.bound[0], 8 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[1], 10 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[2], 7 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[3], 9 * DEG);

    // Clearing releases everything (the sanitizer build checks for leaks).
    std::strcpy(g.gis.name[2], "poly");
    // The Gis destructor clears again at the end of the test, so clearing an already empty set
    // must work too.
    gis_clear_layers(&g.gis);
    for (int i = 0; i < GIS_MAX_LAYERS; i++) {
        EXPECT_EQ(g.gis.data[i], nullptr);
        EXPECT_EQ(g.gis.flag[i], 0);
        EXPECT_STREQ(g.gis.name[i], "");
    }
}

TEST(ShapefileRead, SinglePointBounds) {
    TempDir dir;
    write_shapefile(dir.file("one"), 1, {point_record(10, 50)});
    Gis g;
    ASSERT_EQ(gis_read(dir.file("one.shp").c_str(), &g.gis, 0), 1);
    // With one point each minimum equals its maximum; a reader that updated only one of the two
    // per point would leave the other at its starting value.
    EXPECT_DOUBLE_EQ(g.gis.bound[0], 50 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[1], 50 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[2], 10 * DEG);
    EXPECT_DOUBLE_EQ(g.gis.bound[3], 10 * DEG);
}

TEST(ShapefileRead, NoDataPointIsDroppedFromItsPart) {
    TempDir dir;
    // An X of -1e38 marks the second point as having no data, although its Y looks valid.
    write_shapefile(dir.file("gap"), 3, {parts_record(3, {0}, {{1, 1}, {-1e38, 2}, {3, 3}, {4, 4}})});
    Gis g;
    ASSERT_EQ(gis_read(dir.file("gap.shp").c_str(), &g.gis, 0), 1);
    const auto items = g.items(0);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(path_of(items[0]).n, 3);
    // Offset 3 is the second kept point: the later points close up, leaving no hole in the array.
    expect_at(path_of(items[0]).pos + 3, 3, 3, "point after the gap");
    // The minimum longitude stays at 1 degree, so the dropped point did not reach the bounds
    // either.
    EXPECT_DOUBLE_EQ(g.gis.bound[2], 1 * DEG);
}

TEST(ShapefileRead, ZShapesReadAsAnEmptyFlaggedLayer) {
    TempDir dir;
    write_shapefile(dir.file("z"), 13, {parts_record(13, {0}, {{1, 1}, {2, 2}}) + std::string(48, '\0')});
    Gis g;
    // Unsupported Z shapes are not an error: the read succeeds and flags the layer, but adds no
    // items.
    ASSERT_EQ(gis_read(dir.file("z.shp").c_str(), &g.gis, 3), 1);
    EXPECT_EQ(g.gis.flag[3], 1);
    EXPECT_EQ(g.gis.data[3], nullptr);
}

TEST(ShapefileRead, IndexOfAnotherTypeIsAHeaderError) {
    TempDir dir;
    write_shapefile(dir.file("mixed"), 3, {parts_record(3, {0}, {{1, 1}, {2, 2}})}, 5);
    Gis g;
    g.gis.flag[0] = 0;
    TraceCapture trace(2);
    EXPECT_EQ(gis_read(dir.file("mixed.shp").c_str(), &g.gis, 0), 0);
    EXPECT_EQ(g.gis.flag[0], 0);
    EXPECT_EQ(g.gis.data[0], nullptr);
    // The message names the main file's type first and the index's type second.
    EXPECT_EQ(trace.count("shapefile header error: " + dir.file("mixed.shp") + " type=3 5"), 1);
}

TEST(ShapefileRead, InconsistentRecordsAreSkippedAndLaterOnesKept) {
    const Points two = {{1, 1}, {2, 2}};
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"part count beyond the content", parts_record(3, {0}, two, 1000000000, 2)},
        {"point count beyond the content", parts_record(3, {0}, two, 1, 1000000000)},
        {"counts overflowing 32 bits", parts_record(3, {0}, two, 0x7fffffff, 0x7fffffff)},
        {"negative part count", parts_record(3, {0}, two, -1, 2)},
        {"negative point count", parts_record(3, {0}, two, 1, -5)},
        {"part start past the points", parts_record(3, {0, 2}, {{1, 1}, {2, 2}, {3, 3}}, 2, 2) + std::string(16, '\0')},
        {"part starts falling", parts_record(3, {1, 0}, {{1, 1}, {2, 2}, {3, 3}})},
        {"part starts repeated", parts_record(3, {0, 0}, {{1, 1}, {2, 2}, {3, 3}})},
        {"negative part start", parts_record(3, {-1}, two)},
        {"shape type of another kind", point_record(1, 1)},
        {"content shorter than its counts", le32(3) + std::string(10, '\0')},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The bad record sits between good ones of two and three points, so the point counts below
        // tell which records survived.
        write_shapefile(dir.file("lie"), 3,
                        {parts_record(3, {0}, {{10, 10}, {11, 11}}), c.record,
                         parts_record(3, {0}, {{20, 20}, {21, 21}, {22, 22}})});
        Gis g;
        TraceCapture trace(2);
        ASSERT_EQ(gis_read(dir.file("lie.shp").c_str(), &g.gis, 0), 1) << c.what;
        const auto items = g.items(0);
        ASSERT_EQ(items.size(), 2u) << c.what;
        EXPECT_EQ(path_of(items[0]).n, 2) << c.what;
        EXPECT_EQ(path_of(items[1]).n, 3) << c.what;
        // One message for each bad record; the space after the 2 ends the number, so the match is
        // for record 2 alone.
        EXPECT_EQ(trace.count("shapefile record error n=2 "), 1) << c.what << "\n" << trace.text();
    }

    // A multipoint whose count runs past its content.
    TempDir dir;
    // The middle record claims three points but holds only one. Not even that one may be kept, so
    // two items remain.
    write_shapefile(dir.file("multi"), 8,
                    {multipoint_record({{1, 1}}), le32(8) + std::string(32, '\0') + le32(3) + led(2) + led(2),
                     multipoint_record({{3, 3}})});
    Gis g;
    ASSERT_EQ(gis_read(dir.file("multi.shp").c_str(), &g.gis, 0), 1);
    const auto items = g.items(0);
    ASSERT_EQ(items.size(), 2u);
    expect_at(point_of(items[1]), 3, 3, "record after the lying one");
}

TEST(ShapefileRead, RecordsNotMatchingTheIndexAreSkipped) {
    // The second record's number is wrong; the third keeps its own number.
    TempDir dir;
    const std::string base = dir.file("renum");
    write_shapefile(base, 1, {point_record(1, 1), point_record(2, 2), point_record(3, 3)});
    std::string shp = vexal::testing::read_file(base + ".shp");
    const size_t second = 100 + 28;  // record 1 is 8 + 20 bytes
    // Only the number changes; the length and content stay valid, so the mismatch with the index
    // position is the sole reason to skip.
    shp.replace(second, 4, be32(7));
    write_file(base + ".shp", shp);
    Gis g;
    TraceCapture trace(2);
    ASSERT_EQ(gis_read((base + ".shp").c_str(), &g.gis, 0), 1);
    const auto items = g.items(0);
    ASSERT_EQ(items.size(), 2u);
    expect_at(point_of(items[1]), 3, 3, "third record");
    // Each pair shows two values that should agree: the numbers 2 and 7 differ, while the lengths
    // in words and the types match.
    EXPECT_EQ(trace.count("shapefile record error n=2 7 len=10 10 type=1 1"), 1) << trace.text();
}

TEST(ShapefileRead, MainFileCutInARecordKeepsWhatWasRead) {
    TempDir dir;
    // The 20 missing bytes take the third record's last point (16 bytes) and 4 bytes of the one
    // before it.
    write_shapefile(dir.file("cut"), 3,
                    {parts_record(3, {0}, {{1, 1}, {2, 2}}), parts_record(3, {0}, {{3, 3}, {4, 4}}),
                     parts_record(3, {0}, {{5, 5}, {6, 6}, {7, 7}})},
                    -1, 20);
    Gis g;
    // A failed read can still leave items behind: the result and the flag are 0, yet the two
    // complete records stay in the layer and must be cleared by the owner.
    EXPECT_EQ(gis_read(dir.file("cut.shp").c_str(), &g.gis, 0), 0);
    EXPECT_EQ(g.gis.flag[0], 0);
    const auto items = g.items(0);
    ASSERT_EQ(items.size(), 2u);
    expect_at(path_of(items[0]).pos, 1, 1, "first record");
    expect_at(path_of(items[1]).pos, 3, 3, "second record");
}

TEST(ShapefileRead, IndexNameChangesOnlyTheFileNameExtension) {
    // A main file without extension in a folder whose name holds a dot.
    TempDir dir;
    const std::string folder = dir.file("maps.v2");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    write_shapefile(folder + "/roads", 3, {parts_record(3, {0}, {{1, 1}, {2, 2}})});
    // Only the main file loses its extension; the index stays roads.shx. Cutting the path at its
    // last dot would look for maps.shx instead, because that dot belongs to the folder.
    ASSERT_EQ(std::rename((folder + "/roads.shp").c_str(), (folder + "/roads").c_str()), 0);
    Gis g;
    EXPECT_EQ(gis_read((folder + "/roads").c_str(), &g.gis, 0), 1);
    EXPECT_EQ(g.items(0).size(), 1u);
}

}  // namespace
