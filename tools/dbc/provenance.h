// Where the nodes of an image were written: for every image node, the source lines it was
// made from and, for a node the compiler generated from a record, that record. The compiler
// keeps it beside the image and never in it: the tools compile it in to say where a node
// comes from; the library has no use for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// One place a node was written, as the compiler records it.
struct SourceSite {
  uint32_t file = 0;   // index of Diagnostics::files
  uint32_t line = 0;   // from 1
  std::string origin;  // the record it was generated from ("paper a4"); empty: written directly
};

// Per image node, every place it was written, in source order, each once. Layout stores a
// subtree written several times as one node, so one node may have many places: a branch or
// leaf those of its subtree, a case record the case written in each of them, a MaskHeader
// those of its switch, a StringCase string's Bytes node every case comparing with it, node 0
// the AllTrees statements.
struct Provenance {
  std::vector<std::vector<SourceSite>> nodes;
};

// The table as `dbc compile --provenance` writes it into C++ and the tools read it.
struct ProvenanceEntry {
  uint32_t file;    // index of ProvenanceTable::files
  uint32_t line;    // from 1
  uint32_t origin;  // index of ProvenanceTable::origins
};

struct ProvenanceTable {
  uint32_t nodeCount;
  const char* const* files;    // base names, as a reader cites a file ("drv.mdb")
  const char* const* origins;  // origins[0] is "": a node written directly
  // nodeCount + 1 entries: the places of node i are entries[firstEntry[i] .. firstEntry[i + 1]).
  const uint32_t* firstEntry;
  const ProvenanceEntry* entries;
};

struct NodeSite {
  std::string_view file;
  uint32_t line = 0;
  std::string_view origin;
};

// The places of a node; none beyond the table.
std::vector<NodeSite> SitesOf(const ProvenanceTable& table, uint32_t node);

// "drv.mdb:64, paper a4", or "drv.mdb:52" for a node written directly.
std::string SiteText(const NodeSite& site);

// The first place, and how many more there are: "drv.mdb:52 (and 2 more places)". Empty
// for a node with no place.
std::string SitesText(const std::vector<NodeSite>& sites);

// The table of the shipped database source. Defined by the generated file that the build
// compiles into the tools (the library mdb_shipped_provenance), never into modeldb.
const ProvenanceTable& ShippedProvenance();

}  // namespace dbc
