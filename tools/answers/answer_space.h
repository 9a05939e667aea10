// The inputs a model database is asked at, the golden answer listing's and dbc diff's: for
// each key of each category the host can ask, each setting (sN) and context string (tN) its
// trees compare, with the values they compare against and one value matching none; single
// values, pairs of values, and for the Drv keys every print mode (s9 s5 s81 s8 s6) and paper
// size (s28 s52 s81); the printer data of the silent mode; a context without settings or
// strings, and one whose settings end at the key's own highest setting. Answers are asked on
// the test platform, whose clock and printer data are fixed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "entry.h"
#include "host_query.h"
#include "image.h"
#include "query_env.h"

namespace answers {

enum class PrinterState : uint8_t {
  SilentOn,
  SilentInWindow,
  SilentOutOfWindow,
  SilentOff,
  NoValue,
  NoPrinter
};

struct Assignment {
  // SettingCount: a settings array of `value` entries.
  enum class Kind : uint8_t { Setting, String, Printer, NoSettings, NoStrings, SettingCount } kind;
  uint32_t position = 0;
  int32_t value = 0;
  std::string text;
};

struct AxisValue {
  std::string label;
  std::vector<Assignment> assignments;
};

// values[0] is the base value; pairs: whether the axis is combined with the others.
struct Axis {
  std::string name;
  std::vector<AxisValue> values;
  bool pairs = true;
};

// A point: the non-base value of each axis it sets, by axis index.
using Point = std::vector<std::pair<size_t, size_t>>;

// A key's category as the host asks it: its keys and the size of its context.
struct CategoryInfo {
  const char* name;
  mdb::Category category;
  uint32_t firstKey, lastKey;
  uint32_t settings, strings;
};

constexpr CategoryInfo kCategories[] = {
    {"root", mdb::Category::Root, 0x0001, 0x0FFF, 1, 1},
    {"drv", mdb::Category::Drv, 0x1001, 0x1FFF, 95, 0},
    {"lm", mdb::Category::LM, 0x2001, 0x2FFF, 13, 5},
    {"mnt", mdb::Category::Mnt, 0x3001, 0x3FFF, 1, 0},
    {"pa", mdb::Category::PA, 0x4001, 0x4FFF, 4, 0},
    {"sm", mdb::Category::SM, 0x6001, 0x6FFF, 16, 9},
};

// The length of the shortest settings array holding every setting a key is selected by;
// nothing when not known.
using OwnSettingCount = std::optional<uint32_t> (*)(uint16_t key);

// The inputs one key is asked at.
struct KeyInputs {
  const CategoryInfo* category = nullptr;
  uint32_t key = 0;
  std::optional<uint32_t> ownSettings;
  std::map<uint32_t, int32_t> base;  // settings of the base point (the Drv default mode)
  std::vector<Axis> axes;
  std::vector<Point> points;  // points[0] is the base: no axis off its base value
};

// Every key of the images (a key in one image only too) with the inputs that any of the
// images' trees tell apart, in category and key order. `ownSettings`: the key's own settings
// from a table; null: up to the highest setting its inputs set. A key whose own settings the
// table does not know gets no points.
std::vector<KeyInputs> InputSpace(std::span<const mdb::DbImage* const> images,
                                  OwnSettingCount ownSettings);

// "base", or the point's values as "s28=14 s52=5".
std::string PointLabel(const KeyInputs& inputs, const Point& p);

// The points one step below p: p with one of its values set back to the base.
std::vector<Point> PointsBelow(const Point& p);

// The fixed host: the test platform reset, its clock at the listing's time and its printer.
void PrepareHost();
void ReleaseHost();

// The host context at a point (the printer data it names is set by AskAt).
HostState StateAt(const KeyInputs& inputs, const Point& p);

// Asks the key at the point in env's image, as the host does, the printer data set first.
Answer AskAt(const mdb::QueryEnv& env, const KeyInputs& inputs, const Point& p);

}  // namespace answers
