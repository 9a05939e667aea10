// Key programs and their decision tables answer exactly what the trees answer: for small
// sources with every kind of branch, for the shipped source, and for programs damaged after
// they were built (the library then walks the tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dbc_test_util.h"
#include "image.h"
#include "key_programs.h"
#include "program_check.h"

namespace {

using dbc::OwnedImage;
using dbc::OwnedPrograms;

OwnedImage MustCompile(const std::string& text) {
  OwnedImage image;
  std::string messages;
  EXPECT_TRUE(dbc_test::Compile(text, &image, &messages)) << messages;
  return image;
}

// An image with the programs built for it, and the same image without them.
struct Programmed {
  mdb::DbImage trees{};
  OwnedPrograms programs;
  dbc::ProgramsView view{};
  mdb::DbImage image{};

  explicit Programmed(const OwnedImage& owned) : Programmed(dbc::ViewOf(owned)) {}
  explicit Programmed(const mdb::DbImage& base) : trees(base) {
    trees.programs = nullptr;
    programs = dbc::BuildKeyPrograms(trees);
    Attach();
  }
  Programmed(const Programmed&) = delete;
  Programmed& operator=(const Programmed&) = delete;

  // After a change to `programs`.
  void Attach() {
    dbc::ViewPrograms(programs, trees, &view);
    image = trees;
    image.programs = &view.programs;
  }

  // The directory position of key's program, or -1.
  int Position(uint16_t key) const {
    const auto at = std::find(programs.keys.begin(), programs.keys.end(), key);
    return at == programs.keys.end() ? -1 : static_cast<int>(at - programs.keys.begin());
  }
  bool HasTable(uint16_t key) const {
    const int at = Position(key);
    return at >= 0 && programs.tables[static_cast<size_t>(at)].entryCount != 0;
  }
};

// Every difference over `states` random host states; empty when there is none.
std::string Sweep(const Programmed& p, uint32_t states, uint32_t seed, uint32_t maxSettings = 24,
                  uint32_t maxStrings = 3) {
  program_check::StateSource source(p.trees, seed);
  program_check::HostState state;
  std::string differences;
  for (uint32_t i = 0; i < states && differences.size() < 2000; ++i) {
    source.Draw(maxSettings, maxStrings, &state);
    differences += program_check::Differences(p.trees, p.image, state.context);
  }
  return differences;
}

// Filters: guards with the same value (both open), a guard beyond the jump tables' values,
// children that are not guards, and a filter of guards alone that becomes a switch.
const char* const kFilters = R"(
key 0x1001 = SettingFilter 4 {
  SignedBytes @0x1002 [1]
  SettingGuard 3 { SignedBytes @0x1002 [2] }
  SettingGuard 3 { SignedBytes [3] }
  SettingGuard 600 { SignedBytes [6] }
  SignedBytes [9]
}
key 0x1002 = SignedBytes [0]
key 0x1003 as guards = SettingFilter 5 {
  SettingGuard 0 { SignedBytes @0x1004 [0]  SignedBytes [10] }
  SettingGuard 2 { SettingSwitch 6 { case 1: SignedBytes [21]  case 2: SignedBytes @0x1004 [22] } }
  SettingGuard 7 { Sequence { } }
  SettingGuard 8 { SettingFilter 7 { SettingGuard 1 { SignedBytes @0x1004 [81] } } }
}
key 0x1004 = use guards
)";

// Switches: a default before later cases, negative and large case values, cases without a
// leaf of the key between cases with one, and a switch without cases.
const char* const kSwitches = R"(
key 0x1010 as switches = SettingSwitch 9 {
  case 0: SettingSwitch 10 { case 1: SignedBytes [1]  default: SignedBytes [2]  case 3: SignedBytes [3] }
  case -1: SignedBytes [4]
  case 2: Sequence {
    SignedBytes @0x1011 [6]
    SettingSwitch 11 { case 4: SignedBytes [7]  case 5: SignedBytes @0x1011 [75] }
    SignedBytes [8]
  }
  case 3: SettingSwitch 12 { }
  case 4: SignedBytes @0x1011 [44]
  default: SettingSwitch 12 { case 1, 5, 9: SignedBytes @0x1011 [19]  case 2: SignedBytes [29] }
}
key 0x1011 = use switches
key 0x1012 = SettingSwitch 13 { case 700: SignedBytes [1]  case 1: SignedBytes [2] }
key 0x1013 = SettingSwitch 9 {
  case 0: SettingSwitch 10 { case 1: SignedBytes [1]  default: SignedBytes [2]  case 3: SignedBytes [3] }
  case 2: Sequence { SignedBytes @0x1012 [6]  SettingSwitch 11 { case 4: SignedBytes [7] }  SignedBytes [8] }
  default: SettingSwitch 12 { case 1, 5, 9: SignedBytes [19]  case 2: SignedBytes @0x1012 [29] }
}
)";

// Masks, ranges and strings: walked by the program, never tabled.
const char* const kMixed = R"(
key 0x1020 as mixed = Sequence {
  MaskedSettingSwitch 13 mask 0x00800000 { case 8388608: SignedBytes [1] }
  SettingSwitch 14 { range 1..2147483647: SignedBytes [2]  range -2147483648..-1: SignedBytes @0x1021 [3] }
  StringSwitch 1 { case "DS": SignedBytes [4]  case "": SignedBytes @0x1021 [5]  default: SignedBytes [6] }
}
key 0x1021 = use mixed
key 0x1022 = StringSwitch 0 { default: SignedBytes [7]  case "DS": SignedBytes [8] }
)";

// Printer data (never a program), a key written twice (the first entry answers), and the
// command fragments of a list, one of them reading printer data.
const char* const kPrinterDataAndLists = R"(
key 8 = SettingSwitch 0 { case 153: WideText "VrdUI_SilentModeEnable" }
key 0x1030 = PrinterDataSwitch 153 { case 1: SignedBytes [1]  default: SignedBytes [2] }
key 0x1031 = SettingSwitch 2 { case 1: SignedBytes [1] }
key 0x1031 = SignedBytes [2]
key 0x5008 = AllTrees
node frag_a for 0x5008 = SettingSwitch 4 { case 1: Bytes { 01 }  case 2: Bytes { 02 }  case 3: Bytes { 03 } }
node frag_b for 0x5008 = PrinterDataSwitch 153 { case 1: Bytes { 11 }  default: Bytes { 12 } }
node frag_c for 0x5008 = Sequence { Bytes @0x1031 { 21 }  SettingFilter 3 { SettingGuard 1 { Bytes { 22 } } } }
list 4121 = [frag_a, frag_b, frag_c]
)";

struct SourceCase {
  const char* name;
  const char* text;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class ProgramSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ProgramSources, AnswerWhatTheTreesAnswer) {
  const OwnedImage owned = MustCompile(GetParam().text);
  const Programmed p(owned);
  ASSERT_FALSE(p.programs.keys.empty());
  EXPECT_EQ(Sweep(p, 3000, 7), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, ProgramSources,
                         ::testing::Values(SourceCase{"Filters", kFilters},
                                           SourceCase{"Switches", kSwitches},
                                           SourceCase{"Mixed", kMixed},
                                           SourceCase{"PrinterDataAndLists", kPrinterDataAndLists}),
                         [](const auto& c) { return std::string(c.param.name); });

// Which keys the compiler gives a program and a table: the sweeps above would pass as well
// with no programs at all.
TEST(KeyPrograms, ProgramsAndTablesWhereTheTreesAllowThem) {
  const OwnedImage filters = MustCompile(kFilters);
  const Programmed f(filters);
  EXPECT_TRUE(f.HasTable(0x1003));
  EXPECT_TRUE(f.HasTable(0x1004));
  EXPECT_GE(f.Position(0x1001), 0);
  EXPECT_FALSE(f.HasTable(0x1001));  // a guard value of 600

  const OwnedImage switches = MustCompile(kSwitches);
  const Programmed s(switches);
  EXPECT_TRUE(s.HasTable(0x1013));
  for (const uint16_t key : {uint16_t{0x1010}, uint16_t{0x1011}, uint16_t{0x1012}}) {
    EXPECT_GE(s.Position(key), 0);
    EXPECT_FALSE(s.HasTable(key));  // case values of -1 and 700
  }

  const OwnedImage mixed = MustCompile(kMixed);
  const Programmed m(mixed);
  EXPECT_GE(m.Position(0x1020), 0);
  EXPECT_FALSE(m.HasTable(0x1020));
  EXPECT_GE(m.Position(0x1022), 0);
  ASSERT_GE(m.Position(0x1020), 0);
  // Strings and settings the whole tree may read, whatever path this key takes.
  const mdb::ProgramNeeds needs = m.programs.needs[static_cast<size_t>(m.Position(0x1020))];
  EXPECT_EQ(needs.settings, 15);
  EXPECT_EQ(needs.strings, 2);

  const OwnedImage lists = MustCompile(kPrinterDataAndLists);
  const Programmed l(lists);
  EXPECT_EQ(l.Position(0x1030), -1);
  EXPECT_EQ(l.Position(0x5008), -1);  // every tree, the printer-data one among them
  EXPECT_TRUE(l.HasTable(0x1031));
  ASSERT_EQ(l.programs.listRoots.size(), 3u);
  EXPECT_NE(l.programs.listRoots[0], mdb::kNoProgram);
  EXPECT_EQ(l.programs.listRoots[1], mdb::kNoProgram);
  EXPECT_NE(l.programs.listRoots[2], mdb::kNoProgram);
  EXPECT_NE(l.programs.listTables[0].entryCount, 0u);
}

// Examples of the answers themselves, through the programs.
TEST(KeyPrograms, AnswerTheFirstLeafOfTheSelectedPath) {
  const OwnedImage owned = MustCompile(kFilters);
  const Programmed p(owned);
  const mdb::QueryEnv env{&p.image, nullptr};
  const auto ask = [&](uint16_t key, std::vector<int32_t> settings, int32_t* value) {
    QueryContext context{};
    context.settingCount = static_cast<uint32_t>(settings.size());
    context.settings = settings.data();
    mdb::DbNode leaf{};
    const int32_t status = mdb::LookupKey(env, key, &context, &leaf);
    *value = status == MPX_OK ? static_cast<int8_t>(owned.bytePool[mdb::NodeIndex(leaf)]) : -100;
    return status;
  };
  int32_t value = 0;
  EXPECT_EQ(ask(0x1001, {0, 0, 0, 0, 3, 0, 0, 0}, &value), MPX_OK);
  EXPECT_EQ(value, 3);  // the first guard of value 3 has no leaf of the key; the second has
  EXPECT_EQ(ask(0x1001, {0, 0, 0, 0, 4, 0, 0, 0}, &value), MPX_OK);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(ask(0x1004, {0, 0, 0, 0, 0, 2, 2, 0}, &value), MPX_OK);
  EXPECT_EQ(value, 22);
  EXPECT_EQ(ask(0x1004, {0, 0, 0, 0, 0, 2, 1, 0}, &value), MPX_NO_ANSWER);
  EXPECT_EQ(ask(0x1004, {0, 0, 0, 0, 0, 8, 0, 1}, &value), MPX_OK);
  EXPECT_EQ(value, 81);
  // Too short for the filter's setting: the tree's error, not the program's.
  EXPECT_EQ(ask(0x1004, {0, 0, 0, 0, 0}, &value), MPX_ERR_SETTINGS);
}

// A program or table that does not read as the compiler wrote it is not used: the tree
// answers. Each node of the program and each table entry is damaged in turn.
TEST(KeyPrograms, ADamagedProgramLeavesTheAnswerToTheTree) {
  for (const char* text : {kFilters, kSwitches, kMixed}) {
    const OwnedImage owned = MustCompile(text);
    Programmed p(owned);
    const OwnedPrograms intact = p.programs;
    for (size_t i = 1; i < intact.nodes.size(); ++i) {
      // A node of no type, or a branch whose children lie outside the program (a leaf's
      // index is the pool's, read by the fetch).
      const mdb::DbNode node = intact.nodes[i];
      const bool leaf = mdb::IsLeafType(mdb::NodeTypeCode(node));
      std::vector<mdb::DbNode> damages = {mdb::DbNode{0, 0}};
      if (!leaf) damages.push_back(mdb::DbNode{node.tag | 0x00FFFFFFu, node.value});
      for (const mdb::DbNode damage : damages) {
        p.programs = intact;
        p.programs.nodes[i] = damage;
        p.Attach();
        ASSERT_EQ(Sweep(p, 40, static_cast<uint32_t>(i)), "") << "node " << i;
      }
    }
    for (size_t e = 0; e < intact.entries.size(); ++e) {
      if (intact.entries[e] == 0) continue;
      p.programs = intact;
      p.programs.entries[e] = 0xFFFF;
      p.Attach();
      ASSERT_EQ(Sweep(p, 40, static_cast<uint32_t>(e)), "") << "entry " << e;
    }
    for (size_t d = 0; d < intact.dims.size(); ++d) {
      p.programs = intact;
      p.programs.dims[d].mapStart = 0xFFFFFFF0u;
      p.Attach();
      ASSERT_EQ(Sweep(p, 40, static_cast<uint32_t>(d)), "") << "dimension " << d;
    }
  }
}

// The shipped source, compiled here with programs built here.
TEST(KeyPrograms, TheShippedSourceAnswersAsItsTrees) {
  if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this build";
  OwnedImage owned;
  std::string messages;
  ASSERT_TRUE(dbc_test::CompileShippedSources(&owned, &messages)) << messages;
  const Programmed p(owned);
  EXPECT_TRUE(p.HasTable(4104));
  EXPECT_EQ(Sweep(p, 400, 11, 100, 4), "");
}

}  // namespace
