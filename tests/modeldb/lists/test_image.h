// A small builder of model database images for tests: nodes, directory, pools, list tables
// and selector rows kept in vectors, and a DbImage that points into them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "modeldb.h"
#include "query_env.h"

namespace mdbtest {

using mdb::DbNode;
using mdb::MakeNode;
using mdb::NodeType;

// Leaf helpers append their values to a pool and return a node that is not yet stored; its offset
// is the pool size before the append. Add, Sequence, Switch and SwitchLeaves store nodes and
// return their indexes, which Key, List and Category record as roots or parts. Row appends
// fixed-size byte rows per selector table. Build comes last: it copies only the vectors' data
// pointers and sizes, so the image stays valid only while this object lives and no vector is
// changed afterwards, because any later push may reallocate storage.
struct TestImage {
  std::vector<DbNode> nodes;
  // Parallel to directoryRoots: entry i of both describes one directory key and the node index of
  // its tree.
  std::vector<uint16_t> directoryKeys;
  std::vector<uint32_t> directoryRoots;
  // Parallel to listStarts: for list i, its key, how many node indexes it has, and where they
  // begin in nodeIndexList.
  std::vector<uint16_t> listKeys, listCounts;
  std::vector<uint32_t> listStarts;
  std::vector<uint32_t> nodeIndexList;
  // Parallel to categoryStarts: for category i, its id, its item count, and where its items begin
  // in itemIds and itemValues.
  std::vector<uint16_t> categoryIds, categoryCounts;
  std::vector<uint32_t> categoryStarts;
  std::vector<uint16_t> itemIds;
  std::vector<uint32_t> itemValues;
  std::vector<int32_t> int32Pool;
  std::vector<uint16_t> int16Pool;
  std::vector<uint8_t> bytePool;
  std::vector<uint8_t> stringPool;
  std::vector<mdb::SelectorRecord> selectors;
  // One byte vector per selector row table, always holding whole rows of kSelectorRowSize[t]
  // bytes.
  std::vector<uint8_t> rows[mdb::kSelectorRowTables];

  // ---- Nodes ----
  uint32_t Add(DbNode node) {
    nodes.push_back(node);
    // The returned index is the node's position, so the first node added gets 0 and indexes never
    // shift afterwards.
    return static_cast<uint32_t>(nodes.size() - 1);
  }

  // Leaves: the values go to their pool; the node is returned, not yet added.
  DbNode Int16(uint16_t label, const std::vector<int32_t>& values) {
    const auto offset = static_cast<uint32_t>(int16Pool.size());
    // Each value is narrowed to 16 bits, so -1 is stored as 0xFFFF and 70000 wraps to 4464.
    for (int32_t v : values) int16Pool.push_back(static_cast<uint16_t>(v));
    // The offset is the index of the first value in int16Pool, and the count is the value count
    // cut to 16 bits.
    return MakeNode(NodeType::Int16Array, offset, label, static_cast<uint16_t>(values.size()));
  }
  DbNode Int32(uint16_t label, const std::vector<int32_t>& values) {
    const auto offset = static_cast<uint32_t>(int32Pool.size());
    int32Pool.insert(int32Pool.end(), values.begin(), values.end());
    return MakeNode(NodeType::Int32Array, offset, label, static_cast<uint16_t>(values.size()));
  }
  DbNode SignedBytes(uint16_t label, const std::vector<int32_t>& values) {
    const auto offset = static_cast<uint32_t>(bytePool.size());
    // Each value is narrowed to a byte, so -1 is stored as 255. SignedBytes, Bytes and WideText
    // share bytePool, so their offsets count from the same pool.
    for (int32_t v : values) bytePool.push_back(static_cast<uint8_t>(v));
    return MakeNode(NodeType::SignedBytes, offset, label, static_cast<uint16_t>(values.size()));
  }
  DbNode Bytes(uint16_t label, const std::vector<uint8_t>& bytes) {
    const auto offset = static_cast<uint32_t>(bytePool.size());
    bytePool.insert(bytePool.end(), bytes.begin(), bytes.end());
    return MakeNode(NodeType::Bytes, offset, label, static_cast<uint16_t>(bytes.size()));
  }
  // Stored with its terminating NUL, which the count includes.
  DbNode WideText(uint16_t label, const std::string& text) {
    const auto offset = static_cast<uint32_t>(bytePool.size());
    bytePool.insert(bytePool.end(), text.begin(), text.end());
    // Each char of text takes one byte. With bytePool at size 5, "AB" gives offset 5 and count 3,
    // and leaves the pool at size 8.
    bytePool.push_back(0);
    return MakeNode(NodeType::WideText, offset, label, static_cast<uint16_t>(text.size() + 1));
  }
  static DbNode Computed(uint16_t label, uint16_t subCode) {
    // The node carries no pool data: its offset is 0 and subCode takes the count field. Like the
    // leaves, it is returned without being added.
    return MakeNode(NodeType::Computed, 0, label, subCode);
  }

  // Branches: children are copied into consecutive nodes, then the branch node is added.
  uint32_t Sequence(const std::vector<DbNode>& children) {
    // Children land at first through first+n-1 and the branch lands at first+n. With 4 nodes and 2
    // children, the children sit at 4 and 5, and the branch sits at 6 with offset 4 and count 2.
    const auto first = static_cast<uint32_t>(nodes.size());
    for (const DbNode& c : children) Add(c);
    return Add(MakeNode(NodeType::Sequence, first, 0, static_cast<uint16_t>(children.size())));
  }
  // A SettingSwitch whose ValueCases lead to the given node indexes.
  uint32_t Switch(uint16_t setting, const std::vector<std::pair<int32_t, uint32_t>>& cases) {
    // The offset is taken before the switch itself is added, so nodes.size()+1 is the slot right
    // after the switch, where the first ValueCase lands. The cases must follow with nothing in
    // between: with 10 nodes and two cases, the switch is at 10 with offset 11, and its cases are
    // at 11 and 12.
    const uint32_t node = Add(MakeNode(NodeType::SettingSwitch,
                                       static_cast<uint32_t>(nodes.size() + 1), setting,
                                       static_cast<uint16_t>(cases.size())));
    for (const auto& [value, target] : cases)
      Add(MakeNode(NodeType::ValueCase, target, static_cast<uint32_t>(value)));
    return node;
  }
  // A switch on `setting` whose cases each answer one leaf.
  uint32_t SwitchLeaves(uint16_t setting, const std::vector<std::pair<int32_t, DbNode>>& cases) {
    std::vector<std::pair<int32_t, uint32_t>> targets;
    // The leaves are added first so that their indexes are known; they therefore sit before the
    // switch and its cases.
    for (const auto& [value, leaf] : cases) targets.emplace_back(value, Add(leaf));
    return Switch(setting, targets);
  }

  // ---- Tables ----
  void Key(uint16_t key, uint32_t root) {
    // The two vectors grow together and keep insertion order; a duplicate key is not rejected.
    directoryKeys.push_back(key);
    directoryRoots.push_back(root);
  }
  // A key whose tree is the single leaf.
  void KeyLeaf(uint16_t key, DbNode leaf) { Key(key, Add(leaf)); }

  void List(uint16_t key, const std::vector<uint32_t>& partNodes) {
    listKeys.push_back(key);
    listCounts.push_back(static_cast<uint16_t>(partNodes.size()));
    // The start is the nodeIndexList size before the insert, so list i covers nodeIndexList[start,
    // start+count). A first list of 3 parts starts at 0 and the next at 3.
    listStarts.push_back(static_cast<uint32_t>(nodeIndexList.size()));
    nodeIndexList.insert(nodeIndexList.end(), partNodes.begin(), partNodes.end());
  }

  void Category(uint16_t id, const std::vector<std::pair<uint16_t, uint32_t>>& items) {
    categoryIds.push_back(id);
    categoryCounts.push_back(static_cast<uint16_t>(items.size()));
    // Same scheme as List: items of this category occupy itemIds and itemValues from this start
    // for count entries.
    categoryStarts.push_back(static_cast<uint32_t>(itemIds.size()));
    for (const auto& [itemId, value] : items) {
      itemIds.push_back(itemId);
      itemValues.push_back(value);
    }
  }

  // Appends one row to table t (0-3); the row is `fill` repeated, then `head` over its start.
  uint16_t Row(uint32_t t, uint8_t fill, const std::vector<uint8_t>& head = {}) {
    // t must be below kSelectorRowTables, because rows[t] and kSelectorRowSize[t] are indexed
    // unchecked.
    const uint32_t size = mdb::kSelectorRowSize[t];
    // The new row's index is the number of whole rows already stored, so rows are numbered 0, 1, 2
    // in call order.
    const auto row = static_cast<uint16_t>(rows[t].size() / size);
    std::vector<uint8_t> bytes(size, fill);
    // A head longer than the row is cut at the row size. With size 4, fill 0 and head {1,2}, the
    // row is 1,2,0,0.
    for (size_t i = 0; i < head.size() && i < size; ++i) bytes[i] = head[i];
    rows[t].insert(rows[t].end(), bytes.begin(), bytes.end());
    return row;
  }

  mdb::DbImage Build() const {
    // Value-initialized, so any count or pointer slot not set below stays zero.
    mdb::DbImage image{};
    auto count = [](const auto& v) { return static_cast<uint32_t>(v.size()); };
    image.counts[mdb::kNodeCount] = count(nodes);
    image.counts[mdb::kDirectoryCount] = count(directoryKeys);
    image.counts[mdb::kListKeyCount] = count(listKeys);
    image.counts[mdb::kNodeIndexCount] = count(nodeIndexList);
    image.counts[mdb::kCategoryCount] = count(categoryIds);
    image.counts[mdb::kItemCount] = count(itemIds);
    image.counts[mdb::kInt32Count] = count(int32Pool);
    image.counts[mdb::kInt16Count] = count(int16Pool);
    image.counts[mdb::kByteCount] = count(bytePool);
    image.counts[mdb::kStringCount] = count(stringPool);
    image.counts[mdb::kSelectorCount] = count(selectors);
    for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t)
      image.counts[mdb::kRowTable1Count + t] = count(rows[t]) / mdb::kSelectorRowSize[t];
    // Each pointer refers to the vector's own buffer; nothing is copied.
    image.nodes = nodes.data();
    image.directoryKeys = directoryKeys.data();
    image.directoryRoots = directoryRoots.data();
    image.listKeys = listKeys.data();
    image.listCounts = listCounts.data();
    image.listStarts = listStarts.data();
    image.nodeIndexList = nodeIndexList.data();
    image.categoryIds = categoryIds.data();
    image.categoryCounts = categoryCounts.data();
    image.categoryStarts = categoryStarts.data();
    image.itemIds = itemIds.data();
    image.itemValues = itemValues.data();
    image.int32Pool = int32Pool.data();
    image.int16Pool = int16Pool.data();
    image.bytePool = bytePool.data();
    image.stringPool = stringPool.data();
    image.selectors = selectors.data();
    for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) image.rowTables[t] = rows[t].data();
    return image;
  }
};

// A context over a settings array the test owns (empty: a null settings pointer).
inline QueryContext ContextWith(const std::vector<int32_t>& settings, void* printer = nullptr) {
  QueryContext context{};
  // The printer handle is stored as given; nullptr by default.
  context.hPrinter = printer;
  context.settingCount = static_cast<uint32_t>(settings.size());
  // The context points into the caller's vector, so that vector must outlive every use of the
  // context.
  context.settings = settings.empty() ? nullptr : settings.data();
  return context;
}

}  // namespace mdbtest
