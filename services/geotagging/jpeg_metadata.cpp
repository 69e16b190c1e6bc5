/*
 * Splits a JPEG into header segments and image data, reads or replaces the GPS fields of its EXIF
 * block and its XMP packets in memory, and joins the pieces again. JpegFile::parse comes first and
 * notes by index which segments hold EXIF and XMP; the other members go through these indices, so
 * inserting a segment must shift them. gpsFieldsOf turns property texts into binary fields, which
 * setGpsFields merges into the TIFF structure through updateGps. That works on a copy of the
 * payload, so a failure leaves the parsed file as it was. bytes() gives the result, and segments
 * that were not set come out byte for byte.
 */
#include "services/geotagging/jpeg_metadata.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace daravowrapper::geotagging::jpeg {

namespace {

// The length is given because the signature ends in zero bytes, at which a plain C string would
// stop. The same holds for the XMP signature below.
const std::string kExifSignature("Exif\0\0", 6);
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::size_t kMaxPayload = 65533;  // a segment's length field counts itself
constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kSos = 0xDA, kEoi = 0xD9;
constexpr uint16_t kGpsInfoTag = 0x8825;
constexpr uint16_t kXResolution = 0x011A;
constexpr uint16_t kYResolution = 0x011B;
constexpr uint16_t kResolutionUnit = 0x0128;
constexpr uint16_t kYCbCrPositioning = 0x0213;
constexpr uint16_t kResolutionInches = 2;
constexpr uint16_t kResolutionCentimetres = 3;
constexpr uint16_t kYCbCrCentered = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
// A larger count is taken as damage. 4096 entries already fill 2 + 12 * 4096 + 4 = 49158 of the
// 65533 bytes a segment can carry.
constexpr uint16_t kMaxEntries = 4096;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Size of one value of a TIFF field type; 0 for an unknown type.
uint32_t typeSize(uint16_t type) {
    // The sizes decide whether a value stands inside its entry (4 bytes or less) or at an offset,
    // so a wrong one would make the readers take an offset for a value. 13 is the IFD type, an
    // offset like LONG.
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// A TIFF structure (the EXIF block without its signature) in its byte order.
class Tiff {
public:
    // Holds a reference to the caller's string, which must outlive this object. updateGps relies
    // on it: when it shortens the block, the appends made through Tiff continue from the new end.
    explicit Tiff(std::string& data) : m_data(data) {}

    // Sets the byte order for all later reads and writes, so it must succeed before any other
    // number is read. The check for 8 bytes also makes it valid to read the IFD0 offset at 4
    // afterwards.
    bool readHeader() {
        if (m_data.size() < 8) return false;
        if (m_data.compare(0, 2, "II") == 0) {
            m_little = true;
        } else if (m_data.compare(0, 2, "MM") == 0) {
            m_little = false;
        } else {
            return false;
        }
        return get16(2) == 42;
    }

    // Subtracts instead of adding, so that a huge offset from a damaged file cannot wrap round:
    // with 100 bytes of data, offset 90 and length 20 fail because 20 > 10.
    bool fits(std::size_t offset, std::size_t length) const {
        return offset <= m_data.size() && length <= m_data.size() - offset;
    }
    // The get and put functions check no bounds; the range must have been tested with fits() or
    // appended just before.
    uint16_t get16(std::size_t at) const {
        const auto b = [&](std::size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(m_data[at + i])); };
        return m_little ? static_cast<uint16_t>(b(0) | b(1) << 8) : static_cast<uint16_t>(b(0) << 8 | b(1));
    }
    uint32_t get32(std::size_t at) const {
        const auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(m_data[at + i])); };
        return m_little ? (b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) : (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
    }
    void put16(std::size_t at, uint16_t v) {
        m_data[at] = static_cast<char>(m_little ? v & 0xFF : v >> 8);
        m_data[at + 1] = static_cast<char>(m_little ? v >> 8 : v & 0xFF);
    }
    void put32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            const int shift = m_little ? 8 * i : 8 * (3 - i);
            m_data[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFF);
        }
    }
    // Grows the block first and then writes in its byte order. The returned value is an offset,
    // which stays valid while the block grows; a pointer into the string would not.
    std::size_t append16(uint16_t v) {
        m_data.append(2, '\0');
        put16(m_data.size() - 2, v);
        return m_data.size() - 2;
    }
    std::size_t append32(uint32_t v) {
        m_data.append(4, '\0');
        put32(m_data.size() - 4, v);
        return m_data.size() - 4;
    }
    // TIFF wants directories and values at even offsets. This can leave one zero byte between two
    // pieces, which gpsTail has to allow for.
    void alignEven() {
        if (m_data.size() % 2 != 0) m_data.push_back('\0');
    }

    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::string field;  // the 4 bytes of the value or offset, as stored
        std::size_t at = 0; // offset of the entry
        // Counted in 64 bits, since a damaged count times 8 would overflow 32. An unknown type
        // gives 0, which looks like an empty inline value, so valueBytes tests the type as well.
        uint64_t dataSize() const { return static_cast<uint64_t>(typeSize(type)) * count; }
    };
    struct Directory {
        std::vector<Entry> entries;
        uint32_t next = 0;
        std::size_t offset = 0, size = 0;
    };

    // Reads the count, the 12-byte entries and the 4-byte offset of the next directory, after
    // checking that they all lie within the block. Two entries take 2 + 24 + 4 = 30 bytes. The
    // values themselves are not checked here but in valueBytes.
    std::optional<Directory> readDirectory(std::size_t offset) const {
        if (!fits(offset, 2)) return std::nullopt;
        const uint16_t n = get16(offset);
        if (n > kMaxEntries || !fits(offset + 2, 12u * n + 4)) return std::nullopt;
        Directory dir;
        dir.offset = offset;
        dir.size = 2 + 12u * n + 4;
        for (uint16_t i = 0; i < n; i++) {
            const std::size_t at = offset + 2 + 12u * i;
            Entry e;
            e.tag = get16(at);
            e.type = get16(at + 2);
            e.count = get32(at + 4);
            // Kept as raw bytes, since these may be an inline value or an offset. A copied entry
            // can then be written back without knowing its type.
            e.field = m_data.substr(at + 8, 4);
            e.at = at;
            dir.entries.push_back(e);
        }
        dir.next = get32(offset + 2 + 12u * n);
        return dir;
    }

    // The value bytes of an entry (inline or out of line); no value when
    // they lie outside the block or the type is unknown.
    std::optional<std::string> valueBytes(const Entry& e) const {
        // The size is compared with the whole block first, which keeps the later cast to size_t
        // harmless and refuses absurd counts before anything is copied. A count of 0 with a known
        // type gives an empty string, not a missing value.
        const uint64_t size = e.dataSize();
        if (typeSize(e.type) == 0 || size > m_data.size()) return std::nullopt;
        if (size <= 4) return e.field.substr(0, static_cast<std::size_t>(size));
        const std::size_t offset = get32(e.at + 8);
        if (!fits(offset, static_cast<std::size_t>(size))) return std::nullopt;
        return m_data.substr(offset, static_cast<std::size_t>(size));
    }
    // Has a meaning only when dataSize() is above 4 or the entry is a pointer to a directory; for
    // other entries these 4 bytes are the value itself.
    std::size_t valueOffset(const Entry& e) const { return get32(e.at + 8); }

    std::string& data() { return m_data; }
    std::size_t size() const { return m_data.size(); }
    bool little() const { return m_little; }

private:
    std::string& m_data;
    bool m_little = true;
};

// One GPS entry ready to be written: tag, type, count and its value bytes
// in the block's byte order.
struct RawEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string value;
};

// A 32-bit number in the block's byte order.
std::string encode32(uint32_t v, bool little) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++) out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (little ? 8 * i : 8 * (3 - i))) & 0xFF);
    return out;
}

uint32_t decode32(const std::string& bytes, std::size_t at, bool little) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        const uint32_t b = static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        v |= b << (little ? 8 * i : 8 * (3 - i));
    }
    return v;
}

// Only rationals depend on the byte order here: each numerator and denominator is written as its
// own 32-bit number. Other fields are already bytes and are copied as they stand.
RawEntry encode(const GpsField& f, bool little) {
    RawEntry e{f.tag, f.type, f.count(), {}};
    if (f.type == kTypeRational) {
        for (uint32_t v : f.rationals) e.value += encode32(v, little);
    } else {
        e.value = f.bytes;
    }
    return e;
}

bool byTag(const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; }

// Appends a directory of `entries` (sorted by tag) with their out-of-line
// values; returns its offset.
std::size_t appendDirectory(Tiff& tiff, std::vector<RawEntry> entries, uint32_t next) {
    // TIFF readers expect ascending tags. The sort is stable, so appendIfd0, which sorts the same
    // way beforehand, can find its pointer by index in the written directory.
    std::stable_sort(entries.begin(), entries.end(), byTag);
    tiff.alignEven();
    const std::size_t start = tiff.data().size();
    tiff.append16(static_cast<uint16_t>(entries.size()));
    // The place of each value field is remembered because the offsets are known only once the
    // whole directory has been written. Until then a long value has four zero bytes in its field.
    std::vector<std::size_t> fieldAt;
    for (const RawEntry& e : entries) {
        tiff.append16(e.tag);
        tiff.append16(e.type);
        tiff.append32(e.count);
        fieldAt.push_back(tiff.data().size());
        // A short value is stored at the start of the field and padded with zeros, in either byte
        // order. A value of exactly 4 bytes is inline too, which lets appendIfd0 pass stored
        // offsets through unchanged.
        std::string field = e.value.size() <= 4 ? e.value : std::string();
        field.resize(4, '\0');
        tiff.data() += field;
    }
    tiff.append32(next);
    for (std::size_t i = 0; i < entries.size(); i++) {
        if (entries[i].value.size() <= 4) continue;
        tiff.alignEven();
        tiff.put32(fieldAt[i], static_cast<uint32_t>(tiff.data().size()));
        tiff.data() += entries[i].value;
    }
    return start;
}

// Where the old GPS directory and all its values form the end of the block
// and nothing else lies between them, the offset from which they can be
// dropped; else no value.
std::optional<std::size_t> gpsTail(const Tiff& tiff, const Tiff::Directory& gps) {
    // Collects the directory and its out-of-line values as byte ranges. With two entries at 200
    // the directory covers 200 to 230; a 24-byte value at 230 ends at 254, and in a block of 254
    // or 255 bytes the result is 200.
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {{gps.offset, gps.offset + gps.size}};
    for (const Tiff::Entry& e : gps.entries) {
        if (e.dataSize() <= 4) continue;
        const std::size_t at = tiff.valueOffset(e);
        ranges.emplace_back(at, at + static_cast<std::size_t>(e.dataSize()));
    }
    std::sort(ranges.begin(), ranges.end());
    std::size_t end = ranges.front().first;
    for (const auto& [from, to] : ranges) {
        // One byte between two ranges is accepted as the padding that alignEven adds. More could
        // be another field's data, and an overlap means the ranges cannot be trusted to belong to
        // GPS alone; in both cases the old directory stays.
        if (from > end + 1 || from < end) return std::nullopt;  // a gap or an overlap
        end = to;
    }
    const std::size_t size = tiff.size();
    if (end != size && end + 1 != size) return std::nullopt;
    // The first 8 bytes are the TIFF header and must not be cut off.
    if (ranges.front().first < 8) return std::nullopt;
    return ranges.front().first;
}

// XResolution, YResolution, ResolutionUnit and YCbCrPositioning (centred,
// as JFIF places its chroma samples) for an IFD0 this job creates, in the
// block's (little-endian) byte order.
std::vector<RawEntry> requiredIfd0Entries(uint32_t x, uint32_t y, uint16_t unit) {
    // The order is fixed to little-endian, which is right only because setGpsFields begins every
    // new block with "II". A resolution of 72 becomes 72 / 1.
    const auto rational = [](uint32_t numerator) { return encode32(numerator, true) + encode32(1, true); };
    const auto shortValue = [](uint16_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    return {RawEntry{kXResolution, kTypeRational, 1, rational(x)},
            RawEntry{kYResolution, kTypeRational, 1, rational(y)},
            RawEntry{kResolutionUnit, kTypeShort, 1, shortValue(unit)},
            RawEntry{kYCbCrPositioning, kTypeShort, 1, shortValue(kYCbCrCentered)}};
}

// The GPS directory that IFD0 points to: the first GPS pointer entry of type
// LONG (or IFD) with one value whose directory reads. Reader and writer both
// follow this entry; any other pointer entry is dropped when the directory is
// written.
struct GpsPointer {
    std::size_t entry = 0;  // index in IFD0's entries
    Tiff::Directory directory;
};

std::optional<GpsPointer> findGpsPointer(const Tiff& tiff, const Tiff::Directory& ifd0) {
    for (std::size_t i = 0; i < ifd0.entries.size(); i++) {
        const Tiff::Entry& e = ifd0.entries[i];
        // An entry with another type or count would not be a single offset, so its field must not
        // be followed.
        if (e.tag != kGpsInfoTag || (e.type != kTypeLong && e.type != kTypeIfd) || e.count != 1) continue;
        if (std::optional<Tiff::Directory> directory = tiff.readDirectory(tiff.valueOffset(e)))
            return GpsPointer{i, std::move(*directory)};
    }
    return std::nullopt;
}

// Appends a copy of IFD0 with `extra` entries and exactly one GPS pointer,
// makes the header point to it and returns the offset of its pointer's
// value field. The fields of the old entries are copied as stored (an inline
// value stays inline, an out-of-line one keeps its offset); the old IFD0
// stays where it was, unreferenced.
std::size_t appendIfd0(Tiff& tiff, const std::vector<Tiff::Entry>& old, uint32_t next, std::vector<RawEntry> extra) {
    // The old entries go in with their 4-byte field as the value. appendDirectory stores 4 bytes
    // inline, so an offset is copied as it is and still points to data that has not moved.
    std::vector<RawEntry> entries = std::move(extra);
    for (const Tiff::Entry& e : old)
        if (e.tag != kGpsInfoTag) entries.push_back(RawEntry{e.tag, e.type, e.count, e.field});
    // The pointer gets zeros for now, since the GPS directory is appended after this one.
    // updateGps fills it in through the returned offset.
    entries.push_back(RawEntry{kGpsInfoTag, kTypeLong, 1, std::string(4, '\0')});
    std::stable_sort(entries.begin(), entries.end(), byTag);
    const std::size_t ifd0 = appendDirectory(tiff, entries, next);
    tiff.put32(4, static_cast<uint32_t>(ifd0));
    for (std::size_t i = 0; i < entries.size(); i++)
        if (entries[i].tag == kGpsInfoTag) return ifd0 + 2 + 12 * i + 8;
    return 0;  // not reached: the pointer was added above
}

// Writes `fields` into the GPS directory of a TIFF block, keeping the
// directory's other fields. `created`: the block is new and its IFD0 gets
// these entries (the resolution and positioning tags the standard requires).
bool updateGps(std::string& block, const std::vector<GpsField>& fields, const std::vector<RawEntry>* created) {
    // Runs in a fixed order: read and copy the old fields, merge the new ones, drop the old
    // directory where that is possible, settle where the pointer stands, append the new directory
    // and set the pointer last. All offsets taken from the old directory must be used before the
    // block is shortened.
    Tiff tiff(block);
    if (!tiff.readHeader()) return false;
    std::optional<Tiff::Directory> ifd0;
    if (!created) {
        // A new block has no IFD0 yet, its header holding offset 0, so reading is left out when
        // `created` is given.
        ifd0 = tiff.readDirectory(tiff.get32(4));
        if (!ifd0) return false;
    }
    const std::optional<GpsPointer> pointer = ifd0 ? findGpsPointer(tiff, *ifd0) : std::nullopt;
    std::size_t pointerEntries = 0;
    if (ifd0)
        for (const Tiff::Entry& e : ifd0->entries) pointerEntries += e.tag == kGpsInfoTag;

    // The fields to keep, with their values copied (their old place may be
    // dropped below).
    std::map<uint16_t, RawEntry> entries;
    if (pointer) {
        for (const Tiff::Entry& e : pointer->directory.entries) {
            const std::optional<std::string> value = tiff.valueBytes(e);
            // One unreadable value stops the update, since writing the directory without it would
            // lose a field. The block has not been changed up to here.
            if (!value) return false;
            entries[e.tag] = RawEntry{e.tag, e.type, e.count, *value};
        }
    }
    // New fields replace old ones with the same tag; the other old fields stay. The map also
    // leaves one entry per tag, the last one where the old directory repeated it.
    for (const GpsField& f : fields) entries[f.tag] = encode(f, tiff.little());
    std::vector<RawEntry> list;
    for (auto& [tag, entry] : entries) list.push_back(std::move(entry));

    const std::size_t ifd0Offset = tiff.get32(4);
    if (pointer && ifd0Offset < pointer->directory.offset) {
        // Dropping the old directory keeps the block from growing when a photograph is tagged
        // again: the directory written below ends the block, so the next update can cut it off.
        // Where it cannot be cut, its bytes stay behind unreferenced.
        if (const std::optional<std::size_t> tail = gpsTail(tiff, pointer->directory)) {
            // Even a clean tail is kept when IFD0 itself or one of its out-of-line values reaches
            // into it, as cutting would destroy them. The GPS pointer is left out of the test
            // because it is set anew.
            bool ifd0Inside = ifd0Offset + ifd0->size > *tail;
            for (const Tiff::Entry& e : ifd0->entries)
                if (e.dataSize() > 4 && e.tag != kGpsInfoTag && tiff.valueOffset(e) + e.dataSize() > *tail)
                    ifd0Inside = true;
            if (!ifd0Inside) block.resize(*tail);
        }
    }

    std::size_t pointerField = 0;
    if (pointer && pointerEntries == 1) {
        // Only the 4-byte offset changes and IFD0 stays in place. The type may be LONG or IFD;
        // both hold a 32-bit offset.
        pointerField = ifd0->entries[pointer->entry].at + 8;  // the one pointer stays where it is
    } else if (created) {
        pointerField = appendIfd0(tiff, {}, 0, *created);
    } else {
        // No usable pointer, or more than one pointer entry: IFD0 is written
        // again with exactly one.
        pointerField = appendIfd0(tiff, ifd0->entries, ifd0->next, {});
    }
    // Comes after the IFD0 step, so that the GPS directory and its values end the block, as
    // gpsTail needs at the next update.
    const std::size_t gpsOffset = appendDirectory(tiff, std::move(list), 0);
    tiff.put32(pointerField, static_cast<uint32_t>(gpsOffset));
    return block.size() <= UINT32_MAX;
}

// A decimal text ("7.4073600") as numerator / 10^decimals.
std::optional<std::pair<uint32_t, uint32_t>> decimalRational(const std::string& text) {
    // Drops the point and counts a factor of 10 for each digit after it: "7.4073600" gives
    // 74073600 / 10000000. Signs, spaces, a second point and a text without digits give no value.
    uint64_t numerator = 0, denominator = 1;
    bool point = false, digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits = true;
        numerator = numerator * 10 + static_cast<uint64_t>(c - '0');
        if (point) denominator *= 10;
        // Tested at each digit, so the 64-bit numbers cannot overflow however long the text is.
        // Nine decimals are the limit for the denominator, and the numerator may reach its limit
        // sooner: "7.123456789" is refused because 7123456789 exceeds 32 bits.
        if (numerator > UINT32_MAX || denominator > 1000000000ULL) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    return std::make_pair(static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator));
}

std::optional<uint32_t> wholeNumber(const std::string& text) {
    const auto r = decimalRational(text);
    // The denominator alone would let "7." through, as it is still 1 there; the search for a point
    // refuses it.
    if (!r || r->second != 1 || text.find('.') != std::string::npos) return std::nullopt;
    return r->first;
}

}  // namespace

uint32_t GpsField::count() const {
    // A rational value takes two numbers, so the six numbers of a latitude count as 3.
    return static_cast<uint32_t>(type == kTypeRational ? rationals.size() / 2 : bytes.size());
}

std::optional<std::vector<GpsField>> gpsFieldsOf(const std::string& name, const std::string& text) {
    if (name == "GPSLatitude" || name == "GPSLongitude") {
        const bool latitude = name == "GPSLatitude";
        const std::size_t comma = text.find(',');
        // At least one character of minutes and the direction letter must follow the comma; this
        // also keeps the length passed to substr below from wrapping round.
        if (comma == std::string::npos || text.size() < comma + 3) return std::nullopt;
        const char ref = text.back();
        if (latitude ? (ref != 'N' && ref != 'S') : (ref != 'E' && ref != 'W')) return std::nullopt;
        const auto degrees = wholeNumber(text.substr(0, comma));
        // Takes what lies between the comma and the last letter. "54,7.4073600N" becomes 54/1
        // degrees, 74073600/10000000 minutes and 0/1 seconds with the reference "N"; the fraction
        // stays in the minutes, so nothing is rounded.
        const auto minutes = decimalRational(text.substr(comma + 1, text.size() - comma - 2));
        if (!degrees || !minutes) return std::nullopt;
        return std::vector<GpsField>{
            GpsField::ascii(latitude ? kGpsLatitudeRef : kGpsLongitudeRef, std::string(1, ref)),
            GpsField::rational(latitude ? kGpsLatitude : kGpsLongitude,
                               {*degrees, 1, minutes->first, minutes->second, 0, 1})};
    }
    if (name == "GPSAltitude") {
        const std::size_t slash = text.find('/');
        if (slash == std::string::npos) return std::nullopt;
        // Both sides must be whole numbers, so "12345/100" is accepted and a minus sign is not.
        // Whether the height is below zero is told by GPSAltitudeRef.
        const auto numerator = wholeNumber(text.substr(0, slash));
        const auto denominator = wholeNumber(text.substr(slash + 1));
        if (!numerator || !denominator || *denominator == 0) return std::nullopt;
        return std::vector<GpsField>{GpsField::rational(kGpsAltitude, {*numerator, *denominator})};
    }
    if (name == "GPSAltitudeRef") {
        if (text != "0" && text != "1") return std::nullopt;
        // The field holds the number 0 or 1 as a byte, not the character of the text.
        return std::vector<GpsField>{GpsField::byteValues(kGpsAltitudeRef, std::string(1, static_cast<char>(text[0] - '0')))};
    }
    if (name == "GPSTimeStamp") {
        // "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DDTHH:MM:SS.fffZ": the seconds
        // keep their milliseconds as a rational.
        const bool fraction = text.size() == 24 && text[19] == '.';
        // The length is tested first, which makes the fixed positions after it valid to read. One
        // text yields two fields, as EXIF keeps the time of day and the date apart.
        if ((text.size() != 20 && !fraction) || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
            text[13] != ':' || text[16] != ':' || text.back() != 'Z')
            return std::nullopt;
        const auto hours = wholeNumber(text.substr(11, 2));
        const auto minutes = wholeNumber(text.substr(14, 2));
        const auto seconds = wholeNumber(text.substr(17, 2));
        const auto milliseconds = fraction ? wholeNumber(text.substr(20, 3)) : std::optional<uint32_t>(0);
        // The date is stored as text, so these numbers serve only to make sure that its parts
        // consist of digits.
        const auto year = wholeNumber(text.substr(0, 4));
        const auto month = wholeNumber(text.substr(5, 2));
        const auto day = wholeNumber(text.substr(8, 2));
        if (!hours || !minutes || !seconds || !milliseconds || !year || !month || !day) return std::nullopt;
        const std::vector<uint32_t> time =
            fraction ? std::vector<uint32_t>{*hours, 1, *minutes, 1, *seconds * 1000 + *milliseconds, 1000}
                     : std::vector<uint32_t>{*hours, 1, *minutes, 1, *seconds, 1};
        return std::vector<GpsField>{
            GpsField::rational(kGpsTimeStamp, time),
            GpsField::ascii(kGpsDateStamp, text.substr(0, 4) + ':' + text.substr(5, 2) + ':' + text.substr(8, 2))};
    }
    return std::nullopt;
}

std::optional<JpegFile> JpegFile::parse(std::string bytes, std::string* problem) {
    const auto fail = [problem](std::string why) -> std::optional<JpegFile> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    const auto damaged = [&fail](std::size_t at) { return fail("the JPEG has a damaged segment at byte " + std::to_string(at)); };
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
        return fail("it is not a JPEG (no start-of-image marker)");
    JpegFile file;
    file.m_head = bytes.substr(0, 2);
    std::size_t at = 2;
    for (;;) {
        // Marks the first 0xFF, before any fill bytes. These become part of the segment's raw
        // bytes, so that bytes() can give them back.
        const std::size_t start = at;
        if (at >= bytes.size()) return fail("the JPEG is truncated");
        if (static_cast<uint8_t>(bytes[at]) != 0xFF) return damaged(at);
        while (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) at++;  // fill bytes
        if (at >= bytes.size()) return fail("the JPEG is truncated");
        const uint8_t marker = static_cast<uint8_t>(bytes[at++]);
        if (marker == kSos || marker == kEoi) {
            // From the start of scan, or the end-of-image marker, the rest is kept as one piece.
            // It holds compressed data that has no segment lengths, so the search for EXIF and XMP
            // ends here.
            file.m_image = bytes.substr(start);
            break;
        }
        if (marker == 0x00) return damaged(start);
        // These markers stand alone, without a length. Their payload offset equals the size of the
        // raw bytes, which makes the payload empty.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            file.m_segments.push_back({marker, bytes.substr(start, at - start), at - start});
            continue;
        }
        if (at + 2 > bytes.size()) return fail("the JPEG is truncated");
        // The length is big-endian and counts its own two bytes, hence the minimum of 2. FF E1 00
        // 10 means 16: 18 raw bytes with the payload at 4, or at 5 if a fill byte comes first.
        const std::size_t length =
            static_cast<std::size_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
        if (length < 2) return damaged(start);
        if (at + length > bytes.size()) return fail("the JPEG is truncated");
        Segment segment{marker, bytes.substr(start, at + length - start), at + 2 - start};
        const std::string body = segment.raw.substr(segment.payloadOffset);
        // Only the first EXIF block is used, while all XMP packets are noted. The index is the
        // segment's place before it is appended below, so the two steps must stay in this order.
        if (marker == kApp1 && file.m_exif < 0 && startsWith(body, kExifSignature))
            file.m_exif = static_cast<int>(file.m_segments.size());
        if (marker == kApp1 && startsWith(body, kXmpSignature))
            file.m_xmp.push_back(static_cast<int>(file.m_segments.size()));
        file.m_segments.push_back(std::move(segment));
        at += length;
    }
    return file;
}

std::string JpegFile::payload(int index) const {
    const Segment& s = m_segments[static_cast<std::size_t>(index)];
    return s.raw.substr(s.payloadOffset);
}

void JpegFile::setPayload(int index, const std::string& payload) {
    Segment& s = m_segments[static_cast<std::size_t>(index)];
    const std::size_t length = payload.size() + 2;
    // Keeps fill bytes and marker, and writes the length anew; payloadOffset stays right because
    // only what follows it changes size. The payload may have at most 65533 bytes, which the
    // callers check, since the length has just two bytes: 298 bytes give 300, stored as 01 2C.
    s.raw = s.raw.substr(0, s.payloadOffset - 2);
    s.raw.push_back(static_cast<char>(length >> 8));
    s.raw.push_back(static_cast<char>(length & 0xFF));
    s.raw += payload;
}

// Empty both when there is no packet and when the first one is empty; xmpPackets() tells the two
// apart.
std::string JpegFile::xmpPacket() const { return m_xmp.empty() ? std::string() : payload(m_xmp[0]).substr(kXmpSignature.size()); }

std::vector<std::string> JpegFile::xmpPackets() const {
    std::vector<std::string> packets;
    for (int index : m_xmp) packets.push_back(payload(index).substr(kXmpSignature.size()));
    return packets;
}

std::optional<std::vector<GpsField>> JpegFile::gpsFields() const {
    std::vector<GpsField> fields;
    // An empty list means there are no GPS fields to read, while no value means that the EXIF
    // block or one of the values is damaged. A missing or unreadable GPS pointer below counts as
    // an empty list too.
    if (m_exif < 0) return fields;
    std::string block = payload(m_exif).substr(kExifSignature.size());
    Tiff tiff(block);
    if (!tiff.readHeader()) return std::nullopt;
    const auto ifd0 = tiff.readDirectory(tiff.get32(4));
    if (!ifd0) return std::nullopt;
    const std::optional<GpsPointer> pointer = findGpsPointer(tiff, *ifd0);
    if (!pointer) return fields;
    for (const Tiff::Entry& g : pointer->directory.entries) {
        const auto value = tiff.valueBytes(g);
        if (!value) return std::nullopt;
        GpsField f{g.tag, g.type, {}, {}};
        if (g.type == kTypeRational) {
            for (std::size_t i = 0; i + 4 <= value->size(); i += 4) f.rationals.push_back(decode32(*value, i, tiff.little()));
        } else {
            f.bytes = *value;
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

JpegFile::Density JpegFile::density() const {
    // The picture's density as its JFIF segment gives it (units 1: per
    // inch, 2: per centimetre); otherwise the standard's default of 72 per
    // inch.
    Density density;
    for (const Segment& segment : m_segments) {
        if (segment.marker != kApp0) continue;
        const std::string body = segment.raw.substr(segment.payloadOffset);
        // Other APP0 segments are passed over by their signature. The unit stands at byte 7 and
        // the two densities at 8 and 10, big-endian: 01 01 2C 01 2C is 300 by 300 per inch.
        if (body.size() < 12 || body.compare(0, 5, std::string("JFIF\0", 5)) != 0) continue;
        const auto byte = [&body](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(body[i])); };
        const uint32_t x = byte(8) << 8 | byte(9), y = byte(10) << 8 | byte(11);
        // Any other unit gives just the shape of a pixel, and a density of 0 says nothing; the
        // default then stays. The first JFIF segment decides either way.
        if ((byte(7) == 1 || byte(7) == 2) && x > 0 && y > 0)
            density = {x, y, static_cast<uint16_t>(byte(7) == 1 ? kResolutionInches : kResolutionCentimetres)};
        break;
    }
    return density;
}

bool JpegFile::setGpsFields(const std::vector<GpsField>& fields, std::string* problem) {
    std::string block;
    std::vector<RawEntry> created;
    if (m_exif >= 0) {
        block = payload(m_exif).substr(kExifSignature.size());
    } else {
        // A new little-endian block whose IFD0 carries what the EXIF
        // standard requires of every IFD0 besides the GPS pointer.
        block = std::string("II*\0\0\0\0\0", 8);
        const Density d = density();
        created = requiredIfd0Entries(d.x, d.y, d.unit);
    }
    if (!updateGps(block, fields, m_exif >= 0 ? nullptr : &created)) {
        if (problem) *problem = "its EXIF block cannot be read";
        return false;
    }
    const std::string newPayload = kExifSignature + block;
    // Tested before any segment is touched, so a block that grew too large leaves the file as it
    // was. The signature's 6 bytes count towards the limit.
    if (newPayload.size() > kMaxPayload) {
        if (problem) *problem = "its EXIF block has no room for the GPS fields (64 kB limit)";
        return false;
    }
    if (m_exif < 0) {
        // After the start of the file and its JFIF segments.
        std::size_t position = 0;
        while (position < m_segments.size() && m_segments[position].marker == kApp0) position++;
        // The two zero bytes hold the place of the length, so that setPayload finds its usual
        // layout and fills it in.
        Segment segment{kApp1, std::string("\xFF\xE1\0\0", 4), 4};
        m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(position), segment);
        m_exif = static_cast<int>(position);
        for (int& xmp : m_xmp)
            if (xmp >= static_cast<int>(position)) xmp++;
    }
    setPayload(m_exif, newPayload);
    return true;
}

// `which` counts the XMP packets in file order, as xmpPackets() returns them, not the segments. A
// packet number that does not exist or a text too long for one segment changes nothing; this does
// not add a packet to a file without one.
bool JpegFile::setXmpPacket(const std::string& packet, std::size_t which) {
    if (which >= m_xmp.size()) return false;
    const std::string newPayload = kXmpSignature + packet;
    if (newPayload.size() > kMaxPayload) return false;
    setPayload(m_xmp[which], newPayload);
    return true;
}

std::string JpegFile::bytes() const {
    std::string out = m_head;
    for (const Segment& s : m_segments) out += s.raw;
    out += m_image;
    return out;
}

}  // namespace daravowrapper::geotagging::jpeg
