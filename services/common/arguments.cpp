/*
 * Converts texts between UTF-8, UTF-16 and wide strings, and copies a command line into storage of
 * its own. Both directions pass through single code points: one helper writes a code point as
 * UTF-8, the other reads the next one and advances the index. Malformed input becomes U+FFFD and
 * the conversion goes on, so callers get no error to handle.
 */
#include "services/common/arguments.h"

namespace services::common {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form. Unpaired surrogates from toUtf8()
    // are caught here, not by the caller.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text at `i` (advanced past it); U+FFFD for
// bytes that form no valid sequence.
char32_t nextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Skips a single byte, so the text after a bad lead is read again: C3 28 gives U+FFFD and then
    // "(".
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return kReplacement;
    }
    // The mask keeps the payload bits of the lead. For C3 A9 it is 0x1F: 3, shifted by 6 and
    // joined with 0x29, gives 0xE9.
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Smallest code point for each length; anything below is an overlong form, such as C0 80 for
    // 0, and is replaced as one unit.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    i += static_cast<std::size_t>(length);
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

}  // namespace

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string toUtf8(const char16_t* text) { return text ? toUtf8(std::u16string(text)) : std::string(); }

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string toUtf16(const char* text) { return text ? toUtf16(std::string(text)) : std::u16string(); }

Utf8Arguments utf8Arguments(int argc, char**& argv) {
    Utf8Arguments result;
    const int count = (argv != nullptr && argc > 0) ? argc : 0;
    result.arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) result.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // The extra place is for the closing null pointer.
    result.pointers.reserve(result.arguments.size() + 1);
    for (std::string& argument : result.arguments) result.pointers.push_back(argument.data());
    result.pointers.push_back(nullptr);
    // Returning the record keeps these addresses, since moving a vector leaves its elements in
    // place; a copy would still point into the original.
    argv = result.pointers.data();
    return result;
}

}  // namespace services::common
