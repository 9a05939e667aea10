/*
 * Expands the paper and print-mode blocks of a parsed SourceModel into generated nodes, root
 * statements, category items and selector records. Each block goes through the same steps. Bind
 * looks up a fixed list of key and setting names among the source's symbols, Check validates the
 * records and fills lookup maps, and Expand builds node trees through a Builder. The Builder
 * stamps every node with the current location and origin, and that is the record that provenance
 * reports. ExpandRecords handles blocks from last to first and splices each block's output into
 * the model at the indices the block recorded. An ok flag gathers every error along the way.
 */
#include "records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "computed_codes.h"
#include "page_format.h"

namespace dbc {

namespace {

using mdb::NodeType;

// The keys a paper answers through, by the names the source declares them under.
struct PaperKeys {
  // Filled by BindNames, slot i taking the value of kPaperKeyNames[i]; 16 bits because keys are
  // stored as uint16_t labels.
  uint16_t dimensions, identifier, printableArea, offsets, lengthDots, bleedArea, commands,
      userPrintableArea, printableList, allList, borderlessList;
};
struct PaperSettings {
  uint32_t paperSize, marginMode, borderlessMode;
};

// BindNames pairs name i with slot i, so this order must match the keySlots array in
// PaperExpansion::Bind.
constexpr const char* kPaperKeyNames[] = {
    "paper_dimensions",  "paper_identifier", "printable_area",    "printable_offsets",
    "paper_length_dots", "bleed_area",       "command_fragments", "user_printable_area",
    "printable_sizes",   "paper_sizes",      "borderless_sizes"};
// Same pairing rule as the key names, against settingSlots in PaperExpansion::Bind.
constexpr const char* kPaperSettingNames[] = {"paper_size", "margin_mode", "borderless_mode"};

// Linear scan that returns the first symbol matching both name and kind, so a name declared only
// as a key does not satisfy a setting lookup; nullptr when none matches.
const Symbol* FindSymbol(const SourceModel& model, const std::string& name, SymbolKind kind) {
  for (const Symbol& symbol : model.symbols) {
    if (symbol.name == name && symbol.kind == kind) return &symbol;
  }
  return nullptr;
}

// Sets each slot to the value of the name of the same place, declared as `kind`; an error at
// `loc` for each name the source does not declare. False when one is missing.
template <typename T, size_t N>
bool BindNames(const SourceModel& model, const char* const (&names)[N], SymbolKind kind,
               const std::array<T*, N>& slots, const std::string& records, SourceLoc loc,
               Diagnostics* diags) {
  // Only the error wording depends on this: Key gives the "answer through the key" form, and any
  // other kind is worded as a setting.
  const bool key = kind == SymbolKind::Key;
  bool bound = true;
  for (size_t i = 0; i < N; ++i) {
    const Symbol* symbol = FindSymbol(model, names[i], kind);
    if (symbol == nullptr) {
      AddError(diags, loc,
               records + (key ? " answer through the key '" : " are selected by the setting '") +
                   names[i] + "'; declare it first (" + (key ? "key " : "setting ") + names[i] +
                   (key ? " = <key>)" : " = <number>)"));
      // The loop carries on after a miss so that one pass reports every undeclared name; the slot
      // of a missing name keeps its previous value.
      bound = false;
      continue;
    }
    *slots[i] = static_cast<T>(symbol->value);
  }
  return bound;
}

// Builds the generated nodes; each carries the place and name of its record.
struct Builder {
  // Nodes are appended to model->nodes, and the returned indices are the node references that
  // switches and sequences store.
  SourceModel* model;
  Diagnostics* diags;
  // Callers set loc and origin before each batch of Add calls, and every node added copies both;
  // this is how a generated node traces back to its paper, media or print-mode record.
  SourceLoc loc{};
  std::string origin{};
  // Cleared by Halves on an out-of-range value; each expansion folds it into its own ok at the end
  // of Expand.
  bool ok = true;

  // Callers keep the returned index and never a reference, because each push_back may reallocate
  // model->nodes.
  uint32_t Add(NodeType type, uint16_t label = 0) {
    SourceNode node;
    node.loc = loc;
    node.type = type;
    node.label = label;
    node.origin = origin;
    model->nodes.push_back(std::move(node));
    return static_cast<uint32_t>(model->nodes.size() - 1);
  }

  // Int16Array when every value fits a signed 16-bit field, else UInt16Array.
  uint32_t Halves(uint16_t label, std::initializer_list<int32_t> values) {
    // A list that fits both ranges takes the signed type: {100, 200} gives Int16Array, while
    // {40000} gives UInt16Array.
    const bool signedFits = std::all_of(values.begin(), values.end(),
                                        [](int32_t v) { return v >= -32768 && v <= 32767; });
    const bool unsignedFits =
        std::all_of(values.begin(), values.end(), [](int32_t v) { return v >= 0 && v <= 65535; });
    // For a value like -1 together with 40000 the error is reported, but the node is still added
    // as UInt16Array, so the caller always gets an index.
    if (!signedFits && !unsignedFits) {
      AddError(diags, loc, "a value of this record does not fit 16 bits");
      ok = false;
    }
    const uint32_t index = Add(signedFits ? NodeType::Int16Array : NodeType::UInt16Array, label);
    for (int32_t v : values) {
      // Only the low 16 bits are stored, so -1 becomes 0xFFFF; the node type decides whether a
      // reader sees it as signed.
      model->nodes[index].halves.push_back(
          static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
    }
    return index;
  }

  // A leaf of 32-bit values stored as bytes (SignedBytes or UnsignedBytes).
  uint32_t Signed(uint16_t label, const std::vector<int64_t>& values,
                  NodeType type = NodeType::SignedBytes) {
    const uint32_t index = Add(type, label);
    // Keeps the low byte of each value with no range check, so 300 is stored as 44.
    for (int64_t v : values) model->nodes[index].bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    return index;
  }

  template <size_t N>
  uint32_t Bytes(uint16_t label, const std::array<uint8_t, N>& bytes) {
    const uint32_t index = Add(NodeType::Bytes, label);
    // Copies the fixed-size encoded bytes, such as a page-format command, into a Bytes leaf.
    model->nodes[index].bytes.assign(bytes.begin(), bytes.end());
    return index;
  }

  // The leaf stores no data; its param is the computed code that names what the value is worked
  // out from.
  uint32_t Computed(uint16_t label, uint32_t code) {
    const uint32_t index = Add(NodeType::Computed, label);
    model->nodes[index].param = code;
    return index;
  }

  // Children are node indices, kept in the given order.
  uint32_t Sequence(std::initializer_list<uint32_t> children) {
    const uint32_t index = Add(NodeType::Sequence);
    model->nodes[index].children.assign(children.begin(), children.end());
    return index;
  }

  // A SettingSwitch; a case of value kDefault is the default.
  static constexpr int64_t kDefault = -(int64_t{1} << 40);
  uint32_t Switch(uint32_t setting, std::vector<std::pair<int64_t, uint32_t>> cases) {
    const uint32_t index = Add(NodeType::SettingSwitch);
    model->nodes[index].param = setting;
    for (const auto& [value, target] : cases) {
      SourceCase c{};
      c.form = value == kDefault ? CaseForm::Default : CaseForm::Value;
      // A case is located at the record its target node came from; the builder's current loc is
      // the fallback for an index beyond the nodes.
      c.loc =
          target < model->nodes.size() ? model->nodes[target].loc : loc;  // the record it leads to
      // Negative values keep their two's-complement low 32 bits.
      c.value = static_cast<uint32_t>(value & 0xFFFFFFFF);
      c.target = target;
      model->nodes[index].cases.push_back(std::move(c));
    }
    return index;
  }
};

// ExpandRecords calls Bind, then Check, then Expand, and each step clears ok on any error.
struct PaperExpansion {
  SourceModel* model;
  Diagnostics* diags;
  PaperKeys keys{};
  PaperSettings settings{};
  bool ok = true;

  void Error(SourceLoc loc, const std::string& message) {
    AddError(diags, loc, message);
    ok = false;
  }

  // Both lookups run even when keys already failed, so every missing key and setting is reported
  // together.
  bool Bind(const PaperBlock& block) {
    const std::array<uint16_t*, std::size(kPaperKeyNames)> keySlots = {
        &keys.dimensions,    &keys.identifier, &keys.printableArea, &keys.offsets,
        &keys.lengthDots,    &keys.bleedArea,  &keys.commands,      &keys.userPrintableArea,
        &keys.printableList, &keys.allList,    &keys.borderlessList};
    const std::array<uint32_t*, std::size(kPaperSettingNames)> settingSlots = {
        &settings.paperSize, &settings.marginMode, &settings.borderlessMode};
    const bool keysBound = BindNames(*model, kPaperKeyNames, SymbolKind::Key, keySlots,
                                     "paper records", block.loc, diags);
    const bool settingsBound = BindNames(*model, kPaperSettingNames, SymbolKind::Setting,
                                         settingSlots, "paper records", block.loc, diags);
    ok = ok && keysBound && settingsBound;
    return ok;
  }

  // Every paper is checked and every error reported, rather than stopping at the first.
  void Check(const PaperBlock& block) {
    std::map<int64_t, const PaperRecord*> byValue;
    for (const PaperRecord& paper : block.papers) {
      const std::string what = "paper '" + paper.name + "'";
      // The first paper with a value stays in byValue, and each later duplicate is reported with
      // the location of that first one.
      if (auto [it, fresh] = byValue.emplace(paper.value, &paper); !fresh) {
        Error(paper.loc, what + " has the value " + std::to_string(paper.value) + " of paper '" +
                             it->second->name + "' at " + FormatLoc(*diags, it->second->loc));
      }
      // Equality catches both wrong cases: a paper that gives a size and is user_defined, and one
      // that gives neither.
      if (paper.userDefined == paper.size.given) {
        Error(paper.loc, what + " needs either a size or user_defined");
      }
      if (paper.identifierLoc.line == 0) Error(paper.loc, what + " gives no identifier");
      if (paper.itemLoc.line == 0) Error(paper.loc, what + " gives no item value");
      if (paper.borderless && !paper.printable.given) {
        Error(paper.loc, what + " is borderless but has no printable area");
      }
      // Checked only when both size and printable area are given. For example, width 200 at left
      // 10 on a paper 200 wide gives 210 > 200 and an error.
      if (paper.printable.given && paper.size.given &&
          (paper.printable.width < 0 || paper.printable.length < 0 || paper.top < 0 ||
           paper.left < 0 || paper.left + paper.printable.width > paper.size.width ||
           paper.top + paper.printable.length > paper.size.length)) {
        Error(paper.printable.loc,
              "the printable area " + std::to_string(paper.printable.width) + " x " +
                  std::to_string(paper.printable.length) + " at " + std::to_string(paper.top) +
                  ", " + std::to_string(paper.left) + " does not fit the paper " +
                  std::to_string(paper.size.width) + " x " + std::to_string(paper.size.length));
      }
    }
  }

  // The answers of one printable size under one margin choice: printable area, offsets,
  // the bleed area when borderless and the page-format command.
  uint32_t Geometry(Builder* b, std::initializer_list<int32_t> area,
                    std::initializer_list<int32_t> offsets,
                    const mdb::page::PageFormatFields& command, uint32_t bleed = kNoNode) {
    // The sequence is area, offsets, the optional bleed area, then command bytes; kNoNode omits
    // the bleed node.
    const uint32_t areaLeaf = b->Halves(keys.printableArea, area);
    const uint32_t offsetsLeaf = b->Halves(keys.offsets, offsets);
    const uint32_t bytes = b->Bytes(keys.commands, mdb::page::EncodePageFormat(command));
    if (bleed == kNoNode) return b->Sequence({areaLeaf, offsetsLeaf, bytes});
    return b->Sequence({areaLeaf, offsetsLeaf, bleed, bytes});
  }

  // Builds one of three shapes. A user-defined size gives the identifier and a computed command, a
  // paper without a printable area gives only dimensions and identifier, and any other paper also
  // gets the margin-mode switch.
  uint32_t PaperCase(Builder* b, const PaperRecord& paper) {
    namespace page = mdb::page;
    const uint32_t identifier =
        b->Halves(keys.identifier, {static_cast<int32_t>(paper.identifier)});
    if (paper.userDefined) {
      // The page-format command of a user-defined size is computed when queried, not encoded here.
      return b->Sequence({identifier, b->Computed(keys.commands, mdb::kComputedPageFormat)});
    }
    const int32_t width = paper.size.width;
    const int32_t length = paper.size.length;
    const uint32_t dimensions = b->Halves(keys.dimensions, {width, length});
    if (!paper.printable.given) return b->Sequence({dimensions, identifier});

    // The commands print the sheet less the printer's margins, as for the user-defined size.
    // Without top and bottom margins: the whole length and the left offset of every size.
    const uint32_t noTopBottom =
        Geometry(b, {paper.printable.width, length}, {0, page::kLeftOffset},
                 page::FieldsOfSheet(width, length, true));
    uint32_t withMargins =
        Geometry(b, {paper.printable.width, paper.printable.length}, {paper.top, paper.left},
                 page::FieldsOfSheet(width, length, false, paper.left));
    if (paper.borderless) {
      const int32_t bleed = page::kBleedOffset;
      // The negated bleed offsets make Halves pick Int16Array for this leaf whenever kBleedOffset
      // is positive.
      const uint32_t bleedArea = b->Halves(
          keys.bleedArea,
          {1, -bleed, -bleed, width + page::kBleedExtraWidth, length + page::kBleedExtraLength,
           bleed, bleed, width - page::kBleedExtraWidth, length - page::kBleedExtraLength});
      const uint32_t sheet =
          Geometry(b, {width, length}, {0, 0}, page::FieldsBorderless(width, length), bleedArea);
      // Borderless selects the full-sheet geometry and any other value falls back to the margins
      // geometry. Since this switch is the default case of the margin-mode switch below, the
      // no-top-bottom choice wins and borderless is then not tested.
      withMargins = b->Switch(settings.borderlessMode,
                              {{page::kBorderless, sheet}, {Builder::kDefault, withMargins}});
    }
    return b->Sequence({dimensions, identifier,
                        b->Switch(settings.marginMode, {{page::kNoTopBottomMargins, noTopBottom},
                                                        {Builder::kDefault, withMargins}})});
  }

  // The length in dots without top and bottom margins, in a tree of its own so that it
  // tests no other setting.
  uint32_t LengthCase(Builder* b, const PaperRecord& paper) {
    // A user-defined length is computed at query time; a fixed size stores its length in dots,
    // rounded up.
    const uint32_t leaf =
        paper.userDefined
            ? b->Computed(keys.lengthDots, mdb::kComputedUserPaperLengthDots)
            : b->Halves(keys.lengthDots, {mdb::page::DotsRoundedUp(paper.size.length)});
    // Only a no-top-bottom case and no default, so under any other margin mode this tree gives no
    // node.
    return b->Switch(settings.marginMode, {{mdb::page::kNoTopBottomMargins, leaf}});
  }

  // One Int16Array of the 16-bit values of the papers that member accepts, in block order.
  uint32_t List(Builder* b, uint16_t key, const PaperBlock& block,
                bool (*member)(const PaperRecord&)) {
    const uint32_t index = b->Add(NodeType::Int16Array, key);
    for (const PaperRecord& paper : block.papers) {
      if (member(paper)) {
        model->nodes[index].halves.push_back(static_cast<uint16_t>(paper.value & 0xFFFF));
      }
    }
    return index;
  }

  // The statements the block stands for, in their source order.
  void Expand(const PaperBlock& block, std::vector<RootStatement>* roots,
              CategoryStatement* category) {
    // A fresh Builder starts with ok true and a default loc, and both are set before any node is
    // added.
    Builder b{model, diags};
    std::vector<std::pair<int64_t, uint32_t>> paperCases;
    std::vector<std::pair<int64_t, uint32_t>> lengthCases;
    for (const PaperRecord& paper : block.papers) {
      // Every node of a paper is stamped with that paper's location and the origin "paper NAME".
      b.loc = paper.loc;
      b.origin = "paper " + paper.name;
      paperCases.emplace_back(paper.value, PaperCase(&b, paper));
      // The same test as the printable-list predicate below, so the length tree covers exactly the
      // listed printable sizes.
      if (paper.printable.given || paper.userDefined) {
        lengthCases.emplace_back(paper.value, LengthCase(&b, paper));
      }
      // One category item per paper, linking its 16-bit value to its item number.
      category->items.push_back(
          Item{static_cast<uint16_t>(paper.value & 0xFFFF), static_cast<uint32_t>(paper.item)});
    }
    // The switches and lists built from here on belong to the whole block, so they carry its
    // location and origin.
    b.loc = block.loc;
    b.origin = "papers " + block.name;
    // Names the root node after the block, with a suffix per tree, and queues one root statement;
    // roots keep this call order.
    const auto root = [&](StatementKind kind, uint16_t key, const std::string& name,
                          uint32_t node) {
      model->nodes[node].name = name;
      RootStatement st{};
      st.kind = kind;
      st.loc = block.loc;
      st.key = key;
      st.node = node;
      roots->push_back(st);
    };
    // The main paper tree is keyed by paper_dimensions and switches on the paper_size setting.
    root(StatementKind::Tree, keys.dimensions, block.name,
         b.Switch(settings.paperSize, std::move(paperCases)));
    root(StatementKind::Tree, keys.lengthDots, block.name + "_length_dots",
         b.Switch(settings.paperSize, std::move(lengthCases)));
    // The printable-area record of the user-defined size, also in a tree of its own.
    std::vector<std::pair<int64_t, uint32_t>> userCases;
    // Only user-defined papers get a case here; with none, the tree is still rooted as a switch
    // with no cases.
    for (const PaperRecord& paper : block.papers) {
      if (!paper.userDefined) continue;
      b.loc = paper.loc;
      b.origin = "paper " + paper.name;
      userCases.emplace_back(paper.value,
                             b.Computed(keys.userPrintableArea, mdb::kComputedUserPrintableArea));
    }
    b.loc = block.loc;
    b.origin = "papers " + block.name;
    root(StatementKind::Tree, keys.userPrintableArea, block.name + "_user_area",
         b.Switch(settings.paperSize, std::move(userCases)));
    root(StatementKind::Node, keys.printableList, block.name + "_printable",
         List(&b, keys.printableList, block,
              [](const PaperRecord& p) { return p.printable.given || p.userDefined; }));
    root(StatementKind::Node, keys.allList, block.name + "_all",
         List(&b, keys.allList, block, [](const PaperRecord&) { return true; }));
    root(StatementKind::Node, keys.borderlessList, block.name + "_borderless",
         List(&b, keys.borderlessList, block, [](const PaperRecord& p) { return p.borderless; }));
    category->loc = block.loc;
    // The category is identified by the paper_size setting number, truncated to 16 bits.
    category->id = static_cast<uint16_t>(settings.paperSize);
    ok = ok && b.ok;
  }
};

// ---- Print modes -----------------------------------------------------------------------

struct ModeKeys {
  uint16_t resolution, mediaChoices, variantChoices, modeNumbers, qualityChoices, modeFlags,
      engineMark, mediaMark, qualityMark, qualityClass, mediaGroup, variantMark, commands;
};
struct ModeSettings {
  uint32_t engine, media, variant, quality, greyscale, borderlessMode;
};

// The same pairing rule as the paper names, against keySlots in ModeExpansion::Bind.
constexpr const char* kModeKeyNames[] = {
    "resolution",  "media_choices", "variant_choices",  "mode_numbers", "quality_choices",
    "mode_flags",  "engine_mark",   "media_mark",       "quality_mark", "quality_class",
    "media_group", "variant_mark",  "command_fragments"};
constexpr const char* kModeSettingNames[] = {"print_engine", "media",     "variant",
                                             "quality",      "greyscale", "borderless_mode"};

// ESC ( c (mode, media, quality), ESC ( d (resolution), ESC ( t (30 parameter bytes: the
// tone and the quality's pair of dot values, four times).
std::vector<uint8_t> EncodeModeBlock(const ModeForm& form, const MediaRecord& media,
                                     const QualityRecord& quality, int32_t resX, int32_t resY) {
  // Keeps the low byte. The resolution goes high byte first, so 720 gives 0x02, 0xD0.
  const auto byte = [](int64_t v) { return static_cast<uint8_t>(v & 0xFF); };
  std::vector<uint8_t> out = {
      0x1B, 0x28, 0x63, 3, 0, byte(form.mode), byte(media.code), byte(quality.code)};
  out.insert(out.end(),
             {0x1B, 0x28, 0x64, 4, 0, byte(resX >> 8), byte(resX), byte(resY >> 8), byte(resY)});
  constexpr uint8_t kParameterCount = 30;
  out.insert(out.end(), {0x1B, 0x28, 0x74, kParameterCount, 0});
  // Only 3 + 4 × 3 = 15 parameter bytes are written; resize zero-pads them to 30, which makes the
  // whole block 8 + 9 + 5 + 30 = 52 bytes.
  const size_t start = out.size();
  out.insert(out.end(), {0x80, 0x80, byte(form.tone)});
  for (int i = 0; i < 4; ++i) out.insert(out.end(), {byte(quality.dotsA), 0, byte(quality.dotsB)});
  out.resize(start + kParameterCount, 0);
  return out;
}

// Bind, Check and Expand run in that order. Expand reads the maps that Check fills and relies on
// Check having passed, since its map lookups use at().
struct ModeExpansion {
  SourceModel* model;
  Diagnostics* diags;
  const PrintModeBlock& block;
  ModeKeys keys{};
  ModeSettings settings{};
  // Keyed by record name; when a name repeats, the first record stays.
  std::map<std::string, const QualityRecord*> qualities{};
  std::map<std::string, const MediaRecord*> media{};
  std::map<std::string, const ModeForm*> forms{};
  bool ok = true;

  void Error(SourceLoc loc, const std::string& message) {
    AddError(diags, loc, message);
    ok = false;
  }

  // Returns nothing; ExpandRecords reads ok to decide whether Check runs.
  void Bind() {
    const std::array<uint16_t*, std::size(kModeKeyNames)> keySlots = {
        &keys.resolution,     &keys.mediaChoices, &keys.variantChoices, &keys.modeNumbers,
        &keys.qualityChoices, &keys.modeFlags,    &keys.engineMark,     &keys.mediaMark,
        &keys.qualityMark,    &keys.qualityClass, &keys.mediaGroup,     &keys.variantMark,
        &keys.commands};
    const std::array<uint32_t*, std::size(kModeSettingNames)> settingSlots = {
        &settings.engine,  &settings.media,     &settings.variant,
        &settings.quality, &settings.greyscale, &settings.borderlessMode};
    const bool keysBound = BindNames(*model, kModeKeyNames, SymbolKind::Key, keySlots,
                                     "print-mode records", block.loc, diags);
    const bool settingsBound = BindNames(*model, kModeSettingNames, SymbolKind::Setting,
                                         settingSlots, "print-mode records", block.loc, diags);
    ok = ok && keysBound && settingsBound;
  }

  template <typename Record>
  void CheckFieldsAndValues(const std::vector<Record>& records, const char* what,
                            std::map<std::string, const Record*>* byName) {
    std::map<int64_t, const Record*> byValue;
    for (const Record& r : records) {
      // A repeated name leaves the first record in byName.
      byName->emplace(r.name, &r);
      // Each entry of missing names a field that the record does not give, and each one is
      // reported.
      for (const std::string& field : r.missing) {
        Error(r.loc, std::string(what) + " '" + r.name + "' gives no " + field);
      }
      if (auto [it, fresh] = byValue.emplace(r.value, &r); !fresh) {
        Error(r.loc, std::string(what) + " '" + r.name + "' has the value " +
                         std::to_string(r.value) + " of " + what + " '" + it->second->name +
                         "' at " + FormatLoc(*diags, it->second->loc));
      }
    }
  }

  // Reports the unknown name on behalf of `who` and returns nullptr, leaving the caller to skip
  // that mode.
  const QualityRecord* QualityNamed(const std::string& name, SourceLoc loc, const char* who) {
    auto it = qualities.find(name);
    if (it != qualities.end()) return it->second;
    Error(loc, std::string(who) + " names the quality '" + name + "', which is not declared");
    return nullptr;
  }

  // Which print mode prints media m at quality q in one colour, with or without margins.
  struct ModeKey {
    std::string media, quality;
    bool greyscale, borderless;
    // Lexicographic over all four members, as std::map needs a strict ordering.
    bool operator<(const ModeKey& o) const {
      return std::tie(media, quality, greyscale, borderless) <
             std::tie(o.media, o.quality, o.greyscale, o.borderless);
    }
  };
  // Check enters one key per colour and margin pass a mode covers; a mode printing colour and
  // greyscale, borderless too, fills four keys.
  std::map<ModeKey, const PrintModeRecord*> modes{};

  // The qualities media m prints in one colour, with or without margins, by quality value:
  // its quality list.
  std::vector<const QualityRecord*> QualitiesOf(const MediaRecord& m, bool grey,
                                                bool borderless) const {
    // Scans the block's qualities for those with a mode for this media, colour and margin choice,
    // then sorts them by value; qualities of values 3 and 1 come out as [1, 3].
    std::vector<const QualityRecord*> list;
    for (const QualityRecord& q : block.qualities) {
      if (modes.count(ModeKey{m.name, q.name, grey, borderless}) != 0) list.push_back(&q);
    }
    std::sort(list.begin(), list.end(),
              [](const QualityRecord* a, const QualityRecord* b) { return a->value < b->value; });
    return list;
  }

  void Check() {
    CheckFieldsAndValues(block.qualities, "quality", &qualities);
    CheckFieldsAndValues(block.media, "media", &media);
    for (const ModeForm& form : block.forms) forms.emplace(form.name, &form);
    // ModeNode falls back to block.forms.front(), which this check keeps non-empty.
    if (block.forms.empty()) Error(block.loc, "print modes need a form (form NAME { ... })");
    if (block.resolutionX <= 0 || block.resolutionY <= 0) {
      Error(block.loc, "print modes need a resolution (resolution X x Y)");
    }
    // Exactly two flags are required; ModeNode stores them as one unsigned-byte leaf.
    if (block.flags.size() != 2) Error(block.loc, "print modes need their flags (flags A, B)");
    for (const PrintModeRecord& mode : block.modes) {
      auto m = media.find(mode.media);
      if (m == media.end()) {
        Error(mode.mediaLoc,
              "this print mode names the media '" + mode.media + "', which is not declared");
      }
      const QualityRecord* q = QualityNamed(mode.quality, mode.qualityLoc, "this print mode");
      if (!mode.form.empty() && forms.count(mode.form) == 0) {
        Error(mode.formLoc,
              "this print mode names the form '" + mode.form + "', which is not declared");
      }
      if (!mode.colour && !mode.greyscale) {
        Error(mode.loc, "this print mode prints neither colour nor greyscale");
      }
      // A mode with an unresolved media or quality was already reported, and its variants and keys
      // are not checked.
      if (m == media.end() || q == nullptr) continue;
      const MediaRecord& md = *m->second;
      for (int64_t v : mode.variants) {
        // Variant 1 is always accepted; variant 2 only when the media has a second row (secondRow
        // >= 0); any other value is rejected.
        if (v != 1 && (v != 2 || md.secondRow < 0)) {
          Error(mode.loc, "variant " + std::to_string(v) + " has no selector row of media '" +
                              md.name + "' (rows FIRST, SECOND)");
        }
      }
      // The colour pass runs when mode.colour is set and the greyscale pass when mode.greyscale
      // is; borderless modes take both margin keys, since the pass without borderless always runs.
      for (int grey = 0; grey < 2; ++grey) {
        if (!(grey == 0 ? mode.colour : mode.greyscale)) continue;
        for (int borderless = 0; borderless < (mode.borderless ? 2 : 1); ++borderless) {
          const ModeKey key{mode.media, mode.quality, grey == 1, borderless == 1};
          if (auto [it, fresh] = modes.emplace(key, &mode); !fresh) {
            Error(mode.loc, "a print mode for media '" + mode.media + "', quality '" +
                                mode.quality + "' in " + (grey ? "greyscale" : "colour") +
                                " is already given at " + FormatLoc(*diags, it->second->loc));
          }
        }
      }
    }
    // Skips the mark check once anything failed, as modes may then be incomplete.
    if (!ok) return;
    // The marked quality of a media's list is one it prints, in either colour.
    for (const MediaRecord& m : block.media) {
      for (int grey = 0; grey < 2; ++grey) {
        // Only the with-margins keys are checked, once for colour and once for greyscale.
        if (modes.count(ModeKey{m.name, m.mark.first, grey == 1, false}) == 0) {
          Error(m.mark.second, "media '" + m.name + "' marks the quality '" + m.mark.first +
                                   "', but no print mode of " + (grey ? "greyscale" : "colour") +
                                   " prints it");
        }
      }
    }
  }

  uint32_t ModeNode(Builder* b, const MediaRecord& m, const QualityRecord& q,
                    const PrintModeRecord& mode) {
    // An empty form name picks the first form. forms.at cannot throw here, because Check rejects
    // undeclared form names.
    const ModeForm& form = mode.form.empty() ? block.forms.front() : *forms.at(mode.form);
    std::vector<int64_t> variants = mode.variants;
    std::sort(variants.begin(), variants.end());
    // Engine byte first, then the variants in descending order, so variants {1, 2} give the bytes
    // engine, 2, 1.
    const uint32_t listed = b->Add(NodeType::SignedBytes, keys.variantChoices);
    model->nodes[listed].bytes.push_back(static_cast<uint8_t>(block.engine & 0xFF));
    for (auto it = variants.rbegin(); it != variants.rend(); ++it) {
      model->nodes[listed].bytes.push_back(static_cast<uint8_t>(*it & 0xFF));
    }
    const uint32_t variantNode =
        b->Sequence({listed, b->Signed(keys.modeFlags, block.flags, NodeType::UnsignedBytes),
                     b->Signed(keys.variantMark, {block.engine, 1})});
    const uint32_t qualityNode =
        b->Sequence({b->Signed(keys.modeNumbers, {form.number, q.value, 0, 0}),
                     b->Signed(keys.qualityClass, {q.qualityClass})});
    // qualities.at cannot throw. Check passes only if a mode prints the marked quality, and a mode
    // enters modes only when its quality is declared.
    const int64_t qualityMark = qualities.at(m.mark.first)->value;
    const uint32_t marks = b->Sequence(
        {b->Signed(keys.qualityMark, {qualityMark, 1}), b->Signed(keys.mediaGroup, {m.group})});
    // The command bytes of this media, quality and form at the block's resolution.
    const uint32_t block_ = b->Add(NodeType::Bytes, keys.commands);
    model->nodes[block_].bytes = EncodeModeBlock(form, m, q, block.resolutionX, block.resolutionY);
    const uint32_t print =
        b->Sequence({b->Halves(keys.resolution, {block.resolutionX, block.resolutionY}), block_});
    // Every variant leads to the same print node, so it is one shared subtree.
    std::vector<std::pair<int64_t, uint32_t>> cases;
    for (int64_t v : variants) cases.emplace_back(v, print);
    return b->Sequence(
        {variantNode, qualityNode, marks, b->Switch(settings.variant, std::move(cases))});
  }

  uint32_t QualitySwitch(Builder* b, const MediaRecord& m, bool grey, bool borderless) {
    // Collects the quality values in the same order as the cases, which is ascending by value.
    const uint32_t listed = b->Add(NodeType::SignedBytes, keys.qualityChoices);
    std::vector<std::pair<int64_t, uint32_t>> cases;
    for (const QualityRecord* quality : QualitiesOf(m, grey, borderless)) {
      const QualityRecord& q = *quality;
      const std::string& name = q.name;
      model->nodes[listed].bytes.push_back(static_cast<uint8_t>(q.value & 0xFF));
      const PrintModeRecord& mode = *modes.at(ModeKey{m.name, name, grey, borderless});
      // Each mode's nodes are stamped with the mode's location and an origin naming media,
      // quality, colour and margins.
      b->loc = mode.loc;
      b->origin = std::string("print mode ") + m.name + " " + name +
                  (grey ? " greyscale" : " colour") + (borderless ? " borderless" : "");
      cases.emplace_back(q.value, ModeNode(b, m, q, mode));
    }
    return b->Sequence({listed, b->Switch(settings.quality, std::move(cases))});
  }

  uint32_t ColourNode(Builder* b, bool grey) {
    b->loc = block.loc;
    b->origin = "print_modes " + block.name;
    // Lists every media value in block order, for both colour passes alike.
    const uint32_t choices = b->Add(NodeType::Int16Array, keys.mediaChoices);
    for (const MediaRecord& m : block.media) {
      model->nodes[choices].halves.push_back(static_cast<uint16_t>(m.value & 0xFFFF));
    }
    // The media mark is the first media's value, so this needs block.media to be non-empty, which
    // ExpandRecords checks before Expand runs.
    const uint32_t mediaChoices =
        b->Sequence({choices, b->Signed(keys.mediaMark, {block.media.front().value, 1}),
                     b->Signed(keys.engineMark, {block.engine, 1})});
    std::vector<std::pair<int64_t, uint32_t>> mediaCases;
    for (const MediaRecord& m : block.media) {
      // Case 0 (with margins) is always present. Case 1 appears only when some quality prints this
      // media borderless, and there is no default.
      std::vector<std::pair<int64_t, uint32_t>> margins;
      margins.emplace_back(0, QualitySwitch(b, m, grey, false));
      if (!QualitiesOf(m, grey, true).empty()) {
        margins.emplace_back(1, QualitySwitch(b, m, grey, true));
      }
      // The margins switch belongs to the media, so it is stamped with the media's location.
      b->loc = m.loc;
      b->origin = "media " + m.name;
      mediaCases.emplace_back(m.value, b->Switch(settings.borderlessMode, std::move(margins)));
    }
    b->loc = block.loc;
    b->origin = "print_modes " + block.name;
    return b->Sequence({mediaChoices, b->Switch(settings.media, std::move(mediaCases))});
  }

  void Expand(std::vector<RootStatement>* roots, CategoryStatement* category,
              std::vector<SelectorStatement>* selectors) {
    Builder b{model, diags};
    // Greyscale 0 selects the colour tree and 1 the greyscale tree; each is built with its own
    // copy of every node.
    const uint32_t colours =
        b.Switch(settings.greyscale, {{0, ColourNode(&b, false)}, {1, ColourNode(&b, true)}});
    // The tree nests as filter on the print_engine setting, then a guard holding the block's
    // engine number, then the greyscale switch, rooted under the resolution key.
    const uint32_t guard = b.Add(NodeType::SettingGuard);
    model->nodes[guard].param = static_cast<uint32_t>(block.engine);
    model->nodes[guard].children = {colours};
    const uint32_t filter = b.Add(NodeType::SettingFilter);
    model->nodes[filter].param = settings.engine;
    model->nodes[filter].children = {guard};
    model->nodes[filter].name = block.name;
    RootStatement st{};
    st.kind = StatementKind::Tree;
    st.loc = block.loc;
    st.key = keys.resolution;
    st.node = filter;
    roots->push_back(st);

    category->loc = block.loc;
    category->id = static_cast<uint16_t>(settings.media);
    // One more than the largest row index of any media, counting second rows. Rows 0 and 3 give 4,
    // and a secondRow of -1 adds nothing.
    int64_t colourRows = 0;
    for (const MediaRecord& m : block.media) {
      category->items.push_back(
          Item{static_cast<uint16_t>(m.value & 0xFFFF), static_cast<uint32_t>(m.item)});
      colourRows = std::max({colourRows, m.row + 1, m.secondRow + 1});
    }
    // One selector record per print mode and variant: colour first, media in list order,
    // with margins then without, qualities by value. Greyscale rows of table 1 follow
    // the colour rows.
    for (int grey = 0; grey < 2; ++grey) {
      for (const MediaRecord& m : block.media) {
        for (int borderless = 0; borderless < 2; ++borderless) {
          for (const QualityRecord* quality : QualitiesOf(m, grey == 1, borderless == 1)) {
            const QualityRecord& q = *quality;
            const PrintModeRecord& mode =
                *modes.at(ModeKey{m.name, q.name, grey == 1, borderless == 1});
            std::vector<int64_t> variants = mode.variants;
            std::sort(variants.begin(), variants.end());
            for (int64_t v : variants) {
              SelectorStatement sel{};
              sel.loc = mode.loc;
              sel.rowLocs.fill(mode.loc);
              mdb::SelectorRecord& r = sel.record;
              r.setting4 = static_cast<int16_t>(block.engine);
              r.setting9 = static_cast<int16_t>(grey);
              r.setting5 = static_cast<int16_t>(m.value);
              r.setting8 = static_cast<int16_t>(q.value);
              r.setting6 = static_cast<int16_t>(v);
              r.setting81 = static_cast<int16_t>(borderless);
              // Variant 2 takes the media's second row, and greyscale adds colourRows: row 2 with
              // colourRows 4 in greyscale gives 6.
              r.row1 = static_cast<uint16_t>((v == 2 ? m.secondRow : m.row) + grey * colourRows);
              r.row2 = 0;
              // row3 takes the quality's borderless row on the borderless pass and its normal row
              // otherwise.
              r.row3 = static_cast<uint16_t>(borderless ? q.borderlessRow : q.row);
              r.row4 = 0;
              selectors->push_back(sel);
            }
          }
        }
      }
    }
    ok = ok && b.ok;
  }
};

}  // namespace

bool ExpandRecords(SourceModel* model, Diagnostics* diags) {
  bool ok = true;
  // Print-mode blocks are also handled back to front, for the same reason as the paper blocks
  // below.
  for (size_t i = model->printModeBlocks.size(); i-- > 0;) {
    const PrintModeBlock& block = model->printModeBlocks[i];
    ModeExpansion expansion{model, diags, block};
    expansion.Bind();
    // Check runs only after every name was bound, since it works with the bound key and setting
    // values.
    if (expansion.ok) expansion.Check();
    // A block with errors contributes nothing, and an empty media list is reported even when Bind
    // and Check passed.
    if (!expansion.ok || block.media.empty()) {
      if (block.media.empty()) AddError(diags, block.loc, "print modes need at least one media");
      ok = false;
      continue;
    }
    std::vector<RootStatement> roots;
    CategoryStatement category;
    std::vector<SelectorStatement> selectors;
    expansion.Expand(&roots, &category, &selectors);
    ok = ok && expansion.ok;
    // The roots, category and selectors of this block are inserted at the positions the block
    // recorded in the model's lists.
    model->roots.insert(model->roots.begin() + static_cast<std::ptrdiff_t>(block.rootIndex),
                        roots.begin(), roots.end());
    model->categories.insert(
        model->categories.begin() + static_cast<std::ptrdiff_t>(block.categoryIndex), category);
    model->selectors.insert(
        model->selectors.begin() + static_cast<std::ptrdiff_t>(block.selectorIndex),
        selectors.begin(), selectors.end());
  }
  // Later blocks first, so the insertion points of earlier ones stay valid.
  for (size_t i = model->paperBlocks.size(); i-- > 0;) {
    const PaperBlock& block = model->paperBlocks[i];
    PaperExpansion expansion{model, diags};
    // A block whose names cannot be bound is not checked or expanded.
    if (!expansion.Bind(block)) {
      ok = false;
      continue;
    }
    expansion.Check(block);
    // Any Check error leaves this paper block unexpanded.
    if (!expansion.ok) {
      ok = false;
      continue;
    }
    std::vector<RootStatement> roots;
    CategoryStatement category;
    expansion.Expand(block, &roots, &category);
    ok = ok && expansion.ok;
    model->roots.insert(model->roots.begin() + static_cast<std::ptrdiff_t>(block.rootIndex),
                        roots.begin(), roots.end());
    model->categories.insert(
        model->categories.begin() + static_cast<std::ptrdiff_t>(block.categoryIndex), category);
  }
  // False when any block of either kind reported an error.
  return ok;
}

}  // namespace dbc
