// Hand-made model database images for tests, built in the compiler's own image record
// (dbc::OwnedImage), so each test states the tree it needs in a few readable lines and the
// library reads it through dbc::ViewOf, as it reads a compiled image.
//
// Members of a branch are consecutive in the node table, so a branch helper appends the
// member records it is given and returns the branch record pointing at them; Add stores a
// record and returns its index (case targets and roots are indexes). Leaf helpers append
// their elements to the matching pool and return the leaf record, not yet stored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image.h"
#include "modeldb.h"
#include "owned_image.h"
#include "query_env.h"

namespace mdbtest {

using dbc::OwnedImage;
using mdb::DbNode;
using mdb::NodeType;

// ---- Nodes -------------------------------------------------------------------------------------

uint32_t Add(OwnedImage& image, DbNode node);

// A branch of `type` over `members`, stored consecutively from the next free index.
DbNode Group(OwnedImage& image, NodeType type, uint16_t param,
             std::initializer_list<DbNode> members);
DbNode Sequence(OwnedImage& image, std::initializer_list<DbNode> children);
DbNode Filter(OwnedImage& image, uint16_t setting, std::initializer_list<DbNode> children);
DbNode Guard(OwnedImage& image, uint16_t value, std::initializer_list<DbNode> children);
DbNode Switch(OwnedImage& image, uint16_t setting, std::initializer_list<DbNode> cases);
// A MaskedSettingSwitch: its cases, then its MaskHeader.
DbNode Masked(OwnedImage& image, uint16_t setting, uint32_t mask,
              std::initializer_list<DbNode> cases);
// A SettingSwitch on `setting` whose ValueCases each lead to one leaf, stored first.
DbNode SwitchLeaves(OwnedImage& image, uint16_t setting,
                    const std::vector<std::pair<int32_t, DbNode>>& cases);

// Cases.
DbNode ValueCase(uint32_t value, uint32_t target);
DbNode DefaultCase(uint32_t target);
// A RangeCase and its bounds, appended to the int32 pool.
DbNode RangeCase(OwnedImage& image, int32_t low, int32_t high, uint32_t target);
// A StringCase and the Bytes node (stored now) describing its string in the string pool.
DbNode StringCase(OwnedImage& image, std::string_view text, uint32_t target);

// ---- Leaves ------------------------------------------------------------------------------------

DbNode Bytes(OwnedImage& image, uint16_t label, std::string_view bytes);
DbNode Bytes(OwnedImage& image, uint16_t label, const std::vector<uint8_t>& bytes);
// The characters as stored: a terminating NUL only when `text` holds one (WithNul).
DbNode WideText(OwnedImage& image, uint16_t label, std::string_view text);
// Elements are stored narrowed to the pool's width.
DbNode SignedBytes(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values);
DbNode UnsignedBytes(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values);
DbNode Int32s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values);
DbNode Int16s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values);
DbNode UInt16s(OwnedImage& image, uint16_t label, const std::vector<int32_t>& values);
DbNode Computed(uint16_t label, uint16_t subCode);

// A text with its terminating NUL, as the shipped image stores every text.
std::string WithNul(std::string_view text);

// ---- Tables ------------------------------------------------------------------------------------

// A directory entry for `key` with root node `root` (an index), or with `root` stored now.
void Key(OwnedImage& image, uint16_t key, uint32_t root);
void Key(OwnedImage& image, uint16_t key, DbNode root);

// A list key of the command sequences and its entries of the node-index list.
void List(OwnedImage& image, uint16_t key, const std::vector<uint32_t>& partNodes);

// An item-list category: the ids and values of its items.
void Category(OwnedImage& image, uint16_t id,
              const std::vector<std::pair<uint16_t, uint32_t>>& items);

// Appends one row to selector row table t (0-3): `fill` repeated, then `head` over its start.
// Returns the row's index.
uint16_t Row(OwnedImage& image, uint32_t t, uint8_t fill, const std::vector<uint8_t>& head = {});

// ---- Contexts ----------------------------------------------------------------------------------

// A context over vectors the test keeps alive.
struct ContextHolder {
  std::vector<int32_t> settings;
  std::vector<const char*> strings;
  void* printer = nullptr;
  const char16_t* printerName = nullptr;
  bool nullSettings = false;  // a null pointer even when there are settings
  bool nullStrings = false;

  QueryContext Get() const;
};

// The Drv dispatcher asked for `key` with a context over `settings` (none: a null array).
int32_t DrvQuery(const mdb::QueryEnv& env, uint32_t key, const std::vector<int32_t>& settings,
                 uint32_t bufferSize, void* buffer, uint32_t* requiredSize);

}  // namespace mdbtest
