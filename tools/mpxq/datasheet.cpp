/*
 * Gathers what the model datasheet shows from a loaded model database: paper sizes with their
 * size, printable area and borderless print modes, a media-by-quality grid of the supported print
 * modes, each mode's print-mode commands, every catalogued key's answer per sheet category, the
 * file-name keys, the printer-data value names and the calibration preset plots. Every Drv
 * question starts from one default query that WithKey and ModeQuery copy, changing only the key or
 * the five print-mode settings. Where an answer was written comes from explaining its query and
 * looking up the answering leaves in the shipped provenance. CollectDatasheet fills the sheet in
 * order, and the file list is drawn from category answers already collected.
 */
#include "datasheet.h"

#include <algorithm>
#include <string_view>

#include "drv_keys.h"
#include "explain.h"
#include "preset_plot.h"
#include "presets.h"
#include "printer_store.h"
#include "provenance.h"
#include "settings.h"

namespace mpxq {

namespace {

// The categories the sheet lists the keys of; the internal keys answer through no export.
constexpr const char* kSheetCategories[] = {"root", "drv", "lm", "mnt", "pa", "sm"};

// The commands of key 4121 that the print mode makes (docs/database-source.md, print modes),
// by the names the command decoder gives them.
constexpr std::string_view kPrintModeBlock[] = {"print mode", "resolution",
                                                "print-mode parameters"};

// The compiler names a generated node's record "<kind> <name>"; a paper's kind is this.
constexpr std::string_view kPaperRecord = "paper ";

// Works on a copy, so one base query can be reused for every key without one question's key
// leaking into the next.
Query WithKey(const Query& base, uint16_t key) {
  Query query = base;
  query.key = key;
  return query;
}

// Only the five settings that identify a print mode are overwritten; the rest, such as the paper
// setting, stay as the base has them.
Query ModeQuery(const Query& base, const PrintMode& mode, uint16_t key) {
  Query query = WithKey(base, key);
  query.settings[drv::kEngineSetting] = mode.engine;
  query.settings[drv::kColourSetting] = mode.colour;
  query.settings[drv::kMediaSetting] = mode.media;
  query.settings[drv::kBorderlessSetting] = mode.borderless;
  query.settings[drv::kQualitySetting] = mode.quality;
  return query;
}

std::vector<int32_t> Ids(const std::vector<ItemRecord>& records) {
  std::vector<int32_t> ids;
  for (const ItemRecord& record : records) ids.push_back(record.id);
  return ids;
}

// Any non-OK status gives nullopt, so callers can tell a key that did not answer from one that
// answered with no values.
std::optional<std::vector<int32_t>> AskValues(const ModelDb& db, const Query& query) {
  std::vector<uint8_t> answer;
  if (db.Ask(query, &answer) != MPX_OK) return std::nullopt;
  return AnswerValues(answer);
}

// Where each leaf that answered the query was written, as `mpxq explain` cites it.
std::vector<std::string> AnswerPlaces(const Explanation& explanation) {
  std::vector<std::string> places;
  for (const uint32_t node : explanation.answerNodes) {
    // Leaves with no recorded site are skipped, so the result can be shorter than answerNodes.
    const std::string text = dbc::SitesText(dbc::SitesOf(dbc::ShippedProvenance(), node));
    if (!text.empty()) places.push_back(text);
  }
  return places;
}

// The paper records the leaf answering the query was written in, "a4" or "a4 / letter".
std::string PaperRecordName(const Explanation& explanation) {
  std::string name;
  for (const uint32_t node : explanation.answerNodes) {
    for (const dbc::NodeSite& site : dbc::SitesOf(dbc::ShippedProvenance(), node)) {
      // An origin such as "paper a4" yields "a4"; origins of any other kind are ignored.
      if (!site.origin.starts_with(kPaperRecord)) continue;
      const std::string record(site.origin.substr(kPaperRecord.size()));
      // A record equal to the whole name or to its last " / " part is not added again, so sites
      // a4, a4, letter give "a4 / letter".
      if (name == record || name.ends_with(" / " + record)) continue;
      name += (name.empty() ? "" : " / ") + record;
    }
  }
  return name;
}

// Keeps, in SupportedModes' order, the borderless modes whose borderless-sizes list names the
// paper; a mode whose list does not answer is left out rather than failing the paper.
std::vector<PrintMode> BorderlessModes(const ModelDb& db, const Query& paperQuery, int32_t paper) {
  std::vector<PrintMode> modes;
  for (const PrintMode& mode : SupportedModes(db, paperQuery)) {
    if (mode.borderless == 0) continue;
    std::vector<uint8_t> answer;
    if (db.Ask(ModeQuery(paperQuery, mode, drv::kBorderlessSizesKey), &answer) != MPX_OK) continue;
    const std::vector<int32_t> listed = Ids(ItemRecords(answer));
    if (std::find(listed.begin(), listed.end(), paper) != listed.end()) modes.push_back(mode);
  }
  return modes;
}

// One PaperSheet per record of the all-paper-sizes list, in that list's order, each asked with the
// paper setting set to its id.
std::vector<PaperSheet> Papers(const ModelDb& db, const Query& base) {
  const std::vector<PaperSize> sizes = PaperSizes(db, base);
  std::vector<PaperSheet> papers;
  for (const ItemRecord& record : AskItems(db, base, drv::kAllPaperSizesKey)) {
    PaperSheet paper;
    paper.id = record.id;
    paper.identifier = record.completion1;
    paper.userDefined = record.id == drv::kUserDefinedPaper;
    Query query = base;
    query.settings[drv::kPaperSetting] = record.id;
    // The user-defined size takes its width and length from the smallest paper and its largest
    // from the largest; unless both answers have at least two values, all four stay 0.
    if (paper.userDefined) {
      const std::vector<int32_t> smallest =
          AskValues(db, WithKey(query, drv::kSmallestPaperKey)).value_or(std::vector<int32_t>{});
      const std::vector<int32_t> largest =
          AskValues(db, WithKey(query, drv::kLargestPaperKey)).value_or(std::vector<int32_t>{});
      if (smallest.size() >= 2 && largest.size() >= 2) {
        paper.width = smallest[0];
        paper.length = smallest[1];
        paper.largestWidth = largest[0];
        paper.largestLength = largest[1];
      }
    }
    // A matching PaperSizes entry overrides width and length, including those just taken from the
    // smallest paper; if several match, the last wins.
    for (const PaperSize& size : sizes) {
      if (size.id != record.id) continue;
      paper.width = size.width;
      paper.length = size.length;
    }
    // The name and source place both come from explaining the paper-size key for this paper; only
    // the first place is kept.
    const Explanation size = Explain(WithKey(query, drv::kPaperSizeKey));
    paper.name = PaperRecordName(size);
    const std::vector<std::string> places = AnswerPlaces(size);
    if (!places.empty()) paper.place = places.front();
    const std::optional<std::vector<int32_t>> area =
        AskValues(db, WithKey(query, drv::kPrintableAreaKey));
    const std::optional<std::vector<int32_t>> offsets =
        AskValues(db, WithKey(query, drv::kPrintableOffsetsKey));
    // Printable is set only for sizes other than the user-defined one, and only when both answers
    // give at least two values; otherwise it stays empty and the page shows dashes.
    if (!paper.userDefined && area && offsets && area->size() >= 2 && offsets->size() >= 2)
      paper.printable = PrintableArea{(*area)[0], (*area)[1], (*offsets)[0], (*offsets)[1]};
    paper.borderlessModes = BorderlessModes(db, query, record.id);
    papers.push_back(paper);
  }
  return papers;
}

std::vector<ModeCommands> Modes(const ModelDb& db, const std::vector<PrintMode>& modes,
                                const Query& base) {
  std::vector<ModeCommands> rows;
  for (const PrintMode& mode : modes) {
    // Each mode gets a row even when the command sequence does not answer; the status is kept and
    // commands stay empty.
    ModeCommands row{mode, 0, {}};
    std::vector<uint8_t> answer;
    row.status = db.Ask(ModeQuery(base, mode, drv::kPrintModeSequenceKey), &answer);
    if (row.status == MPX_OK) {
      // Only commands whose decoded name is in kPrintModeBlock are kept, in the order the sequence
      // gives them.
      for (const PrinterCommand& command : SplitCommands(answer)) {
        if (std::find(std::begin(kPrintModeBlock), std::end(kPrintModeBlock), command.name) !=
            std::end(kPrintModeBlock))
          row.commands.push_back(command);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

KeyAnswer AnswerOf(const ModelDb& db, const Query& query, const KeyEntry& entry) {
  KeyAnswer key{entry, 0, ClassifyAnswer(query), {}, {}};
  key.status = db.Ask(query, &key.answer);
  // Clearing on failure means no bytes from a failed ask are ever decoded or shown; the costly
  // Explain runs only for answered keys.
  if (key.status != MPX_OK) key.answer.clear();
  if (key.status == MPX_OK) key.places = AnswerPlaces(Explain(query));
  return key;
}

// The settings a key of the category is asked with: the default print mode for Drv, as
// `mpxq job` asks, and all 0 for the others, as `mpxq query` does.
Query DefaultQuery(const ModelDb& db, const CategoryInfo& category) {
  Query query;
  query.category = &category;
  // The flag is true only for the Drv category, choosing the default print mode there and all-zero
  // settings elsewhere.
  ApplySettings(db, SettingOptions{}, category.category == Category::Drv, &query);
  return query;
}

std::vector<NamedFile> FilesOf(const std::vector<CategoryAnswers>& categories) {
  std::vector<NamedFile> files;
  for (const CategoryAnswers& category : categories) {
    for (const KeyAnswer& key : category.keys) {
      // The catalogue's meaning says which keys answer file names.
      if (key.entry.meaning.find("file name") == std::string::npos) continue;
      // A file name is decoded only from an answer that succeeded and has Text shape; any other
      // key still gets a row, with an empty name.
      files.push_back({category.category, key,
                       key.status == MPX_OK && key.shape.shape == AnswerShape::Text
                           ? DecodeText(key.answer)
                           : std::string()});
    }
  }
  return files;
}

std::vector<PrinterDataName> PrinterDataNames(const ModelDb& db) {
  std::vector<PrinterDataName> names;
  // For each number the value-name key's root tree chooses by, the explain query puts it in
  // setting 0, the only setting given.
  for (const int32_t number : RootCaseValues(drv::kValueNameKey)) {
    Query query;
    query.category = FindCategory("root");
    query.key = drv::kValueNameKey;
    query.settings = {number};
    names.push_back({number, ValueName(db, number), AnswerPlaces(Explain(query))});
  }
  return names;
}

std::vector<tools::CurvePlot> PresetPlots() {
  std::vector<tools::CurvePlot> plots;
  for (const int16_t level : cal::ADJUST_LEVELS) {
    // One plot per adjustment level; a group gets a panel only when PresetPanel returns one, so a
    // plot can have fewer panels than there are groups.
    tools::CurvePlot plot{"Preset curves at level " + std::to_string(level), {}};
    for (const cal::PresetGroup& group : cal::PRESET_GROUPS) {
      if (std::optional<tools::PlotPanel> panel =
              tools::PresetPanel(group, level, "table " + std::to_string(group.tableId)))
        plot.panels.push_back(*panel);
    }
    plots.push_back(plot);
  }
  return plots;
}

}  // namespace

// Right and bottom are what the printable area leaves of the sheet: width 21000, left 300 and
// printable width 20400 give a right margin of 300; length 29700, top 300 and printable length
// 28900 give a bottom of 500.
Margins MarginsOf(const PaperSheet& paper, const PrintableArea& area) {
  return {area.top, paper.width - area.left - area.width, paper.length - area.top - area.length,
          area.left};
}

MediaQualityGrid GridOfModes(const std::vector<int32_t>& media,
                             const std::vector<int32_t>& qualities,
                             const std::vector<PrintMode>& modes) {
  MediaQualityGrid grid{media, qualities, {}};
  // Cells are sized media by quality up front, so the page can index every pair even when no mode
  // prints it.
  grid.cells.assign(media.size(), std::vector<GridCell>(qualities.size()));
  for (const PrintMode& mode : modes) {
    const auto m = std::find(media.begin(), media.end(), mode.media);
    const auto q = std::find(qualities.begin(), qualities.end(), mode.quality);
    // Modes whose media or quality is not in the lists are dropped silently.
    if (m == media.end() || q == qualities.end()) continue;
    GridCell& cell = grid.cells[static_cast<size_t>(m - media.begin())]
                               [static_cast<size_t>(q - qualities.begin())];
    std::vector<int32_t>& colours = mode.borderless != 0 ? cell.withoutMargins : cell.withMargins;
    // Each colour is recorded once per side of a cell, in the order the modes first show it.
    if (std::find(colours.begin(), colours.end(), mode.colour) == colours.end())
      colours.push_back(mode.colour);
  }
  return grid;
}

Datasheet CollectDatasheet(const ModelDb& db) {
  Datasheet sheet;
  std::vector<uint8_t> version;
  Query versionQuery;
  versionQuery.category = FindCategory("root");
  versionQuery.key = drv::kVersionTextKey;
  // The version text stays empty when the version key does not answer; the sheet is still built.
  if (db.Ask(versionQuery, &version) == MPX_OK) sheet.versionText = DecodeText(version);

  const Query base = DefaultQuery(db, *FindCategory("drv"));
  sheet.papers = Papers(db, base);
  // One list of modes feeds both the grid and the mode rows, so the two sections always agree.
  const std::vector<PrintMode> modes = SupportedModes(db, base);
  sheet.grid = GridOfModes(Ids(AskItems(db, base, drv::kAllMediaKey)),
                           Ids(AskItems(db, base, drv::kAllQualitiesKey)), modes);
  sheet.modes = Modes(db, modes, base);

  for (const char* name : kSheetCategories) {
    // Every name in kSheetCategories must be known to FindCategory, since the result is
    // dereferenced.
    const CategoryInfo& category = *FindCategory(name);
    CategoryAnswers answers{&category, {}, {}};
    const Query query = DefaultQuery(db, category);
    // The settings string shows only the settings that are not zero.
    answers.settings = NonZeroSettings(query);
    for (const KeyEntry& entry : CatalogKeys(category))
      answers.keys.push_back(AnswerOf(db, WithKey(query, entry.key), entry));
    sheet.categories.push_back(answers);
  }
  // Must run after the category loop, since file rows are taken from the collected key answers.
  sheet.files = FilesOf(sheet.categories);
  sheet.valueNames = PrinterDataNames(db);
  sheet.presetPlots = PresetPlots();
  return sheet;
}

}  // namespace mpxq
