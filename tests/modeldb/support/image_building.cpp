/*
 * Builds hand-made database images by appending records to an OwnedImage. Leaf helpers push their
 * elements onto the byte, string, int16 or int32 pool and return a record holding the pool offset,
 * label and element count. Branch helpers append their member records to the node table at once
 * and return a record holding the first member's index and the member count. Returned records are
 * not stored until the caller passes them to Add, Key or another branch, so members always sit
 * consecutively before their parent. The directory, list, category and row tables grow as parallel
 * vectors, one entry per call, and ContextHolder turns test vectors into a QueryContext.
 */
#include "image_building.h"

#include "drv_lists.h"

namespace mdbtest {

namespace {

// Element and member counts travel in the 16-bit count field of a node record.
uint16_t Count(size_t n) { return static_cast<uint16_t>(n); }

// The index the next stored record will get, which is the current size of the node table.
uint32_t Next(const OwnedImage& image) { return static_cast<uint32_t>(image.nodes.size()); }

// Returns the byte-pool offset where `bytes` starts; Bytes(string_view) and WideText both use it,
// so their records point into the same pool.
uint32_t AppendBytes(OwnedImage& image, std::string_view bytes) {
  const auto offset = static_cast<uint32_t>(image.bytePool.size());
  image.bytePool.insert(image.bytePool.end(), bytes.begin(), bytes.end());
  return offset;
}

// Each value is cast to uint16_t, so -1 is stored as 0xFFFF and 70000 as 4464; Int16s and UInt16s
// share this pool and differ only in the node type.
DbNode Narrow16(OwnedImage& image, NodeType type, uint16_t label,
                const std::vector<int32_t>& values) {
  const auto offset = static_cast<uint32_t>(image.int16Pool.size());
  for (const int32_t v : values) image.int16Pool.push_back(static_cast<uint16_t>(v));
  return mdb::MakeNode(type, offset, label, Count(values.size()));
}

// Same narrowing into the byte pool: -1 becomes 255 and 300 becomes 44; SignedBytes and
// UnsignedBytes differ only in the node type.
DbNode Narrow8(OwnedImage& image, NodeType type, uint16_t label,
               const std::vector<int32_t>& values) {
  const auto offset = static_cast<uint32_t>(image.bytePool.size());
  for (const int32_t v : values) image.bytePool.push_back(static_cast<uint8_t>(v));
  return mdb::MakeNode(type, offset, label, Count(values.size()));
}

}  // namespace

// Returns the stored record's index: on an empty table the record goes to 0 and 0 is returned.
uint32_t Add(OwnedImage& image, DbNode node) {
  image.nodes.push_back(node);
  return Next(image) - 1;
}

// `first` is read before the insert, so it is the index the first member receives; the branch
// record itself is returned unstored.
DbNode Group(OwnedImage& image, NodeType type, uint16_t param,
             std::initializer_list<DbNode> members) {
  const uint32_t first = Next(image);
  image.nodes.insert(image.nodes.end(), members.begin(), members.end());
  return mdb::MakeNode(type, first, param, Count(members.size()));
}

DbNode Sequence(OwnedImage& image, std::initializer_list<DbNode> children) {
  return Group(image, NodeType::Sequence, 0, children);
}

DbNode Filter(OwnedImage& image, uint16_t setting, std::initializer_list<DbNode> children) {
  return Group(image, NodeType::SettingFilter, setting, children);
}

DbNode Guard(OwnedImage& image, uint16_t value, std::initializer_list<DbNode> children) {
  return Group(image, NodeType::SettingGuard, value, children);
}

DbNode Switch(OwnedImage& image, uint16_t setting, std::initializer_list<DbNode> cases) {
  return Group(image, NodeType::SettingSwitch, setting, cases);
}

DbNode Masked(OwnedImage& image, uint16_t setting, uint32_t mask,
              std::initializer_list<DbNode> cases) {
  // The cases are stored first, then the MaskHeader right after them, pointing back at the first
  // case and carrying the mask; the switch names the header, not the cases. With 10 records
  // already stored and three cases, the cases go to 10-12, the header to 13, and the switch holds
  // 13.
  const DbNode firstCase = Group(image, NodeType::Sequence, 0, cases);  // only for its index
  const uint32_t header =
      Add(image, mdb::MakeNode(NodeType::MaskHeader, mdb::NodeIndex(firstCase), mask));
  return mdb::MakeNode(NodeType::MaskedSettingSwitch, header, setting, Count(cases.size()));
}

// Every leaf is stored with Add before any case record is appended, so the case records stay
// consecutive. Two cases on an empty table put the leaves at 0 and 1 and the cases at 2 and 3, and
// the switch points at 2 with count 2.
DbNode SwitchLeaves(OwnedImage& image, uint16_t setting,
                    const std::vector<std::pair<int32_t, DbNode>>& cases) {
  std::vector<DbNode> caseNodes;
  for (const auto& [value, leaf] : cases) {
    caseNodes.push_back(ValueCase(static_cast<uint32_t>(value), Add(image, leaf)));
  }
  const uint32_t first = Next(image);
  image.nodes.insert(image.nodes.end(), caseNodes.begin(), caseNodes.end());
  return mdb::MakeNode(NodeType::SettingSwitch, first, setting, Count(caseNodes.size()));
}

// The value sits in the param field; a negative value passed through SwitchLeaves keeps its bit
// pattern, e.g. -1 becomes 0xFFFFFFFF.
DbNode ValueCase(uint32_t value, uint32_t target) {
  return mdb::MakeNode(NodeType::ValueCase, target, value);
}

DbNode DefaultCase(uint32_t target) { return mdb::MakeNode(NodeType::DefaultCase, target, 0u); }

// Low and high take two consecutive int32 pool entries, and the case's param is the offset of low.
DbNode RangeCase(OwnedImage& image, int32_t low, int32_t high, uint32_t target) {
  const auto pair = static_cast<uint32_t>(image.int32Pool.size());
  image.int32Pool.push_back(low);
  image.int32Pool.push_back(high);
  return mdb::MakeNode(NodeType::RangeCase, target, pair);
}

// The text goes to the string pool, not the byte pool, and no NUL is added (use WithNul). The
// descriptor is stored at once, so its index comes before wherever the case record ends up.
DbNode StringCase(OwnedImage& image, std::string_view text, uint32_t target) {
  const auto offset = static_cast<uint32_t>(image.stringPool.size());
  image.stringPool.insert(image.stringPool.end(), text.begin(), text.end());
  const uint32_t descriptor =
      Add(image, mdb::MakeNode(NodeType::Bytes, offset, 0, Count(text.size())));
  return mdb::MakeNode(NodeType::StringCase, target, descriptor);
}

DbNode Bytes(OwnedImage& image, uint16_t label, std::string_view bytes) {
  return mdb::MakeNode(NodeType::Bytes, AppendBytes(image, bytes), label, Count(bytes.size()));
}

DbNode Bytes(OwnedImage& image, uint16_t label, const std::vector<uint8_t>& bytes) {
  const auto offset = static_cast<uint32_t>(image.bytePool.size());
  image.bytePool.insert(image.bytePool.end(), bytes.begin(), bytes.end());
  return mdb::MakeNode(NodeType::Bytes, offset, label, Count(bytes.size()));
}

// The count is the number of stored characters, which includes a NUL only when `text` ends with
// one.
DbNode WideText(OwnedImage& image, uint16_t label, std::string_view text) {
  return mdb::MakeNode(NodeType::WideText, AppendBytes(image, text), label, Count(text.size()));
}

DbNode SignedBytes(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values) {
  return Narrow8(image, NodeType::SignedBytes, label, values);
}

DbNode UnsignedBytes(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values) {
  return Narrow8(image, NodeType::UnsignedBytes, label, values);
}

DbNode Int32s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values) {
  const auto offset = static_cast<uint32_t>(image.int32Pool.size());
  image.int32Pool.insert(image.int32Pool.end(), values.begin(), values.end());
  return mdb::MakeNode(NodeType::Int32Array, offset, label, Count(values.size()));
}

DbNode Int16s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values) {
  return Narrow16(image, NodeType::Int16Array, label, values);
}

DbNode UInt16s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values) {
  return Narrow16(image, NodeType::UInt16Array, label, values);
}

// No pool data: the offset is 0 and the sub-code rides in the count field.
DbNode Computed(uint16_t label, uint16_t subCode) {
  return mdb::MakeNode(NodeType::Computed, 0, label, subCode);
}

std::string WithNul(std::string_view text) {
  std::string stored(text);
  stored.push_back('\0');
  return stored;
}

// Keys and roots are appended together, so entry i pairs key i with root i; a repeated key is
// simply appended again.
void Key(OwnedImage& image, uint16_t key, uint32_t root) {
  image.directoryKeys.push_back(key);
  image.directoryRoots.push_back(root);
}

void Key(OwnedImage& image, uint16_t key, DbNode root) { Key(image, key, Add(image, root)); }

// The start is the list's offset before the insert, and keys, counts and starts stay parallel, one
// entry per call.
void List(OwnedImage& image, uint16_t key, const std::vector<uint32_t>& partNodes) {
  image.listKeys.push_back(key);
  image.listCounts.push_back(Count(partNodes.size()));
  image.listStarts.push_back(static_cast<uint32_t>(image.nodeIndexList.size()));
  image.nodeIndexList.insert(image.nodeIndexList.end(), partNodes.begin(), partNodes.end());
}

// The same layout for items: the start is the offset of this category's first item id and value.
void Category(OwnedImage& image, uint16_t id,
              const std::vector<std::pair<uint16_t, uint32_t>>& items) {
  image.categoryIds.push_back(id);
  image.categoryCounts.push_back(Count(items.size()));
  image.categoryStarts.push_back(static_cast<uint32_t>(image.itemIds.size()));
  for (const auto& [itemId, value] : items) {
    image.itemIds.push_back(itemId);
    image.itemValues.push_back(value);
  }
}

// The row index is the number of whole rows already present. With a row size of 8 and 16 bytes
// stored, the new row gets index 2. A head longer than the row is cut at the row size.
uint16_t Row(OwnedImage& image, uint32_t t, uint8_t fill, const std::vector<uint8_t>& head) {
  const uint32_t size = mdb::kSelectorRowSize[t];
  std::vector<uint8_t>& rows = image.rowTables[t];
  const auto row = static_cast<uint16_t>(rows.size() / size);
  std::vector<uint8_t> bytes(size, fill);
  for (size_t i = 0; i < head.size() && i < size; ++i) bytes[i] = head[i];
  rows.insert(rows.end(), bytes.begin(), bytes.end());
  return row;
}

// The context points into this holder's vectors, so it is valid only while the holder lives and
// the vectors are not resized. The counts are reported even when nullStrings or nullSettings force
// a null pointer.
QueryContext ContextHolder::Get() const {
  QueryContext c{};
  c.hPrinter = printer;
  c.hostData = 0;
  c.stringCount = static_cast<uint32_t>(strings.size());
  c.strings = nullStrings || strings.empty() ? nullptr : strings.data();
  c.settingCount = static_cast<uint32_t>(settings.size());
  c.settings = nullSettings || settings.empty() ? nullptr : settings.data();
  c.printerName = printerName;
  return c;
}

// The holder is local, so the context is used only inside this call; empty settings give a count
// of 0 and a null array.
int32_t DrvQuery(const mdb::QueryEnv& env, uint32_t key, const std::vector<int32_t>& settings,
                 uint32_t bufferSize, void* buffer, uint32_t* requiredSize) {
  ContextHolder holder;
  holder.settings = settings;
  const QueryContext context = holder.Get();
  return mdb::DrvDispatch(env, key, &context, bufferSize, buffer, requiredSize);
}

}  // namespace mdbtest
