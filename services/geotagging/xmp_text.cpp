/*
 * Reads and edits XMP packets as text, changing just the spans concerned so that the rest keeps
 * its bytes. Reducing duplicates needs the element structure, so it parses the packet into a
 * Document and gives up if that fails. The other property functions look up the prefixes bound to
 * a schema and search for "prefix:name", which also works on packets with broken tags. Both ways
 * collect offsets first and edit from the back, since an edit shifts what follows it. The searches
 * compare single bytes, so UTF-16 has to go through asUtf8 beforehand; keepPacketSize can restore
 * the length after an edit.
 */
#include "services/geotagging/xmp_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace daravowrapper::geotagging::xmp {

namespace {

const std::string kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The xml prefix needs no declaration in a document, so resolve() answers with this namespace
// without looking at the bindings.
const std::string kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The four characters that XML counts as white space. Unlike std::isspace it does not depend on
// the locale and leaves out form feed and vertical tab.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The colon counts, so "prefix:local" is read as one name. Bytes from 0x80 up count too, which
// keeps multi-byte UTF-8 names whole. The cast is needed because std::isalnum is undefined for
// negative char values.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The lead byte tells the length and each further byte carries six bits: U+00FC becomes 0xC0 | 3 =
// C3 and 0x80 | 0x3C = BC. Surrogates are not checked here; asUtf8 combines or refuses them before
// the call.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// ---- a small XML reader: elements, their attributes and their places ------

struct Attribute {
    std::string name;        // as written, "prefix:local"
    // Erasing from here to the end takes the separator along, so removing the one property in
    // "about='' d:X='1'/>" leaves "about=''/>".
    std::size_t from = 0;    // the white space before the name
    std::size_t to = 0;      // after the closing quote
    std::string value;       // raw text between the quotes
};

// Parent and children are indexes into Document::elements and not pointers, because the vector
// moves its elements when it grows.
struct Element {
    std::string name;
    std::size_t from = 0;  // the white space before "<"
    // Holds the end of the start tag until the matching end tag has been read.
    std::size_t to = 0;    // after its end tag (or "/>")
    std::vector<Attribute> attributes;
    std::map<std::string, std::string> bindings;  // prefix ("" default) -> namespace declared here
    int parent = -1;
    std::vector<int> children;
};

// The elements of one packet in the order of their start tags, so a parent has a lower index than
// its children. read() appends to the list and clears nothing: use a new Document for each text,
// and drop the result if it returns false.
class Document {
public:
    // False when the text is not well-formed as far as these packets need:
    // balanced tags, quoted attributes, closed comments and instructions.
    bool read(const std::string& text) {
        // Indexes of the elements whose end tag is still to come, the innermost last.
        std::vector<int> open;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '<') {
                ++i;
                continue;
            }
            // Comments and CDATA sections are tested before the general "<!", which is refused.
            // All three skipped forms are jumped over whole, so a tag written inside one does not
            // become an element.
            if (text.compare(i, 2, "<?") == 0) {
                const std::size_t end = text.find("?>", i + 2);
                if (end == std::string::npos) return false;
                i = end + 2;
            } else if (text.compare(i, 4, "<!--") == 0) {
                const std::size_t end = text.find("-->", i + 4);
                if (end == std::string::npos) return false;
                i = end + 3;
            } else if (text.compare(i, 9, "<![CDATA[") == 0) {
                const std::size_t end = text.find("]]>", i + 9);
                if (end == std::string::npos) return false;
                i = end + 3;
            } else if (text.compare(i, 2, "<!") == 0) {
                return false;  // no document types in XMP
            } else if (text.compare(i, 2, "</") == 0) {
                std::size_t q = i + 2;
                const std::string name = readName(text, q);
                while (q < text.size() && isSpace(text[q])) ++q;
                // The end tag must repeat the innermost open name as written, prefix included:
                // "</xmp:Ratin>" does not close xmp:Rating, and the packet is refused.
                if (name.empty() || q >= text.size() || text[q] != '>' || open.empty() ||
                    elements[static_cast<std::size_t>(open.back())].name != name)
                    return false;
                elements[static_cast<std::size_t>(open.back())].to = q + 1;
                open.pop_back();
                i = q + 1;
            } else {
                Element element;
                element.from = i;
                while (element.from > 0 && isSpace(text[element.from - 1])) --element.from;
                std::size_t q = i + 1;
                element.name = readName(text, q);
                if (element.name.empty()) return false;
                bool empty = false;
                for (;;) {
                    // q stands right behind the element name or the previous closing quote here,
                    // so this is the start of the white space that belongs to the next attribute.
                    const std::size_t space = q;
                    while (q < text.size() && isSpace(text[q])) ++q;
                    if (q >= text.size()) return false;
                    if (text[q] == '>') break;
                    if (text.compare(q, 2, "/>") == 0) {
                        empty = true;
                        // Steps onto the ">", so that q + 1 is the position after the tag for both
                        // kinds of ending.
                        ++q;
                        break;
                    }
                    if (q == space) return false;  // attributes are separated by white space
                    Attribute attribute;
                    attribute.from = space;
                    attribute.name = readName(text, q);
                    while (q < text.size() && isSpace(text[q])) ++q;
                    if (attribute.name.empty() || q >= text.size() || text[q] != '=') return false;
                    ++q;
                    while (q < text.size() && isSpace(text[q])) ++q;
                    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) return false;
                    const std::size_t close = text.find(text[q], q + 1);
                    // A "<" before the closing quote is not allowed in a value and usually means
                    // that a quote is missing. If no "<" follows at all, find gives npos, which is
                    // not below close.
                    if (close == std::string::npos || text.find('<', q + 1) < close) return false;
                    attribute.value = text.substr(q + 1, close - q - 1);
                    attribute.to = close + 1;
                    q = close + 1;
                    element.attributes.push_back(std::move(attribute));
                }
                // Names are resolved after the whole text has been read, so a declaration may
                // stand behind an attribute of the same tag that uses its prefix.
                for (const Attribute& a : element.attributes) {
                    if (a.name == "xmlns") element.bindings[""] = a.value;
                    if (a.name.compare(0, 6, "xmlns:") == 0) element.bindings[a.name.substr(6)] = a.value;
                }
                element.parent = open.empty() ? -1 : open.back();
                // Taken before push_back, this is the position the element is about to get; its
                // parent and the open stack refer to it by that number.
                const int index = static_cast<int>(elements.size());
                if (element.parent >= 0) elements[static_cast<std::size_t>(element.parent)].children.push_back(index);
                element.to = q + 1;
                elements.push_back(std::move(element));
                if (!empty) open.push_back(index);
                i = q + 1;
            }
        }
        // Elements still open make the text not well-formed. Text without any tags passes with an
        // empty list.
        return open.empty();
    }

    // The namespace and local part of a name used in element `at`; no value
    // for a prefix that is not bound.
    std::optional<std::pair<std::string, std::string>> resolve(int at, const std::string& name, bool attribute) const {
        const std::size_t colon = name.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (prefix == "xml") return std::make_pair(kXmlNamespace, local);
        if (prefix.empty() && attribute) return std::nullopt;  // unqualified attributes belong to no schema
        // Goes outward from the element itself, so the nearest declaration of a prefix wins over
        // one further out. An element name without a prefix looks for the default namespace,
        // stored under "".
        for (int e = at; e >= 0; e = elements[static_cast<std::size_t>(e)].parent) {
            const auto& bindings = elements[static_cast<std::size_t>(e)].bindings;
            const auto found = bindings.find(prefix);
            if (found != bindings.end()) return std::make_pair(found->second, local);
        }
        return std::nullopt;
    }

    std::vector<Element> elements;

private:
    // Moves `at` past the name. If no name starts there, the result is empty and `at` stays; the
    // callers take that as malformed text.
    static std::string readName(const std::string& text, std::size_t& at) {
        const std::size_t start = at;
        while (at < text.size() && isNameChar(text[at])) ++at;
        return text.substr(start, at - start);
    }
};

// The prefixes that the packet binds to `uri` (found as text, so that this
// works on packets that do not read as XML too).
std::vector<std::string> prefixesOf(const std::string& packet, const std::string& uri) {
    std::vector<std::string> prefixes;
    // A declaration that lacks its "=", its quotes or a closing quote is skipped, and the search
    // goes on behind that "xmlns:".
    for (std::size_t at = packet.find("xmlns:"); at != std::string::npos; at = packet.find("xmlns:", at + 6)) {
        std::size_t p = at + 6, q = p;
        while (q < packet.size() && isNameChar(packet[q]) && packet[q] != ':') q++;
        const std::string prefix = packet.substr(p, q - p);
        while (q < packet.size() && isSpace(packet[q])) q++;
        if (q >= packet.size() || packet[q] != '=') continue;
        q++;
        while (q < packet.size() && isSpace(packet[q])) q++;
        if (q >= packet.size() || (packet[q] != '"' && packet[q] != '\'')) continue;
        const char quote = packet[q];
        const std::size_t close = packet.find(quote, q + 1);
        if (close == std::string::npos) continue;
        // Several descriptions often declare the same prefix. Listing it twice would make the
        // callers collect every place twice, and a second replacement would work with offsets that
        // no longer fit.
        if (!prefix.empty() && packet.compare(q + 1, close - q - 1, uri) == 0 &&
            std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// Works from the last place to the first: putting "47.1" over "1" adds three characters, which
// would shift every later offset. The places must not overlap. With no places the packet stays as
// it is and the result is still true.
bool replaceAll(std::string& packet, std::vector<TextPlace> places, const std::string& value) {
    std::sort(places.begin(), places.end(), [](const TextPlace& a, const TextPlace& b) { return a.from > b.from; });
    const std::string text = escaped(value);
    for (const TextPlace& place : places) packet.replace(place.from, place.to - place.from, text);
    return true;
}

}  // namespace

// No value means damaged UTF-16: an odd number of bytes or a surrogate without its partner. A byte
// order mark is left out of the converted text.
std::optional<std::string> asUtf8(const std::string& packet) {
    if (packet.size() < 2) return packet;
    // char may be signed, in which case a raw comparison with 0xFE would not match.
    const auto byte = [&packet](std::size_t i) { return static_cast<uint8_t>(packet[i]); };
    bool big = false;
    std::size_t start = 0;
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        big = true;
        start = 2;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
        start = 2;
    } else if (byte(0) == 0 && byte(1) != 0) {
        // Without a mark the first character is taken to be ASCII, whose high byte is zero: 00 3C
        // is a big-endian "<", and 3C 00 a little-endian one, which passes the next test and is
        // decoded with big still false.
        big = true;
    } else if (byte(0) == 0 || byte(1) != 0) {
        return packet;  // UTF-8 (or a form these functions leave alone)
    }
    if ((packet.size() - start) % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = start; i < packet.size(); i += 2) {
        const auto unit = [&](std::size_t at) {
            return static_cast<uint32_t>(big ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at));
        };
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00) {
            // i + 3 is the last byte of the low surrogate, so this keeps unit(i + 2) inside the
            // packet.
            if (i + 3 >= packet.size()) return std::nullopt;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
            // extra step of i skips the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code < 0xE000) {
            return std::nullopt;
        }
        appendUtf8(out, code);
    }
    return out;
}

// No value comes back for text that does not read as XML, for a property element with an unbound
// prefix and when nothing is duplicated; `duplicates` is empty in all three cases. The packet
// itself is not changed, the reduced text is a copy.
std::optional<std::string> keepLastOfDuplicates(const std::string& packet, std::vector<std::string>& duplicates) {
    duplicates.clear();
    Document document;
    if (!document.read(packet)) return std::nullopt;

    // Every top-level property in packet order, with the text it takes up.
    struct Occurrence {
        // The key is namespace, line break and local name, so d:GpsLatitude and e:GpsLatitude are
        // the same property if both prefixes mean the same schema. A local name cannot contain a
        // line break, which keeps the two parts apart. The name is kept as written for reporting.
        std::string key, name;
        std::size_t from, to;
    };
    std::vector<Occurrence> occurrences;
    for (int e = 0; e < static_cast<int>(document.elements.size()); ++e) {
        const Element& rdf = document.elements[static_cast<std::size_t>(e)];
        if (document.resolve(e, rdf.name, false) != std::make_pair(kRdfNamespace, std::string("RDF"))) continue;
        // Just the direct children are looked at. Fields inside a structure may repeat a name
        // without being duplicates of a top-level property.
        for (int d : rdf.children) {
            const Element& description = document.elements[static_cast<std::size_t>(d)];
            if (document.resolve(d, description.name, false) != std::make_pair(kRdfNamespace, std::string("Description")))
                continue;
            for (const Attribute& a : description.attributes) {
                if (a.name == "xmlns" || a.name.compare(0, 6, "xmlns:") == 0) continue;
                const auto resolved = document.resolve(d, a.name, true);
                // rdf:about and its like describe the node and are not properties. Counted as
                // such, the rdf:about of every description but the last would be removed.
                if (!resolved || resolved->first == kRdfNamespace || resolved->first == kXmlNamespace) continue;
                // Attributes go in before the child elements because the start tag precedes them
                // in the packet. The choice of the last occurrence relies on this order.
                occurrences.push_back({resolved->first + '\n' + resolved->second, a.name, a.from, a.to});
            }
            for (int p : description.children) {
                const Element& property = document.elements[static_cast<std::size_t>(p)];
                const auto resolved = document.resolve(p, property.name, false);
                if (!resolved) return std::nullopt;  // a property of no known schema: leave it to the toolkit
                occurrences.push_back({resolved->first + '\n' + resolved->second, property.name, property.from,
                                       property.to});
            }
        }
    }

    std::map<std::string, std::size_t> last;
    // Later occurrences overwrite earlier ones, so each key ends up with the index of its last
    // one.
    for (std::size_t k = 0; k < occurrences.size(); ++k) last[occurrences[k].key] = k;
    std::vector<TextPlace> removed;
    std::set<std::string> named;
    for (std::size_t k = 0; k < occurrences.size(); ++k) {
        if (last[occurrences[k].key] == k) continue;
        removed.push_back({occurrences[k].from, occurrences[k].to});
        // A property given three times has two places removed but is reported once, under the name
        // of its first occurrence.
        if (named.insert(occurrences[k].key).second) duplicates.push_back(occurrences[k].name);
    }
    if (removed.empty()) return std::nullopt;
    std::string out = packet;
    // Erasing from the back keeps the offsets of the places in front valid.
    std::sort(removed.begin(), removed.end(), [](const TextPlace& a, const TextPlace& b) { return a.from > b.from; });
    for (const TextPlace& place : removed) out.erase(place.from, place.to - place.from);
    return out;
}

std::optional<std::vector<TextPlace>> propertyTexts(const std::string& packet, const std::string& uri,
                                                    const std::string& name) {
    // An empty list means the property was not found; no value means it was found in a form
    // without text to overwrite. An end tag matches neither branch below, since a "/" stands
    // before its name.
    std::vector<TextPlace> places;
    for (const std::string& prefix : prefixesOf(packet, uri)) {
        const std::string qualified = prefix + ":" + name;
        for (std::size_t at = packet.find(qualified); at != std::string::npos;
             at = packet.find(qualified, at + qualified.size())) {
            const std::size_t after = at + qualified.size();
            if (after < packet.size() && isNameChar(packet[after])) continue;  // a longer name
            if (at > 0 && isNameChar(packet[at - 1])) continue;               // part of a longer name
            if (at > 0 && packet[at - 1] == '<') {
                // Element: <p:name ...>text up to the next tag
                const std::size_t close = packet.find('>', after);
                // "<p:name/>" has no room for text between tags, so the whole request is refused
                // and not just this occurrence.
                if (close == std::string::npos || packet[close - 1] == '/') return std::nullopt;
                const std::size_t next = packet.find('<', close + 1);
                if (next == std::string::npos) return std::nullopt;
                const bool closed = packet.compare(next, qualified.size() + 3, "</" + qualified + ">") == 0;
                const bool blank = std::all_of(packet.begin() + static_cast<std::ptrdiff_t>(close + 1),
                                               packet.begin() + static_cast<std::ptrdiff_t>(next), isSpace);
                // For "<d:GpsLatitude> <rdf:Seq/>" the next tag is not the end tag and only a
                // blank lies between, so it is refused. With "1.5" before a misspelt end tag there
                // is text, and it is accepted. An element that is properly closed but empty gives
                // an empty place that can be filled.
                if (!closed && blank) return std::nullopt;  // a structure or a list
                places.push_back({close + 1, next});
            } else if (at > 0 && isSpace(packet[at - 1])) {
                // Attribute: p:name="text"
                std::size_t q = after;
                while (q < packet.size() && isSpace(packet[q])) q++;
                if (q >= packet.size() || packet[q] != '=') continue;  // the name in running text
                q++;
                while (q < packet.size() && isSpace(packet[q])) q++;
                if (q >= packet.size() || (packet[q] != '"' && packet[q] != '\'')) return std::nullopt;
                const std::size_t close = packet.find(packet[q], q + 1);
                if (close == std::string::npos) return std::nullopt;
                // The quotes stay outside the place, so the packet keeps the kind it used;
                // escaped() covers both kinds.
                places.push_back({q + 1, close});
            }
        }
    }
    return places;
}

std::optional<std::string> propertyText(const std::string& packet, const std::string& uri, const std::string& name) {
    const auto places = propertyTexts(packet, uri, name);
    if (!places || places->empty()) return std::nullopt;
    // Places are collected prefix by prefix, so with two prefixes for one schema the first entry
    // need not be the first in the packet. The text is returned raw, with entities as they are
    // written.
    const TextPlace first = *std::min_element(places->begin(), places->end(),
                                              [](const TextPlace& a, const TextPlace& b) { return a.from < b.from; });
    return packet.substr(first.from, first.to - first.from);
}

bool setPropertyText(std::string& packet, const std::string& uri, const std::string& name, const std::string& value) {
    const auto places = propertyTexts(packet, uri, name);
    // With several places it would be unclear which one is meant, and with none there is nothing
    // to overwrite; both return false before the packet is touched.
    if (!places || places->size() != 1) return false;
    return replaceAll(packet, *places, value);
}

bool setEveryPropertyText(std::string& packet, const std::string& uri, const std::string& name,
                          const std::string& value) {
    const auto places = propertyTexts(packet, uri, name);
    // An empty list passes, so true does not prove that the property exists.
    if (!places) return false;
    return replaceAll(packet, *places, value);
}

bool removeEveryProperty(std::string& packet, const std::string& uri, const std::string& name) {
    // Places are gathered first and erased after the search, so a false return leaves the packet
    // unchanged.
    std::vector<TextPlace> removed;
    for (const std::string& prefix : prefixesOf(packet, uri)) {
        const std::string qualified = prefix + ":" + name;
        // The name must stand alone on both sides: Camera:GPSXYAccuracyX and a name that merely
        // ends in the one wanted are passed over.
        const auto isName = [&](std::size_t at) {
            const std::size_t after = at + qualified.size();
            return packet.compare(at, qualified.size(), qualified) == 0 &&
                   (after >= packet.size() || !isNameChar(packet[after])) && (at == 0 || !isNameChar(packet[at - 1]));
        };
        for (std::size_t at = packet.find(qualified); at != std::string::npos;
             at = packet.find(qualified, at + qualified.size())) {
            if (!isName(at)) continue;
            std::size_t from = at;
            std::size_t to = std::string::npos;
            if (at > 0 && packet[at - 1] == '<') {
                // Element: up to its own end tag, elements of the same name
                // inside it counted.
                from = at - 1;
                const std::size_t close = packet.find('>', at);
                if (close == std::string::npos) return false;
                if (packet[close - 1] == '/') {
                    to = close + 1;
                } else {
                    // Counts start tags of the same name up and end tags down, leaving out the
                    // ones closed with "/>". In <p:a><p:a>1</p:a></p:a> the depth goes 1, 2, 1, 0,
                    // so the span ends behind the outer end tag.
                    int depth = 1;
                    for (std::size_t q = packet.find(qualified, close); q != std::string::npos;
                         q = packet.find(qualified, q + qualified.size())) {
                        if (!isName(q)) continue;
                        const std::size_t end = packet.find('>', q);
                        if (end == std::string::npos) return false;
                        if (q >= 2 && packet.compare(q - 2, 2, "</") == 0) {
                            if (--depth == 0) {
                                to = end + 1;
                                break;
                            }
                        } else if (packet[q - 1] == '<' && packet[end - 1] != '/') {
                            ++depth;
                        }
                    }
                    // The end was not found, so it is unknown how much belongs to the property;
                    // nothing is removed.
                    if (to == std::string::npos) return false;
                }
            } else if (at > 0 && isSpace(packet[at - 1])) {
                // Attribute: p:name="text"
                std::size_t q = at + qualified.size();
                while (q < packet.size() && isSpace(packet[q])) q++;
                if (q >= packet.size() || packet[q] != '=') continue;  // the name in running text
                q++;
                while (q < packet.size() && isSpace(packet[q])) q++;
                if (q >= packet.size() || (packet[q] != '"' && packet[q] != '\'')) return false;
                const std::size_t close = packet.find(packet[q], q + 1);
                if (close == std::string::npos) return false;
                to = close + 1;
            } else {
                continue;  // an end tag, or the name in running text
            }
            while (from > 0 && isSpace(packet[from - 1])) --from;
            removed.push_back({from, to});
            // The loop adds the length of the name again, so the next search starts exactly at
            // `to`. Names nested in this element are not recorded a second time.
            at = to - qualified.size();  // past this occurrence (its end tag included)
        }
    }
    std::sort(removed.begin(), removed.end(), [](const TextPlace& a, const TextPlace& b) { return a.from > b.from; });
    std::size_t limit = std::string::npos;
    for (const TextPlace& place : removed) {
        if (place.to > limit) continue;  // inside one removed already
        packet.erase(place.from, place.to - place.from);
        limit = place.from;
    }
    return true;
}

// Takes plain text: an entity passed in has its ampersand escaped again. Both kinds of quote are
// replaced because the value may land in an attribute delimited by either. Working character by
// character keeps the ampersands added here from being escaped themselves.
std::string escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Brings the packet to `size` by changing just the white space before the closing xpacket
// instruction. Without that instruction, or with too little padding, the packet keeps its length
// and nothing is reported, so a caller that needs the exact size has to compare it afterwards.
void keepPacketSize(std::string& packet, std::size_t size) {
    if (packet.size() == size) return;
    const std::size_t trailer = packet.rfind("<?xpacket end=");
    if (trailer == std::string::npos) return;
    std::size_t padding = trailer;
    while (padding > 0 && std::isspace(static_cast<unsigned char>(packet[padding - 1]))) padding--;
    const std::size_t available = trailer - padding;
    if (packet.size() < size) {
        packet.insert(trailer, size - packet.size(), ' ');
    } else if (packet.size() - size < available) {
        packet.erase(trailer - (packet.size() - size), packet.size() - size);
    }
}

}  // namespace daravowrapper::geotagging::xmp
