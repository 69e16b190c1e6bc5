// The texts a service sends travel in protobuf string fields, which must
// hold valid UTF-8: a message with any other byte breaks the client that
// parses it (the C++ and Python clients fail the whole call). Texts that
// quote raw input (a line of a file given as a camera MRK file, a byte of
// another encoding in a time, a photograph's file name) pass through here
// where they enter a message.
#pragma once

#include <string>
#include <string_view>

namespace services::common {

// `text` as valid UTF-8: every byte that is not part of a well-formed UTF-8
// sequence (a stray continuation byte, a cut sequence, an overlong form, a
// UTF-16 surrogate, a code point beyond U+10FFFF) becomes the four
// characters "\xNN" (its value, two upper-case hexadecimal digits). Valid
// text comes back unchanged.
std::string validUtf8(std::string_view text);

}  // namespace services::common
