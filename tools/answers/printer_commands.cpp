/*
 * Splits printer command bytes into a list of entries, one per command or data run. SplitCommands
 * walks the bytes and picks a form by the byte after each ESC: ESC @, a length-prefixed ESC ( or
 * ESC [ command, or an unknown two-byte command. A run of other bytes becomes one data entry.
 * Length-prefixed commands are named through kKinds, and they are decoded by DecodeField only when
 * their parameter length matches the kind's. An ESC [ K with parameters 00 1F also takes in the
 * text lines after it, which BlockLinesEnd gathers and BlockProblem checks. Each entry keeps the
 * bytes from its offset to the next entry's, so the entries laid end to end give back the input.
 */
#include "printer_commands.h"

#include <cstdio>
#include <string_view>

#include "byte_order.h"
#include "text.h"

namespace answers {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kLineFeed = 0x0A;
// ESC ( x and ESC [ x carry a 2-byte little-endian parameter length after the letter.
constexpr size_t kLengthPrefixedHeader = 5;
// A block counts as whole only when its first line equals the start line and its last line equals
// the end line, byte for byte.
constexpr std::string_view kBlockStartLine = "QXLSTART";
constexpr std::string_view kBlockEndLine = "QXLEND";

// Chooses what DecodeField adds: Sixtieths and Dots give a unit and millimetres, Dpi gives only a
// unit, Hex gives a two-digit hex note.
enum class Unit : uint8_t { None, Sixtieths, Dots, Dpi, Hex };

// Offsets include the 5-byte header, so offset 5 is the first parameter byte. Every field must end
// within the header plus the kind's parameterLength; for the page format, the last field ends at
// 47 + 4 = 51 = 5 + 46.
struct FieldSpec {
  uint32_t offset;  // from the command's first byte
  uint32_t size;    // 1, 2 or 4, big-endian
  bool isSigned;
  const char* name;
  Unit unit;
};

// The page-format command: lengths in sixtieths and in dots of 1/600 inch.
constexpr FieldSpec kPageFormatFields[] = {
    {5, 2, false, "printable length", Unit::Sixtieths},
    {7, 2, false, "reserved", Unit::None},
    {9, 2, false, "printable width", Unit::Sixtieths},
    {11, 2, false, "left shift", Unit::None},
    {13, 2, false, "reserved", Unit::None},
    {15, 4, false, "resolution of the lengths", Unit::Dpi},
    {19, 4, true, "left offset", Unit::Dots},
    {23, 4, true, "top offset", Unit::Dots},
    {27, 4, true, "printable width", Unit::Dots},
    {31, 4, true, "printable length", Unit::Dots},
    {35, 4, false, "reserved", Unit::None},
    {39, 4, false, "reserved", Unit::None},
    {43, 4, true, "paper width", Unit::Dots},
    {47, 4, true, "paper length", Unit::Dots},
};
constexpr FieldSpec kPrintModeFields[] = {
    {5, 1, false, "mode", Unit::Hex},
    {6, 1, false, "media code", Unit::Hex},
    {7, 1, false, "quality code", Unit::None},
};
constexpr FieldSpec kResolutionFields[] = {
    {5, 2, false, "horizontal", Unit::Dpi},
    {7, 2, false, "vertical", Unit::Dpi},
};
constexpr FieldSpec kMediaFields[] = {
    {5, 1, false, "first parameter", Unit::Hex},
    {6, 1, false, "media byte", Unit::Hex},
};
// The flag byte at offset 11 also gets its bits spelled out, because DecodeField tests for letter
// '$' together with this offset.
constexpr FieldSpec kOptionFlagsFields[] = {
    {5, 1, false, "first parameter", Unit::Hex},
    {6, 1, false, "second parameter", Unit::Hex},
    {7, 1, false, "bit 23 of setting 79", Unit::None},
    {8, 2, false, "low 16 bits of setting 80", Unit::None},
    {10, 1, false, "reserved", Unit::None},
    {11, 1, false, "flag byte", Unit::Hex},
};

// A kind with null fields, such as '(' 't', names its command but decodes no field.
struct CommandKind {
  uint8_t introducer;  // '(' or '['
  uint8_t letter;
  const char* name;
  uint16_t parameterLength;  // the fields apply only to this length
  const FieldSpec* fields;
  size_t fieldCount;
};

// N is deduced from the field array, so fieldCount always equals the table's length.
template <size_t N>
constexpr CommandKind Kind(uint8_t introducer, uint8_t letter, const char* name, uint16_t length,
                           const FieldSpec (&fields)[N]) {
  return {introducer, letter, name, length, fields, N};
}

// Every kind listed uses '(' as its introducer. ESC [ commands get no name from this table; the
// command-language lead-in is recognised separately in SplitCommands.
constexpr CommandKind kKinds[] = {
    Kind('(', 'p', "page format", 46, kPageFormatFields),
    Kind('(', 'c', "print mode", 3, kPrintModeFields),
    Kind('(', 'd', "resolution", 4, kResolutionFields),
    Kind('(', 'l', "media", 2, kMediaFields),
    Kind('(', '$', "option flags", 7, kOptionFlagsFields),
    {'(', 't', "print-mode parameters", 0, nullptr, 0},
};

// Returns null for an unlisted pair, and the command's name then stays empty.
const CommandKind* FindKind(uint8_t introducer, uint8_t letter) {
  for (const CommandKind& kind : kKinds) {
    if (kind.introducer == introducer && kind.letter == letter) return &kind;
  }
  return nullptr;
}

std::string Millimetres(double mm) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f mm", mm);
  return buffer;
}

// Only bits 0x01, 0x10 and 0x40 are read; 0x51 gives all three texts joined by commas, and 0x00
// gives "no flag set".
std::string FlagByteMeaning(uint8_t flags) {
  std::string note;
  const auto add = [&note](const char* text) {
    if (!note.empty()) note += ", ";
    note += text;
  };
  if ((flags & 0x01u) != 0) add("bits 20 and 22 of setting 79 equal");
  if ((flags & 0x10u) != 0) add("bit 22 set");
  if ((flags & 0x40u) != 0) add("bit 21 set");
  return note.empty() ? "no flag set" : note;
}

// Bytes are gathered most significant first. Only 4-byte signed fields are reinterpreted, so
// 0xFFFFFFF6 becomes -10, while 1- and 2-byte fields stay unsigned. The caller passes the whole
// command with the field inside it.
CommandField DecodeField(std::span<const uint8_t> command, const FieldSpec& spec, char letter) {
  uint32_t raw = 0;
  for (uint32_t i = 0; i < spec.size; ++i) raw = raw << 8 | command[spec.offset + i];
  int64_t value = raw;
  if (spec.isSigned && spec.size == 4) value = static_cast<int32_t>(raw);
  CommandField field{spec.name, value, "", ""};
  switch (spec.unit) {
    case Unit::Sixtieths:
      field.unit = "1/60 in";
      // 60 sixtieths give 25.40 mm.
      field.note = Millimetres(static_cast<double>(value) * 25.4 / 60.0);
      break;
    case Unit::Dots:
      field.unit = "dots";
      // Dots are 1/600 inch, so 4800 dots give 203.20 mm.
      field.note = Millimetres(static_cast<double>(value) * 25.4 / 600.0);
      break;
    case Unit::Dpi:
      field.unit = "dpi";
      break;
    case Unit::Hex:
      field.note = tools::HexNumber(static_cast<uint64_t>(value), 2);
      break;
    case Unit::None:
      break;
  }
  if (letter == '$' && spec.offset == 11)
    field.note += " (" + FlagByteMeaning(static_cast<uint8_t>(raw)) + ")";
  return field;
}

// Single control bytes a printer takes outside any command.
const char* ControlByteName(uint8_t b) {
  switch (b) {
    case 0x0C:
      return "form feed";
    case 0x0D:
      return "carriage return";
    case 0x0A:
      return "line feed";
    default:
      return nullptr;
  }
}

// Carriage return and tab are not text, so a run holding either one gets neither the "text" name
// nor lines.
bool IsTextByte(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == kLineFeed; }

// Lines of text ended by line feeds; a last line without one is kept as it is.
std::vector<std::string> TextLines(std::span<const uint8_t> text) {
  std::vector<std::string> lines;
  std::string line;
  for (const uint8_t b : text) {
    if (b == kLineFeed) {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A command-language block's lines follow its lead-in up to the end line, the next command
// or the end of the bytes. *unterminated tells whether a line lacks its line feed.
size_t BlockLinesEnd(std::span<const uint8_t> bytes, size_t start, std::vector<std::string>* lines,
                     bool* unterminated) {
  size_t at = start;
  *unterminated = false;
  // Stops at an ESC without consuming it, so the next entry begins at that command.
  while (at < bytes.size() && bytes[at] != kEsc) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != kLineFeed && bytes[end] != kEsc) ++end;
    const std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
    lines->push_back(line);
    const bool fed = end < bytes.size() && bytes[end] == kLineFeed;
    if (!fed) *unterminated = true;
    at = fed ? end + 1 : end;
    // Lines after the end line are left for the next entries, which treat them as data.
    if (line == kBlockEndLine) break;
  }
  return at;
}

// What keeps a command-language block from being one the printer reads whole, or empty.
std::string BlockProblem(const std::vector<std::string>& lines, bool unterminated) {
  if (lines.empty() || lines.front() != kBlockStartLine)
    return "command-language block without its start line";
  if (lines.back() != kBlockEndLine) return "command-language block without its end line";
  if (unterminated) return "command-language line without its line feed";
  return "";
}

}  // namespace

std::vector<PrinterCommand> SplitCommands(std::span<const uint8_t> bytes) {
  std::vector<PrinterCommand> commands;
  size_t at = 0;
  while (at < bytes.size()) {
    PrinterCommand command;
    command.offset = static_cast<uint32_t>(at);
    size_t end = at;
    // The run stretches up to the next ESC and is always flagged as a problem, even when it gets a
    // name.
    if (bytes[at] != kEsc) {
      while (end < bytes.size() && bytes[end] != kEsc) ++end;
      command.mnemonic = "data";
      command.problem = "bytes outside any command";
      const std::span<const uint8_t> run = bytes.subspan(at, end - at);
      bool text = true;
      for (const uint8_t b : run) text = text && IsTextByte(b);
      // The control-byte test comes first, so a lone line feed is named "line feed" rather than
      // text.
      if (run.size() == 1 && ControlByteName(run[0]) != nullptr) {
        command.name = ControlByteName(run[0]);
      } else if (text) {
        command.name = "text";
        command.lines = TextLines(run);
      }
    } else if (at + 1 >= bytes.size()) {
      command.mnemonic = "ESC";
      command.truncated = true;
      command.problem = "cut short";
      end = at + 1;
    } else if (bytes[at + 1] == '@') {
      command.mnemonic = "ESC @";
      command.name = "initialise";
      end = at + 2;
    } else if (bytes[at + 1] == '(' || bytes[at + 1] == '[') {
      const uint8_t introducer = bytes[at + 1];
      // The header needs ESC, introducer, letter and two length bytes; with fewer, the rest of the
      // input becomes one truncated entry.
      if (at + kLengthPrefixedHeader > bytes.size()) {
        command.mnemonic = std::string("ESC ") + static_cast<char>(introducer);
        command.truncated = true;
        command.problem = "cut short";
        end = bytes.size();
      } else {
        const uint8_t letter = bytes[at + 2];
        // Bytes 2E 00 give 46, the page-format length.
        const uint16_t length = mpx::LoadLe16(&bytes[at + 3]);
        command.mnemonic = std::string("ESC ") + static_cast<char>(introducer) + " " +
                           (IsTextByte(letter) ? std::string(1, static_cast<char>(letter))
                                               : tools::HexNumber(letter, 2));
        end = at + kLengthPrefixedHeader + length;
        // A declared length running past the input is clamped, and parameters hold only the bytes
        // that are present.
        if (end > bytes.size()) {
          command.truncated = true;
          command.problem = "cut short";
          end = bytes.size();
        }
        command.parameters.assign(
            bytes.begin() + static_cast<std::ptrdiff_t>(at + kLengthPrefixedHeader),
            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        const CommandKind* kind = FindKind(introducer, letter);
        if (kind != nullptr) {
          command.name = kind->name;
          // A command of a known kind but a different length, such as ESC ( p with length 44, is
          // named but gets no fields.
          if (!command.truncated && kind->fields != nullptr && length == kind->parameterLength) {
            const std::span<const uint8_t> whole = bytes.subspan(at, end - at);
            for (size_t f = 0; f < kind->fieldCount; ++f) {
              command.fields.push_back(
                  DecodeField(whole, kind->fields[f], static_cast<char>(letter)));
            }
          }
        }
        // ESC [ K with the parameters 00 1F leads in a command-language block.
        if (introducer == '[' && letter == 'K' && !command.truncated && length == 2 &&
            command.parameters[0] == 0x00 && command.parameters[1] == 0x1F) {
          command.name = "command-language block";
          bool unterminated = false;
          // The block's lines join this entry, and end moves past the last line consumed.
          end = BlockLinesEnd(bytes, end, &command.lines, &unterminated);
          if (command.lines.empty() || command.lines.back() != kBlockEndLine) {
            command.name += " (no end line)";
          }
          command.problem = BlockProblem(command.lines, unterminated);
        }
      }
    } else {
      // No parameters are read here, so any parameter bytes that follow become a separate data
      // run.
      command.mnemonic = "ESC " + tools::HexNumber(bytes[at + 1], 2);
      command.problem = "unknown command";
      end = at + 2;
    }
    command.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
    commands.push_back(std::move(command));
    at = end;
  }
  return commands;
}

}  // namespace answers
