// Decoded printer commands as mpxq shows them: an indented listing and JSON.
#include "command_listing.h"

#include <cstdio>

#include "text.h"

namespace mpxq {

// Each command becomes a header line, then hex rows of at most 16 bytes, then one aligned line per
// field, then its text lines prefixed "| "; detail lines are indented six spaces past `indent`.
std::string ListCommands(const std::vector<PrinterCommand>& commands, const std::string& indent) {
  constexpr size_t kHexPerLine = 16;
  std::string out;
  char buffer[160];
  for (const PrinterCommand& command : commands) {
    // For example, offset 12, mnemonic "ESC @", name "reset" and 2 bytes give "+12   ESC @
    // reset (2 bytes)"; an empty name drops the space before the parenthesis, and a single byte
    // drops the plural "s".
    std::snprintf(buffer, sizeof buffer, "%s+%-4u %-8s %s%s(%zu byte%s)%s\n", indent.c_str(),
                  command.offset, command.mnemonic.c_str(), command.name.c_str(),
                  command.name.empty() ? "" : " ", command.bytes.size(),
                  command.bytes.size() == 1 ? "" : "s", command.truncated ? ", cut short" : "");
    out += buffer;
    const std::string pad = indent + "      ";
    // A command-language block shows its lead-in bytes; its lines follow as text.
    size_t hexBytes = command.bytes.size();
    // A block with text lines shows only its first 7 bytes as hex, and a "data" command with lines
    // shows no hex at all, since its lines carry its content.
    if (!command.lines.empty() && command.mnemonic != "data") hexBytes = 7;
    if (command.mnemonic == "data" && !command.lines.empty()) hexBytes = 0;
    for (size_t i = 0; i < hexBytes; i += kHexPerLine) {
      // The last row takes what is left: 20 bytes give a row of 16 and a row of 4.
      const size_t n = hexBytes - i < kHexPerLine ? hexBytes - i : kHexPerLine;
      out += pad + tools::HexBytes(std::span(command.bytes).subspan(i, n)) + "\n";
    }
    for (const CommandField& field : command.fields) {
      // Field lines pad the name to 26 columns, right-align the value in 8 and pad the unit to 8,
      // so the values of one command line up.
      std::snprintf(buffer, sizeof buffer, "%s%-26s %8lld %-8s%s\n", pad.c_str(),
                    field.name.c_str(), static_cast<long long>(field.value), field.unit.c_str(),
                    field.note.c_str());
      out += buffer;
    }
    for (const std::string& line : command.lines) out += pad + "| " + line + "\n";
  }
  return out;
}

// Produces the same objects as command_json.cpp's CommandsJson: only "offset", "command", "name",
// "size" and "hex" are always present, the rest only when non-empty or set.
nlohmann::json CommandsJson(const std::vector<PrinterCommand>& commands) {
  nlohmann::json list = nlohmann::json::array();
  for (const PrinterCommand& command : commands) {
    nlohmann::json item = {{"offset", command.offset},
                           {"command", command.mnemonic},
                           {"name", command.name},
                           {"size", command.bytes.size()},
                           {"hex", tools::HexBytes(command.bytes, "")}};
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
