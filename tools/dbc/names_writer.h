// Writes the names the source declares as a C++ header, so the library, the tools and the
// tests take the model's setting and key numbers from the source instead of copies.
#pragma once

#include <string>
#include <vector>

#include "source_model.h"

namespace dbc {

// namespace mdb::model { namespace setting { inline constexpr uint32_t paper_size = 28; ...
// and likewise `string_position`, `key`, `category` and `value` (constants and record names).
// `sources` are named in the banner.
std::string WriteNamesHeader(const std::vector<Symbol>& symbols,
                             const std::vector<std::string>& sources);

}  // namespace dbc
