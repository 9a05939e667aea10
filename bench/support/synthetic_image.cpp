/*
 * Builds directory-only images of 4-byte leaves, and attaches to a view a directory index that is
 * sized and filled at run time and whose tables the view owns.
 */
#include "synthetic_image.h"

#include <span>

#include "byte_order.h"
#include "directory_index.h"

namespace mdbbench {

bool ViewWithIndex(const dbc::OwnedImage& tables, IndexedView* view) {
  view->image = dbc::ViewOf(tables);
  // Cleared first, so a false return leaves no index from an earlier call.
  view->index = mdb::DirectoryIndex{};
  const std::span<const uint16_t> keys(tables.directoryKeys);
  const uint32_t pageCount = mdb::DirectoryIndexPages(keys);
  if (pageCount == 0) return false;
  view->pages.assign(mdb::kIndexPageTableSize, 0);
  // Slots are sized from the page count: each page holds kIndexPageSize slots, all zero until
  // filled.
  view->slots.assign(static_cast<size_t>(pageCount) * mdb::kIndexPageSize, 0);
  if (!mdb::FillDirectoryIndex(keys, view->pages, view->slots)) return false;
  view->index = mdb::MakeDirectoryIndex(keys, view->pages, view->slots);
  view->image.directoryIndex = &view->index;
  return true;
}

dbc::OwnedImage SyntheticTables(const SyntheticSpec& spec) {
  const uint32_t entries = spec.distinctKeys + spec.repeats;
  dbc::OwnedImage tables;
  tables.nodes.reserve(entries);
  tables.directoryKeys.reserve(entries);
  tables.directoryRoots.reserve(entries);
  tables.bytePool.resize(static_cast<size_t>(entries) * 4);

  // Xorshift with shifts 13, 17 and 5 from a fixed seed, so the repeated keys are the same on
  // every run.
  uint32_t state = 0x9E3779B9u;  // a fixed xorshift sequence picks the repeated keys
  for (uint32_t entry = 0; entry < entries; ++entry) {
    uint16_t key = 0;
    if (entry < spec.distinctKeys) {
      key = SyntheticKey(entry);
    } else {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      key = SyntheticKey(state % spec.distinctKeys);
    }
    // Each entry owns 4 pool bytes, so entry 3 sits at offset 12.
    const uint32_t offset = 4 * entry;
    mpx::StoreLe32(&tables.bytePool[offset], entry);
    tables.nodes.push_back(mdb::MakeNode(mdb::NodeType::Bytes, offset, key, uint16_t{4}));
    tables.directoryKeys.push_back(key);
    tables.directoryRoots.push_back(entry);
  }
  return tables;
}

}  // namespace mdbbench
