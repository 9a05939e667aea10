// Key programs (KeyPrograms, image.h): the compiler writes them beside the image so that a
// query walks only the nodes that can lead to a leaf of its key. Tests build them for
// images of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace dbc {

struct OwnedPrograms {
  std::vector<mdb::DbNode> nodes;  // node 0 is the empty Sequence
  std::vector<uint16_t> keys;      // keys with a program, in directory order
  std::vector<uint32_t> roots;
  std::vector<mdb::ProgramNeeds> needs;
  std::vector<uint32_t> listRoots;  // one per node-index list entry, or mdb::kNoProgram
  std::vector<mdb::ProgramNeeds> listNeeds;
  // Decision tables, one per program of each kind (entryCount 0: none), and what they read.
  std::vector<mdb::DecisionTable> tables;
  std::vector<mdb::DecisionTable> listTables;
  std::vector<mdb::DecisionDim> dims;
  std::vector<uint8_t> ordinals;
  std::vector<uint16_t> entries;
};

// A program for the first root of every directory key, and for the command fragment key
// from every node of the node-index list, wherever the whole tree below can neither fail
// nor read printer data or the locale; and a decision table for each program that tests
// only settings, against few enough values.
OwnedPrograms BuildKeyPrograms(const mdb::DbImage& image);

// The programs as the library reads them, over the tables of `programs` and the pools of
// `base`; valid while both live unchanged and the view is not moved.
struct ProgramsView {
  mdb::DbImage image;
  mdb::KeyPrograms programs;
};
void ViewPrograms(const OwnedPrograms& programs, const mdb::DbImage& base, ProgramsView* view);

}  // namespace dbc
