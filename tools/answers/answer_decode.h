// Model database answers decoded as the tools show them: what an answer's bytes are (its
// shape, from the leaf that answers it), and the answer as text lines: 32-bit values, UTF-16
// text, printer commands split and named field by field, item records, the selector record
// or a printable-area record. mpxq, dbc diff and the golden listing's test all decode here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "modeldb.h"
#include "printer_commands.h"
#include "query_env.h"

namespace answers {

enum class AnswerShape : uint8_t {
  Values,          // 32-bit little-endian values
  Text,            // UTF-16 text with its NUL
  Commands,        // printer command bytes
  ItemRecords,     // 20-byte item records
  SelectorRecord,  // the 192-byte record of key 4126
  PrintableArea,   // four 32-bit values: left offset, width, top offset, length
};

struct ShapeInfo {
  AnswerShape shape;
  std::string source;  // what decided it: "SignedBytes leaf", "command sequence", ...
};

// The shape of a key's answer in `env`'s image for the context, from the leaf that answers
// it (or the Drv key's list kind; `drv`: the key is asked as a Drv key). Values when nothing
// tells.
ShapeInfo ClassifyAnswer(const mdb::QueryEnv& env, bool drv, uint16_t key,
                         const QueryContext& context);

const char* ShapeName(AnswerShape shape);

// A status of the query functions, in words.
std::string StatusName(int32_t status);

// Little-endian 32-bit value i of an answer, and all of them.
int32_t AnswerValue(const std::vector<uint8_t>& answer, size_t index);
std::vector<int32_t> AnswerValues(const std::vector<uint8_t>& answer);

// An item list's records; the marked one has mark (field 4) not 0.
struct ItemRecord {
  int32_t id, value, completion1, completion2, mark;
};
std::vector<ItemRecord> ItemRecords(const std::vector<uint8_t>& answer);

std::string DecodeText(const std::vector<uint8_t>& answer);

// The four values of a printable-area record, in order.
inline constexpr const char* kPrintableAreaFields[] = {"left offset", "printable width",
                                                       "top offset", "printable length"};

// The table file named in the selector record's row of table 1; empty when none.
std::string SelectorTableFileName(const std::vector<uint8_t>& answer);

// The decoded answer as text lines, each starting with two spaces.
std::string AnswerListing(const ShapeInfo& shape, const std::vector<uint8_t>& answer);

// Printer commands as an indented listing; each line starts with `indent`.
std::string ListCommands(const std::vector<PrinterCommand>& commands, const std::string& indent);

}  // namespace answers
