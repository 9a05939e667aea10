// mpxq datasheet: what the page says, checked against the library's own answers asked through
// mpxq query, and the page as headless Chromium loads it (no error, nothing fetched, every
// table with as many rows as the library lists, a screenshot kept in the build tree).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "headless_browser.h"
#include "svg_plot_reader.h"
#include "text.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tooltest::Contains;
using tooltest::ToolResult;

// The Drv settings of the default print mode's engine and ink set, as mpxq job sets them.
const std::vector<std::string> kModeBase = {"4=3", "7=7", "6=1", "28=9"};

class DatasheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ToolResult result = Mpxq({"datasheet", "-o", PagePath()});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<uint8_t> bytes = tooltest::ReadFile(PagePath());
    page_.assign(bytes.begin(), bytes.end());
  }

  ToolResult Mpxq(const std::vector<std::string>& args) const {
    return tooltest::Run(MPXQ_PATH, args, {{"MPX_SPOOL_DIR", scratch_.Sub("store")}});
  }
  json Query(std::vector<std::string> args) const {
    args.insert(args.begin(), "query");
    args.push_back("--json");
    return json::parse(Mpxq(args).out);
  }
  // The ids of an item list's records, asked with the given settings.
  std::vector<int64_t> ListIds(const std::vector<std::string>& args) const {
    const json out = Query(args);
    std::vector<int64_t> ids;
    if (out["status"] != 0) return ids;
    for (const json& record : out["answer"]["records"]) ids.push_back(record["id"]);
    return ids;
  }
  std::string PagePath() const { return scratch_.path() + "/datasheet.html"; }

  tooltest::ScratchDir scratch_;
  std::string page_;
};

// The markup of the element with this id, from its start tag to the end tag of its name.
std::string Element(const std::string& page, const std::string& id) {
  const size_t at = page.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  const size_t open = page.rfind('<', at);
  const std::string name = page.substr(open + 1, page.find_first_of(" >", open) - open - 1);
  const size_t close = page.find("</" + name + ">", at);
  return close == std::string::npos ? "" : page.substr(open, close + name.size() + 3 - open);
}

// The text of a piece of markup: tags dropped, the entities the page writes read back.
std::string TextOf(const std::string& markup) {
  std::string text;
  bool inTag = false;
  for (const char c : markup) {
    if (c == '<') inTag = true;
    if (!inTag) text.push_back(c);
    if (c == '>') inTag = false;
  }
  for (const auto& [entity, character] :
       std::vector<std::pair<std::string, std::string>>{{"&#8212;", "\u2014"},
                                                        {"&#8211;", "\u2013"},
                                                        {"&#215;", "\u00d7"},
                                                        {"&quot;", "\""},
                                                        {"&lt;", "<"},
                                                        {"&gt;", ">"},
                                                        {"&amp;", "&"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), character);
  }
  return text;
}

// The texts of a table row's cells.
std::vector<std::string> RowCells(const std::string& page, const std::string& rowId) {
  const std::string row = Element(page, rowId);
  std::vector<std::string> cells;
  // Each <td ...> or <th ...> up to the next </td> or </th>.
  for (size_t at = row.find("<t"); at != std::string::npos; at = row.find("<t", at + 1)) {
    if (at + 2 >= row.size() || (row[at + 2] != 'd' && row[at + 2] != 'h')) continue;
    const size_t start = row.find('>', at);
    const size_t end = row.find("</t", start);
    if (start == std::string::npos || end == std::string::npos) break;
    cells.push_back(TextOf(row.substr(start + 1, end - start - 1)));
    at = end;
  }
  return cells;
}

// The ids of the rows of a table whose row ids start with a prefix, in page order.
std::vector<std::string> RowIds(const std::string& page, const std::string& tableId,
                                const std::string& prefix) {
  const std::string table = Element(page, tableId);
  std::vector<std::string> ids;
  const std::string opening = "<tr id=\"" + prefix;
  for (size_t at = table.find(opening); at != std::string::npos; at = table.find(opening, at + 1)) {
    const size_t start = at + opening.size();
    ids.push_back(table.substr(start, table.find('"', start) - start));
  }
  return ids;
}

// The line of a source file of the database that holds `text`; 0 when none does.
uint32_t SourceLine(const std::string& file, const std::string& text) {
  std::ifstream in(std::filesystem::path(MDB_DRV_SOURCE).parent_path() / file);
  std::string line;
  uint32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (Contains(line, text)) return number;
  }
  return 0;
}

// "1B2863" as the page writes bytes: "1B 28 63".
std::string Spaced(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) out.push_back(' ');
    out.append(hex, i, 2);
  }
  return out;
}

// ---- papers ---------------------------------------------------------------------------------

struct PaperCase {
  const char* name;
  const char* id;
  // Setting 28, name, identifier, size, printable area, margins top, right, bottom, left (mm).
  std::vector<std::string> cells;
  const char* borderless;  // part of the without-margins cell
};

class DatasheetPaperTest : public DatasheetTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(DatasheetPaperTest, RowGivesSizePrintableAreaAndMarginsInMillimetres) {
  const PaperCase& c = GetParam();
  const std::vector<std::string> cells = RowCells(page_, std::string("paper-") + c.id);
  ASSERT_EQ(cells.size(), c.cells.size() + 2) << Element(page_, std::string("paper-") + c.id);
  EXPECT_EQ(std::vector<std::string>(cells.begin(),
                                     cells.begin() + static_cast<std::ptrdiff_t>(c.cells.size())),
            c.cells);
  EXPECT_TRUE(Contains(cells[c.cells.size()], c.borderless)) << cells[c.cells.size()];
}

// The records' geometry in drv.mdb: the right margin is the width less the left offset and
// the printable width, the bottom margin the length less the top offset and printable length.
INSTANTIATE_TEST_SUITE_P(
    Papers, DatasheetPaperTest,
    ::testing::Values(
        PaperCase{"A4",
                  "9",
                  {"9", "a4", "15710", "210.00", "297.00", "203.20", "289.00", "3.00", "3.40",
                   "5.00", "3.40"},
                  "media 1: 4; media 281: 1, 2; media 285: 1; media 284: 1, 3; media 277: 1, 3"},
        PaperCase{"Letter",
                  "1",
                  {"1", "letter", "15701", "215.90", "279.40", "203.20", "271.40", "3.00", "6.30",
                   "5.00", "6.40"},
                  "media 1: 4"},
        PaperCase{"Envelope10",
                  "20",
                  {"20", "envelope_10", "15747", "104.77", "241.30", "97.97", "211.80", "3.00",
                   "3.40", "26.50", "3.40"},
                  "\u2014"},
        PaperCase{"A3NotPrinted",
                  "8",
                  {"8", "a3", "15708", "297.00", "420.00", "\u2014", "\u2014", "\u2014", "\u2014",
                   "\u2014", "\u2014"},
                  "\u2014"},
        PaperCase{"UserDefinedRange",
                  "256",
                  {"256", "\u2014", "15744", "90.00 \u2013 215.90", "120.00 \u2013 584.20",
                   "\u2014", "\u2014", "\u2014", "\u2014", "\u2014", "\u2014"},
                  "\u2014"}),
    [](const ::testing::TestParamInfo<PaperCase>& p) { return std::string(p.param.name); });

TEST_F(DatasheetTest, ListsEveryPaperSizeOfTheLibraryInItsOrderWithTheRecordsPlace) {
  std::vector<std::string> expected;
  for (const int64_t id : ListIds({"4113"})) expected.push_back(std::to_string(id));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(RowIds(page_, "paper-table", "paper-"), expected);
  const uint32_t line = SourceLine("drv.mdb", "paper a4 = 9 {");
  ASSERT_NE(line, 0u);
  EXPECT_EQ(RowCells(page_, "paper-9").back(), "drv.mdb:" + std::to_string(line) + ", paper a4");
}

// ---- media and qualities ---------------------------------------------------------------------

TEST_F(DatasheetTest, GridMarksWhatTheLibrarysQualityListsName) {
  const std::vector<int64_t> media = ListIds({"4111"});
  // The list of every quality answers once setting 8 holds one of them.
  std::vector<std::string> every = {"4119", "--media", "default", "--quality", "default"};
  every.insert(every.end(), kModeBase.begin(), kModeBase.end());
  const std::vector<int64_t> qualities = ListIds(every);
  ASSERT_FALSE(media.empty());
  ASSERT_FALSE(qualities.empty());
  std::vector<std::string> rows;
  for (const int64_t m : media) rows.push_back(std::to_string(m));
  EXPECT_EQ(RowIds(page_, "grid-table", "grid-"), rows);

  for (const int64_t m : media) {
    // [margins 81][colour 9]: the qualities key 4118 lists for the media. It answers only
    // while setting 8 holds one of the qualities it lists, so each is tried.
    std::set<int64_t> listed[2][2];
    for (int borderless = 0; borderless < 2; ++borderless) {
      for (int colour = 0; colour < 2; ++colour) {
        for (const int64_t q : qualities) {
          std::vector<std::string> args = {"4118", "5=" + std::to_string(m),
                                           "81=" + std::to_string(borderless),
                                           "9=" + std::to_string(colour), "8=" + std::to_string(q)};
          args.insert(args.end(), kModeBase.begin(), kModeBase.end());
          const std::vector<int64_t> ids = ListIds(args);
          if (std::find(ids.begin(), ids.end(), q) != ids.end())
            listed[borderless][colour].insert(q);
        }
      }
    }
    for (const int64_t q : qualities) {
      const std::string id = "grid-" + std::to_string(m) + "-" + std::to_string(q);
      const std::string cell = Element(page_, id);
      ASSERT_FALSE(cell.empty()) << id;
      const char* marks[2] = {"mark margins", "mark borderless"};
      for (int borderless = 0; borderless < 2; ++borderless) {
        const bool colour = listed[borderless][0].count(q) != 0;
        const bool greyscale = listed[borderless][1].count(q) != 0;
        EXPECT_EQ(Contains(cell, marks[borderless]), colour || greyscale) << id << ": " << cell;
        if (colour != greyscale) {
          EXPECT_TRUE(Contains(cell, colour ? "(colour)" : "(greyscale)")) << id << ": " << cell;
        }
      }
    }
  }
}

// ---- print modes ----------------------------------------------------------------------------

TEST_F(DatasheetTest, EveryPrintModeWithItsPrintModeCommandsDecoded) {
  const json modes = json::parse(Mpxq({"modes", "--json"}).out);
  ASSERT_GT(modes["count"].get<int>(), 0);
  EXPECT_EQ(RowIds(page_, "mode-table", "mode-").size(), modes["count"].get<size_t>());
  // Each mode's row against key 4121 asked with its settings: its ESC ( c bytes are there.
  for (size_t i = 0; i < modes["modes"].size(); ++i) {
    const json& mode = modes["modes"][i];
    std::vector<std::string> args = {"4121", "5=" + mode["media"].dump(),
                                     "81=" + mode["borderless"].dump(),
                                     "9=" + mode["colour"].dump(), "8=" + mode["quality"].dump()};
    args.insert(args.end(), kModeBase.begin(), kModeBase.end());
    const json answer = Query(args);
    ASSERT_EQ(answer["status"], 0) << answer.dump();
    const std::string row = TextOf(Element(page_, "mode-" + std::to_string(i + 1)));
    size_t shown = 0;
    for (const json& command : answer["answer"]["commands"]) {
      const std::string name = command["name"];
      if (name != "print mode" && name != "resolution" && name != "print-mode parameters") {
        EXPECT_FALSE(Contains(row, command["command"].get<std::string>() + name)) << row;
        continue;
      }
      EXPECT_TRUE(Contains(row, Spaced(command["hex"]))) << name << " in " << row;
      ++shown;
    }
    EXPECT_EQ(shown, 3u) << row;
  }
  // Greyscale quality 5 on plain paper is printed in the mono form: mode byte 0x31, quality
  // code 0 (drv.mdb's form mono and quality q5).
  const auto& list = modes["modes"];
  const auto found = std::find_if(list.begin(), list.end(), [](const json& mode) {
    return mode["media"] == 1 && mode["quality"] == 5 && mode["colour"] == 1 &&
           mode["borderless"] == 0;
  });
  ASSERT_NE(found, list.end());
  const std::string mono =
      TextOf(Element(page_, "mode-" + std::to_string(found - list.begin() + 1)));
  EXPECT_TRUE(Contains(mono, "greyscale")) << mono;
  EXPECT_TRUE(Contains(mono, "mode 49 (0x31), media code 0 (0x00), quality code 0")) << mono;
}

// ---- names ----------------------------------------------------------------------------------

TEST_F(DatasheetTest, FileAndValueNamesAreTheLibrarysAnswersWithTheirPlaces) {
  struct NameCase {
    const char* rowId;
    std::vector<std::string> query;
    const char* source;  // file and text of the line that writes it
    const char* line;
  };
  const NameCase cases[] = {
      {"file-30", {"30"}, "root.mdb", "key 30 = WideText"},
      {"file-4162", {"4162"}, "drv.mdb", "key 4162 = WideText"},
      {"value-name-153", {"8", "0=153"}, "root.mdb", "case 153: WideText"},
      {"value-name-501", {"8", "0=501"}, "root.mdb", "case 501: WideText"},
  };
  for (const NameCase& c : cases) {
    const json answer = Query(c.query);
    ASSERT_EQ(answer["status"], 0) << c.rowId;
    const std::vector<std::string> cells = RowCells(page_, c.rowId);
    ASSERT_FALSE(cells.empty()) << c.rowId;
    EXPECT_NE(std::find(cells.begin(), cells.end(), answer["answer"]["text"]), cells.end())
        << c.rowId;
    const uint32_t line = SourceLine(c.source, c.line);
    ASSERT_NE(line, 0u) << c.line;
    EXPECT_EQ(cells.back(), std::string(c.source) + ":" + std::to_string(line)) << c.rowId;
  }
  // Every case of Root key 8's switch in root.mdb is a row, and each row is the library's name.
  std::ifstream root(std::filesystem::path(MDB_DRV_SOURCE).parent_path() / "root.mdb");
  const std::string source{std::istreambuf_iterator<char>(root), std::istreambuf_iterator<char>()};
  std::vector<std::string> numbers;
  for (size_t at = source.find("case "); at != std::string::npos;
       at = source.find("case ", at + 1)) {
    const size_t digits = at + 5;
    size_t end = digits;
    while (end < source.size() && std::isdigit(static_cast<unsigned char>(source[end]))) ++end;
    if (end > digits && source.compare(end, 10, ": WideText") == 0)
      numbers.push_back(source.substr(digits, end - digits));
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(RowIds(page_, "value-name-table", "value-name-"), numbers);
  for (const std::string& number : numbers) {
    const json answer = Query({"8", "0=" + number});
    EXPECT_EQ(RowCells(page_, "value-name-" + number).at(1), answer["answer"]["text"]) << number;
  }
}

// ---- keys -----------------------------------------------------------------------------------

TEST_F(DatasheetTest, EveryKeyOfEachCategoryWithItsDecodedAnswer) {
  for (const char* category : {"root", "drv", "lm", "mnt", "pa", "sm"}) {
    const json keys = json::parse(Mpxq({"keys", category, "--json"}).out);
    std::vector<std::string> expected;
    for (const json& key : keys["keys"]) expected.push_back(key["key"].dump());
    ASSERT_FALSE(expected.empty()) << category;
    EXPECT_EQ(RowIds(page_, std::string("key-table-") + category, "key-"), expected) << category;
  }
  // At the default print mode (A4, media 1, quality 4): the paper size, its printable-area
  // record and a key that answers only with a printer.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"key-4099", "[21000, 29700]"},
      {"key-4097", "[20320, 28900]"},
      {"key-4120", "status -4 (" /* the job start reads printer data */},
      {"key-2", "\"1.52\""}};
  for (const auto& [row, part] : answers) {
    const std::vector<std::string> cells = RowCells(page_, row);
    ASSERT_EQ(cells.size(), 4u) << row;
    EXPECT_TRUE(Contains(cells[2], part)) << row << ": " << cells[2];
  }
}

// ---- calibration presets --------------------------------------------------------------------

TEST_F(DatasheetTest, PresetPlotsDrawTheModulesCurvesAPanelPerTable) {
  // The tables with preset curves and the adjustment levels, as the module has them.
  const std::vector<std::string> tables = {"1302", "1303", "1304", "1308", "1309"};
  const std::vector<std::string> levels = {"-5", "-3", "3", "5"};
  std::vector<std::string> svgs;
  for (size_t at = page_.find("<svg"); at != std::string::npos; at = page_.find("<svg", at + 1))
    svgs.push_back(page_.substr(at, page_.find("</svg>", at) + 6 - at));
  ASSERT_EQ(svgs.size(), levels.size()) << "a plot per level";
  for (size_t l = 0; l < levels.size(); ++l) {
    const json plot = tooltest::ReadSvgPlot(svgs[l]);
    ASSERT_FALSE(plot.is_discarded()) << "level " << levels[l];
    EXPECT_EQ(plot["title"], "Preset curves at level " + levels[l]);
    ASSERT_EQ(plot["panels"].size(), tables.size()) << "level " << levels[l];
    for (size_t t = 0; t < tables.size(); ++t) {
      const json& panel = plot["panels"][t];
      EXPECT_EQ(panel["title"], "table " + tables[t]);
      const json preset = json::parse(tooltest::Run(QXCAL_PATH, {"curves", "--preset", tables[t],
                                                                 "--level", levels[l], "--json"})
                                          .out);
      ASSERT_EQ(panel["curves"].size(), preset["curves"].size());
      for (size_t ink = 0; ink < preset["curves"].size(); ++ink) {
        const std::string where =
            "table " + tables[t] + " level " + levels[l] + " ink " + std::to_string(ink);
        EXPECT_EQ(panel["curves"][ink]["ink"], std::to_string(ink)) << where;
        tooltest::ExpectPointsAreValues(panel, panel["curves"][ink],
                                        preset["curves"][ink]["values"], where);
      }
    }
  }
  // Each ink has one colour on the whole page.
  std::map<std::string, std::set<std::string>> colours;
  for (const std::string& svg : svgs) {
    const json plot = tooltest::ReadSvgPlot(svg);
    for (const json& panel : plot["panels"])
      for (const json& curve : panel["curves"])
        colours[curve["ink"].dump()].insert(curve["stroke"]);
  }
  EXPECT_EQ(colours.size(), 6u);
  for (const auto& [ink, strokes] : colours) EXPECT_EQ(strokes.size(), 1u) << "ink " << ink;
}

// ---- the file -------------------------------------------------------------------------------

TEST_F(DatasheetTest, SameLibraryGivesTheSameBytesAndNothingOutsideThePage) {
  const std::string again = scratch_.path() + "/again.html";
  ASSERT_EQ(Mpxq({"datasheet", "--output", again}).exitStatus, 0);
  EXPECT_EQ(tooltest::ReadFile(again), tooltest::ReadFile(PagePath()));
  EXPECT_TRUE(page_.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(Contains(page_, "<title>Q770 model datasheet</title>"));
  // Nothing is fetched: no script, no source or link to another file, links only inside; an
  // address appears only as the SVG namespace's name.
  std::string text = page_;
  const std::string svgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";
  for (size_t at = text.find(svgNamespace); at != std::string::npos; at = text.find(svgNamespace))
    text.erase(at, svgNamespace.size());
  for (const char* part : {"<script", "src=", "<link", "url(", "@import", "http:", "https:"})
    EXPECT_FALSE(Contains(text, part)) << part;
  const std::string href = "href=\"";
  for (size_t at = page_.find(href); at != std::string::npos; at = page_.find(href, at + 1)) {
    const size_t start = at + href.size();
    const std::string target = page_.substr(start, page_.find('"', start) - start);
    ASSERT_TRUE(target.starts_with("#")) << target;
    EXPECT_TRUE(Contains(page_, "id=\"" + target.substr(1) + "\"")) << target;
  }
}

TEST_F(DatasheetTest, AFileThatCannotBeWrittenIsAFailure) {
  const ToolResult result = Mpxq({"datasheet", "-o", scratch_.path() + "/no/such/dir/x.html"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(Contains(result.err, "cannot write")) << result.err;
}

struct EscapeCase {
  const char* name;
  const char* text;
  const char* escaped;
};

class MarkupEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(MarkupEscapeTest, TextCannotOpenATagOrCloseAnAttribute) {
  EXPECT_EQ(tools::EscapeMarkup(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MarkupEscapeTest,
    ::testing::Values(EscapeCase{"Plain", "VrdUI_InkDry 1.52", "VrdUI_InkDry 1.52"},
                      EscapeCase{"Tag", "<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
                      EscapeCase{"Quotes", "a=\"b\" 'c'", "a=&quot;b&quot; &#39;c&#39;"},
                      EscapeCase{"AmpersandFirst", "&lt; & >", "&amp;lt; &amp; &gt;"},
                      EscapeCase{"Utf8KeptAsIs", "\u00d7 \u2014", "\u00d7 \u2014"},
                      EscapeCase{"ControlsDropped",
                                 "a\x01"
                                 "b\tc\n",
                                 "ab\tc\n"},
                      EscapeCase{"NotUtf8", "A\xFF\xFEz", "A??z"}),
    [](const ::testing::TestParamInfo<EscapeCase>& p) { return std::string(p.param.name); });

// ---- in a browser ---------------------------------------------------------------------------

// Counts the page's parts as the browser laid them out.
constexpr const char* kPageSurvey = R"js((() => {
  const rows = {};
  for (const table of document.querySelectorAll('table'))
    rows[table.id] = table.tBodies[0].rows.length;
  const visible = [...document.querySelectorAll('table, svg')].every(
      e => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().height > 0);
  return {
    title: document.title,
    rows: rows,
    svgs: document.querySelectorAll('svg').length,
    visible: visible,
    overflows: document.documentElement.scrollWidth > window.innerWidth,
    brokenLinks: [...document.querySelectorAll('a[href^="#"]')]
        .filter(a => !document.getElementById(a.getAttribute('href').slice(1))).length,
    height: document.documentElement.scrollHeight
  };
})())js";

TEST_F(DatasheetTest, ChromiumShowsEveryTableWithoutAnErrorOrARequest) {
  std::filesystem::create_directories(MPX_ARTIFACT_DIR);
  const std::string screenshot = std::string(MPX_ARTIFACT_DIR) + "/datasheet.png";
  std::filesystem::remove(screenshot);
  const std::string url = "file://" + PagePath();
  const tooltest::PageVisit visit =
      tooltest::VisitPage({CHROMIUM_PATH, url, kPageSurvey, screenshot, 1280, 4000, 90});
  // A page with no script logs nothing; a failed or outside load would be logged too.
  EXPECT_TRUE(visit.messages.empty()) << ::testing::PrintToString(visit.messages);
  EXPECT_EQ(visit.requests, std::vector<std::string>{url});

  const json& survey = visit.value;
  ASSERT_TRUE(survey.is_object()) << survey.dump();
  EXPECT_EQ(survey["title"], "Q770 model datasheet");
  EXPECT_TRUE(survey["visible"].get<bool>());
  EXPECT_FALSE(survey["overflows"].get<bool>()) << "wider than the window";
  EXPECT_EQ(survey["brokenLinks"], 0);
  const json& rows = survey["rows"];
  EXPECT_EQ(rows["paper-table"], ListIds({"4113"}).size());
  EXPECT_EQ(rows["grid-table"], ListIds({"4111"}).size());
  EXPECT_EQ(rows["mode-table"], json::parse(Mpxq({"modes", "--json"}).out)["count"]);
  size_t fileKeys = 0;
  for (const char* category : {"root", "drv", "lm", "mnt", "pa", "sm"}) {
    const json keys = json::parse(Mpxq({"keys", category, "--json"}).out)["keys"];
    EXPECT_EQ(rows[std::string("key-table-") + category], keys.size()) << category;
    fileKeys += static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [](const json& key) {
      return Contains(key["meaning"].get<std::string>(), "file name");
    }));
  }
  EXPECT_EQ(rows["file-table"], fileKeys);
  // The calibration presets: a plot per adjustment level, as qxcal draws a preset's levels.
  EXPECT_EQ(survey["svgs"],
            json::parse(
                tooltest::Run(QXCAL_PATH, {"curves", "--preset", "1302", "--json"}).out)["panels"]);

  // The screenshot is a PNG of the whole page.
  const std::vector<uint8_t> png = tooltest::ReadFile(screenshot);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  const auto bigEndian = [&](size_t at) {
    return static_cast<int64_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  };
  EXPECT_EQ(bigEndian(16), 1280);                             // IHDR width
  EXPECT_EQ(bigEndian(20), survey["height"].get<int64_t>());  // and height: the whole page
}

}  // namespace
