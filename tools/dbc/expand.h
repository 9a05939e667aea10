// `dbc expand`: the source as the compiler resolved it, printed back at node level: what
// records generate as the nodes and statements they became, names as their numbers. The
// text compiles to the same image as the source it came from.
#pragma once

#include <string>
#include <vector>

#include "source_model.h"

namespace dbc {

// Every statement of the model in source order, under the name of its file (`files` are the
// compile's files, SourceLoc::file indexes them). A node generated from a record says which
// in a comment where its record changes.
std::string ExpandSource(const SourceModel& model, const std::vector<std::string>& files);

}  // namespace dbc
