// What the built phototack writes into a photograph's metadata, read back
// with exiftool: the EXIF GPS fields and every drone XMP position tag agree
// on every tagged photograph (real drone samples whose XMP gives properties
// twice included); a photograph whose XMP cannot be read is tagged in EXIF
// only, named in the job's message, and keeps no stale position tag; the GPS
// directory exiftool reads is the one written when IFD0 points to two; an
// EXIF block phototack creates draws no warning of exiftool -validate; every
// XMP packet of a photograph gets the new position; the camera namespaces'
// accuracy is the event's, or gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "phototack_fixture.h"
#include "solution_fixture.h"

using namespace phototack_testing;
using namespace stopngo_testing;

namespace {

const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// `jpeg` with the packet of its XMP segment changed by `edit` (the segment's
// length follows); with `second`, the segment stays and the changed packet
// follows it in a segment of its own.
std::string withXmpPacket(const std::string& jpeg, const std::function<std::string(const std::string&)>& edit,
                          bool second = false) {
    for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF;) {
        const std::size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
        const std::string payload = jpeg.substr(at + 4, length - 2);
        if (static_cast<uint8_t>(jpeg[at + 1]) == 0xE1 && payload.compare(0, kXmpSignature.size(), kXmpSignature) == 0) {
            const std::string packet = edit(payload.substr(kXmpSignature.size()));
            const std::size_t newLength = kXmpSignature.size() + packet.size() + 2;
            std::string segment = jpeg.substr(at, 2);
            segment += static_cast<char>(newLength >> 8);
            segment += static_cast<char>(newLength & 0xFF);
            segment += kXmpSignature + packet;
            // Replacing the segment, or a second one after it.
            if (second) return jpeg.substr(0, at + 2 + length) + segment + jpeg.substr(at + 2 + length);
            return jpeg.substr(0, at) + segment + jpeg.substr(at + 4 + length - 2);
        }
        at += 2 + length;
    }
    ADD_FAILURE() << "no XMP segment";
    return jpeg;
}

// `text` inserted before the packet's "</rdf:RDF>", in the packet's own
// encoding (UTF-8, or UTF-16 big-endian as exiftool_XMP.jpg stores it).
std::function<std::string(const std::string&)> inserting(const std::string& text) {
    return [text](const std::string& packet) {
        const bool utf16 = packet.size() > 1 && packet[0] == '\0';
        const auto encoded = [utf16](const std::string& ascii) {
            if (!utf16) return ascii;
            std::string out;
            for (char c : ascii) out += std::string(1, '\0') + c;
            return out;
        };
        std::string out = packet;
        const std::size_t at = out.find(encoded("</rdf:RDF>"));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) out.insert(at, encoded(text));
        return out;
    };
}

// Drone position tags as a DJI camera writes them, one of them given twice.
const char* const kDroneDescription =
    " <rdf:Description rdf:about='' xmlns:drone-dji='http://www.dji.com/drone-dji/1.0/'"
    " drone-dji:GpsLongtitude='2.5'>\n"
    "  <drone-dji:GpsLatitude>1.5</drone-dji:GpsLatitude>\n"
    "  <drone-dji:GpsLongitude>2.5</drone-dji:GpsLongitude>\n"
    "  <drone-dji:AbsoluteAltitude>+3.000</drone-dji:AbsoluteAltitude>\n"
    "  <drone-dji:GpsLatitude>1.6</drone-dji:GpsLatitude>\n"
    " </rdf:Description>\n";

const FixtureEpoch kEvent{gpst(2024, 5, 1, 10, 0, 18.0), 47.1234567, -8.6543219, 512.345, 1, 0.012, 0.023, 0.034};

struct Tagged {
    RunOutcome outcome;
    std::string log;
};

// Tags the one photograph `path` (in a folder of its own) in place with
// `event`.
Tagged tagAlone(const std::string& path, const FixtureEpoch& event = kEvent) {
    vexal::testing::TempDir dir;
    const std::string events = dir.file("events.pos");
    EXPECT_TRUE(writeSolutionFile(events, {event}));
    Phototack p;
    if (!p.stub) {
        ADD_FAILURE() << "phototack did not start";
        return {};
    }
    Tagged tagged{run(*p.stub, request(events, fs::path(path).parent_path().string(), "")), {}};
    tagged.log = readFile(p.log);
    return tagged;
}

// exiftool's reading of the GPS position (signed degrees).
std::pair<double, double> gpsPosition(const std::string& path) {
    const auto tags = readTags(path);
    const auto signOf = [&tags](const char* ref, char negative) {
        const auto it = tags.find(ref);
        return it != tags.end() && !it->second.empty() && it->second[0] == negative ? -1.0 : 1.0;
    };
    return {number(tags, "GPS:GPSLatitude") * signOf("GPS:GPSLatitudeRef", 'S'),
            number(tags, "GPS:GPSLongitude") * signOf("GPS:GPSLongitudeRef", 'W')};
}

// Every drone position tag exiftool reads, each occurrence ("GPSLatitude" ->
// values).
std::map<std::string, std::vector<double>> dronePositionTags(const std::string& path) {
    std::map<std::string, std::vector<double>> tags;
    auto lines = exiftoolLines({"-a", "-n", "-s", "-XMP-drone-dji:all"}, {path});
    for (const std::string& line : lines[path]) {
        const std::size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind("GPS", 0) != 0 && name != "AbsoluteAltitude") continue;
        tags[name].push_back(std::stod(line.substr(colon + 3)));
    }
    return tags;
}

// The lines of exiftool's reading whose tag is a capture time.
std::multiset<std::string> captureTimes(const std::string& path) {
    std::multiset<std::string> times;
    auto tags = allTags({path});
    for (const std::string& line : tags[path])
        if (line.find("DateTimeOriginal") != std::string::npos) times.insert(line);
    return times;
}

// The drone and GPS position tags agree with kEvent: every occurrence of each
// (1e-7 degree: minutes stored with 7 decimals in EXIF, degrees with 8 in
// XMP; 1 mm of height).
void expectEventEverywhere(const std::string& path, const std::set<std::string>& droneTags) {
    const auto [latitude, longitude] = gpsPosition(path);
    EXPECT_NEAR(latitude, kEvent.latitude, 1e-7) << path;
    EXPECT_NEAR(longitude, kEvent.longitude, 1e-7) << path;
    const auto drone = dronePositionTags(path);
    std::set<std::string> names;
    for (const auto& [name, values] : drone) {
        names.insert(name);
        EXPECT_EQ(values.size(), 1u) << name << " stands once";
        const double expected = name == "AbsoluteAltitude" ? kEvent.height
                                : name == "GPSLatitude"    ? kEvent.latitude
                                                           : kEvent.longitude;
        for (double value : values)
            EXPECT_NEAR(value, expected, name == "AbsoluteAltitude" ? 5e-4 : 1e-7) << path << " " << name;
    }
    EXPECT_EQ(names, droneTags) << path;
}

}  // namespace

// Real drone samples (their XMP gives seven properties twice, which the
// toolkit does not read whole) and a packet stored in UTF-16, each with drone
// position tags added (one of them twice): read with the last value of each
// property and written back whole.
TEST(PhotoMetadata, EveryTaggedPhotoCarriesTheEventInExifAndEveryDroneTag) {
    const std::set<std::string> droneTags = {"GPSLatitude", "GPSLongitude", "GPSLongtitude", "AbsoluteAltitude"};
    for (const char* sample :
         {"drone/webodm_tiny_drone_image.jpg", "drone/webodm_tiny_drone_image_2.jpg", "drone/exiftool_XMP.jpg"}) {
        SCOPED_TRACE(sample);
        VEXAL_DATA_FILE(source, sample);
        vexal::testing::TempDir dir;
        const std::string photo = dir.file("images/IMG_0001.JPG");
        fs::create_directories(dir.file("images"));
        std::ofstream(photo, std::ios::binary) << withXmpPacket(readFile(source), inserting(kDroneDescription));
        EXPECT_EQ(dronePositionTags(photo)["GPSLatitude"], (std::vector<double>{1.5, 1.6}));
        const auto warnedBefore = warnings({photo})[photo];
        const auto timesBefore = captureTimes(photo);
        const std::string scan = scanData(photo);

        const Tagged tagged = tagAlone(photo);
        ASSERT_TRUE(tagged.outcome.status.ok()) << tagged.outcome.status.error_message();
        ASSERT_FALSE(tagged.outcome.messages.empty());
        EXPECT_EQ(tagged.outcome.last().error_code(), Status::SUCCESS);
        EXPECT_EQ(tagged.outcome.last().error_message(), "") << tagged.log;

        expectEventEverywhere(photo, droneTags);
        EXPECT_EQ(captureTimes(photo), timesBefore);
        EXPECT_EQ(scanData(photo), scan);
        auto warnedAfter = warnings({photo});
        for (const std::string& w : warnedAfter[photo]) EXPECT_TRUE(warnedBefore.count(w)) << "new warning: " << w;
    }
}

// A packet that does not read as XML, with drone tags exiftool still finds
// in it: the photograph is tagged in EXIF only and named; its position and
// accuracy tags are overwritten where they stand, everything else in the
// packet stays. One that holds a position tag in a form that cannot be
// overwritten is not tagged at all.
TEST(PhotoMetadata, APhotoWhoseXmpCannotBeReadIsTaggedInExifOnlyAndNamed) {
    VEXAL_DATA_FILE(source, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    fs::create_directories(dir.file("made"));
    makePhoto(source, dir.file("made/drone.jpg"), "2024:05:01 10:00:00", true);
    if (HasFatalFailure()) return;
    // "xmlns:rdf" misspelt: the rdf prefix is bound nowhere.
    const auto unbound = [](std::string packet) {
        const std::size_t at = packet.find("<rdf:RDF xmlns:rdf=");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) packet.replace(at + 9, 5, "xmlnz");
        return packet;
    };
    // Every value of the drone namespace's elements emptied, and the
    // padding that keeps the packet's size: what may differ.
    const auto withoutDroneValues = [](std::string packet) {
        static const std::regex value("(<drone-dji:(\\w+)>)[^<]*(</drone-dji:\\2>)");
        static const std::regex padding("\\s+(<\\?xpacket end)");
        return std::regex_replace(std::regex_replace(packet, value, "$1$3"), padding, "$1");
    };

    const std::string readable = readFile(dir.file("made/drone.jpg"));
    const std::string photo = dir.file("images/DJI_0007.JPG");
    fs::create_directories(dir.file("images"));
    std::ofstream(photo, std::ios::binary) << withXmpPacket(readable, unbound);
    const std::string packetBefore = runTool({"/usr/bin/exiftool", "-b", "-XMP", photo});
    ASSERT_NE(packetBefore.find("<drone-dji:GpsLatitude>1.5</drone-dji:GpsLatitude>"), std::string::npos);
    EXPECT_EQ(dronePositionTags(photo)["GPSLatitude"], std::vector<double>{1.5}) << "exiftool reads the old tags";

    const Tagged tagged = tagAlone(photo);
    ASSERT_TRUE(tagged.outcome.status.ok());
    ASSERT_FALSE(tagged.outcome.messages.empty());
    EXPECT_EQ(tagged.outcome.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(tagged.outcome.last().error_message(),
              "Tagged 1 of 1 images; 1 in EXIF only, their XMP cannot be read: DJI_0007.JPG");
    EXPECT_NE(tagged.log.find("The XMP packet of '" + photo + "' cannot be read"), std::string::npos) << tagged.log;
    expectEventEverywhere(photo, {"GPSLatitude", "GPSLongitude", "AbsoluteAltitude"});
    const auto tags = readTags(photo);
    EXPECT_EQ(tags.count("XMP-drone-dji:RtkStdLat") ? tags.at("XMP-drone-dji:RtkStdLat") : "", "0.02300");
    EXPECT_EQ(tags.count("XMP-drone-dji:RtkFlag") ? tags.at("XMP-drone-dji:RtkFlag") : "", "50");
    const std::string packetAfter = runTool({"/usr/bin/exiftool", "-b", "-XMP", photo});
    EXPECT_EQ(withoutDroneValues(packetAfter), withoutDroneValues(packetBefore));

    // The latitude as a list: it cannot be overwritten, so nothing is written.
    const std::string listed = dir.file("listed/DJI_0008.JPG");
    fs::create_directories(dir.file("listed"));
    std::ofstream(listed, std::ios::binary) << withXmpPacket(readable, [&unbound](const std::string& packet) {
        std::string out = unbound(packet);
        const std::string element = "<drone-dji:GpsLatitude>1.5</drone-dji:GpsLatitude>";
        out.replace(out.find(element), element.size(),
                    "<drone-dji:GpsLatitude><rdf:Seq><rdf:li>1.5</rdf:li></rdf:Seq></drone-dji:GpsLatitude>");
        return out;
    });
    const std::string listedBytes = readFile(listed);
    const Tagged refused = tagAlone(listed);
    ASSERT_FALSE(refused.outcome.messages.empty());
    EXPECT_EQ(refused.outcome.last().error_code(), Status::IMAGE_TAGGING_FAILED);
    EXPECT_EQ(refused.outcome.last().error_message(),
              "Couldn't tag any images, skipped 1 of 1\n"
              "skipped DJI_0008.JPG: its XMP property drone-dji:GpsLatitude stands in a form that cannot be changed");
    EXPECT_EQ(readFile(listed), listedBytes);
}

// EXIF blocks made by hand: IFD0 with two GPS pointers (a bogus SHORT one,
// then a LONG one: 70 bytes, no picture), and a photograph without EXIF,
// whose block phototack creates. exiftool reads the written position, and
// -validate warns of nothing the original did not have.
TEST(PhotoMetadata, HandMadeExifBlocksAreTaggedAsExiftoolReadsThem) {
    VEXAL_DATA_FILE(noExif, "drone/exiftool_ExtendedXMP.jpg");
    const auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const auto le32 = [&le16](uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); };
    std::string tiff = std::string("II*\0", 4) + le32(8);
    tiff += le16(2);
    tiff += le16(0x8825) + le16(3) + le32(1) + le16(0x40) + le16(0);  // SHORT: no pointer at all
    tiff += le16(0x8825) + le16(4) + le32(1) + le32(38);              // LONG: the GPS directory
    tiff += le32(0);
    tiff += le16(1) + le16(0x0000) + le16(1) + le32(4) + std::string("\x02\x03\0\0", 4) + le32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::string twoPointers = std::string("\xFF\xD8\xFF\xE1", 4) +
                                    std::string{static_cast<char>((payload.size() + 2) >> 8),
                                                static_cast<char>((payload.size() + 2) & 0xFF)} +
                                    payload + std::string("\xFF\xD9", 2);
    ASSERT_EQ(twoPointers.size(), 70u);

    vexal::testing::TempDir dir;
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {{"two_pointers", twoPointers}, {"no_exif", readFile(noExif)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string photo = dir.file(c.name + "/photo.jpg");
        fs::create_directories(dir.file(c.name));
        std::ofstream(photo, std::ios::binary) << c.bytes;
        const auto warnedBefore = warnings({photo})[photo];

        const Tagged tagged = tagAlone(photo);
        ASSERT_TRUE(tagged.outcome.status.ok());
        ASSERT_FALSE(tagged.outcome.messages.empty());
        EXPECT_EQ(tagged.outcome.last().error_code(), Status::SUCCESS) << tagged.log;
        const auto [latitude, longitude] = gpsPosition(photo);
        EXPECT_NEAR(latitude, kEvent.latitude, 1e-7);
        EXPECT_NEAR(longitude, kEvent.longitude, 1e-7);
        auto warnedAfter = warnings({photo});
        for (const std::string& w : warnedAfter[photo]) EXPECT_TRUE(warnedBefore.count(w)) << "new warning: " << w;
    }
    // The created IFD0: 72 pixels per inch (no JFIF density), centred chroma.
    std::map<std::string, std::string> ifd0;
    auto created = allTags({dir.file("no_exif/photo.jpg")});
    for (const std::string& line : created[dir.file("no_exif/photo.jpg")])
        if (line.rfind("[IFD0]", 0) == 0) ifd0[tagName(line)] = line.substr(line.find(" : ") + 3);
    EXPECT_EQ(ifd0, (std::map<std::string, std::string>{{"[IFD0] XResolution", "72"},
                                                         {"[IFD0] YResolution", "72"},
                                                         {"[IFD0] ResolutionUnit", "2"},
                                                         {"[IFD0] YCbCrPositioning", "1"}}));
    // The duplicate pointer is gone: one GPSInfo, read where it was written.
    auto warned = warnings({dir.file("two_pointers/photo.jpg")});
    EXPECT_EQ(warned[dir.file("two_pointers/photo.jpg")].count("Warning : Duplicate tag 0x8825 GPSInfo in IFD0"), 0u);
}

// A second XMP packet (some writers leave one; readers differ in which they
// take) with older drone positions, and a tag only it holds: every packet
// gets the new position, as exiftool reads each.
TEST(PhotoMetadata, EveryXmpPacketGetsTheNewPosition) {
    VEXAL_DATA_FILE(source, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    fs::create_directories(dir.file("images"));
    const std::string photo = dir.file("images/DJI_0002.JPG");
    makePhoto(source, photo, "2024:05:01 10:00:00", true);
    if (HasFatalFailure()) return;
    const auto older = [](std::string packet) {
        for (const std::string& value : {std::string(">1.5<"), std::string(">2.5<")})
            for (std::size_t at = packet.find(value); at != std::string::npos; at = packet.find(value, at))
                packet.replace(at, value.size(), ">9.9<");
        return inserting(" <rdf:Description rdf:about='' xmlns:drone-dji='http://www.dji.com/drone-dji/1.0/'"
                         " drone-dji:GpsLongtitude='9.9'/>\n")(packet);
    };
    std::ofstream(photo + ".tmp", std::ios::binary) << withXmpPacket(readFile(photo), older, true);
    fs::rename(photo + ".tmp", photo);
    ASSERT_EQ(dronePositionTags(photo)["GPSLatitude"], (std::vector<double>{1.5, 9.9}));
    ASSERT_EQ(dronePositionTags(photo)["GPSLongtitude"], std::vector<double>{9.9});
    const auto warnedBefore = warnings({photo})[photo];

    const Tagged tagged = tagAlone(photo);
    ASSERT_FALSE(tagged.outcome.messages.empty());
    EXPECT_EQ(tagged.outcome.last().error_code(), Status::SUCCESS) << tagged.log;
    EXPECT_EQ(tagged.outcome.last().error_message(), "");
    const auto [latitude, longitude] = gpsPosition(photo);
    EXPECT_NEAR(latitude, kEvent.latitude, 1e-7);
    EXPECT_NEAR(longitude, kEvent.longitude, 1e-7);
    const auto drone = dronePositionTags(photo);
    const std::map<std::string, std::pair<std::size_t, double>> expected = {
        {"GPSLatitude", {2, kEvent.latitude}}, {"GPSLongitude", {2, kEvent.longitude}},
        {"GPSLongtitude", {1, kEvent.longitude}}, {"AbsoluteAltitude", {2, kEvent.height}}};
    for (const auto& [name, want] : expected) {
        const auto found = drone.find(name);
        ASSERT_NE(found, drone.end()) << name;
        EXPECT_EQ(found->second.size(), want.first) << name << " in every packet that held it";
        for (double value : found->second) EXPECT_NEAR(value, want.second, 5e-4) << name;
    }
    auto warnedAfter = warnings({photo});
    for (const std::string& w : warnedAfter[photo]) EXPECT_TRUE(warnedBefore.count(w)) << "new warning: " << w;
}

// The accuracy a camera namespace gives for the old position (senseFly's on
// the real eBee sample, Pix4D's added to a DJI-style packet) is the event's
// after tagging: horizontal the root mean square of the east and north
// deviations, vertical the up deviation; an event without deviations leaves
// no accuracy at all.
TEST(PhotoMetadata, CameraAccuracyPropertiesAreTheEventsOrNone) {
    VEXAL_DATA_FILE(ebee, "drone/webodm_tiny_drone_image.jpg");
    VEXAL_DATA_FILE(other, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    makePhoto(other, dir.file("made.jpg"), "2024:05:01 10:00:00", true);  // a packet, with the drone tags
    if (HasFatalFailure()) return;
    const std::string pix4d =
        withXmpPacket(readFile(dir.file("made.jpg")), inserting(" <rdf:Description rdf:about='' xmlns:Camera='http://pix4d.com/camera/1.0/'"
                                                 " Camera:GPSXYAccuracy='3.2'>\n"
                                                 "  <Camera:GPSZAccuracy>4.1</Camera:GPSZAccuracy>\n"
                                                 " </rdf:Description>\n"));
    FixtureEpoch unknown = kEvent;
    unknown.sdEast = unknown.sdNorth = unknown.sdUp = 0.0;
    const double horizontal = std::sqrt((kEvent.sdEast * kEvent.sdEast + kEvent.sdNorth * kEvent.sdNorth) / 2);
    const struct {
        const char* name;
        std::string bytes;
        FixtureEpoch event;
        std::size_t before;  // occurrences of each accuracy property exiftool reads
    } cases[] = {
        {"ebee", readFile(ebee), kEvent, 2},
        {"ebee_unknown", readFile(ebee), unknown, 2},
        {"pix4d", pix4d, kEvent, 1},
        {"pix4d_unknown", pix4d, unknown, 1},
    };
    const auto accuracies = [](const std::string& path) {
        std::map<std::string, std::vector<double>> found;
        auto lines = exiftoolLines({"-a", "-n", "-s", "-XMP-Camera:GPSXYAccuracy", "-XMP-Camera:GPSZAccuracy"}, {path});
        for (const std::string& line : lines[path])
            if (line.find(" : ") != std::string::npos)
                found[line.substr(0, line.find(' '))].push_back(std::stod(line.substr(line.find(" : ") + 3)));
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir.file(c.name));
        const std::string photo = dir.file(std::string(c.name) + "/photo.jpg");
        std::ofstream(photo, std::ios::binary) << c.bytes;
        const auto was = accuracies(photo);
        ASSERT_EQ(was.count("GPSXYAccuracy") ? was.at("GPSXYAccuracy").size() : 0, c.before);
        ASSERT_EQ(was.count("GPSZAccuracy") ? was.at("GPSZAccuracy").size() : 0, c.before);
        const auto warnedBefore = warnings({photo})[photo];

        const Tagged tagged = tagAlone(photo, c.event);
        ASSERT_FALSE(tagged.outcome.messages.empty());
        EXPECT_EQ(tagged.outcome.last().error_code(), Status::SUCCESS) << tagged.log;
        EXPECT_EQ(tagged.outcome.last().error_message(), "");
        const auto now = accuracies(photo);
        if (c.event.sdUp == 0.0) {
            EXPECT_TRUE(now.empty()) << "an accuracy is left";
        } else {
            // Written with 5 decimals (10 um).
            ASSERT_EQ(now.count("GPSXYAccuracy"), 1u);
            ASSERT_EQ(now.count("GPSZAccuracy"), 1u);
            for (double v : now.at("GPSXYAccuracy")) EXPECT_NEAR(v, horizontal, 1e-5);
            for (double v : now.at("GPSZAccuracy")) EXPECT_NEAR(v, c.event.sdUp, 1e-5);
        }
        auto warnedAfter = warnings({photo});
        for (const std::string& w : warnedAfter[photo]) EXPECT_TRUE(warnedBefore.count(w)) << "new warning: " << w;
    }
}
