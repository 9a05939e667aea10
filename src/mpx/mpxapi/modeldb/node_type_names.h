// The names of the node types as the database source writes them and the tools print them.
// The library itself never names a type; the compiler, the decompiler and the tools do, all
// from this one table.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "image.h"

namespace mdb {

// Indexed by type code; code 0 is no type and has no name.
inline constexpr const char* kNodeTypeNames[] = {"",
                                                 "Bytes",
                                                 "Int32Array",
                                                 "SignedBytes",
                                                 "Int16Array",
                                                 "UnsignedBytes",
                                                 "UInt16Array",
                                                 "WideText",
                                                 "Sequence",
                                                 "SettingFilter",
                                                 "SettingGuard",
                                                 "SettingSwitch",
                                                 "StringSwitch",
                                                 "PrinterDataSwitch",
                                                 "LocaleSwitch",
                                                 "ValueCase",
                                                 "StringCase",
                                                 "DefaultCase",
                                                 "Computed",
                                                 "MaskedSettingSwitch",
                                                 "MaskHeader",
                                                 "RangeCase"};
static_assert(std::size(kNodeTypeNames) == static_cast<size_t>(NodeType::RangeCase) + 1);

// The name of a type code; `noType` for a code that is no type (0, or above the last type).
constexpr const char* NodeTypeName(uint32_t code, const char* noType = "") {
  return code != 0 && code < std::size(kNodeTypeNames) ? kNodeTypeNames[code] : noType;
}

// The type a name stands for; false when it names none.
constexpr bool NodeTypeOfName(std::string_view name, NodeType* type) {
  for (uint32_t code = 1; code < std::size(kNodeTypeNames); ++code) {
    if (name == kNodeTypeNames[code]) {
      *type = static_cast<NodeType>(code);
      return true;
    }
  }
  return false;
}

}  // namespace mdb
