#include "curve_plot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "text.h"

namespace tools {

namespace {

// Six tones apart in hue and lightness that colour-blind viewers can tell apart too (after
// Okabe and Ito), the yellow and pink darkened to read as thin lines on white.
constexpr std::array<const char*, 6> kInkColours = {"#0072B2", "#C0609A", "#C98B00",
                                                    "#009E73", "#D55E00", "#56B4E9"};
constexpr const char* kOtherInkColour = "#7F7F7F";
constexpr const char* kBeforeDashes = "6,4";
constexpr const char* kStyleSwatchColour = "#444444";
constexpr const char* kAxisColour = "#333333";
constexpr const char* kGridColour = "#E4E4E4";
constexpr const char* kLabelColour = "#333333";

// Geometry in SVG user units (pixels at 100%).
constexpr double kMargin = 16;
constexpr double kMinWidth = 640;
constexpr double kTitleBaseline = 28;
constexpr double kTitleFontSize = 16;
constexpr double kLegendTop = 42;  // the first legend row's top
constexpr double kLegendRowHeight = 20;
constexpr double kLegendFontSize = 12;
constexpr double kLegendSwatch = 26;
constexpr double kLegendGap = 20;  // between two entries of a row
constexpr double kGridGap = 10;    // between the legend and the first row of panels
constexpr size_t kPanelsPerRow = 3;
constexpr double kCellWidth = 320;
constexpr double kCellHeight = 262;
// A panel's plot area inside its cell: room on the left for the value labels and the
// rotated axis title, below for the input labels and the axis title.
constexpr double kPlotLeft = 62;
constexpr double kPlotTop = 28;
constexpr double kPlotWidth = 242;
constexpr double kPlotHeight = 186;
// Above the highest value (or the full-scale line), room for the full-scale line's label.
constexpr double kHeadroom = 16;
constexpr double kTickFontSize = 10;
constexpr double kMinTickSpacing = 13;  // value labels closer than this would overlap
constexpr std::array<uint32_t, 5> kInputTicks = {0, 64, 128, 192, 255};

// One decimal is finer than a screen pixel; a whole number drops its ".0".
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text == "-0" ? "0" : text;
}

// A sans-serif character is about 0.58 em wide on average; enough to keep text apart.
double TextWidth(const std::string& text, double fontSize) {
  return static_cast<double>(text.size()) * fontSize * 0.58;
}

std::string Line(const std::string& cssClass, double x1, double y1, double x2, double y2,
                 const std::string& stroke, const std::string& extra = "") {
  return "<line" + (cssClass.empty() ? "" : " class=\"" + cssClass + "\"") + " x1=\"" + Number(x1) +
         "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\" stroke=\"" + stroke + "\"" + extra + "/>";
}

std::string Text(const std::string& cssClass, double x, double y, const std::string& text,
                 const std::string& extra = "") {
  return "<text class=\"" + cssClass + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" +
         extra + ">" + EscapeMarkup(text) + "</text>";
}

std::string StyleClass(CurveStyle style) {
  switch (style) {
    case CurveStyle::Before:
      return "curve before";
    case CurveStyle::After:
      return "curve after";
    case CurveStyle::Plain:
      break;
  }
  return "curve";
}

// The value axis every panel shares: from 0 to the full scale or the highest value, whichever
// is higher, with the headroom above it.
struct ValueAxis {
  double top;  // the value drawn kHeadroom below the plot area's top
  std::vector<uint32_t> ticks;
};

ValueAxis SharedValueAxis(const CurvePlot& plot) {
  uint32_t highest = kCurveFullScale;
  for (const PlotPanel& panel : plot.panels) {
    for (const PlotCurve& curve : panel.curves)
      highest =
          std::max<uint32_t>(highest, *std::max_element(curve.values.begin(), curve.values.end()));
  }
  // Steps of a quarter of the 12-bit range, doubled until at most five steps fill the axis;
  // above the full scale the axis ends on a step, so its top is labelled.
  uint32_t step = 1024;
  while (highest / step >= 5) step *= 2;
  const uint32_t top = highest == kCurveFullScale ? highest : (highest + step - 1) / step * step;
  ValueAxis axis{static_cast<double>(top), {}};
  const double pixelsPerUnit = (kPlotHeight - kHeadroom) / axis.top;
  const auto apart = [pixelsPerUnit](uint32_t a, uint32_t b) {
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) * pixelsPerUnit >=
           kMinTickSpacing;
  };
  axis.ticks.push_back(0);
  if (apart(kCurveFullScale, 0)) axis.ticks.push_back(kCurveFullScale);
  for (uint32_t value = step; value <= top; value += step) {
    if (apart(value, kCurveFullScale)) axis.ticks.push_back(value);
  }
  std::sort(axis.ticks.begin(), axis.ticks.end());
  return axis;
}

struct LegendEntry {
  std::string attribute;  // data-ink="0" or data-style="before"
  std::string text;
  std::string stroke;
  bool dashed;
};

std::vector<LegendEntry> LegendEntries(const CurvePlot& plot) {
  std::set<int32_t> inks;
  std::set<CurveStyle> styles;
  for (const PlotPanel& panel : plot.panels) {
    for (const PlotCurve& curve : panel.curves) {
      inks.insert(curve.inkPosition);
      styles.insert(curve.style);
    }
  }
  std::vector<LegendEntry> entries;
  for (const int32_t ink : inks) {
    entries.push_back({"data-ink=\"" + std::to_string(ink) + "\"", "ink " + std::to_string(ink),
                       InkColour(ink), false});
  }
  if (styles.count(CurveStyle::Before) != 0)
    entries.push_back({"data-style=\"before\"", "before (dashed)", kStyleSwatchColour, true});
  if (styles.count(CurveStyle::After) != 0)
    entries.push_back({"data-style=\"after\"", "after (solid)", kStyleSwatchColour, false});
  return entries;
}

// Entries flow left to right and wrap at the plot's width; returns the rows used.
size_t AppendLegend(const std::vector<LegendEntry>& entries, double width, std::string* svg) {
  *svg += "  <g class=\"legend\" font-size=\"" + Number(kLegendFontSize) + "\" fill=\"" +
          kLabelColour + "\">\n";
  double x = kMargin;
  size_t row = 0;
  for (const LegendEntry& entry : entries) {
    const double entryWidth = kLegendSwatch + 6 + TextWidth(entry.text, kLegendFontSize);
    if (x > kMargin && x + entryWidth > width - kMargin) {
      x = kMargin;
      ++row;
    }
    const double middle = kLegendTop + kLegendRowHeight * (static_cast<double>(row) + 0.5);
    *svg +=
        "    <g class=\"legend-entry\" " + entry.attribute + ">" +
        Line("", x, middle, x + kLegendSwatch, middle, entry.stroke,
             std::string(" stroke-width=\"2.5\"") +
                 (entry.dashed ? " stroke-dasharray=\"" + std::string(kBeforeDashes) + "\"" : "")) +
        Text("legend-label", x + kLegendSwatch + 6, middle + 4, entry.text) + "</g>\n";
    x += entryWidth + kLegendGap;
  }
  *svg += "  </g>\n";
  return entries.empty() ? 0 : row + 1;
}

void AppendPanel(const PlotPanel& panel, const ValueAxis& axis, double cellLeft, double cellTop,
                 std::string* svg) {
  const double left = cellLeft + kPlotLeft;
  const double right = left + kPlotWidth;
  const double top = cellTop + kPlotTop;
  const double bottom = top + kPlotHeight;
  const auto x = [left](double input) { return left + input / (kCurveEntries - 1) * kPlotWidth; };
  const auto y = [bottom, &axis](double value) {
    return bottom - value / axis.top * (kPlotHeight - kHeadroom);
  };
  const std::string table = std::to_string(panel.tableId);
  *svg += "  <g class=\"panel\" data-table=\"" + table + "\">\n";
  *svg +=
      "    " +
      Text("panel-title", left, cellTop + 16, panel.title,
           " font-size=\"13\" font-weight=\"bold\" fill=\"" + std::string(kLabelColour) + "\"") +
      "\n";

  // Grid lines at every tick, then the axes and the full-scale line over them.
  *svg += "    <g class=\"grid\">\n";
  for (const uint32_t input : kInputTicks)
    *svg += "      " + Line("", x(input), top, x(input), bottom, kGridColour) + "\n";
  for (const uint32_t value : axis.ticks)
    *svg += "      " + Line("", left, y(value), right, y(value), kGridColour) + "\n";
  *svg += "    </g>\n";
  *svg += "    " + Line("x-axis", left, bottom, right, bottom, kAxisColour) + "\n";
  *svg += "    " + Line("y-axis", left, top, left, bottom, kAxisColour) + "\n";
  *svg += "    " +
          Line("full-scale", left, y(kCurveFullScale), right, y(kCurveFullScale), kAxisColour,
               " stroke-width=\"1.2\"") +
          "\n";
  *svg += "    " +
          Text("full-scale-label", left + 4, y(kCurveFullScale) - 4,
               std::to_string(kCurveFullScale) + " = 12-bit full scale",
               // A white outline keeps it readable over curves above the full scale.
               " font-size=\"10\" fill=\"" + std::string(kLabelColour) +
                   "\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"") +
          "\n";

  // Tick labels and axis titles.
  *svg += "    <g class=\"ticks\" font-size=\"" + Number(kTickFontSize) + "\" fill=\"" +
          kLabelColour + "\">\n";
  for (const uint32_t input : kInputTicks) {
    *svg +=
        "      " +
        Text("x-tick", x(input), bottom + 14, std::to_string(input), " text-anchor=\"middle\"") +
        "\n";
  }
  for (const uint32_t value : axis.ticks) {
    *svg +=
        "      " +
        Text("y-tick", left - 6, y(value) + 3.5, std::to_string(value), " text-anchor=\"end\"") +
        "\n";
  }
  *svg += "    </g>\n";
  const std::string titleAttributes =
      " font-size=\"11\" text-anchor=\"middle\" fill=\"" + std::string(kLabelColour) + "\"";
  *svg +=
      "    " + Text("axis-title", (left + right) / 2, bottom + 30, "input", titleAttributes) + "\n";
  const double middle = (top + bottom) / 2;
  const double titleX = cellLeft + 14;
  *svg += "    " +
          Text("axis-title", titleX, middle, "curve value",
               titleAttributes + " transform=\"rotate(-90 " + Number(titleX) + " " +
                   Number(middle) + ")\"") +
          "\n";

  // The curves: every Before curve first, so the solid curves lie over the dashed ones.
  *svg += "    <g class=\"curves\" fill=\"none\" stroke-width=\"1.6\" stroke-linejoin=\"round\">\n";
  for (const bool beforePass : {true, false}) {
    for (const PlotCurve& curve : panel.curves) {
      if ((curve.style == CurveStyle::Before) != beforePass) continue;
      std::string d;
      for (uint32_t i = 0; i < kCurveEntries; ++i)
        d += (i == 0 ? "M" : " L") + Number(x(i)) + "," + Number(y(curve.values[i]));
      const std::string ink = std::to_string(curve.inkPosition);
      std::string tooltip = panel.title + ", ink " + ink;
      if (curve.style != CurveStyle::Plain)
        tooltip += curve.style == CurveStyle::Before ? ", before" : ", after";
      *svg += "      <path class=\"" + StyleClass(curve.style) + "\" data-ink=\"" + ink +
              "\" data-table=\"" + table + "\" stroke=\"" + InkColour(curve.inkPosition) + "\"" +
              (curve.style == CurveStyle::Before
                   ? " stroke-dasharray=\"" + std::string(kBeforeDashes) + "\""
                   : "") +
              " d=\"" + d + "\"><title>" + EscapeMarkup(tooltip) + "</title></path>\n";
    }
  }
  *svg += "    </g>\n  </g>\n";
}

}  // namespace

std::string InkColour(int32_t inkPosition) {
  if (inkPosition < 0 || static_cast<size_t>(inkPosition) >= kInkColours.size())
    return kOtherInkColour;
  return kInkColours[static_cast<size_t>(inkPosition)];
}

std::string CurvePlotSvgElement(const CurvePlot& plot) {
  const size_t columns = std::clamp<size_t>(plot.panels.size(), 1, kPanelsPerRow);
  const size_t rows = (plot.panels.size() + kPanelsPerRow - 1) / kPanelsPerRow;
  const double width = std::max({kMinWidth, 2 * kMargin + static_cast<double>(columns) * kCellWidth,
                                 2 * kMargin + TextWidth(plot.title, kTitleFontSize)});

  std::string body;
  const size_t legendRows = AppendLegend(LegendEntries(plot), width, &body);
  const double gridTop = kLegendTop + kLegendRowHeight * static_cast<double>(legendRows) + kGridGap;
  if (plot.panels.empty()) {
    body += "  " +
            Text("no-curves", kMargin, gridTop + 20, "no curves to show",
                 " font-size=\"13\" fill=\"" + std::string(kLabelColour) + "\"") +
            "\n";
  }
  const ValueAxis axis = SharedValueAxis(plot);
  for (size_t p = 0; p < plot.panels.size(); ++p) {
    AppendPanel(plot.panels[p], axis, kMargin + kCellWidth * static_cast<double>(p % columns),
                gridTop + kCellHeight * static_cast<double>(p / columns), &body);
  }
  const double height = gridTop + (rows == 0 ? 40 : kCellHeight * static_cast<double>(rows));

  const std::string title = EscapeMarkup(plot.title);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"curve-plot\" width=\"" +
                    Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
                    Number(width) + " " + Number(height) + "\" role=\"img\" aria-label=\"" + title +
                    "\" font-family=\"sans-serif\">\n";
  svg += "  <title>" + title + "</title>\n";
  svg += "  <rect width=\"" + Number(width) + "\" height=\"" + Number(height) +
         "\" fill=\"white\"/>\n";
  svg +=
      "  " +
      Text("plot-title", kMargin, kTitleBaseline, plot.title,
           " font-size=\"" + Number(kTitleFontSize) + "\" font-weight=\"bold\" fill=\"#222222\"") +
      "\n";
  svg += body;
  svg += "</svg>\n";
  return svg;
}

std::string CurvePlotSvgDocument(const CurvePlot& plot) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + CurvePlotSvgElement(plot);
}

}  // namespace tools
