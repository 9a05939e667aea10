// Directory search and typed value fetch on hand-built images.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "fetch.h"
#include "image_building.h"
#include "testing/fault_control.h"

namespace {

using mdb::DbNode;
using mdb::MakeNode;
using mdb::NodeType;
using mdbtest::Add;
using mdbtest::Bytes;
using mdbtest::Computed;
using mdbtest::Int16s;
using mdbtest::Int32s;
using mdbtest::Key;
using mdbtest::OwnedImage;
using mdbtest::SignedBytes;
using mdbtest::UInt16s;
using mdbtest::UnsignedBytes;
using mdbtest::WideText;
using mdbtest::WithNul;

// Fill byte for buffers; any byte still equal to it was not written.
constexpr uint8_t kSentinel = 0xAA;
// Seed for size outputs, so a call that must not write the size can be checked.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Packs each value as a little-endian 32-bit word after truncation to uint32_t, e.g. -1 gives FF
// FF FF FF, 255 gives FF 00 00 00, and -2147483648 gives 00 00 00 80.
std::vector<uint8_t> Le32(std::initializer_list<int64_t> values) {
  std::vector<uint8_t> out(4 * values.size());
  size_t at = 0;
  for (const int64_t v : values) {
    mpx::StoreLe32(&out[at], static_cast<uint32_t>(v));
    at += 4;
  }
  return out;
}

// ---- Directory search ---------------------------------------------------------------------

TEST(DirectorySearch, FindsFirstEqualKeyAndIgnoresUpperBits) {
  OwnedImage b;
  // Two nodes under the same key 0x1001; the search must settle on the first one.
  const uint32_t first = Add(b, Int32s(b, 0x1001, {1}));
  const uint32_t second = Add(b, Int32s(b, 0x1001, {2}));
  // An entry for another key comes first, so the search has to pass a non-matching entry.
  Key(b, 0x2001, second);
  Key(b, 0x1001, first);
  Key(b, 0x1001, second);  // a key written twice: the first entry wins
  const auto& image = dbc::ViewOf(b);

  // Seeded with 99 so a successful search visibly overwrites it.
  uint32_t root = 99;
  DbNode node{};
  ASSERT_EQ(mdb::DirectorySearch(image, 0x1001, &root, &node), MPX_OK);
  EXPECT_EQ(root, first);
  EXPECT_EQ(node.tag, b.nodes[first].tag);
  // Differs from 0x1001 only above the low 16 bits, and still finds the same node.
  ASSERT_EQ(mdb::DirectorySearch(image, 0xABCD1001u, &root, &node), MPX_OK);
  EXPECT_EQ(root, first);
  // No entry exists for 0x0001.
  EXPECT_EQ(mdb::DirectorySearch(image, 0x0001, &root, &node), MPX_KEY_NOT_FOUND);
}

TEST(DirectorySearch, MalformedOrEmptyImagesAnswerMinusOne) {
  // The image has one node, so 0 is the only valid root index; root 1 is reported as
  // MPX_ERR_DATABASE rather than read.
  OwnedImage b;
  Add(b, Int32s(b, 0x0002, {1}));
  Key(b, 0x0002, 1);  // root index equal to the node count
  uint32_t root = 0;
  DbNode node{};
  EXPECT_EQ(mdb::DirectorySearch(dbc::ViewOf(b), 0x0002, &root, &node), MPX_ERR_DATABASE);

  // With the root repaired the image is valid, and each step below removes one part of a fresh
  // view.
  b.directoryRoots[0] = 0;
  mdb::DbImage partial = dbc::ViewOf(b);
  EXPECT_EQ(mdb::DirectorySearch(partial, 0x0002, &root, &node), MPX_OK);
  partial.nodes = nullptr;
  EXPECT_EQ(mdb::DirectorySearch(partial, 0x0002, &root, &node), MPX_ERR_DATABASE);
  partial = dbc::ViewOf(b);
  partial.directoryRoots = nullptr;
  EXPECT_EQ(mdb::DirectorySearch(partial, 0x0002, &root, &node), MPX_ERR_DATABASE);
  partial = dbc::ViewOf(b);
  partial.counts[mdb::kDirectoryCount] = 0;
  EXPECT_EQ(mdb::DirectorySearch(partial, 0x0002, &root, &node), MPX_ERR_DATABASE);
  // A default DbImage has no tables at all.
  EXPECT_EQ(mdb::DirectorySearch(mdb::DbImage{}, 0x0002, &root, &node), MPX_ERR_DATABASE);
}

// ---- Typed value fetch: conversions ----------------------------------------------------------

struct ConversionCase {
  const char* name;
  // Builds the leaf in the image it is given, adding its elements to the matching pool.
  std::function<DbNode(OwnedImage&)> leaf;
  std::vector<uint8_t> expected;
};

class FetchConversion : public ::testing::TestWithParam<ConversionCase> {};

// Each stored type is fetched four ways: size query, one byte short, exact size, and four bytes
// over.
TEST_P(FetchConversion, WritesWidenedLittleEndianElementsAndNothingPast) {
  const ConversionCase& c = GetParam();
  OwnedImage b;
  const DbNode leaf = c.leaf(b);
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  const auto size = static_cast<uint32_t>(c.expected.size());

  uint32_t required = kUntouched;
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, nullptr, &required, leaf), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, size);

  // The four extra sentinel bytes past the answer reveal any overrun.
  std::vector<uint8_t> buffer(size + 4, kSentinel);
  // Skipped for an empty answer, where size - 1 would wrap to 0xFFFFFFFF.
  if (size > 0) {
    required = kUntouched;
    EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, size - 1, buffer.data(), &required, leaf),
              MPX_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, size);
    // A buffer one byte short gets no partial copy.
    EXPECT_EQ(buffer, std::vector<uint8_t>(size + 4, kSentinel)) << "nothing copied on status 2";
  }

  required = kUntouched;
  ASSERT_EQ(mdb::FetchTypedValue(env, nullptr, size, buffer.data(), &required, leaf), MPX_OK);
  EXPECT_EQ(required, size);
  EXPECT_EQ(
      std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
      c.expected);

  // A larger buffer is allowed; the bytes past the answer stay as they were.
  std::fill(buffer.begin(), buffer.end(), kSentinel);
  ASSERT_EQ(mdb::FetchTypedValue(env, nullptr, size + 4, buffer.data(), &required, leaf), MPX_OK);
  EXPECT_EQ(required, size);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end()),
            std::vector<uint8_t>(4, kSentinel));
}

// Signed bytes and int16 are sign-extended to 32 bits, unsigned bytes and uint16 are
// zero-extended, wide text turns each byte into a 16-bit unit (0xE9 becomes E9 00), and plain
// bytes are copied as they are.
const ConversionCase kConversions[] = {
    {"Bytes",
     [](OwnedImage& b) { return Bytes(b, 1, std::string("\x1B(c\0\xFF", 5)); },
     {0x1B, '(', 'c', 0x00, 0xFF}},
    {"Int32Array",
     [](OwnedImage& b) {
       // Written as -2147483647 - 1 because 2147483648 does not fit an int literal.
       return Int32s(b, 1, {0, -1, 2147483647, -2147483647 - 1});
     },
     Le32({0, -1, 2147483647, -2147483648LL})},
    {"SignedBytes",
     [](OwnedImage& b) {
       // -128 widens to 80 FF FF FF.
       return SignedBytes(b, 1, {-1, 127, -128, 24});
     },
     Le32({-1, 127, -128, 24})},
    {"UnsignedBytes",
     [](OwnedImage& b) {
       // 0x80 stays 128 instead of becoming -128.
       return UnsignedBytes(b, 1, {0xFF, 0x7F, 0x80});
     },
     Le32({255, 127, 128})},
    {"Int16Array",
     [](OwnedImage& b) {
       // 0x8000 is read as -32768 and 0xFFFF as -1.
       return Int16s(b, 1, {0x8000, 0x7FFF, 0xFFFF, 9000});
     },
     Le32({-32768, 32767, -1, 9000})},
    {"UInt16Array",
     [](OwnedImage& b) {
       // The same bits as the Int16 case come out as 32768 and 65535.
       return UInt16s(b, 1, {0x8000, 0x7FFF, 0xFFFF, 58420});
     },
     Le32({32768, 32767, 65535, 58420})},
    {"WideTextWithNul",
     [](OwnedImage& b) { return WideText(b, 1, WithNul("1.52")); },
     {'1', 0, '.', 0, '5', 0, '2', 0, 0, 0}},
    {"WideTextHighBytes", [](OwnedImage& b) { return WideText(b, 1, "\xE9x"); }, {0xE9, 0, 'x', 0}},
    {"EmptyLeaf",
     [](OwnedImage& b) {
       b.int32Pool = {5};  // an empty run still needs its pool
       // Zero elements give a zero-byte answer, so the short-buffer step is skipped.
       return Int32s(b, 1, {});
     },
     {}},
};

// Each case's name becomes the instance's test name.
INSTANTIATE_TEST_SUITE_P(AllStoredTypes, FetchConversion, ::testing::ValuesIn(kConversions),
                         [](const auto& tp) { return std::string(tp.param.name); });

// For an empty answer, a null buffer gets MPX_BUFFER_TOO_SMALL with size 0, while a non-null
// buffer of size 0 gets MPX_OK and nothing is written to it.
TEST(Fetch, EmptyAnswerIsSizeTwoWithoutBufferAndZeroWithOne) {
  OwnedImage b;
  // As in EmptyLeaf, the pool must exist even for a zero-length run.
  b.bytePool = {7};
  const DbNode leaf = Bytes(b, 1, "");
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  uint32_t required = kUntouched;
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, nullptr, &required, leaf), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, 0u);
  uint8_t byte = kSentinel;
  required = kUntouched;
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, &byte, &required, leaf), MPX_OK);
  EXPECT_EQ(required, 0u);
  EXPECT_EQ(byte, kSentinel);
}

// ---- Typed value fetch: pool bounds ------------------------------------------------------------

struct BoundsCase {
  const char* name;
  NodeType type;
  uint32_t elementBytes;  // answer bytes per element
  int pool;               // 0 byte pool, 1 int16 pool, 2 int32 pool
};

class FetchBounds : public ::testing::TestWithParam<BoundsCase> {};

// A run ending exactly at the pool's end is copied; one element more fails only when copying,
// so the size query still answers.
TEST_P(FetchBounds, RunEndingAtPoolEndIsValidOneMoreFailsOnlyWhenCopying) {
  const BoundsCase& c = GetParam();
  OwnedImage b;
  // Every pool holds five elements, so each case can place a run exactly at the end.
  b.bytePool = {1, 2, 3, 4, 5};
  b.int16Pool = {1, 2, 3, 4, 5};
  b.int32Pool = {1, 2, 3, 4, 5};
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  std::vector<uint8_t> buffer(64, kSentinel);

  const DbNode fits = MakeNode(c.type, 2, 1, 3);  // elements 2-4 of 5
  uint32_t required = kUntouched;
  ASSERT_EQ(mdb::FetchTypedValue(env, nullptr, 64, buffer.data(), &required, fits), MPX_OK);
  // Three elements, e.g. 3 × 4 = 12 bytes for Int16Array or 3 × 2 = 6 for WideText.
  EXPECT_EQ(required, 3 * c.elementBytes);

  const DbNode past = MakeNode(c.type, 2, 1, 4);  // elements 2-5 of 5
  required = kUntouched;
  // The size is computed from the element count alone, 4 × elementBytes, without checking the run
  // against the pool.
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, nullptr, &required, past), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, 4 * c.elementBytes);

  std::fill(buffer.begin(), buffer.end(), kSentinel);
  required = kUntouched;
  // The bounds failure leaves both the size output and the buffer as they were.
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 64, buffer.data(), &required, past),
            MPX_ERR_DATABASE);
  EXPECT_EQ(required, kUntouched);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, kSentinel)) << "nothing copied partially";

  // An offset beyond the pool, and a huge offset that would wrap around.
  EXPECT_EQ(
      mdb::FetchTypedValue(env, nullptr, 64, buffer.data(), &required, MakeNode(c.type, 6, 1, 0)),
      MPX_ERR_DATABASE);
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 64, buffer.data(), &required,
                                 MakeNode(c.type, 0xFFFFFF, 1, 2)),
            MPX_ERR_DATABASE);

  // The pool absent.
  mdb::DbImage absent = dbc::ViewOf(b);
  // Removes only the pool this case reads from.
  if (c.pool == 0) absent.bytePool = nullptr;
  if (c.pool == 1) absent.int16Pool = nullptr;
  if (c.pool == 2) absent.int32Pool = nullptr;
  const mdb::QueryEnv absentEnv{&absent, nullptr};
  // With its pool missing, a copy fails, but the size query on the next line still answers.
  EXPECT_EQ(mdb::FetchTypedValue(absentEnv, nullptr, 64, buffer.data(), &required, fits),
            MPX_ERR_DATABASE);
  EXPECT_EQ(mdb::FetchTypedValue(absentEnv, nullptr, 0, nullptr, &required, fits),
            MPX_BUFFER_TOO_SMALL);
}

// Byte-pool types differ in answer width: Bytes 1, WideText 2, and SignedBytes or UnsignedBytes 4
// per element.
INSTANTIATE_TEST_SUITE_P(EveryPool, FetchBounds,
                         ::testing::Values(BoundsCase{"Bytes", NodeType::Bytes, 1, 0},
                                           BoundsCase{"SignedBytes", NodeType::SignedBytes, 4, 0},
                                           BoundsCase{"UnsignedBytes", NodeType::UnsignedBytes, 4,
                                                      0},
                                           BoundsCase{"WideText", NodeType::WideText, 2, 0},
                                           BoundsCase{"Int16Array", NodeType::Int16Array, 4, 1},
                                           BoundsCase{"UInt16Array", NodeType::UInt16Array, 4, 1},
                                           BoundsCase{"Int32Array", NodeType::Int32Array, 4, 2}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- Typed value fetch: rejected leaves, computed leaves, arguments ---------------------------

TEST(Fetch, NonLeafTypesAreRejectedBeforeAnythingIsWritten) {
  OwnedImage b;
  b.bytePool = {1, 2, 3};
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  // Every listed code is outside the accepted leaf types; 1 to 7 and 18 are left out of the list.
  for (uint32_t type :
       {0u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 19u, 20u, 21u, 22u, 255u}) {
    // type << 24 places the code in the top byte of the node's first word.
    const DbNode node{type << 24, 0x00010001u};
    uint32_t required = kUntouched;
    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    // The type is rejected on the size query as well as the copy.
    EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, nullptr, &required, node), MPX_ERR_DATABASE)
        << "type " << type;
    EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 16, buffer, &required, node), MPX_ERR_DATABASE)
        << "type " << type;
    EXPECT_EQ(required, kUntouched) << "type " << type;
    EXPECT_EQ(buffer[0], kSentinel);
  }
}

// A computed leaf whose sub-code is 0, 8 or 0xFFFF reports size 0 on a size query, then
// MPX_NO_ANSWER on a copy, with the size left untouched.
TEST(Fetch, ComputedSubCodeOutsideOneToSevenIsSizeZeroThenNoAnswer) {
  OwnedImage b;
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  for (uint16_t subCode : {uint16_t{0}, uint16_t{8}, uint16_t{0xFFFF}}) {
    const DbNode leaf = Computed(1, subCode);
    uint32_t required = kUntouched;
    EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 0, nullptr, &required, leaf),
              MPX_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, 0u);
    uint8_t buffer[8] = {};
    required = kUntouched;
    EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, sizeof buffer, buffer, &required, leaf),
              MPX_NO_ANSWER);
    EXPECT_EQ(required, kUntouched);
  }
}

// A null size output is rejected with MPX_ERR_DATABASE even though the 4-byte buffer fits the
// one-element answer, and nothing is copied.
TEST(Fetch, MissingSizeOutputIsAnError) {
  OwnedImage b;
  const DbNode leaf = Int32s(b, 1, {5});
  const mdb::DbImage image = dbc::ViewOf(b);
  const mdb::QueryEnv env{&image, nullptr};
  uint8_t buffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(mdb::FetchTypedValue(env, nullptr, 4, buffer, nullptr, leaf), MPX_ERR_DATABASE);
  EXPECT_EQ(buffer[0], kSentinel);
}

}  // namespace
