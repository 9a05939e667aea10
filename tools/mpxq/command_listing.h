// Decoded printer commands (printer_commands.h) as mpxq shows them.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "printer_commands.h"

namespace mpxq {

// The commands as an indented listing; each line starts with `indent`.
std::string ListCommands(const std::vector<PrinterCommand>& commands, const std::string& indent);
nlohmann::json CommandsJson(const std::vector<PrinterCommand>& commands);

}  // namespace mpxq
