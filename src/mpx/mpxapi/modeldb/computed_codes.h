// The sub-codes of the Computed leaves: what the library computes on the spot. The database
// compiler writes them into the leaves its records generate.
#pragma once

#include <cstdint>

namespace mdb {

enum ComputedCode : uint32_t {
  kComputedPageFormat = 1,           // page-format command of the user-defined size
  kComputedUserPrintableArea = 2,    // printable-area record of the user-defined size
  kComputedPaperPrintableArea = 3,   // printable-area record of the host's paper size
  kComputedUserPaperLengthDots = 4,  // length of the user-defined size in dots
  kComputedTimeSetting = 5,
  kComputedOptionFlags = 6,
  kComputedSilentMode = 7,
};

}  // namespace mdb
