/*
 * Renders a Datasheet as one self-contained HTML page with an embedded stylesheet: a header, a
 * contents list, then six numbered sections in fixed order. Each section builder returns its HTML
 * as a string; tables are opened by TableHead and closed by kTableEnd, with cells built by the Td
 * helpers. Text from the database goes through Esc before it enters markup, while fragments
 * already built as markup, such as entities, code spans, command grids and SVG, are passed in
 * unescaped. Rows carry ids such as "paper-<id>", "grid-<media>-<quality>" and "key-<key>" so they
 * can be linked, and the contents list links to the section ids.
 */
#include "datasheet_page.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "drv_keys.h"
#include "settings.h"
#include "text.h"

namespace mpxq {

namespace {

using tools::EscapeMarkup;

// The class names here ("num", "none", "source", "mark", "commands", "hex", "status", "group",
// "row") are the ones the builders below emit; renaming one means changing both sides. The
// ".commands" grid has three columns, which CommandsHtml fills with three spans per command.
constexpr const char* kStyle = R"css(
:root { --ink: #1d2330; --muted: #5b6578; --line: #d5dae3; --head: #eaeef5; --accent: #2458a6; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: #fff;
       font: 14px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
main { max-width: 1400px; margin: 0 auto; padding: 20px 16px 64px; }
header { border-bottom: 3px solid var(--accent); padding-bottom: 10px; margin-bottom: 18px; }
h1 { font-size: 28px; margin: 0 0 4px; }
h2 { font-size: 20px; margin: 40px 0 8px; padding-bottom: 4px; border-bottom: 1px solid var(--line); }
h3 { font-size: 16px; margin: 26px 0 6px; }
p { margin: 6px 0; max-width: 62em; }
.subtitle, .note { color: var(--muted); }
a { color: var(--accent); text-decoration: none; }
nav.contents { display: inline-block; background: #f5f7fb; border: 1px solid var(--line);
               border-radius: 6px; padding: 8px 22px 8px 4px; }
nav.contents h2 { font-size: 15px; margin: 4px 0 4px 18px; border: 0; padding: 0; }
nav.contents ol { margin: 0; padding-left: 40px; }
nav.contents ol ol { padding-left: 20px; list-style: lower-alpha; }
table.data { border-collapse: collapse; width: 100%; margin: 10px 0 4px; font-size: 13px; }
table.data th, table.data td { border: 1px solid var(--line); padding: 4px 7px;
                               text-align: left; vertical-align: top; }
table.data thead th { background: var(--head); font-weight: 600; vertical-align: bottom; }
table.data tbody tr:nth-child(even) { background: #f9fafc; }
table.data td.num, table.data th.num { text-align: right; font-variant-numeric: tabular-nums;
                                       white-space: nowrap; }
table.data td.none { color: #9aa2b1; text-align: center; }
table.data th.row { background: #f3f5f9; white-space: nowrap; }
table.grid td { text-align: center; min-width: 9em; }
.source { color: var(--muted); font-size: 12px; }
.mark { display: inline-block; padding: 0 7px; margin: 1px 2px; border-radius: 9px;
        font-size: 12px; white-space: nowrap; }
.mark.margins { background: #d9e6fa; color: #17427e; }
.mark.borderless { background: #fde2c4; color: #7a3e00; }
table.data th.group { text-align: center; }
.commands { display: grid; grid-template-columns: max-content max-content minmax(0, 1fr);
            column-gap: 10px; row-gap: 4px; min-width: 36em; }
.commands .hex, .commands .fields { display: block; }
.mnemonic { font-weight: 600; font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; }
.nowrap { white-space: nowrap; }
code, pre, .hex { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 12px; }
.hex { color: #4a5262; overflow-wrap: anywhere; }
pre { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.status { color: #8a1c1c; }
figure.panels { margin: 14px 0 22px; }
figure.panels svg { display: block; max-width: 100%; height: auto; }
)css";

std::string Esc(const std::string& text) { return EscapeMarkup(text); }

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  // The separator goes in only once the output is non-empty, so leading empty parts vanish: {"",
  // "b"} gives "b", while {"a", "", "b"} with ", " gives "a, , b".
  for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

std::string NumberList(const std::vector<int32_t>& values) {
  std::vector<std::string> parts;
  for (const int32_t value : values) parts.push_back(std::to_string(value));
  return Joined(parts, ", ");
}

// The content is inserted as is, so callers must escape plain text before passing it.
std::string Td(const std::string& html, const char* cls = nullptr) {
  return cls == nullptr ? "<td>" + html + "</td>"
                        : "<td class=\"" + std::string(cls) + "\">" + html + "</td>";
}
// Takes a length in 0.01 mm, as the answers give it, and shows it in millimetres right-aligned.
std::string NumTd(int32_t hundredths) { return Td(Millimetres(hundredths), "num"); }
// An em dash in a greyed cell marks a value that is missing or does not apply.
std::string NoneTd() { return Td("&#8212;", "none"); }
std::string SourceTd(const std::vector<std::string>& places) {
  return places.empty() ? NoneTd() : Td(Esc(Joined(places, "; ")), "source");
}

struct Column {
  std::string title;
  bool numeric = false;
  std::string group;  // columns of one group share a heading above theirs
};

Column TextColumn(std::string title, std::string group = "") {
  return {std::move(title), false, std::move(group)};
}
Column NumberColumn(std::string title, std::string group = "") {
  return {std::move(title), true, std::move(group)};
}

// `span` is raw attribute text with its leading space, such as " rowspan=\"2\"".
std::string Th(const Column& column, const std::string& span = "") {
  return "<th" + std::string(column.numeric ? " class=\"num\"" : "") + span + ">" +
         Esc(column.title) + "</th>";
}

// The table's start and head: one heading row, or two when columns are grouped.
std::string TableHead(const std::string& id, const std::vector<Column>& columns,
                      const std::string& extraClass = "") {
  std::string out = "<table class=\"data" + (extraClass.empty() ? "" : " " + extraClass) +
                    "\" id=\"" + id + "\">\n<thead>";
  // Any grouped column switches the whole head to two rows.
  const bool grouped =
      std::any_of(columns.begin(), columns.end(), [](const Column& c) { return !c.group.empty(); });
  if (!grouped) {
    out += "<tr>";
    for (const Column& column : columns) out += Th(column);
    return out + "</tr></thead>\n<tbody>\n";
  }
  std::string top = "<tr>";
  std::string below = "<tr>";
  for (size_t i = 0; i < columns.size();) {
    // An ungrouped column spans both rows; each run of adjacent columns sharing a group gets one
    // heading above their own titles. In the paper table "Size (mm)" spans 2 and "Margins (mm)"
    // spans 4. Only adjacent columns merge, so a group name repeated after other columns gets a
    // second heading.
    if (columns[i].group.empty()) {
      top += Th(columns[i++], " rowspan=\"2\"");
      continue;
    }
    size_t end = i;
    while (end < columns.size() && columns[end].group == columns[i].group)
      below += Th(columns[end++]);
    top += "<th class=\"group\" colspan=\"" + std::to_string(end - i) + "\">" +
           Esc(columns[i].group) + "</th>";
    i = end;
  }
  return out + top + "</tr>\n" + below + "</tr></thead>\n<tbody>\n";
}
constexpr const char* kTableEnd = "</tbody>\n</table>\n";

std::string ColourModeName(int32_t colour) {
  // Any value other than the two known colour modes shows as "?".
  return colour == drv::kColour ? "colour" : colour == drv::kGreyscale ? "greyscale" : "?";
}

// "" when both colour modes print, else " (colour)" or " (greyscale)".
std::string ColourRestriction(const std::vector<int32_t>& colours) {
  // Two or more colours count as both and give ""; no colours also give "".
  if (colours.size() >= 2) return "";
  return colours.empty() ? "" : " (" + ColourModeName(colours.front()) + ")";
}

// "media 1: 4; media 281: 1, 2 (colour)": print modes grouped by media in the order they come,
// each quality once with the colour modes it prints in when not both.
std::string ModesByMedia(const std::vector<PrintMode>& modes) {
  // The vector keeps media in first-seen order while the map sorts qualities ascending: modes
  // (281, 2, colour), (1, 4, colour), (1, 4, greyscale), (281, 1, colour), (281, 1, greyscale)
  // give "media 281: 1, 2 (colour); media 1: 4".
  struct MediaModes {
    int32_t media;
    std::map<int32_t, std::vector<int32_t>> colours;  // by quality
  };
  std::vector<MediaModes> groups;
  for (const PrintMode& mode : modes) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const MediaModes& g) { return g.media == mode.media; });
    if (group == groups.end()) group = groups.insert(groups.end(), {mode.media, {}});
    std::vector<int32_t>& colours = group->colours[mode.quality];
    if (std::find(colours.begin(), colours.end(), mode.colour) == colours.end())
      colours.push_back(mode.colour);
  }
  std::vector<std::string> parts;
  for (const MediaModes& group : groups) {
    std::vector<std::string> qualities;
    for (const auto& [quality, colours] : group.colours)
      qualities.push_back(std::to_string(quality) + ColourRestriction(colours));
    parts.push_back("media " + std::to_string(group.media) + ": " + Joined(qualities, ", "));
  }
  return Joined(parts, "; ");
}

// The user-defined size shows a range, smallest to largest, joined by an en dash.
std::string SizeText(int32_t smallest, int32_t largest) {
  return Millimetres(smallest) + " &#8211; " + Millimetres(largest);
}

// ---- sections -------------------------------------------------------------------------------

std::string PaperSection(const std::vector<PaperSheet>& papers) {
  // The wording names the keys Papers asks, so it must change with them.
  std::string out =
      "<section id=\"papers\">\n<h2>1. Paper sizes</h2>\n"
      "<p>Every choice of setting 28 (the list of key 4113, in its order) with its identifier "
      "(key 20494), its size (key 4099), the printable area with margins (key 4097) and the top "
      "and left margins (key 4098); the right and bottom margins are what the printable area "
      "leaves of the sheet. A size prints without margins (setting 81 = 1) in the print modes "
      "whose list of key 4180 names it. The user-defined size ranges from the smallest paper "
      "(key 4102) to the largest (key 4101).</p>\n";
  out += TableHead(
      "paper-table",
      {NumberColumn("Setting 28"), TextColumn("Name"), NumberColumn("Identifier"),
       NumberColumn("Width", "Size (mm)"), NumberColumn("Length", "Size (mm)"),
       NumberColumn("Width", "Printable area (mm)"), NumberColumn("Length", "Printable area (mm)"),
       NumberColumn("Top", "Margins (mm)"), NumberColumn("Right", "Margins (mm)"),
       NumberColumn("Bottom", "Margins (mm)"), NumberColumn("Left", "Margins (mm)"),
       TextColumn("Without margins (media: qualities)"), TextColumn("Source")});
  // Each row must give exactly the thirteen cells of the head: two for size, six for printable
  // area and margins, which is why a paper without a printable area writes six dashes.
  for (const PaperSheet& paper : papers) {
    out += "<tr id=\"paper-" + std::to_string(paper.id) + "\">";
    out += Td(std::to_string(paper.id), "num");
    out += paper.name.empty() ? NoneTd() : Td(Esc(paper.name));
    out += Td(std::to_string(paper.identifier), "num");
    if (paper.userDefined) {
      out += Td(SizeText(paper.width, paper.largestWidth), "num");
      out += Td(SizeText(paper.length, paper.largestLength), "num");
    } else {
      out += NumTd(paper.width) + NumTd(paper.length);
    }
    if (paper.printable) {
      const Margins margins = MarginsOf(paper, *paper.printable);
      out += NumTd(paper.printable->width) + NumTd(paper.printable->length);
      out +=
          NumTd(margins.top) + NumTd(margins.right) + NumTd(margins.bottom) + NumTd(margins.left);
    } else {
      for (int i = 0; i < 6; ++i) out += NoneTd();
    }
    out += paper.borderlessModes.empty() ? NoneTd() : Td(Esc(ModesByMedia(paper.borderlessModes)));
    // SourceTd takes a list, so the single place is wrapped, or passed empty to get a dash.
    out += SourceTd(paper.place.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{paper.place});
    out += "</tr>\n";
  }
  return out + kTableEnd + "</section>\n";
}

std::string MarkText(const char* cls, const char* text, const std::vector<int32_t>& colours) {
  // Only the colour restriction is escaped; the class and label are fixed text from the callers.
  return "<span class=\"mark " + std::string(cls) + "\">" + text + Esc(ColourRestriction(colours)) +
         "</span>";
}

std::string GridSection(const MediaQualityGrid& grid) {
  std::string out =
      "<section id=\"media-quality\">\n<h2>2. Media and qualities</h2>\n"
      "<p>Each media (setting 5, the list of key 4111) against each quality (setting 8, the "
      "list of key 4119): <span class=\"mark margins\">margins</span> where a print mode prints "
      "it with margins, <span class=\"mark borderless\">no margins</span> where one prints it "
      "without (setting 81 = 1), in colour and greyscale unless the mark says which.</p>\n";
  std::vector<Column> columns = {TextColumn("Media \\ quality")};
  for (const int32_t quality : grid.qualities)
    columns.push_back(TextColumn("Quality " + std::to_string(quality)));
  out += TableHead("grid-table", columns, "grid");
  // Relies on cells having one row per media and one cell per quality, as GridOfModes sizes them.
  for (size_t m = 0; m < grid.media.size(); ++m) {
    const std::string media = std::to_string(grid.media[m]);
    out += "<tr id=\"grid-" + media + "\"><th class=\"row\">Media " + media + "</th>";
    for (size_t q = 0; q < grid.qualities.size(); ++q) {
      const GridCell& cell = grid.cells[m][q];
      const std::string id = "grid-" + media + "-" + std::to_string(grid.qualities[q]);
      // A cell can carry both marks when one pair prints with and without margins.
      if (cell.withMargins.empty() && cell.withoutMargins.empty()) {
        out += "<td id=\"" + id + "\" class=\"none\">&#8212;</td>";
        continue;
      }
      std::string marks;
      if (!cell.withMargins.empty()) marks += MarkText("margins", "margins", cell.withMargins);
      if (!cell.withoutMargins.empty())
        marks += MarkText("borderless", "no margins", cell.withoutMargins);
      out += "<td id=\"" + id + "\">" + marks + "</td>";
    }
    out += "</tr>\n";
  }
  return out + kTableEnd + "</section>\n";
}

std::string FieldText(const CommandField& field) {
  // For example, name "dots", value 360, unit "dpi", note "x" give "dots 360 dpi (x)".
  std::string text = field.name + " " + std::to_string(field.value);
  if (!field.unit.empty()) text += " " + field.unit;
  if (!field.note.empty()) text += " (" + field.note + ")";
  return text;
}

// A row per command: its mnemonic, its name, and its bytes with its fields decoded below.
std::string CommandsHtml(const std::vector<PrinterCommand>& commands) {
  std::string out = "<div class=\"commands\">";
  for (const PrinterCommand& command : commands) {
    std::vector<std::string> fields;
    for (const CommandField& field : command.fields) fields.push_back(FieldText(field));
    // A decoding problem follows the fields in the same line, and the joined text is escaped once.
    if (!command.problem.empty()) fields.push_back(command.problem);
    // The third span holds both the hex and the fields, so each command fills exactly one row of
    // the three-column grid.
    out += "<span class=\"mnemonic\">" + Esc(command.mnemonic) + "</span><span>" +
           Esc(command.name) + "</span><span><span class=\"hex\">" +
           Esc(tools::HexBytes(command.bytes)) + "</span>";
    if (!fields.empty()) out += "<span class=\"fields\">" + Esc(Joined(fields, ", ")) + "</span>";
    out += "</span>";
  }
  return out + "</div>";
}

std::string ModeSection(const std::vector<ModeCommands>& modes) {
  // Rows are numbered from 1 in the order of `modes`, and that number forms the row id.
  std::string out =
      "<section id=\"modes\">\n<h2>3. Print modes</h2>\n"
      "<p>Every combination of engine (setting 4), colour mode (9), media (5), margins (81) and "
      "quality (8) for which the print-mode key 4117 answers, with the print-mode commands of "
      "its command sequence (key 4121, asked for A4), decoded.</p>\n";
  // Nine columns; the row below must give exactly nine cells, a dash standing in for a missing
  // resolution.
  out += TableHead(
      "mode-table",
      {NumberColumn("#"), NumberColumn("4: engine", "Setting"), NumberColumn("5: media", "Setting"),
       NumberColumn("8: quality", "Setting"), TextColumn("9: colour", "Setting"),
       TextColumn("81: margins", "Setting"), TextColumn("Key 4117"),
       NumberColumn("Resolution (dpi)"), TextColumn("Print-mode commands (key 4121)")});
  for (size_t i = 0; i < modes.size(); ++i) {
    const PrintMode& mode = modes[i].mode;
    out += "<tr id=\"mode-" + std::to_string(i + 1) + "\">";
    out += Td(std::to_string(i + 1), "num") + Td(std::to_string(mode.engine), "num") +
           Td(std::to_string(mode.media), "num") + Td(std::to_string(mode.quality), "num");
    out += Td(ColourModeName(mode.colour));
    out += Td(mode.borderless != 0 ? "without" : "with");
    out += Td("<code>[" + NumberList(mode.modeValues) + "]</code>", "nowrap");
    // Resolution is shown only when the mode gives at least two values, as width × height in dpi.
    out += mode.resolution.size() >= 2 ? Td(std::to_string(mode.resolution[0]) + " &#215; " +
                                                std::to_string(mode.resolution[1]),
                                            "num")
                                       : NoneTd();
    // A failed command sequence shows its status number and name in place of the commands.
    out += modes[i].status == MPX_OK
               ? Td(CommandsHtml(modes[i].commands))
               : Td("<span class=\"status\">status " + std::to_string(modes[i].status) + " (" +
                    Esc(StatusName(modes[i].status)) + ")</span>");
    out += "</tr>\n";
  }
  return out + kTableEnd + "</section>\n";
}

std::string KeyText(const CategoryInfo& category, uint16_t key) {
  // Gives the category label and the key in decimal, such as the label followed by " 4099".
  return std::string(category.label) + " " + std::to_string(key);
}

std::string NamesSection(const std::vector<NamedFile>& files,
                         const std::vector<PrinterDataName>& names) {
  // One section holds two tables: the file keys, then the value names under their own subheading.
  std::string out =
      "<section id=\"names\">\n<h2>4. Companion files and printer-data value names</h2>\n"
      "<p>The keys whose answer names a file, as the key catalogue knows them, asked as in "
      "section 5.</p>\n";
  out += TableHead("file-table", {TextColumn("Key"), TextColumn("What"), TextColumn("File name"),
                                  TextColumn("Source")});
  for (const NamedFile& file : files) {
    out += "<tr id=\"file-" + std::to_string(file.key.entry.key) + "\">";
    out += Td(Esc(KeyText(*file.category, file.key.entry.key)));
    out += Td(Esc(file.key.entry.meaning));
    out += file.fileName.empty() ? NoneTd() : Td("<code>" + Esc(file.fileName) + "</code>");
    out += SourceTd(file.key.places) + "</tr>\n";
  }
  out += kTableEnd;
  out +=
      "<h3 id=\"value-names\">Printer-data value names</h3>\n"
      "<p>The names under which the host and the library keep printer data: Root key 8 for "
      "each value-name number (Root setting 0) its tree chooses by.</p>\n";
  out +=
      TableHead("value-name-table", {NumberColumn("Number (Root setting 0)"),
                                     TextColumn("Value name (Root key 8)"), TextColumn("Source")});
  for (const PrinterDataName& name : names) {
    out += "<tr id=\"value-name-" + std::to_string(name.number) + "\">";
    out += Td(std::to_string(name.number), "num") + Td("<code>" + Esc(name.name) + "</code>");
    out += SourceTd(name.places) + "</tr>\n";
  }
  return out + kTableEnd + "</section>\n";
}

std::string AnswerHtml(const KeyAnswer& key) {
  // A failed key shows only its status; a successful one shows its size, shape name and where the
  // shape came from, then the decoded listing in a pre block whose line breaks the stylesheet
  // keeps.
  if (key.status != MPX_OK)
    return "<span class=\"status\">status " + std::to_string(key.status) + " (" +
           Esc(StatusName(key.status)) + ")</span>";
  const std::string heading = std::to_string(key.answer.size()) + " bytes, " +
                              ShapeName(key.shape.shape) + " (" + key.shape.source + ")";
  return "<span class=\"note\">" + Esc(heading) + "</span><pre>" +
         Esc(AnswerListing(key.shape, key.answer)) + "</pre>";
}

std::string KeysSection(const std::vector<CategoryAnswers>& categories) {
  std::string out =
      "<section id=\"keys\">\n<h2>5. Keys at the default print mode</h2>\n"
      "<p>Every key of each category with its answer through the category's export, decoded, "
      "and where the leaves that answered were written. Drv keys are asked for A4 with the "
      "database's default engine, ink set, media and quality, as <code>mpxq job</code> asks; "
      "the other categories with every setting 0, no context strings and no printer.</p>\n";
  for (const CategoryAnswers& category : categories) {
    const std::string name = category.category->name;
    // Each category gets its own subheading and table, with ids built from the category name so
    // the contents links reach them.
    out += "<h3 id=\"keys-" + name + "\">" + Esc(category.category->label) + " keys</h3>\n";
    out += "<p class=\"note\">" + std::to_string(category.keys.size()) + " keys through " +
           Esc(category.category->exportName) + ", settings " + Esc(category.settings) + ".</p>\n";
    out += TableHead("key-table-" + name, {TextColumn("Key"), TextColumn("Meaning"),
                                           TextColumn("Answer"), TextColumn("Source")});
    for (const KeyAnswer& key : category.keys) {
      out += "<tr id=\"key-" + std::to_string(key.entry.key) + "\">";
      // The key is shown in hex and in decimal in one cell.
      out +=
          Td(Esc(tools::HexNumber(key.entry.key)) + "<br>" + std::to_string(key.entry.key), "num");
      out += Td(Esc(KeyDescription(key.entry)));
      out += Td(AnswerHtml(key));
      out += SourceTd(key.places) + "</tr>\n";
    }
    out += kTableEnd;
  }
  return out + "</section>\n";
}

std::string PresetSection(const std::vector<tools::CurvePlot>& plots) {
  std::string out =
      "<section id=\"presets\">\n<h2>6. Calibration presets</h2>\n"
      "<p>The correction curves the calibration module puts in place of a table's curves for "
      "an adjustment level: a plot per level, a panel per table, each ink in its own colour "
      "in every panel (input 0-255 across, the curve value up to the 12-bit full scale).</p>\n";
  for (const tools::CurvePlot& plot : plots)
    out += "<figure class=\"panels\">\n" + tools::CurvePlotSvgElement(plot) + "</figure>\n";
  return out + "</section>\n";
}

std::string Contents(const std::vector<CategoryAnswers>& categories) {
  std::string out =
      "<nav class=\"contents\" id=\"contents\">\n<h2>Contents</h2>\n<ol>\n"
      "<li><a href=\"#papers\">Paper sizes</a></li>\n"
      "<li><a href=\"#media-quality\">Media and qualities</a></li>\n"
      "<li><a href=\"#modes\">Print modes</a></li>\n"
      "<li><a href=\"#names\">Companion files and printer-data value names</a></li>\n"
      "<li><a href=\"#keys\">Keys at the default print mode</a>\n<ol>\n";
  // The sub-entries must match the ids KeysSection writes, since both are built from the category
  // name.
  for (const CategoryAnswers& category : categories) {
    out += "<li><a href=\"#keys-" + std::string(category.category->name) + "\">" +
           Esc(category.category->label) + " keys</a></li>\n";
  }
  return out + "</ol></li>\n<li><a href=\"#presets\">Calibration presets</a></li>\n</ol>\n</nav>\n";
}

}  // namespace

std::string DatasheetPage(const Datasheet& sheet, const std::string& modelName) {
  const std::string title = modelName + " model datasheet";
  // The tool name and version appear in both the generator meta tag and the subtitle.
  const std::string tool = std::string("mpxq ") + MPX_TOOLS_VERSION;
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"generator\" content=\"" + Esc(tool) + "\">\n";
  out +=
      "<title>" + Esc(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
  out += "<header>\n<h1>" + Esc(title) + "</h1>\n<p class=\"subtitle\">Made by " + Esc(tool) +
         " from the answers of the model database library (version text \"" +
         Esc(sheet.versionText) +
         "\", Root key 2); each answer's source is the place in the database source where "
         "the leaf that gave it was written. Lengths are in millimetres; the answers give "
         "0.01 mm.</p>\n</header>\n";
  // The sections are appended in the order their headings number them and the contents lists them;
  // reordering these calls would leave the numbers and contents out of step.
  out += Contents(sheet.categories);
  out += PaperSection(sheet.papers);
  out += GridSection(sheet.grid);
  out += ModeSection(sheet.modes);
  out += NamesSection(sheet.files, sheet.valueNames);
  out += KeysSection(sheet.categories);
  out += PresetSection(sheet.presetPlots);
  return out + "</main>\n</body>\n</html>\n";
}

}  // namespace mpxq
