// The model as a whole, as `mpxq datasheet` shows it: the paper sizes with their geometry, the
// media and qualities that print together, the print modes with their command codes, the file
// and printer-data value names, and every key's answer at the default print mode. Gathered from
// the loaded libmodeldb's answers; where each answer was written comes from the provenance of
// the database built into this tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answer.h"
#include "curve_plot.h"
#include "key_catalog.h"
#include "modeldb_client.h"
#include "modes.h"
#include "printer_commands.h"

namespace mpxq {

// Lengths in 0.01 mm, as the answers give them.
struct PrintableArea {
  int32_t width = 0, length = 0;  // key 4097
  int32_t top = 0, left = 0;      // key 4098
};

struct Margins {
  int32_t top = 0, right = 0, bottom = 0, left = 0;
};

struct PaperSheet {
  int32_t id = 0;          // the value of setting 28
  int32_t identifier = 0;  // completion value 1 of its record in list 4113 (key 20494)
  std::string name;        // the record its size was written in ("a4"); empty when unknown
  std::string place;       // where its size answer was written
  bool userDefined = false;
  // Key 4099; for the user-defined size the smallest paper (key 4102) and the largest (4101).
  int32_t width = 0, length = 0;
  int32_t largestWidth = 0, largestLength = 0;
  std::optional<PrintableArea> printable;  // with margins; none for a size that is not printed
  std::vector<PrintMode> borderlessModes;  // the print modes that print it without margins
};

// The margins around a paper's printable area.
Margins MarginsOf(const PaperSheet& paper, const PrintableArea& area);

// How one media prints one quality: the colour modes (setting 9 values) of its print modes
// with margins and without.
struct GridCell {
  std::vector<int32_t> withMargins, withoutMargins;
};

struct MediaQualityGrid {
  std::vector<int32_t> media;                // list 4111, in its order
  std::vector<int32_t> qualities;            // list 4119, in its order
  std::vector<std::vector<GridCell>> cells;  // [media][quality]
};

MediaQualityGrid GridOfModes(const std::vector<int32_t>& media,
                             const std::vector<int32_t>& qualities,
                             const std::vector<PrintMode>& modes);

struct ModeCommands {
  PrintMode mode;
  int32_t status = 0;                    // of the print-mode command sequence, key 4121
  std::vector<PrinterCommand> commands;  // its print-mode block (ESC ( c, ESC ( d, ESC ( t)
};

struct KeyAnswer {
  KeyEntry entry;
  int32_t status = 0;
  ShapeInfo shape;
  std::vector<uint8_t> answer;
  std::vector<std::string> places;  // where each answering leaf was written
};

struct CategoryAnswers {
  const CategoryInfo* category = nullptr;
  std::string settings;  // the settings asked with, as "4=3 5=1 ..."
  std::vector<KeyAnswer> keys;
};

struct NamedFile {
  const CategoryInfo* category = nullptr;
  KeyAnswer key;
  std::string fileName;
};

struct PrinterDataName {
  int32_t number = 0;  // Root setting 0
  std::string name;    // Root key 8's answer
  std::vector<std::string> places;
};

struct Datasheet {
  std::string versionText;  // Root key 2
  std::vector<PaperSheet> papers;
  MediaQualityGrid grid;
  std::vector<ModeCommands> modes;
  std::vector<NamedFile> files;
  std::vector<PrinterDataName> valueNames;
  std::vector<CategoryAnswers> categories;  // root, drv, lm, mnt, pa, sm
  // The calibration module's preset curves: a plot per adjustment level, a panel per table.
  std::vector<tools::CurvePlot> presetPlots;
};

// Throws tools::ToolError when a list the sheet is built on does not answer.
Datasheet CollectDatasheet(const ModelDb& db);

}  // namespace mpxq
