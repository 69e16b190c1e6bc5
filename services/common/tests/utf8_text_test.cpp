// The UTF-8 guard of the texts the services send: valid text passes as it
// is, every byte outside a well-formed sequence becomes "\xNN". The byte
// forms are those the Unicode standard calls ill-formed (its table of
// well-formed UTF-8 byte sequences). Independent truth: each expected text
// is what Debian's Python 3.11 gives for b'...'.decode('utf-8',
// 'backslashreplace'), its hexadecimal digits put in upper case.
#include "services/common/utf8_text.h"

#include <gtest/gtest.h>

#include "services/common/result_type.h"

namespace {

using services::common::validUtf8;

TEST(Utf8Text, IllFormedBytesAreEscapedAndValidTextIsKept) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain ASCII, with a \\ backslash", "plain ASCII, with a \\ backslash"},
        {"Gen\xC3\xA8ve \xE2\x82\xAC \xF0\x9D\x84\x9E", "Gen\xC3\xA8ve \xE2\x82\xAC \xF0\x9D\x84\x9E"},  // è € 𝄞
        {"caf\xE9.jpg", "caf\\xE9.jpg"},                   // Latin-1 é
        {"\xFF\xD8\xFF\xE0", "\\xFF\\xD8\\xFF\\xE0"},        // the start of a JPEG
        {"\x80 alone", "\\x80 alone"},                     // a continuation byte without a lead
        {"\xC0\xAF", "\\xC0\\xAF"},                        // overlong '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},               // overlong, three bytes
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},      // beyond U+10FFFF
        {"cut \xE2\x82", "cut \\xE2\\x82"},                // a sequence cut by the end
        {"\xE2\x82 then \xE2\x82\xAC", "\\xE2\\x82 then \xE2\x82\xAC"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},  // U+0000 is valid UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(validUtf8(c.in), c.out);
        EXPECT_EQ(validUtf8(validUtf8(c.in)), validUtf8(c.in)) << "the result is valid UTF-8";
    }
}

// The job stream's messages carry the guarded texts.
TEST(Utf8Text, JobStreamMessagesAreValidUtf8) {
    daravowrapper::Result<int> result{daravowrapper::Status::Error, 0, "line 1: '\xFF\xD8' is no number"};
    const auto status = services::common::toResultStatus(result);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result().error_message(), "line 1: '\\xFF\\xD8' is no number");
    daravowrapper::Progress progress;
    progress.message = "tagging caf\xE9.jpg";
    EXPECT_EQ(services::common::toProgressMessage(progress).message(), "tagging caf\\xE9.jpg");
}

}  // namespace
