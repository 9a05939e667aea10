// The printer level of the source: records of papers, qualities, media and print modes
// become the node-level trees, lists, item categories and selector records they stand for,
// before the checks and the layout see the source.
//
// A `papers NAME { paper ... }` block makes, where it stands among the statements:
//   tree NAME for paper_dimensions         the geometry, identifiers and page-format
//                                          commands, one case per paper
//   tree NAME_length_dots for paper_length_dots
//                                          the length in dots without top and bottom margins
//   tree NAME_user_area for user_printable_area
//                                          the printable area of the user-defined size
//   node NAME_printable, NAME_all, NAME_borderless
//                                          the lists of printable, all and borderless sizes
//   category paper_size { value = item ... }
// A `print_modes NAME { ... }` block makes the print-mode tree NAME (for resolution), the
// media category and one selector record per print mode and variant.
// Records answer through the keys and settings the source declares under the names the
// generator asks for (kPaperKeyNames, kModeKeyNames, ...), so their numbers stay in the
// source; the trees test only the settings each key is selected by.
#pragma once

#include "diagnostics.h"
#include "source_model.h"

namespace dbc {

// Adds the nodes and statements of every record block to the model; every problem of a
// record goes to diags with its place. False on any error.
bool ExpandRecords(SourceModel* model, Diagnostics* diags);

}  // namespace dbc
