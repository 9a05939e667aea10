// Derived contexts: preset sizes and layout, what is copied from a source, what is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "context.h"
#include "testing/fault_control.h"

namespace {

// One row per preset, giving its number, its count of int32 settings, its count of string pointers
// and the exact block size the size test expects on 32-bit builds. Every row leaves 28 bytes
// beyond four bytes per setting and per string. For example, preset 5 gives 28 + 4*16 + 4*9 = 128,
// and preset 1 gives 28 + 4*95 = 408.
struct Preset {
  int32_t number;
  uint32_t settings;
  uint32_t strings;
  uint32_t win32Bytes;  // the block size with 32-bit pointers
};

// Only presets 0 to 5 exist. OtherPresetsYieldNoneWithoutAllocating checks that any other number
// gives a zero size and no context.
constexpr Preset kPresets[] = {{0, 1, 1, 36}, {1, 95, 0, 408}, {2, 13, 5, 100},
                               {3, 1, 0, 32}, {4, 4, 0, 44},   {5, 16, 9, 128}};

// Leaves a dirty block of the preset's size on the heap, so a context that forgot to clear an
// entry would most likely show the dirt.
void DirtyHeap(int32_t preset) {
  // The block is the same size as the context about to be allocated, so the allocator will likely
  // hand the freed, patterned memory straight back to AllocDerivedContext.
  const uint32_t size = mdb::DerivedContextBlockSize(preset);
  void* block = plat::HeapAlloc(size, false);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, size);
  plat::HeapFree(block);
}

// Resetting the fault control before each case keeps injected failures and counters from leaking
// between tests. TearDown then requires every context a test allocated to have been released.
class DerivedContext : public ::testing::TestWithParam<Preset> {
 protected:
  void SetUp() override { plat::testing::Reset(); }
  void TearDown() override { EXPECT_EQ(plat::testing::LiveBlocks(), 0u); }
};

TEST_P(DerivedContext, HasThePresetSizesWithTheAreasBehindTheHeader) {
  const Preset p = GetParam();
  const uint32_t size = mdb::DerivedContextBlockSize(p.number);
  // On 32-bit builds the size must match the table exactly. On other builds it may exceed the
  // packed total by up to 7 bytes of padding, so the check is the half-open range [total, total +
  // 8).
  if (sizeof(void*) == 4) {
    EXPECT_EQ(size, p.win32Bytes);
  } else {
    EXPECT_GE(size, sizeof(QueryContext) + 4 * p.settings + sizeof(char*) * p.strings);
    EXPECT_LT(size, sizeof(QueryContext) + 4 * p.settings + sizeof(char*) * p.strings + 8);
  }

  // Without the dirty block, zeroed fresh memory could hide an entry the allocator failed to
  // clear.
  DirtyHeap(p.number);
  // A null source must give an empty context: no printer handle, zero host data, zeroed settings
  // and null strings.
  QueryContext* c = mdb::AllocDerivedContext(p.number, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hPrinter, nullptr);
  EXPECT_EQ(c->hostData, 0u);
  EXPECT_EQ(c->settingCount, p.settings);
  EXPECT_EQ(c->stringCount, p.strings);
  const auto* base = reinterpret_cast<const unsigned char*>(c);
  // The settings area starts right after the header, with no gap.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(c->settings), base + sizeof(QueryContext));
  EXPECT_EQ(mdb::DerivedSettings(c), c->settings);
  // A preset with no strings gets a null strings pointer rather than a pointer to the end of the
  // block.
  if (p.strings == 0) {
    EXPECT_EQ(c->strings, nullptr);
  } else {
    const auto* stringsArea = reinterpret_cast<const unsigned char*>(c->strings);
    // Padding may sit between the two areas, but the strings must come after the last setting and
    // end exactly at the block's end. For example, on a 64-bit build preset 2 has 52 bytes of
    // settings and then 40 bytes of strings.
    EXPECT_GE(stringsArea, reinterpret_cast<const unsigned char*>(c->settings + p.settings));
    EXPECT_EQ(stringsArea + sizeof(char*) * p.strings, base + size) << "strings end the block";
    EXPECT_EQ(mdb::DerivedStrings(c), c->strings);
  }
  for (uint32_t i = 0; i < p.settings; ++i) EXPECT_EQ(c->settings[i], 0) << i;
  for (uint32_t i = 0; i < p.strings; ++i) EXPECT_EQ(c->strings[i], nullptr) << i;
  mdb::ReleaseDerivedContext(c);
}

// The settings copied are the first min(preset count, source count). For example, preset 1 with a
// 120-entry source copies 95, and with a 3-entry source copies 3 and zeroes the other 92.
TEST_P(DerivedContext, CopiesThePrefixOfTheSourceAndClearsTheRest) {
  const Preset p = GetParam();
  std::vector<int32_t> settings(120);
  for (size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<int32_t>(1000 + i);
  const char* strings[] = {"a", nullptr, "c"};
  int marker = 0;

  // The source counts are 0, 3 and 120. The largest preset count is 95, so every preset sees a
  // source with no settings, a shorter one and a longer one.
  for (uint32_t settingCount : {0u, 3u, 120u}) {
    // The source carries a printer handle, host data and a name. The checks below expect the
    // handle and host data to be copied and the name to come back null.
    const QueryContext source{&marker, 0xCAFEu, 3, strings, settingCount, settings.data(), u"name"};
    DirtyHeap(p.number);
    QueryContext* c = mdb::AllocDerivedContext(p.number, &source);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hPrinter, &marker);
    EXPECT_EQ(c->hostData, 0xCAFEu);
    EXPECT_EQ(c->printerName, nullptr);
    const uint32_t copied = std::min(p.settings, settingCount);
    for (uint32_t i = 0; i < p.settings; ++i) {
      EXPECT_EQ(c->settings[i], i < copied ? settings[i] : 0) << "setting " << i;
    }
    for (uint32_t i = 0; i < p.strings; ++i) {
      // Strings copy the same way as settings, null entries included. Preset 0, with one slot,
      // gets only "a", and preset 5, with nine slots, gets "a", null, "c" and six nulls.
      EXPECT_EQ(c->strings[i], i < 3 ? strings[i] : nullptr) << "string " << i;
    }
    mdb::ReleaseDerivedContext(c);
  }
}

// The parameter generator names each instance Preset0 to Preset5 after the preset number.
INSTANTIATE_TEST_SUITE_P(Presets, DerivedContext, ::testing::ValuesIn(kPresets),
                         [](const auto& tp) { return "Preset" + std::to_string(tp.param.number); });

TEST(DerivedContextAlloc, OtherPresetsYieldNoneWithoutAllocating) {
  plat::testing::Reset();
  for (int32_t preset : {-1, 6, 7, 1000}) {
    EXPECT_EQ(mdb::AllocDerivedContext(preset, nullptr), nullptr) << preset;
    // An unknown preset must give size 0 too, so callers cannot size a block for it.
    EXPECT_EQ(mdb::DerivedContextBlockSize(preset), 0u) << preset;
  }
  // Rejecting an unknown preset must never reach the heap.
  EXPECT_EQ(plat::testing::AllocationCount(), 0u);
}

TEST(DerivedContextAlloc, SourceWithNullArraysCopiesNothing) {
  plat::testing::Reset();
  // The counts claim 20 settings and 5 strings, but both arrays are null, so nothing can be read
  // from them.
  const QueryContext source{nullptr, 7, 5, nullptr, 20, nullptr, nullptr};
  QueryContext* c = mdb::AllocDerivedContext(5, &source);
  ASSERT_NE(c, nullptr);
  for (uint32_t i = 0; i < c->settingCount; ++i) EXPECT_EQ(c->settings[i], 0);
  for (uint32_t i = 0; i < c->stringCount; ++i) EXPECT_EQ(c->strings[i], nullptr);
  mdb::ReleaseDerivedContext(c);
  // Releasing a null context must be accepted and must not touch the live-block count.
  mdb::ReleaseDerivedContext(nullptr);
  EXPECT_EQ(plat::testing::LiveBlocks(), 0u);
}

TEST(DerivedContextAlloc, ExhaustedHeapYieldsNone) {
  plat::testing::Reset();
  // Makes the next allocation fail. The test then checks that a failed allocation leaves nothing
  // live and that the failure does not persist.
  plat::testing::FailAllocation(1);
  EXPECT_EQ(mdb::AllocDerivedContext(1, nullptr), nullptr);
  EXPECT_EQ(plat::testing::LiveBlocks(), 0u);
  QueryContext* c = mdb::AllocDerivedContext(1, nullptr);  // the next one succeeds
  EXPECT_NE(c, nullptr);
  mdb::ReleaseDerivedContext(c);
}

}  // namespace
