/*
 * Builds a titled plot panel from a preset table at one level, with one plainly styled curve per
 * ink position in ascending order.
 */
#include "preset_plot.h"

namespace tools {

std::optional<PlotPanel> PresetPanel(const cal::PresetGroup& group, int16_t level,
                                     const std::string& title) {
  PlotPanel panel{title, group.tableId, {}};
  for (int16_t ink = 0; ink < static_cast<int16_t>(cal::PRESET_INKS); ++ink) {
    const cal::PresetCurve* preset = cal::FindPresetCurve(group, level, ink);
    // A single missing ink curve drops the whole panel, so a caller never gets a partial panel.
    if (preset == nullptr) return std::nullopt;
    panel.curves.push_back({ink, *preset, CurveStyle::Plain});
  }
  return panel;
}

}  // namespace tools
