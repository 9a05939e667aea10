// Paper and print-mode records: what a record becomes in the answers, and every problem a
// record can have.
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

// One row per failing source. The name becomes the test's suffix and the source is compiled whole.
// The messages must equal the formatted diagnostics exactly, with a newline after each message, so
// both the wording and the order of several messages are checked.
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
    {"OnlyTheRealProblemBesideAParseError",
     kPaperNames +
         "papers paper {\n  paper a4 = 9 { size 21000 x 29700  identifier 1  item 2 }\n}\n"
         "key paper_dimensions = use paper key paper_identifier = use paper "
         "key printable_sizes = use paper_printable key paper_sizes = use paper_all "
         "key borderless_sizes = use paper_borderless\nkey 1 = SignedBytes [300]\n",
     "t.mdb:6:22: error: value 300 does not fit a signed byte (-128..127)\n"},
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

// The names print-mode records answer through (line 1), a block head (lines 2-5) and the
// case's own lines from line 6.
const std::string kModeBlockHead =
    "setting print_engine = 4 setting media = 5 setting variant = 6 setting quality = 8 "
    "setting greyscale = 9 setting borderless_mode = 81 key resolution = 4104 "
    "key media_choices = 4110 key variant_choices = 4116 key mode_numbers = 4117 "
    "key quality_choices = 4118 key mode_flags = 4152 key engine_mark = 20483 "
    "key media_mark = 20484 key quality_mark = 20485 key quality_class = 20486 "
    "key media_group = 20487 key variant_mark = 20493 key command_fragments = 0x5008\n"
    "print_modes modes {\n"
    "  engine 3  resolution 600 x 600  flags 33, 161  form colour { mode 0x30 number 0 tone 1 }\n"
    "  quality q1 = 1 { code 4  class 0  dots 0x12, 2  rows 0, 5 }\n"
    "  media plain = 1 { item 15101  code 0  mark q1  group -2  rows 0 }\n";

const RecordError kModeRecordErrors[] = {
    {"MediaNotDeclared", kModeBlockHead + "  print_mode glossy q1 { colour }\n}\n",
     "t.mdb:6:14: error: this print mode names the media 'glossy', which is not declared\n"},
    {"QualityNotDeclared",
     kModeBlockHead +
         "  print_mode plain q1 { colour greyscale }\n  print_mode plain q9 { colour }\n}\n",
     "t.mdb:7:20: error: this print mode names the quality 'q9', which is not declared\n"},
    {"FormNotDeclared",
     kModeBlockHead + "  print_mode plain q1 { colour greyscale  form mono }\n}\n",
     "t.mdb:6:48: error: this print mode names the form 'mono', which is not declared\n"},
    {"TwoPrintModesForOneMediaAndQuality",
     kModeBlockHead +
         "  print_mode plain q1 { colour greyscale }\n  print_mode plain q1 { colour }\n}\n",
     "t.mdb:7:3: error: a print mode for media 'plain', quality 'q1' in colour is already given "
     "at t.mdb:6:3\n"},
    {"MarkedQualityNotPrinted",
     kModeBlockHead + "  quality q2 = 2 { code 3  class 1  dots 0x18, 3  rows 4, 6 }\n"
                      "  media other = 2 { item 15102  code 2  mark q2  group -2  rows 1 }\n"
                      "  print_mode plain q1 { colour greyscale }\n"
                      "  print_mode other q1 { colour greyscale }\n}\n",
     "t.mdb:7:46: error: media 'other' marks the quality 'q2', but no print mode of colour "
     "prints it\n"
     "t.mdb:7:46: error: media 'other' marks the quality 'q2', but no print mode of greyscale "
     "prints it\n"},
    {"NeitherColourNorGreyscale", kModeBlockHead + "  print_mode plain q1 { borderless }\n}\n",
     "t.mdb:6:3: error: this print mode prints neither colour nor greyscale\n"},
    {"SecondVariantWithoutItsRow",
     kModeBlockHead + "  print_mode plain q1 { colour greyscale  variants 1, 2 }\n}\n",
     "t.mdb:6:3: error: variant 2 has no selector row of media 'plain' (rows FIRST, SECOND)\n"},
    {"TwoMediaForOneValue",
     kModeBlockHead + "  media again = 1 { item 1  code 0  mark q1  group -2  rows 1 }\n"
                      "  print_mode plain q1 { colour greyscale }\n}\n",
     "t.mdb:6:3: error: media 'again' has the value 1 of media 'plain' at t.mdb:5:3\n"},
    {"MediaWithoutItsCode",
     kModeBlockHead + "  media bare = 2 { item 1  mark q1  group -2  rows 1 }\n"
                      "  print_mode plain q1 { colour greyscale }\n}\n",
     "t.mdb:6:3: error: media 'bare' gives no code\n"},
};

// Both instantiations below share this one test body.
class RecordErrors : public testing::TestWithParam<RecordError> {};

// Each case must fail to compile. The image is ignored and only the message text is compared.
TEST_P(RecordErrors, ReportsMessageAndPlace) {
  OwnedImage image;
  std::string messages;
  EXPECT_FALSE(Compile(GetParam().source, &image, &messages));
  EXPECT_EQ(messages, GetParam().messages);
}

// Test names come from each row's name, so names must be unique within each table and usable in a
// test name.
std::string CaseName(const testing::TestParamInfo<RecordError>& p) { return p.param.name; }

// Paper and print-mode tables run the same body under the prefixes Papers and PrintModes.
INSTANTIATE_TEST_SUITE_P(Papers, RecordErrors, testing::ValuesIn(kRecordErrors), CaseName);
INSTANTIATE_TEST_SUITE_P(PrintModes, RecordErrors, testing::ValuesIn(kModeRecordErrors), CaseName);

// ---- Adding a paper size: one record in the shipped source --------------------------------

constexpr int32_t kB6 = 14;  // a paper-size value the shipped model does not use

// B6 (128 x 182 mm) with the margins of every size, inserted before the user-defined size.
const char kB6Record[] =
    "  paper b6 = 14 {\n"
    "    size 12800 x 18200  printable 12120 x 17400 at 300, 340\n"
    "    identifier 15720  item 15770\n"
    "  }\n";

// The shipped source with `record` inserted before the line that starts with `before`.
bool CompileShippedWith(const std::string& record, OwnedImage* image, std::string* messages,
                        const std::string& before = "  # The host's own size") {
  // The loop edits only this returned vector of sources.
  std::vector<dbc::SourceFile> files = dbc_test::ShippedSources();
  bool inserted = false;
  for (dbc::SourceFile& file : files) {
    // Searching for "\n" + before matches only where before starts a line, so a match on a file's
    // very first line is missed. Inserting at at + 1 puts the record at the start of that line,
    // ahead of it. Only the first such line in a file is used, but every file that has one gets
    // the record.
    const size_t at = file.text.find("\n" + before);
    if (at == std::string::npos) continue;
    file.text.insert(at + 1, record);
    inserted = true;
  }
  // When no file has the line, nothing is compiled and messages says why, so the caller's
  // assertion shows it.
  if (!inserted) {
    *messages = "no line starts with '" + before + "'";
    return false;
  }
  // Diagnostics are formatted whether or not the compile succeeds, so warnings on success reach
  // the caller too.
  dbc::Diagnostics diags;
  const bool ok = dbc::CompileSources(files, image, &diags);
  *messages = dbc::FormatAll(diags);
  return ok;
}

// The default print mode (colour, plain paper, quality 4, first variant) on paper `size`.
std::vector<int32_t> DrvSettings(int32_t size, int32_t marginMode = 0, int32_t borderless = 0,
                                 int32_t media = 1, int32_t quality = 4, int32_t greyscale = 0) {
  // All 95 settings start at 0 and only these indices are set. In the test sources' naming, 4 is
  // print_engine, 5 media, 6 variant, 8 quality, 9 greyscale, 28 paper_size, 52 margin_mode and 81
  // borderless_mode.
  std::vector<int32_t> s(95, 0);
  s[4] = 3;
  s[5] = media;
  s[8] = quality;
  s[9] = greyscale;
  s[6] = 1;
  s[7] = 7;
  s[28] = size;
  s[52] = marginMode;
  s[81] = borderless;
  return s;
}

// Each test gets its own image, compiled from the shipped source with kB6Record inserted.
class AddedPaper : public testing::Test {
 protected:
  void SetUp() override {
    // Without shipped source files the tests are skipped rather than failed. An ASSERT failure in
    // SetUp stops the test before its body runs.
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
    // Every query selects B6 as setting 28 with the case's settings 52 and 81.
    const Answer answer = Query(image_, c.key, DrvSettings(kB6, c.marginMode, c.borderless));
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.bytes, Le32(c.values));
  }
  // Key 4147 answers only under margin mode 5. With the default 0 the status is 1.
  EXPECT_EQ(Query(image_, 4147, DrvSettings(kB6)).status, 1) << "no length in dots with margins";
  // Even with setting 81 = 1 there is no bleed area, because the B6 record is not borderless.
  EXPECT_EQ(Query(image_, 4176, DrvSettings(kB6, 0, 1)).status, 1) << "no bleed area";
}

TEST_F(AddedPaper, TakesItsPlaceInTheListsAndItsItemValue) {
  // The lists are asked with paper 9 selected. B6 sits just before 256 in both printable_sizes
  // (4112) and paper_sizes (4113), matching its insertion before the host's own size.
  // borderless_sizes (4180) stays {9, 1, 280} because B6 has no borderless form.
  EXPECT_EQ(Query(image_, 4112, DrvSettings(9)).bytes,
            Le32({11, 9, 13, 1, 5, 20, 27, 280, kB6, 256}));
  EXPECT_EQ(
      Query(image_, 4113, DrvSettings(9)).bytes,
      Le32({11, 9, 13, 1, 5, 20, 27, 280, 8, 66, 12, 257, 3, 24, 262, 272, 273, 274, kB6, 256}));
  EXPECT_EQ(Query(image_, 4180, DrvSettings(9)).bytes, Le32({9, 1, 280}));
  // categoryStarts and categoryCounts give each category's slice of itemIds and itemValues. found
  // is reassigned at each B6 entry in category 28, so the last entry decides.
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
  // The whole answer for B6 is 116 bytes. page points 58 bytes in, where the page command starts
  // with ESC ( p.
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
  // Offsets count from page and the fields are big-endian. The last field ends at byte 51, the
  // span compared below. Sizes are rounded up: 174 mm gives 411.02 → 412 sixtieths and 4110.2 →
  // 4111 dots; 121.2 mm gives 286.3 → 287 and 2862.99 → 2863; the 128 mm sheet gives 3023.6 →
  // 3024. The offsets are cut down instead: 3.40 mm is 80.3 → 80 dots and 3.00 mm is 70.9 → 70.
  for (const Field& f : fields) {
    EXPECT_EQ(f.size == 2 ? mpx::LoadBe16(page + f.offset) : mpx::LoadBe32(page + f.offset),
              f.value)
        << f.name;
  }
  // The library computes the same command for a user-defined sheet of the same size.
  std::vector<int32_t> user = DrvSettings(256);
  // Settings 29 and 30 carry the same 12800 x 18200 as the B6 size line, with 256 as the paper
  // size.
  user[29] = 12800;
  user[30] = 18200;
  const Answer userCommands = QueryCategory(image_, 1, 4121, user);
  ASSERT_EQ(userCommands.bytes.size(), 116u);
  // Both answers are 116 bytes and both page commands start at byte 58, so the first 51 bytes of
  // each must match.
  EXPECT_EQ(
      std::vector<uint8_t>(page, page + 51),
      std::vector<uint8_t>(userCommands.bytes.begin() + 58, userCommands.bytes.begin() + 109));
}

// ---- Adding a print mode: one record in the shipped source --------------------------------

constexpr int32_t kMedia271 = 271;  // prints qualities 1-3 in the shipped model

// Each test compiles the shipped source with one print mode, media_271 at quality q4 in both
// tones, inserted before the media_263 q1 line.
class AddedPrintMode : public testing::Test {
 protected:
  void SetUp() override {
    if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this tree";
    std::string messages;
    ASSERT_TRUE(CompileShippedWith("  print_mode media_271 q4 { colour greyscale }\n", &image_,
                                   &messages, "  print_mode media_263 q1"))
        << messages;
  }
  // Selects paper 9, margin mode 0, media 271 and quality 4, with the given greyscale and
  // borderless settings.
  std::vector<int32_t> Mode(int32_t greyscale, int32_t borderless = 0) const {
    return DrvSettings(9, 0, borderless, kMedia271, 4, greyscale);
  }
  OwnedImage image_;
};

TEST_F(AddedPrintMode, AnswersItsListsNumbersAndMarks) {
  // Every case must hold in colour (setting 9 = 0) and in greyscale (9 = 1).
  for (int32_t grey = 0; grey < 2; ++grey) {
    SCOPED_TRACE(grey ? "greyscale" : "colour");
    struct Case {
      uint32_t key;
      std::vector<int32_t> values;
    };
    const Case cases[] = {
        {4118, {1, 2, 3, 4}},  // the media's qualities now end with 4
        {4104, {600, 600}},    // resolution
        {4117, {0, 4, 0, 0}},  // mode numbers of quality 4
        {4116, {3, 1}},        // one variant
        {4152, {33, 161}},     //
        {20485, {2, 1}},       // the media still marks quality 2
        {20486, {2}},          // quality 4's class
        {20487, {-4}},         // the media's group
    };
    for (const Case& c : cases) {
      const Answer answer = Query(image_, c.key, Mode(grey));
      EXPECT_EQ(answer.status, 0) << "key " << c.key;
      EXPECT_EQ(answer.bytes, Le32(c.values)) << "key " << c.key;
    }
  }
  // With setting 81 = 1 the quality list has no answer (status 1).
  EXPECT_EQ(Query(image_, 4118, Mode(0, 1)).status, 1) << "the media prints nothing borderless";
}

TEST_F(AddedPrintMode, CommandBlockCarriesItsCodes) {
  // These 52 bytes are compared with answer bytes 6 to 57, after a 6-byte head. The resolution 600
  // appears big-endian as 0x02 0x58 twice. Colour and greyscale must give the same bytes.
  const std::vector<uint8_t> expected = {
      0x1B, 0x28, 0x63, 3,    0, 0x30, 0x07, 0x01,        // mode, media 271, quality 4
      0x1B, 0x28, 0x64, 4,    0, 0x02, 0x58, 0x02, 0x58,  // 600 x 600
      0x1B, 0x28, 0x74, 30,   0, 0x80, 0x80, 0x01,        // colour tone
      0x24, 0,    0x05, 0x24, 0, 0x05, 0x24, 0,    0x05, 0x24, 0, 0x05,  // quality 4's dots
      0,    0,    0,    0,    0, 0,    0,    0,    0,    0,    0, 0,    0, 0, 0};
  for (int32_t grey = 0; grey < 2; ++grey) {
    const Answer commands = QueryCategory(image_, 1, 4121, Mode(grey));
    ASSERT_EQ(commands.status, 0);
    ASSERT_GE(commands.bytes.size(), 6u + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(commands.bytes.begin() + 6, commands.bytes.begin() + 58),
              expected)
        << (grey ? "greyscale" : "colour");
  }
}

TEST_F(AddedPrintMode, HasASelectorRecordPerColour) {
  // After the insertion the image holds 62 selector records. Exactly two match media 271 with
  // quality 4, one for each value of setting 9, and they differ only in row1 (6 for colour, 18 for
  // greyscale).
  ASSERT_EQ(image_.selectors.size(), 62u);
  int found = 0;
  for (const mdb::SelectorRecord& r : image_.selectors) {
    if (r.setting5 != kMedia271 || r.setting8 != 4) continue;
    ++found;
    EXPECT_EQ(r.setting4, 3);
    EXPECT_EQ(r.setting6, 1);
    EXPECT_EQ(r.setting81, 0);
    EXPECT_EQ(r.row1, r.setting9 == 0 ? 6 : 18) << "the media's row, greyscale after colour";
    EXPECT_EQ(r.row3, 1) << "quality 4 with margins";
    EXPECT_EQ(r.row2, 0);
    EXPECT_EQ(r.row4, 0);
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
