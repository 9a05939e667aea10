// Level validation and curve replacement, in the simple and the structured layout, and the
// whole pass over a table file.
#include <functional>

#include "curves.h"
#include "table_file.h"
#include "test_support.h"

namespace caltest {
namespace {

using cal::sample::DataOrder;
using cal::sample::KIND_DB;
using cal::sample::KIND_HT;
using cal::sample::StructuredBody;
using cal::sample::StructuredSpec;
using cal::sample::TableLayout;
using cal::sample::TableSpec;
using plat::testing::FileOp;
using plat::testing::FileOpCount;
using plat::testing::LiveBlocks;

// Looks up the preset group for a table id, then the curve for one level and ink; the tests
// compare replaced bytes against this curve, rendered by CurveBytes in the byte order they expect.
const cal::PresetCurve& Preset(int32_t tableId, int16_t level, int16_t ink) {
  const cal::PresetGroup* group = cal::FindPresetGroup(tableId);
  EXPECT_NE(group, nullptr);
  const cal::PresetCurve* curve = cal::FindPresetCurve(*group, level, ink);
  EXPECT_NE(curve, nullptr);
  return *curve;
}

// Sets the first field to 1 and the last three to zero, so the ink configuration is the only thing
// that varies between requests built here.
CalibrationRequest RequestFor(int16_t inkConfiguration) { return {1, inkConfiguration, 0, 0, 0}; }

// ---- Levels -------------------------------------------------------------------------------

struct LevelCase {
  // The level under test; the two fields after it hold the result expected from each call form.
  int16_t level;
  int16_t withSpecial;     // CheckLevel while the special level is on
  int16_t withoutSpecial;  // and while it is off
};

class CheckLevelTest : public ::testing::TestWithParam<LevelCase> {};

// Calls CheckLevel twice, once with its default second argument and once with nullptr; the cases
// show that nullptr turns off acceptance of the special level.
TEST_P(CheckLevelTest, AcceptsNeutralSpecialAndAdjustLevelsOnly) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(cal::CheckLevel(c.level), c.withSpecial);
  EXPECT_EQ(cal::CheckLevel(c.level, nullptr), c.withoutSpecial);
}

// Accepted either way: 0, ±3 and ±5. Accepted only while the special level is on: 8. Refused
// either way: 1, 2, -4, -8 and 32767. For example, level 8 gives CAL_OK with the default argument
// and CALERR_UNSUPPORTED with nullptr.
INSTANTIATE_TEST_SUITE_P(
    Levels, CheckLevelTest,
    ::testing::Values(LevelCase{0, CAL_OK, CAL_OK}, LevelCase{-5, CAL_OK, CAL_OK},
                      LevelCase{-3, CAL_OK, CAL_OK}, LevelCase{3, CAL_OK, CAL_OK},
                      LevelCase{5, CAL_OK, CAL_OK}, LevelCase{8, CAL_OK, CALERR_UNSUPPORTED},
                      LevelCase{1, CALERR_UNSUPPORTED, CALERR_UNSUPPORTED},
                      LevelCase{2, CALERR_UNSUPPORTED, CALERR_UNSUPPORTED},
                      LevelCase{-4, CALERR_UNSUPPORTED, CALERR_UNSUPPORTED},
                      LevelCase{-8, CALERR_UNSUPPORTED, CALERR_UNSUPPORTED},
                      LevelCase{32767, CALERR_UNSUPPORTED, CALERR_UNSUPPORTED}));

// Holds one ink configuration, the level values ExtractLevels should copy out, and the index in
// the eight-entry input where each value came from.
struct ExtractCase {
  int16_t inkConfiguration;
  std::vector<int16_t> levels;
  std::vector<int16_t> positions;
};

class ExtractLevelsTest : public ::testing::TestWithParam<ExtractCase> {};

// Because input entry i holds 10 + i, each extracted value shows its source index. The -99 prefill
// shows whether anything is written past the extracted count.
TEST_P(ExtractLevelsTest, PicksTheEntriesTheConfigurationUses) {
  const ExtractCase& c = GetParam();
  const int16_t levelArray[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  cal::ExtractedLevels extracted;
  std::fill(std::begin(extracted.levels), std::end(extracted.levels), int16_t{-99});
  cal::ExtractLevels(RequestFor(c.inkConfiguration), levelArray, extracted);
  ASSERT_EQ(extracted.count, static_cast<int16_t>(c.levels.size()));
  EXPECT_EQ(std::vector<int16_t>(extracted.levels, extracted.levels + extracted.count), c.levels);
  EXPECT_EQ(std::vector<int16_t>(extracted.inkPositions, extracted.inkPositions + extracted.count),
            c.positions);
  // Entries from count up to MAX_EXTRACTED_LEVELS must still hold the -99 prefill.
  for (int16_t i = extracted.count; i < cal::MAX_EXTRACTED_LEVELS; ++i)
    EXPECT_EQ(extracted.levels[i], -99);
}

// Configurations 1 and 4 use entries 0..3. Configuration 2 uses only entry 3, at position 3.
// Configurations 3, 5 and 6 use entries 0..5. Configurations 0, 7 and -3 use none, so the count is
// 0.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ExtractLevelsTest,
    ::testing::Values(ExtractCase{1, {10, 11, 12, 13}, {0, 1, 2, 3}},
                      ExtractCase{4, {10, 11, 12, 13}, {0, 1, 2, 3}}, ExtractCase{2, {13}, {3}},
                      ExtractCase{3, {10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5}},
                      ExtractCase{5, {10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5}},
                      ExtractCase{6, {10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5}},
                      ExtractCase{0, {}, {}}, ExtractCase{7, {}, {}}, ExtractCase{-3, {}, {}}));

// The name becomes the test name suffix. The three results are for CheckAllLevels, HasSpecialLevel
// with its default argument, and HasSpecialLevel with nullptr.
struct AllLevelsCase {
  const char* name;
  int16_t inkConfiguration;
  std::vector<int16_t> levels;  // eight entries
  int16_t checkAll;
  int16_t special;
  int16_t specialWhenOff;
};

class AllLevelsTest : public ::testing::TestWithParam<AllLevelsCase> {};

// Both checks read the same eight-entry array, and only the entries chosen by the ink
// configuration should affect their results.
TEST_P(AllLevelsTest, LooksOnlyAtTheUsedEntries) {
  const AllLevelsCase& c = GetParam();
  const CalibrationRequest request = RequestFor(c.inkConfiguration);
  EXPECT_EQ(cal::CheckAllLevels(request, c.levels.data()), c.checkAll);
  EXPECT_EQ(cal::HasSpecialLevel(request, c.levels.data()), c.special);
  EXPECT_EQ(cal::HasSpecialLevel(request, c.levels.data(), nullptr), c.specialWhenOff);
}

// With configuration 3, a bad value or an 8 at index 6 or later is ignored. In SpecialAndBad, the
// 1 makes CheckAllLevels refuse while HasSpecialLevel still reports LEVELS_SPECIAL, so the two
// checks are independent. Configuration 2 reads only index 3, and configuration 9 reads nothing.
// With nullptr, HasSpecialLevel returns 0 in every case.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllLevelsTest,
    ::testing::Values(
        AllLevelsCase{"AllNeutral", 3, {0, 0, 0, 0, 0, 0, 0, 0}, CAL_OK, 0, 0},
        AllLevelsCase{"Adjusted", 3, {3, 0, -5, 0, 0, 5, 0, 0}, CAL_OK, 0, 0},
        AllLevelsCase{"OneInFirst", 3, {1, 0, 0, 0, 0, 0, 0, 0}, CALERR_UNSUPPORTED, 0, 0},
        AllLevelsCase{"TwoInLastUsed", 3, {0, 0, 0, 0, 0, 2, 0, 0}, CALERR_UNSUPPORTED, 0, 0},
        AllLevelsCase{"MinusFourInMiddle", 3, {0, 0, -4, 0, 0, 0, 0, 0}, CALERR_UNSUPPORTED, 0, 0},
        AllLevelsCase{"OneInUnusedSeventh", 3, {0, 0, 0, 0, 0, 0, 1, 0}, CAL_OK, 0, 0},
        AllLevelsCase{"Special", 3, {0, 8, 0, 0, 0, 0, 0, 0}, CAL_OK, cal::LEVELS_SPECIAL, 0},
        AllLevelsCase{"SpecialAndBad",
                      3,
                      {8, 1, 0, 0, 0, 0, 0, 0},
                      CALERR_UNSUPPORTED,
                      cal::LEVELS_SPECIAL,
                      0},
        AllLevelsCase{"SpecialInUnusedSeventh", 3, {0, 0, 0, 0, 0, 0, 8, 0}, CAL_OK, 0, 0},
        AllLevelsCase{"ConfigTwoReadsEntryThreeOnly",
                      2,
                      {1, 1, 1, 8, 1, 1, 1, 1},
                      CAL_OK,
                      cal::LEVELS_SPECIAL,
                      0},
        AllLevelsCase{"UnknownConfigUsesNothing", 9, {1, 1, 1, 8, 1, 1, 1, 1}, CAL_OK, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// This is the special level 8 that AllLevelsTest accepts. Passing nullptr as the third argument
// makes CheckAllLevels refuse it. Six entries are enough because configuration 3 reads indices
// 0..5.
TEST(CheckAllLevels, SpecialLevelSwitchedOffIsRefused) {
  const int16_t levels[6] = {0, 8, 0, 0, 0, 0};
  EXPECT_EQ(cal::CheckAllLevels(RequestFor(3), levels, nullptr), CALERR_UNSUPPORTED);
}

// The cases sit at range edges: 1200..1299 give 4 curves, 1300..1399 give 6, 1400..1499 give 7,
// and everything else gives 0. A negative id, or one whose low 16 bits equal 1302 but which is
// larger, also gives 0.
TEST(SimpleCurveCount, FollowsTheTableIdRange) {
  const std::vector<std::pair<int32_t, int16_t>> cases = {
      {1199, 0}, {1200, 4}, {1299, 4}, {1300, 6},  {1302, 6},          {1399, 6},
      {1400, 7}, {1499, 7}, {1500, 0}, {-1302, 0}, {0x10000 + 1302, 0}};
  for (const auto& [id, n] : cases) EXPECT_EQ(cal::SimpleCurveCount(id), n) << id;
}

// ---- Replacement on a body in memory ------------------------------------------------------

// A body with guard bytes around it, to see that nothing outside it is touched.
struct GuardedBody {
  // 64 bytes of 0xEE sit on each side of the body, so a stray write before or after it changes a
  // guard byte.
  static constexpr size_t kGuard = 64;
  Bytes all;
  // The buffer starts as all 0xEE, and the body is then copied into the middle. For a 512-byte
  // body the buffer is 640 bytes, with the body at offsets 64..575.
  explicit GuardedBody(const Bytes& body) : all(body.size() + 2 * kGuard, 0xEE) {
    std::copy(body.begin(), body.end(), all.begin() + kGuard);
  }
  // The code under test gets only this middle span, so a write past its bounds lands in the
  // guards.
  std::span<uint8_t> Body() { return {all.data() + kGuard, all.size() - 2 * kGuard}; }
  // Returns a copy of just the body, for comparing with the expected bytes.
  Bytes Contents() const { return Bytes(all.begin() + kGuard, all.end() - kGuard); }
  // Step i checks byte i from the front and byte i from the back, so all 128 guard bytes are
  // checked.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (all[i] != 0xEE || all[all.size() - 1 - i] != 0xEE) return false;
    }
    return true;
  }
};

class ReplaceTest : public ::testing::Test {
 protected:
  // Resets the platform test state, including the block and file-operation counters that later
  // tests read, before the context is pointed at the fixture's data.
  void SetUp() override {
    plat::testing::Reset();
    // The context gets the fixture's own request and levels, so a test that changes levels_
    // changes what the code under test reads.
    context_.request = &request_;
    context_.levels = levels_;
    context_.byteOrderCode = cal::BYTE_ORDER_HOST;
  }
  // The group for table 1304, used by most replacement tests; as a 1300..1399 id, it has six
  // simple curves.
  const cal::PresetGroup& Group1304() { return *cal::FindPresetGroup(1304); }
  // For configuration 3 this yields six levels, at ink positions 0..5, taken from the start of
  // levels_.
  cal::ExtractedLevels Extracted() {
    cal::ExtractedLevels extracted;
    cal::ExtractLevels(request_, levels_, extracted);
    return extracted;
  }

  // Configuration 3 reads levels_[0..5].
  CalibrationRequest request_ = RequestFor(3);
  // All six used entries are valid adjust levels, so every ink has a curve to replace; entries 6
  // and 7 are never read.
  int16_t levels_[8] = {3, -3, 5, -5, 3, 5, 0, 0};  // every ink changes
  cal::WorkContext context_{};
};

// The curve is filled with bytes (i*5 + 1) mod 256, a pattern unlike any preset. Level 0 leaves it
// byte for byte, even with the swapped order code set. Level 3 for ink 2 then writes the preset in
// Big order, matching the swapped code.
TEST_F(ReplaceTest, NeutralLevelKeepsTheCurveBytesExactly) {
  Bytes curve(512);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<uint8_t>(i * 5 + 1);
  const Bytes before = curve;
  context_.byteOrderCode = cal::BYTE_ORDER_SWAPPED;  // not even converted
  cal::ApplyPresetCurve(context_, Group1304(), std::span<uint8_t, 512>(curve.data(), 512), 0, 2);
  EXPECT_EQ(curve, before);
  cal::ApplyPresetCurve(context_, Group1304(), std::span<uint8_t, 512>(curve.data(), 512), 3, 2);
  EXPECT_EQ(curve, CurveBytes(Preset(1304, 3, 2), DataOrder::Big));
}

// Table 1304 needs 6 × 512 = 3072 bytes. Every size tried, from 0 up to 3071, is refused, and
// neither the body nor the guards change.
TEST_F(ReplaceTest, SimpleBodyShorterThanItsCurvesIsRefusedUntouched) {
  for (const size_t size :
       {size_t{0}, size_t{4}, size_t{511}, size_t{5 * 512}, size_t{6 * 512 - 1}}) {
    Bytes body(size);
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i);
    GuardedBody guarded(body);
    EXPECT_EQ(cal::ReplaceCurvesSimple(context_, Group1304(), 1304, guarded.Body(), Extracted()),
              cal::CURVES_FAILED)
        << size;
    EXPECT_EQ(guarded.Contents(), body) << size;
    EXPECT_TRUE(guarded.GuardsIntact()) << size;
  }
}

// A body built for 1304 is passed as table 1500, whose SimpleCurveCount is 0. That is refused, and
// nothing is written.
TEST_F(ReplaceTest, SimpleBodyOutsideTheCurveRangesIsRefused) {
  Bytes body = cal::sample::SimpleCurveBody(1304, 1, DataOrder::Little);
  const Bytes before = body;
  EXPECT_EQ(cal::ReplaceCurvesSimple(context_, Group1304(), 1500, body, Extracted()),
            cal::CURVES_FAILED);
  EXPECT_EQ(body, before);
}

// Curve k sits at 512·k and gets the preset for levels_[k] and ink k. Any bytes after the sixth
// curve must come out unchanged.
TEST_F(ReplaceTest, SimpleBodyReplacesEachInkAndKeepsTheTail) {
  Bytes body = cal::sample::SimpleCurveBody(1304, 1, DataOrder::Little, 100);
  Bytes expected = body;
  for (int16_t k = 0; k < 6; ++k) {
    Overwrite(expected, 512 * static_cast<size_t>(k),
              CurveBytes(Preset(1304, levels_[k], k), DataOrder::Little));
  }
  GuardedBody guarded(body);
  ASSERT_EQ(cal::ReplaceCurvesSimple(context_, Group1304(), 1304, guarded.Body(), Extracted()),
            CAL_OK);
  EXPECT_EQ(guarded.Contents(), expected);
  EXPECT_TRUE(guarded.GuardsIntact());
}

// ReplaceCurvesInChunk picks the layout from the body's first 32-bit word. STRUCTURED_FORMAT_WORD
// selects the structured path, and anything else selects the simple one. The structured body has
// one block, for ink 4, so only its curve, at curveOffsets[0], changes.
TEST_F(ReplaceTest, FirstWordChoosesTheLayout) {
  // The same table id, once with a structured body and once with a simple one.
  const StructuredBody structured =
      cal::sample::StructuredCurveBody(cal::sample::StandardStructured({4}), DataOrder::Little);
  Bytes body = structured.bytes;
  ASSERT_EQ(cal::ReplaceCurvesInChunk(context_, 1304, body), CAL_OK);
  Bytes expected = structured.bytes;
  Overwrite(expected, structured.curveOffsets[0],
            CurveBytes(Preset(1304, levels_[4], 4), DataOrder::Little));
  EXPECT_EQ(body, expected);

  Bytes simple = cal::sample::SimpleCurveBody(1304, 3, DataOrder::Little);
  ASSERT_NE(cal::sample::GetLe32(simple, 0), cal::STRUCTURED_FORMAT_WORD);
  ASSERT_EQ(cal::ReplaceCurvesInChunk(context_, 1304, simple), CAL_OK);
  EXPECT_EQ(Bytes(simple.begin(), simple.begin() + 512),
            CurveBytes(Preset(1304, levels_[0], 0), DataOrder::Little));
}

// 1305 has no preset group, so the body comes back as it was and the result is CAL_OK. An empty
// body is accepted too, so the body's size and first word are never checked for such a table.
TEST_F(ReplaceTest, TableWithoutAGroupIsLeftAsItIs) {
  Bytes body = cal::sample::SimpleCurveBody(1305, 3, DataOrder::Little);
  const Bytes before = body;
  EXPECT_EQ(cal::ReplaceCurvesInChunk(context_, 1305, body), CAL_OK);
  EXPECT_EQ(body, before);
  Bytes empty;
  EXPECT_EQ(cal::ReplaceCurvesInChunk(context_, 1305, empty), CAL_OK);
}

// ---- Structured layout rules --------------------------------------------------------------

struct StructuredCase {
  const char* name;
  // Returns the spec to build. The damage step, if any, then edits the built bytes, for faults the
  // spec cannot express.
  std::function<StructuredSpec()> build;
  std::function<void(Bytes&, const StructuredBody&)> damage;  // may be empty
  int16_t expected;
  // Indices into spec.blocks; each listed block's curve is expected to hold the preset for that
  // block's ink.
  std::vector<size_t> replacedBlocks;  // on success
};

StructuredSpec Standard(std::vector<int32_t> inks) {
  return cal::sample::StandardStructured(inks, 5);
}

// Pairs an explicit entry list with a given number of blocks. The b % 6 keeps the first field of
// each block within 0..5, however many blocks are requested.
StructuredSpec WithEntries(std::vector<cal::sample::StructEntrySpec> entries, size_t blocks) {
  StructuredSpec spec;
  spec.entries = std::move(entries);
  for (size_t b = 0; b < blocks; ++b)
    spec.blocks.push_back({static_cast<int32_t>(b % 6), static_cast<uint32_t>(b)});
  return spec;
}

// Builds three blocks, for inks 0, 1 and 2, and changes only the middle one, so a valid block
// always comes before the fault. The cases using it show that a block is refused for tag 0xF7, for
// each descriptor change named in a case, for an ink position outside 0..5, and for a curve offset
// past the body, including one near 2^32.
StructuredSpec WithBlock(std::function<void(cal::sample::CurveBlockSpec&)> change) {
  StructuredSpec spec = Standard({0, 1, 2});
  change(spec.blocks[1]);
  return spec;
}

constexpr uint8_t kValue = cal::ENTRY_VALUE;
constexpr uint8_t kIgnored = cal::ENTRY_IGNORED;
constexpr uint8_t kOffset = cal::ENTRY_OFFSET;

cal::sample::StructEntrySpec Off(uint32_t block) { return {kOffset, block, true}; }

// A value entry with the given number, followed by offset entries for blocks 0 up to offsets − 1.
std::vector<cal::sample::StructEntrySpec> ValueThenOffsets(uint32_t value, uint32_t offsets) {
  std::vector<cal::sample::StructEntrySpec> entries = {{kValue, value}};
  for (uint32_t b = 0; b < offsets; ++b) entries.push_back(Off(b));
  return entries;
}

// Writes little-endian, matching the bodies built in Little order.
void PutWord(Bytes& bytes, size_t offset, uint32_t value) {
  cal::sample::PutLe32(bytes, offset, value);
}

class StructuredRulesTest : public ReplaceTest,
                            public ::testing::WithParamInterface<StructuredCase> {};

// When a case expects failure, the expected bytes stay equal to the damaged input. So a refused
// body must come back wholly unchanged, including blocks that were valid and came before the
// fault.
TEST_P(StructuredRulesTest, AcceptsOnlyWellFormedBodiesAndTouchesNothingOutside) {
  const StructuredCase& c = GetParam();
  const StructuredSpec spec = c.build();
  const StructuredBody built = cal::sample::StructuredCurveBody(spec, DataOrder::Little);
  Bytes body = built.bytes;
  if (c.damage) c.damage(body, built);

  Bytes expected = body;
  if (c.expected == CAL_OK) {
    for (const size_t b : c.replacedBlocks) {
      const auto ink = static_cast<int16_t>(spec.blocks[b].inkPosition);
      Overwrite(expected, built.curveOffsets[b],
                CurveBytes(Preset(1304, levels_[ink], ink), DataOrder::Little));
    }
  }
  GuardedBody guarded(body);
  EXPECT_EQ(cal::ReplaceCurvesStructured(context_, Group1304(), guarded.Body(), Extracted()),
            c.expected);
  EXPECT_EQ(guarded.Contents(), expected);
  EXPECT_TRUE(guarded.GuardsIntact());
}

// Entry rules shown by the cases: the value entry gives a count, and 8 is refused while 7 with
// seven offsets works, so an eighth offset is refused. An offset past the count, an offset before
// the value, a second value, the value 0xFFFFFFFF and an unknown tag are all refused. Fewer
// offsets than the count are accepted. Ignored entries may sit anywhere.
INSTANTIATE_TEST_SUITE_P(
    Rules, StructuredRulesTest,
    ::testing::Values(
        StructuredCase{"Standard",
                       [] {
                         // All six inks, each block replaced with its own ink's preset.
                         return Standard({0, 1, 2, 3, 4, 5});
                       },
                       {},
                       CAL_OK,
                       {0, 1, 2, 3, 4, 5}},
        StructuredCase{"InksInAnyOrder",
                       [] {
                         // Ink positions need not be ascending; each block is matched to its ink's
                         // level.
                         return Standard({5, 0, 3});
                       },
                       {},
                       CAL_OK,
                       {0, 1, 2}},
        StructuredCase{"ValueEight",
                       [] { return WithEntries(ValueThenOffsets(8, 0), 0); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"ValueSevenAndSevenOffsets",
                       [] { return WithEntries(ValueThenOffsets(7, 7), 7); },
                       {},
                       CAL_OK,
                       {0, 1, 2, 3, 4, 5, 6}},
        StructuredCase{"EighthOffset",
                       [] { return WithEntries(ValueThenOffsets(7, 8), 8); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"OffsetBeyondTheCount",
                       [] { return WithEntries(ValueThenOffsets(2, 3), 3); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"FewerOffsetsThanTheCount",
                       [] { return WithEntries(ValueThenOffsets(3, 2), 3); },
                       {},
                       CAL_OK,
                       {0, 1}},
        StructuredCase{"OffsetBeforeValue",
                       [] {
                         // An offset entry that comes before any value entry is refused.
                         return WithEntries({Off(0), {kValue, 1}}, 1);
                       },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"IgnoredBeforeBetweenAfter",
                       [] {
                         // Ignored entries are skipped wherever they sit, even one carrying 9, and
                         // the two offsets still replace blocks 0 and 1.
                         return WithEntries({{kIgnored, 0},
                                             {kValue, 2},
                                             {kIgnored, 0},
                                             Off(0),
                                             {kIgnored, 9},
                                             Off(1),
                                             {kIgnored, 0}},
                                            2);
                       },
                       {},
                       CAL_OK,
                       {0, 1}},
        StructuredCase{"OnlyIgnored",
                       [] {
                         // With no value entry at all, the body is accepted and nothing is
                         // replaced.
                         return WithEntries({{kIgnored, 0}, {kIgnored, 1}}, 1);
                       },
                       {},
                       CAL_OK,
                       {}},
        StructuredCase{"NoEntries", [] { return WithEntries({}, 1); }, {}, CAL_OK, {}},
        StructuredCase{"ValueZero",
                       [] {
                         // A count of zero is accepted, and the one block is left untouched
                         // because no offset names it.
                         return WithEntries({{kValue, 0}}, 1);
                       },
                       {},
                       CAL_OK,
                       {}},
        StructuredCase{"SecondValue",
                       [] {
                         // A second value entry is refused, even after a valid offset.
                         return WithEntries({{kValue, 1}, Off(0), {kValue, 1}}, 1);
                       },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"NegativeValue",
                       [] {
                         // 0xFFFFFFFF is refused as a count, unlike the same word in the
                         // entry-count field further down.
                         return WithEntries({{kValue, 0xFFFFFFFF}}, 0);
                       },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"UnknownTag",
                       [] {
                         // Tag 0x11 is neither value, ignored nor offset, so the body is refused.
                         return WithEntries({{kValue, 1}, {0x11, 0}, Off(0)}, 1);
                       },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"BlockTagWrong",
                       [] { return WithBlock([](auto& b) { b.tag = 0xF7; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"DescriptorCount257",
                       [] { return WithBlock([](auto& b) { b.descriptor = 0x44000101; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"DescriptorBit30Clear",
                       [] { return WithBlock([](auto& b) { b.descriptor = 0x04000100; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"DescriptorBit31Set",
                       [] { return WithBlock([](auto& b) { b.descriptor = 0xC4000100; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"DescriptorKindTwo",
                       [] { return WithBlock([](auto& b) { b.descriptor = 0x48000100; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"InkPositionSix",
                       [] { return WithBlock([](auto& b) { b.inkPosition = 6; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"InkPositionNegative",
                       [] { return WithBlock([](auto& b) { b.inkPosition = -1; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"CurvePastTheBody",
                       [] { return WithBlock([](auto& b) { b.curveOffset = 100000; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"CurveOffsetHuge",
                       [] { return WithBlock([](auto& b) { b.curveOffset = 0xFFFFFFF0; }); },
                       {},
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"CurveRunsOverTheEnd",
                       [] {
                         // Three blocks, so that the damaged curve belongs to the last block, the
                         // one closest to the body's end.
                         return Standard({0, 1, 2});
                       },
                       [](Bytes& body, const StructuredBody& built) {
                         // The last block's curve starts 2 bytes later: its last entry would end
                         // past the body.
                         PutWord(body, built.blockOffsets[2] + 60, 66);
                       },
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"BlockPastTheBody",
                       [] {
                         // Two blocks; the damage rewrites one entry's word after building.
                         return Standard({0, 1});
                       },
                       [](Bytes& body, const StructuredBody&) {
                         // Offset 16 + 8·4 + 4 = 52 gets the body size minus 40, so a block would
                         // start 40 bytes before the end. That is too close, since a block reaches
                         // at least to its curve-offset word at +60.
                         PutWord(body, 16 + 8 * 4 + 4, static_cast<uint32_t>(body.size()) - 40);
                       },
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{
            "BlockOffsetHuge",
            [] {
              // 0xFFFFFFC0 is added to any base near 2^32 and is refused. The next two cases edit
              // the word at offset 8: 100000 is refused, while 0xFFFFFFFF is accepted and leaves
              // every curve as it was.
              return Standard({0, 1});
            },
            [](Bytes& body, const StructuredBody&) { PutWord(body, 16 + 8 * 3 + 4, 0xFFFFFFC0u); },
            cal::CURVES_FAILED,
            {}},
        StructuredCase{"EntriesPastTheBody",
                       [] { return Standard({0}); },
                       [](Bytes& body, const StructuredBody&) { PutWord(body, 8, 100000); },
                       cal::CURVES_FAILED,
                       {}},
        StructuredCase{"NegativeEntryCount",
                       [] { return Standard({0}); },
                       [](Bytes& body, const StructuredBody&) { PutWord(body, 8, 0xFFFFFFFFu); },
                       CAL_OK,
                       {}},
        StructuredCase{"LaterBlockBadEarlierUnchanged",
                       [] {
                         // Three blocks; the damage goes into the last one only.
                         return Standard({0, 1, 2});
                       },
                       [](Bytes& body, const StructuredBody& built) {
                         // The word at +56 in the third block is its descriptor, set to the
                         // count-257 value. Blocks 0 and 1 are valid, yet the expected bytes show
                         // them unchanged, so every block is checked before any curve is written.
                         PutWord(body, built.blockOffsets[2] + 56, 0x44000101u);
                       },
                       cal::CURVES_FAILED,
                       {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Twelve bytes carrying the structured word are shorter than the 16 bytes that come before the
// entries in the offsets used above. The body is refused with the guards intact.
TEST_F(ReplaceTest, StructuredBodyShorterThanItsHeaderIsRefused) {
  Bytes body(12, 0);
  cal::sample::PutLe32(body, 0, cal::STRUCTURED_FORMAT_WORD);
  GuardedBody guarded(body);
  EXPECT_EQ(cal::ReplaceCurvesInChunk(context_, 1304, guarded.Body()), cal::CURVES_FAILED);
  EXPECT_EQ(guarded.Contents(), body);
  EXPECT_TRUE(guarded.GuardsIntact());
}

// ---- The pass over a table file -----------------------------------------------------------

// The sample table with the places of its curves, to compute what a pass must leave.
struct SampleFile {
  Bytes bytes;
  // Filled by BuildTableFile with where each chunk was placed, so expected bytes can be computed
  // by offset.
  TableLayout layout;
  // Built separately from the same spec as the sample's 1304 body, and used only for its curve
  // offsets.
  StructuredBody structured;  // the body of 1304
};

SampleFile BuildSample(DataOrder order) {
  SampleFile sample;
  // Passing &sample.layout makes BuildTableFile record each chunk's position as it writes the
  // file.
  sample.bytes = cal::sample::BuildTableFile(cal::sample::SampleTable(order), &sample.layout);
  sample.structured = cal::sample::StructuredCurveBody(
      cal::sample::StandardStructured({0, 1, 2, 3, 4, 5}, 12), order);
  return sample;
}

// The sample file as a pass with these six levels must leave it.
Bytes Calibrated(const SampleFile& sample, const int16_t* levels, DataOrder order) {
  Bytes expected = sample.bytes;
  // The five tables whose curves change. 1305 is left out because it has no preset group, and the
  // pass leaves it as it is.
  for (const int32_t id : {1302, 1303, 1304, 1308, 1309}) {
    const cal::sample::PlacedChunk* chunk = sample.layout.Find(KIND_HT, static_cast<uint16_t>(id));
    for (int16_t ink = 0; ink < 6; ++ink) {
      // A neutral level keeps the curve bytes exactly, so there is nothing to overwrite.
      if (levels[ink] == 0) continue;
      // 1304 uses the structured layout, so its curves sit at the built block offsets; the other
      // tables hold curve k at 512·k.
      const size_t curve = id == 1304 ? sample.structured.curveOffsets[static_cast<size_t>(ink)]
                                      : 512u * static_cast<size_t>(ink);
      // The body starts 4 bytes after the chunk offset. For example, ink 2 of 1302 lands at
      // chunkOffset + 4 + 1024.
      Overwrite(expected, chunk->chunkOffset + 4 + curve,
                CurveBytes(Preset(id, levels[ink], ink), order));
    }
  }
  return expected;
}

using PassTest = TableTest;

// All levels are 0, yet each of the six listed chunks is written back once, and the file still
// ends up byte-identical. LiveBlocks of 0 shows that every buffer the pass allocated was released.
TEST_F(PassTest, NeutralLevelsRewriteEveryListedChunkWithIdenticalBytes) {
  const SampleFile sample = BuildSample(DataOrder::Little);
  SetLevels({0, 0, 0, 0, 0, 0});
  OpenTable(sample.bytes);
  const uint32_t writesBefore = FileOpCount(FileOp::Write);
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  EXPECT_EQ(FileOpCount(FileOp::Write) - writesBefore, 6u) << "one write-back per listed chunk";
  CloseTable();
  EXPECT_EQ(Get(kTable), sample.bytes);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// Levels 3, -5 and 5 at inks 0, 2 and 5 replace those curves in 1302. Curves 1, 3 and 4 keep their
// original bytes.
TEST_F(PassTest, LevelsOnTable1302ReplaceCurvesZeroTwoAndFive) {
  const SampleFile sample = BuildSample(DataOrder::Little);
  SetLevels({3, 0, -5, 0, 0, 5});
  OpenTable(sample.bytes);
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  CloseTable();
  const Bytes after = Get(kTable);
  EXPECT_EQ(LiveBlocks(), 0u);

  // Table 1302 itself, spelled out.
  const cal::sample::PlacedChunk* chunk = sample.layout.Find(KIND_HT, 1302);
  // The chunk body starts 4 bytes past the chunk offset; curve k spans body + 512·k to body +
  // 512·(k+1).
  const size_t body = chunk->chunkOffset + 4;
  const auto curveAt = [&](const Bytes& file, size_t k) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(body + 512 * k),
                 file.begin() + static_cast<std::ptrdiff_t>(body + 512 * (k + 1)));
  };
  EXPECT_EQ(curveAt(after, 0), CurveBytes(Preset(1302, 3, 0), DataOrder::Little));
  EXPECT_EQ(curveAt(after, 2), CurveBytes(Preset(1302, -5, 2), DataOrder::Little));
  EXPECT_EQ(curveAt(after, 5), CurveBytes(Preset(1302, 5, 5), DataOrder::Little));
  for (const size_t k : {size_t{1}, size_t{3}, size_t{4}})
    EXPECT_EQ(curveAt(after, k), curveAt(sample.bytes, k)) << k;
  // Pins the last 16-bit entry of curve 0, at byte 510, to a fixed number. This checks the written
  // bytes without going through CurveBytes.
  EXPECT_EQ(cal::sample::GetU16(after, body + 2 * 255, DataOrder::Little), 3869);

  // And the whole file: every other table as its group says, 1305 and everything else
  // unchanged.
  EXPECT_EQ(after, Calibrated(sample, levels_, DataOrder::Little));
}

// The sample is built in Big order and the context says swapped. Replaced curves must come out in
// Big order, and every other byte must stay as built.
TEST_F(PassTest, SwappedByteOrderWritesReplacedCurvesSwappedAndKeepsTheRest) {
  const SampleFile sample = BuildSample(DataOrder::Big);
  SetLevels({-3, 0, 5, 0, 3, 0});
  OpenTable(sample.bytes);
  context_.byteOrderCode = cal::BYTE_ORDER_SWAPPED;
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  CloseTable();
  EXPECT_EQ(Get(kTable), Calibrated(sample, levels_, DataOrder::Big));
  EXPECT_EQ(LiveBlocks(), 0u);
}

// The second argument to SampleTable makes the DB and HT directories share one offset, as the
// ASSERT confirms. The pass must produce the same bytes as with separate directories.
TEST_F(PassTest, SharedDirectoryGivesTheSameResult) {
  SampleFile sample;
  sample.bytes = cal::sample::BuildTableFile(cal::sample::SampleTable(DataOrder::Little, true),
                                             &sample.layout);
  sample.structured = cal::sample::StructuredCurveBody(
      cal::sample::StandardStructured({0, 1, 2, 3, 4, 5}, 12), DataOrder::Little);
  ASSERT_EQ(sample.layout.dbDirectoryOffset, sample.layout.htDirectoryOffset);
  SetLevels({5, 5, 5, -5, -5, -5});
  OpenTable(sample.bytes);
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  CloseTable();
  EXPECT_EQ(Get(kTable), Calibrated(sample, levels_, DataOrder::Little));
}

// A refused chunk is not written back; chunks listed before it stay written.
TEST_F(PassTest, RefusedChunkIsNotWrittenBack) {
  // Same sample, except that 1304's body is rebuilt with an invalid block.
  TableSpec spec = cal::sample::SampleTable();
  StructuredSpec bad = cal::sample::StandardStructured({0, 1, 2, 3, 4, 5}, 12);
  // The same descriptor as the DescriptorBit31Set case, so the structured check refuses 1304.
  bad.blocks[3].descriptor = 0xC4000100;
  for (auto& chunk : spec.chunks) {
    if (chunk.kind == KIND_HT && chunk.id == 1304)
      chunk.body = cal::sample::StructuredCurveBody(bad, DataOrder::Little).bytes;
  }
  TableLayout layout;
  const Bytes original = cal::sample::BuildTableFile(spec, &layout);
  SetLevels({3, 3, 3, 3, 3, 3});
  OpenTable(original);
  const uint32_t writesBefore = FileOpCount(FileOp::Write);
  EXPECT_EQ(cal::ApplyCalibrationToTable(context_), cal::CURVES_FAILED);
  // Only 1302 and 1303, listed before 1304, are written. The pass stops at the refused chunk, and
  // nothing after it is written.
  EXPECT_EQ(FileOpCount(FileOp::Write) - writesBefore, 2u) << "1302 and 1303 only";
  CloseTable();
  EXPECT_EQ(LiveBlocks(), 0u);

  Bytes expected = original;
  // Level 3 on every ink rewrites all six curves of each chunk written before the refusal.
  for (const int32_t id : {1302, 1303}) {
    const auto* chunk = layout.Find(KIND_HT, static_cast<uint16_t>(id));
    for (int16_t ink = 0; ink < 6; ++ink) {
      Overwrite(expected, chunk->chunkOffset + 4 + 512u * static_cast<size_t>(ink),
                CurveBytes(Preset(id, 3, ink), DataOrder::Little));
    }
  }
  EXPECT_EQ(Get(kTable), expected);
}

// A case name plus a builder for a table that makes the pass fail on its first listed chunk.
struct PassFailureCase {
  const char* name;
  std::function<TableSpec()> build;
};

class PassFailureTest : public TableTest, public ::testing::WithParamInterface<PassFailureCase> {};

// Besides the failure result, the pass must free every block it allocated and leave the file
// byte-identical.
TEST_P(PassFailureTest, FailsAndLeavesNothingAllocated) {
  const Bytes original = cal::sample::BuildTableFile(GetParam().build());
  SetLevels({3, 3, 3, 3, 3, 3});
  OpenTable(original);
  EXPECT_EQ(cal::ApplyCalibrationToTable(context_), cal::CURVES_FAILED);
  CloseTable();
  EXPECT_EQ(LiveBlocks(), 0u);
  EXPECT_EQ(Get(kTable), original) << "the failing chunk is the first listed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassFailureTest,
    ::testing::Values(
        PassFailureCase{"ListedTableMissing",
                        [] {
                          // The DB chunk lists 1302, but there is no HT chunk with that id.
                          TableSpec spec;
                          spec.chunks = {{KIND_DB, 1000,
                                          cal::sample::DbChunkBody(0, {1302}, DataOrder::Little)}};
                          return spec;
                        }},
        PassFailureCase{"SimpleBodyTooShort",
                        [] {
                          // 5·512 bytes, one curve short of the six that a 1300..1399 id needs.
                          TableSpec spec;
                          spec.chunks = {{KIND_DB, 1000,
                                          cal::sample::DbChunkBody(0, {1302}, DataOrder::Little)},
                                         {KIND_HT, 1302, Bytes(5 * 512, 0x11)}};
                          return spec;
                        }},
        PassFailureCase{
            "TwoHundredFiftySixTables",
            [] {
              // Ids 1300..1555, each with its own HT chunk, in a version-1 record. The pass still
              // fails, while the 255 ids of the scaled sample below are accepted.
              std::vector<int32_t> ids;
              for (int32_t i = 0; i < 256; ++i) ids.push_back(1300 + i);
              TableSpec spec;
              spec.chunks = {{KIND_DB, 1000, cal::sample::DbChunkBody(1, ids, DataOrder::Little)}};
              for (const int32_t id : ids) {
                spec.chunks.push_back({KIND_HT, static_cast<uint16_t>(id),
                                       cal::sample::SimpleCurveBody(id, 0, DataOrder::Little)});
              }
              return spec;
            }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PassTest, TableIdsUseTheirLowSixteenBitsAsChunkId) {
  // A version-0 record names 0x10000 + 1302: the chunk is 1302, but no group has that id,
  // so the chunk goes back unchanged.
  TableSpec spec;
  // The version-0 DB record lists 0x10000 + 1302; the HT chunk is stored under id 1302.
  spec.chunks = {{KIND_DB, 1000, cal::sample::DbChunkBody(0, {0x10000 + 1302}, DataOrder::Little)},
                 {KIND_HT, 1302, cal::sample::SimpleCurveBody(1302, 0, DataOrder::Little)}};
  const Bytes original = cal::sample::BuildTableFile(spec);
  SetLevels({3, 3, 3, 3, 3, 3});
  OpenTable(original);
  const uint32_t writesBefore = FileOpCount(FileOp::Write);
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  // One write-back for the found chunk, even though its bytes do not change.
  EXPECT_EQ(FileOpCount(FileOp::Write) - writesBefore, 1u);
  CloseTable();
  EXPECT_EQ(Get(kTable), original);
}

TEST_F(PassTest, ScaledSampleCalibratesItsSixTablesOnly) {
  // 2u << 20 is 2,097,152 bytes. The built file must be at least that and less than 3,145,728
  // bytes.
  const TableSpec spec = cal::sample::ScaledSampleTable(2u << 20);
  TableLayout layout;
  const Bytes original = cal::sample::BuildTableFile(spec, &layout);
  EXPECT_GE(original.size(), 2u << 20);
  EXPECT_LT(original.size(), (2u << 20) + (1u << 20));
  SetLevels({0, 0, 0, 0, 0, 0});
  OpenTable(original);
  ASSERT_EQ(cal::CollectTableIds(context_), CAL_OK);
  // The scaled sample lists 255 table ids, one fewer than the 256 that PassFailureTest shows being
  // refused.
  EXPECT_EQ(context_.tableIds.count, 255);
  ASSERT_EQ(cal::ApplyCalibrationToTable(context_), CAL_OK);
  CloseTable();
  // With neutral levels, the large file must come back byte-identical after the full pass.
  EXPECT_EQ(Get(kTable), original);
  EXPECT_EQ(LiveBlocks(), 0u);
}

}  // namespace
}  // namespace caltest
