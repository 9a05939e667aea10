// Decoded printer commands (printer_commands.h) as mpxq's JSON; the text listing is
// answer_decode.h's ListCommands.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "printer_commands.h"

namespace mpxq {

nlohmann::json CommandsJson(const std::vector<answers::PrinterCommand>& commands);

}  // namespace mpxq
