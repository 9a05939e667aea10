// The C library routines of the DLLs (dll_runtime.h), against the C runtime of the test
// program as the reference.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dll_runtime.h"

namespace {

namespace rt = plat::dllrt;

// Only the sign of a comparison is specified, so results are reduced to -1, 0 or 1 before
// comparing. For example, 5 gives (1) - (0) = 1 and -3 gives (0) - (1) = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// memcpy and memset must both return the destination they were given. The 9-byte copy carries the
// terminator, so the buffer can be checked as a string.
TEST(DllRuntimeBytes, CopyFillCompareAndFind) {
  const char source[] = "abcdefgh";
  char copy[9] = {};
  EXPECT_EQ(rt::memcpy(copy, source, 9), copy);
  EXPECT_STREQ(copy, "abcdefgh");
  EXPECT_EQ(rt::memset(copy + 2, 'x', 3), copy + 2);
  EXPECT_STREQ(copy, "abxxxfgh");
  // The fill value is converted to unsigned char, so 0x100 + 'y' writes just 'y'.
  EXPECT_EQ(rt::memset(copy, 0x100 + 'y', 1), copy);  // only the low byte counts
  EXPECT_EQ(copy[0], 'y');

  EXPECT_EQ(rt::memchr(source, 'd', 8), source + 3);
  // A count of 3 covers only "abc", so the 'd' at index 3 is out of reach.
  EXPECT_EQ(rt::memchr(source, 'd', 3), nullptr);
  // The terminating zero can be found like any other byte once the count reaches it.
  EXPECT_EQ(rt::memchr(source, '\0', 9), source + 8);
  // The searched value is also reduced to its low byte, so 0x100 + 'a' matches the first byte.
  EXPECT_EQ(rt::memchr(source, 0x100 + 'a', 8), source);
}

// Two strings and one limit, shared by every comparison and length check in the parameterized
// test.
struct CompareCase {
  std::string a, b;
  size_t limit;
};

class DllRuntimeCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(DllRuntimeCompare, SignsMatchTheCRuntime) {
  const CompareCase& c = GetParam();
  // memcmp must not read past either string. The shorter length plus one still includes that
  // string's terminator. For "ab" and "abc" with limit 10, this gives min(10, 2 + 1) = 3, so
  // "ab\0" is compared with "abc".
  const size_t bytes = std::min(c.limit, std::min(c.a.size(), c.b.size()) + 1);
  // The two runtimes may return different magnitudes, so only the signs have to agree.
  EXPECT_EQ(Sign(rt::memcmp(c.a.c_str(), c.b.c_str(), bytes)),
            Sign(std::memcmp(c.a.c_str(), c.b.c_str(), bytes)));
  EXPECT_EQ(Sign(rt::strncmp(c.a.c_str(), c.b.c_str(), c.limit)),
            Sign(std::strncmp(c.a.c_str(), c.b.c_str(), c.limit)));
  EXPECT_EQ(Sign(rt::strcmp(c.a.c_str(), c.b.c_str())),
            Sign(std::strcmp(c.a.c_str(), c.b.c_str())));
  EXPECT_EQ(rt::strlen(c.a.c_str()), c.a.size());
  // strnlen stops at the limit even inside the string. For "abc" with limit 2 it gives 2, and for
  // "" with limit 4 it gives 0.
  EXPECT_EQ(rt::strnlen(c.a.c_str(), c.limit), std::min(c.a.size(), c.limit));
}

// The "\x80" against "\x7f" and "a\xff" against "a\x01" cases show whether bytes compare as
// unsigned. With limit 0, memcmp compares 0 bytes and strncmp reports equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, DllRuntimeCompare,
    ::testing::Values(CompareCase{"", "", 4}, CompareCase{"abc", "abc", 10},
                      CompareCase{"abc", "abd", 10}, CompareCase{"abd", "abc", 10},
                      CompareCase{"abc", "abd", 2}, CompareCase{"ab", "abc", 10},
                      CompareCase{"abc", "ab", 3}, CompareCase{"\x80", "\x7f", 1},
                      CompareCase{"a\xff", "a\x01", 5}, CompareCase{"same", "other", 0}));

// For "up", the six bytes "012345" land at offsets 2 to 7, giving "0101234589"; a plain forward
// byte copy would have repeated "01". For "down", "345678" moves to the front. Moving onto itself
// must change nothing.
TEST(DllRuntimeBytes, MoveHandlesOverlapInBothDirections) {
  char up[] = "0123456789";
  EXPECT_EQ(rt::memmove(up + 2, up, 6), up + 2);
  EXPECT_STREQ(up, "0101234589");
  char down[] = "0123456789";
  EXPECT_EQ(rt::memmove(down, down + 3, 6), down);
  EXPECT_STREQ(down, "3456786789");
  EXPECT_EQ(rt::memmove(down, down, 10), down);
  EXPECT_STREQ(down, "3456786789");
}

// ---- strtol --------------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  int base;
};

class DllRuntimeStrtol : public ::testing::TestWithParam<ParseCase> {};

// The value and the end offset must both match the host strtol. A null end pointer must be
// accepted and must give the same value.
TEST_P(DllRuntimeStrtol, ValueAndEndMatchTheCRuntime) {
  const ParseCase& c = GetParam();
  char* expectedEnd = nullptr;
  char* end = nullptr;
  const long expected = std::strtol(c.text, &expectedEnd, c.base);
  EXPECT_EQ(rt::strtol(c.text, &end, c.base), expected);
  // Offsets are compared because the two calls fill in separate pointers.
  EXPECT_EQ(end - c.text, expectedEnd - c.text);
  EXPECT_EQ(rt::strtol(c.text, nullptr, c.base), expected);
}

// Overflow cases such as "2147483648" are judged against the host's own long, whatever its width.
// "0x1F" in base 10 stops after the "0". "018" in base 0 is octal and stops at '8', giving 1. "+
// 5" and "abc" are no number, so the end stays at the start.
INSTANTIATE_TEST_SUITE_P(
    Texts, DllRuntimeStrtol,
    ::testing::Values(ParseCase{"0", 10}, ParseCase{"42", 10}, ParseCase{"  \t\n-17xyz", 10},
                      ParseCase{"+9", 10}, ParseCase{"2147483647", 10}, ParseCase{"2147483648", 10},
                      ParseCase{"-2147483648", 10}, ParseCase{"-2147483649", 10},
                      ParseCase{"99999999999999999999", 10}, ParseCase{"-99999999999999999999", 10},
                      ParseCase{"", 10}, ParseCase{"   ", 10}, ParseCase{"-", 10},
                      ParseCase{"+ 5", 10}, ParseCase{"abc", 10}, ParseCase{"0x1F", 16},
                      ParseCase{"0x1F", 0}, ParseCase{"0X7fffffff", 0}, ParseCase{"017", 0},
                      ParseCase{"018", 0}, ParseCase{"1F", 16}, ParseCase{"zz", 36},
                      ParseCase{"101", 2}, ParseCase{"102", 2}, ParseCase{"0x1F", 10},
                      ParseCase{"-0", 10}, ParseCase{"00044", 10}));

// Where C runtimes part ways (the Windows one answers "0x" as no number at all and leaves
// the end alone for a base it does not take), the C standard's answer.
struct StandardParse {
  const char* text;
  int base;
  // value is the expected result.
  long value;
  // end is the expected end as an offset from the start of the text.
  ptrdiff_t end;
};

TEST(DllRuntimeStrtol, TheStandardsAnswerWhereRuntimesDiffer) {
  // For "0x" in base 16 and "0xg" in base 0, only the "0" is a number, so the end lands 1 byte in.
  // Bases 1 and 37 lie outside what strtol takes, so the result is 0 and the end stays at the
  // start.
  for (const StandardParse& c : {StandardParse{"0x", 16, 0, 1}, StandardParse{"0xg", 0, 0, 1},
                                 StandardParse{"12", 1, 0, 0}, StandardParse{"12", 37, 0, 0}}) {
    // The trace names the failing case, since the loop runs every case in a single test.
    SCOPED_TRACE(std::string(c.text) + " in base " + std::to_string(c.base));
    char* end = nullptr;
    EXPECT_EQ(rt::strtol(c.text, &end, c.base), c.value);
    EXPECT_EQ(end - c.text, c.end);
  }
}

// ---- snprintf ------------------------------------------------------------------------------

// The same format and argument through both, at buffer sizes that cut the text anywhere.
template <typename... Args>
void ExpectSameFormatting(const char* format, Args... args) {
  // Size 0 passes a null buffer and checks only the returned length. Size 1 leaves room just for
  // the terminator. Size 4 cuts most texts in the middle. Size 64 holds every text used here.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{64}}) {
    SCOPED_TRACE(std::string(format) + " into " + std::to_string(size) + " bytes");
    // Each buffer is one byte larger than the size given and is filled with '#'. A write past the
    // size therefore shows up when the whole buffers are compared.
    std::vector<char> expected(size + 1, '#');
    std::vector<char> actual(size + 1, '#');
    const int expectedLength =
        std::snprintf(size == 0 ? nullptr : expected.data(), size, format, args...);
    const int actualLength =
        rt::snprintf(size == 0 ? nullptr : actual.data(), size, format, args...);
    // The return value is the full length the text needs, whatever the cut, so it must match at
    // every size.
    EXPECT_EQ(actualLength, expectedLength);
    EXPECT_EQ(std::string(actual.data(), actual.size()),
              std::string(expected.data(), expected.size()));
  }
}

// One format paired with a single int argument.
struct IntFormat {
  const char* format;
  int value;
};

class DllRuntimeIntFormats : public ::testing::TestWithParam<IntFormat> {};

TEST_P(DllRuntimeIntFormats, MatchTheCRuntime) {
  // The value goes through as an int, so length modifiers such as h and hh must narrow it
  // themselves.
  ExpectSameFormatting(GetParam().format, GetParam().value);
}

// "%hd" of 70000 narrows to 4464, and "%hhu" of -1 gives 255. "%.0d" of 0 prints no digits. In
// "%08.3d" the 0 flag is ignored because a precision is given.
INSTANTIATE_TEST_SUITE_P(
    Formats, DllRuntimeIntFormats,
    ::testing::Values(IntFormat{"%d", 0}, IntFormat{"%d", 7}, IntFormat{"%d", -7},
                      IntFormat{"%d", INT_MAX}, IntFormat{"%d", INT_MIN}, IntFormat{"%i", 123},
                      IntFormat{"%04d", 2002}, IntFormat{"%04d", 12345}, IntFormat{"%02d", 5},
                      IntFormat{"%02d", -5}, IntFormat{"%5d|", 42}, IntFormat{"%-5d|", 42},
                      IntFormat{"%+d", 42}, IntFormat{"% d", 42}, IntFormat{"%+05d", 42},
                      IntFormat{"%.3d", 7}, IntFormat{"%8.3d|", -7}, IntFormat{"%08.3d|", 7},
                      IntFormat{"%.0d|", 0}, IntFormat{"%5.0d|", 0}, IntFormat{"%x", 0xBEEF},
                      IntFormat{"%X", 0xBEEF}, IntFormat{"%#x", 0xBEEF}, IntFormat{"%#X", 0},
                      IntFormat{"%#010x", 255}, IntFormat{"%o", 8}, IntFormat{"%#o", 8},
                      IntFormat{"%#o", 0}, IntFormat{"%u", -1}, IntFormat{"%hd", 70000},
                      IntFormat{"%hhd", 300}, IntFormat{"%hhu", -1}, IntFormat{"%hx", -1},
                      IntFormat{"%c", 'Q'}, IntFormat{"%3c|", 'Q'}, IntFormat{"%-3c|", 'Q'},
                      IntFormat{"100%% %d", 1}, IntFormat{"QXLSTART\n%d\nQXLEND\n", 1}));

// A negative width from '*' left-justifies the field. A negative precision from '*' counts as no
// precision at all.
TEST(DllRuntimeFormats, WiderIntegersStringsAndSeveralArguments) {
  ExpectSameFormatting("%ld", -123456789L);
  ExpectSameFormatting("%lu", 4000000000UL);
  ExpectSameFormatting("%lld", -1234567890123456789LL);
  ExpectSameFormatting("%llu", 18446744073709551615ULL);
  ExpectSameFormatting("%llx", 0x0123456789ABCDEFULL);
  ExpectSameFormatting("%zu", size_t{4096});
  ExpectSameFormatting("%jd", intmax_t{-5});
  ExpectSameFormatting("%td", ptrdiff_t{-9});
  ExpectSameFormatting("%s", "htab0000.tbl");
  ExpectSameFormatting("%8s|", "abc");
  ExpectSameFormatting("%-8s|", "abc");
  ExpectSameFormatting("%.2s|", "abc");
  ExpectSameFormatting("%*d|", 6, 42);
  ExpectSameFormatting("%*d|", -6, 42);
  ExpectSameFormatting("%.*d|", 4, 42);
  ExpectSameFormatting("%.*d|", -1, 42);
  // Width 7 and precision 2 give "ab" padded on the right with five spaces.
  ExpectSameFormatting("%-*.*s|", 7, 2, "abcdef");
  // The time text of the time-setting command.
  ExpectSameFormatting("%04d%02d%02d%02d%02d%02d", 2002, 2, 8, 9, 5, 3);
}

// The alternate octal form always starts with a 0, even where the precision leaves no digit
// (the Windows C runtime prints nothing there).
TEST(DllRuntimeFormats, AlternateOctalOfZeroWithNoDigitsIsZero) {
  char out[8] = {};
  // The return value counts the "0" and the "|", so it is 2.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%#.0o|", 0), 2);
  EXPECT_STREQ(out, "0|");
}

TEST(DllRuntimeFormats, AStringIsNotReadPastThePrecision) {
  // With no terminator, the precision of 3 is the only thing that stops the read.
  const char unterminated[3] = {'a', 'b', 'c'};
  char out[8] = {};
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%.3s", unterminated), 3);
  EXPECT_STREQ(out, "abc");
}

TEST(DllRuntimeFormats, PointersPrintInHex) {
  char out[32] = {};
  // The pointer prints as lower-case hex with a "0x" prefix, which is 6 characters.
  const auto* pointer = reinterpret_cast<void*>(uintptr_t{0x12AB});
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%p", pointer), 6);
  EXPECT_STREQ(out, "0x12ab");
}

// Conversions the DLLs have no use for fail instead of printing something else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(DllRuntimeFormats, ConversionsNotSupportedFail) {
  char out[32] = {};
  // Each unsupported conversion makes the whole call return -1.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%f", 1.5), -1);
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%g", 1.5), -1);
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%ls", L"wide"), -1);
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%lc", static_cast<wint_t>(L'w')), -1);
  int written = 0;
  // The %n store is never made, so written stays 0.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "ab%n", &written), -1);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%q", 1), -1);
  // A lone '%' at the end of the format also fails.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%"), -1);
  // What came before the failing conversion is terminated.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "ok %f", 1.0), -1);
  // After the failure, out holds the text up to the bad conversion, terminated.
  EXPECT_STREQ(out, "ok ");
  // A null buffer with a nonzero size fails even though the text would fit.
  EXPECT_EQ(rt::snprintf(nullptr, 4, "x"), -1);
  // A null string argument prints as "(null)", which is 6 characters.
  EXPECT_EQ(rt::snprintf(out, sizeof out, "%s", static_cast<const char*>(nullptr)), 6);
  EXPECT_STREQ(out, "(null)");
}
#pragma GCC diagnostic pop

}  // namespace
