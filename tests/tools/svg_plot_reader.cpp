/*
 * Reads an SVG plot back as JSON and checks a curve against its values. ReadSvgPlot writes the
 * text to a scratch file and runs the embedded python script on it with Run. The script prints one
 * JSON object on stdout, and that object is parsed here. ExpectPointsAreValues then takes one
 * panel and one curve from that JSON and maps every value onto the panel's x axis and full-scale
 * line to check where its point was drawn.
 */
#include "svg_plot_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tool_runner.h"

namespace tooltest {

namespace {

// Elements are picked by one token of their class attribute, and text() joins only their direct
// text nodes. A missing plot title or full-scale line becomes null. Only the coordinate pair after
// each M or L in a path's d is kept as a point, so other path commands add none.
constexpr const char* kReader = R"(
import sys, json, re, xml.dom.minidom as m
root = m.parse(sys.argv[1]).documentElement

def text(e):
    return ''.join(n.data for n in e.childNodes if n.nodeType == n.TEXT_NODE)

def has_class(e, name):
    return name in e.getAttribute('class').split()

def each(e, tag, name):
    return [c for c in e.getElementsByTagName(tag) if has_class(c, name)]

def texts(e, name):
    return [text(t) for t in each(e, 'text', name)]

def line(e, name):
    found = each(e, 'line', name)
    return [float(found[0].getAttribute(a)) for a in ('x1', 'y1', 'x2', 'y2')] if found else None

def points(d):
    return [[float(x), float(y)] for x, y in re.findall(r'[ML]\s*([-0-9.]+)[ ,]([-0-9.]+)', d)]

legend = []
for g in each(root, 'g', 'legend-entry'):
    swatch = g.getElementsByTagName('line')[0]
    legend.append({'ink': g.getAttribute('data-ink'), 'style': g.getAttribute('data-style'),
                   'text': texts(g, 'legend-label')[0], 'stroke': swatch.getAttribute('stroke'),
                   'dashes': swatch.getAttribute('stroke-dasharray')})
panels = []
for g in each(root, 'g', 'panel'):
    curves = [{'class': p.getAttribute('class'), 'ink': p.getAttribute('data-ink'),
               'table': p.getAttribute('data-table'), 'stroke': p.getAttribute('stroke'),
               'dashes': p.getAttribute('stroke-dasharray'), 'points': points(p.getAttribute('d'))}
              for p in g.getElementsByTagName('path')]
    labels = texts(g, 'full-scale-label')
    panels.append({'table': g.getAttribute('data-table'), 'title': texts(g, 'panel-title')[0],
                   'x_axis': line(g, 'x-axis'), 'y_axis': line(g, 'y-axis'),
                   'full_scale': line(g, 'full-scale'),
                   'full_scale_label': labels[0] if labels else None,
                   'x_ticks': texts(g, 'x-tick'), 'y_ticks': texts(g, 'y-tick'),
                   'axis_titles': texts(g, 'axis-title'), 'curves': curves})
titles = texts(root, 'plot-title')
print(json.dumps({'root': root.tagName, 'title': titles[0] if titles else None,
                  'ids': [e.getAttribute('id') for e in root.getElementsByTagName('*')
                          if e.hasAttribute('id')],
                  'paths': len(root.getElementsByTagName('path')),
                  'no_curves': texts(root, 'no-curves'),
                  'legend': legend, 'panels': panels}))
)";

}  // namespace

nlohmann::json ReadSvgPlot(const std::string& svgText) {
  // The scratch directory is removed when this function returns, after python has finished reading
  // the file.
  const ScratchDir scratch;
  const std::string path = scratch.path() + "/plot.svg";
  WriteFile(path, std::vector<uint8_t>(svgText.begin(), svgText.end()));
  // The script goes in as the -c argument, and the file path becomes its sys.argv[1].
  const ToolResult result = Run("python3", {"-c", kReader, path});
  if (result.exitStatus != 0) {
    ADD_FAILURE() << "the plot is not well-formed XML:\n" << result.err;
    // A discarded value lets callers tell failure apart with is_discarded() instead of getting an
    // exception.
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  // With exceptions turned off, output that is not valid JSON also gives a discarded value rather
  // than throwing.
  return nlohmann::json::parse(result.out, nullptr, false);
}

void ExpectPointsAreValues(const nlohmann::json& panel, const nlohmann::json& curve,
                           const std::vector<uint16_t>& values, const std::string& where) {
  // Coordinates are written with one decimal, so each may be off by 0.05.
  constexpr double kTolerance = 0.2;
  const nlohmann::json& points = curve["points"];
  // ASSERT returns on a size mismatch, which keeps points[i] in range in the loop below.
  ASSERT_EQ(points.size(), values.size()) << where;
  const double left = panel["x_axis"][0];
  const double right = panel["x_axis"][2];
  const double zeroY = panel["x_axis"][1];
  const double fullScaleY = panel["full_scale"][1];
  // One message for the first point off and the count of them, not one per point.
  size_t pointsOff = 0;
  std::string firstOff;
  for (size_t i = 0; i < values.size(); ++i) {
    // The inputs are spread from left to right in 255 steps. With left 40 and right 550, input 51
    // lies at 40 + 510 * 51 / 255 = 142.
    const double x = left + (right - left) * static_cast<double>(i) / 255.0;
    // SVG y grows downward, so higher values sit above the x axis. With zeroY 300 and fullScaleY
    // 100, value 2048 lies at 300 - 200 * 2048 / 4095 ≈ 199.98.
    const double y = zeroY - (zeroY - fullScaleY) * values[i] / 4095.0;
    const double drawnX = points[i][0];
    const double drawnY = points[i][1];
    if (std::abs(drawnX - x) <= kTolerance && std::abs(drawnY - y) <= kTolerance) continue;
    // The post-increment is zero only on the first miss, so only that point's text is kept.
    if (pointsOff++ == 0) {
      firstOff = "input " + std::to_string(i) + ", value " + std::to_string(values[i]) +
                 ": drawn at " + std::to_string(drawnX) + "," + std::to_string(drawnY) +
                 ", expected " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(pointsOff, 0u) << where << ": first " << firstOff;
}

}  // namespace tooltest
