// The evaluator on hand-built trees: every node type, the bound rules and the order in which
// errors win.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "evaluator.h"
#include "image_building.h"
#include "testing/fault_control.h"

namespace {

using mdb::DbNode;
using mdb::MakeNode;
using mdb::NodeType;
using mdbtest::Add;
using mdbtest::ContextHolder;
using mdbtest::DefaultCase;
using mdbtest::Filter;
using mdbtest::Group;
using mdbtest::Guard;
using mdbtest::Key;
using mdbtest::Masked;
using mdbtest::OwnedImage;
using mdbtest::RangeCase;
using mdbtest::Sequence;
using mdbtest::SignedBytes;
using mdbtest::StringCase;
using mdbtest::Switch;
using mdbtest::ValueCase;

constexpr uint16_t kKey = 0x1001;
constexpr uint16_t kOther = 0x1002;

// Evaluates node `root` for kKey; on 0 `answer` holds the first element of the leaf's run
// (its byte for byte leaves), so a test can tell leaves apart.
struct Outcome {
  // The status EvaluateNode returned. The leaf is meaningful only when this is MPX_OK.
  int32_t status;
  DbNode leaf;
};

// The view is rebuilt from the tables on each call, so nodes added after an earlier evaluation are
// visible.
Outcome Evaluate(OwnedImage& b, uint32_t root, const ContextHolder& holder, uint16_t key = kKey) {
  const QueryContext context = holder.Get();
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  Outcome out{0, DbNode{0, 0}};
  out.status = mdb::EvaluateNode(env, key, &context, root, &out.leaf);
  return out;
}

// The leaf records tests look for, each with a distinct marker byte.
DbNode Marked(OwnedImage& b, int8_t marker, uint16_t label = kKey) {
  return SignedBytes(b, label, {marker});
}
// Reads the leaf's byte through its node index, which assumes a SignedBytes leaf. at() throws
// rather than reading past the pool.
int8_t MarkerOf(const OwnedImage& b, DbNode leaf) {
  return static_cast<int8_t>(b.bytePool.at(mdb::NodeIndex(leaf)));
}

// Every test starts from reset fault control and must leave no heap block live.
class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override { plat::testing::Reset(); }
  void TearDown() override { EXPECT_EQ(plat::testing::LiveBlocks(), 0u); }
  OwnedImage b;
  ContextHolder ctx;
};

// ---- Leaves, sequences, direct evaluation ------------------------------------------------------

TEST_F(Evaluator, SequenceSkipsLeavesOfOtherKeysAndTakesTheFirstMatch) {
  // For kKey, the kOther leaf is skipped, the empty sequence yields nothing without stopping the
  // search, and marker 2 wins over marker 3. kOther reaches the first leaf, and 0x1003 matches no
  // leaf.
  const uint32_t root =
      Add(b, Sequence(b, {Marked(b, 1, kOther), Sequence(b, {}), Marked(b, 2), Marked(b, 3)}));
  const Outcome r = Evaluate(b, root, ctx);
  ASSERT_EQ(r.status, MPX_OK);
  EXPECT_EQ(MarkerOf(b, r.leaf), 2);
  EXPECT_EQ(Evaluate(b, root, ctx, kOther).status, MPX_OK);
  EXPECT_EQ(Evaluate(b, root, ctx, 0x1003).status, MPX_NO_ANSWER);
  // Only the low 16 bits of the key count.
  EXPECT_EQ(Evaluate(b, root, ctx, kKey).status, MPX_OK);
  const QueryContext context = ctx.Get();
  const mdb::DbImage image = dbc::ViewOf(b);
  DbNode leaf{};
  // 0x7777 in the upper half must be ignored, so this key behaves exactly as kKey.
  EXPECT_EQ(
      mdb::EvaluateNode(mdb::QueryEnv{&image, nullptr}, 0x77770000u | kKey, &context, root, &leaf),
      MPX_OK);
}

TEST_F(Evaluator, EmptySequenceAnswersOne) {
  // With no children to try, the sequence yields no answer rather than an error.
  const uint32_t root = Add(b, Sequence(b, {}));
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_NO_ANSWER);
}

TEST_F(Evaluator, ErrorBelowASequenceStopsItBeforeLaterAlternatives) {
  // The switch reads setting 5, and the context has no settings. The error ends the sequence, so
  // leaf 1 is never tried.
  const uint32_t root = Add(b, Sequence(b, {Switch(b, 5, {}), Marked(b, 1)}));
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_ERR_SETTINGS);
}

TEST_F(Evaluator, ChildIndexBeyondTheTableIsMalformed) {
  Add(b, Marked(b, 1, kOther));
  // The table holds two nodes, the leaf and this sequence, so the child range 0..2 runs one past
  // its end.
  const uint32_t root = Add(b, MakeNode(NodeType::Sequence, 0, 0, 3));  // children 0, 1, 2
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_ERR_DATABASE);
}

TEST_F(Evaluator, GuardValueAndDefaultCasesEvaluatedDirectlyAreSequences) {
  for (NodeType type : {NodeType::SettingGuard, NodeType::ValueCase, NodeType::DefaultCase}) {
    OwnedImage local;
    // Parameter 7 is ignored when such a node is the root. The kOther leaf is skipped and the
    // second leaf answers.
    const DbNode group = Group(local, type, 7, {Marked(local, 1, kOther), Marked(local, 2)});
    const uint32_t root = Add(local, group);
    const Outcome r = Evaluate(local, root, ctx);  // no settings at all: no guard test is made
    ASSERT_EQ(r.status, MPX_OK) << static_cast<int>(type);
    EXPECT_EQ(MarkerOf(local, r.leaf), 2);
  }
}

TEST_F(Evaluator, InvalidAndNonEvaluableTypesAnswerMinusOne) {
  // Type 0, types 16 and 20 to 22, and 200 are all rejected when evaluated. The type sits in the
  // top byte of the node's first word.
  for (uint32_t type : {0u, 16u, 20u, 21u, 22u, 200u}) {
    OwnedImage local;
    Add(local, Marked(local, 1));
    const uint32_t root = Add(local, DbNode{type << 24, 0x10010001u});
    EXPECT_EQ(Evaluate(local, root, ctx).status, MPX_ERR_DATABASE) << "type " << type;
  }
}

TEST_F(Evaluator, MissingLeafOutputOrNodeIsMalformed) {
  const uint32_t root = Add(b, Marked(b, 1));
  const QueryContext context = ctx.Get();
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  // Both a null leaf output and a node index one past the table's end are database errors.
  EXPECT_EQ(mdb::EvaluateNode(env, kKey, &context, root, nullptr), MPX_ERR_DATABASE);
  DbNode leaf{};
  EXPECT_EQ(mdb::EvaluateNode(env, kKey, &context, root + 1, &leaf), MPX_ERR_DATABASE);
}

TEST_F(Evaluator, LookupSearchesTheDirectoryThenEvaluates) {
  const uint32_t root = Add(b, Sequence(b, {Marked(b, 1, kOther), Marked(b, 2)}));
  // Both keys lead to the same root, and the key passed on decides which leaf in it answers.
  Key(b, kKey, root);
  Key(b, kOther, root);
  const QueryContext context = ctx.Get();
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  DbNode leaf{};
  ASSERT_EQ(mdb::LookupKey(env, kOther, &context, &leaf), MPX_OK);
  EXPECT_EQ(MarkerOf(b, leaf), 1);
  ASSERT_EQ(mdb::LookupKey(env, kKey, &context, &leaf), MPX_OK);
  EXPECT_EQ(MarkerOf(b, leaf), 2);
  // A key absent from the directory is key-not-found, unlike a present key whose tree yields
  // nothing, which gives no-answer.
  EXPECT_EQ(mdb::LookupKey(env, 0x1003, &context, &leaf), MPX_KEY_NOT_FOUND);
  // A directory root of 1000 points outside the node table, so lookup must fail as malformed
  // rather than evaluate it.
  b.directoryRoots[0] = 1000;  // in place: the view still reads the image's tables
  EXPECT_EQ(mdb::LookupKey(env, kKey, &context, &leaf), MPX_ERR_DATABASE);
}

// ---- SettingFilter and SettingGuard --------------------------------------------------------

TEST_F(Evaluator, FilterOpensOnlyTheGuardEqualToTheSetting) {
  // The filter reads setting 1. Guard 2 and guard 3 each hide a leaf, and the unguarded leaf 9
  // answers whenever no guard opens.
  const uint32_t root = Add(
      b, Filter(b, 1, {Guard(b, 2, {Marked(b, 2)}), Guard(b, 3, {Marked(b, 3)}), Marked(b, 9)}));
  struct Row {
    int32_t setting;
    int8_t marker;
  };
  for (Row row : {Row{2, 2}, Row{3, 3}, Row{4, 9}, Row{-1, 9}}) {
    // The tested value goes at index 1, the setting this filter reads.
    ctx.settings = {0, row.setting};
    const Outcome r = Evaluate(b, root, ctx);
    ASSERT_EQ(r.status, MPX_OK) << row.setting;
    EXPECT_EQ(MarkerOf(b, r.leaf), row.marker) << row.setting;
  }
}

TEST_F(Evaluator, GuardValuesAreZeroTo65535AndNeverMatchOutsideThatRange) {
  const uint32_t root =
      Add(b, Filter(b, 0, {Guard(b, 0, {Marked(b, 1)}), Guard(b, 0xFFFF, {Marked(b, 2)})}));
  struct Row {
    int32_t setting;
    int32_t status;
  };
  // The comparison uses the full value, not its low 16 bits. 65536 does not open guard 0, 131071
  // (0x1FFFF) does not open guard 0xFFFF, and -1 opens neither.
  for (Row row : {Row{0, MPX_OK}, Row{65535, MPX_OK}, Row{65536, MPX_NO_ANSWER},
                  Row{-1, MPX_NO_ANSWER}, Row{-65536, MPX_NO_ANSWER}, Row{131071, MPX_NO_ANSWER}}) {
    ctx.settings = {row.setting};
    EXPECT_EQ(Evaluate(b, root, ctx).status, row.status) << row.setting;
  }
}

TEST_F(Evaluator, FilterReportsMissingSettingOnlyWhenItReachesAGuard) {
  const uint32_t answered = Add(b, Filter(b, 2, {Marked(b, 1), Guard(b, 0, {Marked(b, 2)})}));
  const uint32_t passedOn =
      Add(b, Filter(b, 2, {Marked(b, 1, kOther), Guard(b, 0, {Marked(b, 2)})}));
  const uint32_t noGuard = Add(b, Filter(b, 2, {Marked(b, 1, kOther)}));
  // Two settings, so index 2 is missing.
  ctx.settings = {0, 0};  // setting 2 = settingCount
  // The leaf before the guard answers, so the missing setting never comes up. In passedOn the leaf
  // is skipped and the guard is reached, giving the settings error. noGuard never needs the
  // setting.
  EXPECT_EQ(Evaluate(b, answered, ctx).status, MPX_OK);
  EXPECT_EQ(Evaluate(b, passedOn, ctx).status, MPX_ERR_SETTINGS);
  EXPECT_EQ(Evaluate(b, noGuard, ctx).status, MPX_NO_ANSWER);
  ctx.settings = {0, 0, 0};
  // Three settings are claimed, but the array is null, so reaching the guard still fails.
  ctx.nullSettings = true;
  EXPECT_EQ(Evaluate(b, passedOn, ctx).status, MPX_ERR_SETTINGS);
}

TEST_F(Evaluator, FilterWithAllGuardsClosedAnswersOne) {
  const uint32_t root =
      Add(b, Filter(b, 0, {Guard(b, 1, {Marked(b, 1)}), Guard(b, 2, {Marked(b, 2)})}));
  // Setting 3 opens neither guard 1 nor guard 2, and there is nothing else to try.
  ctx.settings = {3};
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_NO_ANSWER);
}

// ---- SettingSwitch and its cases -------------------------------------------------------------

TEST_F(Evaluator, SwitchCasesCompareAllThirtyTwoBitsAndSignedRanges) {
  const uint32_t allOnes = Add(b, Marked(b, 1));
  const uint32_t positive = Add(b, Marked(b, 2));
  const uint32_t negative = Add(b, Marked(b, 3));
  const uint32_t zero = Add(b, Marked(b, 4));
  const uint32_t root =
      Add(b, Switch(b, 0,
                    {ValueCase(0xFFFFFFFFu, allOnes), RangeCase(b, 1, INT_MAX, positive),
                     RangeCase(b, INT_MIN, -1, negative), ValueCase(0, zero)}));
  struct Row {
    int32_t setting;
    int8_t marker;
  };
  for (Row row : {Row{-1, 1}, Row{1, 2}, Row{INT_MAX, 2}, Row{70000, 2}, Row{-2, 3},
                  Row{INT_MIN, 3}, Row{0, 4}}) {
    ctx.settings = {row.setting};
    const Outcome r = Evaluate(b, root, ctx);
    ASSERT_EQ(r.status, MPX_OK) << row.setting;
    EXPECT_EQ(MarkerOf(b, r.leaf), row.marker) << row.setting;
  }
}

TEST_F(Evaluator, SwitchWithoutMatchOrCasesAnswersOneButMissingSettingWins) {
  const uint32_t target = Add(b, Marked(b, 1));
  const uint32_t someCases = Add(b, Switch(b, 1, {ValueCase(5, target)}));
  const uint32_t noCases = Add(b, Switch(b, 1, {}));
  // Setting 1 is 6, which matches no case.
  ctx.settings = {0, 6};
  EXPECT_EQ(Evaluate(b, someCases, ctx).status, MPX_NO_ANSWER);
  EXPECT_EQ(Evaluate(b, noCases, ctx).status, MPX_NO_ANSWER);
  // With setting 1 missing, both switches fail, even the one with no cases. The setting is read
  // before any case is tried.
  ctx.settings = {0};
  EXPECT_EQ(Evaluate(b, noCases, ctx).status, MPX_ERR_SETTINGS);
  EXPECT_EQ(Evaluate(b, someCases, ctx).status, MPX_ERR_SETTINGS);
}

TEST_F(Evaluator, MatchedCaseNeverFallsThrough) {
  const uint32_t silent = Add(b, Marked(b, 1, kOther));
  const uint32_t answer = Add(b, Marked(b, 2));
  const uint32_t root = Add(b, Switch(b, 0, {ValueCase(1, silent), DefaultCase(answer)}));
  // Setting 1 picks the case whose leaf answers only kOther. Its empty result ends the switch, so
  // the default is not tried.
  ctx.settings = {1};
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_NO_ANSWER);
  ctx.settings = {2};
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_OK);
}

TEST_F(Evaluator, RangeCasePairMustLieInsideTheInt32Pool) {
  const uint32_t target = Add(b, Marked(b, 1));
  // Range cases index the pool by pairs. Index 1 reads the pair (10, 20), which contains 15. Index
  // 2 would need a fourth element.
  b.int32Pool = {0, 10, 20};
  const uint32_t lastPair = Add(b, Switch(b, 0, {MakeNode(NodeType::RangeCase, target, 1u)}));
  const uint32_t lastElement = Add(b, Switch(b, 0, {MakeNode(NodeType::RangeCase, target, 2u)}));
  const uint32_t wrapping =
      Add(b, Switch(b, 0, {MakeNode(NodeType::RangeCase, target, 0xFFFFFFFFu)}));
  ctx.settings = {15};
  EXPECT_EQ(Evaluate(b, lastPair, ctx).status, MPX_OK);
  EXPECT_EQ(Evaluate(b, lastElement, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, wrapping, ctx).status, MPX_ERR_DATABASE);
  mdb::DbImage noPool = dbc::ViewOf(b);
  // A view without an int32 pool makes any range case malformed.
  noPool.int32Pool = nullptr;
  const QueryContext context = ctx.Get();
  DbNode leaf{};
  EXPECT_EQ(mdb::EvaluateNode(mdb::QueryEnv{&noPool, nullptr}, kKey, &context, lastPair, &leaf),
            MPX_ERR_DATABASE);
}

TEST_F(Evaluator, CaseAndTargetIndexesAreBoundChecked) {
  const uint32_t target = Add(b, Marked(b, 1));
  // The case's target, 5000, lies outside the table.
  const uint32_t badTarget = Add(b, Switch(b, 0, {ValueCase(0, 5000)}));
  // A leaf where a case belongs is a database error.
  const uint32_t leafAsCase = Add(b, Switch(b, 0, {Marked(b, 1)}));
  const uint32_t caseBeyond = Add(b, MakeNode(NodeType::SettingSwitch, target, 0, 5000));
  ctx.settings = {0};
  EXPECT_EQ(Evaluate(b, badTarget, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, leafAsCase, ctx).status, MPX_ERR_DATABASE);
  // Case 0 is the leaf itself, not a case type.
  EXPECT_EQ(Evaluate(b, caseBeyond, ctx).status, MPX_ERR_DATABASE);
  // A single case starting at index 5000 lies outside the table.
  const uint32_t beyondOnly = Add(b, MakeNode(NodeType::SettingSwitch, 5000, 0, 1));
  EXPECT_EQ(Evaluate(b, beyondOnly, ctx).status, MPX_ERR_DATABASE);
}

// ---- MaskedSettingSwitch ---------------------------------------------------------------------

TEST_F(Evaluator, MaskedSwitchComparesTheMaskedSetting) {
  const uint32_t set = Add(b, Marked(b, 1));
  const uint32_t clear = Add(b, Marked(b, 2));
  const uint32_t root =
      Add(b, Masked(b, 0, 0x00800000u, {ValueCase(8388608, set), ValueCase(0, clear)}));
  struct Row {
    int32_t setting;
    int8_t marker;
  };
  for (Row row : {Row{0x00800000, 1}, Row{-1, 1}, Row{0x00FFFFFF, 1}, Row{0x007FFFFF, 2},
                  Row{0x01000000, 2}}) {
    ctx.settings = {row.setting};
    const Outcome r = Evaluate(b, root, ctx);
    ASSERT_EQ(r.status, MPX_OK) << row.setting;
    EXPECT_EQ(MarkerOf(b, r.leaf), row.marker) << row.setting;
  }
}

TEST_F(Evaluator, MaskedSwitchNeedsItsHeaderBeforeItsSetting) {
  const uint32_t target = Add(b, Marked(b, 1));
  // The header index points at a leaf rather than a header. The next node's header index, 9999,
  // lies outside the table.
  const uint32_t notHeader = Add(b, MakeNode(NodeType::MaskedSettingSwitch, target, 0, 0));
  const uint32_t beyond = Add(b, MakeNode(NodeType::MaskedSettingSwitch, 9999, 0, 0));
  // No settings at all: the header test still comes first.
  EXPECT_EQ(Evaluate(b, notHeader, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, beyond, ctx).status, MPX_ERR_DATABASE);
  // With a valid header and no settings, the result is the settings error. The header therefore
  // passed its check before the setting was looked up.
  const uint32_t good = Add(b, Masked(b, 0, 1, {}));
  EXPECT_EQ(Evaluate(b, good, ctx).status, MPX_ERR_SETTINGS);
}

// ---- StringSwitch ----------------------------------------------------------------------------

TEST_F(Evaluator, StringCasesMatchWholeStringsByteForByte) {
  const uint32_t ds = Add(b, Marked(b, 1));
  const uint32_t empty = Add(b, Marked(b, 2));
  const uint32_t fallback = Add(b, Marked(b, 3));
  const uint32_t root =
      Add(b, Group(b, NodeType::StringSwitch, 1,
                   {StringCase(b, "DS", ds), StringCase(b, "", empty), DefaultCase(fallback)}));
  struct Row {
    const char* text;
    int8_t marker;
  };
  // A null entry counts as the empty string. Matching is case-sensitive and whole-string: "DS,LS",
  // "ds", the prefix "D" and the longer "DSX" all fall to the default.
  for (Row row : {Row{"DS", 1}, Row{"", 2}, Row{nullptr, 2}, Row{"DS,LS", 3}, Row{"ds", 3},
                  Row{"D", 3}, Row{"DSX", 3}}) {
    // The switch reads string 1. String 0 is filler to show that the index is honoured.
    ctx.strings = {"ignored", row.text};
    const Outcome r = Evaluate(b, root, ctx);
    ASSERT_EQ(r.status, MPX_OK) << (row.text ? row.text : "(null)");
    EXPECT_EQ(MarkerOf(b, r.leaf), row.marker) << (row.text ? row.text : "(null)");
  }
}

TEST_F(Evaluator, NullStringEntryMatchesOnlyTheEmptyString) {
  const uint32_t target = Add(b, Marked(b, 1));
  const uint32_t root = Add(b, Group(b, NodeType::StringSwitch, 0, {StringCase(b, "DS", target)}));
  // The null entry counts as empty, so it cannot match "DS" and there is no default.
  ctx.strings = {nullptr};
  EXPECT_EQ(Evaluate(b, root, ctx).status, MPX_NO_ANSWER);
}

TEST_F(Evaluator, StringsAreReadOnlyWhenAStringCaseIsReached) {
  const uint32_t target = Add(b, Marked(b, 1));
  const uint32_t defaultFirst = Add(
      b, Group(b, NodeType::StringSwitch, 4, {DefaultCase(target), StringCase(b, "x", target)}));
  const uint32_t stringFirst = Add(
      b, Group(b, NodeType::StringSwitch, 4, {StringCase(b, "x", target), DefaultCase(target)}));
  const uint32_t noCases = Add(b, Group(b, NodeType::StringSwitch, 4, {}));
  // The default comes first, so the strings are never read and their absence does not matter.
  EXPECT_EQ(Evaluate(b, defaultFirst, ctx).status, MPX_OK);  // strings null
  EXPECT_EQ(Evaluate(b, stringFirst, ctx).status, MPX_ERR_STRINGS);
  EXPECT_EQ(Evaluate(b, noCases, ctx).status, MPX_NO_ANSWER);
  // Strings 0 to 3 exist, but the switch reads index 4.
  ctx.strings = {"a", "b", "c", "d"};  // position 4 = stringCount
  EXPECT_EQ(Evaluate(b, stringFirst, ctx).status, MPX_ERR_STRINGS);
  ctx.strings.push_back("x");
  EXPECT_EQ(Evaluate(b, stringFirst, ctx).status, MPX_OK);
  // The count still claims five entries, but the array is null, so the string case fails again.
  ctx.nullStrings = true;
  EXPECT_EQ(Evaluate(b, stringFirst, ctx).status, MPX_ERR_STRINGS);
}

TEST_F(Evaluator, StringDescriptorsAreBoundCheckedBeforeTheStringsAreNeeded) {
  const uint32_t target = Add(b, Marked(b, 1));
  b.stringPool = {'A', 'B', 'C'};
  // Start 1 with length 2 ends exactly at the end of the three-byte pool. pastEnd, with start 2
  // and length 2, would need a fourth byte.
  const uint32_t atEnd = Add(b, MakeNode(NodeType::Bytes, 1, 0, 2));  // "BC"
  const uint32_t pastEnd = Add(b, MakeNode(NodeType::Bytes, 2, 0, 2));
  // The descriptor has the wrong node type for a string case.
  const uint32_t notBytes = Add(b, MakeNode(NodeType::SignedBytes, 0, 0, 1));
  auto switchOn = [&](uint32_t descriptor) {
    return Add(b, Group(b, NodeType::StringSwitch, 0,
                        {MakeNode(NodeType::StringCase, target, descriptor)}));
  };
  const uint32_t good = switchOn(atEnd);
  const uint32_t bad = switchOn(pastEnd);
  const uint32_t wrongType = switchOn(notBytes);
  const uint32_t beyond = switchOn(7777);
  const uint32_t badTarget =
      Add(b, Group(b, NodeType::StringSwitch, 0, {MakeNode(NodeType::StringCase, 7777, atEnd)}));
  // A value case inside a string switch is malformed.
  const uint32_t wrongCase = Add(b, Group(b, NodeType::StringSwitch, 0, {ValueCase(0, target)}));

  ctx.strings = {"BC"};
  EXPECT_EQ(Evaluate(b, good, ctx).status, MPX_OK);
  EXPECT_EQ(Evaluate(b, bad, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, badTarget, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, wrongCase, ctx).status, MPX_ERR_DATABASE);
  ctx.strings = {};
  // The descriptor is read before the strings; its pool bounds after them.
  EXPECT_EQ(Evaluate(b, wrongType, ctx).status, MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(b, beyond, ctx).status, MPX_ERR_DATABASE);
  // Without strings, the bad pool range surfaces as the strings error. The wrong-type and
  // out-of-table descriptors are still database errors.
  EXPECT_EQ(Evaluate(b, bad, ctx).status, MPX_ERR_STRINGS);
}

// ---- Depth limit ------------------------------------------------------------------------------

TEST_F(Evaluator, CyclicImageStopsAtTheDepthLimit) {
  // The sequence's only child is node 0 itself, so without the depth limit evaluation would
  // recurse forever.
  Add(b, MakeNode(NodeType::Sequence, 0, 0, 1));  // node 0 is its own child
  EXPECT_EQ(Evaluate(b, 0, ctx).status, MPX_ERR_DATABASE);

  OwnedImage loop;  // a switch whose case leads back to itself
  // The switch reads setting 0, and its one case, node 1, is a default leading back to node 0.
  Add(loop, MakeNode(NodeType::SettingSwitch, 1, 0, 1));
  Add(loop, DefaultCase(0));
  ctx.settings = {0};
  EXPECT_EQ(Evaluate(loop, 0, ctx).status, MPX_ERR_DATABASE);
}

// A chain of `length` nested sequences ending in the answering leaf.
uint32_t Chain(OwnedImage& b, uint32_t length) {
  DbNode node = Marked(b, 1);
  for (uint32_t i = 1; i < length; ++i) node = Sequence(b, {node});
  return Add(b, node);
}

TEST_F(Evaluator, PathsUpToTheDepthLimitAnswer) {
  // A path of exactly kMaxEvalDepth nodes must answer, and one node more must fail as malformed.
  // The limit therefore counts nodes, root and leaf included.
  const uint32_t deepest = Chain(b, mdb::kMaxEvalDepth);
  const uint32_t tooDeep = Chain(b, mdb::kMaxEvalDepth + 1);
  EXPECT_EQ(Evaluate(b, deepest, ctx).status, MPX_OK);
  EXPECT_EQ(Evaluate(b, tooDeep, ctx).status, MPX_ERR_DATABASE);
}

}  // namespace
