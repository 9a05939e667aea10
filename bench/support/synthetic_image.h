// Synthetic database images with directories of any length, for the lookup benchmarks and
// the directory-index tests, built in the compiler's image record: every key is the root of
// a one-leaf tree labelled with it. The directory index the compiler writes beside an image
// is made here at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "owned_image.h"

namespace mdbbench {

struct SyntheticSpec {
  uint32_t distinctKeys;  // 1 to 65536, scattered over the 16-bit range in no order
  uint32_t repeats;       // further entries that repeat earlier keys with roots of their own
};

// Directory entry i < distinctKeys holds SyntheticKey(i); the entries after them repeat keys
// picked by a fixed pseudo-random sequence. Entry e's root is node e, a Bytes leaf whose
// 4 bytes are e in little-endian order, so an answer tells which entry was found.
dbc::OwnedImage SyntheticTables(const SyntheticSpec& spec);

// The key of entry i: an odd multiplier makes i -> key a permutation of the 16-bit range.
constexpr uint16_t SyntheticKey(uint32_t i) {
  return static_cast<uint16_t>((i * 40503u + 12345u) & 0xFFFFu);
}

// A view of an image with a directory index beside it. The index tables live here and
// `image` points into them and into the image's own tables, so the record is filled in
// place, not copied or moved, and the image is not changed while the view is used.
struct IndexedView {
  std::vector<uint16_t> pages;
  std::vector<uint16_t> slots;
  mdb::DirectoryIndex index{};
  mdb::DbImage image{};
};

// The view of `tables` with an index over their directory. False, with a view that has no
// index, when the directory cannot be indexed.
bool ViewWithIndex(const dbc::OwnedImage& tables, IndexedView* view);

}  // namespace mdbbench
