// The dispatcher's answers on the shipped database through the exported functions: item
// lists, command sequences and the selector record, as a host asks for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db_query.h"
#include "modeldb.h"
#include "q770_model.h"

namespace {

using dbtest::Answer;
using dbtest::Ask;
using dbtest::DefaultDrvState;
using dbtest::HexBytes;
using dbtest::HostState;
using dbtest::Int32s;

// The 32-bit value of a field whose four bytes all still hold 0xEE. Expected records use it for
// fields the answer leaves as the caller's bytes.
constexpr int32_t kUntouched32 = static_cast<int32_t>(0xEEEEEEEEu);

Answer Drv(uint32_t key, const HostState& s) { return Ask(MPX_AccessDrvDataBase, key, s); }

using Record = std::array<int32_t, 5>;

// Cuts the answer into records of five 32-bit numbers. A trailing remainder shorter than five is
// dropped.
std::vector<Record> Records(const Answer& a) {
  const std::vector<int32_t> v = Int32s(a);
  std::vector<Record> records;
  for (size_t i = 0; i + 5 <= v.size(); i += 5) {
    records.push_back({v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4]});
  }
  return records;
}

// An item list first fetches its n ids to the first n 32-bit slots, then spreads them to
// their records and clears the slots it moved them from; fields no step writes keep the
// caller's bytes.
std::vector<Record> Spread(std::vector<Record> records) {
  // The flat slot index maps to record slot / 5 and field slot % 5. Slot 0 is skipped because the
  // first id stays there. For example, ten records cover slots 1 to 9: untouched fields 2 and 3 of
  // records 0 and 1 become 0, while ids and item values stay as they are.
  for (size_t slot = 1; slot < records.size(); ++slot) {
    int32_t& field = records[slot / 5][slot % 5];
    if (field == kUntouched32) field = 0;
  }
  return records;
}

// Collects field 0 of each record, which is the item id.
std::vector<int32_t> Ids(const std::vector<Record>& records) {
  std::vector<int32_t> ids;
  for (const Record& r : records) ids.push_back(r[0]);
  return ids;
}

// ---- Item lists ---------------------------------------------------------------------------------

TEST(EngineList, OneRecordCompletedAndMarked) {
  // Asks first with a zero-length buffer and no data pointer. The call must fail with
  // MPX_BUFFER_TOO_SMALL and report 20 bytes, which is one five-number record.
  uint32_t size = 0;
  HostState s = DefaultDrvState();
  dbtest::BuiltContext built;
  dbtest::Build(s, &built);
  ASSERT_EQ(MPX_AccessDrvDataBase(4109, &built.context, 0, nullptr, &size), MPX_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 20u);
  std::vector<uint8_t> buffer(20, 0);
  // Seeded with a sentinel to prove that a successful item-list call does not rewrite the size
  // output.
  uint32_t kept = 12345;
  ASSERT_EQ(MPX_AccessDrvDataBase(4109, &built.context, 20, buffer.data(), &kept), MPX_OK);
  EXPECT_EQ(kept, 12345u) << "item lists leave the size output alone on success";
  // Keys 4108 and 4109 answer the same single marked record in both colour (grey 0) and greyscale
  // (grey 1).
  for (uint32_t key : {4108u, 4109u}) {
    for (int32_t grey : {0, 1}) {
      EXPECT_EQ(Records(Drv(key, DefaultDrvState({{q770::kGrey, grey}}))),
                (std::vector<Record>{{3, 15003, 20003, 1, 1}}))
          << key;
    }
  }
  // Outside the print modes the list stands, without its mark.
  EXPECT_EQ(Records(Drv(4109, DefaultDrvState({{q770::kGrey, 2}}))),
            (std::vector<Record>{{3, 15003, 20003, 1, 0}}));
}

TEST(MediaList, TenMediaWithTheirValuesAndPlainPaperMarked) {
  std::vector<Record> expected;
  // The expected list is built from q770::MediaList in order. Field 4 marks media 1 only, and
  // fields 2 and 3 are untouched before Spread.
  for (const q770::Media& m : q770::MediaList()) {
    expected.push_back({m.id, m.itemValue, kUntouched32, kUntouched32, m.id == 1 ? 1 : 0});
  }
  EXPECT_EQ(Records(Drv(4110, DefaultDrvState())), Spread(expected));
  EXPECT_EQ(Records(Drv(4111, DefaultDrvState())), Spread(expected));
  EXPECT_EQ(Records(Drv(4110, DefaultDrvState({{q770::kGrey, 1}}))), Spread(expected));
  // Unlike the engine list, the media list has no answer outside the print modes (grey 2) or on
  // engine 2.
  EXPECT_EQ(Drv(4110, DefaultDrvState({{q770::kGrey, 2}})).status, MPX_NO_ANSWER);
  EXPECT_EQ(Drv(4110, DefaultDrvState({{q770::kEngine, 2}})).status, MPX_NO_ANSWER);
}

TEST(PaperLists, PrintableAllAndBorderless) {
  // One pass over the paper table builds the three expected lists. In the full list, field 3 is 0
  // for sizes with a printable area and 1 for those without.
  std::vector<Record> printable, all, borderless;
  for (const q770::Paper& p : q770::kPapers) {
    all.push_back({p.size, p.itemValue, p.identifier, p.printable ? 0 : 1, kUntouched32});
    if (p.printable)
      printable.push_back({p.size, p.itemValue, p.identifier, kUntouched32, kUntouched32});
    if (p.borderless) borderless.push_back({p.size, p.itemValue, p.identifier, kUntouched32, 0});
  }
  EXPECT_EQ(Records(Drv(4112, DefaultDrvState())), Spread(printable));
  EXPECT_EQ(Records(Drv(4113, DefaultDrvState())), Spread(all));
  EXPECT_EQ(Records(Drv(4180, DefaultDrvState())), Spread(borderless));
  // The borderless list follows table order, which here is 9, 1, 280.
  EXPECT_EQ(Ids(borderless), (std::vector<int32_t>{9, 1, 280}));
}

TEST(InkSetList, SevenMarked) {
  // A single record fills no slots beyond slot 0, so Spread would change nothing and is not
  // applied.
  const std::vector<Record> expected{{7, 15302, kUntouched32, kUntouched32, 1}};
  EXPECT_EQ(Records(Drv(4114, DefaultDrvState())), expected);
  EXPECT_EQ(Records(Drv(4115, DefaultDrvState())), expected);
}

TEST(VariantList, SecondVariantOnlyAtQualityFive) {
  // By default the variant list has records 3 and 1, with record 3 marked.
  EXPECT_EQ(Records(Drv(4116, DefaultDrvState())),
            (std::vector<Record>{{3, 0, kUntouched32, kUntouched32, 1},
                                 {1, kUntouched32, kUntouched32, kUntouched32, 0}}));
  // At quality 5, media 1 and 263 add variant 2 between 3 and 1. Media 2 at quality 5 does not.
  for (int32_t media : {1, 263}) {
    EXPECT_EQ(
        Ids(Records(Drv(4116, DefaultDrvState({{q770::kMedia, media}, {q770::kQuality, 5}})))),
        (std::vector<int32_t>{3, 2, 1}));
  }
  EXPECT_EQ(Ids(Records(Drv(4116, DefaultDrvState({{q770::kMedia, 2}, {q770::kQuality, 5}})))),
            (std::vector<int32_t>{3, 1}));
  // Quality 2 with the default media gives no variant list at all.
  EXPECT_EQ(Drv(4116, DefaultDrvState({{q770::kQuality, 2}})).status, MPX_NO_ANSWER);
}

TEST(QualityLists, ByMediaAndMargins) {
  for (const q770::Media& m : q770::MediaList()) {
    for (int32_t borderless : {0, 1}) {
      const std::vector<int32_t>& qualities = borderless ? m.borderlessQualities : m.qualities;
      // Media without qualities for this margin mode have no quality list on key 4118, for every
      // quality from 1 to 5.
      if (qualities.empty()) {
        for (int32_t q = 1; q <= 5; ++q) {
          EXPECT_EQ(
              Drv(4118, DefaultDrvState(
                            {{q770::kMedia, m.id}, {q770::kBorderless, 1}, {q770::kQuality, q}}))
                  .status,
              MPX_NO_ANSWER)
              << m.id;
        }
        continue;
      }
      // Asked with a quality of the list; the mark is the media's quality mark.
      const HostState s = DefaultDrvState({{q770::kMedia, m.id},
                                           {q770::kBorderless, borderless},
                                           {q770::kQuality, qualities.front()}});
      // Key 4118 answers the media's own qualities in order. Fields 1 and 2 lie in the ranges 0 to
      // 3 and -4 to -2, field 3 is untouched, and only the media's quality mark is marked.
      const std::vector<Record> records = Records(Drv(4118, s));
      ASSERT_EQ(Ids(records), qualities) << m.id << " " << borderless;
      for (const Record& r : records) {
        EXPECT_GE(r[1], 0);
        EXPECT_LE(r[1], 3);
        EXPECT_GE(r[2], -4);
        EXPECT_LE(r[2], -2);
        EXPECT_EQ(r[3], kUntouched32);
        EXPECT_EQ(r[4], r[0] == m.qualityMark ? 1 : 0);
      }
      // Key 4119 answers all five qualities whatever the media, with the same mark as key 4118.
      std::vector<Record> all = Records(Drv(4119, s));
      ASSERT_EQ(Ids(all), (std::vector<int32_t>{1, 2, 3, 4, 5}));
      for (const Record& r : all) EXPECT_EQ(r[4], r[0] == m.qualityMark ? 1 : 0) << m.id;
    }
  }
  // A quality the media does not offer: the quality mark has no answer, so neither list has.
  EXPECT_EQ(Drv(4118, DefaultDrvState({{q770::kQuality, 2}})).status, MPX_NO_ANSWER);
  EXPECT_EQ(Drv(4119, DefaultDrvState({{q770::kQuality, 2}})).status, MPX_NO_ANSWER);
}

TEST(MarginLists, ByMedia) {
  // Record 0 is marked and record 1 is not. Media with no borderless qualities answer only record
  // 0 on key 4173.
  const Record none0{0, kUntouched32, kUntouched32, kUntouched32, 1};
  const Record none1{1, kUntouched32, kUntouched32, kUntouched32, 0};
  for (const q770::Media& m : q770::MediaList()) {
    const std::vector<Record> expected = m.borderlessQualities.empty()
                                             ? std::vector<Record>{none0}
                                             : std::vector<Record>{none0, none1};
    EXPECT_EQ(Records(Drv(4173, DefaultDrvState({{q770::kMedia, m.id}}))), Spread(expected))
        << m.id;
  }
  // Key 4174 answers both records without regard to the media.
  EXPECT_EQ(Records(Drv(4174, DefaultDrvState())), Spread({none0, none1}));
}

TEST(BorderlessMediaList, FiveMedia) {
  std::vector<Record> expected;
  // The order is the one key 4177 answers; it is not table order. Field 4 is left untouched here.
  for (int32_t id : {281, 285, 284, 277, 1}) {
    expected.push_back(
        {id, q770::FindMedia(id)->itemValue, kUntouched32, kUntouched32, kUntouched32});
  }
  EXPECT_EQ(Records(Drv(4177, DefaultDrvState())), Spread(expected));
}

// ---- Command sequences ----------------------------------------------------------------------

TEST(PrintJobCommands, PlainPaperQualityFourOnAFour) {
  // With default settings, key 4121 answers 116 bytes. Bytes 58 to 108, the page-format part, are
  // computed from the paper size.
  const Answer a = Drv(4121, DefaultDrvState());
  ASSERT_EQ(a.status, MPX_OK);
  EXPECT_EQ(a.size, 116u);
  const std::vector<uint8_t> expected = HexBytes(
      "1B 28 62 01 00 01"
      "1B 28 63 03 00 30 00 01  1B 28 64 04 00 02 58 02 58"
      "1B 28 74 1E 00 80 80 01 24 00 05 24 00 05 24 00 05 24 00 05"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "1B 28 70 2E 00 02 AB 00 00 01 E0 00 00 00 00 00 00 02 58 00 00 00 50 00 00 00 46 00 00"
      "12 C0 00 00 1A AB 00 00 00 00 00 00 00 00 00 00 13 61 00 00 1B 68"
      "1B 28 6C 02 00 34 00");
  ASSERT_EQ(expected.size(), 116u);
  EXPECT_EQ(dbtest::Hex(a.bytes), dbtest::Hex(expected));
  // The ESC ( l part does not depend on setting 7.
  const Answer other = Drv(4121, DefaultDrvState({{q770::kInkSet, 4}}));
  EXPECT_EQ(other.bytes, a.bytes);
}

TEST(PrintJobCommands, UserDefinedSizeIsComputed) {
  const Answer a = Drv(
      4121, DefaultDrvState(
                {{q770::kPaperSize, 256}, {q770::kUserWidth, 10000}, {q770::kUserLength, 15000}}));
  ASSERT_EQ(a.status, MPX_OK);
  ASSERT_EQ(a.size, 116u);
  // Slices out the 51 page-format bytes, 58 to 108. For size 256 their values follow from user
  // width 10000 and user length 15000.
  const std::vector<uint8_t> page(a.bytes.begin() + 58, a.bytes.begin() + 109);
  EXPECT_EQ(dbtest::Hex(page),
            "1B 28 70 2E 00 01 50 00 00 00 DD 00 00 00 00 00 00 02 58 00 00 00 50 00 00 00 46 "
            "00 00 08 9A 00 00 0D 1B 00 00 00 00 00 00 00 00 00 00 09 3B 00 00 0D D8");
}

TEST(PrintJobCommands, SizesWithoutPrintableAreaHaveNoPageFormat) {
  // Size 8 has no printable area, so the 51 page-format bytes are left out: 116 - 51 = 65.
  const Answer a = Drv(4121, DefaultDrvState({{q770::kPaperSize, 8}}));
  ASSERT_EQ(a.status, MPX_OK);
  EXPECT_EQ(a.size, 65u);
}

TEST(SingleCommands, AreStoredBytes) {
  const std::pair<uint32_t, const char*> commands[] = {{4122, "1B 28 71 01 00 00"},
                                                       {4123, "1B 40"},
                                                       {4124, "1B 28 62 01 00 00"},
                                                       {4125, "1B 28 65 02 00 00 01 0C"}};
  // These keys answer fixed stored bytes whatever the settings.
  for (const auto& [key, hex] : commands) {
    const Answer a = Drv(key, DefaultDrvState());
    ASSERT_EQ(a.status, MPX_OK) << key;
    EXPECT_EQ(dbtest::Hex(a.bytes), hex) << key;
  }
}

// Printers of the spooler stand-in live in a directory of files.
class JobStartCommands : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, and MPX_SPOOL_DIR points the library at it for the
  // printer's settings file.
  void SetUp() override {
    // A name of its own, so runs of the suite side by side do not share a store.
    store_ = std::filesystem::temp_directory_path() /
             ("db_drv_spool_" + std::to_string(std::random_device{}()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(store_);
    ::setenv("MPX_SPOOL_DIR", store_.c_str(), 1);
  }
  // Unsets the variable before deleting the directory, so no later test reads a path that no
  // longer exists.
  void TearDown() override {
    ::unsetenv("MPX_SPOOL_DIR");
    std::filesystem::remove_all(store_);
  }
  // Writes the printer's settings as "Q770 test.ini", the file named after WithPrinter's printer
  // name.
  void SetPrinter(const std::string& lines) { std::ofstream(store_ / "Q770 test.ini") << lines; }
  static HostState WithPrinter(std::map<uint32_t, int32_t> settings = {}) {
    HostState s = DefaultDrvState(std::move(settings));
    s.printerName = u"Q770 test";
    return s;
  }
  std::filesystem::path store_;
};

// The time block fills bytes 0 to 64, with its text starting at byte 7; the silent-mode block
// begins at this offset.
constexpr size_t kTimeCommand = 65;

std::string Tail(const Answer& a, size_t from) {
  return std::string(a.bytes.begin() + static_cast<std::ptrdiff_t>(from), a.bytes.end());
}

TEST_F(JobStartCommands, SilentAlwaysOn) {
  SetPrinter("VrdUI_SilentModeEnable=1\n");
  const Answer a = Drv(4120, WithPrinter());
  ASSERT_EQ(a.status, MPX_OK);
  // Size 127 with "SetSilent=ON". The silent-mode block sits between two seven-byte frames.
  ASSERT_EQ(a.size, 127u);
  EXPECT_EQ(Tail(a, kTimeCommand), std::string("\x1B[K\x02\x00\x00\x1F", 7) +
                                       "QXLSTART\nControlMode=Common\nSetSilent=ON\nQXLEND\n" +
                                       std::string("\x1B[K\x02\x00\x00\x0F", 7));
  EXPECT_EQ(std::string(a.bytes.begin() + 7, a.bytes.begin() + 43),
            "QXLSTART\nControlMode=Common\nSetTime=");
}

TEST_F(JobStartCommands, SilentOffOrWindowed) {
  // Any value other than 1 gives "OFF", one character longer than "ON", hence 128. A missing entry
  // also gives OFF.
  for (const char* value : {"0", "2", "7"}) {
    SetPrinter(std::string("VrdUI_SilentModeEnable=") + value + "\n");
    const Answer a = Drv(4120, WithPrinter());
    ASSERT_EQ(a.status, MPX_OK) << value;
    EXPECT_EQ(a.size, 128u) << value;
  }
  SetPrinter("");
  const Answer missing = Drv(4120, WithPrinter());
  ASSERT_EQ(missing.status, MPX_OK);
  EXPECT_EQ(Tail(missing, kTimeCommand),
            std::string("\x1B[K\x02\x00\x00\x1F", 7) +
                "QXLSTART\nControlMode=Common\nSetSilent=OFF\nQXLEND\n" +
                std::string("\x1B[K\x02\x00\x00\x0F", 7));
}

TEST_F(JobStartCommands, OptionFlagsUnderBit23) {
  SetPrinter("VrdUI_SilentModeEnable=1\n");
  // Bit 23 of the option flags appends 12 bytes built from the option value, so 127 + 12 = 139.
  const Answer a =
      Drv(4120, WithPrinter({{q770::kOptionFlags, 0x00800000}, {q770::kOptionValue, 0x1234}}));
  ASSERT_EQ(a.status, MPX_OK);
  ASSERT_EQ(a.size, 139u);
  EXPECT_EQ(dbtest::Hex(std::vector<uint8_t>(a.bytes.end() - 12, a.bytes.end())),
            "1B 28 24 07 00 01 00 01 12 34 00 01");
  // Other bits alone add nothing.
  EXPECT_EQ(Drv(4120, WithPrinter({{q770::kOptionFlags, 0x00700000}})).size, 127u);
}

TEST_F(JobStartCommands, NeedAPrinter) {
  // Without a printer name the call fails with MPX_ERR_CONTEXT.
  EXPECT_EQ(Drv(4120, DefaultDrvState()).status, MPX_ERR_CONTEXT);
}

// ---- Selector -------------------------------------------------------------------------------

TEST(Selector, GreyscaleSecondVariantOn263) {
  // The answer is 192 bytes in fixed regions: a 28-byte header, the table file name at 28 to 39,
  // zeros to 87, a 20-byte row at 88 to 107, and zeros to 171. The last 20 bytes keep the caller's
  // fill.
  const Answer a = Drv(
      4126, DefaultDrvState(
                {{q770::kGrey, 1}, {q770::kMedia, 263}, {q770::kQuality, 5}, {q770::kVariant, 2}}));
  ASSERT_EQ(a.status, MPX_OK);
  ASSERT_EQ(a.size, 192u);
  const std::vector<uint8_t>& b = a.bytes;
  // Table 1 row 23: value 8 of group 11, 0 for the second variant, 1 for greyscale.
  EXPECT_EQ(dbtest::Hex({b.begin(), b.begin() + 28}),
            "7C 00 08 00 FF 00 00 01 00 00 00 00 00 00 00 00 01 00 58 02 58 02 58 02 58 02 02 00");
  EXPECT_EQ(std::string(b.begin() + 28, b.begin() + 40), "htab0000.tbl");
  EXPECT_TRUE(std::all_of(b.begin() + 40, b.begin() + 88, [](uint8_t x) { return x == 0; }));
  // Table 3 row 2.
  EXPECT_EQ(dbtest::Hex({b.begin() + 88, b.begin() + 108}),
            "0D 00 07 00 00 00 14 00 56 54 00 00 24 6D 00 00 03 00 00 00");
  EXPECT_TRUE(std::all_of(b.begin() + 108, b.begin() + 172, [](uint8_t x) { return x == 0; }));
  EXPECT_TRUE(
      std::all_of(b.begin() + 172, b.end(), [](uint8_t x) { return x == dbtest::kUntouched; }));
}

TEST(Selector, FirstRecordAndNoRecord) {
  // Quality 1 selects the first record, where the group, colour and row-value bytes are all 0.
  const Answer first = Drv(4126, DefaultDrvState({{q770::kQuality, 1}}));
  ASSERT_EQ(first.status, MPX_OK);
  EXPECT_EQ(first.bytes[2], 0);   // group 0
  EXPECT_EQ(first.bytes[16], 0);  // colour
  EXPECT_EQ(first.bytes[94], 0);  // table 3 row 0 value
  // Engine 2 or variant 3 match no record, so the selector has no answer.
  EXPECT_EQ(Drv(4126, DefaultDrvState({{q770::kEngine, 2}})).status, MPX_NO_ANSWER);
  EXPECT_EQ(Drv(4126, DefaultDrvState({{q770::kVariant, 3}})).status, MPX_NO_ANSWER);
}

}  // namespace
