// The printer's page geometry and its page-format command ESC ( p. The library computes the
// command of the user-defined paper size with this encoder, and the database compiler builds
// the stored commands of the standard sizes with it, so the two cannot drift apart.
//
// Lengths are in 0.01 mm; the command carries sixtieths of an inch and dots of 1/600 inch.
// The arithmetic is 32-bit with wrap-around, as the printer firmware expects it.
#pragma once

#include <array>
#include <cstdint>

#include "byte_order.h"

namespace mdb::page {

// Margins of every printable size (0.01 mm).
inline constexpr int32_t kLeftOffset = 340;
inline constexpr int32_t kTopOffset = 300;
inline constexpr int32_t kLeftRightMargins = 680;
inline constexpr int32_t kTopBottomMargins = 800;
inline constexpr int32_t kMaxPrintableWidth = 20320;  // 8 inches
inline constexpr int16_t kMaxPrintableWidthSixtieths = 480;

// Margin mode (Drv setting 52) 5 prints without top and bottom margins; borderless mode
// (setting 81) 1 without any margin.
inline constexpr int32_t kNoTopBottomMargins = 5;
inline constexpr int32_t kBorderless = 1;

// A borderless page is printed beyond the sheet: the bleed starts this far outside its top
// left corner and is this much wider and longer than the sheet; the inner area starts this
// far inside and is as much narrower and shorter.
inline constexpr int32_t kBleedOffset = 200;
inline constexpr int32_t kBleedExtraWidth = 500;
inline constexpr int32_t kBleedExtraLength = 700;

// (x * 600 + 2539) / 2540 with signed division: dots, rounded up for positive lengths.
constexpr int32_t DotsRoundedUp(int32_t x) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) * 600u + 2539u) / 2540;
}

// x * 600 / 2540 truncated toward zero: the dots of an offset.
constexpr int32_t DotsTruncated(int32_t x) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) * 600u) / 2540;
}

// The quotient of 6 * y by 254, rounded up, all unsigned.
constexpr uint32_t SixtiethsRoundedUp(int32_t y) {
  const uint32_t six = static_cast<uint32_t>(y) * 6u;
  return six / 254u + (six % 254u != 0 ? 1u : 0u);
}

// The fields of the command in the printer's units.
struct PageFormatFields {
  uint16_t printableLength60 = 0;  // sixtieths of an inch (0: borderless)
  uint16_t printableWidth60 = 0;
  uint16_t leftShift60 = 0;   // how far the left offset lies beyond kLeftOffset
  int32_t leftOffset600 = 0;  // dots of 1/600 inch
  int32_t topOffset600 = 0;
  int32_t printableWidth600 = 0;
  int32_t printableLength600 = 0;
  int32_t paperWidth600 = 0;
  int32_t paperLength600 = 0;
};

inline constexpr uint32_t kPageFormatSize = 51;
inline constexpr uint32_t kDotsPerInch = 600;

// ESC ( p, parameter length 46, then the fields most significant byte first.
constexpr std::array<uint8_t, kPageFormatSize> EncodePageFormat(const PageFormatFields& f) {
  std::array<uint8_t, kPageFormatSize> out{};
  out[0] = 0x1B;
  out[1] = 0x28;
  out[2] = 0x70;
  out[3] = kPageFormatSize - 5;
  mpx::StoreBe16(out.data() + 5, f.printableLength60);
  mpx::StoreBe16(out.data() + 9, f.printableWidth60);
  mpx::StoreBe16(out.data() + 11, f.leftShift60);
  mpx::StoreBe32(out.data() + 15, kDotsPerInch);
  mpx::StoreBe32(out.data() + 19, static_cast<uint32_t>(f.leftOffset600));
  mpx::StoreBe32(out.data() + 23, static_cast<uint32_t>(f.topOffset600));
  mpx::StoreBe32(out.data() + 27, static_cast<uint32_t>(f.printableWidth600));
  mpx::StoreBe32(out.data() + 31, static_cast<uint32_t>(f.printableLength600));
  mpx::StoreBe32(out.data() + 43, static_cast<uint32_t>(f.paperWidth600));
  mpx::StoreBe32(out.data() + 47, static_cast<uint32_t>(f.paperLength600));
  return out;
}

constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The command for a sheet of width x length printed with the printer's margins, or without
// its top and bottom margins: the printable area is the sheet less the margins, no wider
// than 8 inches; the offsets are those of every size, with `left` for the few sizes printed
// further in. The user-defined size and the standard sizes alike.
constexpr PageFormatFields FieldsOfSheet(int32_t width, int32_t length, bool fullLength,
                                         int32_t left = kLeftOffset) {
  PageFormatFields f;
  const int32_t printableLength = fullLength ? length : WrapSub(length, kTopBottomMargins);
  f.printableLength60 = static_cast<uint16_t>(SixtiethsRoundedUp(printableLength) & 0xFFFFu);
  auto width60 = static_cast<int16_t>(
      static_cast<uint16_t>(SixtiethsRoundedUp(WrapSub(width, kLeftRightMargins)) & 0xFFFFu));
  if (width60 > kMaxPrintableWidthSixtieths) width60 = kMaxPrintableWidthSixtieths;
  f.printableWidth60 = static_cast<uint16_t>(width60);
  int32_t printableWidth = WrapSub(width, kLeftRightMargins);
  if (printableWidth > kMaxPrintableWidth) printableWidth = kMaxPrintableWidth;
  f.leftShift60 = static_cast<uint16_t>(
      left > kLeftOffset ? static_cast<uint32_t>(left - kLeftOffset) * 6u / 254u : 0u);
  f.leftOffset600 = DotsTruncated(left);
  f.topOffset600 = DotsTruncated(kTopOffset);
  f.printableWidth600 = DotsRoundedUp(printableWidth);
  f.printableLength600 = DotsRoundedUp(printableLength);
  f.paperWidth600 = DotsRoundedUp(width);
  f.paperLength600 = DotsRoundedUp(length);
  return f;
}

// The command of a borderless page: no sixtieths, the bleed area and its offsets in dots.
constexpr PageFormatFields FieldsBorderless(int32_t paperWidth, int32_t paperLength) {
  PageFormatFields f;
  f.leftOffset600 = DotsTruncated(-kBleedOffset);
  f.topOffset600 = DotsTruncated(-kBleedOffset);
  f.printableWidth600 = DotsRoundedUp(paperWidth + kBleedExtraWidth);
  f.printableLength600 = DotsRoundedUp(paperLength + kBleedExtraLength);
  f.paperWidth600 = DotsRoundedUp(paperWidth);
  f.paperLength600 = DotsRoundedUp(paperLength);
  return f;
}

}  // namespace mdb::page
