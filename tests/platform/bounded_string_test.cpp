// The bounded conversion and copy: limits, terminators and failures, in the C
// locale and in a UTF-8 one.
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Six letters and the terminator make 7, since the written count includes the terminator.
// `written` starts at 99 so that a call that left it alone would show.
TEST(BoundedString, ConvertsWhatFitsWithItsTerminator) {
    char out[8];
    size_t written = 99;
    EXPECT_EQ(wcstombs_s(&written, out, sizeof out, L"Velmar", 8), 0);
    EXPECT_STREQ(out, "Velmar");
    EXPECT_EQ(written, 7u);
}

// All 128 converted bytes would fit the buffer but leave no room for the terminator, so the call
// fails, empties the buffer and sets the count to 0. One character fewer, 127 and the terminator,
// fills it exactly.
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
    // A null destination, a null source or a size of 0 is a bad argument, told apart by EINVAL
    // from a result that is too long.
    EXPECT_EQ(wcstombs_s(&written, nullptr, 128, L"x", 128), EINVAL);
    EXPECT_EQ(wcstombs_s(&written, out, 128, nullptr, 128), EINVAL);
    EXPECT_EQ(wcstombs_s(&written, out, 0, L"x", 128), EINVAL);
}

TEST(BoundedString, NeverReadsPastTheCountOfAnUnterminatedSource) {
    // An unterminated source exactly as long as the count: nothing past it is read
    // (AddressSanitizer would report it).
    wchar_t exact[4] = {L'a', L'b', L'c', L'd'};
    char out[8];
    // The count of 4 ends the conversion and the terminator goes in as a fifth byte. The first
    // argument may be null when the length is not wanted.
    EXPECT_EQ(wcstombs_s(nullptr, out, sizeof out, exact, 4), 0);
    EXPECT_STREQ(out, "abcd");
}

// Under a UTF-8 locale a character takes one to four bytes; one whose bytes
// would pass the count is never cut and never dropped silently.
struct MultibyteCase {
    const char* name;
    std::wstring source;
    size_t destinationSize;
    // A limit in converted bytes, not in source characters: "ab" and one four-byte character need
    // 6, so a count of 5 fails.
    size_t count;
    errno_t result;
    std::string converted;  // empty on failure
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const MultibyteCase& c, std::ostream* out) { *out << c.name; }

class BoundedStringUtf8 : public ::testing::TestWithParam<MultibyteCase> {
protected:
    void SetUp() override {
        // A null locale only asks for the current one. The answer is copied because the next
        // setlocale call may overwrite it.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        saved = current != nullptr ? current : "C";
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
    std::string saved;
};

TEST_P(BoundedStringUtf8, ConvertsWholeCharactersOrFails) {
    const MultibyteCase& c = GetParam();
    std::vector<char> out(c.destinationSize, 'z');
    size_t written = 99;
    EXPECT_EQ(wcstombs_s(&written, out.data(), out.size(), c.source.c_str(), c.count), c.result);
    EXPECT_EQ(std::string(out.data()), c.converted);
    EXPECT_EQ(written, c.result == 0 ? c.converted.size() + 1 : 0u);
}

const std::string kEuro = "\xE2\x82\xAC";

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

// At three bytes each, 42 euros take 126 and fit with the terminator; a 43rd would end at 129,
// past the count of 128. With "ab" after them the count is filled exactly: a destination of 200
// still has room for the terminator, one of 128 does not.
INSTANTIATE_TEST_SUITE_P(
    Utf8, BoundedStringUtf8,
    ::testing::Values(MultibyteCase{"FortyTwoEurosFit", std::wstring(42, L'\u20AC'), 128, 128, 0, repeated(kEuro, 42)},
                      MultibyteCase{"FortyThreeEurosCrossTheCount", std::wstring(43, L'\u20AC'), 128, 128, ERANGE, ""},
                      MultibyteCase{"FortyFourEurosCrossTheCount", std::wstring(44, L'\u20AC'), 128, 128, ERANGE, ""},
                      MultibyteCase{"EuroCrossingACountBelowTheDestination", std::wstring(42, L'\u20AC') + L"a\u20AC",
                                    200, 128, ERANGE, ""},
                      MultibyteCase{"CountFilledExactlyStopsThere", std::wstring(42, L'\u20AC') + L"ab\u20AC", 200, 128,
                                    0, repeated(kEuro, 42) + "ab"},
                      MultibyteCase{"CountFilledExactlyLeavesNoRoomForTheTerminator",
                                    std::wstring(42, L'\u20AC') + L"ab", 128, 128, ERANGE, ""},
                      MultibyteCase{"TwoByteCharacterCrossesTheCount", L"\u00e9\u00e9\u00e9", 16, 5, ERANGE, ""},
                      MultibyteCase{"TwoByteCharactersEndAtTheCount", L"\u00e9\u00e9x", 16, 5, 0, "\xC3\xA9\xC3\xA9x"},
                      MultibyteCase{"FourByteCharacterCrossesTheCount", L"ab\U0001F600", 16, 5, ERANGE, ""},
                      MultibyteCase{"FourByteCharacterFits", L"ab\U0001F600", 16, 6, 0, "ab\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five letters and the terminator fill the 6 bytes; a sixth letter needs 7, and the refused copy
// leaves an empty string in place of the earlier "hello".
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
