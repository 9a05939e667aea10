// Reads a curve plot back from its SVG text with a real XML parser (python's xml.dom), as
// JSON a test can look into: the root, the title, the legend, and each panel with its axes,
// full-scale line, tick labels and curves (each curve's points as [x, y] pairs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tooltest {

// A discarded JSON value when the text is not well-formed XML. The result holds:
//   root, title, ids (every id attribute), paths (every <path>),
//   legend: [{ink, style, text, stroke, dashes}],
//   panels: [{table, title, x_axis, y_axis, full_scale ([x1, y1, x2, y2]), full_scale_label,
//             x_ticks, y_ticks, axis_titles,
//             curves: [{class, ink, table, stroke, dashes, points}]}]
nlohmann::json ReadSvgPlot(const std::string& svgText);

// Checks that a curve's points are its values drawn on the panel's axes: point i lies at
// input i along the x axis, and a value v at v/4095 of the way from the x axis up to the
// full-scale line.
void ExpectPointsAreValues(const nlohmann::json& panel, const nlohmann::json& curve,
                           const std::vector<uint16_t>& values, const std::string& where);

}  // namespace tooltest
