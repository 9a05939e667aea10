// The image built into the library, printed back as source and compiled again, is the same
// image in every table and count; the provenance table the tools compile in beside it says
// what a compile of the source says.
#include <gtest/gtest.h>

#include "compiler.h"
#include "dbc_test_util.h"
#include "decompiler.h"
#include "image.h"
#include "image_check.h"
#include "output_file.h"
#include "provenance.h"

namespace {

// Every problem the checker reports is joined one per line, so a failure prints all of them and
// not just the fact that the list was not empty.
TEST(ShippedImage, PassesTheImageChecks) {
  const std::vector<std::string> problems = dbc::CheckImage(mdb::ShippedImage());
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

// Round trip: the shipped image is printed as source, compiled again under the name dump.mdb, and
// must then match the shipped image table by table.
TEST(ShippedImage, DecompiledSourceCompilesToTheSameImage) {
  const mdb::DbImage& shipped = mdb::ShippedImage();
  const std::string text = dbc::DecompileImage(shipped);
  dbc::OwnedImage again;
  dbc::Diagnostics diags;
  ASSERT_TRUE(dbc::CompileText(text, &again, &diags, "dump.mdb")) << dbc::FormatAll(diags);
  std::string difference;
  EXPECT_TRUE(dbc::SameImage(shipped, dbc::ViewOf(again), &difference)) << difference;
  // The counts are compared one slot at a time beside SameImage, so a count that differs is
  // reported under its kCountNames entry.
  for (uint32_t i = 0; i < mdb::kCountSlots; ++i) {
    EXPECT_EQ(dbc::CountsOf(again)[i], shipped.counts[i]) << dbc::kCountNames[i];
  }
}

TEST(ShippedProvenance, TableHoldsThePlacesOfEveryNodeByBaseName) {
  // The expected sites come only from compiling the database sources, so a tree without them has
  // nothing to compare the table against.
  if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this tree";
  dbc::Compilation compilation;
  std::string messages;
  ASSERT_TRUE(dbc_test::CompileShippedSources(&compilation, &messages)) << messages;
  const dbc::ProvenanceTable& table = dbc::ShippedProvenance();
  ASSERT_EQ(table.nodeCount, mdb::ShippedImage().counts[mdb::kNodeCount]);
  ASSERT_EQ(compilation.provenance.nodes.size(), table.nodeCount);
  const std::vector<std::string> files = dbc_test::ShippedSourceFiles();
  for (uint32_t node = 0; node < table.nodeCount; ++node) {
    std::vector<std::string> expected;
    for (const dbc::SourceSite& site : compilation.provenance.nodes[node]) {
      // site.file indexes the list of source files; only the base name is kept, so the directory
      // parts of the paths play no part in the comparison.
      const std::string base = dbc::BaseName(files.at(site.file));
      expected.push_back(dbc::SiteText({base, site.line, site.origin}));
    }
    std::vector<std::string> actual;
    for (const dbc::NodeSite& site : dbc::SitesOf(table, node))
      actual.push_back(dbc::SiteText(site));
    ASSERT_EQ(actual, expected) << "node " << node;
  }
  // Asking for the node one past the last must give an empty list of sites.
  EXPECT_TRUE(dbc::SitesOf(table, table.nodeCount).empty());
}

}  // namespace
