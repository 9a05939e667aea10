// PrinterDataSwitch and LocaleSwitch: the printer-data value named through key 8, the
// locale's country code, their failures and the order in which their errors win.
#include <gtest/gtest.h>

#include <string>

#include "evaluator.h"
#include "image_building.h"
#include "testing/fault_control.h"

namespace {

using mdb::DbNode;
using mdb::MakeNode;
using mdb::NodeType;
using mdbtest::Add;
using mdbtest::Bytes;
using mdbtest::ContextHolder;
using mdbtest::DefaultCase;
using mdbtest::Group;
using mdbtest::Key;
using mdbtest::OwnedImage;
using mdbtest::SignedBytes;
using mdbtest::Switch;
using mdbtest::ValueCase;
using mdbtest::WideText;
using mdbtest::WithNul;

constexpr uint16_t kKey = 0x5008;
// The PrinterDataSwitch carries this number as its param, and key 8's switch maps it to the name
// leaf that holds kValueName.
constexpr uint16_t kValueNameNumber = 153;
const std::u16string kPrinter = u"Office Q770";
// Must equal the text of the WideText stored for number 153, because tests set printer data under
// this name and expect the switch to read it.
const std::u16string kValueName = u"VrdUI_SilentModeEnable";

// Marker leaves are single SignedBytes elements, and a leaf's index field is its offset into the
// byte pool, so the byte at that offset is the marker. Reading it tells which leaf answered; at()
// throws if the offset is past the pool.
int8_t MarkerOf(const OwnedImage& b, DbNode leaf) {
  return static_cast<int8_t>(b.bytePool.at(mdb::NodeIndex(leaf)));
}

class PrinterDataSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called first so the counters checked later, such as PrinterReadCount, AllocationCount and
    // LiveBlocks, reflect only this test's activity.
    plat::testing::Reset();
    plat::testing::AddPrinter(kPrinter);
    // The handle becomes the context's printer; the switch reads printer data through it.
    ASSERT_TRUE(plat::PrinterOpen(kPrinter.c_str(), &ctx.printer));
    // Key 8: value-name number (setting 0) -> the value's name.
    const uint32_t name = Add(b, WideText(b, 8, WithNul("VrdUI_SilentModeEnable")));
    // A second name, reached through number 200, lets byOther show that the switch's own number
    // decides which value is read.
    const uint32_t other = Add(b, WideText(b, 8, WithNul("VrdUI_Other")));
    // The two case records are appended before the switch record, so ValueCase(153, name) sits at
    // key8Root - 2. Later tests overwrite that slot to change what 153 names.
    key8Root = Add(b, Switch(b, 0, {ValueCase(kValueNameNumber, name), ValueCase(200, other)}));
    // This is the only Key call, so key 8 is directory entry 0, which later tests edit through
    // directoryKeys[0] and directoryRoots[0].
    Key(b, 8, key8Root);
    // Markers 1 and 2 equal the value-case numbers that lead to them; 3 marks the default.
    one = Add(b, SignedBytes(b, kKey, {1}));
    two = Add(b, SignedBytes(b, kKey, {2}));
    fallback = Add(b, SignedBytes(b, kKey, {3}));
  }
  void TearDown() override {
    plat::PrinterClose(ctx.printer);
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u) << "every block freed on every path";
  }

  // The cases are appended first and the switch record after them, with the value-name number as
  // its param; the returned index is the root to evaluate.
  uint32_t PrinterSwitch(uint16_t number, std::initializer_list<DbNode> cases) {
    return Add(b, Group(b, NodeType::PrinterDataSwitch, number, cases));
  }
  // The default is the last case, the position used when the printer value is unavailable.
  uint32_t StandardSwitch() {
    return PrinterSwitch(kValueNameNumber,
                         {ValueCase(1, one), ValueCase(2, two), DefaultCase(fallback)});
  }
  // The image view is taken again on every call so that edits tests make to b's vectors between
  // evaluations reach the evaluator.
  int32_t Evaluate(uint32_t root, DbNode* leaf) {
    const QueryContext context = ctx.Get();
    const mdb::DbImage image = dbc::ViewOf(b);
    return mdb::EvaluateNode(mdb::QueryEnv{&image, nullptr}, kKey, &context, root, leaf);
  }
  // On a non-OK status the EXPECT already fails; -100 is returned instead of reading a leaf, so no
  // real marker can match.
  int8_t Answer(uint32_t root) {
    DbNode leaf{};
    const int32_t status = Evaluate(root, &leaf);
    EXPECT_EQ(status, MPX_OK);
    return status == MPX_OK ? MarkerOf(b, leaf) : int8_t{-100};
  }

  OwnedImage b;
  ContextHolder ctx;  // no settings and no strings: the switch needs neither
  uint32_t key8Root = 0, one = 0, two = 0, fallback = 0;
};

TEST_F(PrinterDataSwitch, SelectsByTheValueKeyEightNames) {
  const uint32_t root = StandardSwitch();
  plat::testing::SetPrinterDword(kPrinter, kValueName, 1);
  plat::testing::SetPrinterDword(kPrinter, u"VrdUI_Other", 2);
  EXPECT_EQ(Answer(root), 1);
  plat::testing::SetPrinterDword(kPrinter, kValueName, 2);
  EXPECT_EQ(Answer(root), 2);
  // 0xFFFFFFFF matches neither value case, so the default's marker 3 answers.
  plat::testing::SetPrinterDword(kPrinter, kValueName, 0xFFFFFFFFu);
  EXPECT_EQ(Answer(root), 3);
  // A value shorter than four bytes leaves the rest of the selector 0.
  plat::testing::SetPrinterValue(kPrinter, kValueName, std::string("\x02", 1));
  EXPECT_EQ(Answer(root), 2);
  // Another value-name number reads another value.
  const uint32_t byOther = PrinterSwitch(200, {ValueCase(1, one), ValueCase(2, two)});
  // Number 200 maps to VrdUI_Other, which was set to 2, so the leaf for case 2 answers.
  EXPECT_EQ(Answer(byOther), 2);
}

TEST_F(PrinterDataSwitch, UnavailableValueTakesTheLastDefaultCaseOrAnswersOne) {
  const uint32_t root = StandardSwitch();
  const uint32_t defaultFirst =
      PrinterSwitch(kValueNameNumber, {DefaultCase(fallback), ValueCase(1, one)});
  const uint32_t noDefault = PrinterSwitch(kValueNameNumber, {ValueCase(1, one)});
  const uint32_t noCases = PrinterSwitch(kValueNameNumber, {});
  DbNode leaf{};

  // Missing, longer than four bytes, or an access failure: all count as unavailable.
  EXPECT_EQ(Answer(root), 3);
  // With the value missing, a default that is not the last case is not taken, unlike root, whose
  // default is last.
  EXPECT_EQ(Evaluate(defaultFirst, &leaf), MPX_NO_ANSWER);
  EXPECT_EQ(Evaluate(noDefault, &leaf), MPX_NO_ANSWER);
  EXPECT_EQ(Evaluate(noCases, &leaf), MPX_NO_ANSWER);

  // Five bytes is one more than the four-byte limit, so the value counts as unavailable even
  // though it begins with 1.
  plat::testing::SetPrinterValue(kPrinter, kValueName, std::string("\x01\x00\x00\x00\x00", 5));
  EXPECT_EQ(Answer(root), 3);
  EXPECT_EQ(Evaluate(noDefault, &leaf), MPX_NO_ANSWER);

  plat::testing::SetPrinterDword(kPrinter, kValueName, 1);
  plat::testing::FailPrinterRead(5);  // access denied
  EXPECT_EQ(Answer(root), 3);
  EXPECT_EQ(Evaluate(noDefault, &leaf), MPX_NO_ANSWER);
  plat::testing::FailPrinterRead(0);
  // With the value present a default in first position matches like any default.
  EXPECT_EQ(Answer(defaultFirst), 3);
}

TEST_F(PrinterDataSwitch, LastCaseBeyondTheTableIsMalformedWhenTheValueIsMissing) {
  // The first case index is `one` and the count is 9000, so the case run extends past the node
  // table. With the value missing, the evaluator reaches for the last case and reports a database
  // error.
  const uint32_t root = Add(b, MakeNode(NodeType::PrinterDataSwitch, one, kValueNameNumber, 9000));
  DbNode leaf{};
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
}

TEST_F(PrinterDataSwitch, NoHandleAnswersMinusFourEvenWhenADefaultWouldMatch) {
  const uint32_t root = StandardSwitch();
  plat::PrinterClose(ctx.printer);
  ctx.printer = nullptr;
  DbNode leaf{};
  // A context error, even though StandardSwitch's default could otherwise answer an unavailable
  // value.
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_CONTEXT);
  // No read happened, so the handle check comes before any printer access.
  EXPECT_EQ(plat::testing::PrinterReadCount(), 0u);
}

TEST_F(PrinterDataSwitch, KeyEightIsSearchedBeforeTheHandleIsTested) {
  const uint32_t root = StandardSwitch();
  // Entry 0 is key 8, the only key in the directory.
  b.directoryKeys[0] = 9;  // key 8 gone from the directory
  DbNode leaf{};
  EXPECT_EQ(Evaluate(root, &leaf), MPX_KEY_NOT_FOUND);
  void* handle = ctx.printer;
  ctx.printer = nullptr;
  // With key 8 missing, a null handle still gives MPX_KEY_NOT_FOUND, so the directory search runs
  // before the handle is tested.
  EXPECT_EQ(Evaluate(root, &leaf), MPX_KEY_NOT_FOUND);
  ctx.printer = handle;
  b.directoryKeys[0] = 8;
  b.directoryRoots[0] = 100000;  // key 8 present, root beyond the table
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  b.directoryKeys.clear();  // empty directory
  b.directoryRoots.clear();
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
}

TEST_F(PrinterDataSwitch, KeyEightMustNameAStoredWideText) {
  DbNode leaf{};
  // A value-name number key 8 does not map: the nested evaluation answers 1.
  const uint32_t unnamed = PrinterSwitch(77, {DefaultCase(fallback)});
  // Key 8 has no case for 77 and no default, so the nested lookup fails. The outer switch reports
  // a database error despite its own default.
  EXPECT_EQ(Evaluate(unnamed, &leaf), MPX_ERR_DATABASE);
  // Not a WideText, and a name whose run leaves the byte pool.
  const uint32_t bytesName = Add(b, Bytes(b, 8, "VrdUI_SilentModeEnable"));
  // An offset of 0xFFFFF0 with 40 elements lies far past the byte pool.
  const uint32_t outside = Add(b, MakeNode(NodeType::WideText, 0xFFFFF0, 8, 40));
  const uint32_t root = StandardSwitch();
  // Slot key8Root - 2 is key 8's case for 153; it is redirected to the Bytes leaf.
  b.nodes[key8Root - 2] = ValueCase(kValueNameNumber, bytesName);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  b.nodes[key8Root - 2] = ValueCase(kValueNameNumber, outside);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  // Nothing was read from the printer on these paths.
  EXPECT_EQ(plat::testing::PrinterReadCount(), 0u);
}

TEST_F(PrinterDataSwitch, NameStoredWithoutItsNulIsStillTerminated) {
  const uint32_t rawName = Add(b, WideText(b, 8, "VrdUI_SilentModeEnable"));
  b.nodes[key8Root - 2] = ValueCase(kValueNameNumber, rawName);
  plat::testing::SetPrinterDword(kPrinter, kValueName, 2);
  EXPECT_EQ(Answer(StandardSwitch()), 2);
}

TEST_F(PrinterDataSwitch, AllocationFailuresAnswerMinusOneAndLeakNothing) {
  const uint32_t root = StandardSwitch();
  plat::testing::SetPrinterDword(kPrinter, kValueName, 1);
  DbNode leaf{};
  const uint32_t before = plat::testing::AllocationCount();
  ASSERT_EQ(Evaluate(root, &leaf), MPX_OK);
  // Measured once on a successful run; the loop then fails each of those allocations in turn.
  const uint32_t perEvaluation = plat::testing::AllocationCount() - before;
  EXPECT_EQ(perEvaluation, 2u) << "the derived context and the value name";
  for (uint32_t nth = 1; nth <= perEvaluation; ++nth) {
    plat::testing::FailAllocation(nth);
    // Every failing allocation gives the same database error and must leave no live block.
    EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE) << "allocation " << nth;
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u) << "allocation " << nth;
  }
}

TEST_F(PrinterDataSwitch, CyclicKeyEightTreeStopsAtTheDepthLimitWithoutLeaking) {
  // Key 8's root is the switch itself: every level evaluates key 8 again.
  const uint32_t root = StandardSwitch();
  // Key 8's root becomes the switch itself, so resolving the name starts the same switch again at
  // each deeper level.
  b.directoryRoots[0] = root;
  DbNode leaf{};
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  EXPECT_EQ(plat::testing::LiveBlocks(), 0u);
  // The number of allocations is bounded by the depth limit, so nesting stops there rather than
  // continuing.
  EXPECT_LE(plat::testing::AllocationCount(), mdb::kMaxEvalDepth);
}

// ---- LocaleSwitch ------------------------------------------------------------------------------

class LocaleSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::testing::Reset();
    // Markers 1 and 44 mirror the country codes of their cases; 0 marks the default.
    us = Add(b, SignedBytes(b, kKey, {1}));
    uk = Add(b, SignedBytes(b, kKey, {44}));
    other = Add(b, SignedBytes(b, kKey, {0}));
  }
  void TearDown() override { EXPECT_EQ(plat::testing::LiveBlocks(), 0u); }
  uint32_t CountrySwitch(uint16_t tag, std::initializer_list<DbNode> cases) {
    return Add(b, Group(b, NodeType::LocaleSwitch, tag, cases));
  }
  int32_t Evaluate(uint32_t root, DbNode* leaf) {
    const QueryContext context = ctx.Get();
    const mdb::DbImage image = dbc::ViewOf(b);
    return mdb::EvaluateNode(mdb::QueryEnv{&image, nullptr}, kKey, &context, root, leaf);
  }
  OwnedImage b;
  ContextHolder ctx;
  uint32_t us = 0, uk = 0, other = 0;
};

TEST_F(LocaleSwitch, SelectsByTheCountryCode) {
  const uint32_t root =
      CountrySwitch(0x500F, {ValueCase(1, us), ValueCase(44, uk), DefaultCase(other)});
  struct Row {
    const char* country;
    int8_t marker;
  };
  // "044" selects the case for 44, so leading zeros do not matter; "81" matches no value case and
  // takes the default, marker 0.
  for (Row row : {Row{"1", 1}, Row{"44", 44}, Row{"81", 0}, Row{"044", 44}}) {
    plat::testing::SetLocaleCountry(row.country);
    DbNode leaf{};
    ASSERT_EQ(Evaluate(root, &leaf), MPX_OK) << row.country;
    EXPECT_EQ(MarkerOf(b, leaf), row.marker) << row.country;
  }
}

TEST_F(LocaleSwitch, WrongTagOrLocaleFailureIsMinusOneEvenWithADefault) {
  const uint32_t wrongTag = CountrySwitch(0x500E, {DefaultCase(other)});
  const uint32_t root = CountrySwitch(0x500F, {DefaultCase(other)});
  const uint32_t noCases = CountrySwitch(0x500F, {});
  DbNode leaf{};
  EXPECT_EQ(Evaluate(wrongTag, &leaf), MPX_ERR_DATABASE);
  EXPECT_EQ(plat::testing::LocaleCallCount(), 0u) << "the tag is tested first";
  EXPECT_EQ(Evaluate(noCases, &leaf), MPX_NO_ANSWER);

  plat::testing::FailLocale(true);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(noCases, &leaf), MPX_ERR_DATABASE);
  plat::testing::FailLocale(false);
  // The length query succeeds and the read fails.
  plat::testing::FailLocaleCall(2);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_OK);
  // Failing the first allocation in the evaluation is also reported as a database error, not as no
  // answer.
  plat::testing::FailAllocation(1);
  EXPECT_EQ(Evaluate(root, &leaf), MPX_ERR_DATABASE);
}

}  // namespace
