/*
 * Finds which curves differ between two parsed table files and counts other differing bytes. Each
 * file's curves are indexed by table id, ink position and occurrence number, and the two indexes
 * are walked against each other. That gives one entry per curve that changed or exists in only one
 * file. When both files have the same size, bytes covered by no curve of either file are compared
 * directly. DifferenceListing and DifferenceJson only render the result. Its Curve pointers point
 * into the TableFile objects given to CompareTables, so those must outlive it.
 */
#include "table_diff.h"

#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

namespace qxcal {

namespace {

using CurveKey = std::tuple<uint16_t, int32_t, uint32_t>;  // table, ink position, occurrence

// The occurrence number counts earlier curves with the same table id and ink position, in chunk
// order. If table 1302 has two curves at ink 0, they get occurrences 0 and 1 and are matched to
// the first and second such curve of the other file. The stored pointers point into
// table.htChunks.
std::map<CurveKey, const Curve*> Index(const TableFile& table) {
  std::map<CurveKey, const Curve*> index;
  std::map<std::pair<uint16_t, int32_t>, uint32_t> seen;
  for (const HtChunk& chunk : table.htChunks) {
    for (const Curve& curve : chunk.curves) {
      const uint32_t occurrence = seen[{curve.tableId, curve.inkPosition}]++;
      index[{curve.tableId, curve.inkPosition, occurrence}] = &curve;
    }
  }
  return index;
}

const char* ChangeName(CurveChange change) {
  switch (change) {
    case CurveChange::Changed:
      return "changed";
    case CurveChange::OnlyInFirst:
      return "only in the first file";
    case CurveChange::OnlyInSecond:
      return "only in the second file";
  }
  // Reached only for a value outside the three enumerators.
  return "changed";
}

}  // namespace

TableDifference CompareTables(const TableFile& first, const std::vector<uint8_t>& firstBytes,
                              const TableFile& second, const std::vector<uint8_t>& secondBytes) {
  TableDifference difference;
  // Compared in full, including any text beyond what a calibration compares.
  difference.identDiffers = first.ident != second.ident;
  const auto a = Index(first);
  const auto b = Index(second);
  // Keys come in map order (table, ink, occurrence), so Changed and OnlyInFirst entries are
  // sorted, and all OnlyInSecond entries follow them.
  for (const auto& [key, curve] : a) {
    const auto other = b.find(key);
    if (other == b.end()) {
      difference.curves.push_back(
          {std::get<0>(key), std::get<1>(key), CurveChange::OnlyInFirst, 0, 0, curve, nullptr});
      continue;
    }
    uint32_t differing = 0;
    int32_t largest = 0;
    for (uint32_t i = 0; i < kCurveEntries; ++i) {
      // The delta is second minus first: an entry of 100 in the first file and 90 in the second
      // gives -10.
      const int32_t delta = other->second->values[i] - curve->values[i];
      if (delta != 0) ++differing;
      // largestChange keeps its sign, and a strict comparison keeps the earliest entry on a tie.
      // For deltas +5 then -5 it stays +5.
      if (std::abs(delta) > std::abs(largest)) largest = delta;
    }
    // Curves with equal values in both files produce no entry.
    if (differing > 0) {
      difference.curves.push_back({std::get<0>(key), std::get<1>(key), CurveChange::Changed,
                                   differing, largest, curve, other->second});
    }
  }
  for (const auto& [key, curve] : b) {
    if (a.find(key) == a.end()) {
      difference.curves.push_back(
          {std::get<0>(key), std::get<1>(key), CurveChange::OnlyInSecond, 0, 0, nullptr, curve});
    }
  }
  // Byte positions only line up when the sizes match, so otherwise only sizesDiffer is reported.
  difference.sizesDiffer = firstBytes.size() != secondBytes.size();
  if (!difference.sizesDiffer) {
    // Bytes outside the curves of both files.
    std::vector<bool> inCurve(firstBytes.size(), false);
    for (const TableFile* table : {&first, &second}) {
      for (const HtChunk& chunk : table->htChunks) {
        for (const Curve& curve : chunk.curves) {
          // A curve spans 2 * kCurveEntries bytes from fileOffset, two per 16-bit entry. The union
          // of both files' curve spans is masked, and spans are clipped at the end of the file.
          for (uint32_t i = 0; i < 2 * kCurveEntries && curve.fileOffset + i < inCurve.size();
               ++i) {
            inCurve[curve.fileOffset + i] = true;
          }
        }
      }
    }
    for (size_t i = 0; i < firstBytes.size(); ++i) {
      if (!inCurve[i] && firstBytes[i] != secondBytes[i]) ++difference.otherBytesDiffering;
    }
  }
  return difference;
}

// One line per table id and change kind. The map sorts lines by table id, then in CurveChange
// order, and ink positions keep the order of difference.curves.
std::string DifferenceListing(const TableDifference& difference, const std::string& indent) {
  std::string out;
  if (difference.identDiffers) out += indent + "the identification texts differ\n";
  std::map<std::pair<uint16_t, CurveChange>, std::vector<const CurveDifference*>> byTable;
  for (const CurveDifference& d : difference.curves) byTable[{d.tableId, d.change}].push_back(&d);
  for (const auto& [key, list] : byTable) {
    std::string inks;
    for (const CurveDifference* d : list) {
      inks += (inks.empty() ? "" : ", ") + std::to_string(d->inkPosition);
      if (d->change == CurveChange::Changed) {
        // A positive change gets an explicit "+"; negative values already carry "-".
        inks += " (" + std::to_string(d->entriesDiffering) + " entries, up to " +
                (d->largestChange > 0 ? "+" : "") + std::to_string(d->largestChange) + ")";
      }
    }
    out += indent + "table " + std::to_string(key.first) + ": ink position" +
           (list.size() == 1 ? " " : "s ") + inks + " " + ChangeName(key.second) + "\n";
  }
  if (difference.sizesDiffer) {
    out += indent + "the files differ in size\n";
  } else if (difference.otherBytesDiffering > 0) {
    out += indent + std::to_string(difference.otherBytesDiffering) +
           " bytes outside the curves differ\n";
  }
  // Empty output means no flag, curve or byte difference was found.
  if (out.empty()) out = indent + "no difference\n";
  return out;
}

nlohmann::json DifferenceJson(const TableDifference& difference) {
  nlohmann::json curves = nlohmann::json::array();
  for (const CurveDifference& d : difference.curves) {
    nlohmann::json item = {
        {"table", d.tableId}, {"ink_position", d.inkPosition}, {"change", ChangeName(d.change)}};
    if (d.change == CurveChange::Changed) {
      item["entries_differing"] = d.entriesDiffering;
      item["largest_change"] = d.largestChange;
    }
    curves.push_back(item);
  }
  nlohmann::json out = {{"ident_differs", difference.identDiffers},
                        {"curves", curves},
                        {"sizes_differ", difference.sizesDiffer}};
  // The byte count is meaningful only when the sizes match, so it is omitted otherwise.
  if (!difference.sizesDiffer) out["other_bytes_differing"] = difference.otherBytesDiffering;
  return out;
}

}  // namespace qxcal
