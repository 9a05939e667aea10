#include "decompiler.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "image_check.h"
#include "owned_image.h"
#include "source_printer.h"

namespace dbc {

namespace {

using mdb::DbNode;
using mdb::NodeType;

// Marks an entity or case target that does not exist, such as a record index at or beyond
// nodeCount.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Caps the recursion depth of Expand and BuildNode, so a cyclic image ends instead of overflowing
// the stack.
constexpr uint32_t kMaxPrintDepth = 400;  // only a malformed image nests deeper

uint32_t Type(DbNode n) { return mdb::NodeTypeCode(n); }
bool Is(DbNode n, NodeType t) { return Type(n) == static_cast<uint32_t>(t); }

// Indexed by node type code; a generated name is prefix, underscore and home record, so a shared
// Sequence first met at record 12 prints as seq_12. Codes past the table fall back to "node".
const char* const kNamePrefixes[] = {
    "node",  "bytes",  "ints32",   "sbytes",  "ints16",    "ubytes",   "uints16",   "text",
    "seq",   "filter", "guard",    "switch",  "strswitch", "pdswitch", "locswitch", "vcase",
    "scase", "dcase",  "computed", "mswitch", "mask",      "rcase"};

// One entity per distinct tag and value pair, so identical records anywhere in the table print as
// one node, named once it is shared.
struct Entity {
  DbNode node{};
  uint32_t home = 0;     // lowest record holding it
  uint32_t refs = 0;     // occurrences in the printed text
  bool listed = false;   // named by a list entry
  bool reached = false;  // printed under some statement
  bool expanded = false;
  bool defined = false;
  // Index into statements of the first statement that reaches the entity; that statement defines
  // it and the others use its name.
  int64_t site = -1;  // the root statement that defines it
  std::string name;
};

// Key is a directory entry; AllTrees is a directory entry with root 0 when node 0 lists the trees;
// Tree is one of those trees that no key names.
enum class EntryKind : uint8_t { Key, AllTrees, Tree };

struct Entry {
  EntryKind kind;
  uint32_t key;
  uint32_t entity;
  uint16_t label;  // Tree: default label
};

struct CaseGroup {
  std::vector<uint32_t> records;
  // Value cases and text cases with one target share a group and print as a single case line.
  uint32_t target;  // entity, or kNone for a case that cannot be printed
};

// Run calls the steps in a fixed order: statements, reference counts and names, source nodes, then
// the other tables, then printing. Each step reads what the one before it filled in.
struct Decompiler {
  const mdb::DbImage& image;
  uint32_t nodeCount = 0;
  std::map<uint64_t, uint32_t> entityIds;
  std::vector<Entity> entities;
  std::vector<Entry> statements;
  // Listed entities that no statement reaches; each is printed as a statement of its own.
  std::vector<uint32_t> extraNodes;  // listed entities no statement reaches
  // The statement BuildRoots is building, compared with Entity::site; -1 while the extra nodes are
  // built, which never forces a use.
  int64_t currentSite = -1;
  SourceModel model;  // what the image says, as source
  PrintNotes notes;   // what it says wrongly

  // A null table counts as empty whatever its count slot says, so no loop below ever indexes a
  // null pointer.
  uint32_t Count(const void* table, uint32_t slot) const {
    return table == nullptr ? 0 : image.counts[slot];
  }

  // Records 5 and 9 with the same tag and value give one entity: the call for 5 creates it with
  // home 5, and the call for 9 returns the same id. At most nodeCount entities exist, which is why
  // the reserve in Run holds.
  uint32_t EntityOf(uint32_t record) {
    if (record >= nodeCount) return kNone;
    const DbNode node = image.nodes[record];
    const uint64_t key = (uint64_t{node.tag} << 32) | node.value;
    auto [it, inserted] = entityIds.emplace(key, static_cast<uint32_t>(entities.size()));
    if (inserted) {
      Entity e;
      e.node = node;
      e.home = record;
      entities.push_back(std::move(e));
    }
    return it->second;
  }

  // Children of a branch, or of a value/default case evaluated directly.
  std::vector<uint32_t> Children(const Entity& e) {
    // Children are consecutive records from NodeIndex, NodeCount of them; the list stops short at
    // the first record beyond the table.
    std::vector<uint32_t> result;
    const uint32_t f = mdb::NodeIndex(e.node);
    const uint32_t n = mdb::NodeCount(e.node);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t child = EntityOf(f + i);
      if (child == kNone) break;
      result.push_back(child);
    }
    return result;
  }

  // The five switch kinds, whose operands are case records rather than child nodes.
  bool IsSwitch(uint32_t t) const {
    return t == static_cast<uint32_t>(NodeType::SettingSwitch) ||
           t == static_cast<uint32_t>(NodeType::StringSwitch) ||
           t == static_cast<uint32_t>(NodeType::PrinterDataSwitch) ||
           t == static_cast<uint32_t>(NodeType::LocaleSwitch) ||
           t == static_cast<uint32_t>(NodeType::MaskedSettingSwitch);
  }

  // Value and default cases count as having children, because a case can also be evaluated
  // directly as a node.
  bool HasChildren(uint32_t t) const {
    return t == static_cast<uint32_t>(NodeType::Sequence) ||
           t == static_cast<uint32_t>(NodeType::SettingFilter) ||
           t == static_cast<uint32_t>(NodeType::SettingGuard) ||
           t == static_cast<uint32_t>(NodeType::ValueCase) ||
           t == static_cast<uint32_t>(NodeType::DefaultCase);
  }

  // A masked switch points at a MaskHeader, and that header points at the cases. A missing or
  // mistyped header gives kNone, which makes Cases return no groups.
  uint32_t FirstCase(const Entity& e) const {
    if (!Is(e.node, NodeType::MaskedSettingSwitch)) return mdb::NodeIndex(e.node);
    const uint32_t header = mdb::NodeIndex(e.node);
    if (header >= nodeCount || !Is(image.nodes[header], NodeType::MaskHeader)) return kNone;
    return mdb::NodeIndex(image.nodes[header]);
  }

  // Consecutive value (or text) cases with one target print as one `case a, b:` line.
  std::vector<CaseGroup> Cases(const Entity& e) {
    std::vector<CaseGroup> groups;
    const uint32_t first = FirstCase(e);
    const uint32_t n = mdb::NodeCount(e.node);
    if (first == kNone) return groups;
    // Stops at the end of the node table even when the switch claims more cases.
    for (uint32_t i = 0; i < n && first + i < nodeCount; ++i) {
      const uint32_t record = first + i;
      const DbNode c = image.nodes[record];
      const uint32_t target = EntityOf(mdb::NodeIndex(c));
      const bool groupable = Is(c, NodeType::ValueCase) || Is(c, NodeType::StringCase);
      // Cases at records 20, 21 and 22 with targets A, A and B group as {20, 21} to A and {22} to
      // B. A value case never joins a text case, and unresolved targets never group.
      if (groupable && !groups.empty() && groups.back().target == target && target != kNone) {
        const DbNode last = image.nodes[groups.back().records.back()];
        if (Type(last) == Type(c)) {
          groups.back().records.push_back(record);
          continue;
        }
      }
      groups.push_back(CaseGroup{{record}, target});
    }
    return groups;
  }

  // Marks the entity reached before the early return, so a listed node already met under a
  // statement is not printed again. Each entity is expanded once, so refs counts one per position
  // in the printed text.
  void Expand(uint32_t id, uint32_t depth) {
    if (id == kNone) return;
    Entity& e = entities[id];
    e.reached = true;
    if (e.expanded || depth > kMaxPrintDepth) return;
    e.expanded = true;
    const uint32_t t = Type(e.node);
    if (HasChildren(t)) {
      for (uint32_t child : Children(entities[id])) {
        ++entities[child].refs;
        Expand(child, depth + 1);
      }
    } else if (IsSwitch(t)) {
      for (const CaseGroup& g : Cases(entities[id])) {
        if (g.target == kNone) continue;
        ++entities[g.target].refs;
        Expand(g.target, depth + 1);
      }
    }
  }

  // The label of the first leaf below a tree: the default its statement names. Each node is
  // looked at once, so shared subtrees cost nothing more.
  uint16_t FirstLeafLabel(uint32_t root) {
    // Iterative depth-first search with an explicit stack and a seen set, so deep or shared trees
    // neither recurse nor repeat. The result is 0 when no leaf is found.
    std::vector<bool> seen;
    std::vector<uint32_t> pending{root};
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNone) continue;
      if (seen.size() <= id) seen.resize(id + 1, false);
      if (seen[id]) continue;
      seen[id] = true;
      const DbNode node = entities[id].node;
      const uint32_t t = Type(node);
      // The leaf codes 1 to 7 (bytes through text in the prefix table) and Computed carry the
      // label in their parameter.
      if ((t >= 1 && t <= 7) || t == static_cast<uint32_t>(NodeType::Computed))
        return mdb::NodeParam(node);
      std::vector<uint32_t> next;
      if (HasChildren(t)) next = Children(entities[id]);
      if (IsSwitch(t)) {
        for (const CaseGroup& g : Cases(entities[id])) next.push_back(g.target);
      }
      pending.insert(pending.end(), next.rbegin(), next.rend());  // first child first
    }
    return 0;
  }

  // Keeps the source order of trees. With roots [A, B, C] and a first key naming C, the statements
  // are Tree A, Tree B, Key C, and the cursor ends at 3. The trees left after the directory follow
  // at the end.
  void BuildStatements() {
    std::vector<uint32_t> roots;
    bool allTrees = false;
    if (nodeCount > 0 && Is(image.nodes[0], NodeType::Sequence)) {
      const uint32_t f = mdb::NodeIndex(image.nodes[0]);
      const uint32_t n = mdb::NodeCount(image.nodes[0]);
      // Node 0 holds the trees only when its children start at record 1, or it has none, and all
      // of them exist.
      if ((n == 0 || f == 1) && n < nodeCount) {
        allTrees = true;
        for (uint32_t i = 1; i <= n; ++i) roots.push_back(EntityOf(i));
      }
    }
    std::vector<bool> isRootEntity;  // printed by a root statement already
    auto rooted = [&](uint32_t id) { return id < isRootEntity.size() && isRootEntity[id]; };
    auto markRooted = [&](uint32_t id) {
      if (isRootEntity.size() <= id) isRootEntity.resize(id + 1, false);
      isRootEntity[id] = true;
    };
    size_t cursor = 0;
    auto emitTree = [&](uint32_t id) {
      if (rooted(id)) return;
      markRooted(id);
      statements.push_back(Entry{EntryKind::Tree, 0, id, FirstLeafLabel(id)});
    };
    // A directory whose two tables disagree is read only as far as both reach.
    const uint32_t entries = std::min(Count(image.directoryKeys, mdb::kDirectoryCount),
                                      Count(image.directoryRoots, mdb::kDirectoryCount));
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t key = image.directoryKeys[i];
      const uint32_t root = image.directoryRoots[i];
      if (root == 0 && allTrees) {
        statements.push_back(Entry{EntryKind::AllTrees, key, kNone, 0});
        continue;
      }
      const uint32_t id = EntityOf(root);
      if (id == kNone) {
        statements.push_back(Entry{EntryKind::Key, key, kNone, 0});
        continue;
      }
      if (!rooted(id)) {
        const auto found =
            std::find(roots.begin() + static_cast<std::ptrdiff_t>(cursor), roots.end(), id);
        if (found != roots.end()) {
          for (; roots.begin() + static_cast<std::ptrdiff_t>(cursor) != found; ++cursor)
            emitTree(roots[cursor]);
          ++cursor;
        }
        // Marked even when the root is not one of the listed trees, so a later Tree statement
        // never prints it a second time.
        markRooted(id);
      }
      statements.push_back(Entry{EntryKind::Key, key, id, 0});
    }
    for (; cursor < roots.size(); ++cursor) emitTree(roots[cursor]);
  }

  // Counts the statements' references first, so site belongs to the first statement that reaches
  // the entity. Listed nodes no statement reached are expanded next. An entity is named when it
  // appears at least twice or is listed, so every list entry can refer to it by name.
  void Prepare() {
    for (size_t s = 0; s < statements.size(); ++s) {
      const uint32_t id = statements[s].entity;
      if (id == kNone) continue;
      ++entities[id].refs;
      if (entities[id].site < 0) entities[id].site = static_cast<int64_t>(s);
      Expand(id, 0);
    }
    const uint32_t listEntries = Count(image.nodeIndexList, mdb::kNodeIndexCount);
    for (uint32_t i = 0; i < listEntries; ++i) {
      const uint32_t id = EntityOf(image.nodeIndexList[i]);
      if (id == kNone) continue;
      entities[id].listed = true;
      if (!entities[id].reached) {
        extraNodes.push_back(id);
        ++entities[id].refs;
        Expand(id, 0);
      }
    }
    for (Entity& e : entities) {
      if (e.refs >= 2 || e.listed) {
        const uint32_t t = Type(e.node);
        e.name = std::string(t < std::size(kNamePrefixes) ? kNamePrefixes[t] : "node") + "_" +
                 std::to_string(e.home);
      }
    }
  }

  // Returns the index rather than a reference because later additions can reallocate model.nodes.
  uint32_t AddNode(SourceNode node) {
    model.nodes.push_back(std::move(node));
    return static_cast<uint32_t>(model.nodes.size() - 1);
  }

  // An empty Sequence in place of what the image cannot say, with the reason as a comment.
  uint32_t NoteNode(const std::string& name, const std::string& note) {
    SourceNode node;
    node.name = name;
    const uint32_t index = AddNode(std::move(node));
    notes.nodes[index] = note;
    return index;
  }

  // A leaf with its elements from their pool; empty, with a remark, when its run lies outside.
  void FillLeaf(DbNode record, SourceNode* node, uint32_t index) {
    const uint32_t f = mdb::NodeIndex(record);
    const uint32_t n = mdb::NodeCount(record);
    node->label = mdb::NodeParam(record);
    auto inPool = [&](const void* pool, uint32_t slot) {
      return pool != nullptr && f <= image.counts[slot] && n <= image.counts[slot] - f;
    };
    switch (node->type) {
      case NodeType::Computed:
        node->param = n;
        return;
      case NodeType::Bytes:
      case NodeType::SignedBytes:
      case NodeType::UnsignedBytes:
      case NodeType::WideText:
        if (!inPool(image.bytePool, mdb::kByteCount)) break;
        node->bytes.assign(image.bytePool + f, image.bytePool + f + n);
        return;
      case NodeType::Int16Array:
      case NodeType::UInt16Array:
        if (!inPool(image.int16Pool, mdb::kInt16Count)) break;
        node->halves.assign(image.int16Pool + f, image.int16Pool + f + n);
        return;
      default:  // Int32Array
        if (!inPool(image.int32Pool, mdb::kInt32Count)) break;
        node->words.assign(image.int32Pool + f, image.int32Pool + f + n);
        return;
    }
    notes.nodes[index] = "its run lies outside its pool";
  }

  // The cases of one group, all with the group's target.
  void AddCases(const CaseGroup& g, uint32_t target, uint32_t switchIndex) {
    for (uint32_t record : g.records) {
      const DbNode c = image.nodes[record];
      SourceCase sc{};
      sc.target = target;
      std::string note;
      switch (static_cast<NodeType>(Type(c))) {
        case NodeType::ValueCase:
          sc.form = CaseForm::Value;
          sc.value = c.value;
          break;
        case NodeType::StringCase: {
          sc.form = CaseForm::String;
          const uint32_t d = c.value;
          if (d < nodeCount && image.stringPool != nullptr) {
            const DbNode desc = image.nodes[d];
            const uint32_t off = mdb::NodeIndex(desc);
            const uint32_t len = mdb::NodeCount(desc);
            if (off <= image.counts[mdb::kStringCount] &&
                len <= image.counts[mdb::kStringCount] - off) {
              sc.text.assign(image.stringPool + off, image.stringPool + off + len);
            }
          }
          break;
        }
        case NodeType::RangeCase: {
          sc.form = CaseForm::Range;
          const uint32_t q = c.value;
          const uint32_t count = Count(image.int32Pool, mdb::kInt32Count);
          if (q < count && q + 1 < count) {
            sc.low = image.int32Pool[q];
            sc.high = image.int32Pool[q + 1];
          } else {
            // An empty range, low above high, stands in for unreadable bounds, alongside the note.
            sc.low = 1;
            sc.high = 0;
            note = "its bounds lie outside the int32 pool";
          }
          break;
        }
        case NodeType::DefaultCase:
          sc.form = CaseForm::Default;
          break;
        default:
          sc.form = CaseForm::Default;
          note = "node " + std::to_string(record) + " is no case (type " + std::to_string(Type(c)) +
                 ")";
          break;
      }
      std::vector<SourceCase>& cases = model.nodes[switchIndex].cases;
      if (!note.empty()) notes.cases[{switchIndex, static_cast<uint32_t>(cases.size())}] = note;
      cases.push_back(std::move(sc));
    }
  }

  // The source node of an entity where the text meets it: its definition the first time in
  // the statement that defines it, a use of its name elsewhere. `bare`: a statement's root,
  // defined there whatever came before.
  uint32_t BuildNode(uint32_t id, uint32_t depth, bool bare = false) {
    if (id == kNone) return NoteNode("", "a reference beyond the node table");
    Entity& e = entities[id];
    if (!bare && !e.name.empty() && (e.defined || (e.site >= 0 && e.site != currentSite))) {
      SourceNode use;
      use.isUse = true;
      use.name = e.name;
      return AddNode(std::move(use));
    }
    const std::string name = e.name;
    // Only a malformed image gets here: an unnamed node met twice, or a path without end.
    if (e.defined) return NoteNode(bare ? name : "", "node " + std::to_string(e.home) + " again");
    if (depth > kMaxPrintDepth) return NoteNode(bare ? name : "", "nested too deep");
    e.defined = true;
    const DbNode record = e.node;
    const uint32_t t = Type(record);
    // Only a leaf, a node with children or a switch can be printed; any other type becomes a noted
    // placeholder under its name.
    if (!mdb::IsLeafType(t) && !HasChildren(t) && !IsSwitch(t)) {
      return NoteNode(name, "node " + std::to_string(e.home) + " of type " + std::to_string(t) +
                                " cannot be evaluated");
    }
    SourceNode node;
    node.name = name;
    node.type = static_cast<NodeType>(t);
    const uint32_t index = AddNode(std::move(node));
    if (mdb::IsLeafType(t)) {
      SourceNode& leaf = model.nodes[index];
      FillLeaf(record, &leaf, index);
      return index;
    }
    const uint32_t param = mdb::NodeParam(record);
    // A value case evaluated as a node keeps its whole value as its parameter.
    model.nodes[index].param = Is(record, NodeType::ValueCase) ? record.value : param;
    if (HasChildren(t)) {
      for (uint32_t child : Children(e)) {
        const uint32_t built = BuildNode(child, depth + 1);
        // Indexes model.nodes again after the recursive call, because the call can reallocate the
        // vector.
        model.nodes[index].children.push_back(built);
      }
      return index;
    }
    if (Is(record, NodeType::MaskedSettingSwitch)) {
      const uint32_t header = mdb::NodeIndex(record);
      // The mask comes from the header's value, or is 0 when the header lies beyond the table.
      model.nodes[index].mask = header < nodeCount ? image.nodes[header].value : 0;
    }
    for (const CaseGroup& g : Cases(e)) AddCases(g, BuildNode(g.target, depth + 1), index);
    return index;
  }

  void AddRoot(StatementKind kind, uint32_t key, uint32_t node, RootForm form = RootForm::Node) {
    RootStatement st{};
    st.kind = kind;
    st.key = key;
    st.form = form;
    st.node = node;
    model.roots.push_back(st);
  }

  // A key defines its root bare only at its own site and only when the root is named; unnamed
  // roots are defined inline anyway. A tree gets the name tree_<home> when it has none, so keys
  // elsewhere can refer to it.
  void BuildRoots() {
    for (size_t s = 0; s < statements.size(); ++s) {
      const Entry& st = statements[s];
      currentSite = static_cast<int64_t>(s);
      switch (st.kind) {
        case EntryKind::AllTrees:
          AddRoot(StatementKind::Key, st.key, kNoNode, RootForm::AllTrees);
          break;
        case EntryKind::Key: {
          if (st.entity == kNone) {
            AddRoot(StatementKind::Key, st.key,
                    NoteNode("", "its root lies beyond the node table"));
            break;
          }
          const Entity& e = entities[st.entity];
          const bool defines = !e.defined && e.site == currentSite;
          AddRoot(StatementKind::Key, st.key, BuildNode(st.entity, 0, defines && !e.name.empty()));
          break;
        }
        case EntryKind::Tree: {
          Entity& e = entities[st.entity];
          if (e.name.empty()) e.name = "tree_" + std::to_string(e.home);
          AddRoot(StatementKind::Tree, st.label, BuildNode(st.entity, 0, true));
          break;
        }
      }
    }
    currentSite = -1;
    for (uint32_t id : extraNodes) {
      const Entity& e = entities[id];
      // Skips an extra node already printed inside an earlier extra node's tree.
      if (e.defined) continue;
      AddRoot(StatementKind::Node, FirstLeafLabel(id), BuildNode(id, 0, true));
    }
  }

  // Every entry lies in the node-index list, and Prepare named each listed entity, so each one
  // prints by name; only a record beyond the table prints as "missing".
  void BuildLists() {
    const uint32_t lists = std::min({Count(image.listKeys, mdb::kListKeyCount),
                                     Count(image.listCounts, mdb::kListKeyCount),
                                     Count(image.listStarts, mdb::kListKeyCount)});
    const uint32_t indexCount = Count(image.nodeIndexList, mdb::kNodeIndexCount);
    for (uint32_t i = 0; i < lists; ++i) {
      ListStatement st;
      st.key = image.listKeys[i];
      const uint32_t start = image.listStarts[i];
      for (uint32_t k = 0; k < image.listCounts[i]; ++k) {
        // The start > indexCount test catches a start that is already out of range, so the check
        // does not rely on start + k alone.
        if (start + k >= indexCount || start > indexCount) {
          notes.lists[model.lists.size()] = "runs beyond the node-index list";
          break;
        }
        const uint32_t id = EntityOf(image.nodeIndexList[start + k]);
        st.entries.push_back(NameRef{id == kNone ? std::string("missing") : entities[id].name, {}});
      }
      model.lists.push_back(std::move(st));
    }
  }

  // Each category is a run of item ids and values from a start and count; a run past the shorter
  // item table is cut and noted.
  void BuildCategories() {
    const uint32_t categories = std::min({Count(image.categoryIds, mdb::kCategoryCount),
                                          Count(image.categoryCounts, mdb::kCategoryCount),
                                          Count(image.categoryStarts, mdb::kCategoryCount)});
    const uint32_t items =
        std::min(Count(image.itemIds, mdb::kItemCount), Count(image.itemValues, mdb::kItemCount));
    for (uint32_t i = 0; i < categories; ++i) {
      CategoryStatement st;
      st.id = image.categoryIds[i];
      const uint32_t start = image.categoryStarts[i];
      for (uint32_t k = 0; k < image.categoryCounts[i]; ++k) {
        if (start > items || start + k >= items) {
          notes.categories[model.categories.size()] = "runs beyond the item pool";
          break;
        }
        st.items.push_back(Item{image.itemIds[start + k], image.itemValues[start + k]});
      }
      model.categories.push_back(std::move(st));
    }
  }

  void BuildSelectorsAndRows() {
    const uint32_t selectors = Count(image.selectors, mdb::kSelectorCount);
    for (uint32_t i = 0; i < selectors; ++i) {
      SelectorStatement st;
      st.record = image.selectors[i];
      model.selectors.push_back(st);
    }
    for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) {
      // Row table t uses count slot kRowTable1Count + t, and each row is kSelectorRowSize[t]
      // bytes, so row r spans bytes r * size to (r + 1) * size.
      const uint32_t rows = Count(image.rowTables[t], mdb::kRowTable1Count + t);
      const uint32_t size = mdb::kSelectorRowSize[t];
      for (uint32_t r = 0; r < rows; ++r) {
        RowStatement st;
        st.table = t;
        st.bytes.assign(image.rowTables[t] + r * size, image.rowTables[t] + (r + 1) * size);
        model.rows.push_back(std::move(st));
      }
    }
  }

  // The counts are printed as the image states them, even for tables that are null, and each
  // CheckImage problem goes on a comment line.
  std::string Header(const std::vector<std::string>& problems) const {
    std::string out = "# Model database source printed back from an image by dbc.\n# Counts:";
    for (uint32_t i = 0; i < mdb::kCountSlots; ++i) {
      out +=
          std::string(i == 0 ? " " : ", ") + kCountNames[i] + " " + std::to_string(image.counts[i]);
    }
    out += ".\n";
    for (const std::string& p : problems) out += "# problem: " + p + "\n";
    return out + "\n";
  }

  // The statements group by group; a blank line before the lists, each category, the
  // selectors and each row table.
  std::string Print() const {
    SourcePrinter printer{model, notes};
    std::string out;
    const auto group = [&](StatementGroup g, size_t count) {
      for (size_t i = 0; i < count; ++i) out += PrintStatement(&printer, StatementRef{g, i});
    };
    group(StatementGroup::Root, model.roots.size());
    if (!model.lists.empty()) out += "\n";
    group(StatementGroup::List, model.lists.size());
    for (size_t i = 0; i < model.categories.size(); ++i) {
      out += "\n" + PrintStatement(&printer, StatementRef{StatementGroup::Category, i});
    }
    if (!model.selectors.empty()) out += "\n";
    group(StatementGroup::Selector, model.selectors.size());
    for (size_t i = 0; i < model.rows.size(); ++i) {
      // Starts a new block each time the row table changes.
      if (i == 0 || model.rows[i].table != model.rows[i - 1].table) out += "\n";
      out += PrintStatement(&printer, StatementRef{StatementGroup::Row, i});
    }
    return out;
  }

  std::string Run() {
    // A null node table counts as empty, which leaves every record index out of range for
    // EntityOf.
    nodeCount = image.nodes == nullptr ? 0 : image.counts[mdb::kNodeCount];
    entities.reserve(nodeCount);  // references into it stay valid while building
    // The header is built before any step runs, so it reports the image exactly as given.
    const std::string header = Header(CheckImage(image));
    BuildStatements();
    Prepare();
    BuildRoots();
    BuildLists();
    BuildCategories();
    BuildSelectorsAndRows();
    return header + Print();
  }
};

}  // namespace

std::string DecompileImage(const mdb::DbImage& image) {
  // Initializes the members in declaration order: image, a nodeCount of 0, empty containers,
  // currentSite -1, then an empty model and notes.
  Decompiler decompiler{image, 0, {}, {}, {}, {}, -1, {}, {}};
  return decompiler.Run();
}

}  // namespace dbc
