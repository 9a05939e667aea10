// Command-sequence keys: parts evaluated for key 20488 from the listed nodes, absent parts
// skipped, sized in a first pass and joined in a second.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "drv_lists.h"
#include "image_building.h"
#include "testing/fault_control.h"

namespace {

using mdbtest::Add;
using mdbtest::Bytes;
using mdbtest::Computed;
using mdbtest::Key;
using mdbtest::List;
using mdbtest::OwnedImage;
using mdbtest::SwitchLeaves;

constexpr uint16_t kFragments = 0x5008;
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// A stored part's bytes are copied into the answer exactly as given here.
const std::vector<uint8_t> kBandStart = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};
const std::vector<uint8_t> kJobLeadIn = {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F};

// Concatenates the pieces in the order listed, so an expected answer reads in the same order as
// the node list it checks.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The expected time-setting command is a 7-byte header followed by four text lines. With 14 digits
// the text is 9 + 19 + 23 + 7 = 58 bytes, so the command is 65 bytes.
std::vector<uint8_t> TimeCommand(const std::string& digits) {
  const std::string lines = "QXLSTART\nControlMode=Common\nSetTime=" + digits + "\nQXLEND\n";
  return Join({{0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F}, {lines.begin(), lines.end()}});
}

// There are 95 zeroed settings, so a setting no case names is 0. `at` throws on an index of 95 or
// more, which stops a case from quietly writing past the vector.
std::vector<int32_t> Settings(std::initializer_list<std::pair<uint32_t, int32_t>> values) {
  std::vector<int32_t> settings(95, 0);
  for (const auto& [index, value] : values) settings.at(index) = value;
  return settings;
}

class CommandSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the fault-control counters so that allocation counts and forced failures in a test
    // start from this fixture.
    plat::testing::Reset();
    // The tests expect the digits 20020208090503 from this clock. The third field does not appear
    // in them.
    plat::testing::SetClock({2002, 2, 5, 8, 9, 5, 3, 0});
    // `Add` returns the node's index, and the `List` calls below refer to nodes by that index.
    const uint32_t bandStart = Add(db_, Bytes(db_, kFragments, kBandStart));
    const uint32_t jobLeadIn = Add(db_, Bytes(db_, kFragments, kJobLeadIn));
    const uint32_t time = Add(db_, Computed(kFragments, 5));
    const uint32_t pageFormat = Add(db_, Computed(kFragments, 1));
    // Option flags only with setting 82 = 1; absent otherwise.
    const uint32_t optionFlags = Add(db_, SwitchLeaves(db_, 82, {{1, Computed(kFragments, 6)}}));
    // A leaf of another key: never a part.
    const uint32_t otherKey = Add(db_, Bytes(db_, 0x1234, {0x55}));
    // A switch on a setting no context has: -3.
    const uint32_t broken = Add(db_, SwitchLeaves(db_, 200, {{0, Bytes(db_, kFragments, {0x66})}}));

    // The node-index list takes entries in the order of these calls, so key 4121 owns entries 0-3.
    // The failure cases depend on that layout.
    List(db_, 4121, {bandStart, otherKey, pageFormat, bandStart});
    List(db_, 4120, {time, jobLeadIn, optionFlags});
    List(db_, 4122, {bandStart, broken});
    List(db_, 4123, {otherKey, optionFlags});  // absent parts only
    List(db_, 4124, {bandStart});
    List(db_, 4124, {jobLeadIn});  // the first entry of a key wins
    List(db_, 4125, {});
    // The view is taken only after every node and list exists. A test that copies or edits the
    // image must take a fresh view before querying.
    image_ = dbc::ViewOf(db_);
  }
  // Every block a query allocates must be freed by the time the test ends, whether the query
  // failed or not.
  void TearDown() override { EXPECT_EQ(plat::testing::LiveBlocks(), 0u); }

  int32_t Query(uint32_t key, const std::vector<int32_t>& settings, uint32_t bufferSize,
                void* buffer, uint32_t* requiredSize) {
    return mdbtest::DrvQuery(env_, key, settings, bufferSize, buffer, requiredSize);
  }

  // Size query, then a buffer of exactly that size.
  std::vector<uint8_t> Answer(uint32_t key, const std::vector<int32_t>& settings) {
    // The sentinel shows whether the query wrote `requiredSize` at all.
    uint32_t total = kSentinel;
    EXPECT_EQ(Query(key, settings, 0, nullptr, &total), MPX_BUFFER_TOO_SMALL);
    // The 0xEE fill makes any byte the query failed to write visible in the comparison.
    std::vector<uint8_t> buffer(total, 0xEE);
    uint32_t written = kSentinel;
    EXPECT_EQ(Query(key, settings, total, buffer.data(), &written), MPX_OK);
    // For these keys, success also reports the written length in `requiredSize`.
    EXPECT_EQ(written, total);
    return buffer;
  }

  OwnedImage db_;
  mdb::DbImage image_{};
  // `env_` keeps a pointer to `image_`, so reassigning `image_` in a test changes what every later
  // `Query` reads.
  mdb::QueryEnv env_{&image_, nullptr};
};

TEST_F(CommandSequenceTest, PartsAreJoinedInOrderWithoutSeparators) {
  const auto time = TimeCommand("20020208090503");
  // Setting 82 is 0 here, so the option-flags part is absent and only two parts are joined.
  EXPECT_EQ(Answer(4120, Settings({})), Join({time, kJobLeadIn}));
  const auto withFlags = Answer(4120, Settings({{82, 1}, {79, 1 << 23}, {80, 3}}));
  EXPECT_EQ(withFlags,
            Join({time,
                  kJobLeadIn,
                  {0x1B, 0x28, 0x24, 0x07, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01}}));
  // The page-format command of 100 x 150 mm between two stored parts; the leaf of another
  // key is no part.
  const std::vector<uint8_t> pageFormat = {
      0x1B, 0x28, 0x70, 0x2E, 0x00, 0x01, 0x50, 0x00, 0x00, 0x00, 0xDD, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
      0x46, 0x00, 0x00, 0x08, 0x9A, 0x00, 0x00, 0x0D, 0x1B, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x3B, 0x00, 0x00, 0x0D, 0xD8};
  EXPECT_EQ(Answer(4121, Settings({{29, 10000}, {30, 15000}})),
            Join({kBandStart, pageFormat, kBandStart}));
  // Key 4124 has two list entries, and only the first one, `bandStart`, is answered.
  EXPECT_EQ(Answer(4124, Settings({})), kBandStart);
}

TEST_F(CommandSequenceTest, SizeProtocol) {
  const auto settings = Settings({});
  // 65 bytes of time command plus the 7-byte job lead-in from key 4120 with setting 82 = 0.
  const uint32_t total = 65 + 7;
  // One byte short: the total, nothing copied.
  std::vector<uint8_t> buffer(total + 8, 0xEE);
  uint32_t required = kSentinel;
  EXPECT_EQ(Query(4120, settings, total - 1, buffer.data(), &required), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, total);
  // A too-small buffer must stay untouched, including its 8 spare bytes.
  EXPECT_EQ(buffer, std::vector<uint8_t>(total + 8, 0xEE));
  // A null buffer is a size query whatever bufferSize claims.
  required = kSentinel;
  EXPECT_EQ(Query(4120, settings, 100000, nullptr, &required), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, total);
  // A larger buffer: the bytes past the answer stay.
  required = kSentinel;
  EXPECT_EQ(Query(4120, settings, total + 8, buffer.data(), &required), MPX_OK);
  EXPECT_EQ(required, total);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + total, buffer.end()),
            std::vector<uint8_t>(8, 0xEE));
}

TEST_F(CommandSequenceTest, ComputedPartsAreOnlySizedInTheFirstPass) {
  // A clock the time-setting command cannot show: sizing still works, filling fails.
  plat::testing::SetClock({10000, 1, 0, 1, 0, 0, 0, 0});
  uint32_t required = kSentinel;
  EXPECT_EQ(Query(4120, Settings({}), 0, nullptr, &required), MPX_BUFFER_TOO_SMALL);
  // The size is still 72 because the first pass sizes the computed time part without producing its
  // digits.
  EXPECT_EQ(required, 72u);
  std::vector<uint8_t> buffer(72, 0xEE);
  required = kSentinel;
  EXPECT_EQ(Query(4120, Settings({}), 72, buffer.data(), &required), MPX_ERR_DATABASE);
  // A failed fill leaves `requiredSize` as the caller set it.
  EXPECT_EQ(required, kSentinel);
}

TEST_F(CommandSequenceTest, NoPresentPartIsAnEmptyAnswer) {
  // Key 4123's parts are both absent (a leaf of another key, and option flags with setting 82 =
  // 0), and key 4125 lists nothing. Both give zero bytes.
  for (uint32_t key : {4123u, 4125u}) {
    uint8_t byte = 0xEE;
    uint32_t required = kSentinel;
    // A one-byte buffer is already big enough for an empty answer, so the call succeeds and the
    // byte is untouched.
    EXPECT_EQ(Query(key, Settings({}), 1, &byte, &required), MPX_OK) << key;
    EXPECT_EQ(required, 0u);
    EXPECT_EQ(byte, 0xEE);
    required = kSentinel;
    // With a null buffer, even an empty answer is reported as a size query.
    EXPECT_EQ(Query(key, Settings({}), 0, nullptr, &required), MPX_BUFFER_TOO_SMALL) << key;
    EXPECT_EQ(required, 0u);
  }
}

TEST_F(CommandSequenceTest, FailuresAndTheirStatuses) {
  const struct {
    const char* what;
    void (*spoilSource)(OwnedImage&);
    void (*spoil)(mdb::DbImage&);
    uint32_t key;
    int32_t status;
  } cases[] = {
      {"a part failing to evaluate", nullptr, nullptr, 4122, MPX_ERR_SETTINGS},
      {"a node index past the nodes",
       [](OwnedImage& db) { db.nodeIndexList[1] = static_cast<uint32_t>(db.nodes.size()); },
       nullptr, 4121, MPX_ERR_DATABASE},
      // Key 4121's parts are entries 0-3 of the node-index list.
      {"a list running past the node-index list", nullptr,
       [](mdb::DbImage& i) { i.counts[mdb::kNodeIndexCount] = 3; }, 4121, MPX_ERR_DATABASE},
      {"a key the list table does not hold", nullptr,
       [](mdb::DbImage& i) { i.counts[mdb::kListKeyCount] = 2; }, 4123, MPX_NO_ANSWER},
      {"no list table", nullptr, [](mdb::DbImage& i) { i.listStarts = nullptr; }, 4120,
       MPX_NO_ANSWER},
      {"no node-index list", nullptr, [](mdb::DbImage& i) { i.nodeIndexList = nullptr; }, 4120,
       MPX_NO_ANSWER},
      {"no node table", nullptr, [](mdb::DbImage& i) { i.nodes = nullptr; }, 4120, MPX_NO_ANSWER},
      // A stored part whose bytes lie outside the pool: the first pass sizes it, the second
      // refuses to copy it.
      {"a part outside its pool", nullptr, [](mdb::DbImage& i) { i.counts[mdb::kByteCount] = 3; },
       4124, MPX_ERR_DATABASE},
  };
  // Each case works on its own copy of the image, so a spoiled node index does not carry over into
  // later cases.
  for (const auto& c : cases) {
    OwnedImage db = db_;
    if (c.spoilSource != nullptr) c.spoilSource(db);
    // The view is rebuilt from the copy after the source edits and before the view edits, so both
    // kinds of damage reach the query.
    image_ = dbc::ViewOf(db);
    if (c.spoil != nullptr) c.spoil(image_);
    std::vector<uint8_t> buffer(256, 0xEE);
    uint32_t required = kSentinel;
    EXPECT_EQ(Query(c.key, Settings({}), 256, buffer.data(), &required), c.status) << c.what;
    // None of these failures may report a size.
    EXPECT_EQ(required, kSentinel) << c.what;
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u) << c.what;
  }
}

TEST_F(CommandSequenceTest, AFailedAllocationIsReported) {
  std::vector<uint8_t> buffer(256, 0xEE);
  uint32_t required = kSentinel;
  // The first, successful run counts how many allocations one query of key 4121 makes.
  ASSERT_EQ(Query(4121, Settings({}), 256, buffer.data(), &required), MPX_OK);
  const uint32_t allocations = plat::testing::AllocationCount();
  ASSERT_GT(allocations, 0u);
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    // Resetting before each run restarts the allocation count, so `FailAllocation(nth)` hits the
    // nth allocation of this query alone.
    plat::testing::Reset();
    plat::testing::FailAllocation(nth);
    required = kSentinel;
    // Whichever allocation fails, the query reports `MPX_ERR_DATABASE`, leaves `requiredSize`
    // alone and frees everything it had taken.
    EXPECT_EQ(Query(4121, Settings({}), 256, buffer.data(), &required), MPX_ERR_DATABASE) << nth;
    EXPECT_EQ(required, kSentinel);
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u) << nth;
  }
}

}  // namespace
