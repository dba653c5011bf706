// The bounded conversion and copy: limits, terminators and failures.
#include <windows.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(BoundedString, ConvertsWhatFitsWithItsTerminator) {
    char out[8];
    size_t written = 99;
    EXPECT_EQ(wcstombs_s(&written, out, sizeof out, L"Velmar", 8), 0);
    EXPECT_STREQ(out, "Velmar");
    EXPECT_EQ(written, 7u);
}

TEST(BoundedString, ConversionFailuresLeaveAnEmptyString) {
    char out[128];
    std::wstring full(128, L'x');  // 128 characters and no terminator within the limit
    size_t written = 5;
    EXPECT_EQ(wcstombs_s(&written, out, 128, full.c_str(), 128), ERANGE);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(written, 0u);
    std::wstring fits(127, L'y');
    EXPECT_EQ(wcstombs_s(&written, out, 128, fits.c_str(), 128), 0);
    EXPECT_EQ(written, 128u);
    // The program runs in the C locale, where only ASCII converts.
    EXPECT_EQ(wcstombs_s(&written, out, 128, L"Caf\u00e9", 128), EILSEQ);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(wcstombs_s(&written, nullptr, 128, L"x", 128), EINVAL);
    EXPECT_EQ(wcstombs_s(&written, out, 128, nullptr, 128), EINVAL);
    EXPECT_EQ(wcstombs_s(&written, out, 0, L"x", 128), EINVAL);
}

TEST(BoundedString, NeverReadsPastTheCountOfAnUnterminatedSource) {
    // An unterminated source exactly as long as the count: nothing past it is read
    // (AddressSanitizer would report it).
    wchar_t exact[4] = {L'a', L'b', L'c', L'd'};
    char out[8];
    EXPECT_EQ(wcstombs_s(nullptr, out, sizeof out, exact, 4), 0);
    EXPECT_STREQ(out, "abcd");
}

TEST(BoundedString, CopyChecksTheDestinationSize) {
    char out[6];
    EXPECT_EQ(strcpy_s(out, sizeof out, "hello"), 0);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(strcpy_s(out, sizeof out, "hello!"), ERANGE);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(strcpy_s(out, sizeof out, nullptr), EINVAL);
    EXPECT_EQ(strcpy_s(nullptr, 6, "x"), EINVAL);
}

}  // namespace
