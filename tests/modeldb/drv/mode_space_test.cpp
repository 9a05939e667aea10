// A sweep over the whole mode space of the shipped database: every key the Drv export
// answers, for every print mode (supported or not), every paper size and the margin
// variants, against what the printer's documentation says (drv_expectations.cpp). The
// sweep runs on the library core with the test platform, so the clock and the printer
// data are fixed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db_query.h"
#include "drv_expectations.h"
#include "entry.h"
#include "image.h"
#include "printer_commands.h"
#include "q770_model.h"
#include "query_env.h"
#include "testing/fault_control.h"

namespace {

using answers::PrinterCommand;
using dbtest::Answer;
using dbtest::HostState;
using dbtest::Settings;

// Runs one Drv query through the library core on the shipped environment; it has the parameter
// shape dbtest::Ask calls, so the sweep queries the core with the test platform's fixed clock and
// printer data.
int32_t MPX_CALL CoreDrv(uint32_t key, const QueryContext* context, uint32_t size, void* buffer,
                         uint32_t* required) {
  return mdb::RunQuery(mdb::ShippedEnv(), mdb::Category::Drv, key, context, size, buffer, required);
}

constexpr char16_t kPrinter[] = u"Q770";

// Each setting is written as " number=value" with a leading space, so failure messages read "at
// 5=1 8=4 …" after the word "at".
std::string Describe(const Settings& s) {
  std::ostringstream text;
  for (const auto& [number, value] : s) text << ' ' << number << '=' << value;
  return text.str();
}

// The printer commands of an answer; *problems lists what keeps any of them from being one
// the printer reads whole (empty when none).
std::vector<PrinterCommand> SplitWhole(const std::vector<uint8_t>& bytes, std::string* problems) {
  // The commands come back even when some have problems, so callers can still inspect letters and
  // parameters after reporting the problem text.
  std::vector<PrinterCommand> commands = answers::SplitCommands(bytes);
  // Cleared first so a string reused for a second answer holds only that answer's problems and
  // does not pile up.
  problems->clear();
  for (const PrinterCommand& command : commands) {
    if (!command.problem.empty()) {
      *problems += command.problem + " at byte " + std::to_string(command.offset) + "; ";
    }
  }
  return commands;
}

// The last letter of each command's mnemonic in order ('@' for ESC @, 'K' for ESC [ K),
// e.g. "bcdtpl".
std::string CommandLetters(const std::vector<PrinterCommand>& commands) {
  std::string letters;
  // One letter per command, so a six-command answer gives a six-letter string such as "bcdtpl";
  // the order of letters is the order of commands in the bytes.
  for (const PrinterCommand& command : commands) letters.push_back(command.mnemonic.back());
  return letters;
}

class ModeSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first so printer data, clock or handles left by an earlier test cannot change
    // this test's answers.
    plat::testing::Reset();
    plat::testing::SetClock(dbtest::kTestClock);
    plat::testing::AddPrinter(kPrinter);
    // With silent mode always on, the start sequence of key 4120 carries a fixed SetSilent line
    // unless a test overrides this value.
    plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", dbtest::kSilentAlwaysOn);
  }
  void TearDown() override {
    // Checked after every test: each query must have released every block it allocated and closed
    // every printer handle it opened.
    EXPECT_EQ(plat::testing::LiveBlocks(), 0u);
    EXPECT_EQ(plat::testing::OpenPrinterHandles(), 0u);
  }

  // Each question passes the given settings, no strings and the test printer's name; the answer's
  // status and bytes come back as an Answer.
  static Answer Ask(uint32_t key, const Settings& s) {
    HostState state;
    state.settings = s;
    state.stringCount = 0;
    state.printerName = kPrinter;
    return dbtest::Ask(CoreDrv, key, state);
  }

  // Compares one key at one point; a difference goes to failures_.
  void Check(uint32_t key, const Settings& s) {
    // The expectation is worked out from the documentation side, apart from the database, for the
    // same key and settings.
    const dbtest::Expectation e = dbtest::ExpectDrv(key, s);
    const Answer a = Ask(key, s);
    std::string problem;
    // The status is compared first. Exact bytes are checked only when the expectation gives them,
    // and a shape check only when it gives no bytes, so an expectation with both never runs its
    // shape function.
    if (a.status != e.status) {
      problem = "status " + std::to_string(a.status) + ", expected " + std::to_string(e.status);
    } else if (e.status == MPX_OK && e.bytes && a.bytes != *e.bytes) {
      problem = "answer " + dbtest::Hex(a.bytes) + "\n   expected " + dbtest::Hex(*e.bytes);
    } else if (e.status == MPX_OK && e.shape) {
      // The shape function returns an empty string when the bytes fit and a description of the
      // difference otherwise.
      problem = e.shape(a.bytes);
    }
    // Every answer is counted, including those that match, so the summary reports differences out
    // of all answers asked.
    ++checked_;
    // A few differences per key, so one wrong key does not hide the others.
    if (!problem.empty() && ++failuresOfKey_[key] <= 3 && failures_.size() < 60) {
      // The per-key counter is incremented only for answers with a problem because of
      // short-circuiting. It keeps counting past the 60-entry cap, so later keys are still limited
      // to three entries.
      failures_.push_back("key " + std::to_string(key) + " at" + Describe(s) + ": " + problem);
    }
  }

  void CheckAllKeys(const Settings& s) {
    // All keys the Drv export answers are checked at the same settings point.
    for (uint32_t key : dbtest::DrvKeys()) Check(key, s);
  }

  void ExpectNoFailures() {
    std::string all;
    for (const std::string& f : failures_) all += f + "\n";
    EXPECT_TRUE(failures_.empty())
        << failures_.size() << " differences (at most 3 a key) of " << checked_ << " answers:\n"
        << all;
  }

  std::vector<std::string> failures_;
  std::map<uint32_t, uint32_t> failuresOfKey_;
  size_t checked_ = 0;
};

Settings ModeSettings(int32_t grey, int32_t media, int32_t borderless, int32_t quality,
                      int32_t variant) {
  // The point that every test varies from: engine 3 and paper size 9 with width 21000 and length
  // 29700, the same dimensions kPapers gives size 9, plus a 10000 x 15000 user size.
  return {{q770::kEngine, 3},         {q770::kGrey, grey},
          {q770::kMedia, media},      {q770::kBorderless, borderless},
          {q770::kQuality, quality},  {q770::kVariant, variant},
          {q770::kInkSet, 7},         {q770::kPaperSize, 9},
          {q770::kPaperWidth, 21000}, {q770::kPaperLength, 29700},
          {q770::kUserWidth, 10000},  {q770::kUserLength, 15000}};
}

TEST_F(ModeSpace, EveryKeyAtEveryPrintMode) {
  // The first five ids are in no entry of MediaList, so the sweep also covers media the model does
  // not support.
  std::vector<int32_t> media{0, 3, 258, 262, 279};
  for (const q770::Media& m : q770::MediaList()) media.push_back(m.id);
  // Greyscale 2, quality 0 or 6 and the listed foreign media fall outside Supported, so
  // unsupported modes are checked alongside the 56 supported ones.
  for (int32_t grey : {0, 1, 2}) {
    for (int32_t m : media) {
      for (int32_t borderless : {0, 1}) {
        for (int32_t quality = 0; quality <= 6; ++quality) {
          for (int32_t variant : {1, 2, 3}) {
            // 3 greyscale values x 15 media x 2 margin modes x 7 qualities x 3 variants gives 1890
            // settings points, each asked for every Drv key.
            CheckAllKeys(ModeSettings(grey, m, borderless, quality, variant));
          }
        }
      }
    }
  }
  // One point with engine 2 on the standard mode; the standard mode (media 1, quality 4) is
  // supported on engine 3.
  Settings otherEngine = ModeSettings(0, 1, 0, 4, 1);
  otherEngine[q770::kEngine] = 2;
  CheckAllKeys(otherEngine);
  ExpectNoFailures();
}

TEST_F(ModeSpace, EveryKeyAtEveryPaperSizeInEverySupportedMode) {
  // Sizes 0, 275 and 999 are not in kPapers, so with the 19 table sizes each mode is asked at 22
  // sizes.
  std::vector<int32_t> sizes{0, 275, 999};
  for (const q770::Paper& p : q770::kPapers) sizes.push_back(p.size);
  for (const q770::PrintMode& mode : q770::SelectorModes()) {
    for (int32_t size : sizes) {
      // Margin mode 5 is kNoTopBottomMargins; 0 leaves the margins in place. That gives 60 modes x
      // 22 sizes x 2 = 2640 points.
      for (int32_t marginMode : {0, 5}) {
        Settings s =
            ModeSettings(mode.grey, mode.media, mode.borderless, mode.quality, mode.variant);
        s[q770::kPaperSize] = size;
        s[q770::kMarginMode] = marginMode;
        CheckAllKeys(s);
      }
    }
  }
  ExpectNoFailures();
}

TEST_F(ModeSpace, OtherSettingsTheKeysTest) {
  // Setting numbers here are raw. Each variation overrides only the listed numbers on the standard
  // mode, and several repeat an earlier variation with setting 52 = 5.
  const std::vector<Settings> variations{{{0, 1}, {5, 279}},
                                         {{0, 1}, {5, 263}},
                                         {{0, 0}, {28, 275}},
                                         {{0, 0}, {28, 20}},
                                         {{0, 0}, {28, 27}},
                                         {{0, 2}, {28, 20}},
                                         {{7, 4}},
                                         {{7, 0}},
                                         {{7, 4}, {52, 5}},
                                         {{18, 3}},
                                         {{19, 1}},
                                         {{18, 3}, {19, 1}},
                                         {{9, 1}, {19, 1}},
                                         {{20, 1}},
                                         {{20, 2}},
                                         {{82, 1}},
                                         {{9, 1}, {82, 1}},
                                         {{79, 0x00800000}, {80, 0x1234}},
                                         {{79, static_cast<int32_t>(0xFFFFFFFFu)}, {80, -1}},
                                         {{79, 0x00700000}},
                                         {{79, 0x00A00000}, {80, 7}},
                                         {{28, 256}, {29, 30000}, {30, 42000}},
                                         {{28, 256}, {29, 30000}, {30, 42000}, {52, 5}},
                                         {{25, 30000}, {26, 42000}},
                                         {{25, 30000}, {26, 42000}, {52, 5}}};
  for (const Settings& v : variations) {
    Settings s = ModeSettings(0, 1, 0, 4, 1);
    // A number that ModeSettings does not set is added; one it does set is replaced.
    for (const auto& [k, value] : v) s[k] = value;
    CheckAllKeys(s);
  }
  ExpectNoFailures();
}

// The command sequences of every supported mode read as well-formed printer commands in
// the expected order, and the page formats of the standard sizes agree with the
// library's own computation for a user-defined size of the same dimensions.
TEST_F(ModeSpace, CommandSequencesAreWellFormed) {
  for (const q770::PrintMode& mode : q770::SelectorModes()) {
    for (const q770::Paper& p : q770::kPapers) {
      for (int32_t marginMode : {0, 5}) {
        Settings s =
            ModeSettings(mode.grey, mode.media, mode.borderless, mode.quality, mode.variant);
        s[q770::kPaperSize] = p.size;
        s[q770::kMarginMode] = marginMode;
        // Key 4121 is asked at every supported mode, every table size and both margin modes; each
        // answer must split into whole commands.
        const Answer job = Ask(4121, s);
        ASSERT_EQ(job.status, MPX_OK) << Describe(s);
        std::string problems;
        const std::vector<PrinterCommand> commands = SplitWhole(job.bytes, &problems);
        ASSERT_EQ(problems, "") << "at" << Describe(s);
        // Sizes that are not printable lack the 'p' command, so their sequence has five letters
        // instead of six.
        ASSERT_EQ(CommandLetters(commands), p.printable ? "bcdtpl" : "bcdtl") << Describe(s);
        EXPECT_EQ(commands.back().parameters.size(), 2u);
        // The user-defined size is skipped here because it is the computation the stored sizes are
        // compared against.
        if (!p.printable || p.size == q770::kUserDefinedSize) continue;

        // These are the cases where StoredPageFormat departs from the computed format: Letter-type
        // sizes 1 and 5 get a left shift, and borderless papers in borderless mode get the bleed.
        // With margin mode 5 neither applies.
        const bool variant = marginMode != 5 &&
                             (p.size == 1 || p.size == 5 || (p.borderless && mode.borderless == 1));
        Settings user = s;
        user[q770::kPaperSize] = q770::kUserDefinedSize;
        user[q770::kUserWidth] = p.width;
        user[q770::kUserLength] = p.length;
        // The same mode is asked with the user-defined size set to this paper's width and length,
        // so the library computes the page format itself.
        const Answer computed = Ask(4121, user);
        ASSERT_EQ(computed.status, MPX_OK);
        const std::vector<PrinterCommand> computedCommands = SplitWhole(computed.bytes, &problems);
        ASSERT_EQ(problems, "");
        ASSERT_EQ(CommandLetters(computedCommands), "bcdtpl");
        // In "bcdtpl", index 4 is the 'p' command, so both sides compare page-format parameters.
        const auto& stored = commands[4].parameters;
        const auto& fromSize = computedCommands[4].parameters;
        if (!variant) {
          EXPECT_EQ(dbtest::Hex(stored), dbtest::Hex(fromSize))
              << "size " << p.size << " at" << Describe(s);
        } else {
          // The variants keep the paper size in dots.
          EXPECT_TRUE(std::equal(stored.end() - 8, stored.end(), fromSize.end() - 8)) << p.size;
          // The variant must really differ somewhere before the final paper width and length.
          EXPECT_NE(stored, fromSize) << p.size;
        }
      }
    }
  }
  Settings s = ModeSettings(0, 1, 0, 4, 1);
  // Option flags 0 and 0x00800000 are tried. The answer gains a fourth command, '$', only for the
  // non-zero flags.
  for (int32_t flags : {0, 0x00800000}) {
    s[q770::kOptionFlags] = flags;
    const Answer start = Ask(4120, s);
    ASSERT_EQ(start.status, MPX_OK);
    std::string problems;
    const std::vector<PrinterCommand> commands = SplitWhole(start.bytes, &problems);
    ASSERT_EQ(problems, "");
    ASSERT_EQ(CommandLetters(commands), flags != 0 ? "KKK$" : "KKK");
    // The SetTime line is fixed because SetUp set the test clock.
    EXPECT_EQ(commands[0].lines, (std::vector<std::string>{"QXLSTART", "ControlMode=Common",
                                                           "SetTime=20020208090503", "QXLEND"}));
    // SetSilent=ON follows from the always-on value SetUp stores in the printer data.
    EXPECT_EQ(commands[1].lines, (std::vector<std::string>{"QXLSTART", "ControlMode=Common",
                                                           "SetSilent=ON", "QXLEND"}));
    EXPECT_TRUE(commands[2].lines.empty());
  }
}

TEST_F(ModeSpace, SilentModeFollowsThePrinterData) {
  Settings s = ModeSettings(0, 1, 0, 4, 1);
  struct Case {
    bool present;
    uint32_t value;
    const char* line;
  };
  // Clock 09:05 (minute 545); the window 09:00-17:00 holds it.
  plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeTime", (1020u << 16) | 540u);
  // Cases run in order and each overwrites or removes the enable value. Values 1 and 2 give ON (2
  // because the window holds 09:05), while 0, 3 and a missing value give OFF.
  for (const Case& c : {Case{true, 1, "SetSilent=ON"}, Case{true, 2, "SetSilent=ON"},
                        Case{true, 0, "SetSilent=OFF"}, Case{true, 3, "SetSilent=OFF"},
                        Case{false, 0, "SetSilent=OFF"}}) {
    if (c.present) {
      plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", c.value);
    } else {
      plat::testing::RemovePrinterValue(kPrinter, u"VrdUI_SilentModeEnable");
    }
    const Answer a = Ask(4120, s);
    ASSERT_EQ(a.status, MPX_OK) << c.value;
    std::string problems;
    const std::vector<PrinterCommand> commands = SplitWhole(a.bytes, &problems);
    ASSERT_EQ(problems, "");
    ASSERT_EQ(commands.size(), 3u);
    ASSERT_GE(commands[1].lines.size(), 3u);
    EXPECT_EQ(commands[1].lines[2], c.line) << c.value;
    // Value 2 also yields SetSilent=ON, yet its answer is one byte longer than for value 1, so the
    // size separates the two.
    EXPECT_EQ(a.size, c.present && c.value == 1 ? 127u : 128u) << c.value;
  }
  // Outside the window the windowed mode is off.
  plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 2);
  // The window runs from minute 1320 to 1380, 22:00 to 23:00, which does not hold minute 545.
  plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeTime", (1380u << 16) | 1320u);
  const Answer off = Ask(4120, s);
  ASSERT_EQ(off.status, MPX_OK);
  EXPECT_NE(std::string(off.bytes.begin(), off.bytes.end()).find("SetSilent=OFF"),
            std::string::npos);
}

// ---- The tables behind the dispatcher ---------------------------------------------------

TEST(ShippedTables, EverySupportedModeHasExactlyOneSelectorRecord) {
  const mdb::DbImage& image = mdb::ShippedImage();
  const std::vector<q770::PrintMode> modes = q770::SelectorModes();
  // Per greyscale value, the MediaList qualities give 28 modes plus the second variant of quality
  // 5 on media 1 and 263, so 30; two greyscale values give 60. Without variants that is 56.
  ASSERT_EQ(modes.size(), 60u);
  ASSERT_EQ(image.counts[mdb::kSelectorCount], 60u);
  for (size_t i = 0; i < modes.size(); ++i) {
    const q770::PrintMode& m = modes[i];
    size_t matches = 0;
    for (uint32_t r = 0; r < image.counts[mdb::kSelectorCount]; ++r) {
      const mdb::SelectorRecord& rec = image.selectors[r];
      // A record matches only with engine 3 and all five mode fields equal, so a duplicate or
      // missing record fails this mode.
      matches += rec.setting4 == 3 && rec.setting9 == m.grey && rec.setting5 == m.media &&
                         rec.setting8 == m.quality && rec.setting6 == m.variant &&
                         rec.setting81 == m.borderless
                     ? 1
                     : 0;
    }
    EXPECT_EQ(matches, 1u) << m.grey << " " << m.media << " " << m.borderless << " " << m.quality
                           << " " << m.variant;
    // Records stand in the documented order, so the list order is the record order.
    const mdb::SelectorRecord& rec = image.selectors[i];
    EXPECT_EQ(rec.setting5, m.media) << i;
    EXPECT_EQ(rec.setting9, m.grey) << i;
    const q770::Media* media = q770::FindMedia(m.media);
    // Row table 1 holds 12 rows per greyscale value. For example, media 263 at tableGroup 10 with
    // variant 2 and grey 1 gives 10 + 1 + 12 = 23, the last of the 24 rows counted below.
    EXPECT_EQ(rec.row1, media->tableGroup + (m.variant == 2 ? 1 : 0) + 12 * m.grey) << i;
    EXPECT_EQ(rec.row2, 0u);
    // QualityRow knows 9 quality and margin pairs, matching the 9 rows of table 3.
    EXPECT_EQ(rec.row3, q770::QualityRow(m.quality, m.borderless)) << i;
    EXPECT_EQ(rec.row4, 0u);
  }
  EXPECT_EQ(image.counts[mdb::kRowTable1Count], 24u);
  EXPECT_EQ(image.counts[mdb::kRowTable2Count], 1u);
  EXPECT_EQ(image.counts[mdb::kRowTable3Count], 9u);
  EXPECT_EQ(image.counts[mdb::kRowTable4Count], 1u);
}

TEST(ShippedTables, DirectoryListsAndCategories) {
  const mdb::DbImage& image = mdb::ShippedImage();
  const uint32_t entries = image.counts[mdb::kDirectoryCount];
  // Asserted first so that index 46 below lies inside the directory.
  ASSERT_GT(entries, 46u);
  EXPECT_EQ(image.directoryKeys[0], 0x0002);
  EXPECT_EQ(image.directoryKeys[46], 0x1006);
  std::vector<uint16_t> internal;
  uint16_t previous = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint16_t key = image.directoryKeys[i];
    // The top four bits give the key's category: 0 and 1 must be strictly increasing, while keys
    // of other categories may stand anywhere.
    if ((key >> 12) <= 1) {
      EXPECT_GT(key, previous) << "Root and Drv keys in key order";
      previous = key;
    }
    if ((key >> 12) == 5) internal.push_back(key);
    // 0x5008 is key 20488, whose fragments the command sequences take. Its root must be node 0,
    // which must be a Sequence node.
    if (key == 0x5008) {
      EXPECT_EQ(image.directoryRoots[i], 0u) << "key 0x5008 is rooted at node 0";
    }
  }
  EXPECT_EQ(internal, (std::vector<uint16_t>{0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008,
                                             0x500B, 0x500C, 0x500D, 0x500E, 0x5010}));
  EXPECT_EQ(mdb::NodeTypeCode(image.nodes[0]), static_cast<uint32_t>(mdb::NodeType::Sequence));

  const uint32_t lists = image.counts[mdb::kListKeyCount];
  ASSERT_EQ(lists, 6u);
  // The six list keys in stored order, each with the count of entries it lists.
  EXPECT_EQ((std::vector<uint16_t>(image.listKeys, image.listKeys + lists)),
            (std::vector<uint16_t>{4121, 4120, 4122, 4125, 4124, 4123}));
  EXPECT_EQ((std::vector<uint16_t>(image.listCounts, image.listCounts + lists)),
            (std::vector<uint16_t>{5, 4, 1, 1, 1, 1}));

  // Category 28 first, in the paper table's order, then 7, 5 and 4.
  std::vector<std::pair<uint16_t, uint32_t>> items;
  // Items are read in storage order: the 19 papers, one item of category 7, the 10 media and one
  // of category 4, 31 in all.
  for (uint32_t i = 0; i < image.counts[mdb::kItemCount]; ++i) {
    items.emplace_back(image.itemIds[i], image.itemValues[i]);
  }
  std::vector<std::pair<uint16_t, uint32_t>> expected;
  for (const q770::Paper& p : q770::kPapers) {
    expected.emplace_back(static_cast<uint16_t>(p.size), static_cast<uint32_t>(p.itemValue));
  }
  expected.emplace_back(7, 15302);
  for (const q770::Media& m : q770::MediaList()) {
    expected.emplace_back(static_cast<uint16_t>(m.id), static_cast<uint32_t>(m.itemValue));
  }
  expected.emplace_back(3, 15003);
  EXPECT_EQ(items, expected);

  // The status codes that Root key 18 compares.
  const std::string pool(image.stringPool, image.stringPool + image.counts[mdb::kStringCount]);
  for (const char* code :
       {"SSR", "SFA", "RDC", "RST", "TLN", "FEP", "BST", "ECH", "PID", "TRB", "CHD", "CIL",
        "SPS", "OPT", "LVR", "MID", "HCU", "DJS", "DBS", "DWS", "DOC", "DSC", "CIR", "TNK"}) {
    EXPECT_NE(pool.find(code), std::string::npos) << code;
  }
}

TEST_F(ModeSpace, ItemListIdsLieInTheirCategories) {
  const mdb::DbImage& image = mdb::ShippedImage();
  // Collects the item ids of one category from its start and count. An unknown category id gives
  // an empty set, which the assertion below reports.
  auto category = [&image](uint16_t id) {
    std::set<int32_t> items;
    for (uint32_t c = 0; c < image.counts[mdb::kCategoryCount]; ++c) {
      if (image.categoryIds[c] != id) continue;
      for (uint32_t i = 0; i < image.categoryCounts[c]; ++i) {
        items.insert(image.itemIds[image.categoryStarts[c] + i]);
      }
      break;
    }
    return items;
  };
  // Four categories in order 28, 7, 5, 4, the same order the items are stored in.
  ASSERT_EQ(image.counts[mdb::kCategoryCount], 4u);
  EXPECT_EQ((std::vector<uint16_t>(image.categoryIds, image.categoryIds + 4)),
            (std::vector<uint16_t>{28, 7, 5, 4}));
  struct Listed {
    uint32_t key;
    uint16_t category;
  };
  for (const Listed& l : {Listed{4108, 4}, Listed{4110, 5}, Listed{4112, 28}, Listed{4113, 28},
                          Listed{4114, 7}, Listed{4177, 5}, Listed{4180, 28}}) {
    const std::set<int32_t> items = category(l.category);
    ASSERT_FALSE(items.empty()) << l.category;
    for (const q770::PrintMode& mode : q770::SelectorModes()) {
      const Answer a = Ask(
          l.key, ModeSettings(mode.grey, mode.media, mode.borderless, mode.quality, mode.variant));
      ASSERT_EQ(a.status, MPX_OK) << l.key;
      const std::vector<int32_t> v = dbtest::Int32s(a);
      ASSERT_FALSE(v.empty()) << l.key;
      // Every fifth value from the first is checked, so the answer is read as five-value records
      // whose first value must be an item id of the key's category.
      for (size_t i = 0; i < v.size(); i += 5)
        EXPECT_TRUE(items.count(v[i])) << l.key << " " << v[i];
    }
  }
  // The quality lists hold qualities the list of all qualities (4119) names.
  for (const q770::PrintMode& mode : q770::SelectorModes()) {
    const Settings s =
        ModeSettings(mode.grey, mode.media, mode.borderless, mode.quality, mode.variant);
    // Key 4118 is asked without a status check; an answer with no values makes the loop check
    // nothing.
    const std::vector<int32_t> some = dbtest::Int32s(Ask(4118, s));
    for (size_t i = 0; i < some.size(); i += 5) {
      // The check runs over the same five-value stride, and those values must be qualities 1 to 5.
      EXPECT_GE(some[i], 1);
      EXPECT_LE(some[i], 5);
    }
  }
}

}  // namespace
