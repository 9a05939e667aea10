// qxcal as a user runs it: the sample table file, inspection of good and damaged files,
// calibration through the module (and its reuse), differences between table files, and
// curves as SVG and CGATS text.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "svg_plot_reader.h"
#include "table_sample.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tooltest::Contains;
using tooltest::ToolResult;
namespace sample = cal::sample;

// Runs the qxcal binary as a child process and checks its exit status, its stderr text, its JSON
// or plain output and the files it writes. Before each test the fixture writes the sample table
// file into a scratch directory and keeps both its bytes and its chunk layout. Damage cases use
// that layout to patch exact offsets, and tests compare written files to those bytes.
// Parameterized suites cover damaged inputs, the state a second calibration takes, usage errors
// and which calibration library is loaded. Calibration tests run `calibrate` first, then feed the
// working file to diff and curves, and parse the SVG plots back to check them against the curve
// values the tool lists as JSON.
const std::vector<int64_t> kSampleTables = {1302, 1303, 1304, 1305, 1308, 1309};
// 1305 is left out; inspect reports it as the only table whose chunk has no preset group. The diff
// and plot tests expect calibration to change curves in these five tables only.
const std::vector<int64_t> kCalibratedTables = {1302, 1303, 1304, 1308, 1309};
// One level per ink position. The nonzero ones (3 at position 0, -5 at 2, 5 at 5) are why the diff
// and plot tests expect exactly inks 0, 2 and 5 to change.
constexpr const char* kLevels = "3,0,-5,0,0,5";

class QxcalTest : public ::testing::Test {
 protected:
  // The base file sits in its own "base" subdirectory, so the work directory stays empty until the
  // tool writes there; several tests assert that with is_empty(work_).
  void SetUp() override {
    base_ = scratch_.Sub("base") + "/htab0000.tbl";
    work_ = scratch_.Sub("work");
    // BuildTableFile fills layout_ with where each chunk and directory entry was placed; the
    // damage cases rely on those offsets.
    bytes_ = sample::BuildTableFile(sample::SampleTable(), &layout_);
    tooltest::WriteFile(base_, bytes_);
  }
  // Runs with the inherited environment; only the library-choice test passes its own variables.
  ToolResult Qxcal(const std::vector<std::string>& args) const {
    return tooltest::Run(QXCAL_PATH, args);
  }
  // args is taken by value, so "--json" is appended to a copy and always comes last. Parsing with
  // exceptions off returns a discarded value instead of throwing, so bad output fails the
  // expectation and the caller still gets a json to inspect.
  json QxcalJson(std::vector<std::string> args, int expectedExit) const {
    args.push_back("--json");
    const ToolResult result = Qxcal(args);
    EXPECT_EQ(result.exitStatus, expectedExit) << result.out << result.err;
    json parsed = json::parse(result.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << result.out << result.err;
    return parsed;
  }
  // extra goes after the fixed arguments. With the defaults the command is `calibrate <base>
  // --work <work> --levels 3,0,-5,0,0,5 --json` and exit 0 is expected.
  json Calibrate(const std::vector<std::string>& extra = {}, int expectedExit = 0) const {
    std::vector<std::string> args = {"calibrate", base_, "--work", work_, "--levels", kLevels};
    args.insert(args.end(), extra.begin(), extra.end());
    return QxcalJson(args, expectedExit);
  }
  // Paths in the scratch root, outside both the base and work directories, so files made here
  // never show up in work_.
  std::string File(const std::string& name) const { return scratch_.path() + "/" + name; }

  // Each test gets a fresh fixture and therefore its own scratch directory.
  tooltest::ScratchDir scratch_;
  std::string base_;
  std::string work_;
  // The exact sample bytes, used to check `sample` output and as the clean copy each damage case
  // patches.
  sample::Bytes bytes_;
  sample::TableLayout layout_;
};

// A plot file the tool wrote: an SVG document, read back with a real XML parser.
json PlotFile(const std::string& path) {
  // The rfind(..., 0) == 0 check is a prefix test: the file must start with the XML declaration
  // and a newline, followed directly by the svg root element.
  const std::vector<uint8_t> bytes = tooltest::ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u) << path;
  return tooltest::ReadSvgPlot(text);
}

// Keeps legend entries in document order, so comparisons also check their order.
std::vector<std::string> LegendTexts(const json& svg) {
  std::vector<std::string> texts;
  for (const json& entry : svg["legend"]) texts.push_back(entry["text"]);
  return texts;
}

// ---- sample and inspect ---------------------------------------------------------------------

TEST_F(QxcalTest, SampleWritesTheSampleBaseTableFile) {
  // Without options, `sample` must write exactly the bytes the fixture built with default
  // settings.
  const std::string path = File("written.tbl");
  const ToolResult result = Qxcal({"sample", path});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(tooltest::ReadFile(path), bytes_);
  // With --shared-directory the file equals the little-endian sample built with its second flag
  // set, while the listed table ids stay the same six.
  const json shared = QxcalJson({"sample", File("shared.tbl"), "--shared-directory"}, 0);
  EXPECT_EQ(tooltest::ReadFile(File("shared.tbl")),
            sample::BuildTableFile(sample::SampleTable(sample::DataOrder::Little, true)));
  EXPECT_EQ(shared["table_ids"].get<std::vector<int64_t>>(), kSampleTables);
}

TEST_F(QxcalTest, InspectDescribesTheSampleStructure) {
  // The sample has three QXDB chunks; the third, version 2, names 1308, 1309 and 1305 in that
  // order. Each of the six QXHT chunks holds 6 curves, 36 in all.
  const json out = QxcalJson({"inspect", base_}, 0);
  EXPECT_EQ(out["ident"], "Q770 HTAB0000 1.00");
  EXPECT_EQ(out["table_ids"].get<std::vector<int64_t>>(), kSampleTables);
  EXPECT_EQ(out["db_chunks"].size(), 3u);
  EXPECT_EQ(out["db_chunks"][2]["version"], 2);
  EXPECT_EQ(out["db_chunks"][2]["table_ids"], json::array({1308, 1309, 1305}));
  std::map<int64_t, std::string> layouts;
  for (const json& chunk : out["ht_chunks"]) {
    layouts[chunk["id"]] = chunk["layout"];
    EXPECT_EQ(chunk["curve_count"], 6);
    // The comparison is between a json bool and the expression id != 1305, so every chunk but 1305
    // must report a preset group.
    EXPECT_EQ(chunk["preset_group"], chunk["id"] != 1305);
  }
  EXPECT_EQ(layouts[1304], "structured");
  EXPECT_EQ(layouts[1302], "simple");
  EXPECT_EQ(out["curve_count"], 36);
  EXPECT_EQ(out["other_chunks"].size(), 1u);
  EXPECT_TRUE(out["errors"].empty());

  // The same structure in big-endian chunk data, read as such.
  const std::string big = File("big.tbl");
  // Same tables, chunk data big-endian; inspect is told so with --big-endian.
  tooltest::WriteFile(big, sample::BuildTableFile(sample::SampleTable(sample::DataOrder::Big)));
  const json bigOut = QxcalJson({"inspect", big, "--big-endian"}, 0);
  EXPECT_EQ(bigOut["table_ids"].get<std::vector<int64_t>>(), kSampleTables);
}

// name becomes the test name suffix, and message is a substring stderr must contain.
struct Damage {
  const char* name;
  // Changes the sample file's bytes; layout tells where everything is.
  void (*apply)(sample::Bytes& bytes, const sample::TableLayout& layout);
  const char* message;
};

class QxcalDamageTest : public QxcalTest, public ::testing::WithParamInterface<Damage> {};

// Patches a copy, so bytes_ and the base file stay intact for the fixture.
TEST_P(QxcalDamageTest, InspectOfAMalformedFileSaysWhatIsWrong) {
  sample::Bytes bytes = bytes_;
  GetParam().apply(bytes, layout_);
  const std::string path = File("damaged.tbl");
  tooltest::WriteFile(path, bytes);
  const ToolResult result = Qxcal({"inspect", path});
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_TRUE(Contains(result.err, GetParam().message)) << result.err;
  // Besides the specific message, every error must name the damaged file's path.
  EXPECT_TRUE(Contains(result.err, path)) << "errors name the file";
}

// Throws rather than returning null, so a missing chunk stops the damage lambda instead of letting
// it write at a bogus offset.
const sample::PlacedChunk& Chunk(const sample::TableLayout& layout, uint32_t kind, uint16_t id) {
  const sample::PlacedChunk* chunk = layout.Find(kind, id);
  if (chunk == nullptr) throw std::runtime_error("the sample has no such chunk");
  return *chunk;
}

// Header words: 4 holds the identification block offset and 8 the QXDB directory offset, as the
// expected messages show; 10 bytes is under the 24-byte header.
INSTANTIATE_TEST_SUITE_P(
    Damages, QxcalDamageTest,
    ::testing::Values(
        Damage{"ShorterThanTheHeader",
               [](sample::Bytes& b, const sample::TableLayout&) { b.resize(10); },
               "fewer than the 24 of the header"},
        Damage{
            "IdentOutsideTheFile",
            [](sample::Bytes& b, const sample::TableLayout&) { sample::PutLe32(b, 4, 0x00FFFFFF); },
            "identification block: its offset 0xFFFFFF"},
        Damage{"IdentTooLong",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // Sets the word four bytes into the identification block to 40, above the limit
                 // of 31 that the message quotes.
                 sample::PutLe32(b, l.identOffset + 4, 40);
               },
               "more than the 31"},
        Damage{
            "DbDirectoryOutsideTheFile",
            [](sample::Bytes& b, const sample::TableLayout&) { sample::PutLe32(b, 8, 0x7FFFFFF0); },
            "QXDB directory: its offset"},
        Damage{"HtDirectoryCountTooLarge",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // The first word of the QXHT directory is its entry count; 100000 entries of 12
                 // bytes each cannot fit in the file.
                 sample::PutLe32(b, l.htDirectoryOffset, 100000);
               },
               "100000 entries of 12 bytes do not fit"},
        Damage{"ChunkBodyPastTheEnd",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // Overwrites the word just before 1302's body (the body starts at chunkOffset +
                 // 4) with a large value, so the body would run past the end of the file.
                 sample::PutLe32(b, Chunk(l, sample::KIND_HT, 1302).chunkOffset, 0x00100000);
               },
               "QXHT 1302 at"},
        Damage{"ChunkOffsetOutsideTheFile",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // In a 12-byte directory entry, bytes 4 and 5 hold the id and the word at 8 holds
                 // the chunk's offset.
                 sample::PutLe32(b, Chunk(l, sample::KIND_HT, 1303).entryOffset + 8, 0x40000000);
               },
               "QXHT 1303: its offset 0x40000000"},
        Damage{"NamedTableMissing",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // The directory entry of 1308 now names another id.
                 const uint32_t entry = Chunk(l, sample::KIND_HT, 1308).entryOffset;
                 b[entry + 4] = 0x39;
                 // Only the low two bytes of the id are rewritten, little-endian. The QXDB record
                 // still names 1308, which the directory no longer has.
                 b[entry + 5] = 0x05;  // 1337
               },
               "table 1308 is named by a QXDB record, but the QXHT directory has no chunk for it"},
        Damage{"StructuredDescriptorWrong",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // Every 0x44000100 descriptor of the structured chunk becomes 0x44000101.
                 const sample::PlacedChunk& c = Chunk(l, sample::KIND_HT, 1304);
                 // Steps over each 4-byte word of the body. The bound at + 4 <= end keeps every
                 // read and write inside the body.
                 for (uint32_t at = c.chunkOffset + 4; at + 4 <= c.chunkOffset + 4 + c.bodySize;
                      at += 4) {
                   if (sample::GetLe32(b, at) == 0x44000100) sample::PutLe32(b, at, 0x44000101);
                 }
               },
               "not 0x44000100"},
        Damage{"StructuredTagUnknown",
               [](sample::Bytes& b, const sample::TableLayout& l) {
                 // The first entry's tag (the high byte of its little-endian tag word).
                 b[Chunk(l, sample::KIND_HT, 1304).chunkOffset + 4 + 16 + 3] = 0x11;
               },
               "unknown tag 0x11"}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

TEST_F(QxcalTest, InspectOfAFileThatCannotBeReadIsAFailure) {
  // A missing file and a directory are both exit 1, each with its own message; work_ exists but is
  // empty.
  const ToolResult missing = Qxcal({"inspect", File("missing.tbl")});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(Contains(missing.err, "cannot be opened")) << missing.err;
  const ToolResult directory = Qxcal({"inspect", work_});
  EXPECT_EQ(directory.exitStatus, 1);
  EXPECT_TRUE(Contains(directory.err, "is a directory")) << directory.err;
}

// ---- calibrate ------------------------------------------------------------------------------

TEST_F(QxcalTest, CalibrateTwiceMakesAWorkingFileThenReusesIt) {
  // First run: state 2, both the working table htab0001.tbl and history calib000.ini created, one
  // history line.
  const json first = Calibrate();
  EXPECT_EQ(first["status"], 0);
  EXPECT_EQ(first["state"], 2);
  EXPECT_EQ(first["table"], "htab0001.tbl");
  std::set<std::string> created;
  for (const json& change : first["changes"]) {
    EXPECT_EQ(change["change"], "created");
    created.insert(change["name"]);
  }
  EXPECT_EQ(created, (std::set<std::string>{"htab0001.tbl", "calib000.ini"}));
  EXPECT_EQ(first["history_lines"], 1);
  // Kept to prove the second run leaves the working file byte for byte untouched.
  const std::vector<uint8_t> working = tooltest::ReadFile(work_ + "/htab0001.tbl");

  // Same base, work directory and levels: state 1, the same table name, and an empty changes list.
  const json second = Calibrate();
  EXPECT_EQ(second["status"], 0);
  EXPECT_EQ(second["state"], 1);
  EXPECT_EQ(second["table"], "htab0001.tbl");
  EXPECT_TRUE(second["changes"].empty()) << second.dump(1);
  EXPECT_EQ(tooltest::ReadFile(work_ + "/htab0001.tbl"), working);

  // Without --json the plain output reports the same state 1 reuse and says nothing was written.
  const ToolResult text = Qxcal({"calibrate", base_, "--work", work_, "--levels", kLevels});
  EXPECT_TRUE(Contains(text.out, "state 1, entry found")) << text.out;
  EXPECT_TRUE(Contains(text.out, "nothing was written")) << text.out;
}

struct StateCase {
  const char* name;
  // Changes the work directory between the first calibration and the second.
  void (*before)(const std::string& work);  // after a first calibration
  std::vector<std::string> extra;           // arguments of the second call
  // Values these cases expect: 2 for a new working file and history, 3 for another identity added
  // under the same history, 4 for a working file rebuilt under its old name.
  int state;
  const char* table;
  // Names from the changes list, whatever kind of change each one was.
  std::set<std::string> changed;
};

class QxcalStateTest : public QxcalTest, public ::testing::WithParamInterface<StateCase> {};

// The first call must reach state 2 so that before() finds htab0001.tbl and calib000.ini to alter.
TEST_P(QxcalStateTest, CalibrateReportsTheStateItTook) {
  const StateCase& c = GetParam();
  ASSERT_EQ(Calibrate()["state"], 2);
  // For these inputs a second call with no work-directory changes would take state 1 (see the
  // reuse test); each case varies that.
  c.before(work_);
  const json out = Calibrate(c.extra);
  EXPECT_EQ(out["state"], c.state) << out.dump(1);
  EXPECT_EQ(out["table"], c.table);
  std::set<std::string> changed;
  for (const json& change : out["changes"]) changed.insert(change["name"]);
  EXPECT_EQ(changed, c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    States, QxcalStateTest,
    ::testing::Values(
        StateCase{"OtherIdentityAppends",
                  [](const std::string&) {},
                  {"--identity", "1,2,3"},
                  3,
                  "htab0002.tbl",
                  {"htab0002.tbl", "calib000.ini"}},
        StateCase{"DeletedWorkingFileIsRebuilt",
                  [](const std::string& work) { std::filesystem::remove(work + "/htab0001.tbl"); },
                  {},
                  4,
                  "htab0001.tbl",
                  {"htab0001.tbl"}},
        StateCase{"MalformedHistoryIsReplaced",
                  [](const std::string& work) {
                    // Replaces the history with one CRLF-terminated line, "x,y". The tool starts
                    // over as on a first calibration and rewrites calib000.ini.
                    tooltest::WriteFile(work + "/calib000.ini", {'x', ',', 'y', '\r', '\n'});
                  },
                  // htab0001.tbl is still there, and a new working name never overwrites a file.
                  {},
                  2,
                  "htab0002.tbl",
                  {"htab0002.tbl", "calib000.ini"}},
        StateCase{"OtherHistoryKeyHasItsOwnFile",
                  [](const std::string&) {},
                  {"--history-key", "7"},
                  2,
                  "htab0002.tbl",
                  {"htab0002.tbl", "calib007.ini"}}),
    [](const ::testing::TestParamInfo<StateCase>& p) { return std::string(p.param.name); });

TEST_F(QxcalTest, SpecialLevelKeepsTheBaseTableFileAndTouchesNothing) {
  // A level of 8 at position 1 yields state 0: the tool names the base table and writes nothing to
  // the work directory.
  const json out = QxcalJson({"calibrate", base_, "--work", work_, "--levels", "3,8,0,0,0,0"}, 0);
  EXPECT_EQ(out["status"], 0);
  EXPECT_EQ(out["table"], "htab0000.tbl");
  EXPECT_EQ(out["state"], 0);
  EXPECT_TRUE(out["changes"].empty());
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

TEST_F(QxcalTest, RefusedLevelIsAFailureStatus) {
  // A level of 1 at position 1 is refused. Exit 1 with status -128 and advice to use htab0000.tbl
  // on stdout, and the error name on stderr.
  const ToolResult result = Qxcal({"calibrate", base_, "--work", work_, "--levels", "3,1,0,0,0,0"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(Contains(result.out, "status -128")) << result.out;
  EXPECT_TRUE(Contains(result.out, "use htab0000.tbl")) << result.out;
  EXPECT_TRUE(Contains(result.err, "CALERR_UNSUPPORTED")) << result.err;
}

struct CalibrateUsage {
  const char* name;
  // "WORK" is a placeholder. Parameter values are built before any fixture exists, so the test
  // body swaps in work_.
  std::vector<std::string> args;  // after "calibrate BASE"
  const char* message;
};

class QxcalUsageTest : public QxcalTest, public ::testing::WithParamInterface<CalibrateUsage> {};

// Usage errors exit 2, distinct from the exit 1 of failures, and write nothing to the work
// directory.
TEST_P(QxcalUsageTest, CalibrateUsageErrorExitsWithTwo) {
  std::vector<std::string> args = {"calibrate", base_};
  for (const std::string& arg : GetParam().args) args.push_back(arg == "WORK" ? work_ : arg);
  const ToolResult result = Qxcal(args);
  EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
  EXPECT_TRUE(Contains(result.err, GetParam().message)) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

// Each case gets the levels and work directory it needs except for the one defect under test (five
// levels, no --work, a 3-character stem, two identity values, a negative history key).
INSTANTIATE_TEST_SUITE_P(
    CommandLines, QxcalUsageTest,
    ::testing::Values(
        CalibrateUsage{"FiveLevels", {"--work", "WORK", "--levels", "3,0,0,0,0"}, "six levels"},
        CalibrateUsage{"WorkMissing", {"--levels", "0,0,0,0,0,0"}, "--work"},
        CalibrateUsage{"ShortStem",
                       {"--work", "WORK", "--levels", "0,0,0,0,0,0", "--stem", "abc"},
                       "5 characters"},
        CalibrateUsage{"TwoIdentityValues",
                       {"--work", "WORK", "--levels", "0,0,0,0,0,0", "--identity", "1,2"},
                       "three values"},
        CalibrateUsage{"NegativeHistoryKey",
                       {"--work", "WORK", "--levels", "0,0,0,0,0,0", "--history-key", "-1"},
                       "history-key"}),
    [](const ::testing::TestParamInfo<CalibrateUsage>& p) { return std::string(p.param.name); });

// ---- diff -----------------------------------------------------------------------------------

TEST_F(QxcalTest, DiffNamesTheCurvesTheCalibrationChanged) {
  // Calibrate with kLevels first, then compare the base file with the working file it produced.
  ASSERT_EQ(Calibrate()["state"], 2);
  const json out = QxcalJson({"diff", base_, work_ + "/htab0001.tbl"}, 0);
  std::set<std::pair<int64_t, int64_t>> changed;
  for (const json& curve : out["curves"]) {
    EXPECT_EQ(curve["change"], "changed");
    changed.insert({curve["table"].get<int64_t>(), curve["ink_position"].get<int64_t>()});
  }
  std::set<std::pair<int64_t, int64_t>> expected;
  for (const int64_t table : kCalibratedTables) {
    // 5 calibrated tables × 3 inks = 15 expected (table, ink) pairs; 1305 and inks 1, 3 and 4 must
    // not appear.
    for (const int64_t ink : {0, 2, 5}) expected.insert({table, ink});  // levels 3, -5 and 5
  }
  EXPECT_EQ(changed, expected);
  // Calibration changes only curve data: the identification block is equal and no bytes outside
  // curves differ.
  EXPECT_EQ(out["ident_differs"], false);
  EXPECT_EQ(out["other_bytes_differing"], 0);

  // A file against itself lists no curves.
  const json same = QxcalJson({"diff", base_, base_}, 0);
  EXPECT_TRUE(same["curves"].empty());
}

// ---- curves ---------------------------------------------------------------------------------

TEST_F(QxcalTest, SvgIsWellFormedXmlWithOnePathPerCurve) {
  // One panel per table, or per level of a preset; each with the six curves of its table.
  struct PlotCase {
    // Command line without --svg and --json; both are added per case.
    std::vector<std::string> args;
    // Expected panel titles in drawing order. --table "1305,1304" still draws 1304 first, and a
    // preset without --level draws its levels from -5 up to 5.
    std::vector<std::string> panelTitles;
  };
  const std::vector<PlotCase> cases = {
      {{"curves", base_},
       {"table 1302", "table 1303", "table 1304", "table 1305", "table 1308", "table 1309"}},
      {{"curves", base_, "--table", "1305,1304"}, {"table 1304", "table 1305"}},
      {{"curves", "--preset", "1308", "--level", "-3"}, {"level -3"}},
      {{"curves", "--preset", "1308"}, {"level -5", "level -3", "level 3", "level 5"}},
  };
  // One output path for all cases; each run overwrites it.
  const std::string svgPath = File("curves.svg");
  for (const PlotCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--svg", svgPath});
    const json listed = QxcalJson(args, 0);
    // Tells cases apart in failure messages by second argument and argument count. The cases give
    // "<base> 4", "<base> 6", "--preset 6" and "--preset 4".
    const std::string where = args[1] + " " + std::to_string(args.size());
    const json svg = PlotFile(svgPath);
    ASSERT_FALSE(svg.is_discarded()) << where;
    EXPECT_EQ(listed["panels"], c.panelTitles.size()) << where;
    ASSERT_EQ(svg["panels"].size(), c.panelTitles.size()) << where;
    // Six paths per panel means the plot draws nothing else, such as axes or grid, as a path.
    EXPECT_EQ(svg["paths"], 6 * c.panelTitles.size()) << where << ": curves are the only paths";
    EXPECT_EQ(LegendTexts(svg),
              (std::vector<std::string>{"ink 0", "ink 1", "ink 2", "ink 3", "ink 4", "ink 5"}))
        << where;
    // The panels hold the listed curves in order, each drawn from its values.
    std::map<std::string, std::string> colourOfInk;
    // Index into the JSON curve list across all panels, so the JSON order must match the drawing
    // order panel by panel and curve by curve.
    size_t next = 0;
    for (size_t p = 0; p < c.panelTitles.size(); ++p) {
      const json& panel = svg["panels"][p];
      EXPECT_EQ(panel["title"], c.panelTitles[p]) << where;
      ASSERT_EQ(panel["curves"].size(), 6u) << where << " " << c.panelTitles[p];
      for (const json& curve : panel["curves"]) {
        const json& expected = listed["curves"][next++];
        const std::string label = where + " " + expected["label"].get<std::string>();
        // SVG attributes are strings, so numbers from the JSON listing are compared through
        // to_string.
        EXPECT_EQ(panel["table"], std::to_string(expected["table"].get<int>())) << label;
        EXPECT_EQ(curve["table"], panel["table"]) << label;
        EXPECT_EQ(curve["ink"], std::to_string(expected["ink_position"].get<int>())) << label;
        EXPECT_EQ(curve["class"], "curve") << label;
        // An empty dash attribute means a solid line.
        EXPECT_EQ(curve["dashes"], "") << label;
        // emplace keeps the first colour stored for an ink and returns it, so the comparison
        // checks each ink keeps that colour in every panel and case.
        EXPECT_EQ(colourOfInk.emplace(curve["ink"], curve["stroke"]).first->second, curve["stroke"])
            << label << ": one colour per ink";
        tooltest::ExpectPointsAreValues(panel, curve,
                                        expected["values"].get<std::vector<uint16_t>>(), label);
      }
    }
    // Every listed curve must have been drawn, with none left over.
    EXPECT_EQ(next, listed["curves"].size()) << where;
    EXPECT_EQ(colourOfInk.size(), 6u) << where;
  }
}

TEST_F(QxcalTest, CalibratePlotShowsEachChangedCurveBeforeDashedAndAfterSolid) {
  const std::string plot = File("calibrated.svg");
  // --plot writes the before/after SVG during calibration. State 2 confirms a working file was
  // made.
  ASSERT_EQ(Calibrate({"--plot", plot})["state"], 2);
  // The curves of the base file and of the working file, by table and ink.
  std::map<std::string, std::vector<uint16_t>> base;
  std::map<std::string, std::vector<uint16_t>> working;
  // Fills base and working from the tool's own listing, keyed "table/ink", for example "1302/0",
  // through a pointer to the map.
  for (const auto& [file, curves] :
       {std::pair{base_, &base}, std::pair{work_ + "/htab0001.tbl", &working}}) {
    const json listed = QxcalJson({"curves", file}, 0);
    for (const json& curve : listed["curves"]) {
      (*curves)[std::to_string(curve["table"].get<int>()) + "/" +
                std::to_string(curve["ink_position"].get<int>())] =
          curve["values"].get<std::vector<uint16_t>>();
    }
  }

  const json svg = PlotFile(plot);
  ASSERT_FALSE(svg.is_discarded());
  // The legend lists only the changed inks, followed by the two line styles.
  EXPECT_EQ(LegendTexts(svg), (std::vector<std::string>{"ink 0", "ink 2", "ink 5",
                                                        "before (dashed)", "after (solid)"}));
  // One panel per calibrated table in ascending id order; 1305 gets none.
  ASSERT_EQ(svg["panels"].size(), kCalibratedTables.size());
  std::map<std::string, std::string> colourOfInk;
  for (size_t p = 0; p < kCalibratedTables.size(); ++p) {
    const json& panel = svg["panels"][p];
    const std::string table = std::to_string(kCalibratedTables[p]);
    EXPECT_EQ(panel["table"], table);
    EXPECT_EQ(panel["title"], "table " + table);
    std::multiset<std::string> shown;  // "before 0", "after 0", ...
    for (const json& curve : panel["curves"]) {
      const std::string ink = curve["ink"];
      const std::string where =
          "table " + table + " " + curve["class"].get<std::string>() + " ink " + ink;
      // Each curve's class is either "curve before" or "curve after".
      const bool before = curve["class"] == "curve before";
      EXPECT_TRUE(before || curve["class"] == "curve after") << where;
      // Dashed exactly when it is a before curve.
      EXPECT_EQ(curve["dashes"] != "", before) << where << ": before dashed, after solid";
      EXPECT_EQ(colourOfInk.emplace(ink, curve["stroke"]).first->second, curve["stroke"])
          << where << ": the ink's colour, before and after, in every panel";
      shown.insert((before ? "before " : "after ") + ink);
      // Before curves must match the base file's values, after curves the working file's.
      const auto& values = (before ? base : working)[table + "/" + ink];
      tooltest::ExpectPointsAreValues(panel, curve, values, where);
    }
    // Levels 3, -5 and 5 change inks 0, 2 and 5.
    EXPECT_EQ(shown, (std::multiset<std::string>{"before 0", "before 2", "before 5", "after 0",
                                                 "after 2", "after 5"}))
        << "table " << table;
  }
  // Three map entries prove three inks; distinct colours are checked separately, since two inks
  // could share one.
  EXPECT_EQ(colourOfInk.size(), 3u);
  std::set<std::string> colours;
  for (const auto& [ink, colour] : colourOfInk) colours.insert(colour);
  EXPECT_EQ(colours.size(), 3u) << "three inks, three colours";
}

TEST_F(QxcalTest, CgatsHasOneColumnPerInkAndTheCurvesScaledToOne) {
  const std::string cal = File("table1302.cal");
  // Writes the CGATS file for one table; the JSON listing of the same table provides the expected
  // values.
  ASSERT_EQ(Qxcal({"curves", base_, "--table", "1302", "--cal", cal}).exitStatus, 0);
  const json curves = QxcalJson({"curves", base_, "--table", "1302"}, 0);
  ASSERT_EQ(curves["count"], 6);

  const std::vector<uint8_t> bytes = tooltest::ReadFile(cal);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(text, line);
  // The first line is the CAL keyword. Header lines are skipped until BEGIN_DATA, and END_DATA
  // ends the scan.
  EXPECT_EQ(line, "CAL");
  bool inData = false;
  int rows = 0;
  while (std::getline(text, line)) {
    if (line == "NUMBER_OF_FIELDS 7") continue;
    if (line == "BEGIN_DATA") {
      inData = true;
      continue;
    }
    if (line == "END_DATA") break;
    if (!inData) continue;
    std::istringstream fields(line);
    double input = -1;
    fields >> input;
    // Row r's input is r/255, so row 0 reads 0 and row 255 reads 1.
    EXPECT_NEAR(input, rows / 255.0, 1e-6);
    for (int ink = 0; ink < 6; ++ink) {
      double value = -1;
      fields >> value;
      EXPECT_GE(value, 0.0);
      EXPECT_LE(value, 1.0);
      // Stored curve values are divided by 4095; a stored 2048, for example, becomes about 0.5001.
      const double expected =
          curves["curves"][static_cast<size_t>(ink)]["values"][static_cast<size_t>(rows)]
              .get<double>() /
          4095.0;
      EXPECT_NEAR(value, expected, 1e-6) << "row " << rows << " ink " << ink;
    }
    // An eighth number must fail to parse, so each row has exactly seven columns: the input and
    // six inks.
    EXPECT_FALSE(fields >> input) << "seven columns in row " << rows;
    ++rows;
  }
  // One row per curve value, 0 through 255.
  EXPECT_EQ(rows, 256);

  // More than one table's curves (every table, or every level of a preset) is refused.
  for (const std::vector<std::string>& several :
       {std::vector<std::string>{"curves", base_, "--cal", cal},
        std::vector<std::string>{"curves", "--preset", "1302", "--cal", cal}}) {
    // Both the all-tables form and the all-levels preset form span several tables and are rejected
    // as usage errors.
    const ToolResult refused = Qxcal(several);
    EXPECT_EQ(refused.exitStatus, 2) << several[1];
    EXPECT_TRUE(Contains(refused.err, "one table")) << refused.err;
  }
}

TEST_F(QxcalTest, PresetCurvesAreTheModulesCurves) {
  // --preset with no base file: curves come from the module itself for one level.
  const json levelMinus5 = QxcalJson({"curves", "--preset", "1302", "--level", "-5"}, 0);
  const json level5 = QxcalJson({"curves", "--preset", "1302", "--level", "5"}, 0);
  ASSERT_EQ(levelMinus5["count"], 6);
  // Table 1302 shares one set of curves across its levels; its ink 0 curve ends at 3869.
  EXPECT_EQ(levelMinus5["curves"][0]["values"], level5["curves"][0]["values"]);
  // Fixed points of 1302's ink 0 curve that the module must reproduce.
  EXPECT_EQ(levelMinus5["curves"][0]["values"][255], 3869);
  EXPECT_EQ(levelMinus5["curves"][0]["values"][64], 572);
  // Without --level, each level in turn (table 1308's negative levels differ from its positive).
  const json everyLevel = QxcalJson({"curves", "--preset", "1308"}, 0);
  EXPECT_EQ(everyLevel["panels"], 4);
  ASSERT_EQ(everyLevel["count"], 24);
  for (const auto& [level, first] :
       {std::pair{"-5", 0}, std::pair{"-3", 6}, std::pair{"3", 12}, std::pair{"5", 18}}) {
    const json one = QxcalJson({"curves", "--preset", "1308", "--level", level}, 0);
    for (size_t ink = 0; ink < 6; ++ink) {
      const json& curve = everyLevel["curves"][static_cast<size_t>(first) + ink];
      EXPECT_EQ(curve["label"], one["curves"][ink]["label"]);
      EXPECT_EQ(curve["values"], one["curves"][ink]["values"]) << "level " << level;
    }
  }
  // Entry 0 is ink 0 at level -5 and entry 12 is ink 0 at level 3.
  EXPECT_NE(everyLevel["curves"][0]["values"], everyLevel["curves"][12]["values"]);
  // Both exit 2: 1305 as a preset (inspect shows it has no preset group), and level 2 for 1302,
  // whose levels -5 and 5 are accepted above.
  EXPECT_EQ(Qxcal({"curves", "--preset", "1305", "--level", "3"}).exitStatus, 2);
  EXPECT_EQ(Qxcal({"curves", "--preset", "1302", "--level", "2"}).exitStatus, 2);
}

// ---- Which library is loaded -----------------------------------------------------------------

// The library the tool loads on its own: the one in the lib/ directory beside its bin/.
std::filesystem::path BesideLibraryDirectory() {
  // canonical resolves ".." and links, so directory comparisons are exact; it throws if lib/ does
  // not exist.
  return std::filesystem::canonical(std::filesystem::path(QXCAL_PATH).parent_path() / ".." / "lib");
}

struct LibraryChoiceCase {
  const char* name;
  bool environmentNamesMissing;  // MPX_CALIBMOD_LIBRARY: a missing file, else the real library
  bool setEnvironment;
  bool commandLineNamesMissing;  // --library: a missing file, else the real library
  bool setCommandLine;
  // If false, the run must exit 1, name the missing file and never mention the directory beside
  // the tool.
  bool loads;  // the calibration runs; else exit 1 naming the missing file
};

class QxcalLibraryChoiceTest : public QxcalTest,
                               public ::testing::WithParamInterface<LibraryChoiceCase> {};

TEST_P(QxcalLibraryChoiceTest, LoadsTheLibraryAskedForAndNoOther) {
  const LibraryChoiceCase& c = GetParam();
  const std::string missing = File("missing-libcalibmod.so");
  std::string real;
  // Keeps any file whose name starts with "libcalibmod.so."; if there are several, the last one
  // the directory listing yields wins.
  for (const auto& entry : std::filesystem::directory_iterator(BesideLibraryDirectory())) {
    if (entry.path().filename().string().rfind("libcalibmod.so.", 0) == 0)
      real = entry.path().string();
  }
  ASSERT_FALSE(real.empty());
  // Only MPX_CALIBMOD_LIBRARY is set, and only when the case asks for it.
  std::map<std::string, std::string> environment;
  if (c.setEnvironment)
    environment["MPX_CALIBMOD_LIBRARY"] = c.environmentNamesMissing ? missing : real;
  std::vector<std::string> args = {"calibrate", base_,   "--work", work_,
                                   "--levels",  kLevels, "--json"};
  if (c.setCommandLine) {
    args.push_back("--library");
    args.push_back(c.commandLineNamesMissing ? missing : real);
  }
  const ToolResult result = tooltest::Run(QXCAL_PATH, args, environment);
  if (!c.loads) {
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, missing)) << result.err;
    // Nothing else was tried after the library asked for.
    EXPECT_FALSE(Contains(result.err, BesideLibraryDirectory().string())) << result.err;
    return;
  }
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  const json out = json::parse(result.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << result.out;
  // The tool reports the library it loaded. In every loading case the real library lives in the
  // lib/ directory beside the tool, so its canonical parent must be that directory.
  const std::filesystem::path loaded = out["library"].get<std::string>();
  EXPECT_EQ(std::filesystem::canonical(loaded.parent_path()), BesideLibraryDirectory()) << loaded;
}

// --library takes precedence over the environment: a missing file on the command line fails even
// when the environment names the real library, and a real one on the command line succeeds over a
// missing one in the environment.
INSTANTIATE_TEST_SUITE_P(
    Sources, QxcalLibraryChoiceTest,
    ::testing::Values(
        LibraryChoiceCase{"BesideTheTool", false, false, false, false, true},
        LibraryChoiceCase{"EnvironmentAlone", true, true, false, false, false},
        LibraryChoiceCase{"EnvironmentNamingTheRealOne", false, true, false, false, true},
        LibraryChoiceCase{"CommandLineBeforeEnvironment", false, true, true, true, false},
        LibraryChoiceCase{"CommandLineOverAMissingEnvironment", true, true, false, true, true}),
    [](const ::testing::TestParamInfo<LibraryChoiceCase>& param) {
      // The case name becomes the test name suffix.
      return std::string(param.param.name);
    });

}  // namespace
