/*
 * Answers mpxq queries from the database shipped in this tool, reached through mdb::ShippedEnv().
 * ClassifyAnswer and ItemListLeafIds each build a QueryContext from the query with ContextOf,
 * keeping the strings vector in scope for as long as the context is used. AnswerJson turns an
 * answer's bytes into JSON, always with shape, source and hex, plus fields chosen by the shape.
 */
#include "answer.h"

#include "command_json.h"
#include "drv_keys.h"
#include "evaluator.h"
#include "fetch.h"
#include "query_env.h"
#include "text.h"

namespace mpxq {

ShapeInfo ClassifyAnswer(const Query& query) {
  std::vector<const char*> strings;
  const QueryContext context = ContextOf(query, &strings);
  return answers::ClassifyAnswer(mdb::ShippedEnv(), query.category->category == Category::Drv,
                                 query.key, context);
}

std::vector<int32_t> ItemListLeafIds(const Query& query) {
  std::vector<const char*> strings;
  const QueryContext context = ContextOf(query, &strings);
  mdb::DbNode leaf{};
  // A key that fails to look up yields an empty list, the same as a leaf that holds no ids.
  if (mdb::LookupKey(mdb::ShippedEnv(), query.key, &context, &leaf) != MPX_OK) return {};
  uint32_t size = 0;
  // A size probe with no buffer: it must report MPX_BUFFER_TOO_SMALL and set size. Any other
  // result, including success, returns an empty list.
  if (mdb::FetchTypedValue(mdb::ShippedEnv(), &context, 0, nullptr, &size, leaf) !=
      MPX_BUFFER_TOO_SMALL)
    return {};
  std::vector<uint8_t> bytes(size);
  if (mdb::FetchTypedValue(mdb::ShippedEnv(), &context, size, bytes.data(), &size, leaf) != MPX_OK)
    return {};
  return AnswerValues(bytes);
}

nlohmann::json AnswerJson(const ShapeInfo& shape, const std::vector<uint8_t>& answer) {
  nlohmann::json out = {{"shape", ShapeName(shape.shape)},
                        {"source", shape.source},
                        {"hex", tools::HexBytes(answer, "")}};
  switch (shape.shape) {
    case AnswerShape::Values:
      out["values"] = AnswerValues(answer);
      break;
    case AnswerShape::Text:
      out["text"] = DecodeText(answer);
      break;
    case AnswerShape::Commands:
      out["commands"] = CommandsJson(SplitCommands(answer));
      break;
    // Values are also named by kPrintableAreaFields, but only as many as both the answer and the
    // field list have.
    case AnswerShape::PrintableArea: {
      const std::vector<int32_t> values = AnswerValues(answer);
      out["values"] = values;
      for (size_t i = 0; i < values.size() && i < std::size(kPrintableAreaFields); ++i) {
        out["area"][kPrintableAreaFields[i]] = values[i];
      }
      break;
    }
    case AnswerShape::ItemRecords: {
      nlohmann::json records = nlohmann::json::array();
      for (const ItemRecord& r : ItemRecords(answer)) {
        records.push_back({{"id", r.id},
                           {"value", r.value},
                           {"completion1", r.completion1},
                           {"completion2", r.completion2},
                           {"mark", r.mark}});
      }
      out["records"] = records;
      break;
    }
    case AnswerShape::SelectorRecord: {
      nlohmann::json rows = nlohmann::json::array();
      size_t offset = 0;
      // Cuts the answer into rows using kSelectorRowSizes. If the answer is short, its last row is
      // truncated and any rows past the end are omitted.
      for (size_t t = 0; t < std::size(drv::kSelectorRowSizes) && offset < answer.size(); ++t) {
        const size_t n = std::min<size_t>(drv::kSelectorRowSizes[t], answer.size() - offset);
        rows.push_back(tools::HexBytes(std::span(answer).subspan(offset, n), ""));
        offset += n;
      }
      out["rows"] = rows;
      out["table_file"] = SelectorTableFileName(answer);
      break;
    }
  }
  return out;
}

}  // namespace mpxq
