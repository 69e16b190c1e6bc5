// The XMP packet of a photograph as text: properties found, changed and
// removed where they stand, so that everything else in the packet stays as
// it was written. The metadata toolkit reads the result; these functions only
// find their way through the text, and refuse what they cannot place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace daravowrapper::geotagging::xmp {

// A packet stored in UTF-16 (either byte order, with or without its byte
// order mark; some writers do so) as UTF-8; any other packet as it is. No
// value for UTF-16 that does not decode.
std::optional<std::string> asUtf8(const std::string& packet);

// The packet with each top-level property (an attribute or child element of
// an rdf:Description directly in rdf:RDF) that stands more than once reduced
// to its last occurrence, as exiftool reads such a packet; `duplicates` gets
// the reduced properties' names as the packet writes them ("xmp:Rating"),
// once each, in packet order. No value when the packet does not read as XML
// or has no such duplicate.
std::optional<std::string> keepLastOfDuplicates(const std::string& packet, std::vector<std::string>& duplicates);

// The text of each occurrence of property `name` of namespace `uri`, under
// any prefix the packet binds to that namespace: an attribute
// (p:name="text") or an element whose text runs up to the next tag
// (<p:name>text</p:name>). Positions are [from, to) in the packet. No value
// when an occurrence stands in another form (a structure, a list, an empty
// element), which these functions do not change.
struct TextPlace {
    std::size_t from = 0;
    std::size_t to = 0;
};
std::optional<std::vector<TextPlace>> propertyTexts(const std::string& packet, const std::string& uri,
                                                    const std::string& name);

// The first occurrence's text; no value when there is none or one cannot be
// read as text.
std::optional<std::string> propertyText(const std::string& packet, const std::string& uri, const std::string& name);

// Sets `value` where the property stands exactly once. False when it stands
// in no readable form or more than once; the packet is then unchanged.
bool setPropertyText(std::string& packet, const std::string& uri, const std::string& name, const std::string& value);

// Sets `value` at every occurrence of the property (none is fine). False
// when one of them is not readable as text; the packet is then unchanged.
bool setEveryPropertyText(std::string& packet, const std::string& uri, const std::string& name,
                          const std::string& value);

// Removes every occurrence of the property, in whatever form: an attribute
// with the white space before it, or an element (a structure or a list
// included) with the white space before it. False when an occurrence's end
// cannot be found; the packet is then unchanged.
bool removeEveryProperty(std::string& packet, const std::string& uri, const std::string& name);

// `value` as an XML attribute or element text.
std::string escaped(const std::string& value);

// Keeps a packet's size when its padding (the white space before the
// trailing "<?xpacket end") allows it.
void keepPacketSize(std::string& packet, std::size_t size);

}  // namespace daravowrapper::geotagging::xmp
