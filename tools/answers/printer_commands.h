// The one decoder of printer command bytes, used by mpxq, dbc diff and the tests of the
// shipped database: the bytes split into commands, each named and, where its layout is known,
// decoded field by field (the page-format command with its units, the print-mode,
// resolution, media and option-flags commands, the lines of command-language blocks).
// The text listing is answer_decode.h's; JSON is mpxq's (command_json.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace answers {

struct CommandField {
  std::string name;
  int64_t value;
  std::string unit;  // "1/60 in", "dots", "dpi" or empty
  std::string note;  // the value in millimetres, a meaning, or empty
};

struct PrinterCommand {
  uint32_t offset = 0;         // in the bytes split
  std::vector<uint8_t> bytes;  // the whole command (or data run)
  std::string mnemonic;        // "ESC ( p", "ESC @", or "data"
  std::string name;            // what the command does, when known
  std::vector<uint8_t> parameters;
  std::vector<CommandField> fields;
  std::vector<std::string> lines;  // command-language block or text data
  bool truncated = false;          // the bytes end inside the command
  // Why a printer would not read this as one whole command (bytes outside any command, an
  // unknown or cut-short command, a command-language block without its start line, end
  // line or a line feed); empty when it would.
  std::string problem;
};

std::vector<PrinterCommand> SplitCommands(std::span<const uint8_t> bytes);

}  // namespace answers
