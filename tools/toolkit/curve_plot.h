// Curve plots as small multiples: one panel per table, every panel on the same axes (input
// 0-255 across, curve value up, the 12-bit full scale marked), each curve in the colour of
// its ink, curves before a change dashed and after it solid, one legend for the whole plot.
// The same drawing comes as a standalone SVG file or as an <svg> element for an HTML page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A curve has one entry per input level 0-255; an entry's full scale is 12 bits.
inline constexpr uint32_t kCurveEntries = 256;
inline constexpr uint16_t kCurveFullScale = 4095;
using CurveValues = std::array<uint16_t, kCurveEntries>;

enum class CurveStyle : uint8_t {
  Plain,   // solid, without a legend entry
  Before,  // dashed: the curve before a change
  After,   // solid: the curve after a change
};

struct PlotCurve {
  int32_t inkPosition = 0;  // picks the colour (0-5; others are grey)
  CurveValues values{};
  CurveStyle style = CurveStyle::Plain;
};

struct PlotPanel {
  std::string title;  // e.g. "table 1304"
  int32_t tableId = 0;
  std::vector<PlotCurve> curves;  // drawn in order, every Before curve under the others
};

struct CurvePlot {
  std::string title;
  std::vector<PlotPanel> panels;  // laid out in rows of up to three
};

// The colour of an ink position, as "#rrggbb": the same in every panel of every plot.
std::string InkColour(int32_t inkPosition);

// The plot as an SVG file: an XML declaration, then the <svg> element.
std::string CurvePlotSvgDocument(const CurvePlot& plot);

// The plot as an <svg> element to place in an HTML page. It has no ids and no style sheet
// (colours and lines are attributes), so several plots can share one page.
std::string CurvePlotSvgElement(const CurvePlot& plot);

}  // namespace tools
