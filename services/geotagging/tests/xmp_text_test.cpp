// The XMP packet as text, in-process: duplicate properties reduced to their
// last occurrence, property values found and overwritten in the forms they
// stand in (and refused in others), removed in every form, UTF-16 packets
// read as UTF-8.
#include "services/geotagging/xmp_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xmp = daravowrapper::geotagging::xmp;

namespace {

const std::string kHead =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const std::string kTail = "</rdf:RDF></x:xmpmeta>";
const std::string kDji = "http://www.dji.com/drone-dji/1.0/";

// The body lands directly inside rdf:RDF, so its descriptions are where keepLastOfDuplicates looks
// for top-level properties. The rdf prefix is bound here; a row has to bind the prefixes of its
// own schemas.
std::string packet(const std::string& body) { return kHead + body + kTail; }

}  // namespace

TEST(XmpText, DuplicatePropertiesKeepTheirLastOccurrence) {
    // Left without its closing ">" so that a row can add attributes to the start tag, or end it
    // with ">" or "/>".
    const std::string d = "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'";
    const std::string dji = "<rdf:Description rdf:about='' xmlns:d='" + kDji + "'";
    struct Row {
        const char* name;
        std::string body;
        std::optional<std::string> reduced;  // no value: nothing to reduce, or not XML
        // The name as written at the first occurrence removed: with d: and e: bound to the same
        // schema, the row expects d:GpsLatitude, because the d: element is the one that goes.
        std::vector<std::string> duplicates;
    } rows[] = {
        {"elements", d + ">\n  <xmp:Rating>0</xmp:Rating>\n  <xmp:Rating>5</xmp:Rating>\n</rdf:Description>",
         d + ">\n  <xmp:Rating>5</xmp:Rating>\n</rdf:Description>", {"xmp:Rating"}},
        {"attribute, then element in another description",
         dji + " d:GpsLatitude='1.5'/>" + dji + "><d:GpsLatitude>1.6</d:GpsLatitude></rdf:Description>",
         dji + "/>" + dji + "><d:GpsLatitude>1.6</d:GpsLatitude></rdf:Description>", {"d:GpsLatitude"}},
        {"two prefixes for one schema",
         dji + "><d:GpsLatitude>1.5</d:GpsLatitude></rdf:Description><rdf:Description rdf:about='' xmlns:e='" +
             kDji + "'><e:GpsLatitude>1.6</e:GpsLatitude></rdf:Description>",
         dji + "></rdf:Description><rdf:Description rdf:about='' xmlns:e='" + kDji +
             "'><e:GpsLatitude>1.6</e:GpsLatitude></rdf:Description>",
         {"d:GpsLatitude"}},
        {"a list given twice",
         d + "><xmp:Label><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></xmp:Label><xmp:Label><rdf:Bag><rdf:li>b</rdf:li>"
             "</rdf:Bag></xmp:Label></rdf:Description>",
         d + "><xmp:Label><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></xmp:Label></rdf:Description>", {"xmp:Label"}},
        {"fields of one structure are not top-level",
         d + "><xmp:S rdf:parseType='Resource'><xmp:A>1</xmp:A><xmp:A>2</xmp:A></xmp:S></rdf:Description>",
         std::nullopt, {}},
        {"no duplicate", d + "><xmp:Rating>0</xmp:Rating></rdf:Description>", std::nullopt, {}},
        {"not XML", d + "><xmp:Rating>0</xmp:Rating><xmp:Rating>1</xmp:Ratin></rdf:Description>", std::nullopt, {}},
    };
    // In the first row the earlier Rating goes together with the line break and two spaces before
    // it, so no blank line stays behind and the later Rating keeps its own indentation.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> duplicates;
        const std::optional<std::string> reduced = xmp::keepLastOfDuplicates(packet(row.body), duplicates);
        // The explicit optional gives both branches of the conditional a common type; a plain
        // string and std::nullopt have none.
        EXPECT_EQ(reduced, row.reduced ? std::optional<std::string>(packet(*row.reduced)) : std::nullopt);
        EXPECT_EQ(duplicates, row.duplicates);
    }
}

// Both setters run on a fresh copy of the same text. They differ in how many places they accept:
// setPropertyText wants exactly one, setEveryPropertyText takes any number, zero included, as long
// as each occurrence has text that can be overwritten.
TEST(XmpText, PropertyValuesAreOverwrittenWhereTheyStandAsText) {
    const std::string ns = " xmlns:d='" + kDji + "'";
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> everyOne;  // after setEveryPropertyText(..., "47.1"); no value: refused
        // False with two places (attribute and element in one packet) and also with none (the name
        // in running text), although setEveryPropertyText accepts both cases.
        bool once;                            // setPropertyText accepts it
    } rows[] = {
        {"attribute", "<a" + ns + " d:GpsLatitude=\"1.5\"/>", "<a" + ns + " d:GpsLatitude=\"47.1\"/>", true},
        {"element", "<a" + ns + "><d:GpsLatitude>1.5</d:GpsLatitude></a>",
         "<a" + ns + "><d:GpsLatitude>47.1</d:GpsLatitude></a>", true},
        {"both, and a longer name", "<a" + ns + " d:GpsLatitude='1'><d:GpsLatitude>2</d:GpsLatitude><d:GpsLatitudeX>3"
                                               "</d:GpsLatitudeX></a>",
         "<a" + ns + " d:GpsLatitude='47.1'><d:GpsLatitude>47.1</d:GpsLatitude><d:GpsLatitudeX>3</d:GpsLatitudeX></a>",
         false},
        {"end tag broken", "<a" + ns + "><d:GpsLatitude>1.5</d:GpsLatitud ></a>",
         "<a" + ns + "><d:GpsLatitude>47.1</d:GpsLatitud ></a>", true},
        {"named in running text", "<a" + ns + ">see d:GpsLatitude here</a>", "<a" + ns + ">see d:GpsLatitude here</a>",
         false},
        {"a list", "<a" + ns + "><d:GpsLatitude> <rdf:Seq/> </d:GpsLatitude></a>", std::nullopt, false},
        {"an empty element", "<a" + ns + "><d:GpsLatitude/></a>", std::nullopt, false},
        {"another schema's prefix", "<a xmlns:d='http://other/'><d:GpsLatitude>1</d:GpsLatitude></a>",
         "<a xmlns:d='http://other/'><d:GpsLatitude>1</d:GpsLatitude></a>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string every = row.text;
        EXPECT_EQ(xmp::setEveryPropertyText(every, kDji, "GpsLatitude", "47.1"), row.everyOne.has_value());
        // A refusal must leave the text as it was, so the original is expected when everyOne has
        // no value.
        EXPECT_EQ(every, row.everyOne.value_or(row.text));
        std::string once = row.text;
        EXPECT_EQ(xmp::setPropertyText(once, kDji, "GpsLatitude", "47.1"), row.once);
        // With a single place both setters give the same text, so everyOne serves here too. A row
        // with once set therefore needs a value in everyOne, or this dereference is undefined.
        EXPECT_EQ(once, row.once ? *row.everyOne : row.text);
    }
    EXPECT_EQ(xmp::propertyText("<a" + ns + " d:GpsLatitude='1.5'/>", kDji, "GpsLatitude"), "1.5");
    // A property that is absent gives no value, which is distinct from an empty one.
    EXPECT_EQ(xmp::propertyText("<a" + ns + "/>", kDji, "GpsLatitude"), std::nullopt);
}

TEST(XmpText, Utf16PacketsReadAsUtf8) {
    const std::string utf8 = "<a b='\xC3\xBC\xF0\x9F\x98\x80'/>";  // u-umlaut and an emoji (a surrogate pair)
    // The length is given because the literal begins with a zero byte, where a plain C string
    // would end. 24 bytes are 12 units for 11 characters, the emoji taking two: D83D DE00.
    const std::string big = std::string("\0<\0a\0 \0b\0=\0'\0\xFC\xD8\x3D\xDE\x00\0'\0/\0>", 24);
    std::string little;
    // Swapping the bytes of each pair gives the little-endian form. It carries no byte order mark,
    // so asUtf8 has to recognise it by the zero after the "<".
    for (std::size_t i = 0; i < big.size(); i += 2) little += std::string{big[i + 1], big[i]};
    EXPECT_EQ(xmp::asUtf8(big), utf8);
    EXPECT_EQ(xmp::asUtf8(std::string("\xFE\xFF", 2) + big), utf8);
    EXPECT_EQ(xmp::asUtf8(little), utf8);
    EXPECT_EQ(xmp::asUtf8(utf8), utf8);
    // The four bytes are "<" and D83D. The text ends where the low surrogate should follow, so the
    // whole packet is refused instead of being cut short.
    EXPECT_EQ(xmp::asUtf8(std::string("\0<\xD8\x3D", 4)), std::nullopt) << "a lone high surrogate";
}

// Removal takes the white space in front of an occurrence along. The Camera prefix bound to a
// different namespace shows that the binding decides, not the prefix.
TEST(XmpText, PropertiesAreRemovedInEveryForm) {
    const std::string cam = "http://ns.sensefly.com/Camera/1.0/";
    const std::string d = "<rdf:Description rdf:about='' xmlns:Camera='" + cam + "'";
    const struct {
        const char* name;
        std::string body;
        // A value equal to the body means success with nothing to remove, as for the longer name;
        // that is not a refusal.
        std::optional<std::string> removed;  // no value: refused, the packet unchanged
    } rows[] = {
        {"element", d + ">\n  <Camera:GPSXYAccuracy>5.03</Camera:GPSXYAccuracy>\n  <Camera:Roll>6.7</Camera:Roll>\n"
                        "</rdf:Description>",
         d + ">\n  <Camera:Roll>6.7</Camera:Roll>\n</rdf:Description>"},
        {"attribute", d + " Camera:GPSXYAccuracy='5.03' Camera:Roll='6.7'/>", d + " Camera:Roll='6.7'/>"},
        {"every occurrence, empty element and list included",
         d + "><Camera:GPSXYAccuracy/><Camera:GPSXYAccuracy><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq>"
             "</Camera:GPSXYAccuracy></rdf:Description>" + d + " Camera:GPSXYAccuracy=\"2\"/>",
         d + "></rdf:Description>" + d + "/>"},
        {"a longer name stays", d + "><Camera:GPSXYAccuracyX>1</Camera:GPSXYAccuracyX></rdf:Description>",
         d + "><Camera:GPSXYAccuracyX>1</Camera:GPSXYAccuracyX></rdf:Description>"},
        {"another namespace's stays",
         "<rdf:Description rdf:about='' xmlns:Camera='http://pix4d.com/camera/1.0/' Camera:GPSXYAccuracy='1'/>",
         "<rdf:Description rdf:about='' xmlns:Camera='http://pix4d.com/camera/1.0/' Camera:GPSXYAccuracy='1'/>"},
        {"an element without its end", d + "><Camera:GPSXYAccuracy>5.03</rdf:Description>", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = packet(row.body);
        EXPECT_EQ(xmp::removeEveryProperty(text, cam, "GPSXYAccuracy"), row.removed.has_value());
        // On refusal this compares with the untouched body, which shows that nothing was erased
        // before the missing end tag was noticed.
        EXPECT_EQ(text, packet(row.removed.value_or(row.body)));
    }
}
