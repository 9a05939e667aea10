// The key directory search: through the image's directory index when it has one that
// describes its directory, entry by entry otherwise.
#include "image.h"

#include "directory_index.h"

namespace mdb {

namespace {

// What the directory index says about a key.
enum class IndexAnswer : uint8_t {
  Found,     // at *position
  Absent,    // the key is not in the directory
  Unusable,  // no index for this directory, or a damaged one: search entry by entry
};

IndexAnswer IndexedPosition(const DbImage& image, uint16_t wanted, uint32_t* position) {
  const DirectoryIndex* index = image.directoryIndex;
  const uint32_t entries = image.counts[kDirectoryCount];
  if (index == nullptr || index->keys != image.directoryKeys || index->entries != entries ||
      index->pages == nullptr || index->slots == nullptr) {
    return IndexAnswer::Unusable;
  }
  const uint32_t page = index->pages[wanted >> 8];
  if (page == 0) return IndexAnswer::Absent;
  if (page > index->pageCount) return IndexAnswer::Unusable;
  const uint32_t slot = index->slots[(page - 1) * kIndexPageSize + (wanted & 0xFFu)];
  if (slot == 0) return IndexAnswer::Absent;
  // A slot that does not hold the key it is reached by is damaged.
  if (slot > entries || image.directoryKeys[slot - 1] != wanted) return IndexAnswer::Unusable;
  *position = slot - 1;
  return IndexAnswer::Found;
}

bool LinearPosition(const DbImage& image, uint16_t wanted, uint32_t* position) {
  const uint32_t entries = image.counts[kDirectoryCount];
  for (uint32_t i = 0; i < entries; ++i) {
    if (image.directoryKeys[i] == wanted) {
      *position = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t DirectorySearch(const DbImage& image, uint32_t key, uint32_t* rootIndex, DbNode* root) {
  if (image.directoryKeys == nullptr || image.directoryRoots == nullptr ||
      image.counts[kDirectoryCount] == 0) {
    return MPX_ERR_DATABASE;
  }
  const auto wanted = static_cast<uint16_t>(key & 0xFFFFu);
  uint32_t position = 0;
  switch (IndexedPosition(image, wanted, &position)) {
    case IndexAnswer::Found:
      break;
    case IndexAnswer::Absent:
      return MPX_KEY_NOT_FOUND;
    case IndexAnswer::Unusable:
      if (!LinearPosition(image, wanted, &position)) return MPX_KEY_NOT_FOUND;
      break;
  }

  const uint32_t index = image.directoryRoots[position];
  DbNode node{};
  if (!ReadNode(image, index, &node)) return MPX_ERR_DATABASE;
  if (rootIndex != nullptr) *rootIndex = index;
  if (root != nullptr) *root = node;
  return MPX_OK;
}

}  // namespace mdb
