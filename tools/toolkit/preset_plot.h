// The calibration module's preset curves as plot panels, for every tool that draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "curve_plot.h"
#include "presets.h"

namespace tools {

// The preset curves of a table at one adjustment level, one curve per ink position, under
// the given title; nullopt when the level selects no curve.
std::optional<PlotPanel> PresetPanel(const cal::PresetGroup& group, int16_t level,
                                     const std::string& title);

}  // namespace tools
