// dbc expand: the source at node level as the compiler resolved it, in source order under
// its files' names, compiles to the image its source compiles to.
#include <gtest/gtest.h>

#include <utility>

#include "compiler.h"
#include "dbc_test_util.h"
#include "expand.h"
#include "layout.h"
#include "output_file.h"
#include "parser.h"
#include "verifier.h"

namespace {

using dbc::Compilation;
using dbc::OwnedImage;

// Every expected text below begins with this header verbatim, so a change to the header that
// ExpandSource writes must be made here too.
const char* const kHeader =
    "# Model database source expanded by dbc: every statement at node level, as the compiler\n"
    "# resolved it. It compiles to the same image as the source it came from.\n";

// Compiles the expanded text again with dbc_test::Compile and compares the result with the first
// image through dbc::SameImage. A failed compile ends only this helper, with the messages and the
// text, and the comparison is skipped.
void ExpectSameImage(const OwnedImage& expected, const std::string& text) {
  OwnedImage again;
  std::string messages;
  ASSERT_TRUE(dbc_test::Compile(text, &again, &messages)) << messages << "\n" << text;
  std::string difference;
  EXPECT_TRUE(dbc::SameImage(dbc::ViewOf(expected), dbc::ViewOf(again), &difference))
      << difference << "\n"
      << text;
}

TEST(Expand, ShippedSourceExpandsToTheSameImage) {
  // Skipped rather than failed when the tree holds no database source, since there is nothing to
  // expand.
  if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this tree";
  Compilation compilation;
  std::string messages;
  ASSERT_TRUE(dbc_test::CompileShippedSources(&compilation, &messages)) << messages;
  // The same file list that was compiled supplies the names for the file headings.
  const std::string text = dbc::ExpandSource(compilation.model, dbc_test::ShippedSourceFiles());
  ExpectSameImage(compilation.image, text);
  // Each file under its name, in the order compiled.
  size_t at = 0;
  // Each search starts at the previous heading's position, so the headings must appear in the
  // order of ShippedSourceFiles, not merely somewhere in the text.
  for (const std::string& path : dbc_test::ShippedSourceFiles()) {
    const size_t found = text.find("\n# " + dbc::BaseName(path) + "\n", at);
    ASSERT_NE(found, std::string::npos) << path;
    at = found;
  }
}

TEST(Expand, PrintsEveryStatementAtNodeLevelInSourceOrder) {
  // Two files, so the output shows a heading per file and statements that span both. The comment
  // line and the directory part of each path do not appear in the expected text.
  const std::vector<dbc::SourceFile> files = {
      {"dir/a.mdb",
       "# comments vanish\n"
       "key 4103 as drv = SettingFilter 4 {\n"
       "  SettingGuard 3 { SignedBytes @4154 [2]\n"
       "    SettingSwitch 9 { case 0: SignedBytes [24] case 1, 2: SignedBytes [8] } }\n"
       "}\n"
       "list 4120 = [drv]\n"
       "key 4154 = use drv\n"},
      {"dir/b.mdb",
       "tree t for 4103 = StringSwitch 1 { case \"DS\": Bytes \"x\" default: WideText \"y\" }\n"
       "category 5 { 1 = 15101, 2 = -1 }\n"
       "row 1 { u16 124; text \"htab0000.tbl\"; pad 48 }\n"},
  };
  // The Diagnostics collect the file names used for the headings, as well as any errors.
  Compilation compilation;
  dbc::Diagnostics diags;
  ASSERT_TRUE(dbc::CompileSources(files, &compilation, &diags)) << dbc::FormatAll(diags);
  const std::string text = dbc::ExpandSource(compilation.model, diags.files);
  // Numbers come back in hex: 4103 = 4096 + 7 = 0x1007, 4154 = 4096 + 58 = 0x103A, and 4120 =
  // 0x1018. Each child sits on its own indented line, and a blank line separates statements.
  // Category value -1 prints as 4294967295 (2^32 - 1). The row gains a final "; " before its
  // closing brace and a trailing "# 0".
  EXPECT_EQ(text, std::string(kHeader) +
                      "\n# a.mdb\n"
                      "key 0x1007 as drv = SettingFilter 4 {\n"
                      "  SettingGuard 3 {\n"
                      "    SignedBytes @0x103A [2]\n"
                      "    SettingSwitch 9 {\n"
                      "      case 0: SignedBytes [24]\n"
                      "      case 1, 2: SignedBytes [8]\n"
                      "    }\n"
                      "  }\n"
                      "}\n"
                      "\n"
                      "list 0x1018 = [drv]\n"
                      "\n"
                      "key 0x103A = use drv\n"
                      "\n# b.mdb\n"
                      "tree t for 0x1007 = StringSwitch 1 {\n"
                      "  case \"DS\": Bytes \"x\"\n"
                      "  default: WideText \"y\"\n"
                      "}\n"
                      "\n"
                      "category 5 {\n"
                      "  1 = 15101  2 = 4294967295\n"
                      "}\n"
                      "\n"
                      "row 1 { u16 124; text \"htab0000.tbl\"; pad 48; }  # 0\n");
  // The exact text is also checked by the round trip: it must compile to the image of the two
  // source files.
  ExpectSameImage(compilation.image, text);
}

// A record generator's nodes say which record they come from where the record changes.
TEST(Expand, GeneratedNodesNameTheirRecord) {
  // ParseSource is given file index 0 below, so the one name pushed here is the heading that index
  // prints under.
  dbc::Diagnostics diags;
  diags.files.push_back("drv.mdb");
  dbc::SourceModel model;
  dbc::ParseSource(
      "key 4099 = SettingSwitch 28 {\n"
      "  case 9: Sequence { Int16Array [21000, 29700] Int16Array @4097 [20320, 28900] }\n"
      "  case 11: Int16Array [14800, 21000]\n"
      "}\n",
      0, &model, &diags);
  ASSERT_EQ(dbc::ErrorCount(diags), 0u) << dbc::FormatAll(diags);
  for (dbc::SourceNode& node : model.nodes) {
    if (node.loc.line == 2) node.origin = "paper A4";
    if (node.loc.line == 3) node.origin = "paper A5";
  }
  EXPECT_EQ(dbc::ExpandSource(model, diags.files),
            std::string(kHeader) +
                "\n# drv.mdb\n"
                "key 0x1003 = SettingSwitch 28 {\n"
                "  case 9: Sequence {  # paper A4\n"
                "    Int16Array [21000, 29700]\n"
                "    Int16Array @0x1001 [20320, 28900]\n"
                "  }\n"
                "  case 11: Int16Array [14800, 21000]  # paper A5\n"
                "}\n");
}

// The order of the directory and the other tables is the order of the model's statements,
// which a generator may append out of source order: expand keeps it.
TEST(Expand, KeepsTheTableOrderWherePlacesDisagree) {
  dbc::Diagnostics diags;
  diags.files.push_back("t.mdb");
  dbc::SourceModel model;
  dbc::ParseSource(
      "key 1 = Bytes \"a\"\nkey 2 = Bytes \"b\"\nlist 4120 = [x]\nnode x for 1 = Bytes \"c\"\n"
      "list 4121 = [x]\n",
      0, &model, &diags);
  // Swapping the first two roots and the first two lists puts the model's order against source
  // order: key 2 before key 1, and list 4121 before list 4120.
  std::swap(model.roots[0], model.roots[1]);
  std::swap(model.lists[0], model.lists[1]);
  dbc::Resolution resolution;
  ASSERT_TRUE(dbc::VerifySource(model, &diags, &resolution)) << dbc::FormatAll(diags);
  OwnedImage image;
  ASSERT_TRUE(dbc::LayOut(model, resolution, &diags, &image));
  // Layout follows the model's order, so the directory holds key 2 before key 1.
  ASSERT_EQ(image.directoryKeys, (std::vector<uint16_t>{2, 1}));
  const std::string text = dbc::ExpandSource(model, diags.files);
  // Expand follows the same order, and 4121 prints as 0x1019 ahead of 4120 as 0x1018. The round
  // trip below then confirms the order survives a recompile.
  EXPECT_LT(text.find("key 0x0002"), text.find("key 0x0001")) << text;
  EXPECT_LT(text.find("list 0x1019"), text.find("list 0x1018")) << text;
  ExpectSameImage(image, text);
}

// A generator may place one node under two parents by its index: a named one prints where it
// is first met and as a use of its name after, an unnamed one twice (stored once all the same).
TEST(Expand, NodeUnderTwoParentsPrintsOnceByName) {
  dbc::Diagnostics diags;
  diags.files.push_back("t.mdb");
  dbc::SourceModel model;
  dbc::ParseSource(
      "key 1 = Sequence { x: Bytes \"a\" Int16Array [7] }\nkey 2 = Sequence { Bytes @1 \"b\" }\n",
      0, &model, &diags);
  // x is the Bytes "a" under key 1, and unnamed is that Sequence's second child, Int16Array [7].
  const uint32_t named = dbc::FindName(model, "x");
  ASSERT_NE(named, dbc::kNoNode);
  const uint32_t unnamed = model.nodes[model.roots[0].node].children.at(1);
  // Both nodes are appended to key 2's Sequence by index, after its own Bytes child, so each now
  // has two parents.
  model.nodes[model.roots[1].node].children.push_back(named);
  model.nodes[model.roots[1].node].children.push_back(unnamed);
  dbc::Resolution resolution;
  ASSERT_TRUE(dbc::VerifySource(model, &diags, &resolution)) << dbc::FormatAll(diags);
  OwnedImage image;
  ASSERT_TRUE(dbc::LayOut(model, resolution, &diags, &image));
  const std::string text = dbc::ExpandSource(model, diags.files);
  // x was printed first under key 1, so here it is only "use x". The unnamed node prints again in
  // full, still marked as a leaf of key 1 (@0x0001).
  EXPECT_NE(text.find("key 0x0002 = Sequence {\n"
                      "  Bytes @0x0001 \"b\"\n"
                      "  use x\n"
                      "  Int16Array @0x0001 [7]\n"
                      "}\n"),
            std::string::npos)
      << text;
  ExpectSameImage(image, text);
}

}  // namespace
