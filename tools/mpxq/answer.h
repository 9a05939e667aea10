// mpxq's view of answers: the shape of a query's answer on the database built into this
// tool, the ids an item list's own leaf holds, and the decoded answer as JSON. The decoders
// themselves (answer_decode.h) are shared with dbc diff and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer_decode.h"
#include "modeldb_client.h"

namespace mpxq {

// The shape of the key's answer for the query's settings, from the database's leaf (or
// the Drv key's list kind). Values when nothing tells.
ShapeInfo ClassifyAnswer(const Query& query);

// The ids an item-list key's own leaf holds for the query's settings, read from the database
// built into this tool; the list key itself answers only once its mark key does.
std::vector<int32_t> ItemListLeafIds(const Query& query);

nlohmann::json AnswerJson(const ShapeInfo& shape, const std::vector<uint8_t>& answer);

}  // namespace mpxq
