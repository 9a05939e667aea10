/*
 * Writes curves as CGATS text: a header with the description, the creator, the local creation time
 * and the colour representation, a data format of one input column plus one column per curve, then
 * one row per curve entry with each value divided by fullScale and clamped to 0-1.
 */
#include "curve_output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qxcal {

std::string CurvesCgats(const std::vector<tools::PlotCurve>& curves, double fullScale,
                        const std::string& description) {
  // With three curves rep is 3CLR, so the fields are 3CLR_I 3CLR_1 3CLR_2 3CLR_3 and
  // NUMBER_OF_FIELDS is 4.
  const std::string rep = std::to_string(curves.size()) + "CLR";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char created[64];
  std::strftime(created, sizeof created, "%a %b %d %H:%M:%S %Y", &local);
  std::string out = "CAL\n\n";
  std::string quoted = description;
  // Double quotes become apostrophes so they cannot end the quoted DESCRIPTOR value early.
  std::replace(quoted.begin(), quoted.end(), '"', '\'');
  out += "DESCRIPTOR \"" + quoted + "\"\n";
  out += "ORIGINATOR \"qxcal " MPX_TOOLS_VERSION "\"\n";
  out += std::string("CREATED \"") + created + "\"\n";
  out += "KEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\n";
  out += "KEYWORD \"COLOR_REP\"\nCOLOR_REP \"" + rep + "\"\n\n";
  out += "NUMBER_OF_FIELDS " + std::to_string(curves.size() + 1) + "\nBEGIN_DATA_FORMAT\n" + rep +
         "_I";
  for (size_t c = 0; c < curves.size(); ++c) out += " " + rep + "_" + std::to_string(c + 1);
  out += "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(tools::kCurveEntries) +
         "\nBEGIN_DATA\n";
  char buffer[32];
  for (uint32_t i = 0; i < tools::kCurveEntries; ++i) {
    // The input column is i/255, so with 256 entries the last row reads 1.000000.
    std::snprintf(buffer, sizeof buffer, "%.6f", i / 255.0);
    out += buffer;
    for (const tools::PlotCurve& curve : curves) {
      const double value = std::clamp(curve.values[i] / fullScale, 0.0, 1.0);
      std::snprintf(buffer, sizeof buffer, " %.6f", value);
      out += buffer;
    }
    out += "\n";
  }
  out += "END_DATA\n";
  return out;
}

}  // namespace qxcal
