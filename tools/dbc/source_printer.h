// The one printer of database source: statements of a SourceModel as node syntax that
// compiles back to what the model says. The decompiler prints the model it rebuilds from an
// image with it, `dbc expand` the model the compiler resolved from the source.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "source_model.h"

namespace dbc {

// Comments the printer adds to what it prints, each after the first line of its item: the
// decompiler's remarks on a malformed image, the records `dbc expand` generated nodes from.
struct PrintNotes {
  std::map<uint32_t, std::string> nodes;                       // by node index
  std::map<std::pair<uint32_t, uint32_t>, std::string> cases;  // by (switch node, case index)
  std::map<size_t, std::string> lists;                         // by list statement index
  std::map<size_t, std::string> categories;                    // by category statement index
};

enum class StatementGroup : uint8_t { Root, List, Category, Selector, Row };

// A statement of the model: its group and its index in that group's vector.
struct StatementRef {
  StatementGroup group;
  size_t index;
};

struct SourcePrinter {
  const SourceModel& model;
  const PrintNotes& notes;
  // Nodes printed so far: a named node met again prints as a use of its name.
  std::vector<bool> printed = std::vector<bool>(model.nodes.size(), false);
};

// One statement with its line end: `key 0x1007 = SettingFilter 4 {...}`, `list ...`,
// `row 1 { ... }  # 0` (a row says its index in its table).
std::string PrintStatement(SourcePrinter* printer, StatementRef statement);

}  // namespace dbc
