// The entry-point frame on a hand-built image: context and key-range checks, the printer
// opened by name and closed again, statuses passed through, and concurrent callers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "entry.h"
#include "image_building.h"
#include "testing/fault_control.h"

namespace {

using mdb::Category;
using mdb::NodeType;
using mdbtest::Add;
using mdbtest::ContextHolder;
using mdbtest::DefaultCase;
using mdbtest::Group;
using mdbtest::Int32s;
using mdbtest::Key;
using mdbtest::OwnedImage;
using mdbtest::StringCase;
using mdbtest::Switch;
using mdbtest::ValueCase;
using mdbtest::WideText;
using mdbtest::WithNul;

// Sentinel preloaded into size outputs. Finding it unchanged after a call shows that RunQuery
// never wrote the size.
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint16_t kPrinterKey = 0x0003;  // answers from a printer-data value
constexpr uint16_t kSettingKey = 0x0004;  // switches on setting 0
constexpr uint16_t kStringKey = 0x0005;   // switches on context string 0
// The only printer the fake platform knows. SetUp registers it before each test.
const std::u16string kPrinter = u"Desk";

// One Int32Array leaf per key, holding the key itself, plus the three state-dependent keys.
struct FrameImage {
  // Tables the constructor appends nodes and directory keys to. The view reads them afterwards.
  OwnedImage b;
  mdb::DbImage view;  // of b, once it is built
  FrameImage() {
    // Each listed key answers with its own number, so the value returned shows which key was
    // reached. The list covers the first and last key the range tests accept in several
    // categories, plus 0x5008, which every category rejects.
    for (uint16_t key : {uint16_t{0x0FFF}, uint16_t{0x1001}, uint16_t{0x1FFF}, uint16_t{0x2001},
                         uint16_t{0x3001}, uint16_t{0x4001}, uint16_t{0x6001}, uint16_t{0x6FFF},
                         uint16_t{0x5008}, uint16_t{0x2FFF}}) {
      Key(b, key, Add(b, Int32s(b, key, {key})));
    }
    // Key 2 answers the wide text "1.52" plus its terminator: five UTF-16 units, or the 10 bytes
    // that SizeProtocolThroughTheFrame expects.
    Key(b, 0x0002, Add(b, WideText(b, 0x0002, WithNul("1.52"))));

    const uint32_t name = Add(b, WideText(b, 8, WithNul("VrdUI_SilentModeEnable")));
    // Key 8 switches on setting 0. Its case for 153 leads to the wide-text value name that SetUp
    // also stores on the printer.
    Key(b, 8, Add(b, Switch(b, 0, {ValueCase(153, name)})));
    const uint32_t on = Add(b, Int32s(b, kPrinterKey, {1}));
    const uint32_t off = Add(b, Int32s(b, kPrinterKey, {0}));
    // The printer-data switch takes 153 as its parameter. Case 1 leads to the leaf holding 1, and
    // any other value falls to the default leaf holding 0. SetUp stores 1, so a working printer
    // lookup answers 1.
    Key(b, kPrinterKey,
        Add(b, Group(b, NodeType::PrinterDataSwitch, 153, {ValueCase(1, on), DefaultCase(off)})));

    const uint32_t seven = Add(b, Int32s(b, kSettingKey, {7}));
    // Even with only a default case, the switch still reads setting 0, so a context without
    // settings fails on this key.
    Key(b, kSettingKey, Add(b, Switch(b, 0, {DefaultCase(seven)})));
    const uint32_t text = Add(b, Int32s(b, kStringKey, {9}));
    // The only string case is "x". Context string "y" therefore matches nothing and gives no
    // answer.
    Key(b, kStringKey, Add(b, Group(b, NodeType::StringSwitch, 0, {StringCase(b, "x", text)})));
    // The view is taken only after every node is added, so it covers the whole image.
    view = dbc::ViewOf(b);
  }
};

struct Result {
  int32_t status;
  uint32_t size;
  // Query copies the first four bytes of a zeroed 64-byte buffer into this field, so for answers
  // that are not Int32Array it holds raw bytes or zero.
  int32_t value;  // the first element of an Int32Array answer
};

class EntryFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset clears earlier printers, failure injections and counters. Then the one printer
    // gets a stored value of 1 under the name key 8 leads to.
    plat::testing::Reset();
    plat::testing::AddPrinter(kPrinter);
    plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 1);
    env = mdb::QueryEnv{&image.view, nullptr};
  }
  void TearDown() override {
    // Only handles the test opened itself may stay open. Any handle RunQuery opened must be closed
    // before it returns.
    EXPECT_EQ(plat::testing::OpenPrinterHandles(), openedByTest);
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u);
  }
  // The context is rebuilt from the holder on each call, so later edits to the holder show up in
  // the next query.
  Result Query(Category category, uint32_t key, const ContextHolder& holder) {
    const QueryContext context = holder.Get();
    Result r{0, kUntouched, 0};
    uint8_t buffer[64];
    std::memset(buffer, 0, sizeof buffer);
    r.status = mdb::RunQuery(env, category, key, &context, sizeof buffer, buffer, &r.size);
    std::memcpy(&r.value, buffer, sizeof r.value);
    return r;
  }

  FrameImage image;
  mdb::QueryEnv env{};
  ContextHolder ctx;
  // Set by tests that open the printer themselves, so TearDown allows for that handle.
  uint32_t openedByTest = 0;
};

// A null context fails even for keys no category accepts, such as 0x0000 and 0xFFFFFFFF. The
// context check therefore comes before the range check, and the size is never written.
TEST_F(EntryFrame, NullContextIsMinusFourBeforeTheKeyTest) {
  for (Category category :
       {Category::Root, Category::Drv, Category::LM, Category::Mnt, Category::PA, Category::SM}) {
    for (uint32_t key : {0x0000u, 0x0002u, 0x5008u, 0xFFFFFFFFu}) {
      uint32_t size = kUntouched;
      EXPECT_EQ(mdb::RunQuery(env, category, key, nullptr, 0, nullptr, &size), MPX_ERR_CONTEXT);
      EXPECT_EQ(size, kUntouched);
    }
  }
}

struct RangeRow {
  Category category;
  uint32_t key;
  bool accepted;
};

// Runs each RangeRow with the EntryFrame setup and a context naming the registered printer.
class KeyRange : public EntryFrame, public ::testing::WithParamInterface<RangeRow> {};

// A key outside the export's range answers 1 without touching the database or the printer;
// an accepted key answers its own value (the upper 16 bits of the argument ignored).
TEST_P(KeyRange, AcceptsOnlyTheCategorysKeys) {
  const RangeRow row = GetParam();
  ctx.printerName = kPrinter.c_str();
  const Result r = Query(row.category, row.key, ctx);
  // A rejected key must leave the size unwritten and never open the printer, so the range check
  // comes before both.
  if (!row.accepted) {
    EXPECT_EQ(r.status, MPX_NO_ANSWER);
    EXPECT_EQ(r.size, kUntouched);
    EXPECT_EQ(plat::testing::PrinterOpenCount(), 0u);
    return;
  }
  // Only the low 16 bits select the key. For example, 0x00010FFF under Root answers 0x0FFF, and
  // 0xFFFF6001 under SM answers 0x6001.
  const auto key16 = static_cast<int32_t>(row.key & 0xFFFFu);
  // Root accepts key 1, but the image has no directory entry for it, so the answer is
  // key-not-found rather than no-answer.
  if (key16 == 0x0001) {
    EXPECT_EQ(r.status, MPX_KEY_NOT_FOUND);
    EXPECT_EQ(r.size, kUntouched);
  } else {
    ASSERT_EQ(r.status, MPX_OK);
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(r.value, key16);
  }
  // Every accepted key opens the named printer once, even one whose tree never reads printer data.
  EXPECT_EQ(plat::testing::PrinterOpenCount(), 1u) << "opened by name";
}

// Each category is probed around its edges. For example, Root accepts 0x0001 to 0x0FFF and rejects
// 0x0000 and 0x1001. Drv accepts 0x1001 to 0x1FFF and rejects 0x1000, 0x0FFF and 0x2001. SM
// accepts 0x6001 to 0x6FFF. Key 0x5008 is rejected by every category.
INSTANTIATE_TEST_SUITE_P(
    Edges, KeyRange,
    ::testing::Values(
        RangeRow{Category::Root, 0x0000, false}, RangeRow{Category::Root, 0x0001, true},
        RangeRow{Category::Root, 0x0FFF, true}, RangeRow{Category::Root, 0x1001, false},
        RangeRow{Category::Root, 0x2001, false}, RangeRow{Category::Root, 0x5008, false},
        RangeRow{Category::Root, 0x00010FFF, true}, RangeRow{Category::Drv, 0x1000, false},
        RangeRow{Category::Drv, 0x1001, true}, RangeRow{Category::Drv, 0x00011001, true},
        RangeRow{Category::Drv, 0x1FFF, true}, RangeRow{Category::Drv, 0x2001, false},
        RangeRow{Category::Drv, 0x5008, false}, RangeRow{Category::Drv, 0x0FFF, false},
        RangeRow{Category::LM, 0x2000, false}, RangeRow{Category::LM, 0x2001, true},
        RangeRow{Category::LM, 0x2FFF, true}, RangeRow{Category::LM, 0x3001, false},
        RangeRow{Category::LM, 0x5008, false}, RangeRow{Category::Mnt, 0x3001, true},
        RangeRow{Category::Mnt, 0x0FFF, false}, RangeRow{Category::Mnt, 0x5008, false},
        RangeRow{Category::PA, 0x4001, true}, RangeRow{Category::PA, 0x4000, false},
        RangeRow{Category::PA, 0x5008, false}, RangeRow{Category::SM, 0x6000, false},
        RangeRow{Category::SM, 0x6001, true}, RangeRow{Category::SM, 0x6FFF, true},
        RangeRow{Category::SM, 0x7001, false}, RangeRow{Category::SM, 0x5008, false},
        RangeRow{Category::SM, 0xFFFF6001, true}));

TEST_F(EntryFrame, CallersHandleIsUsedAndNeverClosed) {
  ASSERT_TRUE(plat::PrinterOpen(kPrinter.c_str(), &ctx.printer));
  openedByTest = 1;
  // This name is not registered. The printer key can answer 1 only if RunQuery uses the caller's
  // handle and ignores the name.
  ctx.printerName = u"Some other printer";
  const Result r = Query(Category::Root, kPrinterKey, ctx);
  ASSERT_EQ(r.status, MPX_OK);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(plat::testing::PrinterOpenCount(), 1u) << "only the test's own open";
  EXPECT_EQ(plat::testing::OpenPrinterHandles(), 1u);
  // The handle still works after the call.
  EXPECT_EQ(Query(Category::Root, kPrinterKey, ctx).value, 1);
  // The test closes its own handle and then clears the allowance, so TearDown still checks that
  // nothing else stays open.
  plat::PrinterClose(ctx.printer);
  openedByTest = 0;
}

TEST_F(EntryFrame, NameOnlyOpensThePrinterAndClosesIt) {
  ctx.printerName = kPrinter.c_str();
  const Result r = Query(Category::Root, kPrinterKey, ctx);
  ASSERT_EQ(r.status, MPX_OK);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(plat::testing::PrinterOpenCount(), 1u);
  EXPECT_EQ(plat::testing::OpenPrinterHandles(), 0u);
  // Value 2 matches no case. Getting the default 0 on the next call shows that each call reopens
  // the printer and rereads the value rather than reusing the first answer.
  plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 2);
  EXPECT_EQ(Query(Category::Root, kPrinterKey, ctx).value, 0);  // the default case
}

TEST_F(EntryFrame, WithoutAPrinterOnlyPrinterKeysFail) {
  struct Setup {
    const char16_t* name;
    bool failOpen;
  };
  // Covers three ways to lack a printer: no name, a name the platform does not know, and a known
  // name whose open is made to fail.
  for (Setup s :
       {Setup{nullptr, false}, Setup{u"No such printer", false}, Setup{kPrinter.c_str(), true}}) {
    plat::testing::FailPrinterOpen(s.failOpen);
    ctx.printerName = s.name;
    // Only the printer-data key needs the printer, so only it reports the context error.
    EXPECT_EQ(Query(Category::Root, kPrinterKey, ctx).status, MPX_ERR_CONTEXT);
    const Result other = Query(Category::Root, 0x0FFF, ctx);
    EXPECT_EQ(other.status, MPX_OK);
    EXPECT_EQ(other.value, 0x0FFF);
    EXPECT_EQ(plat::testing::OpenPrinterHandles(), 0u);
  }
  // Turns the injected open failure back off, leaving the fake platform as SetUp set it.
  plat::testing::FailPrinterOpen(false);
}

TEST_F(EntryFrame, StatusesOfTheTreeAndTheFetchPassThrough) {
  // The holder starts with no settings and no strings. The setting switch and the string case
  // report these as MPX_ERR_SETTINGS and MPX_ERR_STRINGS.
  EXPECT_EQ(Query(Category::Root, kSettingKey, ctx).status, MPX_ERR_SETTINGS);
  EXPECT_EQ(Query(Category::Root, kStringKey, ctx).status, MPX_ERR_STRINGS);
  ctx.settings = {0};
  ctx.strings = {"y"};
  EXPECT_EQ(Query(Category::Root, kSettingKey, ctx).value, 7);
  const Result noMatch = Query(Category::Root, kStringKey, ctx);
  // A string switch that matches nothing passes the evaluator's no-answer status through and
  // leaves the size unwritten.
  EXPECT_EQ(noMatch.status, MPX_NO_ANSWER);
  EXPECT_EQ(noMatch.size, kUntouched);
}

// The caller learns the needed size from a failed call. A null buffer, or one byte too few, gives
// buffer-too-small with size 10, and the short buffer is left untouched. Exactly 10 bytes
// succeeds.
TEST_F(EntryFrame, SizeProtocolThroughTheFrame) {
  const QueryContext context = ctx.Get();
  uint32_t size = kUntouched;
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, 0x0002, &context, 0, nullptr, &size),
            MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10u);
  uint8_t buffer[10];
  std::memset(buffer, 0x55, sizeof buffer);
  size = kUntouched;
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, 0x0002, &context, 9, buffer, &size),
            MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buffer[0], 0x55);
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, 0x0002, &context, 10, buffer, &size), MPX_OK);
  // The UTF-16 text "1.52" and its terminator, laid out two bytes per unit with the low byte
  // first.
  const uint8_t expected[] = {'1', 0, '.', 0, '5', 0, '2', 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
}

TEST_F(EntryFrame, MissingSizeOutputIsAnErrorAfterTheRangeTest) {
  ctx.printerName = kPrinter.c_str();
  const QueryContext context = ctx.Get();
  uint8_t buffer[16];
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, 0x0002, &context, 16, buffer, nullptr),
            MPX_ERR_DATABASE);
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, 0x1001, &context, 16, buffer, nullptr),
            MPX_NO_ANSWER);
  EXPECT_EQ(plat::testing::PrinterOpenCount(), 0u);
}

TEST_F(EntryFrame, CallersContextIsNeverWritten) {
  ctx.printerName = kPrinter.c_str();
  ctx.settings = {1, 2};
  ctx.strings = {"x"};
  const QueryContext context = ctx.Get();
  QueryContext copy;
  // A byte copy is taken so that any write through the const context pointer would show as a
  // difference afterwards.
  std::memcpy(&copy, &context, sizeof copy);
  uint32_t size = 0;
  uint8_t buffer[16];
  EXPECT_EQ(mdb::RunQuery(env, Category::Root, kPrinterKey, &context, 16, buffer, &size), MPX_OK);
  EXPECT_EQ(std::memcmp(&copy, &context, sizeof copy), 0);
  EXPECT_EQ(ctx.settings, (std::vector<int32_t>{1, 2}));
}

TEST_F(EntryFrame, ConcurrentCallersGetTheSameAnswers) {
  struct Ask {
    Category category;
    uint16_t key;
  };
  // The questions mix wide text, printer data, another category, an SM key, a setting switch and
  // the not-found key 1. Each path's status and size can then be compared.
  const Ask asks[] = {{Category::Root, 0x0002},      {Category::Root, kPrinterKey},
                      {Category::Drv, 0x1001},       {Category::SM, 0x6FFF},
                      {Category::Root, kSettingKey}, {Category::Root, 0x0001}};
  ctx.printerName = kPrinter.c_str();
  ctx.settings = {3};
  std::vector<Result> expected;
  // Expected answers come from one thread first. Threads compare status, size and first value
  // against them.
  for (const Ask& a : asks) expected.push_back(Query(a.category, a.key, ctx));

  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  // Each thread counts only in its own slot, so the counters need no locking.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < std::size(asks); ++i) {
          const Result r = Query(asks[i].category, asks[i].key, ctx);
          if (r.status != expected[i].status || r.size != expected[i].size ||
              r.value != expected[i].value) {
            ++mismatches[static_cast<size_t>(t)];
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
}

}  // namespace
