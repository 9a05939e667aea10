/*
 * Reads the generated provenance table and formats it for messages. SitesOf takes the slice of the
 * flat entries array that firstEntry gives for one node and turns its file and origin indices into
 * views of the table's strings. SiteText and SitesText then render those sites as text.
 */
#include "provenance.h"

namespace dbc {

std::vector<NodeSite> SitesOf(const ProvenanceTable& table, uint32_t node) {
  std::vector<NodeSite> sites;
  if (node >= table.nodeCount) return sites;
  for (uint32_t i = table.firstEntry[node]; i < table.firstEntry[node + 1]; ++i) {
    const ProvenanceEntry& entry = table.entries[i];
    sites.push_back(NodeSite{table.files[entry.file], entry.line, table.origins[entry.origin]});
  }
  return sites;
}

std::string SiteText(const NodeSite& site) {
  std::string text = std::string(site.file) + ":" + std::to_string(site.line);
  if (!site.origin.empty()) text += ", " + std::string(site.origin);
  return text;
}

std::string SitesText(const std::vector<NodeSite>& sites) {
  if (sites.empty()) return "";
  // With three sites, more is 2, which gives "(and 2 more places)".
  const size_t more = sites.size() - 1;
  if (more == 0) return SiteText(sites[0]);
  return SiteText(sites[0]) + " (and " + std::to_string(more) +
         (more == 1 ? " more place)" : " more places)");
}

}  // namespace dbc
