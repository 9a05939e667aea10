// The text side of the history file: lines, fields, numbers, names and the lines written.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "history_text.h"

namespace {

using cal::HISTORY_MALFORMED;

// The text is taken by value because SplitLines writes into it: each line's terminator is replaced
// by a NUL in place, which the loop checks. The lines are copied out as strings.
std::vector<std::string> Lines(std::string text) {
  cal::LineList list;
  cal::SplitLines(text.data(), static_cast<uint32_t>(text.size()), list);
  std::vector<std::string> lines;
  for (int16_t i = 0; i < list.count; ++i) {
    const cal::HistoryLine& line = list.lines[static_cast<size_t>(i)];
    lines.emplace_back(line.start, line.length);
    // Every line ends in a NUL where its terminator was.
    EXPECT_EQ(line.start[line.length], '\0');
  }
  return lines;
}

// Reports whether SplitLines left text after the last terminated line unread.
bool TailUnread(std::string text) {
  cal::LineList list;
  cal::SplitLines(text.data(), static_cast<uint32_t>(text.size()), list);
  return list.tailUnread;
}

// CR, LF and CRLF all end a line, and empty lines are skipped, while spaces inside a line are
// kept. Trailing text without a terminator, even blanks only, is not read and sets tailUnread. An
// embedded NUL ends the text as if it were its end.
TEST(SplitLines, EndsAndSkips) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    bool tailUnread;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", {"a", "b"}, false},
      {"a\nb\rc\r\n", {"a", "b", "c"}, false},
      {"\r\n\r\n a \n\n", {" a "}, false},
      {"a\r\nb", {"a"}, true},  // an unterminated last line is not read
      {"a\r\n   ", {"a"}, true},
      {std::string("a\r\n\0b\r\n", 7), {"a"}, true},  // a NUL ends the text
      {std::string("a\0", 2), {"a"}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.text), c.lines) << c.text;
    EXPECT_EQ(TailUnread(c.text), c.tailUnread) << c.text;
  }
}

// Each iteration adds one real line and one empty line. Only non-empty lines count toward the
// limit, so 130 real lines stop after "l127", the 128th. Reaching the limit leaves tailUnread
// false.
TEST(SplitLines, StopsAtThe128thLine) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += "l" + std::to_string(i) + "\r\n\r\n";
  text += "unterminated";
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines.back(), "l127");
  EXPECT_FALSE(TailUnread(text));  // what lies past line 128 is never read anyway
}

// The spaces and the following "\r\n" fill exactly HISTORY_TEXT_LIMIT bytes, so the blank line of
// limit - 2 spaces is read whole. "a" starts just past the limit, so it is not read and is
// reported as an unread tail.
TEST(SplitLines, ReadsNothingPastTheTextLimit) {
  std::string text(cal::HISTORY_TEXT_LIMIT - 2, ' ');
  text += "\r\na\r\n";  // the line end of "a" lies past the limit
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), cal::HISTORY_TEXT_LIMIT - 2);
  EXPECT_TRUE(TailUnread(text));
}

// Only the space character is trimmed, from both ends; a tab counts as content. The returned
// pointer points into the field itself.
TEST(TrimBlanks, OnlySpacesAreBlanks) {
  struct Case {
    const char* field;
    const char* trimmed;
  };
  for (const Case& c : {Case{"  x y  ", "x y"}, Case{"   ", ""}, Case{"", ""}, Case{"\tx ", "\tx"},
                        Case{"x", "x"}}) {
    std::string field = c.field;
    EXPECT_STREQ(cal::TrimBlanks(field.data()), c.trimmed) << '"' << c.field << '"';
  }
}

// Fields are split on commas and trimmed, and an empty line is one empty field. A sixth field
// makes the line HISTORY_MALFORMED, with the count stopped at 5.
TEST(SplitFields, CountsAndRefusesASixth) {
  struct Case {
    std::string line;
    int16_t result;
    int16_t count;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"a, b ,c,,e", 0, 5, {"a", "b", "c", "", "e"}},
      {"a,b", 0, 2, {"a", "b"}},
      {"", 0, 1, {""}},
      {"a,b,c,d,e,f", HISTORY_MALFORMED, 5, {}},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    std::array<char*, cal::HISTORY_FIELD_COUNT> fields{};
    int16_t count = 0;
    EXPECT_EQ(cal::SplitFields(line.data(), static_cast<uint16_t>(line.size()), fields, count),
              c.result)
        << c.line;
    EXPECT_EQ(count, c.count) << c.line;
    for (size_t f = 0; f < c.fields.size(); ++f)
      EXPECT_STREQ(fields[f], c.fields[f].c_str()) << c.line;
  }
}

// Digits accumulate modulo 2^32 into the signed value: 4294967295 gives -1, 2147483648 gives
// INT32_MIN, and 4294967306 wraps to 10. An empty field is 0. A '-' alone or after digits gives -1
// without looking further. Any other character, including '+', a tab, an inner space or a '-'
// after a non-digit, is HISTORY_MALFORMED and leaves the value at 99.
TEST(ParseDecimal, Values) {
  struct Case {
    const char* field;
    int16_t result;
    int32_t value;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"", 0, 0},
      {"123", 0, 123},
      {"4294967295", 0, -1},
      {"4294967296", 0, 0},
      {"4294967306", 0, 10},
      {"2147483648", 0, INT32_MIN},
      {"-", 0, -1},
      {"-5", 0, -1},
      {"12-", 0, -1},
      {"1-x", 0, -1},  // what follows the "-" is not looked at
      {"x-", HISTORY_MALFORMED, 99},
      {"1 2", HISTORY_MALFORMED, 99},
      {"+1", HISTORY_MALFORMED, 99},
      {"\t1", HISTORY_MALFORMED, 99},
  };
  for (const Case& c : cases) {
    int32_t value = 99;  // left alone on failure
    EXPECT_EQ(cal::ParseDecimal(c.field, value), c.result) << c.field;
    EXPECT_EQ(value, c.value) << c.field;
  }
}

// Fields are trimmed before parsing. 65535 stored into the 16-bit key becomes -1, and a field of
// "-" gives -1.
TEST(ParseHistoryLine, FillsTheEntry) {
  std::string line = " 65535 ,4294967295, 7,-, name.tbl ";
  cal::HistoryEntry entry{};
  ASSERT_EQ(cal::ParseHistoryLine(line.data(), static_cast<uint16_t>(line.size()), entry), 0);
  EXPECT_EQ(entry.historyKey, -1);
  EXPECT_EQ(entry.identity1, -1);
  EXPECT_EQ(entry.identity2, 7);
  EXPECT_EQ(entry.identity3, -1);
  EXPECT_STREQ(entry.name, "name.tbl");
  EXPECT_TRUE(entry.usable);
}

// Only the field count and the numbers make a line malformed; a name that cannot be a file
// of the working directory leaves an entry that is read but never used.
TEST(ParseHistoryLine, UnusableNamesKeepTheLine) {
  // Each of these names keeps the line well-formed and its numbers parsed, but the entry is marked
  // unusable and its name is emptied: blank names, names with a path part, ".." and a 16-character
  // name.
  for (const char* name : {"", "  ", "../x.tbl", "a\\b.tbl", "..", "abcdefghijklmnop"}) {
    std::string line = std::string("7,1,2,3,") + name;
    cal::HistoryEntry entry{};
    ASSERT_EQ(cal::ParseHistoryLine(line.data(), static_cast<uint16_t>(line.size()), entry), 0)
        << name;
    EXPECT_FALSE(entry.usable) << name;
    EXPECT_EQ(entry.identity3, 3) << name;
    EXPECT_STREQ(entry.name, "") << name;
  }
}

// Files of this shape are histories of some stem and key: their entries own names, and no
// working name is ever one of them.
TEST(FileNames, HistoryFileShape) {
  struct Case {
    const char* name;
    bool history;
  };
  // The shape is any stem, then three to five digits, then ".ini" in any letter case; a space in
  // the stem is allowed. Two or six digits, a letter among the digits, another extension or extra
  // text after ".ini" do not match.
  for (const Case& c :
       {Case{"qxhis007.ini", true}, Case{"other32767.INI", true}, Case{"OTHER1234.Ini", true},
        Case{"ab cd000.ini", true}, Case{"qxhis07.ini", false}, Case{"qxhis123456.ini", false},
        Case{"qxhis0a7.ini", false}, Case{"qxhis007.tbl", false}, Case{"qxhis007.ini.tmp", false},
        Case{"htab0001.tbl", false}}) {
    EXPECT_EQ(cal::IsHistoryFileName(c.name), c.history) << c.name;
  }
}

TEST(FileNames, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool plain;
  };
  for (const Case& c :
       {Case{"htab0001.tbl", true}, Case{"abcdefghijklmno", true}, Case{"a", true},
        Case{"abcdefghijklmnop", false}, Case{"", false}, Case{".", false}, Case{"..", false},
        Case{"a..b", false}, Case{"a/b", false}, Case{"a\\b", false}, Case{"c:b", false}}) {
    // The field is zero-filled and larger than WORK_NAME_SIZE, so even the 16-character name is
    // NUL-terminated. The check must therefore refuse it for its length, not for a missing NUL.
    // Names of 1 to 15 characters pass, unless they are "." or ".." or contain "..", '/', '\\' or
    // ':'.
    char field[cal::WORK_NAME_SIZE + 4] = {};
    std::memcpy(field, c.name, std::strlen(c.name));
    EXPECT_EQ(cal::IsPlainFileName(field, cal::WORK_NAME_SIZE), c.plain) << c.name;
  }
}

TEST(FileNames, VariablePosition) {
  struct Case {
    const char* name;
    int32_t position;
  };
  // The result is the index of the character just before the last dot: "htab0000.tbl" has its dot
  // at 8 and gives 7, and "a.b.c" gives 2. A leading dot or no dot gives -1.
  for (const Case& c : {Case{"htab0000.tbl", 7}, Case{"a.b.c", 2}, Case{"ab.", 1}, Case{".tbl", -1},
                        Case{"nodot", -1}}) {
    EXPECT_EQ(cal::VariablePosition(c.name), c.position) << c.name;
  }
  const char full[16] = {'h', 't', 'a', 'b', '0', '0', '0', '0',
                         '.', 't', 'b', 'l', 'x', 'x', 'x', 'x'};
  // The 16 bytes hold no NUL, so the name is not complete and the result is -1.
  EXPECT_EQ(cal::VariablePosition(full), -1);  // no NUL in 16 bytes
}

TEST(FileNames, HistoryFileName) {
  struct Case {
    int16_t key;
    const char* stem;
    int16_t status;
    const char* name;
  };
  // The key is zero-padded to at least three digits and printed in full up to 32767, then ".ini"
  // is added. A negative key, a stem containing '/' or "..", and a NUL among the stem's characters
  // are CALERR_UNSUPPORTED.
  const Case cases[] = {
      {0, "qxhis", CAL_OK, "qxhis000.ini"},       {7, "qxhis", CAL_OK, "qxhis007.ini"},
      {99, "qxhis", CAL_OK, "qxhis099.ini"},      {1234, "qxhis", CAL_OK, "qxhis1234.ini"},
      {32767, "qxhis", CAL_OK, "qxhis32767.ini"}, {-1, "qxhis", CALERR_UNSUPPORTED, ""},
      {7, "qx/is", CALERR_UNSUPPORTED, ""},       {7, "..his", CALERR_UNSUPPORTED, ""},
      {7, "qx\0is", CALERR_UNSUPPORTED, ""},
  };
  for (const Case& c : cases) {
    std::array<char, cal::WORK_NAME_SIZE> name{};
    const int16_t status =
        cal::MakeHistoryFileName(reinterpret_cast<const uint8_t*>(c.stem), c.key, name);
    EXPECT_EQ(status, c.status) << c.key;
    if (status == CAL_OK) {
      EXPECT_STREQ(name.data(), c.name);
    }
  }
}

TEST(FormatDecimal, Digits) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  // The buffer is pre-filled with '#', so the check proves the digits are NUL-terminated; the
  // returned value is the digit count. 100200 checks that inner zeros are kept.
  for (const Case& c : {Case{0, "0"}, Case{7, "7"}, Case{10, "10"}, Case{1000000000, "1000000000"},
                        Case{4294967295u, "4294967295"}, Case{100200, "100200"}}) {
    std::array<char, cal::DECIMAL_SIZE> buffer;
    buffer.fill('#');
    EXPECT_EQ(cal::FormatDecimal(buffer, c.value), static_cast<int16_t>(std::strlen(c.text)));
    EXPECT_STREQ(buffer.data(), c.text);
  }
}

TEST(FormatHistoryLine, UnsignedPatternsAndCrLf) {
  std::array<char, cal::HISTORY_LINE_SIZE> buffer;
  buffer.fill('#');
  // Each signed field is printed as its unsigned 32-bit pattern: -1 becomes 4294967295 and
  // INT32_MIN becomes 2147483648. The line ends in CRLF.
  const uint32_t length = cal::FormatHistoryLine(buffer, -1, -1, 0, INT32_MIN, "htab0001.tbl");
  const std::string expected = "4294967295,4294967295,0,2147483648,htab0001.tbl\r\n";
  EXPECT_EQ(std::string(buffer.data(), length), expected);
  // The rest of the buffer is zero-filled.
  for (size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\0') << i;

  // The longest line there can be.
  const uint32_t longest = cal::FormatHistoryLine(buffer, -1, -1, -1, -1, "abcdefghijklmno");
  // Four ten-digit numbers (40), four commas (4), a 15-character name (15) and CRLF (2) make 61.
  EXPECT_EQ(longest, 61u);

  std::array<char, 20> small{};
  // A 20-byte buffer cannot hold the line, and the result 0 reports that nothing was written.
  EXPECT_EQ(cal::FormatHistoryLine(small, 1, 2, 3, 4, "htab0001.tbl"), 0u);
}

// A line written and read back gives the same entry.
TEST(FormatHistoryLine, ReadsBack) {
  const int32_t values[] = {0, 1, -1, INT32_MIN, INT32_MAX, 123456789};
  for (int32_t v : values) {
    // Negating through unsigned arithmetic wraps INT32_MIN to itself, so the signed negation never
    // overflows.
    const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
    std::array<char, cal::HISTORY_LINE_SIZE> buffer{};
    const uint32_t length = cal::FormatHistoryLine(buffer, static_cast<int16_t>(v & 0x7FFF), v,
                                                   negated, v ^ 0x5555, "x.y");
    ASSERT_GT(length, 2u);
    // Replacing the CR with a NUL and passing the length without CRLF matches what SplitLines
    // hands to ParseHistoryLine.
    buffer[length - 2] = '\0';  // as the line splitting leaves it
    cal::HistoryEntry entry{};
    ASSERT_EQ(cal::ParseHistoryLine(buffer.data(), static_cast<uint16_t>(length - 2), entry), 0)
        << buffer.data();
    EXPECT_EQ(entry.historyKey, static_cast<int16_t>(v & 0x7FFF));
    EXPECT_EQ(entry.identity1, v);
    EXPECT_EQ(entry.identity2, negated);
    EXPECT_EQ(entry.identity3, v ^ 0x5555);
    EXPECT_STREQ(entry.name, "x.y");
  }
}

}  // namespace
