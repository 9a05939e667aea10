/*
 * Reads and writes the history text without touching a file: it builds and checks the names of
 * history, temporary and working files, splits a text buffer in place into at most 128 lines and
 * each line into five trimmed fields, parses those into entries, and formats an entry back into a
 * CR LF line. SplitLines must run before SplitFields, since the NULs it writes over line ends are
 * what stop the field walk and TrimBlanks at a line's end. Numbers are written as their unsigned
 * 32-bit pattern and read back modulo 2^32, so negative values survive the round trip.
 */
#include "history_text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "calibration.h"

namespace cal {

namespace {

constexpr char BLANK = ' ';
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr std::string_view HISTORY_EXTENSION = ".ini";
constexpr int16_t HISTORY_KEY_DIGITS = 3;       // the key is padded with "0" to three digits
constexpr uint32_t HISTORY_KEY_MAX_DIGITS = 5;  // 32767

bool IsPathSignificant(char c) { return c == '/' || c == '\\' || c == ':'; }

uint32_t NameLength(const char* name) {
  return static_cast<uint32_t>(strnlen(name, WORK_NAME_SIZE));
}

}  // namespace

// ---- Names ------------------------------------------------------------------------------------

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The limit is the smaller of capacity and WORK_NAME_SIZE, and the length must stay below it so
// that a NUL lies inside; a name filling the whole limit is refused. Any "..", even inside as in
// "a..b", is refused.
bool IsPlainFileName(const char* name, uint32_t capacity) {
  const uint32_t limit = capacity < WORK_NAME_SIZE ? capacity : WORK_NAME_SIZE;
  const uint32_t length = static_cast<uint32_t>(strnlen(name, limit));
  if (length == 0 || length >= limit) return false;
  const std::string_view text(name, length);
  if (text == "." || text.find("..") != std::string_view::npos) return false;
  for (char c : text) {
    if (IsPathSignificant(c)) return false;
  }
  return true;
}

bool ReadsBackFromHistory(const char* name) {
  const std::string_view text(name, NameLength(name));
  if (text.empty() || text.front() == BLANK || text.back() == BLANK) return false;
  return text.find_first_of(",\r\n") == std::string_view::npos;
}

// The name is zeroed first, so a refused build leaves it empty. With stem "abcde" and key 7,
// FormatDecimal gives "7", two zeros pad it, and the name is "abcde007.ini"; key 12345 gives
// "abcde12345.ini".
int16_t MakeHistoryFileName(const uint8_t* stem, int16_t historyKey,
                            std::span<char, WORK_NAME_SIZE> name) {
  std::fill(name.begin(), name.end(), '\0');
  // Through the unsigned cast a negative key would format as up to ten digits, more than the name
  // holds.
  if (historyKey < 0) return CALERR_UNSUPPORTED;
  std::array<char, DECIMAL_SIZE> digits{};
  const int16_t digitCount =
      FormatDecimal(digits, static_cast<uint32_t>(static_cast<int32_t>(historyKey)));
  uint32_t at = 0;
  for (uint32_t i = 0; i < HISTORY_STEM_SIZE; ++i) {
    const char c = static_cast<char>(stem[i]);
    // A NUL would cut the name short; the stem is five characters.
    if (c == '\0') return CALERR_UNSUPPORTED;
    name[at++] = c;
  }
  for (int16_t pad = digitCount; pad < HISTORY_KEY_DIGITS; ++pad) name[at++] = '0';
  for (int16_t i = 0; i < digitCount; ++i) name[at++] = digits[static_cast<size_t>(i)];
  for (char c : HISTORY_EXTENSION) name[at++] = c;
  // At most 5 + 5 + 4 = 14 characters for keys up to 32767.
  name[at] = '\0';
  // The stem bytes are copied unchecked, so a separator or ".." in them is only caught here.
  return IsPlainFileName(name.data(), WORK_NAME_SIZE) ? CAL_OK : CALERR_UNSUPPORTED;
}

// Lengths run from 5 + 3 + 4 = 12 to 5 + 5 + 4 = 14. For "abcde0042.INI" the four bytes between
// stem and suffix are digits and ".INI" lowers to ".ini", so it passes. The stem bytes need only
// be non-NUL.
bool IsHistoryFileName(const char* name) {
  const uint32_t length = NameLength(name);
  const uint32_t suffix = static_cast<uint32_t>(HISTORY_EXTENSION.size());
  if (length < HISTORY_STEM_SIZE + HISTORY_KEY_DIGITS + suffix ||
      length > HISTORY_STEM_SIZE + HISTORY_KEY_MAX_DIGITS + suffix) {
    return false;
  }
  for (uint32_t i = 0; i < HISTORY_STEM_SIZE; ++i) {
    if (name[i] == '\0') return false;
  }
  for (uint32_t i = HISTORY_STEM_SIZE; i < length - suffix; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  for (uint32_t i = 0; i < suffix; ++i) {
    if (LowerAscii(name[length - suffix + i]) != HISTORY_EXTENSION[i]) return false;
  }
  return true;
}

// For "tbl.dat" the last dot is at 3 and the result is 2, the "l". A dot at index 0 or no dot
// gives -1.
int32_t VariablePosition(const char* baseName) {
  const uint32_t length = NameLength(baseName);
  if (length >= WORK_NAME_SIZE) return -1;
  int32_t lastDot = -1;
  for (uint32_t i = 0; i < length; ++i) {
    if (baseName[i] == '.') lastDot = static_cast<int32_t>(i);
  }
  return lastDot >= 1 ? lastDot - 1 : -1;
}

// The zero fill supplies the NUL after the suffix; the name part is at most WORK_NAME_SIZE bytes,
// as NameLength bounds it.
void MakeTemporaryName(const char* name, std::span<char, FILE_NAME_SIZE> temporary) {
  std::fill(temporary.begin(), temporary.end(), '\0');
  const uint32_t length = NameLength(name);
  std::memcpy(temporary.data(), name, length);
  std::memcpy(temporary.data() + length, TEMPORARY_SUFFIX.data(), TEMPORARY_SUFFIX.size());
}

// LowerAscii never turns a letter into NUL, so equal lowered bytes with one NUL mean both names
// end there. Sixteen equal bytes without a NUL also count as equal.
bool NamesEqualIgnoringCase(const char* left, const char* right) {
  for (uint32_t i = 0; i < WORK_NAME_SIZE; ++i) {
    if (LowerAscii(left[i]) != LowerAscii(right[i])) return false;
    if (left[i] == '\0') return true;
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------------------------

void SplitLines(char* text, uint32_t length, LineList& lines) {
  lines.count = 0;
  lines.tailUnread = false;
  for (HistoryLine& line : lines.lines) line = HistoryLine{};
  // Bytes past HISTORY_TEXT_LIMIT are never walked; the check after the loop marks them as an
  // unread tail.
  const uint32_t walked = length < HISTORY_TEXT_LIMIT ? length : HISTORY_TEXT_LIMIT;
  uint32_t lineStart = 0;
  bool inLine = false;
  for (uint32_t i = 0; i < walked; ++i) {
    const char c = text[i];
    // In "\r\n" the LF finds no open line, so it records nothing; empty lines are skipped this
    // way.
    if (c != CR && c != LF && c != '\0') {
      if (!inLine) {
        inLine = true;
        lineStart = i;
      }
      continue;
    }
    if (inLine) {
      lines.lines[static_cast<size_t>(lines.count)] =
          HistoryLine{text + lineStart, static_cast<uint16_t>(i - lineStart)};
      ++lines.count;
      inLine = false;
    }
    if (c == '\0') {
      // The text ends here; an appended line would follow the NUL unread.
      lines.tailUnread = lines.count < MAX_HISTORY_LINES;
      return;
    }
    // The NUL written over the line end is what SplitFields and TrimBlanks stop at.
    text[i] = '\0';
    // Returning right after the 128th line keeps the store above inside the array.
    if (lines.count == MAX_HISTORY_LINES) return;
  }
  // In "1,2,3,4,a\r\n5,6" the line "5,6" has no end, so only one line is recorded and the tail is
  // marked unread.
  if (inLine || length > walked) lines.tailUnread = true;
}

// Only 0x20 counts as blank; tabs stay. A field of blanks alone becomes empty.
char* TrimBlanks(char* field) {
  while (*field == BLANK) ++field;
  size_t end = std::strlen(field);
  while (end > 0 && field[end - 1] == BLANK) field[--end] = '\0';
  return field;
}

// "1, 2,3,4, a" gives the five fields "1", "2", "3", "4" and "a". Fewer than four commas still
// return 0; ParseHistoryLine rejects the short count. Success is 0 rather than CAL_OK.
int16_t SplitFields(char* start, uint16_t length, std::span<char*, HISTORY_FIELD_COUNT> fields,
                    int16_t& count) {
  for (char*& field : fields) field = nullptr;
  fields[0] = start;
  count = 1;
  for (uint16_t i = 0; i < length && start[i] != '\0'; ++i) {
    if (start[i] != ',') continue;
    if (count == HISTORY_FIELD_COUNT) return HISTORY_MALFORMED;
    start[i] = '\0';
    fields[static_cast<size_t>(count)] = start + i + 1;
    ++count;
  }
  for (int16_t f = 0; f < count; ++f) {
    fields[static_cast<size_t>(f)] = TrimBlanks(fields[static_cast<size_t>(f)]);
  }
  return 0;
}

// The minus test comes before the digit test for each byte, so "-5" and "5-" both give -1, while
// "x-" is malformed. "4294967297" wraps to 1.
int16_t ParseDecimal(const char* field, int32_t& value) {
  uint32_t accumulated = 0;
  for (const char* p = field; *p != '\0'; ++p) {
    if (*p == '-') {
      value = -1;
      return 0;
    }
    if (*p < '0' || *p > '9') return HISTORY_MALFORMED;
    accumulated = accumulated * 10u + static_cast<uint32_t>(*p - '0');
  }
  value = static_cast<int32_t>(accumulated);
  return 0;
}

int16_t ParseHistoryLine(char* start, uint16_t length, HistoryEntry& entry) {
  std::array<char*, HISTORY_FIELD_COUNT> fields{};
  int16_t count = 0;
  if (SplitFields(start, length, fields, count) != 0 || count != HISTORY_FIELD_COUNT) {
    return HISTORY_MALFORMED;
  }
  std::array<int32_t, 4> numbers{};
  for (uint32_t f = 0; f < numbers.size(); ++f) {
    if (ParseDecimal(fields[f], numbers[f]) != 0) return HISTORY_MALFORMED;
  }
  // Only the low 16 bits are kept: 65537 gives 1, and 4294967295, as a key of -1 is written, gives
  // -1 back.
  entry.historyKey = static_cast<int16_t>(static_cast<uint16_t>(numbers[0] & 0xFFFF));
  entry.identity1 = numbers[1];
  entry.identity2 = numbers[2];
  entry.identity3 = numbers[3];
  std::memset(entry.name, 0, sizeof entry.name);
  // The name becomes a file of the working directory: one that would leave it, or would not
  // fit, is kept out of every use, but does not cost the other lines their entries.
  const char* name = fields[4];
  entry.usable = IsPlainFileName(name, WORK_NAME_SIZE);
  // IsPlainFileName with WORK_NAME_SIZE guarantees the name and its NUL fit entry.name.
  if (entry.usable) std::memcpy(entry.name, name, std::strlen(name) + 1);
  return 0;
}

// Each entry is constructed in place in raw memory; on a malformed line the entries before it are
// already filled.
int16_t ParseHistoryLines(const LineList& lines, std::span<HistoryEntry> entries) {
  const size_t count = std::min(entries.size(), static_cast<size_t>(lines.count));
  for (size_t i = 0; i < count; ++i) {
    HistoryEntry& entry = *new (&entries[i]) HistoryEntry{};
    if (ParseHistoryLine(lines.lines[i].start, lines.lines[i].length, entry) != 0) {
      return HISTORY_MALFORMED;
    }
    entry.sequence = static_cast<int16_t>(i + 1);
  }
  return CAL_OK;
}

// ---- Writing ----------------------------------------------------------------------------------

int16_t FormatDecimal(std::span<char, DECIMAL_SIZE> buffer, uint32_t value) {
  // For 305 the leading zero quotients are skipped until 3, then 0 and 5 follow: "305", three
  // digits. Zero still yields "0" because the last divisor always writes.
  static constexpr std::array<uint32_t, 10> DIVISORS = {
      1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  int16_t digits = 0;
  for (uint32_t divisor : DIVISORS) {
    const uint32_t quotient = value / divisor;
    value %= divisor;
    if (quotient != 0 || digits != 0 || divisor == 1) {
      buffer[static_cast<size_t>(digits)] = static_cast<char>('0' + quotient);
      ++digits;
    }
  }
  buffer[static_cast<size_t>(digits)] = '\0';
  return digits;
}

uint32_t FormatHistoryLine(std::span<char> buffer, int16_t historyKey, int32_t identity1,
                           int32_t identity2, int32_t identity3, const char* name) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::array<char, HISTORY_LINE_SIZE> line{};
  uint32_t at = 0;
  const std::array<int32_t, 4> numbers = {historyKey, identity1, identity2, identity3};
  for (int32_t number : numbers) {
    std::array<char, DECIMAL_SIZE> digits{};
    // An identity of -1 is written as "4294967295", and ParseDecimal's wrap turns it back into -1.
    const auto count = static_cast<uint32_t>(FormatDecimal(digits, static_cast<uint32_t>(number)));
    std::memcpy(line.data() + at, digits.data(), count);
    at += count;
    line[at++] = ',';
  }
  const uint32_t nameLength = NameLength(name);
  std::memcpy(line.data() + at, name, nameLength);
  at += nameLength;
  line[at++] = CR;
  line[at++] = LF;
  // Returning 0 unless at is below the buffer size leaves room for at least one zero after the
  // line, from the fill above.
  if (at >= buffer.size()) return 0;
  std::memcpy(buffer.data(), line.data(), at);
  return at;
}

}  // namespace cal
