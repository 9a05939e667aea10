// Curves for colour-management tools: a CGATS text file in the .cal layout (one column per
// ink, 256 rows, values scaled to 0-1). Plots come from the toolkit's curve_plot.h.
#pragma once

#include <string>
#include <vector>

#include "curve_plot.h"

namespace qxcal {

// Curves of one table, one column per curve in order. Each value is divided by fullScale and
// kept within 0-1.
std::string CurvesCgats(const std::vector<tools::PlotCurve>& curves, double fullScale,
                        const std::string& description);

}  // namespace qxcal
