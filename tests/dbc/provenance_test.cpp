// Where the compiler says each image node was written: a node stored once for subtrees
// written several times has every place, cases, mask headers and case strings theirs, a
// generated node its record, and a node statement nobody names is no place at all.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "compiler.h"
#include "dbc_test_util.h"
#include "layout.h"
#include "parser.h"
#include "provenance.h"
#include "verifier.h"

namespace {

using dbc::Compilation;
using dbc::OwnedImage;

// Line numbers of this source are what the cases below expect.
const char* const kSource =
    "key 1 = SettingSwitch 0 {\n"                                        // 1
    "  case 1: shared: Sequence { Bytes \"a\" }\n"                       // 2
    "  case 2, 3: Bytes \"b\"\n"                                         // 3
    "}\n"                                                                // 4
    "key 2 = Sequence {\n"                                               // 5
    "  Bytes @1 \"a\"\n"                                                 // 6
    "  use shared\n"                                                     // 7
    "}\n"                                                                // 8
    "node unused for 1 = Bytes \"b\"\n"                                  // 9
    "key 3 = MaskedSettingSwitch 1 mask 0xFF { case 1: Bytes \"c\" }\n"  // 10
    "key 4 = StringSwitch 0 { case \"x\": Bytes \"d\" }\n"               // 11
    "key 5 = StringSwitch 0 {\n"                                         // 12
    "  case \"x\": Bytes \"e\"\n"                                        // 13
    "}\n"                                                                // 14
    "key 0x5008 = AllTrees\n";                                           // 15

// A linear search of the directory. A missing key records a nonfatal failure and yields node 0, so
// the test fails on that node's places instead of reading out of range.
uint32_t RootOf(const OwnedImage& image, uint16_t key) {
  for (size_t i = 0; i < image.directoryKeys.size(); ++i) {
    if (image.directoryKeys[i] == key) return image.directoryRoots[i];
  }
  ADD_FAILURE() << "no key " << key;
  return 0;
}

// The index field of a node: first child, first case, case target, mask header.
uint32_t Below(const OwnedImage& image, uint32_t node, uint32_t offset = 0) {
  // at() throws std::out_of_range for a node past the image, so a wrong path through the cases
  // fails loudly.
  return mdb::NodeIndex(image.nodes.at(node)) + offset;
}

// node picks one image node out of the compiled image, and lines lists its expected places in
// order.
struct PlaceCase {
  const char* name;
  std::function<uint32_t(const OwnedImage&)> node;
  std::vector<uint32_t> lines;
};

const PlaceCase kPlaceCases[] = {
    {"SwitchRoot", [](const OwnedImage& i) { return RootOf(i, 1); }, {1}},
    {"CaseRecord", [](const OwnedImage& i) { return Below(i, RootOf(i, 1)); }, {2}},
    {"EachValueOfACaseLine", [](const OwnedImage& i) { return Below(i, RootOf(i, 1), 2); }, {3}},
    {"NamedSubtree", [](const OwnedImage& i) { return Below(i, Below(i, RootOf(i, 1))); }, {2}},
    {"LeafWrittenTwice",
     [](const OwnedImage& i) { return Below(i, Below(i, Below(i, RootOf(i, 1)))); },
     {2, 6}},
    // The unnamed node statement on line 9 equals it but is not laid out.
    {"LeafNotCountingAnUnusedNodeStatement",
     [](const OwnedImage& i) { return Below(i, Below(i, RootOf(i, 1), 1)); },
     {3}},
    {"SequenceRoot", [](const OwnedImage& i) { return RootOf(i, 2); }, {5}},
    // A use among children is a copy of the record; it was written where the node was named.
    {"CopyPlacedByAUse", [](const OwnedImage& i) { return Below(i, RootOf(i, 2), 1); }, {2}},
    {"MaskHeaderOfItsSwitch", [](const OwnedImage& i) { return Below(i, RootOf(i, 3)); }, {10}},
    {"CaseStringOfEveryCaseComparingWithIt",
     [](const OwnedImage& i) { return i.nodes.at(Below(i, RootOf(i, 4))).value; },
     {11, 13}},
    {"NodeZeroAtTheAllTreesStatement", [](const OwnedImage&) { return 0u; }, {15}},
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class ProvenanceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(ProvenanceTest, NodeHasThePlacesItWasWritten) {
  Compilation compilation;
  dbc::Diagnostics diags;
  ASSERT_TRUE(dbc::CompileSources({dbc::SourceFile{"dir/t.mdb", kSource}}, &compilation, &diags))
      << dbc::FormatAll(diags);
  // Provenance must hold exactly one list of places for every image node, so indexing by image
  // node is valid.
  ASSERT_EQ(compilation.provenance.nodes.size(), compilation.image.nodes.size());
  const uint32_t node = GetParam().node(compilation.image);
  std::vector<uint32_t> lines;
  for (const dbc::SourceSite& site : compilation.provenance.nodes.at(node)) {
    // Only one file was compiled, so every place names file 0, and no generator ran, so no origin
    // is set.
    EXPECT_EQ(site.file, 0u);
    EXPECT_EQ(site.origin, "");
    lines.push_back(site.line);
  }
  // The lines are compared as a vector, so the places must come in source order, not just as a
  // set.
  EXPECT_EQ(lines, GetParam().lines) << "node " << node;
}

INSTANTIATE_TEST_SUITE_P(Nodes, ProvenanceTest, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(Provenance, EveryNodeOfTheShippedSourceHasAPlace) {
  if (dbc_test::ShippedSourceFiles().empty()) GTEST_SKIP() << "no database source in this tree";
  Compilation compilation;
  std::string messages;
  ASSERT_TRUE(dbc_test::CompileShippedSources(&compilation, &messages)) << messages;
  ASSERT_EQ(compilation.provenance.nodes.size(), compilation.image.nodes.size());
  // No node of the shipped image may be left without at least one place.
  for (size_t node = 0; node < compilation.provenance.nodes.size(); ++node) {
    EXPECT_FALSE(compilation.provenance.nodes[node].empty()) << "node " << node;
  }
}

// A record generator sets a node's origin; equal nodes of two records stay one node with
// both places, each with its record.
TEST(Provenance, GeneratedNodesNameTheirRecord) {
  // The two cases hold equal arrays, so layout stores a single leaf that both cases target.
  const char* const source =
      "key 4099 = SettingSwitch 28 {\n"
      "  case 9: Int16Array [21000, 29700]\n"
      "  case 7: Int16Array [21000, 29700]\n"
      "}\n";
  dbc::Diagnostics diags;
  diags.files.push_back("t.mdb");
  dbc::SourceModel model;
  dbc::ParseSource(source, 0, &model, &diags);
  uint32_t marked = 0;
  for (dbc::SourceNode& node : model.nodes) {
    if (node.type != mdb::NodeType::Int16Array) continue;
    node.origin = node.loc.line == 2 ? "paper A4" : "paper B5";
    ++marked;
  }
  ASSERT_EQ(marked, 2u);
  dbc::Resolution resolution;
  ASSERT_TRUE(dbc::VerifySource(model, &diags, &resolution)) << dbc::FormatAll(diags);
  OwnedImage image;
  dbc::Provenance provenance;
  // Verification must run first, because its Resolution is what LayOut consumes; provenance is
  // filled alongside the image.
  ASSERT_TRUE(dbc::LayOut(model, resolution, &diags, &image, &provenance));

  // The root's first case record targets the shared leaf, whose two places should carry their two
  // records.
  const uint32_t leaf = mdb::NodeIndex(image.nodes.at(Below(image, RootOf(image, 4099))));
  std::vector<dbc::NodeSite> sites;
  for (const dbc::SourceSite& site : provenance.nodes.at(leaf)) {
    // Each place is turned from a file index into the file's name, the form SiteText formats.
    sites.push_back(dbc::NodeSite{diags.files.at(site.file), site.line, site.origin});
  }
  ASSERT_EQ(sites.size(), 2u);
  // A place prints as "file:line", followed by ", origin" only when the origin is not empty.
  EXPECT_EQ(dbc::SiteText(sites[0]), "t.mdb:2, paper A4");
  EXPECT_EQ(dbc::SiteText(sites[1]), "t.mdb:3, paper B5");
  // The switch was written directly; its case records carry the switch's (empty) record.
  ASSERT_EQ(provenance.nodes.at(RootOf(image, 4099)).size(), 1u);
  EXPECT_EQ(provenance.nodes.at(RootOf(image, 4099))[0].origin, "");
}

struct SitesTextCase {
  const char* name;
  std::vector<dbc::NodeSite> sites;
  const char* text;
};

// SitesText gives the first place in full, then a count of the rest, with "place" in the singular
// for exactly one. An empty list gives an empty string.
const SitesTextCase kSitesTextCases[] = {
    {"None", {}, ""},
    {"WrittenDirectly", {{"drv.mdb", 52, ""}}, "drv.mdb:52"},
    {"GeneratedFromARecord", {{"drv.mdb", 52, "paper A4"}}, "drv.mdb:52, paper A4"},
    {"OneMore", {{"drv.mdb", 52, ""}, {"lm.mdb", 7, ""}}, "drv.mdb:52 (and 1 more place)"},
    {"TwoMore",
     {{"drv.mdb", 52, "paper A4"}, {"drv.mdb", 60, "paper A5"}, {"sm.mdb", 1, ""}},
     "drv.mdb:52, paper A4 (and 2 more places)"},
};

void PrintTo(const SitesTextCase& c, std::ostream* out) { *out << c.name; }

class SitesTextTest : public testing::TestWithParam<SitesTextCase> {};

TEST_P(SitesTextTest, FirstPlaceAndHowManyMore) {
  EXPECT_EQ(dbc::SitesText(GetParam().sites), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sites, SitesTextTest, testing::ValuesIn(kSitesTextCases),
                         [](const testing::TestParamInfo<SitesTextCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
