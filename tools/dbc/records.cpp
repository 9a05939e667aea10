#include "records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "computed_codes.h"
#include "page_format.h"

namespace dbc {

namespace {

using mdb::NodeType;

// The keys a paper answers through, by the names the source declares them under.
struct PaperKeys {
  uint16_t dimensions, identifier, printableArea, offsets, lengthDots, bleedArea, commands,
      userPrintableArea, printableList, allList, borderlessList;
};
struct PaperSettings {
  uint32_t paperSize, marginMode, borderlessMode;
};

constexpr const char* kPaperKeyNames[] = {
    "paper_dimensions", "paper_identifier", "printable_area",    "printable_offsets",
    "paper_length_dots", "bleed_area",      "command_fragments", "user_printable_area",
    "printable_sizes",  "paper_sizes",      "borderless_sizes"};
constexpr const char* kPaperSettingNames[] = {"paper_size", "margin_mode", "borderless_mode"};

const Symbol* FindSymbol(const SourceModel& model, const std::string& name, SymbolKind kind) {
  for (const Symbol& symbol : model.symbols) {
    if (symbol.name == name && symbol.kind == kind) return &symbol;
  }
  return nullptr;
}

// Builds the generated nodes; each carries the place and name of its record.
struct Builder {
  SourceModel* model;
  Diagnostics* diags;
  SourceLoc loc{};
  std::string origin{};
  bool ok = true;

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
    const bool signedFits = std::all_of(values.begin(), values.end(),
                                        [](int32_t v) { return v >= -32768 && v <= 32767; });
    const bool unsignedFits =
        std::all_of(values.begin(), values.end(), [](int32_t v) { return v >= 0 && v <= 65535; });
    if (!signedFits && !unsignedFits) {
      AddError(diags, loc, "a value of this record does not fit 16 bits");
      ok = false;
    }
    const uint32_t index = Add(signedFits ? NodeType::Int16Array : NodeType::UInt16Array, label);
    for (int32_t v : values) {
      model->nodes[index].halves.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
    }
    return index;
  }

  template <size_t N>
  uint32_t Bytes(uint16_t label, const std::array<uint8_t, N>& bytes) {
    const uint32_t index = Add(NodeType::Bytes, label);
    model->nodes[index].bytes.assign(bytes.begin(), bytes.end());
    return index;
  }

  uint32_t Computed(uint16_t label, uint32_t code) {
    const uint32_t index = Add(NodeType::Computed, label);
    model->nodes[index].param = code;
    return index;
  }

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
      c.loc = loc;
      c.value = static_cast<uint32_t>(value & 0xFFFFFFFF);
      c.target = target;
      model->nodes[index].cases.push_back(std::move(c));
    }
    return index;
  }
};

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

  bool Bind(const PaperBlock& block) {
    uint16_t* keySlots[] = {&keys.dimensions, &keys.identifier, &keys.printableArea,
                            &keys.offsets,    &keys.lengthDots, &keys.bleedArea,
                            &keys.commands,   &keys.userPrintableArea, &keys.printableList,
                            &keys.allList,    &keys.borderlessList};
    for (size_t i = 0; i < std::size(kPaperKeyNames); ++i) {
      const Symbol* symbol = FindSymbol(*model, kPaperKeyNames[i], SymbolKind::Key);
      if (symbol == nullptr) {
        Error(block.loc, std::string("paper records answer through the key '") +
                             kPaperKeyNames[i] + "'; declare it first (key " + kPaperKeyNames[i] +
                             " = <key>)");
        continue;
      }
      *keySlots[i] = static_cast<uint16_t>(symbol->value);
    }
    uint32_t* settingSlots[] = {&settings.paperSize, &settings.marginMode,
                                &settings.borderlessMode};
    for (size_t i = 0; i < std::size(kPaperSettingNames); ++i) {
      const Symbol* symbol = FindSymbol(*model, kPaperSettingNames[i], SymbolKind::Setting);
      if (symbol == nullptr) {
        Error(block.loc, std::string("paper records are selected by the setting '") +
                             kPaperSettingNames[i] + "'; declare it first (setting " +
                             kPaperSettingNames[i] + " = <number>)");
        continue;
      }
      *settingSlots[i] = static_cast<uint32_t>(symbol->value);
    }
    return ok;
  }

  void Check(const PaperBlock& block) {
    std::map<int64_t, const PaperRecord*> byValue;
    std::map<std::string, const PaperRecord*> byName;
    for (const PaperRecord& paper : block.papers) {
      const std::string what = "paper '" + paper.name + "'";
      if (auto [it, fresh] = byName.emplace(paper.name, &paper); !fresh) {
        Error(paper.loc, "a paper named '" + paper.name + "' is already given at " +
                             FormatLoc(*diags, it->second->loc));
      }
      if (auto [it, fresh] = byValue.emplace(paper.value, &paper); !fresh) {
        Error(paper.loc, what + " has the value " + std::to_string(paper.value) + " of paper '" +
                             it->second->name + "' at " + FormatLoc(*diags, it->second->loc));
      }
      if (paper.userDefined == paper.size.given) {
        Error(paper.loc, what + " needs either a size or user_defined");
      }
      if (paper.identifierLoc.line == 0) Error(paper.loc, what + " gives no identifier");
      if (paper.itemLoc.line == 0) Error(paper.loc, what + " gives no item value");
      if (paper.borderless && !paper.printable.given) {
        Error(paper.loc, what + " is borderless but has no printable area");
      }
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
    const uint32_t areaLeaf = b->Halves(keys.printableArea, area);
    const uint32_t offsetsLeaf = b->Halves(keys.offsets, offsets);
    const uint32_t bytes = b->Bytes(keys.commands, mdb::page::EncodePageFormat(command));
    if (bleed == kNoNode) return b->Sequence({areaLeaf, offsetsLeaf, bytes});
    return b->Sequence({areaLeaf, offsetsLeaf, bleed, bytes});
  }

  uint32_t PaperCase(Builder* b, const PaperRecord& paper) {
    namespace page = mdb::page;
    const uint32_t identifier = b->Halves(keys.identifier, {static_cast<int32_t>(paper.identifier)});
    if (paper.userDefined) {
      return b->Sequence({identifier,
                          b->Computed(keys.userPrintableArea, mdb::kComputedUserPrintableArea),
                          b->Computed(keys.commands, mdb::kComputedPageFormat)});
    }
    const int32_t width = paper.size.width;
    const int32_t length = paper.size.length;
    const uint32_t dimensions = b->Halves(keys.dimensions, {width, length});
    if (!paper.printable.given) return b->Sequence({dimensions, identifier});

    // The commands print the sheet less the printer's margins, as for the user-defined size.
    // Without top and bottom margins: the whole length and the left offset of every size.
    const uint32_t noTopBottom = Geometry(b, {paper.printable.width, length},
                                          {0, page::kLeftOffset},
                                          page::FieldsOfSheet(width, length, true));
    uint32_t withMargins =
        Geometry(b, {paper.printable.width, paper.printable.length}, {paper.top, paper.left},
                 page::FieldsOfSheet(width, length, false, paper.left));
    if (paper.borderless) {
      const int32_t bleed = page::kBleedOffset;
      const uint32_t bleedArea =
          b->Halves(keys.bleedArea, {1, -bleed, -bleed, width + page::kBleedExtraWidth,
                                     length + page::kBleedExtraLength, bleed, bleed,
                                     width - page::kBleedExtraWidth,
                                     length - page::kBleedExtraLength});
      const uint32_t sheet = Geometry(b, {width, length}, {0, 0},
                                      page::FieldsBorderless(width, length), bleedArea);
      withMargins = b->Switch(settings.borderlessMode,
                              {{page::kBorderless, sheet}, {Builder::kDefault, withMargins}});
    }
    return b->Sequence(
        {dimensions, identifier,
         b->Switch(settings.marginMode,
                   {{page::kNoTopBottomMargins, noTopBottom}, {Builder::kDefault, withMargins}})});
  }

  // The length in dots without top and bottom margins, in a tree of its own so that it
  // tests no other setting.
  uint32_t LengthCase(Builder* b, const PaperRecord& paper) {
    const uint32_t leaf =
        paper.userDefined
            ? b->Computed(keys.lengthDots, mdb::kComputedUserPaperLengthDots)
            : b->Halves(keys.lengthDots, {mdb::page::DotsRoundedUp(paper.size.length)});
    return b->Switch(settings.marginMode, {{mdb::page::kNoTopBottomMargins, leaf}});
  }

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
    Builder b{model, diags};
    std::vector<std::pair<int64_t, uint32_t>> paperCases;
    std::vector<std::pair<int64_t, uint32_t>> lengthCases;
    for (const PaperRecord& paper : block.papers) {
      b.loc = paper.loc;
      b.origin = "paper " + paper.name;
      paperCases.emplace_back(paper.value, PaperCase(&b, paper));
      if (paper.printable.given || paper.userDefined) {
        lengthCases.emplace_back(paper.value, LengthCase(&b, paper));
      }
      category->items.push_back(
          Item{static_cast<uint16_t>(paper.value & 0xFFFF), static_cast<uint32_t>(paper.item)});
    }
    b.loc = block.loc;
    b.origin = "papers " + block.name;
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
    root(StatementKind::Tree, keys.dimensions, block.name,
         b.Switch(settings.paperSize, std::move(paperCases)));
    root(StatementKind::Tree, keys.lengthDots, block.name + "_length_dots",
         b.Switch(settings.paperSize, std::move(lengthCases)));
    root(StatementKind::Node, keys.printableList, block.name + "_printable",
         List(&b, keys.printableList, block,
              [](const PaperRecord& p) { return p.printable.given || p.userDefined; }));
    root(StatementKind::Node, keys.allList, block.name + "_all",
         List(&b, keys.allList, block, [](const PaperRecord&) { return true; }));
    root(StatementKind::Node, keys.borderlessList, block.name + "_borderless",
         List(&b, keys.borderlessList, block, [](const PaperRecord& p) { return p.borderless; }));
    category->loc = block.loc;
    category->id = static_cast<uint16_t>(settings.paperSize);
    ok = ok && b.ok;
  }
};

}  // namespace

bool ExpandRecords(SourceModel* model, Diagnostics* diags) {
  bool ok = true;
  // Later blocks first, so the insertion points of earlier ones stay valid.
  for (size_t i = model->paperBlocks.size(); i-- > 0;) {
    const PaperBlock& block = model->paperBlocks[i];
    PaperExpansion expansion{model, diags};
    if (!expansion.Bind(block)) {
      ok = false;
      continue;
    }
    expansion.Check(block);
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
  return ok;
}

}  // namespace dbc
