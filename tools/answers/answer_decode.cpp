/*
 * Turns a model database query answer into readable text. ClassifyAnswer picks an AnswerShape for
 * a key, first from the Drv key lists and then from the type of the leaf that the lookup finds for
 * the context. AnswerListing then dispatches on that shape to the decoder for values, text,
 * commands, item records, the selector record or a printable area. The byte readers all take
 * little-endian units and skip a trailing partial unit. ListCommands formats commands already
 * split by SplitCommands.
 */
#include "answer_decode.h"

#include <algorithm>
#include <cstdio>

#include "byte_order.h"
#include "computed_codes.h"
#include "drv_keys.h"
#include "evaluator.h"
#include "node_type_names.h"
#include "text.h"

namespace answers {

namespace {

// Linear search over drv::kItemListKeys. A Drv key listed there is decoded as item records before
// any leaf lookup is tried.
bool IsItemListKey(uint16_t key) {
  return std::find(std::begin(drv::kItemListKeys), std::end(drv::kItemListKeys), key) !=
         std::end(drv::kItemListKeys);
}

}  // namespace

const char* ShapeName(AnswerShape shape) {
  switch (shape) {
    case AnswerShape::Values:
      return "values";
    case AnswerShape::Text:
      return "text";
    case AnswerShape::Commands:
      return "commands";
    case AnswerShape::ItemRecords:
      return "item records";
    case AnswerShape::SelectorRecord:
      return "selector record";
    case AnswerShape::PrintableArea:
      return "printable area";
  }
  // Reached only when shape holds a value outside the enumerators, for example one cast from a
  // stray byte. It falls back to the default shape's name.
  return "values";
}

ShapeInfo ClassifyAnswer(const mdb::QueryEnv& env, bool drv, uint16_t key,
                         const QueryContext& context) {
  // Drv keys are tested against the fixed key lists first, so an item-list, sequence or selector
  // key never reaches the leaf lookup. Keys of other categories always go to the lookup.
  if (drv) {
    if (IsItemListKey(key)) return {AnswerShape::ItemRecords, "item list"};
    if (key >= drv::kFirstSequenceKey && key <= drv::kLastSequenceKey) {
      return {AnswerShape::Commands, "command sequence"};
    }
    if (key == drv::kSelectorKey) return {AnswerShape::SelectorRecord, "selector key"};
  }
  mdb::DbNode leaf{};
  // A key with no leaf for this context still gets a shape, Values, so callers can list whatever
  // bytes came back.
  if (mdb::LookupKey(env, key, &context, &leaf) != MPX_OK) {
    return {AnswerShape::Values, "no leaf found"};
  }
  const uint32_t type = mdb::NodeTypeCode(leaf);
  // Built before the switch because the WideText, Bytes and default cases all report it as the
  // source.
  const std::string source = std::string(mdb::NodeTypeName(type, "node")) + " leaf";
  switch (static_cast<mdb::NodeType>(type)) {
    case mdb::NodeType::WideText:
      return {AnswerShape::Text, source};
    case mdb::NodeType::Bytes:
      return {AnswerShape::Commands, source};
    case mdb::NodeType::Computed: {
      // For a Computed leaf the node's count field holds the sub-code, and the sub-code decides
      // the shape. The order of tests matters: the printable-area codes and
      // kComputedUserPaperLengthDots are checked before the catch-all, which sends
      // kComputedPageFormat and every code above kComputedUserPaperLengthDots to Commands.
      const uint32_t subCode = mdb::NodeCount(leaf);
      const std::string computed = "Computed leaf, sub-code " + std::to_string(subCode);
      if (subCode == mdb::kComputedUserPrintableArea ||
          subCode == mdb::kComputedPaperPrintableArea) {
        return {AnswerShape::PrintableArea, computed};
      }
      if (subCode == mdb::kComputedUserPaperLengthDots) return {AnswerShape::Values, computed};
      if (subCode == mdb::kComputedPageFormat || subCode > mdb::kComputedUserPaperLengthDots) {
        return {AnswerShape::Commands, computed};
      }
      // Any other sub-code not above kComputedUserPaperLengthDots answers plain values.
      return {AnswerShape::Values, computed};
    }
    default:
      return {AnswerShape::Values, source};
  }
}

std::string StatusName(int32_t status) {
  switch (status) {
    case MPX_OK:
      return "ok";
    case MPX_NO_ANSWER:
      return "no answer";
    case MPX_BUFFER_TOO_SMALL:
      return "buffer too small";
    case MPX_KEY_NOT_FOUND:
      return "key not in the directory";
    case MPX_ERR_DATABASE:
      return "malformed database or resource failure";
    case MPX_ERR_STRINGS:
      return "context strings missing or too few";
    case MPX_ERR_SETTINGS:
      return "settings missing or too short";
    case MPX_ERR_CONTEXT:
      return "no context, or no printer handle where one is needed";
    default:
      return "unknown status";
  }
}

// No bounds check is made here. The caller must keep 4 * index + 3 below answer.size(), as
// AnswerValues does.
int32_t AnswerValue(const std::vector<uint8_t>& answer, size_t index) {
  return static_cast<int32_t>(mpx::LoadLe32(&answer[4 * index]));
}

std::vector<int32_t> AnswerValues(const std::vector<uint8_t>& answer) {
  std::vector<int32_t> values;
  // Takes only whole 4-byte values, so 1 to 3 trailing bytes are dropped: a 10-byte answer gives
  // two values.
  for (size_t i = 0; 4 * i + 3 < answer.size(); ++i) values.push_back(AnswerValue(answer, i));
  return values;
}

std::vector<ItemRecord> ItemRecords(const std::vector<uint8_t>& answer) {
  std::vector<ItemRecord> records;
  // One record for each full kItemRecordSize bytes of the answer, read as five consecutive 32-bit
  // values starting at value 5 * r. A short trailing record is left out.
  for (size_t r = 0; (r + 1) * drv::kItemRecordSize <= answer.size(); ++r) {
    const size_t base = r * 5;
    records.push_back({AnswerValue(answer, base), AnswerValue(answer, base + 1),
                       AnswerValue(answer, base + 2), AnswerValue(answer, base + 3),
                       AnswerValue(answer, base + 4)});
  }
  return records;
}

std::string DecodeText(const std::vector<uint8_t>& answer) {
  std::u16string text;
  // Reads little-endian UTF-16 units up to the first NUL unit or the end of the answer, and an odd
  // last byte is ignored. Example: bytes 41 00 42 00 00 00 give "AB".
  for (size_t i = 0; i + 1 < answer.size(); i += 2) {
    const auto unit = static_cast<char16_t>(mpx::LoadLe16(&answer[i]));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return tools::Utf16ToUtf8(text);
}

namespace {

std::string ValuesText(const std::vector<int32_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

// Bytes 28-47 of a row of selector row table 1 hold the table file's name.
constexpr size_t kRowFileNameOffset = 28;
constexpr size_t kRowFileNameSize = 20;

// Reads at most kRowFileNameSize bytes from kRowFileNameOffset, stopping at a NUL or at the end of
// a shorter answer. Any byte outside printable ASCII (0x20 to 0x7E) discards the whole name, and
// AnswerListing takes the empty result as no name.
std::string SelectorTableFileName(const std::vector<uint8_t>& answer) {
  std::string name;
  for (size_t i = kRowFileNameOffset;
       i < kRowFileNameOffset + kRowFileNameSize && i < answer.size(); ++i) {
    if (answer[i] == 0) break;
    if (answer[i] < 0x20 || answer[i] >= 0x7F) return "";
    name.push_back(static_cast<char>(answer[i]));
  }
  return name;
}

std::string AnswerListing(const ShapeInfo& shape, const std::vector<uint8_t>& answer) {
  std::string out;
  char buffer[160];
  switch (shape.shape) {
    case AnswerShape::Values:
      out = "  " + ValuesText(AnswerValues(answer)) + "\n";
      break;
    case AnswerShape::Text:
      out = "  \"" + DecodeText(answer) + "\"\n";
      break;
    case AnswerShape::Commands:
      out = ListCommands(SplitCommands(answer), "  ");
      break;
    case AnswerShape::PrintableArea: {
      const std::vector<int32_t> values = AnswerValues(answer);
      // Only as many values as there are field names are listed, so extra values are not shown.
      // Each value is also printed divided by 100 as millimetres: 21000 shows as 210.00 mm.
      for (size_t i = 0; i < values.size() && i < std::size(kPrintableAreaFields); ++i) {
        std::snprintf(buffer, sizeof buffer, "  %-17s %7d (%.2f mm)\n", kPrintableAreaFields[i],
                      values[i], values[i] / 100.0);
        out += buffer;
      }
      break;
    }
    case AnswerShape::ItemRecords: {
      // The header's columns line up with the field widths of the snprintf below. A record with a
      // non-zero mark gets a trailing marker.
      out = "        id      value  completion1  completion2   mark\n";
      for (const ItemRecord& r : ItemRecords(answer)) {
        std::snprintf(buffer, sizeof buffer, "  %8d %10d %12d %12d %6d%s\n", r.id, r.value,
                      r.completion1, r.completion2, r.mark, r.mark != 0 ? "  <- marked" : "");
        out += buffer;
      }
      break;
    }
    case AnswerShape::SelectorRecord: {
      size_t offset = 0;
      // Walks the rows in kSelectorRowSizes order, each row starting where the previous one ended.
      // A short answer stops the walk, and the last row is clamped to the bytes left, so no
      // subspan runs past the end.
      for (size_t t = 0; t < std::size(drv::kSelectorRowSizes) && offset < answer.size(); ++t) {
        const size_t n = std::min<size_t>(drv::kSelectorRowSizes[t], answer.size() - offset);
        std::snprintf(buffer, sizeof buffer, "  row of table %zu (%zu bytes at %zu):\n", t + 1, n,
                      offset);
        out += buffer;
        // Hex dump of the row, 16 bytes per line, with the last line holding the remainder.
        for (size_t i = 0; i < n; i += 16) {
          out +=
              "    " +
              tools::HexBytes(std::span(answer).subspan(offset + i, std::min<size_t>(16, n - i))) +
              "\n";
        }
        offset += n;
      }
      // Appended after the rows only when a printable name was found at the row-1 offset.
      if (const std::string name = SelectorTableFileName(answer); !name.empty()) {
        out += "  table file named in the row of table 1: " + name + "\n";
      }
      break;
    }
  }
  return out;
}

std::string ListCommands(const std::vector<PrinterCommand>& commands, const std::string& indent) {
  constexpr size_t kHexPerLine = 16;
  std::string out;
  char buffer[160];
  for (const PrinterCommand& command : commands) {
    // Each command gets one heading line: its offset, mnemonic, optional name, byte count, and a
    // note when the command was cut short.
    std::snprintf(buffer, sizeof buffer, "%s+%-4u %-8s %s%s(%zu byte%s)%s\n", indent.c_str(),
                  command.offset, command.mnemonic.c_str(), command.name.c_str(),
                  command.name.empty() ? "" : " ", command.bytes.size(),
                  command.bytes.size() == 1 ? "" : "s", command.truncated ? ", cut short" : "");
    out += buffer;
    const std::string pad = indent + "      ";
    // A command-language block shows its lead-in bytes; its lines follow as text.
    size_t hexBytes = command.bytes.size();
    // A command with text lines that is not a data block shows only its first 7 bytes in hex. A
    // data block with lines shows no hex at all, and every other command shows all its bytes.
    if (!command.lines.empty() && command.mnemonic != "data") hexBytes = 7;
    if (command.mnemonic == "data" && !command.lines.empty()) hexBytes = 0;
    for (size_t i = 0; i < hexBytes; i += kHexPerLine) {
      const size_t n = hexBytes - i < kHexPerLine ? hexBytes - i : kHexPerLine;
      out += pad + tools::HexBytes(std::span(command.bytes).subspan(i, n)) + "\n";
    }
    // Decoded fields follow the hex, one per line with name, value, unit and note. After them come
    // the command's text lines, each marked with "| ".
    for (const CommandField& field : command.fields) {
      std::snprintf(buffer, sizeof buffer, "%s%-26s %8lld %-8s%s\n", pad.c_str(),
                    field.name.c_str(), static_cast<long long>(field.value), field.unit.c_str(),
                    field.note.c_str());
      out += buffer;
    }
    for (const std::string& line : command.lines) out += pad + "| " + line + "\n";
  }
  return out;
}

}  // namespace answers
