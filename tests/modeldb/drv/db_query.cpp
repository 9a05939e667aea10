/*
 * Helpers for reading answers as a host does. Int32s and Text decode answer bytes as little-endian
 * 32-bit values or as UTF-16 units. LeBytes encodes values the other way. DefaultDrvState builds
 * the default settings with overrides applied. HexBytes and Hex convert between spaced hex text
 * and bytes.
 */
#include "db_query.h"

#include <cstdio>

#include "byte_order.h"
#include "q770_model.h"

namespace dbtest {

std::vector<int32_t> Int32s(const Answer& answer) {
  std::vector<int32_t> values;
  // Trailing bytes that do not fill four are dropped; 10 bytes give 2 values.
  for (size_t i = 0; i + 4 <= answer.bytes.size(); i += 4) {
    values.push_back(static_cast<int32_t>(mpx::LoadLe32(&answer.bytes[i])));
  }
  return values;
}

std::string Text(const Answer& answer) {
  std::string text;
  for (size_t i = 0; i + 2 <= answer.bytes.size(); i += 2) {
    const uint32_t unit = answer.bytes[i] | (static_cast<uint32_t>(answer.bytes[i + 1]) << 8);
    // Only a zero unit in the last two bytes ends the text; a zero elsewhere is kept as a '\0'
    // character, and units of 0x80 or more become '?'.
    if (unit == 0 && i + 2 == answer.bytes.size()) break;  // the terminating NUL
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return text;
}

std::vector<uint8_t> LeBytes(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes(4 * values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    mpx::StoreLe32(&bytes[4 * i], static_cast<uint32_t>(values[i]));
  }
  return bytes;
}

HostState DefaultDrvState(const std::map<uint32_t, int32_t>& overrides) {
  HostState s;
  s.stringCount = 0;
  s.settings = {{q770::kEngine, 3},  {q770::kGrey, 0},   {q770::kMedia, 1},    {q770::kQuality, 4},
                {q770::kVariant, 1}, {q770::kInkSet, 7}, {q770::kPaperSize, 9}};
  // An override replaces a default or adds a setting not in the defaults.
  for (const auto& [k, v] : overrides) s.settings[k] = v;
  return s;
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  unsigned value = 0;
  int digits = 0;
  for (char ch : hex) {
    int nibble = -1;
    if (ch >= '0' && ch <= '9') nibble = ch - '0';
    if (ch >= 'A' && ch <= 'F') nibble = ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') nibble = ch - 'a' + 10;
    // Any non-hex character, such as a space, is skipped, and a final odd digit is dropped; "1B 2"
    // gives just 1B.
    if (nibble < 0) continue;
    value = value * 16 + static_cast<unsigned>(nibble);
    if (++digits == 2) {
      bytes.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Four bytes hold " XX" plus the NUL that snprintf writes.
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += piece;
  }
  return text;
}

}  // namespace dbtest
