/*
 * Lays a resolved source model out as image node records and value pools, in a fixed order of
 * phases that share the state held by Layout. BuildClasses gives every node in post order a byte
 * key built from its fields and its children's classes, so structurally equal subtrees fall into
 * one class. PlaceNodes then queues records: node 0, the distinct roots, a breadth-first
 * expansion, the list entries and the string descriptors. PlacePools puts leaf values, range
 * bounds and strings into shared pools, and Emit checks the limits and turns each record into a
 * DbNode. Tables fills the directory, list, category, selector and row tables, and TraceSources
 * optionally maps each node back to its source places.
 */
#include "layout.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace dbc {

namespace {

using mdb::DbNode;
using mdb::MakeNode;
using mdb::NodeType;

// Marks an unset class, home, block or mask record.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Emit rejects any record count or pool size above this.
constexpr uint32_t kMaxIndex = 0x00FFFFFFu;  // the index field of a node is 24 bits

// A source case with its target replaced by the target's class, so that equal classes carry equal
// cases.
struct ClassCase {
  CaseForm form;
  uint32_t value;
  int32_t low, high;
  std::string text;
  uint32_t target;  // class
  SourceLoc loc;
};

// One distinct subtree.
struct NodeClass {
  // The first node in post order that produced this class's key; its fields stand for the whole
  // class.
  uint32_t source;  // a source node with this structure
  std::vector<uint32_t> children;
  std::vector<ClassCase> cases;
  uint32_t home = kNone;   // its first record
  uint32_t block = kNone;  // first child or case
  // For MaskedSettingSwitch only: the MaskHeader record pushed just before the case block.
  uint32_t maskRecord = kNone;
  // Offset into whichever pool holds the leaf's values: bytes, halves or words.
  uint32_t poolOffset = 0;
  // Set the first time PlacePools meets a record of this class, so later records reuse the same
  // offset.
  bool placed = false;
};

// Each record becomes exactly one image node, at the same index.
enum class RecordKind : uint8_t { AllTrees, Class, MaskHeader, Case, Descriptor };

struct Record {
  RecordKind kind;
  uint32_t cls;    // Class, MaskHeader, Case: the class (the switch for the last two)
  uint32_t item;   // Case: case index; Descriptor: string id
  uint32_t extra;  // RangeCase: int32 pool index of its bounds; StringCase: string id
};

bool IsLeaf(NodeType t) {
  // Relies on the enum order of the types from Bytes to WideText; only leaves get pool storage in
  // PlacePools.
  return (t >= NodeType::Bytes && t <= NodeType::WideText) || t == NodeType::Computed;
}

bool HasChildren(NodeType t) {
  // These types get a contiguous block of Class records, one per child.
  return t == NodeType::Sequence || t == NodeType::SettingFilter || t == NodeType::SettingGuard ||
         t == NodeType::ValueCase || t == NodeType::DefaultCase;
}

bool HasCases(NodeType t) {
  // These types get a contiguous block of Case records, one per case.
  return t == NodeType::SettingSwitch || t == NodeType::StringSwitch ||
         t == NodeType::PrinterDataSwitch || t == NodeType::LocaleSwitch ||
         t == NodeType::MaskedSettingSwitch;
}

void Put(std::string* key, uint32_t v) {
  // Appends v as four little-endian bytes, so every key field has a fixed width; 0x01020304
  // appends 04 03 02 01.
  for (int i = 0; i < 4; ++i) key->push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

// A run placed where the pool already holds it, or overlapping the pool's tail, or appended.
template <typename T>
uint32_t Place(std::vector<T>* pool, const std::vector<T>& run) {
  // An empty run takes offset 0 and leaves the pool unchanged.
  if (run.empty()) return 0;
  auto found = std::search(pool->begin(), pool->end(), run.begin(), run.end());
  if (found != pool->end()) return static_cast<uint32_t>(found - pool->begin());
  const size_t size = pool->size();
  // Tries the longest tail overlap first; a full match is already ruled out by the search. For
  // pool {1,2,3} and run {3,4}, overlap 1 matches, so only 4 is appended and the result is 2.
  for (size_t overlap = std::min(size, run.size() - 1); overlap > 0; --overlap) {
    if (std::equal(pool->end() - static_cast<std::ptrdiff_t>(overlap), pool->end(), run.begin())) {
      pool->insert(pool->end(), run.begin() + static_cast<std::ptrdiff_t>(overlap), run.end());
      return static_cast<uint32_t>(size - overlap);
    }
  }
  pool->insert(pool->end(), run.begin(), run.end());
  return static_cast<uint32_t>(size);
}

struct Layout {
  const SourceModel& model;
  const Resolution& res;
  Diagnostics* diags;
  OwnedImage* image;
  std::vector<uint32_t> classOf;  // per source node (uses: the class of their target)
  std::vector<NodeClass> classes;
  std::vector<Record> records;
  std::vector<std::string> strings;
  std::vector<uint32_t> stringRecord;
  std::vector<uint32_t> stringOffset;
  bool ok = true;

  // Goes through res.target first, so a use gets its target's class; that class must already exist
  // when this is called.
  uint32_t ClassOfRef(uint32_t ref) const { return classOf[res.target[ref]]; }

  // Post order guarantees that every child and case target has a class before its parent's key is
  // built. Length prefixes keep the variable parts apart, so two different field splits cannot
  // give the same key.
  void BuildClasses() {
    classOf.assign(model.nodes.size(), kNone);
    std::unordered_map<std::string, uint32_t> known;
    for (uint32_t index : res.postOrder) {
      const SourceNode& node = model.nodes[index];
      NodeClass cls;
      cls.source = index;
      std::string key;
      Put(&key, static_cast<uint32_t>(node.type));
      Put(&key, node.label);
      Put(&key, node.param);
      Put(&key, node.mask);
      Put(&key, static_cast<uint32_t>(node.bytes.size()));
      key.append(node.bytes.begin(), node.bytes.end());
      Put(&key, static_cast<uint32_t>(node.halves.size()));
      for (uint16_t h : node.halves) Put(&key, h);
      Put(&key, static_cast<uint32_t>(node.words.size()));
      for (int32_t w : node.words) Put(&key, static_cast<uint32_t>(w));
      Put(&key, static_cast<uint32_t>(node.children.size()));
      for (uint32_t child : node.children) {
        cls.children.push_back(ClassOfRef(child));
        Put(&key, cls.children.back());
      }
      Put(&key, static_cast<uint32_t>(node.cases.size()));
      for (const SourceCase& c : node.cases) {
        cls.cases.push_back(
            ClassCase{c.form, c.value, c.low, c.high, c.text, ClassOfRef(c.target), c.loc});
        Put(&key, static_cast<uint32_t>(c.form));
        Put(&key, c.value);
        Put(&key, static_cast<uint32_t>(c.low));
        Put(&key, static_cast<uint32_t>(c.high));
        Put(&key, static_cast<uint32_t>(c.text.size()));
        key += c.text;
        Put(&key, cls.cases.back().target);
      }
      // On a duplicate key the existing class id is kept and cls is dropped.
      auto [it, inserted] = known.emplace(std::move(key), static_cast<uint32_t>(classes.size()));
      if (inserted) classes.push_back(std::move(cls));
      classOf[index] = it->second;
    }
  }

  // The source node each name names (list entries name nodes).
  std::map<std::string, uint32_t> NamedNodes() const {
    // Uses are skipped, and emplace keeps the lowest-indexed node when names repeat.
    std::map<std::string, uint32_t> names;
    for (uint32_t i = 0; i < model.nodes.size(); ++i) {
      if (!model.nodes[i].isUse && !model.nodes[i].name.empty())
        names.emplace(model.nodes[i].name, i);
    }
    return names;
  }

  uint32_t Push(Record record) {
    records.push_back(record);
    return static_cast<uint32_t>(records.size() - 1);
  }

  void PushClass(uint32_t cls) {
    // A block must hold its children contiguously, so a class that appears in several blocks gets
    // a Class record in each; only the first becomes its home.
    const uint32_t at = Push(Record{RecordKind::Class, cls, 0, 0});
    if (classes[cls].home == kNone) classes[cls].home = at;
  }

  void EnsureHome(uint32_t cls) {
    // Case targets are reached by index, so one record anywhere is enough.
    if (classes[cls].home == kNone) PushClass(cls);
  }

  // Breadth first from record `next` to the end, allocating blocks as records are reached.
  void Expand(size_t next) {
    // records.size() is read again on every pass, so records pushed during the loop are visited
    // too, which gives breadth-first order.
    for (; next < records.size(); ++next) {
      if (records[next].kind != RecordKind::Class) continue;
      const uint32_t c = records[next].cls;
      // A class is expanded once; its later records point at the same block.
      if (classes[c].block != kNone) continue;
      const SourceNode& node = model.nodes[classes[c].source];
      if (HasChildren(node.type)) {
        // A branch with no children gets block 0.
        classes[c].block = classes[c].children.empty() ? 0 : static_cast<uint32_t>(records.size());
        for (uint32_t child : classes[c].children) PushClass(child);
      } else if (HasCases(node.type)) {
        if (node.type == NodeType::MaskedSettingSwitch) {
          // The switch node points at this header and the header points at the case block (see
          // ClassNode).
          classes[c].maskRecord = Push(Record{RecordKind::MaskHeader, c, 0, 0});
        }
        classes[c].block = classes[c].cases.empty() ? 0 : static_cast<uint32_t>(records.size());
        for (uint32_t i = 0; i < classes[c].cases.size(); ++i) {
          Push(Record{RecordKind::Case, c, i, 0});
        }
        // Targets without a home get one after the block, so they are expanded later in the same
        // loop.
        for (const ClassCase& cc : classes[c].cases) EnsureHome(cc.target);
      }
    }
  }

  void PlaceNodes() {
    // Record 0 is node 0, the Sequence over all roots.
    Push(Record{RecordKind::AllTrees, 0, 0, 0});
    std::vector<bool> isRoot(classes.size(), false);
    for (const RootStatement& st : model.roots) {
      // Only root statements that name a node count, and a class is pushed once, so the roots
      // occupy records 1 to rootCount in a row.
      if (st.form == RootForm::AllTrees || st.kind == StatementKind::Node) continue;
      const uint32_t c = ClassOfRef(st.node);
      if (isRoot[c]) continue;
      isRoot[c] = true;
      PushClass(c);
    }
    // Expansion starts only after all roots are queued, which keeps the roots contiguous.
    Expand(1);
    const std::map<std::string, uint32_t> names = NamedNodes();
    for (const ListStatement& list : model.lists) {
      for (const NameRef& ref : list.entries) {
        const size_t before = records.size();
        // Needs the entry name to be held by some non-use node, because map::at throws otherwise.
        EnsureHome(classOf[names.at(ref.name)]);
        // Expands only the records this entry added.
        Expand(before);
      }
    }
    // The strings of StringCase nodes, each described once by a Bytes node at the end.
    std::map<std::string, uint32_t> stringIds;
    // A snapshot of the record count, so the descriptors pushed below are not scanned.
    const size_t end = records.size();
    for (size_t r = 0; r < end; ++r) {
      if (records[r].kind != RecordKind::Case) continue;
      const ClassCase& cc = classes[records[r].cls].cases[records[r].item];
      if (cc.form != CaseForm::String) continue;
      if (stringIds.count(cc.text) != 0) continue;
      // An over-long string gets no id and no descriptor, and its extra stays 0.
      if (cc.text.size() > 0xFFFFu) {
        Error(cc.loc, "a case string holds at most 65535 characters");
        continue;
      }
      const auto id = static_cast<uint32_t>(strings.size());
      stringIds.emplace(cc.text, id);
      strings.push_back(cc.text);
      stringRecord.push_back(Push(Record{RecordKind::Descriptor, 0, id, 0}));
    }
    // Every String case record, including the Case records of every switch, now learns its string
    // id.
    for (Record& r : records) {
      if (r.kind == RecordKind::Case) {
        const ClassCase& cc = classes[r.cls].cases[r.item];
        if (cc.form == CaseForm::String && stringIds.count(cc.text) != 0)
          r.extra = stringIds.at(cc.text);
      }
    }
  }

  void Error(SourceLoc loc, std::string message) {
    AddError(diags, loc, std::move(message));
    ok = false;
  }

  // Walks the records in order, so pool contents follow node order and the output is
  // deterministic.
  void PlacePools() {
    stringOffset.assign(strings.size(), 0);
    for (Record& r : records) {
      if (r.kind == RecordKind::Class) {
        NodeClass& cls = classes[r.cls];
        const SourceNode& node = model.nodes[cls.source];
        if (cls.placed || !IsLeaf(node.type)) continue;
        cls.placed = true;
        if (!node.bytes.empty()) cls.poolOffset = Place(&image->bytePool, node.bytes);
        if (!node.halves.empty()) cls.poolOffset = Place(&image->int16Pool, node.halves);
        if (!node.words.empty()) cls.poolOffset = Place(&image->int32Pool, node.words);
      } else if (r.kind == RecordKind::Case) {
        const ClassCase& cc = classes[r.cls].cases[r.item];
        if (cc.form == CaseForm::Range)
          r.extra = Place(&image->int32Pool, std::vector<int32_t>{cc.low, cc.high});
      } else if (r.kind == RecordKind::Descriptor) {
        const std::string& text = strings[r.item];
        stringOffset[r.item] =
            Place(&image->stringPool, std::vector<uint8_t>(text.begin(), text.end()));
      }
    }
  }

  // Leaves point at their pool offset with a label and length, branches at their block with a
  // count, and a masked switch at its MaskHeader instead of its block. Counts and lengths are cast
  // to 16 bits.
  DbNode ClassNode(const NodeClass& cls) const {
    const SourceNode& node = model.nodes[cls.source];
    const auto n16 = [](size_t n) { return static_cast<uint16_t>(n); };
    const auto param = static_cast<uint16_t>(node.param);
    switch (node.type) {
      case NodeType::Bytes:
      case NodeType::SignedBytes:
      case NodeType::UnsignedBytes:
      case NodeType::WideText:
        return MakeNode(node.type, cls.poolOffset, node.label, n16(node.bytes.size()));
      case NodeType::Int16Array:
      case NodeType::UInt16Array:
        return MakeNode(node.type, cls.poolOffset, node.label, n16(node.halves.size()));
      case NodeType::Int32Array:
        return MakeNode(node.type, cls.poolOffset, node.label, n16(node.words.size()));
      case NodeType::Computed:
        return MakeNode(node.type, 0, node.label, param);
      case NodeType::Sequence:
        return MakeNode(node.type, cls.block, 0, n16(cls.children.size()));
      case NodeType::SettingFilter:
      case NodeType::SettingGuard:
        return MakeNode(node.type, cls.block, param, n16(cls.children.size()));
      case NodeType::ValueCase:
        // ValueCase passes the full param, without the 16-bit cast.
        return MakeNode(node.type, cls.block, node.param);
      case NodeType::DefaultCase:
        return MakeNode(node.type, cls.block, 0, n16(cls.children.size()));
      case NodeType::MaskedSettingSwitch:
        return MakeNode(node.type, cls.maskRecord, param, n16(cls.cases.size()));
      default:  // the other switches
        return MakeNode(node.type, cls.block, param, n16(cls.cases.size()));
    }
  }

  DbNode RecordNode(const Record& r, uint32_t rootCount) const {
    switch (r.kind) {
      case RecordKind::AllTrees:
        // With roots, node 0 covers records 1 to rootCount; with none, it holds index 0 and count
        // 0.
        return MakeNode(NodeType::Sequence, rootCount == 0 ? 0 : 1, 0,
                        static_cast<uint16_t>(rootCount));
      case RecordKind::Class:
        return ClassNode(classes[r.cls]);
      case RecordKind::MaskHeader:
        return MakeNode(NodeType::MaskHeader, classes[r.cls].block,
                        model.nodes[classes[r.cls].source].mask);
      case RecordKind::Descriptor:
        return MakeNode(NodeType::Bytes, stringOffset[r.item], 0,
                        static_cast<uint16_t>(strings[r.item].size()));
      case RecordKind::Case:
        break;
    }
    const ClassCase& cc = classes[r.cls].cases[r.item];
    // Cases point at the target class's home record, not at a copy.
    const uint32_t target = classes[cc.target].home;
    switch (cc.form) {
      case CaseForm::Value:
        return MakeNode(NodeType::ValueCase, target, cc.value);
      case CaseForm::Range:
        return MakeNode(NodeType::RangeCase, target, r.extra);
      case CaseForm::Default:
        return MakeNode(NodeType::DefaultCase, target, 0u);
      case CaseForm::String:
        break;
    }
    // A StringCase points at the Descriptor record of its string, not at the pool.
    return MakeNode(NodeType::StringCase, target, stringRecord[r.extra]);
  }

  void Emit() {
    // Counts distinct root classes by the same rule PlaceNodes uses, so the count matches the
    // records actually placed.
    uint32_t rootCount = 0;
    {
      std::vector<bool> isRoot(classes.size(), false);
      for (const RootStatement& st : model.roots) {
        if (st.form == RootForm::AllTrees || st.kind == StatementKind::Node) continue;
        const uint32_t c = ClassOfRef(st.node);
        if (!isRoot[c]) ++rootCount;
        isRoot[c] = true;
      }
    }
    if (rootCount > 0xFFFFu) Error(kNoLoc, "more than 65535 trees under node 0");
    if (records.size() > kMaxIndex) Error(kNoLoc, "the image would hold more than 16777215 nodes");
    const size_t pools[] = {image->bytePool.size(), image->int16Pool.size(),
                            image->int32Pool.size(), image->stringPool.size()};
    for (size_t size : pools) {
      if (size > kMaxIndex) Error(kNoLoc, "a value pool would exceed 16777215 elements");
    }
    // Any earlier error, including an over-long string, also stops node output here.
    if (!ok) return;
    image->nodes.reserve(records.size());
    for (const Record& r : records) image->nodes.push_back(RecordNode(r, rootCount));
  }

  void Tables() {
    for (const RootStatement& st : model.roots) {
      if (st.kind != StatementKind::Key) continue;
      image->directoryKeys.push_back(static_cast<uint16_t>(st.key));
      image->directoryRoots.push_back(
          st.form == RootForm::AllTrees ? 0 : classes[ClassOfRef(st.node)].home);
    }
    const std::map<std::string, uint32_t> names = NamedNodes();
    for (const ListStatement& list : model.lists) {
      std::vector<uint32_t> run;
      for (const NameRef& ref : list.entries)
        run.push_back(classes[classOf[names.at(ref.name)]].home);
      image->listKeys.push_back(list.key);
      image->listCounts.push_back(static_cast<uint16_t>(run.size()));
      // List runs of home records share nodeIndexList storage through Place.
      image->listStarts.push_back(Place(&image->nodeIndexList, run));
    }
    std::vector<uint64_t> items;
    for (const CategoryStatement& category : model.categories) {
      std::vector<uint64_t> run;
      // Each item is packed into 64 bits so that whole runs can be shared; id 3 with value 7
      // becomes 0x0000000300000007, and the pool is split back into two arrays below.
      for (const Item& item : category.items) run.push_back((uint64_t{item.id} << 32) | item.value);
      image->categoryIds.push_back(category.id);
      image->categoryCounts.push_back(static_cast<uint16_t>(run.size()));
      image->categoryStarts.push_back(Place(&items, run));
    }
    for (uint64_t item : items) {
      image->itemIds.push_back(static_cast<uint16_t>(item >> 32));
      image->itemValues.push_back(static_cast<uint32_t>(item & 0xFFFFFFFFu));
    }
    for (const SelectorStatement& st : model.selectors) image->selectors.push_back(st.record);
    for (const RowStatement& row : model.rows) {
      // Rows of the same table are concatenated in statement order.
      image->rowTables[row.table].insert(image->rowTables[row.table].end(), row.bytes.begin(),
                                         row.bytes.end());
    }
  }

  // Source nodes the image holds: those below a key or tree statement or a list entry. A
  // `node` statement nobody names is not laid out, so it is no place of the node it equals.
  std::vector<bool> LaidOutSources() const {
    // A depth-first walk over a stack that follows res.target, so uses lead to the nodes they
    // name.
    std::vector<bool> reached(model.nodes.size(), false);
    std::vector<uint32_t> pending;
    for (const RootStatement& st : model.roots) {
      if (st.form == RootForm::Node && st.kind != StatementKind::Node) pending.push_back(st.node);
    }
    const std::map<std::string, uint32_t> names = NamedNodes();
    for (const ListStatement& list : model.lists) {
      for (const NameRef& ref : list.entries) pending.push_back(names.at(ref.name));
    }
    while (!pending.empty()) {
      const uint32_t index = res.target[pending.back()];
      pending.pop_back();
      if (reached[index]) continue;
      reached[index] = true;
      const SourceNode& node = model.nodes[index];
      pending.insert(pending.end(), node.children.begin(), node.children.end());
      for (const SourceCase& c : node.cases) pending.push_back(c.target);
    }
    return reached;
  }

  // Source order, each place once.
  static void Normalise(std::vector<SourceSite>* sites) {
    // Column is left out of the key, so two sites on the same line and origin collapse into one.
    const auto key = [](const SourceSite& s) { return std::tie(s.file, s.line, s.origin); };
    std::sort(sites->begin(), sites->end(),
              [&](const SourceSite& a, const SourceSite& b) { return key(a) < key(b); });
    sites->erase(
        std::unique(sites->begin(), sites->end(),
                    [&](const SourceSite& a, const SourceSite& b) { return key(a) == key(b); }),
        sites->end());
  }

  // Every image node gets the places of the source nodes it was made from.
  void TraceSources(Provenance* provenance) const {
    const std::vector<bool> reached = LaidOutSources();
    // Only laid-out non-use nodes are listed, so each class collects every place it was written.
    std::vector<std::vector<uint32_t>> sourcesOf(classes.size());  // per class, laid out only
    for (uint32_t i = 0; i < model.nodes.size(); ++i) {
      if (reached[i] && !model.nodes[i].isUse && classOf[i] != kNone)
        sourcesOf[classOf[i]].push_back(i);
    }
    const auto caseSites = [&](const Record& record, std::vector<SourceSite>* sites) {
      // Each source node of a class has the same cases, so the case at record.item exists in every
      // one of them.
      for (uint32_t source : sourcesOf[record.cls]) {
        const SourceNode& node = model.nodes[source];
        sites->push_back(SourceSite{node.cases[record.item].loc.file,
                                    node.cases[record.item].loc.line, node.origin});
      }
    };
    std::vector<std::vector<uint32_t>> casesOfString(strings.size());
    for (uint32_t r = 0; r < records.size(); ++r) {
      const Record& record = records[r];
      if (record.kind == RecordKind::Case &&
          classes[record.cls].cases[record.item].form == CaseForm::String) {
        // Only runs after a successful Emit, so every String case has a real string id here.
        casesOfString[record.extra].push_back(r);
      }
    }
    provenance->nodes.assign(records.size(), {});
    for (size_t r = 0; r < records.size(); ++r) {
      const Record& record = records[r];
      std::vector<SourceSite>& sites = provenance->nodes[r];
      switch (record.kind) {
        case RecordKind::AllTrees:
          for (const RootStatement& st : model.roots) {
            if (st.form == RootForm::AllTrees)
              sites.push_back(SourceSite{st.loc.file, st.loc.line, ""});
          }
          break;
        case RecordKind::Class:
        case RecordKind::MaskHeader:
          for (uint32_t source : sourcesOf[record.cls]) {
            const SourceNode& node = model.nodes[source];
            sites.push_back(SourceSite{node.loc.file, node.loc.line, node.origin});
          }
          break;
        case RecordKind::Case:
          caseSites(record, &sites);
          break;
        case RecordKind::Descriptor:
          // A descriptor gets the sites of every case that uses its string.
          for (uint32_t c : casesOfString[record.item]) caseSites(records[c], &sites);
          break;
      }
      Normalise(&sites);
    }
  }
};

}  // namespace

bool LayOut(const SourceModel& model, const Resolution& resolution, Diagnostics* diags,
            OwnedImage* image, Provenance* provenance) {
  *image = OwnedImage{};
  Layout layout{model, resolution, diags, image, {}, {}, {}, {}, {}, {}, true};
  layout.BuildClasses();
  layout.PlaceNodes();
  layout.PlacePools();
  layout.Emit();
  if (!layout.ok) return false;
  layout.Tables();
  if (provenance != nullptr) layout.TraceSources(provenance);
  return true;
}

}  // namespace dbc
