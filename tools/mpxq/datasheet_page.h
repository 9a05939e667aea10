// The datasheet as one self-contained HTML page: its style inline, no script, nothing fetched
// (plots are inline SVG). Every text is escaped; the same sheet gives the same bytes.
#pragma once

#include <string>

#include "datasheet.h"

namespace mpxq {

std::string DatasheetPage(const Datasheet& sheet, const std::string& modelName);

}  // namespace mpxq
