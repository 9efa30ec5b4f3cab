/*
 * Checks the two print-result messages by converting their UTF-8 text to CP949 and comparing the
 * outcome byte for byte.
 */
#include "Messages.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> toCp949(const char* utf8)
{
    iconv_t convert = iconv_open("CP949", "UTF-8");
    EXPECT_NE(convert, iconv_t(-1));
    std::string in(utf8);
    std::vector<char> out(64);
    char* from = in.data();
    char* to = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(iconv(convert, &from, &inLeft, &to, &outLeft), std::size_t(-1));
    iconv_close(convert);
    // iconv has moved to just past the last byte written, so only converted bytes are returned: 8
    // of the 64 for four Hangul syllables.
    return std::vector<unsigned char>(out.data(), to);
}

} // namespace

TEST(Messages, AreTheKoreanTextsOfTheirCodePage)
{
    EXPECT_EQ(toCp949(kPrintSucceeded), (std::vector<unsigned char>{0xC0, 0xCE, 0xBC, 0xE2, 0xBC, 0xBA, 0xB0, 0xF8}));
    EXPECT_EQ(toCp949(kPrintFailed), (std::vector<unsigned char>{0xC0, 0xCE, 0xBC, 0xE2, 0xBD, 0xC7, 0xC6, 0xD0}));
}
