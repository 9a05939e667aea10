/*
 * Converts between UTF-8 and UTF-16, parses signed decimal or hex integers, and renders bytes and
 * numbers as hex or escaped text for listings and markup. The functions keep no state, and the
 * parsers report any failure as nullopt rather than a partial result. ParseIntegerIn wraps
 * ParseInteger, and EscapeMarkup calls Utf8ToUtf16 only to test whether the whole input is
 * well-formed UTF-8.
 */
#include "text.h"

#include <cstdio>

namespace tools {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    uint32_t code = 0;
    size_t extra = 0;
    // The lead byte fixes the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a stray continuation byte or 0xF8 and above fails.
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1Fu;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0Fu;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07u;
      extra = 3;
    } else {
      return std::nullopt;
    }
    // The sequence needs indexes i+1 through i+extra, so i+extra must be below size.
    if (extra > 0 && i + extra >= text.size()) return std::nullopt;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      // Each continuation byte must be 10xxxxxx and adds six bits.
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // kMinimum, indexed by extra, rejects overlong forms: C0 80 decodes to 0 with extra 1, which
    // is below 0x80.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    // Above the BMP a surrogate pair is emitted: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
    // then 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // A pair is joined only when a high surrogate is directly followed by a low one; any other
    // surrogate unit becomes U+FFFD.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    // The UTF-8 length follows the value: below 0x80 one byte, below 0x800 two, below 0x10000
    // three, else four.
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint32_t base = 10;
  // Bare "0x" is not taken as a prefix, so it then fails on 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Empty input or a lone sign gives nullopt.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // The check comes before multiplying and keeps value*base+digit at most INT64_MAX, so
    // "0x7FFFFFFFFFFFFFFF" parses, "0x8000000000000000" gives nullopt, and the lowest result is
    // -INT64_MAX.
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  const auto magnitude = static_cast<int64_t>(value);
  return negative ? -magnitude : magnitude;
}

std::optional<int64_t> ParseIntegerIn(std::string_view text, int64_t low, int64_t high) {
  const std::optional<int64_t> value = ParseInteger(text);
  // Bounds are inclusive, and an out-of-range value looks the same to the caller as unparseable
  // text.
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::string HexBytes(std::span<const uint8_t> bytes, std::string_view separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    // High nibble first: byte 0x1B gives "1B".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string HexNumber(uint64_t value, int digits) {
  char buffer[24];
  // The value is zero-padded to at least digits and never truncated: HexNumber(0x1007, 2) gives
  // "0x1007".
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

std::string PrintableText(std::span<const uint8_t> bytes) {
  std::string out;
  for (const uint8_t b : bytes) {
    // Backslash is doubled so that a literal "\x0A" cannot be confused with the escape for byte
    // 0x0A.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
      out += buffer;
    }
  }
  return out;
}

std::string EscapeMarkup(std::string_view text) {
  // This is decided once for the whole string, so one ill-formed byte anywhere turns every byte
  // from 0x80 up into '?'.
  const bool utf8 = Utf8ToUtf16(text).has_value();
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (byte >= 0x80 && !utf8) {
          out.push_back('?');
        } else if (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace tools
