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

const char* const kExifNamespace = "http://ns.adobe.com/exif/1.0/";
const char* const kDroneDjiNamespace = "http://www.dji.com/drone-dji/1.0/";

// ---- value texts -----------------------------------------------------------

std::string gpsCoordinateText(double degrees, char positive, char negative) {
    const double absolute = std::fabs(degrees);
    const double whole = std::trunc(absolute);
    const double minutes = (absolute - whole) * 60.0;
    return fmt::format("{},{:.7f}{}", static_cast<long long>(whole), minutes, degrees > 0 ? positive : negative);
}

std::string gpsAltitudeText(double height) { return fmt::format("{:.0f}/1000", std::fabs(height) * 1000.0); }

std::string gpsAltitudeRefText(double height) { return height >= 0.0 ? "0" : "1"; }

std::string gpsTimeStampText(int64_t utcNanoseconds) {
    // Shutter events come in milliseconds and finer: the time keeps its
    // milliseconds (written only when there are any).
    const date::sys_time<std::chrono::nanoseconds> time{std::chrono::nanoseconds(utcNanoseconds)};
    const auto milliseconds = date::round<std::chrono::milliseconds>(time);
    if (milliseconds.time_since_epoch().count() % 1000 == 0)
        return date::format("%FT%TZ", date::floor<std::chrono::seconds>(milliseconds));
    return date::format("%FT%TZ", milliseconds);
}

std::string droneDegreesText(double degrees) { return fmt::format("{:.8f}", degrees); }

std::string droneAltitudeText(double height) { return fmt::format("{}{:.3f}", height > 0 ? "+" : "", height); }

std::string droneDeviationText(double deviation) { return fmt::format("{:.5f}", deviation); }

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
bool MetadataEditor::writeHeight(double v) {
    const bool altitude = setProperty(kExifNamespace, "GPSAltitude", gpsAltitudeText(v));
    const bool ref = setProperty(kExifNamespace, "GPSAltitudeRef", gpsAltitudeRefText(v));
    return altitude && ref;
}
bool MetadataEditor::writeTime(int64_t t) { return setProperty(kExifNamespace, "GPSTimeStamp", gpsTimeStampText(t)); }
bool MetadataEditor::writeDroneLatitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLatitude", droneDegreesText(v)); }
bool MetadataEditor::writeDroneLongitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLongitude", droneDegreesText(v)); }
bool MetadataEditor::writeDroneLongtitude(double v) { return setProperty(kDroneDjiNamespace, "GpsLongtitude", droneDegreesText(v)); }
bool MetadataEditor::writeDroneAltitude(double v) { return setProperty(kDroneDjiNamespace, "AbsoluteAltitude", droneAltitudeText(v)); }
// Cameras and photogrammetry tools name the accuracy tags RtkStd*/RtkFlag.
bool MetadataEditor::writeDroneStdLat(double v) { return setProperty(kDroneDjiNamespace, "RtkStdLat", droneDeviationText(v)); }
bool MetadataEditor::writeDroneStdLon(double v) { return setProperty(kDroneDjiNamespace, "RtkStdLon", droneDeviationText(v)); }
bool MetadataEditor::writeDroneStdHgt(double v) { return setProperty(kDroneDjiNamespace, "RtkStdHgt", droneDeviationText(v)); }
bool MetadataEditor::writeDroneFlag(uint8_t q) { return setProperty(kDroneDjiNamespace, "RtkFlag", droneFlagText(q)); }

std::optional<int64_t> getDateTimeOriginal(MetadataEditor& editor) {
    const std::optional<std::string> text = editor.getProperty(kExifNamespace, "DateTimeOriginal");
    if (!text) return std::nullopt;
    const auto time = parseTime<std::chrono::system_clock>(*text, "%Y-%m-%dT%H:%M:%S");
    if (!time) return std::nullopt;
    return time->time_since_epoch().count();
}

// ---- toolkit ---------------------------------------------------------------

namespace {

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

struct XmpString {
    XmpStringPtr ptr = xmp_string_new();
    ~XmpString() { xmp_string_free(ptr); }
};

}  // namespace

namespace impl {

namespace {

// Larger files are no photographs this job changes.
constexpr off_t kMaxPhotoBytes = off_t(1) << 30;

bool readWholeFile(const std::string& path, off_t size, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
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
        if (static_cast<off_t>(bytes.size()) > kMaxPhotoBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

std::optional<std::string> serialized(XmpPtr meta) {
    XmpString text;
    if (!xmp_serialize(meta, text.ptr, XMP_SERIAL_OMITPACKETWRAPPER, 0)) return std::nullopt;
    return std::string(xmp_string_cstr(text.ptr));
}

bool parses(XmpPtr meta, const std::string& packet) { return xmp_parse(meta, packet.data(), packet.size()); }

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// The GPS fields of a file on disk are those that were asked for: the same
// tag, type and value for each (the reader follows the same GPS pointer as
// the writer); and its XMP packet, when one was written, is that packet.
bool readsBack(const std::string& path, const std::vector<jpeg::GpsField>& fields, const std::string* packet) {
    std::ifstream in(path, std::ios::binary);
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
    return !packet || file->xmpPacket() == *packet;
}

}  // namespace

struct FileMetadataEditor::State {
    XmpPtr meta = nullptr;
    XmpFilePtr file = nullptr;  // read-only: the toolkit's view of the file
    bool open = false;
    OpenMode mode = OpenMode::ReadOnly;
    // For update: the file in memory and the changes asked for.
    std::string path;
    std::optional<jpeg::JpegFile> jpeg;
    std::string packet;          // the XMP packet (UTF-8) that changes are made in
    std::size_t packetSize = 0;  // of the packet as the file holds it
    bool packetRecoded = false;  // the file holds it in UTF-16
    bool packetReduced = false;  // duplicate properties dropped: it is written back whole
    bool packetUnreadable = false;
    std::string openError;   // why the last open failed
    mode_t fileMode = 0644;
    std::vector<jpeg::GpsField> gps;
    struct Change {
        std::string ns, name, value;
    };
    std::vector<Change> xmpChanges;
};

FileMetadataEditor::FileMetadataEditor() : m_state(std::make_unique<State>()) {}

FileMetadataEditor::~FileMetadataEditor() {
    close();
    if (m_state->file) xmp_files_free(m_state->file);
}

bool FileMetadataEditor::open(const std::string& path, OpenMode mode) {
    if (!toolkitStarted()) {
        spdlog::error("Failed to initialize XMP-Toolkit-SDK");
        return false;
    }
    close();
    switch (mode) {
        case OpenMode::ReadOnly: return openForReading(path);
        case OpenMode::ForUpdate: return openForUpdate(path);
    }
    spdlog::error("Unrecognized open mode option");
    return false;
}

bool FileMetadataEditor::openForReading(const std::string& path) {
    if (!m_state->file) m_state->file = xmp_files_new();
    if (!m_state->file) {
        spdlog::error("An error occurred while opening the file: {}", xmp_get_error());
        return false;
    }
    if (!xmp_files_open(m_state->file, path.c_str(), static_cast<XmpOpenFileOptions>(XMP_OPEN_READ | XMP_OPEN_USESMARTHANDLER)))
        return false;
    // A photograph without an XMP packet gives none: start from an empty one.
    XmpPtr meta = xmp_files_get_new_xmp(m_state->file);
    if (!meta) meta = xmp_new_empty();
    if (!meta) {
        spdlog::error("Failed to read metadata from file");
        xmp_files_close(m_state->file, XMP_CLOSE_NOOPTION);
        return false;
    }
    m_state->meta = meta;
    m_state->mode = OpenMode::ReadOnly;
    m_state->open = true;
    return true;
}

bool FileMetadataEditor::openForUpdate(const std::string& path) {
    State& st = *m_state;
    st.openError.clear();
    auto fail = [&st](std::string why) {
        st.openError = std::move(why);
        return false;
    };
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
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
    std::optional<jpeg::JpegFile> file = jpeg::JpegFile::parse(std::move(bytes));
    if (!file) {
        spdlog::error("Failed to read metadata from file");
        return fail("its JPEG structure cannot be read");
    }
    const std::string raw = file->xmpPacket();
    const std::optional<std::string> text = xmp::asUtf8(raw);
    XmpPtr meta = xmp_new_empty();
    if (!meta) return fail("no memory for its XMP packet");
    st.packet = text.value_or(raw);
    st.packetSize = raw.size();
    st.packetRecoded = text && *text != raw;
    st.packetReduced = false;
    st.packetUnreadable = false;
    if (!raw.empty() && !parses(meta, raw)) {
        const std::string error = std::to_string(xmp_get_error());
        // A property given twice: read as exiftool reads it, the last value
        // of each, and written back so.
        std::vector<std::string> duplicates;
        const std::optional<std::string> reduced = text ? xmp::keepLastOfDuplicates(*text, duplicates) : std::nullopt;
        xmp_free(meta);
        meta = xmp_new_empty();
        if (!meta) return fail("no memory for its XMP packet");
        if (reduced && parses(meta, *reduced)) {
            spdlog::warn("The XMP packet of '{}' gives properties more than once ({}): the last value of each is "
                         "kept",
                         path, joined(duplicates));
            st.packet = *reduced;
            st.packetReduced = true;
        } else {
            // Tagged in EXIF only; the position tags that stand in the
            // packet as plain text are overwritten with the same position,
            // so that no reader finds an old one beside the new.
            spdlog::warn("The XMP packet of '{}' cannot be read ({}): only its EXIF GPS fields are written, and the "
                         "drone and GPS position tags standing in it are overwritten",
                         path, error);
            xmp_free(meta);
            meta = xmp_new_empty();
            if (!meta) return fail("no memory for its XMP packet");
            st.packetUnreadable = true;
        }
    }
    st.meta = meta;
    st.path = path;
    st.jpeg = std::move(file);
    st.fileMode = info.st_mode;
    st.mode = OpenMode::ForUpdate;
    st.open = true;
    return true;
}

const std::string& FileMetadataEditor::openError() const { return m_state->openError; }

bool FileMetadataEditor::xmpUnreadable() const { return m_state->open && m_state->packetUnreadable; }

void FileMetadataEditor::close() {
    if (!m_state->open) return;
    if (m_state->mode == OpenMode::ReadOnly) xmp_files_close(m_state->file, XMP_CLOSE_NOOPTION);
    if (m_state->meta) xmp_free(m_state->meta);
    m_state->meta = nullptr;
    m_state->jpeg.reset();
    m_state->packet.clear();
    m_state->gps.clear();
    m_state->xmpChanges.clear();
    m_state->open = false;
}

bool FileMetadataEditor::save() {
    State& st = *m_state;
    if (!st.open || st.mode != OpenMode::ForUpdate) return false;
    std::vector<jpeg::GpsField> fields;
    if (!st.gps.empty()) {
        // The version goes with the fields (2.3: the date stamp needs 2.2).
        fields = st.gps;
        fields.push_back(jpeg::GpsField::byteValues(jpeg::kGpsVersionId, std::string("\x02\x03\0\0", 4)));
        if (!st.jpeg->setGpsFields(fields)) {
            spdlog::error("Failed to save metadata to file: the EXIF block of '{}' cannot take the GPS fields", st.path);
            return false;
        }
    }
    const bool writePacket = !st.xmpChanges.empty() || st.packetReduced;
    std::string edited = st.packet;
    if (writePacket && st.packetUnreadable) {
        // Every occurrence, as text; the packet is not read otherwise.
        for (const State::Change& c : st.xmpChanges) {
            if (!xmp::setEveryPropertyText(edited, c.ns, c.name, c.value)) {
                spdlog::error("Failed to save metadata to file: property '{}' of the unreadable XMP packet of '{}' "
                              "cannot be overwritten",
                              c.name, st.path);
                return false;
            }
        }
    } else if (writePacket) {
        // The packet is changed as text, in place, so that everything else
        // in it stays as written; the toolkit then confirms that the text
        // holds exactly the metadata asked for.
        for (const State::Change& c : st.xmpChanges) {
            if (!xmp::setPropertyText(edited, c.ns, c.name, c.value)) {
                spdlog::error("Failed to save metadata to file: property '{}' of '{}' cannot be changed in place", c.name, st.path);
                return false;
            }
        }
        XmpPtr check = xmp_new_empty();
        const bool parsed = check && parses(check, edited);
        const std::optional<std::string> got = parsed ? serialized(check) : std::nullopt;
        if (check) xmp_free(check);
        const std::optional<std::string> wanted = serialized(st.meta);
        if (!got || !wanted || *got != *wanted) {
            spdlog::error("Failed to save metadata to file: the changed XMP packet of '{}' does not read back", st.path);
            return false;
        }
    }
    if (writePacket) {
        // A packet kept in UTF-16 goes back in UTF-8, the encoding JPEG
        // files carry XMP in: then at its own size.
        if (!st.packetRecoded) xmp::keepPacketSize(edited, st.packetSize);
        if (!st.jpeg->setXmpPacket(edited)) {
            spdlog::error("Failed to save metadata to file: the XMP packet of '{}' does not fit", st.path);
            return false;
        }
    }
    bool readBack = true;
    const auto check = [&](const std::string& written) {
        readBack = readsBack(written, fields, writePacket ? &edited : nullptr);
        return readBack;
    };
    const std::error_code error = replaceFileAtomically(st.path, st.jpeg->bytes(), st.fileMode, check);
    if (!readBack) {
        spdlog::error("Failed to save metadata to file: the GPS fields written to '{}' do not read back", st.path);
        return false;
    }
    if (error) {
        spdlog::error("Failed to save metadata to file: {}", error.message());
        return false;
    }
    return true;
}

bool FileMetadataEditor::setProperty(const std::string& ns, const std::string& name, const std::string& value) {
    State& st = *m_state;
    if (!st.open || st.mode != OpenMode::ForUpdate) return false;
    const bool inPacket = getProperty(ns, name).has_value();
    if (ns == kExifNamespace) {
        // EXIF properties go into the GPS directory (and into the packet
        // too when it already holds them).
        const std::optional<std::vector<jpeg::GpsField>> fields = jpeg::gpsFieldsOf(name, value);
        if (!fields) {
            spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, "no EXIF GPS field for this value");
            return false;
        }
        for (const jpeg::GpsField& f : *fields) {
            st.gps.erase(std::remove_if(st.gps.begin(), st.gps.end(), [&](const jpeg::GpsField& g) { return g.tag == f.tag; }),
                         st.gps.end());
            st.gps.push_back(f);
        }
        if (!inPacket) return true;
    } else if (!inPacket) {
        // Only properties the photograph already has are changed.
        spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, "the photograph has no such property");
        return false;
    }
    if (!xmp_set_property(st.meta, ns.c_str(), name.c_str(), value.c_str(), 0)) {
        spdlog::error("Failed to set property '{}' for namespace '{}': {}", name, ns, xmp_get_error());
        return false;
    }
    st.xmpChanges.push_back({ns, name, value});
    return true;
}

std::optional<std::string> FileMetadataEditor::getProperty(const std::string& ns, const std::string& name) {
    if (!m_state->open) return std::nullopt;
    if (m_state->mode == OpenMode::ForUpdate && m_state->packetUnreadable) {
        // As the text stands; a form that is no plain text still counts as
        // present, so that its overwriting is tried (and refused) at save.
        const auto places = xmp::propertyTexts(m_state->packet, ns, name);
        if (!places) return std::string();
        return xmp::propertyText(m_state->packet, ns, name);
    }
    XmpString value;
    if (!xmp_get_property(m_state->meta, ns.c_str(), name.c_str(), value.ptr, nullptr)) return std::nullopt;
    return std::string(xmp_string_cstr(value.ptr));
}

void JpegImage::accept(ImageActor& actor) { actor.visit(*this); }

void ImageMetadataReader::visit(JpegImage& image) {
    FileMetadataEditor editor;
    if (!editor.open(image.path(), OpenMode::ReadOnly)) return;
    m_captureTime = getDateTimeOriginal(editor);
}

void ImageTagger::visit(JpegImage& image) {
    FileMetadataEditor editor;
    if (!editor.open(image.path(), OpenMode::ForUpdate)) {
        m_result = {1, editor.openError().empty() ? std::string("Failed to open file")
                                                  : "Failed to open file: " + editor.openError()};
        return;
    }
    bool ok = editor.writeLatitude(m_record.latitude);
    ok = editor.writeLongitude(m_record.longitude) && ok;
    ok = editor.writeHeight(m_record.height) && ok;
    ok = editor.writeTime(m_record.time) && ok;
    const char* ns = kDroneDjiNamespace;
    if (editor.hasProperty(ns, "GpsLatitude")) ok = editor.writeDroneLatitude(m_record.latitude) && ok;
    if (editor.hasProperty(ns, "GpsLongitude")) ok = editor.writeDroneLongitude(m_record.longitude) && ok;
    if (editor.hasProperty(ns, "GpsLongtitude")) ok = editor.writeDroneLongtitude(m_record.longitude) && ok;
    if (editor.hasProperty(ns, "AbsoluteAltitude")) ok = editor.writeDroneAltitude(m_record.height) && ok;
    if (editor.hasProperty(ns, "RtkStdLat")) ok = editor.writeDroneStdLat(m_record.northDeviation) && ok;
    if (editor.hasProperty(ns, "RtkStdLon")) ok = editor.writeDroneStdLon(m_record.eastDeviation) && ok;
    if (editor.hasProperty(ns, "RtkStdHgt")) ok = editor.writeDroneStdHgt(m_record.upDeviation) && ok;
    if (editor.hasProperty(ns, "RtkFlag")) ok = editor.writeDroneFlag(m_record.quality) && ok;
    if (!ok) {
        m_result = {2, "Failed to set one or more meta tags"};
        return;
    }
    if (!editor.save()) {
        m_result = {3, "Failed to save EXIF changes to image"};
        return;
    }
    m_result = {0, {}, editor.xmpUnreadable()};
}

}  // namespace impl

// ---- detection -------------------------------------------------------------

namespace {

// The system's compiled database is under 10 MiB.
constexpr std::uintmax_t kMaxMagicDatabaseBytes = std::uintmax_t(256) << 20;

}  // namespace

ImageFactory& ImageFactory::instance() {
    static ImageFactory factory;
    return factory;
}

ImageFactory::~ImageFactory() {
    if (m_handle) magic_close(m_handle);
}

bool ImageFactory::setup(const std::string& databasePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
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
            m_database.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            void* buffers[1] = {m_database.data()};
            size_t sizes[1] = {m_database.size()};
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

void ImageFactory::readHeader(const std::string& path, std::vector<unsigned char>& buffer) {
    buffer.assign(1024, 0);
    std::ifstream in(path, std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
}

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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready) {
            spdlog::error("ImageFactory is not initialized yet. Call setup() first!");
            return nullptr;
        }
    }
    if (mimeType(path) != "image/jpeg") return nullptr;
    return std::make_unique<impl::JpegImage>(path);
}

}  // namespace daravowrapper::geotagging
