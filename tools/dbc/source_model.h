// The database source as parsed: node definitions with their places in the source, and the
// statements that make the directory, the list tables, the item lists and the selector rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "image.h"

namespace dbc {

inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;

enum class CaseForm : uint8_t { Value, Range, Default, String };

struct SourceCase {
  CaseForm form;
  SourceLoc loc;
  uint32_t value = 0;         // Value: the 32-bit case value
  int32_t low = 0, high = 0;  // Range: signed bounds
  std::string text;           // String
  uint32_t target = kNoNode;  // index into SourceModel::nodes
};

// One written node. A `use` is a node of its own that stands for the node it names.
struct SourceNode {
  SourceLoc loc;
  bool isUse = false;
  std::string name;  // the name given to this node, or the name a use refers to
  mdb::NodeType type = mdb::NodeType::Sequence;
  uint16_t label = 0;            // leaves: resolved key label
  uint32_t param = 0;            // setting, guard value, position, value-name number, tag,
                                 // sub-code (Computed) or case value (standalone ValueCase)
  uint32_t mask = 0;             // MaskedSettingSwitch and a misplaced MaskHeader
  std::vector<uint8_t> bytes;    // byte-pool leaves
  std::vector<uint16_t> halves;  // int16-pool leaves
  std::vector<int32_t> words;    // Int32Array
  std::vector<uint32_t> children;
  std::vector<SourceCase> cases;
  bool incomplete = false;  // written in a statement that did not parse
  std::string origin;       // the record the node was generated from ("paper a4"), if any
};

enum class RootForm : uint8_t { Node, AllTrees };

enum class StatementKind : uint8_t {
  Key,   // a directory entry (its root is a child of node 0)
  Tree,  // a named root that no key names (a child of node 0)
  Node,  // a named node outside every tree (not a child of node 0)
};

struct RootStatement {
  StatementKind kind;
  SourceLoc loc;
  uint32_t key = 0;  // Key: the directory key
  RootForm form = RootForm::Node;
  uint32_t node = kNoNode;  // the root (a use node when the key shares another root)
};

struct NameRef {
  std::string name;
  SourceLoc loc;
};

struct ListStatement {
  SourceLoc loc;
  uint16_t key = 0;
  std::vector<NameRef> entries;
};

struct Item {
  uint16_t id = 0;
  uint32_t value = 0;
};

struct CategoryStatement {
  SourceLoc loc;
  uint16_t id = 0;
  std::vector<Item> items;
};

struct SelectorStatement {
  SourceLoc loc;
  mdb::SelectorRecord record{};
  std::array<SourceLoc, mdb::kSelectorRowTables> rowLocs{};
};

struct RowStatement {
  SourceLoc loc;
  uint32_t table = 0;  // 0-3
  std::vector<uint8_t> bytes;
};

// A name declared for a number: `setting paper_size = 28`, `key printable_area = 4097`,
// `string model_name = 0`, `category media_choices = 5`, `const top_margin = 300`. Usable
// wherever a number of its kind stands; a constant wherever any number stands.
enum class SymbolKind : uint8_t { Setting, String, Key, Category, Constant };

struct Symbol {
  std::string name;
  SymbolKind kind = SymbolKind::Constant;
  int64_t value = 0;
  SourceLoc loc;
};

// Printer-level records, which the compiler turns into the trees, lists and item categories
// of the node level (records.h).

// W x L in 0.01 mm.
struct Extent {
  int32_t width = 0;
  int32_t length = 0;
  SourceLoc loc;
  bool given = false;
};

// `paper NAME = VALUE { ... }`: one value of the paper-size setting.
struct PaperRecord {
  std::string name;
  SourceLoc loc;
  int64_t value = 0;
  bool userDefined = false;  // its size is the host's (settings of the user-defined size)
  Extent size;
  Extent printable;  // with margins; not given: the size has no printable area
  int32_t top = 0;
  int32_t left = 0;
  bool borderless = false;  // borderless mode prints the whole sheet
  int64_t identifier = 0;
  int64_t item = 0;
  SourceLoc identifierLoc, itemLoc;
};

// `papers NAME { paper ... }`: the papers in the order of the setting's choices.
struct PaperBlock {
  std::string name;
  SourceLoc loc;
  size_t rootIndex = 0;      // where its trees stand among the roots (source order)
  size_t categoryIndex = 0;  // and its item category among the categories
  std::vector<PaperRecord> papers;
};

// `quality NAME = VALUE { ... }`: one value of the quality setting.
struct QualityRecord {
  std::string name;
  SourceLoc loc;
  int64_t value = 0;
  int64_t code = 0;                     // in ESC ( c
  int64_t qualityClass = 0;             // completion value of the quality list
  int64_t dotsA = 0, dotsB = 0;         // the pair ESC ( t repeats
  int64_t row = 0, borderlessRow = -1;  // selector row table 3, with and without margins
  std::vector<std::string> missing;     // required fields not given
};

// `media NAME = VALUE { ... }`: one value of the media setting.
struct MediaRecord {
  std::string name;
  SourceLoc loc;
  int64_t value = 0;
  int64_t item = 0;
  int64_t code = 0;                        // in ESC ( c
  std::pair<std::string, SourceLoc> mark;  // the quality marked in its quality list
  int64_t group = 0;                       // completion value of the quality list
  int64_t row = 0, secondRow = -1;         // selector row table 1: first and second variant
  std::vector<std::string> missing;
};

// `form NAME { mode M  number N  tone T }`: a way of printing (colour, mono).
struct ModeForm {
  std::string name;
  SourceLoc loc;
  int64_t mode = 0, number = 0, tone = 0;
};

// `print_mode MEDIA QUALITY { ... }`: the print modes of one media and quality.
struct PrintModeRecord {
  SourceLoc loc;
  std::string media, quality, form;
  SourceLoc mediaLoc, qualityLoc, formLoc;
  bool colour = false, greyscale = false;  // which values of the greyscale setting
  bool withMargins = true, borderless = false;
  std::vector<int64_t> variants{1};
};

// `print_modes NAME { ... }`: the print-mode tree, the media list, the media category and
// the selector records.
struct PrintModeBlock {
  std::string name;
  SourceLoc loc;
  size_t rootIndex = 0, categoryIndex = 0, selectorIndex = 0;
  int64_t engine = 0;
  int32_t resolutionX = 0, resolutionY = 0;
  std::vector<int64_t> flags;
  std::vector<ModeForm> forms;
  std::vector<QualityRecord> qualities;
  std::vector<MediaRecord> media;
  std::vector<PrintModeRecord> modes;
};

struct SourceModel {
  std::vector<PaperBlock> paperBlocks;
  std::vector<PrintModeBlock> printModeBlocks;
  std::vector<Symbol> symbols;  // in source order
  std::vector<SourceNode> nodes;
  std::vector<RootStatement> roots;  // key, tree and node statements in source order
  std::vector<ListStatement> lists;
  std::vector<CategoryStatement> categories;
  std::vector<SelectorStatement> selectors;
  std::vector<RowStatement> rows;
};

}  // namespace dbc
