// What changed between two model database images, answer by answer: each key asked at every
// input of the input space (answer_space.h) in both, and each answer that differs decoded and
// shown line by line. dbc diff prints it; the golden listing's test prints the same decoded
// difference when the shipped image no longer answers as the committed listing says.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "answer_decode.h"
#include "answer_space.h"
#include "host_query.h"

namespace answers {

// An answer as asked, with the shape it decodes by.
struct DecodedAnswer {
  Answer answer;
  ShapeInfo shape;
};

// How env's image decodes the key's answer at the point: the leaf that answers it there, read
// with the printer data as the last AskAt set them.
ShapeInfo ShapeAt(const mdb::QueryEnv& env, const KeyInputs& inputs, const Point& p);

// "status 0 (ok)" then the decoded answer's lines (without their two leading spaces).
std::vector<std::string> DecodedLines(const DecodedAnswer& answer);

// The two answers' decoded lines as one listing: lines both share start with "  ", lines
// only the first has with "- ", lines only the second has with "+ "; each line starts with
// `indent`.
std::string DecodedDifference(const DecodedAnswer& before, const DecodedAnswer& after,
                              const std::string& indent);

struct InputDifference {
  const CategoryInfo* category;
  uint32_t key;
  std::string input;  // the point's label: "base", "s28=14 s52=5", ...
  DecodedAnswer before, after;
};

struct ImageDifference {
  size_t keys = 0;       // keys asked (of either image)
  size_t inputs = 0;     // inputs asked, over all keys
  size_t differing = 0;  // inputs whose answers differ
  // The differing inputs whose change is not that of an input one step below them (the same
  // answer before and the same after): what the change moves, without its repetitions.
  std::vector<InputDifference> shown;
};

// Asks every key of either image at every input either image's trees tell apart. Runs on
// the test platform's fixed host (PrepareHost), which it resets when done.
ImageDifference DiffImages(const mdb::DbImage& before, const mdb::DbImage& after);

// "drv 4099 s28=14:" then DecodedDifference, indented by two.
std::string DifferenceListing(const InputDifference& difference);

}  // namespace answers
