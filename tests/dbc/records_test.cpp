// Paper records: what a record becomes in the answers, and every problem a record can have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order.h"
#include "dbc_test_util.h"

namespace {

using dbc::OwnedImage;
using dbc_test::Answer;
using dbc_test::Compile;
using dbc_test::Le32;
using dbc_test::Query;
using dbc_test::QueryCategory;

// The names paper records answer through, on one line so record lines start at line 2.
const std::string kPaperNames =
    "setting paper_size = 28 setting margin_mode = 52 setting borderless_mode = 81 "
    "key printable_area = 4097 key printable_offsets = 4098 key paper_dimensions = 4099 "
    "key user_printable_area = 4100 key printable_sizes = 4112 key paper_sizes = 4113 "
    "key paper_length_dots = 4147 key bleed_area = 4176 key borderless_sizes = 4180 "
    "key paper_identifier = 20494 key command_fragments = 0x5008\n";

struct RecordError {
  const char* name;
  std::string source;
  std::string messages;
};

const RecordError kRecordErrors[] = {
    {"TwoRecordsForOneValue",
     kPaperNames + "papers paper {\n  paper a4 = 9 { size 21000 x 29700  identifier 1  item 2 }\n"
                   "  paper other = 9 { size 100 x 100  identifier 3  item 4 }\n}\n",
     "t.mdb:4:3: error: paper 'other' has the value 9 of paper 'a4' at t.mdb:3:3\n"},
    {"PrintableAreaLargerThanThePaper",
     kPaperNames + "papers paper {\n  paper a4 = 9 {\n    size 21000 x 29700\n"
                   "    printable 20800 x 28900 at 300, 340\n    identifier 1  item 2\n  }\n}\n",
     "t.mdb:5:15: error: the printable area 20800 x 28900 at 300, 340 does not fit the paper "
     "21000 x 29700\n"},
    {"BorderlessWithoutPrintableArea",
     kPaperNames + "papers paper {\n  paper a3 = 8 { size 29700 x 42000  borderless  identifier 1"
                   "  item 2 }\n}\n",
     "t.mdb:3:3: error: paper 'a3' is borderless but has no printable area\n"},
    {"NeitherSizeNorUserDefined",
     kPaperNames + "papers paper {\n  paper odd = 7 { identifier 1  item 2 }\n}\n",
     "t.mdb:3:3: error: paper 'odd' needs either a size or user_defined\n"},
    {"PaperNamedTwice",
     kPaperNames + "papers paper {\n  paper a4 = 9 { size 21000 x 29700  identifier 1  item 2 }\n"
                   "  paper a4 = 10 { size 100 x 100  identifier 3  item 4 }\n}\n",
     "t.mdb:4:9: error: the name 'a4' is already declared at t.mdb:3:9\n"},
    {"KeyNameNotDeclared",
     "setting paper_size = 28 setting margin_mode = 52 setting borderless_mode = 81\n"
     "papers paper { paper a4 = 9 { size 21000 x 29700  identifier 1  item 2 } }\n",
     "t.mdb:2:1: error: paper records answer through the key 'paper_dimensions'; declare it first "
     "(key paper_dimensions = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'paper_identifier'; declare it first "
     "(key paper_identifier = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'printable_area'; declare it first "
     "(key printable_area = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'printable_offsets'; declare it "
     "first (key printable_offsets = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'paper_length_dots'; declare it "
     "first (key paper_length_dots = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'bleed_area'; declare it first (key "
     "bleed_area = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'command_fragments'; declare it "
     "first (key command_fragments = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'user_printable_area'; declare it "
     "first (key user_printable_area = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'printable_sizes'; declare it first "
     "(key printable_sizes = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'paper_sizes'; declare it first "
     "(key paper_sizes = <key>)\n"
     "t.mdb:2:1: error: paper records answer through the key 'borderless_sizes'; declare it "
     "first (key borderless_sizes = <key>)\n"},
};

class PaperRecordErrors : public testing::TestWithParam<RecordError> {};

TEST_P(PaperRecordErrors, ReportsMessageAndPlace) {
  OwnedImage image;
  std::string messages;
  EXPECT_FALSE(Compile(GetParam().source, &image, &messages));
  EXPECT_EQ(messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(Records, PaperRecordErrors, testing::ValuesIn(kRecordErrors),
                         [](const testing::TestParamInfo<RecordError>& p) { return p.param.name; });

// ---- Adding a paper size: one record in the shipped source --------------------------------

constexpr int32_t kB6 = 14;  // a paper-size value the shipped model does not use

// B6 (128 x 182 mm) with the margins of every size, inserted before the user-defined size.
const char kB6Record[] =
    "  paper b6 = 14 {\n"
    "    size 12800 x 18200  printable 12120 x 17400 at 300, 340\n"
    "    identifier 15720  item 15770\n"
    "  }\n";

bool CompileShippedWith(const std::string& record, OwnedImage* image, std::string* messages) {
  std::vector<dbc::SourceFile> files = dbc_test::ShippedSources();
  for (dbc::SourceFile& file : files) {
    const size_t at = file.text.find("  # The host's own size");
    if (at != std::string::npos) file.text.insert(at, record);
  }
  dbc::Diagnostics diags;
  const bool ok = dbc::CompileSources(files, image, &diags);
  *messages = dbc::FormatAll(diags);
  return ok;
}

// The default print mode (colour, plain paper, quality 4, first variant) on paper `size`.
std::vector<int32_t> DrvSettings(int32_t size, int32_t marginMode = 0, int32_t borderless = 0) {
  std::vector<int32_t> s(95, 0);
  s[4] = 3;
  s[5] = 1;
  s[8] = 4;
  s[6] = 1;
  s[7] = 7;
  s[28] = size;
  s[52] = marginMode;
  s[81] = borderless;
  return s;
}

class AddedPaper : public testing::Test {
 protected:
  void SetUp() override {
    if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this tree";
    std::string messages;
    ASSERT_TRUE(CompileShippedWith(kB6Record, &image_, &messages)) << messages;
  }
  OwnedImage image_;
};

TEST_F(AddedPaper, AnswersItsGeometryAndIdentifier) {
  struct Case {
    uint32_t key;
    int32_t marginMode, borderless;
    std::vector<int32_t> values;
  };
  const Case cases[] = {
      {4099, 0, 0, {12800, 18200}}, {20494, 0, 0, {15720}},       {4097, 0, 0, {12120, 17400}},
      {4098, 0, 0, {300, 340}},     {4097, 5, 0, {12120, 18200}}, {4098, 5, 0, {0, 340}},
      {4147, 5, 0, {4300}},          // 182 mm in dots of 1/600 inch, rounded up
      {4097, 0, 1, {12120, 17400}},  // not borderless: setting 81 changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " with settings 52 = " +
                 std::to_string(c.marginMode) + ", 81 = " + std::to_string(c.borderless));
    const Answer answer = Query(image_, c.key, DrvSettings(kB6, c.marginMode, c.borderless));
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.bytes, Le32(c.values));
  }
  EXPECT_EQ(Query(image_, 4147, DrvSettings(kB6)).status, 1) << "no length in dots with margins";
  EXPECT_EQ(Query(image_, 4176, DrvSettings(kB6, 0, 1)).status, 1) << "no bleed area";
}

TEST_F(AddedPaper, TakesItsPlaceInTheListsAndItsItemValue) {
  EXPECT_EQ(Query(image_, 4112, DrvSettings(9)).bytes,
            Le32({11, 9, 13, 1, 5, 20, 27, 280, kB6, 256}));
  EXPECT_EQ(
      Query(image_, 4113, DrvSettings(9)).bytes,
      Le32({11, 9, 13, 1, 5, 20, 27, 280, 8, 66, 12, 257, 3, 24, 262, 272, 273, 274, kB6, 256}));
  EXPECT_EQ(Query(image_, 4180, DrvSettings(9)).bytes, Le32({9, 1, 280}));
  bool found = false;
  for (size_t c = 0; c < image_.categoryIds.size(); ++c) {
    if (image_.categoryIds[c] != 28) continue;
    for (uint32_t i = 0; i < image_.categoryCounts[c]; ++i) {
      const uint32_t at = image_.categoryStarts[c] + i;
      if (image_.itemIds[at] == kB6) found = image_.itemValues[at] == 15770;
    }
  }
  EXPECT_TRUE(found) << "item category 28 holds the new size with its item value";
}

TEST_F(AddedPaper, PageCommandCarriesItsGeometry) {
  const Answer commands = QueryCategory(image_, 1, 4121, DrvSettings(kB6));
  ASSERT_EQ(commands.status, 0);
  ASSERT_EQ(commands.bytes.size(), 116u);
  const uint8_t* page = commands.bytes.data() + 6 + 52;  // after ESC ( b and the mode block
  EXPECT_EQ(std::vector<uint8_t>(page, page + 5), (std::vector<uint8_t>{0x1B, 0x28, 0x70, 46, 0}));
  struct Field {
    const char* name;
    uint32_t offset, size, value;
  };
  // Worked by hand: 121.20 x 174.00 mm printable (the sheet less 6.80 and 8.00 mm).
  const Field fields[] = {
      {"printable length, sixtieths", 5, 2, 412},
      {"printable width, sixtieths", 9, 2, 287},
      {"left shift", 11, 2, 0},
      {"dots per inch", 15, 4, 600},
      {"left offset, dots", 19, 4, 80},
      {"top offset, dots", 23, 4, 70},
      {"printable width, dots", 27, 4, 2863},
      {"printable length, dots", 31, 4, 4111},
      {"paper width, dots", 43, 4, 3024},
      {"paper length, dots", 47, 4, 4300},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.size == 2 ? mpx::LoadBe16(page + f.offset) : mpx::LoadBe32(page + f.offset),
              f.value)
        << f.name;
  }
  // The library computes the same command for a user-defined sheet of the same size.
  std::vector<int32_t> user = DrvSettings(256);
  user[29] = 12800;
  user[30] = 18200;
  const Answer userCommands = QueryCategory(image_, 1, 4121, user);
  ASSERT_EQ(userCommands.bytes.size(), 116u);
  EXPECT_EQ(
      std::vector<uint8_t>(page, page + 51),
      std::vector<uint8_t>(userCommands.bytes.begin() + 58, userCommands.bytes.begin() + 109));
}

}  // namespace
