/*
 * Checks a SourceModel before it is compiled and reports through Diagnostics. Names are collected
 * first, then every use is resolved to the node that defines its name, and key statements are
 * gathered into a directory. Each node is then checked on its own: leaf labels, MaskHeader
 * placement, ValueCase child counts, and the forms and reachability of switch cases. An evaluation
 * graph of children, case targets and the nested key 8 evaluation of printer-data switches is
 * walked to find cycles and each node's longest path, which is checked against the evaluator's
 * limit. Errors clear ok and warnings do not; the resolved targets and post order go to the caller
 * either way.
 */
#include "verifier.h"

#include <algorithm>
#include <map>
#include <string>

#include "evaluator.h"
#include "node_type_names.h"

namespace dbc {

namespace {

using mdb::NodeType;

// The directory key that every printer-data switch evaluates nested; its root becomes an extra
// edge in BuildEdges.
constexpr uint32_t kPrinterDataNameKey = 8;

// Relies on enum order: every NodeType declared from Bytes through WideText counts as a leaf, plus
// Computed.
bool IsLeaf(NodeType t) {
  return (t >= NodeType::Bytes && t <= NodeType::WideText) || t == NodeType::Computed;
}

bool IsSwitch(NodeType t) {
  return t == NodeType::SettingSwitch || t == NodeType::StringSwitch ||
         t == NodeType::PrinterDataSwitch || t == NodeType::LocaleSwitch ||
         t == NodeType::MaskedSettingSwitch;
}

const char* TypeName(NodeType t) { return mdb::NodeTypeName(static_cast<uint32_t>(t)); }

// A graph edge goes to the resolved definition, never to a use node.
struct Edge {
  uint32_t to;
  SourceLoc at;          // where the reference is written
  // Set only on the extra edge BuildEdges adds; Walk uses it to mark the hop in a printed cycle.
  bool nameKey = false;  // a printer-data switch evaluating key 8
};

struct Checker {
  const SourceModel& model;
  Diagnostics* diags;
  // Name to the index of its first defining node; uses never enter.
  std::map<std::string, uint32_t> names;
  // Per node: itself for a definition, the named definition for a use, kNoNode for an unknown
  // name.
  std::vector<uint32_t> target;
  std::vector<std::vector<Edge>> edges;
  std::vector<uint32_t> depth;  // nodes on the longest evaluation path from a node
  // Nodes in the order Walk finishes them; without a cycle, each node comes after every node it
  // reaches.
  std::vector<uint32_t> postOrder;
  std::map<uint32_t, SourceLoc> directory;  // key -> first statement
  uint32_t nameKeyRoot = kNoNode;           // root of key 8, for printer-data switches
  // Only Error clears this; warnings leave it set.
  bool ok = true;
  // When set, depth values along the cycle are incomplete, so VerifySource skips CheckDepths.
  bool cycleFound = false;

  void Error(SourceLoc loc, std::string message) {
    AddError(diags, loc, std::move(message));
    ok = false;
  }

  // Uses and unnamed nodes are skipped; the first definition keeps the name, and each later one is
  // an error pointing back to it.
  void CollectNames() {
    for (uint32_t i = 0; i < model.nodes.size(); ++i) {
      const SourceNode& node = model.nodes[i];
      if (node.isUse || node.name.empty()) continue;
      auto [it, inserted] = names.emplace(node.name, i);
      if (!inserted) {
        Error(node.loc, "the name '" + node.name + "' is already given at " +
                            FormatLoc(*diags, model.nodes[it->second].loc));
      }
    }
  }

  // Needs names complete. For example, if node 5 is a use of 'a' and 'a' is defined at node 2,
  // target[5] becomes 2.
  void Resolve() {
    target.resize(model.nodes.size());
    for (uint32_t i = 0; i < model.nodes.size(); ++i) {
      const SourceNode& node = model.nodes[i];
      target[i] = i;
      if (!node.isUse) continue;
      auto it = names.find(node.name);
      if (it == names.end()) {
        Error(node.loc, "unknown name '" + node.name + "'");
        target[i] = kNoNode;
      } else {
        target[i] = it->second;
      }
    }
  }

  // Runs after Resolve because it reads target. A repeated key only warns and is skipped, so a
  // later key 8 statement cannot replace nameKeyRoot.
  void CollectDirectory() {
    for (const RootStatement& st : model.roots) {
      if (st.kind != StatementKind::Key) continue;
      auto [it, inserted] = directory.emplace(st.key, st.loc);
      if (!inserted) {
        AddWarning(diags, st.loc,
                   "key " + Hex(st.key) + " is already in the directory at " +
                       FormatLoc(*diags, it->second) + "; the first entry wins");
        continue;
      }
      if (st.key == kPrinterDataNameKey && st.form == RootForm::Node) {
        // Going through target means a root written as a use still yields the defining node.
        nameKeyRoot = st.node < target.size() ? target[st.node] : kNoNode;
      }
    }
  }

  void CheckNode(uint32_t index) {
    const SourceNode& node = model.nodes[index];
    // A use is checked where its name is defined, so only definitions are checked here.
    if (node.isUse || node.incomplete) return;
    // This needs the full directory, which is why CollectDirectory runs before any CheckNode.
    if (IsLeaf(node.type) && directory.count(node.label) == 0) {
      Error(node.loc, "leaf label " + Hex(node.label) + " is not a key of the directory");
    }
    if (node.type == NodeType::MaskHeader) {
      Error(node.loc,
            "a MaskHeader stands only under its MaskedSettingSwitch "
            "(write 'MaskedSettingSwitch <setting> mask <mask> { ... }')");
    }
    // Only the low 16 bits count. For example, a param of 0x12340002 requires exactly 2 children.
    if (node.type == NodeType::ValueCase && node.children.size() != (node.param & 0xFFFFu)) {
      Error(node.loc,
            "a ValueCase evaluated as a sequence has as many children as the low 16 "
            "bits of its value (" +
                std::to_string(node.param & 0xFFFFu) + "); " +
                std::to_string(node.children.size()) + " are written");
    }
    if (!IsSwitch(node.type)) return;
    const bool stringSwitch = node.type == NodeType::StringSwitch;
    for (const SourceCase& c : node.cases) {
      if (stringSwitch && (c.form == CaseForm::Value || c.form == CaseForm::Range)) {
        Error(c.loc, std::string(c.form == CaseForm::Value ? "a value" : "a range") +
                         " case is not allowed in a StringSwitch (only text cases and default)");
      }
      if (!stringSwitch && c.form == CaseForm::String) {
        Error(c.loc, std::string("a text case is not allowed in a ") + TypeName(node.type) +
                         " (only value, range and default cases)");
      }
      // An empty range is only a warning; CheckReachable then never treats it as covering a later
      // case.
      if (c.form == CaseForm::Range && c.low > c.high) {
        AddWarning(
            diags, c.loc,
            "range " + std::to_string(c.low) + ".." + std::to_string(c.high) + " matches nothing");
      }
    }
    CheckReachable(node);
  }

  // The cases of a switch are tried in order and the first match wins, so a case that an
  // earlier case always takes first is a branch no state can reach: a value written twice,
  // a value or range inside an earlier range, anything after a default.
  void CheckReachable(const SourceNode& node) {
    // The first default; every case after it is an error, including a second default.
    const SourceCase* fallback = nullptr;
    for (size_t i = 0; i < node.cases.size(); ++i) {
      const SourceCase& c = node.cases[i];
      const std::string unreachable = "; this case can never be reached";
      if (fallback != nullptr) {
        Error(c.loc, "this case follows the default at " + FormatLoc(*diags, fallback->loc) +
                         ", which takes every value" + unreachable);
        continue;
      }
      if (c.form == CaseForm::Default) {
        fallback = &c;
        continue;
      }
      // Each case is compared only with earlier ones, and the first earlier case that covers it
      // ends the scan, so a case gets at most one error.
      for (size_t k = 0; k < i; ++k) {
        const SourceCase& earlier = node.cases[k];
        const std::string at = FormatLoc(*diags, earlier.loc);
        if (c.form == CaseForm::String && earlier.form == CaseForm::String &&
            c.text == earlier.text) {
          Error(c.loc, "case \"" + c.text + "\" is already taken at " + at + unreachable);
          break;
        }
        if (c.form == CaseForm::Value && earlier.form == CaseForm::Value &&
            c.value == earlier.value) {
          // Values are shown as signed 32-bit, matching how range bounds are compared.
          Error(c.loc, "case value " + std::to_string(static_cast<int32_t>(c.value)) +
                           " is already taken at " + at + unreachable);
          break;
        }
        if (earlier.form != CaseForm::Range || earlier.low > earlier.high) continue;
        const auto inside = [&earlier](int32_t v) { return earlier.low <= v && v <= earlier.high; };
        // A range is covered only when an earlier range holds both of its ends. With an earlier
        // 1..10, the value 5 and the range 3..7 are covered, but 3..12 is not; an earlier value
        // never covers a range.
        const bool covered =
            c.form == CaseForm::Value
                ? inside(static_cast<int32_t>(c.value))
                : c.form == CaseForm::Range && c.low <= c.high && inside(c.low) && inside(c.high);
        if (covered) {
          Error(c.loc, "the range " + std::to_string(earlier.low) + ".." +
                           std::to_string(earlier.high) + " at " + at + " takes " +
                           (c.form == CaseForm::Value ? "this value" : "this whole range") +
                           " first" + unreachable);
          break;
        }
      }
    }
  }

  // Edges of the evaluation graph: children, case targets and, for a printer-data switch,
  // the nested evaluation of key 8.
  void BuildEdges() {
    edges.resize(model.nodes.size());
    // ref is the index of the referencing node, a child or a case target. The edge goes to its
    // resolution and carries ref's location. Out-of-range or unresolved refs add no edge.
    auto add = [&](uint32_t from, uint32_t ref) {
      if (ref >= target.size() || target[ref] == kNoNode) return;
      edges[from].push_back(Edge{target[ref], model.nodes[ref].loc, false});
    };
    for (uint32_t i = 0; i < model.nodes.size(); ++i) {
      const SourceNode& node = model.nodes[i];
      if (node.isUse) continue;
      for (uint32_t child : node.children) add(i, child);
      for (const SourceCase& c : node.cases) add(i, c.target);
      // Because of this edge, a printer-data switch inside key 8's own tree closes a cycle through
      // key 8.
      if (node.type == NodeType::PrinterDataSwitch && nameKeyRoot != kNoNode) {
        edges[i].push_back(Edge{nameKeyRoot, node.loc, true});
      }
    }
  }

  std::string NameOf(uint32_t index) const {
    const SourceNode& node = model.nodes[index];
    if (!node.name.empty()) return "'" + node.name + "'";
    return std::string("the ") + TypeName(node.type) + " at " + FormatLoc(*diags, node.loc);
  }

  // Depth-first with an explicit stack: a source may chain uses far deeper than the
  // machine stack allows.
  void Walk() {
    enum : uint8_t { kWhite, kGray, kBlack };
    std::vector<uint8_t> color(model.nodes.size(), kWhite);
    depth.assign(model.nodes.size(), 0);
    struct Frame {
      uint32_t node;
      size_t next;
    };
    std::vector<Frame> stack;
    for (uint32_t start = 0; start < model.nodes.size(); ++start) {
      // Edges only lead to definitions, so use nodes are never visited and keep depth 0.
      if (model.nodes[start].isUse || color[start] != kWhite) continue;
      stack.push_back(Frame{start, 0});
      color[start] = kGray;
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < edges[top.node].size()) {
          // Copied because push_back may move the stack and leave top dangling; top is not used
          // after the push.
          const Edge edge = edges[top.node][top.next++];
          if (color[edge.to] == kWhite) {
            color[edge.to] = kGray;
            stack.push_back(Frame{edge.to, 0});
          } else if (color[edge.to] == kGray) {
            std::string path;
            // Scans down to the frame of the node being re-entered; the cycle path starts there.
            // For example, with stack A, B, C and an edge from C to A, it prints A -> B -> C -> A.
            size_t from = stack.size();
            while (from > 0 && stack[from - 1].node != edge.to) --from;
            for (size_t k = from == 0 ? 0 : from - 1; k < stack.size(); ++k) {
              // next was already advanced, so next - 1 is the edge each frame took. For the top
              // frame, that is the edge that closed the cycle.
              const Edge& taken = edges[stack[k].node][stack[k].next - 1];
              path += NameOf(stack[k].node) + (taken.nameKey ? " -> (key 8) -> " : " -> ");
            }
            path += NameOf(edge.to);
            Error(edge.at, "cycle: " + path);
            cycleFound = true;
          }
          continue;
        }
        // Every successor is finished now, so depth is 1 plus the deepest successor. A node with
        // no edges gets 1.
        uint32_t longest = 0;
        for (const Edge& edge : edges[top.node]) longest = std::max(longest, depth[edge.to]);
        depth[top.node] = longest + 1;
        color[top.node] = kBlack;
        postOrder.push_back(top.node);
        stack.pop_back();
      }
    }
  }

  // extra is added to the node's depth before comparing; every caller here passes 0.
  void CheckDepth(uint32_t node, SourceLoc loc, const std::string& what, uint32_t extra) {
    if (node == kNoNode) return;
    const uint32_t nodes = depth[node] + extra;
    if (nodes > mdb::kMaxEvalDepth) {
      Error(loc, "the longest evaluation path of " + what + " has " + std::to_string(nodes) +
                     " nodes; the evaluator allows " + std::to_string(mdb::kMaxEvalDepth));
    }
  }

  // Node statements are skipped. AllTrees is checked as one node above the deepest key or tree
  // root, so if the deepest root has depth 30, AllTrees gives 31.
  void CheckDepths() {
    uint32_t deepestRoot = 0;
    bool allTrees = false;
    SourceLoc allTreesLoc{};
    for (const RootStatement& st : model.roots) {
      if (st.form == RootForm::AllTrees) {
        if (!allTrees) allTreesLoc = st.loc;
        allTrees = true;
        continue;
      }
      const uint32_t root = target[st.node];
      if (root == kNoNode || st.kind == StatementKind::Node) continue;
      deepestRoot = std::max(deepestRoot, depth[root]);
      CheckDepth(root, st.loc, st.kind == StatementKind::Key ? "key " + Hex(st.key) : "this tree",
                 0);
    }
    if (allTrees && deepestRoot + 1 > mdb::kMaxEvalDepth) {
      Error(allTreesLoc, "the longest evaluation path from AllTrees has " +
                             std::to_string(deepestRoot + 1) + " nodes; the evaluator allows " +
                             std::to_string(mdb::kMaxEvalDepth));
    }
    // Unknown list names are skipped here; CheckLists reports them.
    for (const ListStatement& list : model.lists) {
      for (const NameRef& ref : list.entries) {
        auto it = names.find(ref.name);
        if (it != names.end()) CheckDepth(it->second, ref.loc, "'" + ref.name + "'", 0);
      }
    }
  }

  // A duplicate list key or category id only warns, and the first one wins. A list entry naming no
  // defined node is an error.
  void CheckLists() {
    std::map<uint32_t, SourceLoc> seen;
    for (const ListStatement& list : model.lists) {
      auto [it, inserted] = seen.emplace(list.key, list.loc);
      if (!inserted) {
        AddWarning(diags, list.loc,
                   "list key " + Hex(list.key) + " is already given at " +
                       FormatLoc(*diags, it->second) + "; the first wins");
      }
      for (const NameRef& ref : list.entries) {
        if (names.count(ref.name) == 0) {
          Error(ref.loc, "list " + Hex(list.key) + " names '" + ref.name +
                             "', which is no node of the source");
        }
      }
    }
    std::map<uint32_t, SourceLoc> ids;
    for (const CategoryStatement& category : model.categories) {
      auto [it, inserted] = ids.emplace(category.id, category.loc);
      if (!inserted) {
        AddWarning(diags, category.loc,
                   "category " + std::to_string(category.id) + " is already given at " +
                       FormatLoc(*diags, it->second) + "; the first wins");
      }
    }
  }

  // Counts rows per table. Each of a selector's four row indices must be below its table's count;
  // if table 2 has 3 rows, row2 must be 0, 1 or 2.
  void CheckSelectors() {
    uint32_t rows[mdb::kSelectorRowTables] = {};
    for (const RowStatement& row : model.rows) ++rows[row.table];
    for (const SelectorStatement& st : model.selectors) {
      const uint16_t index[mdb::kSelectorRowTables] = {st.record.row1, st.record.row2,
                                                       st.record.row3, st.record.row4};
      for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) {
        if (index[t] >= rows[t]) {
          Error(st.rowLocs[t], "row " + std::to_string(index[t]) + " of table " +
                                   std::to_string(t + 1) + " does not exist (row count " +
                                   std::to_string(rows[t]) + ")");
        }
      }
    }
  }
};

}  // namespace

// A linear search that skips uses and returns the first definition, the same one the names map
// keeps.
uint32_t FindName(const SourceModel& model, const std::string& name) {
  for (uint32_t i = 0; i < model.nodes.size(); ++i) {
    if (!model.nodes[i].isUse && model.nodes[i].name == name) return i;
  }
  return kNoNode;
}

// The call order matters: names before Resolve, Resolve before the directory, which reads target,
// and the directory before CheckNode and BuildEdges, which need its keys and nameKeyRoot. Walk
// must run before the depth checks.
bool VerifySource(const SourceModel& model, Diagnostics* diags, Resolution* resolution) {
  Checker checker{model, diags, {}, {}, {}, {}, {}, {}, kNoNode, true, false};
  checker.CollectNames();
  checker.Resolve();
  checker.CollectDirectory();
  for (uint32_t i = 0; i < model.nodes.size(); ++i) checker.CheckNode(i);
  checker.BuildEdges();
  checker.Walk();
  if (!checker.cycleFound) checker.CheckDepths();
  checker.CheckLists();
  checker.CheckSelectors();
  // Resolution is filled even when errors were found; the caller decides what to do from the
  // returned flag.
  resolution->target = std::move(checker.target);
  resolution->postOrder = std::move(checker.postOrder);
  return checker.ok;
}

}  // namespace dbc
