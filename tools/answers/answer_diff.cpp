/*
 * Compares two model database images answer by answer and renders each difference as a line diff.
 * DiffImages walks the input space of both images and asks each key at each point, through AskAt,
 * in both. It classifies only the answers that differ and drops differences that merely repeat one
 * a step below. DecodedLines turns an answer into a status line and listing lines, and
 * DecodedDifference aligns two such line lists by their longest common subsequence.
 */
#include "answer_diff.h"

#include <map>
#include <sstream>

namespace answers {

namespace {

bool SameAnswer(const Answer& a, const Answer& b) {
  return a.status == b.status && a.bytes == b.bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line.rfind("  ", 0) == 0 ? line.substr(2) : line);
  return lines;
}

}  // namespace

ShapeInfo ShapeAt(const mdb::QueryEnv& env, const KeyInputs& inputs, const Point& p) {
  BuiltContext built;
  // The context is rebuilt from the point's state, so the leaf looked up is the one the query for
  // that point reaches.
  Build(StateAt(inputs, p), &built);
  return ClassifyAnswer(env, inputs.category->category == mdb::Category::Drv,
                        static_cast<uint16_t>(inputs.key), built.context);
}

std::vector<std::string> DecodedLines(const DecodedAnswer& decoded) {
  std::vector<std::string> lines{"status " + std::to_string(decoded.answer.status) + " (" +
                                 StatusName(decoded.answer.status) + ")"};
  // For any status but MPX_OK only the status line is produced, so two failures differ only by
  // their status.
  if (decoded.answer.status != MPX_OK) return lines;
  lines.push_back(std::string(ShapeName(decoded.shape.shape)) + ", " +
                  std::to_string(decoded.answer.bytes.size()) + " bytes");
  for (std::string& line : SplitLines(AnswerListing(decoded.shape, decoded.answer.bytes)))
    lines.push_back(std::move(line));
  return lines;
}

std::string DecodedDifference(const DecodedAnswer& before, const DecodedAnswer& after,
                              const std::string& indent) {
  const std::vector<std::string> a = DecodedLines(before);
  const std::vector<std::string> b = DecodedLines(after);
  // Longest common subsequence of lines; the listings are short.
  std::vector<std::vector<size_t>> common(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  // common[i][j] is the length of the longest common subsequence of a[i..] and b[j..], filled
  // backwards from the ends. The extra row and column stay zero.
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += indent + "  " + a[i++] + "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      out += indent + "- " + a[i++] + "\n";
    } else {
      out += indent + "+ " + b[j++] + "\n";
    }
  }
  return out;
}

ImageDifference DiffImages(const mdb::DbImage& before, const mdb::DbImage& after) {
  const mdb::DbImage* images[] = {&before, &after};
  const mdb::QueryEnv beforeEnv{&before, nullptr};
  const mdb::QueryEnv afterEnv{&after, nullptr};
  ImageDifference result;
  // One host set-up serves every key, and ReleaseHost resets it at the end.
  PrepareHost();
  for (const KeyInputs& inputs : InputSpace(images, nullptr)) {
    ++result.keys;
    // Only an answer that differs is decoded, so only it is classified: right after it is
    // asked, while the printer data are the point's.
    std::map<Point, std::pair<DecodedAnswer, DecodedAnswer>> asked;
    for (const Point& p : inputs.points) {
      auto& [was, now] = asked[p];
      was.answer = AskAt(beforeEnv, inputs, p);
      now.answer = AskAt(afterEnv, inputs, p);
      if (SameAnswer(was.answer, now.answer)) continue;
      // Both AskAt calls set p's printer state, so either env is classified under the same printer
      // data.
      was.shape = ShapeAt(beforeEnv, inputs, p);
      now.shape = ShapeAt(afterEnv, inputs, p);
    }
    result.inputs += inputs.points.size();
    for (const Point& p : inputs.points) {
      const auto& [was, now] = asked.at(p);
      if (SameAnswer(was.answer, now.answer)) continue;
      ++result.differing;
      bool repeatsBelow = false;
      // asked.at relies on every point one step down being a point of the same key, which holds
      // because PointsOf's families are closed under that step. The base point has none below, so
      // it is always shown when it differs.
      for (const Point& down : PointsBelow(p)) {
        const auto& [wasBelow, nowBelow] = asked.at(down);
        if (SameAnswer(wasBelow.answer, was.answer) && SameAnswer(nowBelow.answer, now.answer))
          repeatsBelow = true;
      }
      if (!repeatsBelow)
        result.shown.push_back({inputs.category, inputs.key, PointLabel(inputs, p), was, now});
    }
  }
  ReleaseHost();
  return result;
}

std::string DifferenceListing(const InputDifference& d) {
  return std::string(d.category->name) + " " + std::to_string(d.key) + " " + d.input + ":\n" +
         DecodedDifference(d.before, d.after, "  ");
}

}  // namespace answers
