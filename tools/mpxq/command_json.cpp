// Decoded printer commands as mpxq's JSON.
#include "command_json.h"

#include "text.h"

namespace mpxq {

using answers::CommandField;
using answers::PrinterCommand;

// Builds one object per command in input order; because `list` starts as an array, no commands
// give an empty JSON array rather than null.
nlohmann::json CommandsJson(const std::vector<PrinterCommand>& commands) {
  nlohmann::json list = nlohmann::json::array();
  for (const PrinterCommand& command : commands) {
    // "hex" always holds every byte of the command, even where the text listing shows only the
    // lead-in or none.
    nlohmann::json item = {{"offset", command.offset},
                           {"command", command.mnemonic},
                           {"name", command.name},
                           {"size", command.bytes.size()},
                           {"hex", tools::HexBytes(command.bytes, "")}};
    // The optional members appear only when they carry something, so readers must treat a missing
    // "truncated", "fields", "unit", "note" or "lines" as false or empty.
    if (command.truncated) item["truncated"] = true;
    if (!command.fields.empty()) {
      nlohmann::json fields = nlohmann::json::array();
      for (const CommandField& field : command.fields) {
        nlohmann::json f = {{"name", field.name}, {"value", field.value}};
        if (!field.unit.empty()) f["unit"] = field.unit;
        if (!field.note.empty()) f["note"] = field.note;
        fields.push_back(f);
      }
      item["fields"] = fields;
    }
    if (!command.lines.empty()) item["lines"] = command.lines;
    list.push_back(item);
  }
  return list;
}

}  // namespace mpxq
