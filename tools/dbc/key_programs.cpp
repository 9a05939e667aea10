#include "key_programs.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "evaluator.h"

namespace dbc {

namespace {

using mdb::DbNode;
using mdb::NodeType;

constexpr uint32_t Code(NodeType type) { return static_cast<uint32_t>(type); }

// A Sequence, or a guard or case evaluated directly (which the walk treats as one).
bool IsSequenceLike(uint32_t type) {
  return type == Code(NodeType::Sequence) || type == Code(NodeType::SettingGuard) ||
         type == Code(NodeType::ValueCase) || type == Code(NodeType::DefaultCase);
}

bool IsSettingSwitch(uint32_t type) {
  return type == Code(NodeType::SettingSwitch) || type == Code(NodeType::MaskedSettingSwitch);
}

// What the whole tree below a node may do, whatever path the walk takes through it.
struct Survey {
  bool clean = true;      // no failure possible but a short context; no printer data, no locale
  uint32_t height = 1;    // nodes on the longest path the walk can enter, this one included
  uint32_t settings = 0;  // highest setting number read + 1
  uint32_t strings = 0;   // highest string position read + 1
};

struct Builder {
  const mdb::DbImage& image;
  OwnedPrograms* out;
  std::vector<uint8_t> surveyState;  // 0 not surveyed, 1 in progress, 2 done
  std::vector<Survey> surveys;
  std::map<std::vector<uint64_t>, uint32_t> blocks;  // emitted node runs by content
  uint16_t key = 0;                                  // the key being pruned for
  std::unordered_map<uint32_t, std::optional<DbNode>> pruned;  // for that key
  std::map<std::vector<uint8_t>, uint32_t> ordinalMaps;         // placed maps by content
};

uint32_t NodeCount(const Builder& b) {
  return b.image.nodes == nullptr ? 0 : b.image.counts[mdb::kNodeCount];
}

bool ReadAt(const Builder& b, uint64_t index, DbNode* node) {
  return index < NodeCount(b) && mdb::ReadNode(b.image, static_cast<uint32_t>(index), node);
}

const Survey& SurveyNode(Builder& b, uint32_t index, uint32_t depth);

void Absorb(Builder& b, Survey* s, uint64_t child, uint32_t depth) {
  DbNode ignored{};
  if (!ReadAt(b, child, &ignored)) {
    s->clean = false;
    return;
  }
  const Survey& c = SurveyNode(b, static_cast<uint32_t>(child), depth + 1);
  s->clean = s->clean && c.clean;
  s->height = std::max(s->height, c.height + 1);
  s->settings = std::max(s->settings, c.settings);
  s->strings = std::max(s->strings, c.strings);
}

// The cases of a switch: each must be of a kind the switch accepts, and its target surveyed.
void SurveyCases(Builder& b, Survey* s, uint32_t first, uint32_t n, bool stringCases,
                 uint32_t depth) {
  for (uint32_t i = 0; i < n && s->clean; ++i) {
    DbNode c{};
    if (!ReadAt(b, static_cast<uint64_t>(first) + i, &c)) {
      s->clean = false;
      break;
    }
    const uint32_t type = mdb::NodeTypeCode(c);
    if (stringCases && type == Code(NodeType::StringCase)) {
      DbNode descriptor{};
      const uint32_t poolCount = b.image.counts[mdb::kStringCount];
      if (!ReadAt(b, c.value, &descriptor) ||
          mdb::NodeTypeCode(descriptor) != Code(NodeType::Bytes) || b.image.stringPool == nullptr ||
          mdb::NodeIndex(descriptor) > poolCount ||
          mdb::NodeCount(descriptor) > poolCount - mdb::NodeIndex(descriptor)) {
        s->clean = false;
        break;
      }
    } else if (!stringCases && type == Code(NodeType::ValueCase)) {
    } else if (!stringCases && type == Code(NodeType::RangeCase)) {
      const uint32_t int32Count = b.image.counts[mdb::kInt32Count];
      if (b.image.int32Pool == nullptr || c.value >= int32Count || c.value + 1 >= int32Count) {
        s->clean = false;
        break;
      }
    } else if (type != Code(NodeType::DefaultCase)) {
      s->clean = false;
      break;
    }
    Absorb(b, s, mdb::NodeIndex(c), depth);
  }
}

const Survey& SurveyNode(Builder& b, uint32_t index, uint32_t depth) {
  static const Survey kUnclean{false, 1, 0, 0};
  if (b.surveyState[index] == 2) return b.surveys[index];
  // A cycle, or a path deeper than any walk may go.
  if (b.surveyState[index] == 1 || depth >= mdb::kMaxEvalDepth) return kUnclean;
  b.surveyState[index] = 1;

  Survey s;
  const DbNode node = b.image.nodes[index];
  const uint32_t type = mdb::NodeTypeCode(node);
  const uint32_t p = mdb::NodeParam(node);
  const uint32_t n = mdb::NodeCount(node);
  const uint32_t first = mdb::NodeIndex(node);
  if (mdb::IsLeafType(type)) {
    // settled by its label alone
  } else if (IsSequenceLike(type) || type == Code(NodeType::SettingFilter)) {
    for (uint32_t i = 0; i < n && s.clean; ++i) {
      DbNode child{};
      if (type == Code(NodeType::SettingFilter) && ReadAt(b, uint64_t{first} + i, &child) &&
          mdb::NodeTypeCode(child) == Code(NodeType::SettingGuard)) {
        s.settings = std::max(s.settings, p + 1);
      }
      Absorb(b, &s, uint64_t{first} + i, depth);
    }
  } else if (IsSettingSwitch(type)) {
    s.settings = p + 1;
    uint32_t casesAt = first;
    if (type == Code(NodeType::MaskedSettingSwitch)) {
      DbNode header{};
      if (!ReadAt(b, first, &header) || mdb::NodeTypeCode(header) != Code(NodeType::MaskHeader)) {
        s.clean = false;
      }
      casesAt = mdb::NodeIndex(header);
    }
    if (s.clean) SurveyCases(b, &s, casesAt, n, false, depth);
  } else if (type == Code(NodeType::StringSwitch)) {
    s.strings = p + 1;
    SurveyCases(b, &s, first, n, true, depth);
  } else {
    s.clean = false;  // printer data, locale, or a node no walk accepts
  }
  b.surveys[index] = s;
  b.surveyState[index] = 2;
  return b.surveys[index];
}

uint64_t Packed(DbNode n) { return uint64_t{n.tag} << 32 | n.value; }

// Places a run of program nodes (a run already placed is shared) and gives its start.
uint32_t Emit(Builder& b, const std::vector<DbNode>& run) {
  std::vector<uint64_t> content;
  for (const DbNode& n : run) content.push_back(Packed(n));
  const auto [at, inserted] =
      b.blocks.emplace(std::move(content), static_cast<uint32_t>(b.out->nodes.size()));
  if (inserted) b.out->nodes.insert(b.out->nodes.end(), run.begin(), run.end());
  return at->second;
}

uint32_t Place(Builder& b, std::optional<DbNode> node) {
  return node.has_value() ? Emit(b, {*node}) : 0;  // 0: the empty Sequence
}

std::optional<DbNode> Prune(Builder& b, uint32_t index);

// Kept children of a run, in order.
std::vector<DbNode> PruneRun(Builder& b, uint32_t first, uint32_t n) {
  std::vector<DbNode> kept;
  for (uint32_t i = 0; i < n; ++i) {
    if (const std::optional<DbNode> p = Prune(b, first + i)) kept.push_back(*p);
  }
  return kept;
}

std::optional<DbNode> AsSequence(Builder& b, const std::vector<DbNode>& kept) {
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return kept[0];  // a Sequence of one answers what its child answers
  return mdb::MakeNode(NodeType::Sequence, Emit(b, kept), 0, static_cast<uint16_t>(kept.size()));
}

// A SettingSwitch whose cases are values from 0 to less than this (and a default last)
// becomes a jump switch: its table holds the node each value leads to, so a step of the walk
// reads the setting and the next node and nothing else.
constexpr uint64_t kMaxJumpTable = 64;

// The jump switch of a setting switch's cases, when they allow one.
std::optional<DbNode> JumpSwitch(Builder& b, uint16_t setting, const std::vector<DbNode>& cases) {
  uint64_t length = 0;
  uint32_t otherwise = 0;  // the empty Sequence: no case matched
  for (const DbNode& c : cases) {
    const uint32_t type = mdb::NodeTypeCode(c);
    if (type == Code(NodeType::DefaultCase)) {
      otherwise = mdb::NodeIndex(c);  // the last case: nothing after a default is kept
    } else if (type == Code(NodeType::ValueCase)) {
      length = std::max(length, uint64_t{c.value} + 1);
    } else {
      return std::nullopt;
    }
  }
  if (length == 0 || length > kMaxJumpTable) return std::nullopt;
  // Entry v: the node value v leads to; entry `length`: the node of every other value.
  std::vector<DbNode> table(length + 1, b.out->nodes[otherwise]);
  std::vector<bool> taken(length, false);
  for (const DbNode& c : cases) {
    if (mdb::NodeTypeCode(c) != Code(NodeType::ValueCase) || taken[c.value]) continue;
    taken[c.value] = true;  // the first case with a value is the one that matches
    table[c.value] = b.out->nodes[mdb::NodeIndex(c)];
  }
  return DbNode{(mdb::kJumpSwitchType << 24) | Emit(b, table),
                (static_cast<uint32_t>(setting) << 16) | static_cast<uint32_t>(length)};
}

// A switch node of `type` on `param` over its cases, kept in order.
DbNode SwitchNode(Builder& b, NodeType type, uint16_t param, uint32_t mask,
                  const std::vector<DbNode>& cases) {
  if (type == NodeType::SettingSwitch) {
    if (const std::optional<DbNode> jump = JumpSwitch(b, param, cases)) return *jump;
  }
  const auto count = static_cast<uint16_t>(cases.size());
  const uint32_t run = Emit(b, cases);
  if (type != NodeType::MaskedSettingSwitch) return mdb::MakeNode(type, run, param, count);
  const uint32_t header = Emit(b, {mdb::MakeNode(NodeType::MaskHeader, run, mask)});
  return mdb::MakeNode(NodeType::MaskedSettingSwitch, header, param, count);
}

std::optional<DbNode> PruneFilter(Builder& b, DbNode node) {
  const uint32_t first = mdb::NodeIndex(node);
  std::vector<DbNode> kept;
  for (uint32_t i = 0; i < mdb::NodeCount(node); ++i) {
    const DbNode child = b.image.nodes[first + i];
    if (mdb::NodeTypeCode(child) != Code(NodeType::SettingGuard)) {
      if (const std::optional<DbNode> p = Prune(b, first + i)) kept.push_back(*p);
      continue;
    }
    // A guard opens on its value; only its body is pruned.
    const std::vector<DbNode> body = PruneRun(b, mdb::NodeIndex(child), mdb::NodeCount(child));
    if (body.empty()) continue;
    kept.push_back(mdb::MakeNode(NodeType::SettingGuard, Emit(b, body), mdb::NodeParam(child),
                                 static_cast<uint16_t>(body.size())));
  }
  if (kept.empty()) return std::nullopt;
  // Guards alone, each opened by a value of its own: at most one opens, so the filter is a
  // switch on its setting (the program runs only where the setting is there to read).
  std::vector<DbNode> cases;
  std::set<uint16_t> values;
  for (const DbNode& guard : kept) {
    if (mdb::NodeTypeCode(guard) != Code(NodeType::SettingGuard) ||
        !values.insert(mdb::NodeParam(guard)).second) {
      return mdb::MakeNode(NodeType::SettingFilter, Emit(b, kept), mdb::NodeParam(node),
                           static_cast<uint16_t>(kept.size()));
    }
    const std::vector<DbNode> body(b.out->nodes.begin() + mdb::NodeIndex(guard),
                                   b.out->nodes.begin() + mdb::NodeIndex(guard) +
                                       mdb::NodeCount(guard));
    cases.push_back(mdb::MakeNode(NodeType::ValueCase, Place(b, AsSequence(b, body)),
                                  mdb::NodeParam(guard)));
  }
  return SwitchNode(b, NodeType::SettingSwitch, mdb::NodeParam(node), 0, cases);
}

// Every case stays in its place, since a matched case never falls through: a case whose
// target has no leaf of the key leads to the empty Sequence. Cases after a default and
// trailing cases that lead nowhere are dropped.
std::optional<DbNode> PruneSwitch(Builder& b, DbNode node) {
  const uint32_t type = mdb::NodeTypeCode(node);
  uint32_t casesAt = mdb::NodeIndex(node);
  uint32_t mask = 0;
  if (type == Code(NodeType::MaskedSettingSwitch)) {
    const DbNode header = b.image.nodes[casesAt];
    mask = header.value;
    casesAt = mdb::NodeIndex(header);
  }
  std::vector<DbNode> cases;
  size_t useful = 0;  // cases up to the last one that leads to a leaf
  for (uint32_t i = 0; i < mdb::NodeCount(node); ++i) {
    DbNode c = b.image.nodes[casesAt + i];
    const uint32_t caseType = mdb::NodeTypeCode(c);
    const std::optional<DbNode> target = Prune(b, mdb::NodeIndex(c));
    if (caseType == Code(NodeType::StringCase)) {
      c.value = Place(b, b.image.nodes[c.value]);  // the case's text descriptor
    }
    c.tag = (c.tag & 0xFF000000u) | Place(b, target);
    cases.push_back(c);
    if (target.has_value()) useful = cases.size();
    if (caseType == Code(NodeType::DefaultCase)) break;
  }
  cases.resize(useful);
  if (cases.empty()) return std::nullopt;
  return SwitchNode(b, static_cast<NodeType>(type), mdb::NodeParam(node), mask, cases);
}

// The program node that answers what node `index` answers for b.key (nothing: no leaf of
// the key below it). Only for nodes whose survey is clean.
std::optional<DbNode> Prune(Builder& b, uint32_t index) {
  if (const auto known = b.pruned.find(index); known != b.pruned.end()) return known->second;
  const DbNode node = b.image.nodes[index];
  const uint32_t type = mdb::NodeTypeCode(node);
  std::optional<DbNode> result;
  if (mdb::IsLeafType(type)) {
    if (mdb::NodeParam(node) == b.key) result = node;
  } else if (IsSequenceLike(type)) {
    result = AsSequence(b, PruneRun(b, mdb::NodeIndex(node), mdb::NodeCount(node)));
  } else if (type == Code(NodeType::SettingFilter)) {
    result = PruneFilter(b, node);
  } else {
    result = PruneSwitch(b, node);
  }
  b.pruned.emplace(index, result);
  return result;
}

// The program root for `key` from node `root`, with what it needs; false when there is none.
bool BuildOne(Builder& b, uint16_t key, uint32_t root, uint32_t* programRoot,
              mdb::ProgramNeeds* needs) {
  if (root >= NodeCount(b)) return false;
  const Survey& s = SurveyNode(b, root, 0);
  if (!s.clean || s.height > mdb::kMaxEvalDepth || s.settings > 0xFFFFu || s.strings > 0xFFFFu) {
    return false;
  }
  b.key = key;
  b.pruned.clear();
  *programRoot = Place(b, Prune(b, root));
  *needs = mdb::ProgramNeeds{static_cast<uint16_t>(s.settings), static_cast<uint16_t>(s.strings)};
  return true;
}

// ---- Decision tables ------------------------------------------------------------------------

// Larger tables are left to the walk.
constexpr uint64_t kMaxDecisionEntries = 4096;

// The values a program tells apart, by setting; every other value of a setting takes the
// same path as any other (a jump's default entry, no case, a closed guard).
struct Tested {
  std::map<uint16_t, std::set<uint32_t>> values;
  std::set<uint32_t> visited;
  bool flat = true;  // settings only, each against values below kMaxDecisionValue
};

void Test(Tested* t, uint16_t setting, uint32_t value) {
  if (value >= mdb::kMaxDecisionValue) t->flat = false;
  t->values[setting].insert(value);
}

void CollectTested(const OwnedPrograms& p, uint32_t index, Tested* t, uint32_t depth) {
  if (!t->flat || !t->visited.insert(index).second) return;
  if (depth >= mdb::kMaxEvalDepth || index >= p.nodes.size()) {
    t->flat = false;
    return;
  }
  const DbNode node = p.nodes[index];
  const uint32_t type = mdb::NodeTypeCode(node);
  const uint32_t first = mdb::NodeIndex(node);
  const uint32_t n = mdb::NodeCount(node);
  const uint16_t setting = mdb::NodeParam(node);
  if (mdb::IsLeafType(type)) return;
  if (type == mdb::kJumpSwitchType) {
    if (uint64_t{first} + n >= p.nodes.size()) {
      t->flat = false;
      return;
    }
    t->values[setting];  // read, even where every value takes the default entry
    const uint64_t otherwise = Packed(p.nodes[first + n]);
    for (uint32_t v = 0; v < n; ++v) {
      if (Packed(p.nodes[first + v]) == otherwise) continue;
      Test(t, setting, v);
      CollectTested(p, first + v, t, depth + 1);
    }
    CollectTested(p, first + n, t, depth + 1);
    return;
  }
  if (first + uint64_t{n} > p.nodes.size()) {
    t->flat = false;
    return;
  }
  if (IsSequenceLike(type) && type != Code(NodeType::ValueCase) &&
      type != Code(NodeType::DefaultCase)) {
    for (uint32_t i = 0; i < n; ++i) CollectTested(p, first + i, t, depth + 1);
  } else if (type == Code(NodeType::SettingFilter)) {
    t->values[setting];
    for (uint32_t i = 0; i < n; ++i) {
      const DbNode child = p.nodes[first + i];
      if (mdb::NodeTypeCode(child) == Code(NodeType::SettingGuard)) {
        Test(t, setting, mdb::NodeParam(child));
      }
      CollectTested(p, first + i, t, depth + 1);
    }
  } else if (type == Code(NodeType::SettingSwitch)) {
    t->values[setting];
    for (uint32_t i = 0; i < n; ++i) {
      const DbNode c = p.nodes[first + i];
      if (mdb::NodeTypeCode(c) == Code(NodeType::ValueCase)) {
        Test(t, setting, c.value);
      } else if (mdb::NodeTypeCode(c) != Code(NodeType::DefaultCase)) {
        t->flat = false;
        return;
      }
      CollectTested(p, mdb::NodeIndex(c), t, depth + 1);
    }
  } else {
    t->flat = false;  // strings, masks and ranges
  }
}

// The walk of a flat program for one set of setting values: 0 with the program node of the
// answering leaf, 1 for no answer, -1 for a program that is not flat after all.
int32_t DecideAt(const OwnedPrograms& p, uint32_t index, const std::map<uint16_t, uint32_t>& values,
                 uint16_t key, uint32_t depth, uint32_t* found) {
  for (; depth < mdb::kMaxEvalDepth && index < p.nodes.size(); ++depth) {
    const DbNode node = p.nodes[index];
    const uint32_t type = mdb::NodeTypeCode(node);
    const uint32_t first = mdb::NodeIndex(node);
    const uint32_t n = mdb::NodeCount(node);
    if (mdb::IsLeafType(type)) {
      if (mdb::NodeParam(node) != key) return MPX_NO_ANSWER;
      *found = index;
      return MPX_OK;
    }
    const auto read = values.find(mdb::NodeParam(node));
    if (type == mdb::kJumpSwitchType) {
      if (read == values.end()) return MPX_ERR_DATABASE;
      index = first + std::min(read->second, n);
      continue;
    }
    if (IsSequenceLike(type) || type == Code(NodeType::SettingFilter)) {
      const bool filter = type == Code(NodeType::SettingFilter);
      if (filter && read == values.end()) return MPX_ERR_DATABASE;
      for (uint32_t i = 0; i < n; ++i) {
        const DbNode child = p.nodes[first + i];
        if (filter && mdb::NodeTypeCode(child) == Code(NodeType::SettingGuard) &&
            read->second != mdb::NodeParam(child)) {
          continue;
        }
        const int32_t status = DecideAt(p, first + i, values, key, depth + 1, found);
        if (status != MPX_NO_ANSWER) return status;
      }
      return MPX_NO_ANSWER;
    }
    if (type != Code(NodeType::SettingSwitch) || read == values.end()) return MPX_ERR_DATABASE;
    uint32_t target = 0;  // the empty Sequence
    for (uint32_t i = 0; i < n; ++i) {
      const DbNode c = p.nodes[first + i];
      if (mdb::NodeTypeCode(c) == Code(NodeType::DefaultCase) || c.value == read->second) {
        target = mdb::NodeIndex(c);
        break;
      }
    }
    index = target;
  }
  return MPX_ERR_DATABASE;
}

// The decision table of the program at `root` for `key` (entryCount 0: none).
mdb::DecisionTable BuildTable(Builder& b, uint32_t root, uint16_t key) {
  OwnedPrograms& p = *b.out;
  Tested tested;
  CollectTested(p, root, &tested, 0);
  if (!tested.flat) return {};
  struct Dim {
    uint16_t setting;
    std::vector<uint32_t> values;  // ordinal i: values[i]; ordinal values.size(): the rest
    uint32_t other;                // a value of the rest
  };
  std::vector<Dim> dims;
  uint64_t size = 1;
  for (const auto& [setting, values] : tested.values) {
    if (values.empty()) continue;  // read, but no value takes another path
    if (values.size() >= 0xFFu) return {};  // ordinals are bytes
    Dim dim{setting, {values.begin(), values.end()}, 0};
    while (values.count(dim.other) != 0) ++dim.other;
    size *= dim.values.size() + 1;
    if (size > kMaxDecisionEntries) return {};
    dims.push_back(std::move(dim));
  }

  std::vector<uint16_t> entries(size, 0);
  std::map<uint16_t, uint32_t> values;
  for (uint64_t at = 0; at < size; ++at) {
    uint64_t rest = at;
    for (size_t d = dims.size(); d-- > 0;) {
      const size_t count = dims[d].values.size() + 1;
      const size_t ordinal = rest % count;
      rest /= count;
      values[dims[d].setting] =
          ordinal < dims[d].values.size() ? dims[d].values[ordinal] : dims[d].other;
    }
    uint32_t found = 0;
    const int32_t status = DecideAt(p, root, values, key, 0, &found);
    if (status == MPX_NO_ANSWER) continue;
    if (status != MPX_OK || found == 0 || found > 0xFFFFu) return {};
    entries[at] = static_cast<uint16_t>(found);
  }

  const mdb::DecisionTable table{static_cast<uint32_t>(p.dims.size()),
                                 static_cast<uint32_t>(dims.size()),
                                 static_cast<uint32_t>(p.entries.size()),
                                 static_cast<uint32_t>(size)};
  uint64_t stride = size;
  for (const Dim& dim : dims) {
    const auto ordinalCount = static_cast<uint32_t>(dim.values.size());
    stride /= ordinalCount + 1;
    std::vector<uint8_t> map(dim.values.back() + 1, static_cast<uint8_t>(ordinalCount));
    for (uint32_t i = 0; i < ordinalCount; ++i) map[dim.values[i]] = static_cast<uint8_t>(i);
    const auto [at, inserted] = b.ordinalMaps.emplace(map, static_cast<uint32_t>(p.ordinals.size()));
    if (inserted) p.ordinals.insert(p.ordinals.end(), map.begin(), map.end());
    p.dims.push_back(mdb::DecisionDim{dim.setting, static_cast<uint16_t>(map.size()), at->second,
                                      static_cast<uint32_t>(stride), ordinalCount});
  }
  p.entries.insert(p.entries.end(), entries.begin(), entries.end());
  return table;
}

}  // namespace

OwnedPrograms BuildKeyPrograms(const mdb::DbImage& image) {
  OwnedPrograms programs;
  Builder b{image, &programs, {}, {}, {}, 0, {}, {}};
  b.surveyState.resize(NodeCount(b));
  b.surveys.resize(NodeCount(b));
  Emit(b, {mdb::MakeNode(NodeType::Sequence, 0, 0, 0)});

  std::set<uint16_t> seen;
  const uint32_t entries =
      image.directoryKeys == nullptr || image.directoryRoots == nullptr
          ? 0
          : image.counts[mdb::kDirectoryCount];
  for (uint32_t i = 0; i < entries; ++i) {
    const uint16_t key = image.directoryKeys[i];
    if (!seen.insert(key).second) continue;  // the search finds the first entry only
    uint32_t root = 0;
    mdb::ProgramNeeds needs{};
    if (!BuildOne(b, key, image.directoryRoots[i], &root, &needs)) continue;
    programs.keys.push_back(key);
    programs.roots.push_back(root);
    programs.needs.push_back(needs);
    programs.tables.push_back(BuildTable(b, root, key));
  }

  const uint32_t listed = image.nodeIndexList == nullptr ? 0 : image.counts[mdb::kNodeIndexCount];
  for (uint32_t j = 0; j < listed; ++j) {
    uint32_t root = mdb::kNoProgram;
    mdb::ProgramNeeds needs{};
    if (!BuildOne(b, mdb::kCommandFragmentKey, image.nodeIndexList[j], &root, &needs)) {
      root = mdb::kNoProgram;
      needs = {};
    }
    programs.listRoots.push_back(root);
    programs.listNeeds.push_back(needs);
    programs.listTables.push_back(root == mdb::kNoProgram
                                      ? mdb::DecisionTable{}
                                      : BuildTable(b, root, mdb::kCommandFragmentKey));
  }
  return programs;
}

void ViewPrograms(const OwnedPrograms& programs, const mdb::DbImage& base, ProgramsView* view) {
  mdb::DbImage& image = view->image;
  image = mdb::DbImage{};
  image.counts[mdb::kNodeCount] = static_cast<uint32_t>(programs.nodes.size());
  image.counts[mdb::kDirectoryCount] = static_cast<uint32_t>(programs.keys.size());
  for (const mdb::CountSlot pool : {mdb::kInt32Count, mdb::kInt16Count, mdb::kByteCount,
                                    mdb::kStringCount}) {
    image.counts[pool] = base.counts[pool];
  }
  image.nodes = programs.nodes.empty() ? nullptr : programs.nodes.data();
  image.directoryKeys = programs.keys.empty() ? nullptr : programs.keys.data();
  image.directoryRoots = programs.roots.empty() ? nullptr : programs.roots.data();
  image.int32Pool = base.int32Pool;
  image.int16Pool = base.int16Pool;
  image.bytePool = base.bytePool;
  image.stringPool = base.stringPool;

  mdb::KeyPrograms& p = view->programs;
  p.image = &view->image;
  p.directoryNeeds = programs.needs.empty() ? nullptr : programs.needs.data();
  p.listKey = mdb::kCommandFragmentKey;
  p.listCount = static_cast<uint32_t>(programs.listRoots.size());
  p.listRoots = programs.listRoots.empty() ? nullptr : programs.listRoots.data();
  p.listNeeds = programs.listNeeds.empty() ? nullptr : programs.listNeeds.data();
  p.directoryTables = programs.tables.empty() ? nullptr : programs.tables.data();
  p.listTables = programs.listTables.empty() ? nullptr : programs.listTables.data();
  p.dims = programs.dims.empty() ? nullptr : programs.dims.data();
  p.dimCount = static_cast<uint32_t>(programs.dims.size());
  p.ordinals = programs.ordinals.empty() ? nullptr : programs.ordinals.data();
  p.ordinalCount = static_cast<uint32_t>(programs.ordinals.size());
  p.entries = programs.entries.empty() ? nullptr : programs.entries.data();
  p.entryCount = static_cast<uint32_t>(programs.entries.size());
}

}  // namespace dbc
