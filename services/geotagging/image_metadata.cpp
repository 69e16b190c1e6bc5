/*
 * Writes positions and times into JPEG photographs and reads capture times out of them. Value
 * functions turn numbers into tag texts, the MetadataEditor writers pass these to setProperty, and
 * FileMetadataEditor keeps the changes in memory until save puts them into the EXIF GPS directory
 * and the XMP packets and replaces the file. Reading goes through the XMP toolkit; updating works
 * on the JPEG's own bytes and uses the toolkit to confirm the edited packets. ImageFactory, once
 * set up, recognises JPEG files by content, and the image it returns passes itself to the actor
 * that reads or tags it.
 */
#include "services/geotagging/image_metadata.h"

#include "services/geotagging/jpeg_metadata.h"
#include "services/geotagging/photo_files.h"
#include "services/geotagging/xmp_text.h"
#include "services/results/input_files.h"
#include "services/results/time_parsing.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fmt/format.h>
#include <magic.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace daravowrapper::geotagging {

// These URIs are compared and searched for as exact text, in setProperty and qualifiedName for
// example, so case and the closing slash matter.
const char* const kExifNamespace = "http://ns.adobe.com/exif/1.0/";
const char* const kDroneDjiNamespace = "http://www.dji.com/drone-dji/1.0/";
const char* const kSenseflyCameraNamespace = "http://ns.sensefly.com/Camera/1.0/";
const char* const kPix4dCameraNamespace = "http://pix4d.com/camera/1.0/";

// ---- value texts -----------------------------------------------------------

std::string gpsCoordinateText(double degrees, char positive, char negative) {
    // Whole degrees, then decimal minutes, with the sign moved into the letter: 47.5 with N and S
    // gives "47,30.0000000N", and -8.25 with E and W gives "8,15.0000000W". Exactly zero takes the
    // negative letter.
    const double absolute = std::fabs(degrees);
    const double whole = std::trunc(absolute);
    const double minutes = (absolute - whole) * 60.0;
    return fmt::format("{},{:.7f}{}", static_cast<long long>(whole), minutes, degrees > 0 ? positive : negative);
}

// A fraction in thousandths without the sign: -12.3456 gives "12346/1000". The sign survives only
// in gpsAltitudeRefText, so the two are written together.
std::string gpsAltitudeText(double height) { return fmt::format("{:.0f}/1000", std::fabs(height) * 1000.0); }

std::string gpsAltitudeRefText(double height) { return height >= 0.0 ? "0" : "1"; }

std::string gpsTimeStampText(int64_t utcNanoseconds) {
    // Shutter events come in milliseconds and finer: the time keeps its
    // milliseconds (written only when there are any).
    const date::sys_time<std::chrono::nanoseconds> time{std::chrono::nanoseconds(utcNanoseconds)};
    // Rounding comes before the test for whole seconds: 999,600,000 ns rounds to 1000 ms and gives
    // "1970-01-01T00:00:01Z", while 1,500,000,000 ns gives "1970-01-01T00:00:01.500Z".
    const auto milliseconds = date::round<std::chrono::milliseconds>(time);
    if (milliseconds.time_since_epoch().count() % 1000 == 0)
        return date::format("%FT%TZ", date::floor<std::chrono::seconds>(milliseconds));
    return date::format("%FT%TZ", milliseconds);
}

std::string droneDegreesText(double degrees) { return fmt::format("{:.8f}", degrees); }

// The formatter writes a minus by itself, so just the plus is added: 12.5 gives "+12.500", -3
// gives "-3.000" and 0 gives "0.000".
std::string droneAltitudeText(double height) { return fmt::format("{}{:.3f}", height > 0 ? "+" : "", height); }

std::string droneDeviationText(double deviation) { return fmt::format("{:.5f}", deviation); }

std::string accuracyText(double metres) { return fmt::format("{:.5f}", metres); }

// Root mean square of the two deviations, one figure that stands for both axes: 0.03 and 0.04 give
// about 0.0354, between the two and not their combined length of 0.05.
double horizontalAccuracy(double eastDeviation, double northDeviation) {
    return std::sqrt((eastDeviation * eastDeviation + northDeviation * northDeviation) / 2.0);
}

// Qualities without a case of their own, 3 among them, give "0".
std::string droneFlagText(uint8_t quality) {
    switch (quality) {
        case 4: return "50";
        case 2: return "34";
        case 1: return "16";
        default: return "0";
    }
}

// ---- tag writers -----------------------------------------------------------

bool MetadataEditor::writeLatitude(double v) { return setProperty(kExifNamespace, "GPSLatitude", gpsCoordinateText(v, 'N', 'S')); }
bool MetadataEditor::writeLongitude(double v) { return setProperty(kExifNamespace, "GPSLongitude", gpsCoordinateText(v, 'E', 'W')); }
// Both properties are tried even if the first fails, and both must succeed: an altitude without
// its reference has lost its sign.
bool MetadataEditor::writeHeight(double v) {
    const bool altitude = setProperty(kExifNamespace, "GPSAltitude", gpsAltitudeText(v));
    const bool ref = setProperty(kExifNamespace, "GPSAltitudeRef", gpsAltitudeRefText(v));
    return altitude && ref;
}
bool MetadataEditor::writeTime(int64_t t) { return setProperty(kExifNamespace, "GPSTimeStamp", gpsTimeStampText(t)); }
bool MetadataEditor::writeDroneLatitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLatitude", droneDegreesText(v)); }
bool MetadataEditor::writeDroneLongitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLongitude", droneDegreesText(v)); }
// A property of its own beside GpsLongitude, spelled as photographs may hold it; correcting the
// name here would leave the old longitude standing in them.
bool MetadataEditor::writeDroneLongtitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLongtitude", droneDegreesText(v)); }
bool MetadataEditor::writeDroneAltitude(double v) { return setProperty(kDroneDjiNamespace, "AbsoluteAltitude", droneAltitudeText(v)); }
// Cameras and photogrammetry tools name the accuracy tags RtkStd*/RtkFlag.
bool MetadataEditor::writeDroneStdLat(double v) { return setProperty(kDroneDjiNamespace, "RtkStdLat", droneDeviationText(v)); }
bool MetadataEditor::writeDroneStdLon(double v) { return setProperty(kDroneDjiNamespace, "RtkStdLon", droneDeviationText(v)); }
bool MetadataEditor::writeDroneStdHgt(double v) { return setProperty(kDroneDjiNamespace, "RtkStdHgt", droneDeviationText(v)); }
bool MetadataEditor::writeDroneFlag(uint8_t q) { return setProperty(kDroneDjiNamespace, "RtkFlag", droneFlagText(q)); }

namespace {

// A deviation that is zero, negative, infinite or not a number gives no accuracy to state. The
// property is then removed, since its old figure belonged to the old position.
bool writeAccuracy(MetadataEditor& editor, const std::string& ns, const char* name, double metres) {
    if (std::isfinite(metres) && metres > 0.0) return editor.setProperty(ns, name, accuracyText(metres));
    return editor.removeProperty(ns, name);
}

}  // namespace

bool MetadataEditor::writeCameraXYAccuracy(const std::string& ns, double metres) {
    return writeAccuracy(*this, ns, "GPSXYAccuracy", metres);
}
bool MetadataEditor::writeCameraZAccuracy(const std::string& ns, double metres) {
    return writeAccuracy(*this, ns, "GPSZAccuracy", metres);
}

// The problem pointer may be null and is written on failure only, with separate wordings for a
// missing and for an unreadable value. The result is the tick count of the parsed time, in that
// time's own unit.
std::optional<int64_t> getDateTimeOriginal(MetadataEditor& editor, std::string* problem) {
    const std::optional<std::string> text = editor.getProperty(kExifNamespace, "DateTimeOriginal");
    if (!text) {
        if (problem) *problem = "it has no DateTimeOriginal";
        return std::nullopt;
    }
    const std::optional<MetadataDateTime> time = parseMetadataDateTime(*text);
    if (!time) {
        if (problem) *problem = fmt::format("its DateTimeOriginal \"{}\" is not a date and time", *text);
        return std::nullopt;
    }
    return time->time.time_since_epoch().count();
}

// ---- toolkit ---------------------------------------------------------------

namespace {

// Counts as started only if the core came up and the drone namespace was registered, which the
// toolkit needs before it can handle properties under that URI. The destructor ends just what
// started fully.
struct Toolkit {
    bool started = false;
    Toolkit() {
        const bool core = xmp_init();
        const bool ns = core && xmp_register_namespace(kDroneDjiNamespace, "drone-dji", nullptr);
        started = core && ns;
    }
    ~Toolkit() {
        if (started) xmp_terminate();
    }
};

bool toolkitStarted() {
    static Toolkit toolkit;  // thread-safe one-time start; shut down at exit
    return toolkit.started;
}

// Frees the toolkit's string on each way out of a function, early returns included. It must not be
// copied: both copies would free the same pointer.
struct XmpString {
    XmpStringPtr ptr = xmp_string_new();
    ~XmpString() { xmp_string_free(ptr); }
};

}  // namespace

namespace impl {

namespace {

// Larger files are no photographs this job changes.
constexpr off_t kMaxPhotoBytes = off_t(1) << 30;

// O_NOFOLLOW refuses a link put in place after the caller's lstat, and O_NONBLOCK keeps the open
// from hanging on a FIFO. The bytes are complete only when it returns true; a signal that
// interrupts a read just repeats it.
bool readWholeFile(const std::string& path, off_t size, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    // The size is a reservation and not a promise: the loop reads to the end of the file whatever
    // lstat said.
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again here, as a file can grow between the caller's size check and the reading.
        if (static_cast<off_t>(bytes.size()) > kMaxPhotoBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The packet wrapper is left out so that save can compare two readings by their metadata alone.
std::optional<std::string> serialized(XmpPtr meta) {
    XmpString text;
    if (!xmp_serialize(meta, text.ptr, XMP_SERIAL_OMITPACKETWRAPPER, 0)) return std::nullopt;
    return std::string(xmp_string_cstr(text.ptr));
}

// Callers pass a newly made, empty meta, so that the result holds this packet's properties and
// nothing from an earlier parse.
bool parses(XmpPtr meta, const std::string& packet) { return xmp_parse(meta, packet.data(), packet.size()); }

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// The GPS fields of a file on disk are those that were asked for: the same
// tag, type and value for each (the reader follows the same GPS pointer as
// the writer); and its XMP packets are those written.
bool readsBack(const std::string& path, const std::vector<jpeg::GpsField>& fields,
               const std::vector<std::string>& packets) {
    std::ifstream in(path, std::ios::binary);
    // Parsed afresh from the disk, not from the copy in memory, so the comparison covers what was
    // really written. Other GPS fields in the file are ignored, but the XMP packets must agree in
    // number, order and content.
    std::optional<jpeg::JpegFile> file =
        jpeg::JpegFile::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (!file) return false;
    const std::optional<std::vector<jpeg::GpsField>> read = file->gpsFields();
    if (!read) return false;
    for (const jpeg::GpsField& wanted : fields) {
        const auto found = std::find_if(read->begin(), read->end(),
                                        [&wanted](const jpeg::GpsField& f) { return f.tag == wanted.tag; });
        if (found == read->end() || found->type != wanted.type || found->bytes != wanted.bytes ||
            found->rationals != wanted.rationals)
            return false;
    }
    return file->xmpPackets() == packets;
}

// The prefix a packet binds to a namespace ("drone-dji:GpsLatitude"), for
// messages; the bare name when it binds none.
std::string qualifiedName(const std::string& packet, const std::string& ns, const std::string& name) {
    // The binding may stand in either kind of quotes. In xmlns:drone-dji="..." the search finds
    // the equals sign, steps back to "xmlns:" and takes the characters between them, "drone-dji".
    const std::string uri = "='" + ns + "'", uri2 = "=\"" + ns + "\"";
    std::size_t at = packet.find(uri);
    if (at == std::string::npos) at = packet.find(uri2);
    const std::size_t colon = at == std::string::npos ? std::string::npos : packet.rfind("xmlns:", at);
    if (colon == std::string::npos) return name;
    return packet.substr(colon + 6, at - colon - 6) + ":" + name;
}

}  // namespace

// Holds one open file in one of two forms. ReadOnly uses meta and file; ForUpdate uses jpeg,
// packets and gps and leaves the toolkit's file object alone. The open flag decides whether
// close() has anything to release.
struct FileMetadataEditor::State {
    XmpPtr meta = nullptr;      // read-only: the toolkit's reading of the file
    XmpFilePtr file = nullptr;  // read-only: the toolkit's view of the file
    bool open = false;
    OpenMode mode = OpenMode::ReadOnly;
    // For update: the file in memory and the changes asked for.
    std::string path;
    std::optional<jpeg::JpegFile> jpeg;
    // One XMP packet of the photograph: most have one, some writers leave
    // more, and each is changed alike so that no reader finds an old value.
    struct Change {
        std::string ns, name;
        std::optional<std::string> value;  // none: the property is removed
    };
    struct Packet {
        // For a readable packet, setProperty and removeProperty change this at once and also list
        // the change; text keeps its old values until save edits a copy of it. Save relies on the
        // two agreeing in the end.
        XmpPtr meta = nullptr;   // the toolkit's reading of it (empty when unreadable)
        std::string text;        // UTF-8: changes are made in it
        std::size_t size = 0;    // as the file holds it
        bool recoded = false;    // the file holds it in UTF-16
        bool reduced = false;    // duplicate properties dropped: it is written back whole
        bool unreadable = false;
        std::vector<Change> changes;
    };
    std::vector<Packet> packets;
    std::string problem;  // why the last open, change or save failed, in plain words
    mode_t fileMode = 0644;
    // At most one field for each tag, the last one set; save hands them to the JPEG together.
    std::vector<jpeg::GpsField> gps;

    // Packet has no destructor, so that the vector can move it about freely; its toolkit object is
    // released here, and the vector must not be cleared in another way.
    void clearPackets() {
        for (Packet& p : packets)
            if (p.meta) xmp_free(p.meta);
        packets.clear();
    }
    // The value of a property in one packet; as the text stands in an
    // unreadable one, where a form that is no plain text still counts as
    // present (so that its change is tried, and refused, at save).
    static std::optional<std::string> valueIn(const Packet& p, const std::string& ns, const std::string& name) {
        if (p.unreadable) {
            const auto places = xmp::propertyTexts(p.text, ns, name);
            if (!places) return std::string();
            return xmp::propertyText(p.text, ns, name);
        }
        XmpString value;
        if (!xmp_get_property(p.meta, ns.c_str(), name.c_str(), value.ptr, nullptr)) return std::nullopt;
        return std::string(xmp_string_cstr(value.ptr));
    }
};

FileMetadataEditor::FileMetadataEditor() : m_state(std::make_unique<State>()) {}

// The order matters: close() may still need the toolkit's file object, which is freed after it.
// Changes that were not saved are lost.
FileMetadataEditor::~FileMetadataEditor() {
    close();
    if (m_state->file) xmp_files_free(m_state->file);
}

bool FileMetadataEditor::open(const std::string& path, OpenMode mode) {
    // Cleared first, so that a reason left by an earlier file is not taken for this one's.
    m_state->problem.clear();
    if (!toolkitStarted()) {
        spdlog::error("Failed to initialize XMP-Toolkit-SDK");
        m_state->problem = "the metadata toolkit did not start";
        return false;
    }
    // One editor can serve several files in turn; opening the next drops the changes not yet saved
    // to the last.
    close();
    switch (mode) {
        case OpenMode::ReadOnly: return openForReading(path);
        case OpenMode::ForUpdate: return openForUpdate(path);
    }
    spdlog::error("Unrecognized open mode option");
    return false;
}

bool FileMetadataEditor::openForReading(const std::string& path) {
    // Created on first use and kept for later opens; the destructor frees it.
    if (!m_state->file) m_state->file = xmp_files_new();
    if (!m_state->file) {
        spdlog::error("An error occurred while opening the file: {}", xmp_get_error());
        m_state->problem = "its metadata cannot be read";
        return false;
    }
    if (!xmp_files_open(m_state->file, path.c_str(), static_cast<XmpOpenFileOptions>(XMP_OPEN_READ | XMP_OPEN_USESMARTHANDLER))) {
        m_state->problem = "its metadata cannot be read";
        return false;
    }
    // A photograph without an XMP packet gives none: start from an empty one.
    XmpPtr meta = xmp_files_get_new_xmp(m_state->file);
    if (!meta) meta = xmp_new_empty();
    if (!meta) {
        spdlog::error("Failed to read metadata from file");
        // The open flag is not set yet, so close() would do nothing: the toolkit's file has to be
        // closed here.
        xmp_files_close(m_state->file, XMP_CLOSE_NOOPTION);
        m_state->problem = "its metadata cannot be read";
        return false;
    }
    m_state->meta = meta;
    m_state->mode = OpenMode::ReadOnly;
    m_state->open = true;
    return true;
}

bool FileMetadataEditor::openForUpdate(const std::string& path) {
    State& st = *m_state;
    // Packets read so far are freed here because close() returns early while the open flag is
    // unset.
    auto fail = [&st](std::string why) {
        st.clearPackets();
        st.problem = std::move(why);
        return false;
    };
    struct stat info {};
    // Asks about the path itself and not what a link points to; otherwise the test for a link
    // below could not see one.
    if (::lstat(path.c_str(), &info) != 0) return fail(std::string("it cannot be read: ") + std::strerror(errno));
    // A link is not replaced by a file of its own, nor is what it points to
    // changed from here.
    if (S_ISLNK(info.st_mode)) {
        spdlog::error("'{}' is a symbolic link: the photograph is not changed", path);
        return fail("it is a symbolic link");
    }
    if (!S_ISREG(info.st_mode)) return fail("it is not a regular file");
    if (info.st_size > kMaxPhotoBytes) return fail("it is larger than 1 GiB");
    std::string bytes;
    if (!readWholeFile(path, info.st_size, bytes)) return fail(std::string("it cannot be read: ") + std::strerror(errno));
    std::string why;
    std::optional<jpeg::JpegFile> file = jpeg::JpegFile::parse(std::move(bytes), &why);
    if (!file) {
        spdlog::error("Failed to read metadata from file");
        return fail(why);
    }
    for (const std::string& raw : file->xmpPackets()) {
        // The reference holds for the whole turn, as no further packet is added before the next
        // one.
        State::Packet& p = st.packets.emplace_back();
        const std::optional<std::string> text = xmp::asUtf8(raw);
        p.meta = xmp_new_empty();
        if (!p.meta) return fail("there is no memory for its XMP packet");
        // Text that cannot be turned into UTF-8 is kept as the file has it. The packet counts as
        // recoded only if the conversion really changed its bytes.
        p.text = text.value_or(raw);
        p.size = raw.size();
        p.recoded = text && *text != raw;
        // The usual case ends here. An empty packet is skipped as well: it stays readable and
        // holds no properties.
        if (raw.empty() || parses(p.meta, raw)) continue;
        // Taken at once, since a later toolkit call can replace the stored error.
        const std::string error = std::to_string(xmp_get_error());
        // A property given twice: read as exiftool reads it, the last value
        // of each, and written back so.
        std::vector<std::string> duplicates;
        const std::optional<std::string> reduced = text ? xmp::keepLastOfDuplicates(*text, duplicates) : std::nullopt;
        // The second attempt starts from a new object, because the failed parse may have left part
        // of its content in this one.
        xmp_free(p.meta);
        p.meta = xmp_new_empty();
        if (!p.meta) return fail("there is no memory for its XMP packet");
        if (reduced && parses(p.meta, *reduced)) {
            spdlog::warn("The XMP packet of '{}' gives properties more than once ({}): the last value of each is "
                         "kept",
                         path, joined(duplicates));
            p.text = *reduced;
            p.reduced = true;
        } else {
            // Tagged in EXIF only; the position tags that stand in the
            // packet as plain text are overwritten with the same position,
            // so that no reader finds an old one beside the new.
            spdlog::warn("The XMP packet of '{}' cannot be read ({}): only its EXIF GPS fields are written, and the "
                         "drone and GPS position tags standing in it are overwritten",
                         path, error);
            p.unreadable = true;
        }
    }
    if (st.packets.size() > 1)
        spdlog::info("'{}' holds {} XMP packets: each gets the new values", path, st.packets.size());
    st.path = path;
    st.jpeg = std::move(file);
    st.fileMode = info.st_mode;
    st.mode = OpenMode::ForUpdate;
    // Set last, so that a failure at any step above leaves the editor closed.
    st.open = true;
    return true;
}

const std::string& FileMetadataEditor::problem() const { return m_state->problem; }

// One unreadable packet among several is enough. It must be asked before close(), which drops the
// packets and makes the answer false.
bool FileMetadataEditor::xmpUnreadable() const {
    if (!m_state->open) return false;
    return std::any_of(m_state->packets.begin(), m_state->packets.end(), [](const State::Packet& p) { return p.unreadable; });
}

// Does nothing when no file is open, so it can be called repeatedly. Only reading has a toolkit
// file to close. The problem text stays, so a caller can still ask for it afterwards.
void FileMetadataEditor::close() {
    if (!m_state->open) return;
    if (m_state->mode == OpenMode::ReadOnly) xmp_files_close(m_state->file, XMP_CLOSE_NOOPTION);
    if (m_state->meta) xmp_free(m_state->meta);
    m_state->meta = nullptr;
    m_state->jpeg.reset();
    m_state->clearPackets();
    m_state->gps.clear();
    m_state->open = false;
}

// Applies the collected changes to the JPEG in memory, GPS fields first and then packet by packet,
// and replaces the file on disk as the last step. A failure while the changes are being applied
// therefore leaves the photograph as it was, with the reason in problem.
bool FileMetadataEditor::save() {
    State& st = *m_state;
    if (!st.open || st.mode != OpenMode::ForUpdate) return false;
    const auto fail = [&st](std::string why) {
        st.problem = std::move(why);
        return false;
    };
    std::vector<jpeg::GpsField> fields;
    if (!st.gps.empty()) {
        // The version goes with the fields (2.3: the date stamp needs 2.2).
        fields = st.gps;
        // The length is given because the value contains zero bytes, at which a plain string
        // literal would end.
        fields.push_back(jpeg::GpsField::byteValues(jpeg::kGpsVersionId, std::string("\x02\x03\0\0", 4)));
        std::string why;
        if (!st.jpeg->setGpsFields(fields, &why)) {
            spdlog::error("Failed to save metadata to file: the EXIF block of '{}' cannot take the GPS fields ({})",
                          st.path, why);
            return fail(why);
        }
    }
    for (std::size_t i = 0; i < st.packets.size(); ++i) {
        State::Packet& p = st.packets[i];
        // A packet nobody changed keeps its bytes. One whose duplicates were dropped is written
        // even without changes, since its text already differs from the file's.
        if (p.changes.empty() && !p.reduced) continue;
        // Works on a copy, so p.text keeps its namespace bindings for the names used in messages.
        std::string edited = p.text;
        for (const State::Change& c : p.changes) {
            const std::string name = qualifiedName(p.text, c.ns, c.name);
            // An unreadable packet: every occurrence, as text. A readable
            // one: where the property stands, once.
            const bool done = !c.value          ? xmp::removeEveryProperty(edited, c.ns, c.name)
                              : p.unreadable    ? xmp::setEveryPropertyText(edited, c.ns, c.name, *c.value)
                                                : xmp::setPropertyText(edited, c.ns, c.name, *c.value);
            if (!done) {
                spdlog::error("Failed to save metadata to file: property '{}' of an XMP packet of '{}' cannot be {}",
                              name, st.path, c.value ? "changed in place" : "removed");
                return fail(fmt::format("its XMP property {} stands in a form that cannot be {}", name,
                                        c.value ? "changed" : "removed"));
            }
        }
        if (!p.unreadable) {
            // The packet is changed as text, in place, so that everything
            // else in it stays as written; the toolkit then confirms that the
            // text holds exactly the metadata asked for.
            XmpPtr check = xmp_new_empty();
            // The same changes reached the result by two routes, as text edits here and through
            // the toolkit in p.meta. Equal serializations show that the text edit hit the right
            // property and nothing else; a failed parse counts as a difference.
            const bool parsed = check && parses(check, edited);
            const std::optional<std::string> got = parsed ? serialized(check) : std::nullopt;
            if (check) xmp_free(check);
            const std::optional<std::string> wanted = serialized(p.meta);
            if (!got || !wanted || *got != *wanted) {
                spdlog::error("Failed to save metadata to file: the changed XMP packet of '{}' does not read back",
                              st.path);
                return fail("its changed XMP packet does not read back as written");
            }
        }
        // A packet kept in UTF-16 goes back in UTF-8, the encoding JPEG
        // files carry XMP in: then at its own size.
        if (!p.recoded) xmp::keepPacketSize(edited, p.size);
        // The index fits both lists because openForUpdate filled packets in the file's own order,
        // one entry for each packet, empty ones included.
        if (!st.jpeg->setXmpPacket(edited, i)) {
            spdlog::error("Failed to save metadata to file: the XMP packet of '{}' does not fit", st.path);
            return fail("its XMP packet has no room for the new values (64 kB limit)");
        }
    }
    // Starts true and is changed only by the check, so a write that fails before the check runs is
    // reported below as a write error and not as a mismatch.
    bool readBack = true;
    const std::vector<std::string> packets = st.jpeg->xmpPackets();
    const auto check = [&](const std::string& written) {
        readBack = readsBack(written, fields, packets);
        return readBack;
    };
    const std::error_code error = replaceFileAtomically(st.path, st.jpeg->bytes(), st.fileMode, check);
    if (!readBack) {
        spdlog::error("Failed to save metadata to file: the GPS fields written to '{}' do not read back", st.path);
        return fail("the written photograph does not read back as written");
    }
    if (error) {
        spdlog::error("Failed to save metadata to file: {}", error.message());
        return fail("it cannot be written: " + error.message());
    }
    return true;
}

// Nothing reaches the disk until save. A false return does not undo what was already taken in,
// such as the GPS fields or an earlier packet, so the caller must not save after one; ImageTagger
// gives up in that case.
bool FileMetadataEditor::setProperty(const std::string& ns, const std::string& name, const std::string& value) {
    State& st = *m_state;
    if (!st.open || st.mode != OpenMode::ForUpdate) return false;
    const bool inPacket = getProperty(ns, name).has_value();
    if (ns == kExifNamespace) {
        // EXIF properties go into the GPS directory (and into the packets
        // too that already hold them).
        const std::optional<std::vector<jpeg::GpsField>> fields = jpeg::gpsFieldsOf(name, value);
        if (!fields) {
            spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, "no EXIF GPS field for this value");
            st.problem = fmt::format("the value \"{}\" cannot be written as its EXIF {}", value, name);
            return false;
        }
        // One value may give several fields. Each replaces an earlier field with the same tag, so
        // setting a property twice leaves the last value and no duplicate in the directory.
        for (const jpeg::GpsField& f : *fields) {
            st.gps.erase(std::remove_if(st.gps.begin(), st.gps.end(), [&](const jpeg::GpsField& g) { return g.tag == f.tag; }),
                         st.gps.end());
            st.gps.push_back(f);
        }
        // Enough for a photograph without this property in XMP: the GPS directory carries the
        // value, and no new XMP property is created.
        if (!inPacket) return true;
    } else if (!inPacket) {
        // Only properties the photograph already has are changed.
        spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, "the photograph has no such property");
        st.problem = fmt::format("it has no XMP property {} to change", name);
        return false;
    }
    for (State::Packet& p : st.packets) {
        // Packets without the property are passed over, so a value is never added to a packet that
        // did not have it.
        if (!State::valueIn(p, ns, name)) continue;
        if (!p.unreadable && !xmp_set_property(p.meta, ns.c_str(), name.c_str(), value.c_str(), 0)) {
            spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, xmp_get_error());
            st.problem = fmt::format("its XMP property {} cannot be set", qualifiedName(p.text, ns, name));
            return false;
        }
        // Listed only after the toolkit has accepted the change. An unreadable packet has no
        // usable toolkit reading, so the list alone carries the change to save.
        p.changes.push_back({ns, name, value});
    }
    return true;
}

// Packets without the property are skipped, so removing one that is nowhere present succeeds. GPS
// fields waiting for the EXIF directory are not touched, not even for the EXIF namespace.
bool FileMetadataEditor::removeProperty(const std::string& ns, const std::string& name) {
    State& st = *m_state;
    if (!st.open || st.mode != OpenMode::ForUpdate) return false;
    for (State::Packet& p : st.packets) {
        if (!State::valueIn(p, ns, name)) continue;
        if (!p.unreadable && !xmp_delete_property(p.meta, ns.c_str(), name.c_str())) {
            spdlog::error("Failed to remove property '{}' of namespace '{}': {}", name, ns, xmp_get_error());
            st.problem = fmt::format("its XMP property {} cannot be removed", qualifiedName(p.text, ns, name));
            return false;
        }
        p.changes.push_back({ns, name, std::nullopt});
    }
    return true;
}

// For an update, the first packet that has the property answers, even if later ones hold another
// value. Readable packets already show changes made since opening; an unreadable one still shows
// its old text, as that is edited only in save.
std::optional<std::string> FileMetadataEditor::getProperty(const std::string& ns, const std::string& name) {
    if (!m_state->open) return std::nullopt;
    if (m_state->mode == OpenMode::ForUpdate) {
        for (const State::Packet& p : m_state->packets)
            if (std::optional<std::string> value = State::valueIn(p, ns, name)) return value;
        return std::nullopt;
    }
    XmpString value;
    if (!xmp_get_property(m_state->meta, ns.c_str(), name.c_str(), value.ptr, nullptr)) return std::nullopt;
    return std::string(xmp_string_cstr(value.ptr));
}

// Lets the image choose the overload by its own type, so callers need just an Image and an actor.
void JpegImage::accept(ImageActor& actor) { actor.visit(*this); }

void ImageMetadataReader::visit(JpegImage& image) {
    m_problem.clear();
    FileMetadataEditor editor;
    if (!editor.open(image.path(), OpenMode::ReadOnly)) {
        // The toolkit gives no reason; the file's own structure may.
        std::ifstream in(image.path(), std::ios::binary);
        std::string why;
        // Parsed only to learn a reason: a file that cannot be opened leaves why empty and gets
        // the general text, and one whose structure is sound falls back to the editor's own
        // problem.
        if (!in || !jpeg::JpegFile::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), &why))
            m_problem = why.empty() ? std::string("it cannot be read") : why;
        else
            m_problem = editor.problem();
        return;
    }
    // No value here means that the property is missing or does not parse, and m_problem then says
    // which.
    m_captureTime = getDateTimeOriginal(editor, &m_problem);
}

// The result starts with a code: 0 for tagged, 1 when the file cannot be opened, 2 when a tag
// cannot be set and 3 when saving fails. The steps run in that order, and save is reached only if
// each tag was accepted.
void ImageTagger::visit(JpegImage& image) {
    FileMetadataEditor editor;
    if (!editor.open(image.path(), OpenMode::ForUpdate)) {
        m_result = {1, editor.problem().empty() ? std::string("Failed to open file")
                                                : "Failed to open file: " + editor.problem(),
                    false, editor.problem().empty() ? std::string("it cannot be opened") : editor.problem()};
        return;
    }
    bool ok = editor.writeLatitude(m_record.latitude);
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, the first failure would skip the remaining tags. The problem reported is then that of
    // the last tag that failed.
    ok = editor.writeLongitude(m_record.longitude) && ok;
    ok = editor.writeHeight(m_record.height) && ok;
    ok = editor.writeTime(m_record.time) && ok;
    const char* ns = kDroneDjiNamespace;
    // The drone tags are written only where the photograph has them, since setProperty refuses a
    // missing property outside the EXIF namespace and that would fail the whole photograph.
    if (editor.hasProperty(ns, "GpsLatitude")) ok = editor.writeDroneLatitude(m_record.latitude) && ok;
    if (editor.hasProperty(ns, "GpsLongitude")) ok = editor.writeDroneLongitude(m_record.longitude) && ok;
    if (editor.hasProperty(ns, "GpsLongtitude")) ok = editor.writeDroneLongtitude(m_record.longitude) && ok;
    if (editor.hasProperty(ns, "AbsoluteAltitude")) ok = editor.writeDroneAltitude(m_record.height) && ok;
    // Latitude runs north, so it takes the north deviation, and longitude takes the east one;
    // swapping them would go unnoticed, as both are plain lengths.
    if (editor.hasProperty(ns, "RtkStdLat")) ok = editor.writeDroneStdLat(m_record.northDeviation) && ok;
    if (editor.hasProperty(ns, "RtkStdLon")) ok = editor.writeDroneStdLon(m_record.eastDeviation) && ok;
    if (editor.hasProperty(ns, "RtkStdHgt")) ok = editor.writeDroneStdHgt(m_record.upDeviation) && ok;
    if (editor.hasProperty(ns, "RtkFlag")) ok = editor.writeDroneFlag(m_record.quality) && ok;
    // The accuracy of the old position goes with it: the event's, or none.
    const double horizontal = horizontalAccuracy(m_record.eastDeviation, m_record.northDeviation);
    // Either camera namespace may hold these tags, or both, so each is tested and written
    // separately.
    for (const char* camera : {kSenseflyCameraNamespace, kPix4dCameraNamespace}) {
        if (editor.hasProperty(camera, "GPSXYAccuracy")) ok = editor.writeCameraXYAccuracy(camera, horizontal) && ok;
        if (editor.hasProperty(camera, "GPSZAccuracy")) ok = editor.writeCameraZAccuracy(camera, m_record.upDeviation) && ok;
    }
    if (!ok) {
        m_result = {2, "Failed to set one or more meta tags", false, editor.problem()};
        return;
    }
    if (!editor.save()) {
        m_result = {3, "Failed to save EXIF changes to image", false, editor.problem()};
        return;
    }
    // A success can still carry the flag for an unreadable XMP packet, which tells the caller that
    // this packet was edited as bare text without the toolkit's confirmation.
    m_result = {0, {}, editor.xmpUnreadable(), {}};
}

}  // namespace impl

// ---- detection -------------------------------------------------------------

namespace {

// The system's compiled database is under 10 MiB.
constexpr std::uintmax_t kMaxMagicDatabaseBytes = std::uintmax_t(256) << 20;

}  // namespace

// Shared by the whole process, so one successful setup() serves later create() calls; the language
// makes its first construction thread-safe.
ImageFactory& ImageFactory::instance() {
    static ImageFactory factory;
    return factory;
}

ImageFactory::~ImageFactory() {
    if (m_handle) magic_close(m_handle);
}

// May be called again to change the database. After a failure m_ready is false, so create()
// returns null until a later setup succeeds; a handle that was opened stays in m_handle for the
// next setup or the destructor to close.
bool ImageFactory::setup(const std::string& databasePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old handle goes before m_database is refilled below, because it may still refer to the
    // bytes loaded from there.
    if (m_handle) magic_close(m_handle);
    m_handle = magic_open(MAGIC_MIME_TYPE);
    if (!m_handle) {
        spdlog::error("Failed to initialize magic library");
        m_ready = false;
        return false;
    }
    bool loaded = false;
    if (databasePath.empty()) {
        loaded = magic_load(m_handle, nullptr) != -1;  // the system database
    } else if (const std::optional<std::string> problem = inputFileProblem(databasePath, kMaxMagicDatabaseBytes)) {
        // Read whole into memory: a device or FIFO would never end.
        spdlog::error("{}", *problem);
    } else {
        std::ifstream in(databasePath, std::ios::binary);
        if (in) {
            // Kept in a member and not a local: the magic library works on the loaded buffer in
            // place, so the bytes must live as long as the handle.
            m_database.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            void* buffers[1] = {m_database.data()};
            size_t sizes[1] = {m_database.size()};
            // An empty file is refused before the library sees it.
            loaded = !m_database.empty() && magic_load_buffers(m_handle, buffers, sizes, 1) != -1;
        }
    }
    if (!loaded) {
        spdlog::error("Failed to load magic database");
        m_ready = false;
        return false;
    }
    m_ready = true;
    return true;
}

// Gives 1024 bytes in all cases: a shorter file is padded with zeros, and one that cannot be
// opened gives zeros alone, which the caller sees as an unknown type and not as an error.
void ImageFactory::readHeader(const std::string& path, std::vector<unsigned char>& buffer) {
    buffer.assign(1024, 0);
    std::ifstream in(path, std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
}

// Empty when setup has not succeeded or the library finds no answer. The lock covers the copy as
// well, because the returned text belongs to the handle and the next query may overwrite it.
std::string ImageFactory::mimeType(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ready) return {};
    std::vector<unsigned char> header;
    readHeader(path, header);
    const char* type = magic_buffer(m_handle, header.data(), header.size());
    return type ? std::string(type) : std::string();
}

std::unique_ptr<Image> ImageFactory::create(const std::string& path) {
    {
        // The block ends the lock before mimeType() takes the same mutex, which is not recursive:
        // holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready) {
            spdlog::error("ImageFactory is not initialized yet. Call setup() first!");
            return nullptr;
        }
    }
    // The exact comparison works because the handle was opened for the bare type, without a
    // character set after it. Null here means another kind of file and is not logged, unlike a
    // missing setup.
    if (mimeType(path) != "image/jpeg") return nullptr;
    return std::make_unique<impl::JpegImage>(path);
}

}  // namespace daravowrapper::geotagging
