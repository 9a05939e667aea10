// Checks that key programs answer what the trees answer: random host states made of the
// values an image's switches and guards test (with their neighbours, values nothing tests,
// and the strings its string cases compare), each asked of the image without programs and
// with them, for every directory key and every node of the node-index list.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "evaluator.h"
#include "image.h"
#include "modeldb.h"
#include "query_env.h"

namespace program_check {

// Every value a ValueCase, RangeCase bound or SettingGuard of the image tests (with their
// neighbours if asked), and a few that no switch tells apart.
inline std::vector<int32_t> TestedValues(const mdb::DbImage& image, bool neighbours) {
  std::set<int32_t> values = {0, 1, -1, 255, 511, 512, 65535, 65536, INT32_MIN, INT32_MAX};
  const auto add = [&](int64_t v) {
    for (int64_t d = neighbours ? -1 : 0; d <= (neighbours ? 1 : 0); ++d) {
      const int64_t x = v + d;
      if (x >= INT32_MIN && x <= INT32_MAX) values.insert(static_cast<int32_t>(x));
    }
  };
  for (uint32_t i = 0; image.nodes != nullptr && i < image.counts[mdb::kNodeCount]; ++i) {
    const mdb::DbNode n = image.nodes[i];
    const uint32_t type = mdb::NodeTypeCode(n);
    if (type == static_cast<uint32_t>(mdb::NodeType::ValueCase)) add(static_cast<int32_t>(n.value));
    if (type == static_cast<uint32_t>(mdb::NodeType::SettingGuard)) add(mdb::NodeParam(n));
  }
  for (uint32_t i = 0; image.int32Pool != nullptr && i < image.counts[mdb::kInt32Count]; ++i) {
    add(image.int32Pool[i]);
  }
  return {values.begin(), values.end()};
}

// The texts of the image's string cases, and texts none of them has.
inline std::vector<std::string> TestedStrings(const mdb::DbImage& image) {
  std::set<std::string> texts = {"", "x", "DS", "DS,LS,"};
  for (uint32_t i = 0; image.nodes != nullptr && i < image.counts[mdb::kNodeCount]; ++i) {
    const mdb::DbNode c = image.nodes[i];
    if (mdb::NodeTypeCode(c) != static_cast<uint32_t>(mdb::NodeType::StringCase) ||
        c.value >= image.counts[mdb::kNodeCount] || image.stringPool == nullptr) {
      continue;
    }
    const mdb::DbNode d = image.nodes[c.value];
    const uint32_t at = mdb::NodeIndex(d);
    const uint32_t length = mdb::NodeCount(d);
    if (uint64_t{at} + length > image.counts[mdb::kStringCount]) continue;
    texts.emplace(reinterpret_cast<const char*>(image.stringPool + at), length);
  }
  return {texts.begin(), texts.end()};
}

// A host state drawn at random; the context points into this record.
struct HostState {
  std::vector<int32_t> settings;
  std::vector<const char*> strings;
  QueryContext context{};

  HostState() = default;
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;
};

class StateSource {
 public:
  StateSource(const mdb::DbImage& image, uint32_t seed)
      : tested_(TestedValues(image, false)),
        values_(TestedValues(image, true)),
        texts_(TestedStrings(image)),
        random_(seed) {}

  // Settings arrays of every length up to `maxSettings` (long ones most often, so programs
  // run), none at times; string arrays likewise, with null entries.
  void Draw(uint32_t maxSettings, uint32_t maxStrings, HostState* s) {
    s->settings.assign(Length(maxSettings), 0);
    for (int32_t& v : s->settings) v = Value();
    s->strings.assign(Length(maxStrings), nullptr);
    for (const char*& text : s->strings) {
      const size_t pick = Below(texts_.size() + 1);
      text = pick == texts_.size() ? nullptr : texts_[pick].c_str();
    }
    s->context = QueryContext{};
    const bool noSettings = Below(16) == 0;
    s->context.settingCount = static_cast<uint32_t>(s->settings.size());
    s->context.settings = noSettings || s->settings.empty() ? nullptr : s->settings.data();
    s->context.stringCount = static_cast<uint32_t>(s->strings.size());
    s->context.strings = Below(16) == 0 || s->strings.empty() ? nullptr : s->strings.data();
  }

 private:
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  uint32_t Length(uint32_t max) {
    return Below(4) == 0 ? static_cast<uint32_t>(Below(max + 1)) : max;
  }
  int32_t Value() {
    // Mostly values the image tests, so the states reach deep leaves.
    if (Below(8) == 0) return static_cast<int32_t>(random_());
    if (Below(2) == 0) return tested_[Below(tested_.size())];
    return values_[Below(values_.size())];
  }

  std::vector<int32_t> tested_;
  std::vector<int32_t> values_;
  std::vector<std::string> texts_;
  std::mt19937 random_;
};

inline bool SameLeaf(mdb::DbNode a, mdb::DbNode b) { return a.tag == b.tag && a.value == b.value; }

// What differs between the answers of `trees` (an image without programs) and `programmed`
// (the same image with them) for one context; empty when nothing does.
inline std::string Differences(const mdb::DbImage& trees, const mdb::DbImage& programmed,
                               const QueryContext& context) {
  const mdb::QueryEnv plain{&trees, nullptr};
  const mdb::QueryEnv fast{&programmed, nullptr};
  std::string found;
  const auto compare = [&](const char* what, uint32_t key, uint32_t at, int32_t sa, mdb::DbNode a,
                           int32_t sb, mdb::DbNode b) {
    if (sa == sb && (sa != MPX_OK || SameLeaf(a, b))) return;
    found += std::string(what) + " key " + std::to_string(key) + " at " + std::to_string(at) +
             ": tree " + std::to_string(sa) + " leaf " + std::to_string(a.tag) + "/" +
             std::to_string(a.value) + ", program " + std::to_string(sb) + " leaf " +
             std::to_string(b.tag) + "/" + std::to_string(b.value) + "\n";
  };
  std::set<uint32_t> keys = {0x0FFF, 0x5FFF};  // absent from the directory
  for (uint32_t i = 0; trees.directoryKeys != nullptr && i < trees.counts[mdb::kDirectoryCount]; ++i) {
    keys.insert(trees.directoryKeys[i]);
  }
  for (const uint32_t key : keys) {
    mdb::DbNode a{}, b{};
    const int32_t sa = mdb::LookupKey(plain, key, &context, &a);
    const int32_t sb = mdb::LookupKey(fast, key, &context, &b);
    compare("lookup", key, 0, sa, a, sb, b);
  }
  for (uint32_t j = 0; trees.nodeIndexList != nullptr && j < trees.counts[mdb::kNodeIndexCount]; ++j) {
    mdb::DbNode a{}, b{};
    const int32_t sa = mdb::EvaluateListedNode(plain, mdb::kCommandFragmentKey, &context, j, &a);
    const int32_t sb = mdb::EvaluateListedNode(fast, mdb::kCommandFragmentKey, &context, j, &b);
    compare("listed", mdb::kCommandFragmentKey, j, sa, a, sb, b);
  }
  return found;
}

}  // namespace program_check
