// The path the evaluator takes for one query: every node visited with the place in the
// database source it was written, what decided each guard and switch, and the leaf that
// answered. Runs the query on the image built into this tool with the evaluator's trace
// hook; the places come from the provenance table compiled in beside that image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modeldb_client.h"

namespace mpxq {

struct Explanation {
  int32_t status = 0;
  std::vector<uint8_t> answer;
  // The leaves that answered, in the order they answered, each once: one for a stored answer,
  // one per fragment of a command sequence or completion value of an item list.
  std::vector<uint32_t> answerNodes;
  std::string listing;  // indented text, one evaluation after the other
  nlohmann::json json;  // {"evaluations": [...]}
};

Explanation Explain(const Query& query);

}  // namespace mpxq
