// The curve plot engine: panels, legend, colours, styles and axes read back from the SVG with
// a real XML parser, and each curve's points checked against its values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "curve_plot.h"
#include "svg_plot_reader.h"

namespace {

using nlohmann::json;
using tools::CurvePlot;
using tools::CurveStyle;
using tools::CurveValues;
using tools::PlotCurve;
using tools::PlotPanel;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A rising curve that differs for every table, ink and style, ending at or below `last`.
CurveValues Rising(int32_t table, int32_t ink, CurveStyle style, uint32_t last = 4095) {
  // Integer arithmetic: at i = 255 the numerator and denominator share the factor 255 * (255 +
  // bend), so that entry is exactly `last`. Every smaller i gives a fraction below one. With last
  // = 6000, i = 255 and bend at most 33, the product 436,050,000-odd stays inside uint32_t.
  CurveValues values{};
  // Example: table 1303, ink 5, After gives 1303 % 7 = 1, plus 15, plus 9, so bend = 25. Every
  // case here differs in at least one of these terms, so curves that share a panel draw apart.
  const uint32_t bend =
      static_cast<uint32_t>(table % 7 + ink * 3) + (style == CurveStyle::After ? 9 : 0);
  for (uint32_t i = 0; i < tools::kCurveEntries; ++i)
    values[i] = static_cast<uint16_t>(last * i * (255 + bend) / (255 * 255 + bend * i));
  return values;
}

// One panel to build: its table number and its curves in the order they are handed to the plot.
struct PanelCase {
  int32_t table;
  std::vector<std::pair<int32_t, CurveStyle>> curves;  // ink position and style
};

// Each panel is titled "table N", and each curve gets the Rising values for its own table, ink and
// style. With the default `last` of 4095, no value passes full scale unless a test replaces it
// afterwards.
CurvePlot MakePlot(const std::string& title, const std::vector<PanelCase>& panels) {
  CurvePlot plot{title, {}};
  for (const PanelCase& p : panels) {
    PlotPanel panel{"table " + std::to_string(p.table), p.table, {}};
    for (const auto& [ink, style] : p.curves)
      panel.curves.push_back({ink, Rising(p.table, ink, style), style});
    plot.panels.push_back(panel);
  }
  return plot;
}

// ExpectPointsAreValues takes a plain vector, so the fixed-size array is copied into one.
std::vector<uint16_t> Values(const CurveValues& values) { return {values.begin(), values.end()}; }

// The class attribute a curve's path must carry for each style; Plain has no second word.
std::string StyleClass(CurveStyle style) {
  return style == CurveStyle::Before  ? "curve before"
         : style == CurveStyle::After ? "curve after"
                                      : "curve";
}

// Each ink appears twice, Before then After, so the given order interleaves the two styles.
std::vector<std::pair<int32_t, CurveStyle>> BeforeAndAfter(std::vector<int32_t> inks) {
  std::vector<std::pair<int32_t, CurveStyle>> curves;
  for (const int32_t ink : inks) {
    curves.push_back({ink, CurveStyle::Before});
    curves.push_back({ink, CurveStyle::After});
  }
  return curves;
}

std::vector<std::pair<int32_t, CurveStyle>> Plain(std::vector<int32_t> inks) {
  std::vector<std::pair<int32_t, CurveStyle>> curves;
  for (const int32_t ink : inks) curves.push_back({ink, CurveStyle::Plain});
  return curves;
}

// `legend` is the exact sequence of legend texts expected, ink entries first and then any style
// entries.
struct LayoutCase {
  const char* name;
  std::vector<PanelCase> panels;
  std::vector<std::string> legend;
};

class CurvePlotLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Each panel carries its table's curves in the ink's colour and style, on axes every panel
// shares; one legend names the inks and styles the plot shows. Both forms alike.
TEST_P(CurvePlotLayoutTest, PanelsLegendColoursAndAxes) {
  const LayoutCase& c = GetParam();
  const CurvePlot plot = MakePlot("Curves & more", c.panels);
  const std::string element = tools::CurvePlotSvgElement(plot);
  const std::string document = tools::CurvePlotSvgDocument(plot);
  EXPECT_EQ(element.rfind("<svg ", 0), 0u) << "the element starts with <svg";
  EXPECT_EQ(element.find("<?xml"), std::string::npos) << "the element has no XML declaration";
  EXPECT_EQ(document, kDeclaration + element);
  EXPECT_EQ(tools::CurvePlotSvgElement(plot), element) << "the same plot gives the same bytes";

  // The test treats a discarded JSON value as SVG that did not parse.
  const json svg = tooltest::ReadSvgPlot(element);
  ASSERT_FALSE(svg.is_discarded());
  EXPECT_EQ(svg["root"], "svg");
  EXPECT_EQ(svg["title"], "Curves & more");
  EXPECT_TRUE(svg["ids"].empty()) << "no ids, so plots can share a page";

  std::vector<std::string> legendTexts;
  std::map<std::string, std::string> legendColour;  // by ink
  for (const json& entry : svg["legend"]) {
    legendTexts.push_back(entry["text"]);
    // Style entries such as "before (dashed)" have an empty ink, so only ink entries fill the
    // colour map.
    if (entry["ink"] != "") legendColour[entry["ink"].get<std::string>()] = entry["stroke"];
    EXPECT_EQ(entry["dashes"] != "", entry["style"] == "before")
        << entry["text"] << ": only the before swatch is dashed";
  }
  EXPECT_EQ(legendTexts, c.legend);

  // The paths count is checked against the number of curves, so axes, ticks and swatches must be
  // drawn without path elements.
  ASSERT_EQ(svg["panels"].size(), c.panels.size());
  size_t curveCount = 0;
  for (const PanelCase& p : c.panels) curveCount += p.curves.size();
  EXPECT_EQ(svg["paths"].get<size_t>(), curveCount) << "curves are the only paths";
  std::map<std::string, std::string> colourOfInk;
  // Every panel's geometry is compared against this first panel.
  const json& firstPanel = svg["panels"][0];
  for (size_t p = 0; p < c.panels.size(); ++p) {
    const PanelCase& expected = c.panels[p];
    const json& panel = svg["panels"][p];
    const std::string table = std::to_string(expected.table);
    EXPECT_EQ(panel["table"], table);
    EXPECT_EQ(panel["title"], "table " + table);
    // The same axes in every panel: the same length of x axis and height of full scale.
    for (const char* line : {"x_axis", "y_axis", "full_scale"}) {
      ASSERT_TRUE(panel[line].is_array()) << line;
      EXPECT_DOUBLE_EQ(panel[line][2].get<double>() - panel[line][0].get<double>(),
                       firstPanel[line][2].get<double>() - firstPanel[line][0].get<double>());
    }
    // The vertical distance from the x axis baseline to the full-scale line must match too; this
    // is the distance the high-values test expects to shrink.
    EXPECT_DOUBLE_EQ(
        panel["x_axis"][1].get<double>() - panel["full_scale"][1].get<double>(),
        firstPanel["x_axis"][1].get<double>() - firstPanel["full_scale"][1].get<double>());
    EXPECT_EQ(panel["full_scale_label"], "4095 = 12-bit full scale");
    EXPECT_EQ(panel["x_ticks"], json::array({"0", "64", "128", "192", "255"}));
    EXPECT_EQ(panel["y_ticks"], json::array({"0", "1024", "2048", "3072", "4095"}));
    EXPECT_EQ(panel["axis_titles"], json::array({"input", "curve value"}));

    // Curves: dashed ones first (drawn under the solid ones), else in the given order.
    std::vector<std::pair<int32_t, CurveStyle>> drawn;
    // Two passes, Before curves first and then the others, each keeping the given order.
    // BeforeAndAfter({0, 2, 5}) is expected to draw as 0b, 2b, 5b, 0a, 2a, 5a.
    for (const bool before : {true, false}) {
      for (const auto& curve : expected.curves)
        if ((curve.second == CurveStyle::Before) == before) drawn.push_back(curve);
    }
    ASSERT_EQ(panel["curves"].size(), drawn.size()) << "table " << table;
    for (size_t k = 0; k < drawn.size(); ++k) {
      const auto [ink, style] = drawn[k];
      const json& curve = panel["curves"][k];
      const std::string where = "table " + table + " ink " + std::to_string(ink);
      EXPECT_EQ(curve["table"], table) << where;
      EXPECT_EQ(curve["ink"], std::to_string(ink)) << where;
      EXPECT_EQ(curve["class"], StyleClass(style)) << where;
      EXPECT_EQ(curve["dashes"] != "", style == CurveStyle::Before) << where;
      EXPECT_EQ(curve["stroke"], tools::InkColour(ink)) << where;
      // operator[] yields an empty string for an ink missing from the legend, so a missing legend
      // entry fails here.
      EXPECT_EQ(curve["stroke"], legendColour[std::to_string(ink)]) << where;
      // emplace keeps the first colour seen for an ink, and each later panel is compared against
      // it.
      const std::string& known =
          colourOfInk.emplace(curve["ink"].get<std::string>(), curve["stroke"].get<std::string>())
              .first->second;
      EXPECT_EQ(known, curve["stroke"]) << where << ": one colour per ink in every panel";
      // The expected values are recomputed from the same arguments that MakePlot used.
      tooltest::ExpectPointsAreValues(panel, curve, Values(Rising(expected.table, ink, style)),
                                      where);
    }
  }
  // Inks 0-5 have colours of their own; any other ink is grey.
  std::set<std::string> inkColours;
  // Inks above 5 are skipped. If every ink up to 5 has a distinct colour, the set is as large as
  // the count.
  size_t inksOfTheTable = 0;
  for (const auto& [ink, colour] : colourOfInk) {
    if (std::stoi(ink) > 5) continue;
    inkColours.insert(colour);
    ++inksOfTheTable;
  }
  EXPECT_EQ(inkColours.size(), inksOfTheTable);

  // The file form reads back the same.
  EXPECT_EQ(tooltest::ReadSvgPlot(document), svg);
}

// Test names come from the case's name field. The third case has seven panels, one of them (1403)
// with no curves, and an ink 6 that falls outside the six own colours.
INSTANTIATE_TEST_SUITE_P(
    Plots, CurvePlotLayoutTest,
    ::testing::Values(LayoutCase{"OneTableSixInks",
                                 {{1302, Plain({0, 1, 2, 3, 4, 5})}},
                                 {"ink 0", "ink 1", "ink 2", "ink 3", "ink 4", "ink 5"}},
                      // The order of the inks differs from panel to panel; the colours do not.
                      LayoutCase{"FiveTablesBeforeAndAfter",
                                 {{1302, BeforeAndAfter({0, 2, 5})},
                                  {1303, BeforeAndAfter({5, 2, 0})},
                                  {1304, BeforeAndAfter({2})},
                                  {1308, BeforeAndAfter({0, 5})},
                                  {1309, BeforeAndAfter({5, 0, 2})}},
                                 {"ink 0", "ink 2", "ink 5", "before (dashed)", "after (solid)"}},
                      LayoutCase{"SevenTablesInThreeRowsWithASeventhInk",
                                 {{1201, Plain({0, 1, 2, 3})},
                                  {1302, Plain({3, 4})},
                                  {1303, Plain({5})},
                                  {1401, Plain({0, 1, 2, 3, 4, 5, 6})},
                                  {1402, Plain({6, 0})},
                                  {1403, {}},
                                  {1404, Plain({1})}},
                                 {"ink 0", "ink 1", "ink 2", "ink 3", "ink 4", "ink 5", "ink 6"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// Five one-curve panels: three in the first row and two in the second.
TEST(CurvePlotTest, PanelsLieInRowsOfThree) {
  const CurvePlot plot = MakePlot(
      "rows",
      {{1, Plain({0})}, {2, Plain({0})}, {3, Plain({0})}, {4, Plain({0})}, {5, Plain({0})}});
  const json svg = tooltest::ReadSvgPlot(tools::CurvePlotSvgElement(plot));
  ASSERT_EQ(svg["panels"].size(), 5u);
  std::vector<double> lefts;
  std::vector<double> bottoms;
  for (const json& panel : svg["panels"]) {
    // Coordinate 0 of the x axis is its left end, and coordinate 1 its baseline height.
    lefts.push_back(panel["x_axis"][0]);
    bottoms.push_back(panel["x_axis"][1]);
  }
  EXPECT_LT(lefts[0], lefts[1]);
  EXPECT_LT(lefts[1], lefts[2]);
  EXPECT_EQ(bottoms[1], bottoms[0]);
  EXPECT_EQ(bottoms[2], bottoms[0]);
  EXPECT_EQ(lefts[3], lefts[0]) << "the fourth panel starts the second row";
  EXPECT_EQ(lefts[4], lefts[1]);
  // SVG y grows downwards, so the second row has the larger baseline.
  EXPECT_GT(bottoms[3], bottoms[0]);
  EXPECT_EQ(bottoms[4], bottoms[3]);
}

TEST(CurvePlotTest, ValuesAboveTheFullScaleExtendTheAxisOfEveryPanel) {
  CurvePlot plot = MakePlot("high", {{1302, Plain({0})}, {1303, Plain({1})}});
  // The full-scale height is measured before any value rises past 4095.
  const double normalHeight = [&plot] {
    const json svg = tooltest::ReadSvgPlot(tools::CurvePlotSvgElement(plot));
    return svg["panels"][0]["x_axis"][1].get<double>() -
           svg["panels"][0]["full_scale"][1].get<double>();
  }();
  // Only panel 1 gets values up to 6000; panel 0 must still extend its axis, since all panels
  // share one scale.
  plot.panels[1].curves[0].values = Rising(1303, 1, CurveStyle::Plain, 6000);
  const json svg = tooltest::ReadSvgPlot(tools::CurvePlotSvgElement(plot));
  ASSERT_EQ(svg["panels"].size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    const json& panel = svg["panels"][p];
    const double fullScaleHeight =
        panel["x_axis"][1].get<double>() - panel["full_scale"][1].get<double>();
    // Fitting 6000 into the same plot height pushes the full-scale line down; the 30-unit margin
    // requires a clear drop rather than rounding.
    EXPECT_LT(fullScaleHeight, normalHeight - 30) << "panel " << p << ": the axis extends";
    const std::vector<std::string> ticks = panel["y_ticks"];
    EXPECT_GE(std::stoi(ticks.back()), 6000) << "panel " << p << ": the top is labelled";
    EXPECT_EQ(panel["full_scale_label"], "4095 = 12-bit full scale");
    // The 4095 tick stays among the labels even when the top tick is higher.
    EXPECT_NE(std::find(panel["y_ticks"].begin(), panel["y_ticks"].end(), "4095"),
              panel["y_ticks"].end());
    const json& curve = panel["curves"][0];
    tooltest::ExpectPointsAreValues(panel, curve, Values(plot.panels[p].curves[0].values),
                                    "panel " + std::to_string(p));
    const double topY = panel["y_axis"][1];
    // A smaller y is higher on the page, so the last point at or below the y axis top lies within
    // the plot.
    EXPECT_GE(curve["points"][255][1].get<double>(), topY) << "inside the plot area";
  }
  // Rising puts exactly 6000 at point 255, which must be drawn above the 4095 line.
  EXPECT_LT(svg["panels"][1]["curves"][0]["points"][255][1].get<double>(),
            svg["panels"][1]["full_scale"][1].get<double>())
      << "6000 lies above the full-scale line";
}

TEST(CurvePlotTest, TextIsEscapedAndKeptWellFormed) {
  struct TitleCase {
    std::string title;
    std::string readBack;
  };
  // Markup characters must round-trip. The bell control character is dropped while the tab stays,
  // valid UTF-8 is kept, and each byte that is not UTF-8 becomes one '?'.
  const std::vector<TitleCase> cases = {
      {"<b> & \"quoted\" 'single'", "<b> & \"quoted\" 'single'"},
      {"bell\x07 and\ttab", "bell and\ttab"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"not UTF-8 \xFF\xFE end", "not UTF-8 ?? end"},
  };
  for (const TitleCase& c : cases) {
    CurvePlot plot = MakePlot(c.title, {{1302, Plain({0})}});
    // The panel title goes through the same escaping as the plot title.
    plot.panels[0].title = c.title;
    const json svg = tooltest::ReadSvgPlot(tools::CurvePlotSvgDocument(plot));
    ASSERT_FALSE(svg.is_discarded()) << c.readBack;
    EXPECT_EQ(svg["title"], c.readBack);
    EXPECT_EQ(svg["panels"][0]["title"], c.readBack);
  }
}

TEST(CurvePlotTest, APlotWithoutPanelsSaysSo) {
  // A plot with a title and no panels still parses, and it shows a single "no curves to show" text
  // instead of panels or a legend.
  const json svg = tooltest::ReadSvgPlot(tools::CurvePlotSvgDocument({"nothing changed", {}}));
  ASSERT_FALSE(svg.is_discarded());
  EXPECT_TRUE(svg["panels"].empty());
  EXPECT_TRUE(svg["legend"].empty());
  EXPECT_EQ(svg["no_curves"], json::array({"no curves to show"}));
}

}  // namespace
