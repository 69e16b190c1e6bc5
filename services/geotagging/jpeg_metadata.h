// The metadata of a JPEG photograph edited in memory: fields of the GPS
// directory of its EXIF block and its XMP packet (edited as text through
// xmp_text.h). Every other byte of the file stays as it was: segments that
// are not touched are copied unchanged, the image data too, and inside the
// EXIF block nothing existing moves (the new GPS directory is appended to it
// and only the offset that points to it changes; an IFD0 with more than one
// GPS pointer is appended in a copy with one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daravowrapper::geotagging::jpeg {

// TIFF field types used for GPS fields.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeRational = 5;

// GPS directory tags.
constexpr uint16_t kGpsVersionId = 0x0000;
constexpr uint16_t kGpsLatitudeRef = 0x0001;
constexpr uint16_t kGpsLatitude = 0x0002;
constexpr uint16_t kGpsLongitudeRef = 0x0003;
constexpr uint16_t kGpsLongitude = 0x0004;
constexpr uint16_t kGpsAltitudeRef = 0x0005;
constexpr uint16_t kGpsAltitude = 0x0006;
constexpr uint16_t kGpsTimeStamp = 0x0007;
constexpr uint16_t kGpsDateStamp = 0x001d;

// One field of the GPS directory.
struct GpsField {
    uint16_t tag = 0;
    uint16_t type = 0;                // kTypeByte, kTypeAscii or kTypeRational
    std::string bytes;                // BYTE and ASCII values (ASCII with its NUL)
    std::vector<uint32_t> rationals;  // numerator, denominator, numerator, ...

    static GpsField byteValues(uint16_t tag, std::string values) { return {tag, kTypeByte, std::move(values), {}}; }
    static GpsField ascii(uint16_t tag, const std::string& text) { return {tag, kTypeAscii, text + '\0', {}}; }
    static GpsField rational(uint16_t tag, std::vector<uint32_t> values) { return {tag, kTypeRational, {}, std::move(values)}; }
    uint32_t count() const;
};

// The GPS fields that a value text of the EXIF schema stands for, as the
// geotagging job writes them: "GPSLatitude" ("47,7.4073600N": reference and
// degrees, minutes, seconds), "GPSLongitude", "GPSAltitude" ("512345/1000"),
// "GPSAltitudeRef" ("0" or "1") and "GPSTimeStamp" ("2024-05-01T10:00:00Z"
// or with milliseconds "...T10:00:00.500Z": time and date stamps). No value for another name or a text that does not
// convert.
std::optional<std::vector<GpsField>> gpsFieldsOf(const std::string& name, const std::string& text);

class JpegFile {
public:
    // Splits a file into its segments up to the image data (or the end of
    // the image, for a file of metadata alone); no value when the bytes are
    // not such a JPEG, with `problem` (when given) saying why in plain words
    // ("the JPEG is truncated", ...).
    static std::optional<JpegFile> parse(std::string bytes, std::string* problem = nullptr);

    // The main XMP packet, empty when the file has none.
    std::string xmpPacket() const;
    // Every XMP packet (segments with the XMP signature, in file order; some
    // writers leave more than one, and readers differ in which they take).
    std::vector<std::string> xmpPackets() const;
    bool hasExif() const { return m_exif >= 0; }

    // The fields of the GPS directory that the first valid GPS pointer of
    // IFD0 leads to (none without one). No value when the EXIF block cannot
    // be read.
    std::optional<std::vector<GpsField>> gpsFields() const;

    // Sets `fields` in the GPS directory, keeping the fields of other tags;
    // the directory (and the EXIF block) is added when missing. The GPS
    // directory is the one the first GPS pointer of type LONG (or IFD) in
    // IFD0 leads to, for gpsFields() as here; IFD0 is written again with
    // that one pointer when it holds others. A created IFD0 carries
    // XResolution, YResolution and ResolutionUnit (from the JFIF density,
    // else 72 per inch) and YCbCrPositioning (centred). False when the EXIF
    // block cannot be read or the result would not fit one segment, with
    // `problem` (when given) saying which; the file is then unchanged.
    bool setGpsFields(const std::vector<GpsField>& fields, std::string* problem = nullptr);

    // Replaces XMP packet `which` of xmpPackets() (0: the main one); false
    // when the file has no such packet or the packet would not fit one
    // segment.
    bool setXmpPacket(const std::string& packet, std::size_t which = 0);

    // The whole file.
    std::string bytes() const;

private:
    // Pixels per unit of the picture and the unit (EXIF ResolutionUnit: 2
    // inch, 3 centimetre).
    struct Density {
        uint32_t x = 72;
        uint32_t y = 72;
        uint16_t unit = 2;
    };
    Density density() const;

    struct Segment {
        uint8_t marker = 0;
        std::string raw;  // marker, length and payload as in the file
        std::size_t payloadOffset = 0;
    };
    std::string payload(int index) const;
    void setPayload(int index, const std::string& payload);

    std::string m_head;  // start-of-image marker
    std::vector<Segment> m_segments;
    std::string m_image;  // from the start-of-scan marker to the end
    int m_exif = -1;
    std::vector<int> m_xmp;  // the XMP segments, in file order
};

}  // namespace daravowrapper::geotagging::jpeg
