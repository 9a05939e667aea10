/*
 * Builds, for each key of the model database images, the set of inputs to ask it at, and asks it
 * there on a test host. Walk harvests what a key's trees compare: setting values, masked settings,
 * strings, computed sub-codes, and whether printer data are read. AxesOf turns a harvest into axes
 * of alternative assignments, and PointsOf combines axes into points. Each point is a sorted list
 * of (axis, value) pairs, where value 0 means the base. StateAndPrinterAt maps a point to a host
 * context and printer state, and AskAt applies the printer state and runs the query through
 * EnvQuery, with the env held in globals. PrepareHost must run before any AskAt and ReleaseHost
 * after the last.
 */
#include "answer_space.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "entry.h"
#include "testing/fault_control.h"

namespace answers {

namespace {

// Drv keys the dispatcher answers from several trees, some of them outside the directory.
bool DispatcherKey(uint32_t key) {
  // Keys in the 4108 to 4126 range other than 4117, plus four single keys, take the shared Drv
  // harvest in InputSpace instead of a walk of their own directory tree.
  return (key >= 4108 && key <= 4126 && key != 4117) || key == 4173 || key == 4174 || key == 4177 ||
         key == 4180;
}

// The Drv base: engine 3, colour, plain paper, margins, quality 4, first variant, ink set 7,
// A4, and the user-defined and host paper sizes of the computed answers.
const std::map<uint32_t, int32_t> kDrvBase{{4, 3},      {9, 0},      {5, 1},     {8, 4},
                                           {6, 1},      {7, 7},      {28, 9},    {25, 21000},
                                           {26, 29700}, {29, 10000}, {30, 15000}};

constexpr char16_t kPrinter[] = u"Q770";
constexpr uint32_t kClockMinute = 9 * 60 + 5;  // the test clock's 09:05

// ---- What the trees compare -------------------------------------------------------------------

struct Harvest {
  // Maps a setting number to every value some tree compares it against. Because it is a set, a
  // value found twice counts once.
  std::map<uint32_t, std::set<int32_t>> settings;
  // Settings read through a masked switch; their labels are printed in hex.
  std::set<uint32_t> maskedSettings;
  // Maps a string position to the texts its string cases compare against.
  std::map<uint32_t, std::set<std::string>> strings;
  // Sub-codes of the Computed leaves reached; AxesOf adds inputs for some of them.
  std::set<uint32_t> computed;
  // Set once any printer data switch is reached, which makes AxesOf add the printer axis.
  bool printerData = false;
};

void Walk(const mdb::DbImage& image, uint32_t index, Harvest* h, std::set<uint32_t>* seen) {
  // Out-of-table indices and nodes already walked are skipped. Shared subtrees are therefore
  // harvested once, and a cycle cannot recurse forever.
  if (index >= image.counts[mdb::kNodeCount] || !seen->insert(index).second) return;
  const mdb::DbNode node = image.nodes[index];
  const uint32_t type = mdb::NodeTypeCode(node);
  const uint32_t first = mdb::NodeIndex(node);
  const uint32_t param = mdb::NodeParam(node);
  const uint32_t count = mdb::NodeCount(node);
  auto nodeAt = [&image](uint32_t i) { return image.nodes[i]; };
  auto inTable = [&image](uint32_t i) { return i < image.counts[mdb::kNodeCount]; };
  switch (static_cast<mdb::NodeType>(type)) {
    case mdb::NodeType::Sequence:
    case mdb::NodeType::SettingGuard:
    case mdb::NodeType::ValueCase:
    case mdb::NodeType::DefaultCase:
      for (uint32_t c = first; c < first + count; ++c) Walk(image, c, h, seen);
      return;
    case mdb::NodeType::SettingFilter:
      // Each setting-guard child of a filter holds, in its param, a value of the filter's setting.
      for (uint32_t c = first; c < first + count && inTable(c); ++c) {
        if (mdb::NodeTypeCode(nodeAt(c)) == static_cast<uint32_t>(mdb::NodeType::SettingGuard)) {
          h->settings[param].insert(static_cast<int32_t>(mdb::NodeParam(nodeAt(c))));
        }
        Walk(image, c, h, seen);
      }
      return;
    case mdb::NodeType::SettingSwitch:
    case mdb::NodeType::PrinterDataSwitch:
    case mdb::NodeType::MaskedSettingSwitch:
    case mdb::NodeType::StringSwitch: {
      uint32_t cases = first;
      const auto kind = static_cast<mdb::NodeType>(type);
      // A masked switch holds no cases itself: its first node's index points at the case list. The
      // switch is read only when that node lies in the table.
      if (kind == mdb::NodeType::MaskedSettingSwitch) {
        if (!inTable(first)) return;
        cases = mdb::NodeIndex(nodeAt(first));
        h->maskedSettings.insert(param);
      }
      if (kind == mdb::NodeType::PrinterDataSwitch) h->printerData = true;
      for (uint32_t c = cases; c < cases + count && inTable(c); ++c) {
        const mdb::DbNode k = nodeAt(c);
        const auto caseType = static_cast<mdb::NodeType>(mdb::NodeTypeCode(k));
        // Value and range cases are harvested only for the setting-type switches, not for printer
        // data or string switches.
        if (kind != mdb::NodeType::PrinterDataSwitch && kind != mdb::NodeType::StringSwitch) {
          if (caseType == mdb::NodeType::ValueCase) {
            h->settings[param].insert(static_cast<int32_t>(k.value));
          } else if (caseType == mdb::NodeType::RangeCase &&
                     k.value + 1 < image.counts[mdb::kInt32Count]) {
            const int32_t low = image.int32Pool[k.value];
            const int32_t high = image.int32Pool[k.value + 1];
            std::set<int32_t>& values = h->settings[param];
            values.insert(low);
            values.insert(high);
            if (low > INT_MIN) values.insert(low - 1);
            if (high < INT_MAX) values.insert(high + 1);
          }
        }
        if (kind == mdb::NodeType::StringSwitch && caseType == mdb::NodeType::StringCase &&
            inTable(k.value)) {
          const mdb::DbNode d = nodeAt(k.value);
          const uint32_t offset = mdb::NodeIndex(d);
          const uint32_t length = mdb::NodeCount(d);
          if (offset + length <= image.counts[mdb::kStringCount]) {
            h->strings[param].insert(
                std::string(image.stringPool + offset, image.stringPool + offset + length));
          }
        }
        // Every case, whatever its kind, leads on to the subtree at its node index.
        Walk(image, mdb::NodeIndex(k), h, seen);
      }
      return;
    }
    case mdb::NodeType::Computed:
      // The computed node's count field holds its sub-code, read the same way ClassifyAnswer reads
      // it. The node has no children to walk.
      h->computed.insert(count);
      return;
    default:
      return;
  }
}

void AddKeysOf(const mdb::DbImage& image, const CategoryInfo& cat, std::set<uint32_t>* keysOut) {
  std::set<uint32_t>& keys = *keysOut;
  for (uint32_t i = 0; i < image.counts[mdb::kDirectoryCount]; ++i) {
    const uint32_t key = image.directoryKeys[i];
    if (key >= cat.firstKey && key <= cat.lastKey) keys.insert(key);
  }
  if (cat.category == mdb::Category::Drv) {
    // The range 4108 to 4126 is always added for Drv, so those keys are asked even when no
    // directory lists them.
    for (uint32_t key = 4108; key <= 4126; ++key) keys.insert(key);
  }
}

// Everything the Drv dispatcher may consult: every tree but node 0 and the command lists.
void AddDrvHarvest(const mdb::DbImage& image, Harvest* harvest) {
  Harvest& h = *harvest;
  // Marking node 0 as seen keeps every walk out of it. The single seen set also makes a subtree
  // shared between keys get walked once per image.
  std::set<uint32_t> seen{0};
  for (uint32_t i = 0; i < image.counts[mdb::kDirectoryCount]; ++i) {
    const uint32_t key = image.directoryKeys[i];
    // Only directory keys whose top four bits are 1 or 5 have their roots walked here.
    if ((key >> 12) == 1 || (key >> 12) == 5) Walk(image, image.directoryRoots[i], &h, &seen);
  }
  for (uint32_t i = 0; i < image.counts[mdb::kNodeIndexCount]; ++i) {
    Walk(image, image.nodeIndexList[i], &h, &seen);
  }
  for (uint32_t r = 0; r < image.counts[mdb::kSelectorCount]; ++r) {
    // The setting values each selector record names are offered as inputs too.
    const mdb::SelectorRecord& s = image.selectors[r];
    h.settings[4].insert(s.setting4);
    h.settings[9].insert(s.setting9);
    h.settings[5].insert(s.setting5);
    h.settings[8].insert(s.setting8);
    h.settings[6].insert(s.setting6);
    h.settings[81].insert(s.setting81);
  }
}

// What the key's trees compare, in each image.
Harvest KeyHarvest(std::span<const mdb::DbImage* const> images, uint32_t key) {
  Harvest h;
  for (const mdb::DbImage* image : images) {
    // Only the first directory entry with the key is walked in each image. Each image gets a fresh
    // seen set because node indices belong to a single image.
    for (uint32_t i = 0; i < image->counts[mdb::kDirectoryCount]; ++i) {
      if (image->directoryKeys[i] == key) {
        std::set<uint32_t> seen;
        Walk(*image, image->directoryRoots[i], &h, &seen);
        break;
      }
    }
  }
  return h;
}

std::string SettingLabel(uint32_t number, int32_t value, bool hex) {
  char text[48];
  // Uses hex for masked settings and for values of magnitude 0x10000 or more. s79=-1 reads
  // "s79=0xFFFFFFFF", while s28=14 reads "s28=14".
  if (hex || value >= 0x10000 || value <= -0x10000) {
    std::snprintf(text, sizeof text, "s%u=0x%X", number, static_cast<uint32_t>(value));
  } else {
    std::snprintf(text, sizeof text, "s%u=%d", number, value);
  }
  return text;
}

AxisValue SettingValue(uint32_t number, int32_t value, bool hex) {
  return {SettingLabel(number, value, hex), {{Assignment::Kind::Setting, number, value, ""}}};
}

// One axis value that sets several settings together; its label is the settings' labels joined by
// spaces.
AxisValue Bundle(std::initializer_list<std::pair<uint32_t, int32_t>> settings) {
  AxisValue v;
  for (const auto& [number, value] : settings) {
    if (!v.label.empty()) v.label += ' ';
    v.label += SettingLabel(number, value, false);
    v.assignments.push_back({Assignment::Kind::Setting, number, value, ""});
  }
  return v;
}

// The axes of one key: each setting and string its trees compare, with the values they
// compare against, one value none of them matches, the documented inputs of the computed
// answers and of the printer data, and the shapes of the context: without settings or
// strings, or with only as many settings as the key's own need (ownSettings; a key that
// needs none is already asked without settings).
std::vector<Axis> AxesOf(const Harvest& h, const CategoryInfo& cat,
                         const std::map<uint32_t, int32_t>& base, uint32_t ownSettings) {
  std::vector<Axis> axes;
  // A copy, so the computed inputs added here stay out of the shared harvest.
  std::map<uint32_t, std::set<int32_t>> settings = h.settings;
  if (h.computed.count(1) || h.computed.count(2) || h.computed.count(3) || h.computed.count(4)) {
    settings[52].insert(5);
  }
  if (h.computed.count(6)) {
    for (int32_t v : {0x00800000, 0x00900000, 0x00A00000, 0x00C00000, -1}) settings[79].insert(v);
  }
  for (const auto& [number, found] : settings) {
    // These four settings are left to the user size and host size bundles below instead of getting
    // axes of their own.
    if (number == 29 || number == 30 || number == 25 || number == 26) continue;
    const auto b = base.find(number);
    const int32_t baseValue = b == base.end() ? 0 : b->second;
    const bool hex = h.maskedSettings.count(number) != 0;
    // Value 0 of each axis is its base value, which points leave implicit.
    Axis axis{"s" + std::to_string(number), {SettingValue(number, baseValue, hex)}, true};
    for (int32_t v : found) {
      if (v != baseValue) axis.values.push_back(SettingValue(number, v, hex));
    }
    int32_t other = 0;
    while (found.count(other) || other == baseValue) ++other;
    axis.values.push_back(SettingValue(number, other, hex));
    axes.push_back(std::move(axis));
  }
  if (h.computed.count(1) || h.computed.count(2) || h.computed.count(4)) {
    axes.push_back({"user size",
                    {Bundle({{29, 10000}, {30, 15000}}), Bundle({{29, 30000}, {30, 42000}}),
                     Bundle({{29, 21000}, {30, 29700}})},
                    true});
  }
  if (h.computed.count(3)) {
    axes.push_back({"host size",
                    {Bundle({{25, 21000}, {26, 29700}}), Bundle({{25, 30000}, {26, 42000}})},
                    true});
  }
  if (h.computed.count(6)) {
    axes.push_back({"s80", {SettingValue(80, 0, false), SettingValue(80, 0x1234, false)}, true});
  }
  for (const auto& entry : h.strings) {
    const uint32_t position = entry.first;
    const std::set<std::string>& found = entry.second;
    auto value = [position](const std::string& text) {
      return AxisValue{"t" + std::to_string(position) + "=\"" + text + "\"",
                       {{Assignment::Kind::String, position, 0, text}}};
    };
    Axis axis{"t" + std::to_string(position), {value("")}, true};
    for (const std::string& s : found) {
      if (!s.empty()) axis.values.push_back(value(s));
    }
    axis.values.push_back(value("??"));
    axes.push_back(std::move(axis));
  }
  if (h.printerData || h.computed.count(7)) {
    // SilentOn, listed first, is the base of this axis, matching the default StateAndPrinterAt
    // uses when a point sets no printer value.
    auto state = [](const char* label, PrinterState s) {
      return AxisValue{std::string("printer=") + label,
                       {{Assignment::Kind::Printer, 0, static_cast<int32_t>(s), ""}}};
    };
    axes.push_back(
        {"printer",
         {state("silent-on", PrinterState::SilentOn),
          state("silent-in-window", PrinterState::SilentInWindow),
          state("silent-out-of-window", PrinterState::SilentOutOfWindow),
          state("silent-off", PrinterState::SilentOff), state("no-value", PrinterState::NoValue),
          state("none", PrinterState::NoPrinter)},
         true});
  }
  // The context axis has pairs set to false, so it is never paired with another axis. Its base is
  // the full context with no assignments.
  Axis shape{"context", {AxisValue{"context=full", {}}}, false};
  shape.values.push_back({"context=no-settings", {{Assignment::Kind::NoSettings, 0, 0, ""}}});
  // A reduced setting count is offered only when the key needs some settings but fewer than the
  // category has.
  if (ownSettings > 0 && ownSettings < cat.settings) {
    shape.values.push_back(
        {"context=" + std::to_string(ownSettings) + "-settings",
         {{Assignment::Kind::SettingCount, 0, static_cast<int32_t>(ownSettings), ""}}});
  }
  if (cat.strings > 0) {
    shape.values.push_back({"context=no-strings", {{Assignment::Kind::NoStrings, 0, 0, ""}}});
  }
  axes.push_back(std::move(shape));
  return axes;
}

// ---- Points -------------------------------------------------------------------------------------

// Base, every single value, every pair of values of two axes, and the full products of the
// given groups of axes (print modes, paper sizes). Each family is closed under resetting one
// axis to its base, so every point's neighbours one step down are points too.
std::vector<Point> PointsOf(const std::vector<Axis>& axes,
                            const std::vector<std::vector<std::string>>& products) {
  // The base point is the empty point. seen holds sorted points, so a combination reached by
  // several families is kept once.
  std::vector<Point> points{{}};
  std::set<Point> seen{{}};
  auto add = [&](Point p) {
    std::sort(p.begin(), p.end());
    if (seen.insert(p).second) points.push_back(p);
  };
  for (size_t a = 0; a < axes.size(); ++a) {
    for (size_t v = 1; v < axes[a].values.size(); ++v) add({{a, v}});
  }
  for (size_t a = 0; a < axes.size(); ++a) {
    if (!axes[a].pairs) continue;
    for (size_t b = a + 1; b < axes.size(); ++b) {
      if (!axes[b].pairs) continue;
      for (size_t v = 1; v < axes[a].values.size(); ++v) {
        for (size_t w = 1; w < axes[b].values.size(); ++w) add({{a, v}, {b, w}});
      }
    }
  }
  for (const std::vector<std::string>& names : products) {
    std::vector<size_t> group;
    for (const std::string& n : names) {
      for (size_t a = 0; a < axes.size(); ++a) {
        if (axes[a].name == n) group.push_back(a);
      }
    }
    // Names that have no axis for this key are dropped from the group before the size test.
    if (group.size() < 3) continue;  // pairs already cover it
    // The odometer counts through every combination of value indices in the group, digit 0
    // fastest, and stops once all digits wrap back to zero. Example: group sizes 2, 3 and 2 give
    // 12 points, the all-zero one being the base.
    std::vector<size_t> odometer(group.size(), 0);
    for (;;) {
      Point p;
      for (size_t i = 0; i < group.size(); ++i) {
        if (odometer[i] != 0) p.push_back({group[i], odometer[i]});
      }
      add(p);
      size_t i = 0;
      while (i < group.size() && ++odometer[i] == axes[group[i]].values.size()) odometer[i++] = 0;
      if (i == group.size()) break;
    }
  }
  return points;
}

// The settings array a key's inputs need: up to the highest setting they set.
uint32_t HighestSettingCount(const std::vector<Axis>& axes) {
  uint32_t count = 0;
  for (const Axis& axis : axes) {
    for (const AxisValue& value : axis.values) {
      for (const Assignment& a : value.assignments) {
        // A setting at position n needs an array of n + 1, so an axis that sets s81 gives 82.
        if (a.kind == Assignment::Kind::Setting) count = std::max(count, a.position + 1);
      }
    }
  }
  return count;
}

// ---- Asking -------------------------------------------------------------------------------------

void SetPrinterState(PrinterState state) {
  // Both values are removed first so the previous point's printer data never carry over. NoValue
  // and NoPrinter leave them absent.
  plat::testing::RemovePrinterValue(kPrinter, u"VrdUI_SilentModeEnable");
  plat::testing::RemovePrinterValue(kPrinter, u"VrdUI_SilentModeTime");
  switch (state) {
    case PrinterState::SilentOn:
      plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 1);
      break;
    case PrinterState::SilentInWindow:
    case PrinterState::SilentOutOfWindow: {
      plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 2);
      // The time value packs the window's end minute above its start minute, two hours apart.
      // In-window starts at 540 and ends at 660, around the clock's minute 545; out-of-window
      // starts at 605, after it.
      const uint32_t start =
          state == PrinterState::SilentInWindow ? kClockMinute - 5 : kClockMinute + 60;
      plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeTime",
                                     ((start + 120) << 16) | start);
      break;
    }
    case PrinterState::SilentOff:
      plat::testing::SetPrinterDword(kPrinter, u"VrdUI_SilentModeEnable", 0);
      break;
    case PrinterState::NoValue:
    case PrinterState::NoPrinter:
      break;
  }
}

// Env and category of the AskAt in progress. EnvQuery reads them, so AskAt sets them just before
// Ask.
const mdb::QueryEnv* g_env = nullptr;
mdb::Category g_category = mdb::Category::Root;

int32_t MPX_CALL EnvQuery(uint32_t key, const QueryContext* context, uint32_t size, void* buffer,
                          uint32_t* required) {
  return mdb::RunQuery(*g_env, g_category, key, context, size, buffer, required);
}

// The host context at a point and the printer data it names.
std::pair<HostState, PrinterState> StateAndPrinterAt(const KeyInputs& inputs, const Point& p) {
  HostState state;
  state.settingCount = inputs.category->settings;
  state.stringCount = inputs.category->strings;
  state.settings = inputs.base;
  state.printerName = kPrinter;
  // Points with no printer value get SilentOn, the printer axis's base.
  PrinterState printer = PrinterState::SilentOn;
  // Assignments are applied in point order, so a later axis value overwrites an earlier one at the
  // same position.
  for (const auto& [a, v] : p) {
    for (const Assignment& x : inputs.axes[a].values[v].assignments) {
      switch (x.kind) {
        case Assignment::Kind::Setting:
          state.settings[x.position] = x.value;
          break;
        case Assignment::Kind::String:
          state.strings[x.position] = x.text;
          break;
        case Assignment::Kind::Printer:
          printer = static_cast<PrinterState>(x.value);
          break;
        case Assignment::Kind::NoSettings:
          state.noSettings = true;
          break;
        case Assignment::Kind::NoStrings:
          state.noStrings = true;
          break;
        case Assignment::Kind::SettingCount:
          state.settingCount = static_cast<uint32_t>(x.value);
          break;
      }
    }
  }
  // NoPrinter also drops the printer name from the context, on top of the values SetPrinterState
  // removed.
  if (printer == PrinterState::NoPrinter) state.printerName.clear();
  return {state, printer};
}

}  // namespace

std::vector<KeyInputs> InputSpace(std::span<const mdb::DbImage* const> images,
                                  OwnSettingCount ownSettings) {
  // The Drv harvest covers all images at once and is shared by every dispatcher key.
  Harvest drv;
  for (const mdb::DbImage* image : images) AddDrvHarvest(*image, &drv);
  std::vector<KeyInputs> space;
  for (const CategoryInfo& cat : kCategories) {
    std::set<uint32_t> keys;
    // Keys are the union over all images, so a key present in only one image is still asked in
    // both.
    for (const mdb::DbImage* image : images) AddKeysOf(*image, cat, &keys);
    for (const uint32_t key : keys) {
      KeyInputs inputs;
      inputs.category = &cat;
      inputs.key = key;
      if (cat.category == mdb::Category::Drv) inputs.base = kDrvBase;
      const Harvest h =
          cat.category == mdb::Category::Drv && DispatcherKey(key) ? drv : KeyHarvest(images, key);
      // With a callback, the key's own setting count comes from it. Otherwise, provisional axes
      // built with ownSettings 0 give the highest setting any axis sets.
      if (ownSettings != nullptr) {
        inputs.ownSettings = ownSettings(static_cast<uint16_t>(key));
      } else {
        inputs.ownSettings = HighestSettingCount(AxesOf(h, cat, inputs.base, 0));
      }
      // When the count is absent, the key gets no axes and no points, so DiffImages counts it but
      // asks nothing.
      if (inputs.ownSettings) {
        inputs.axes = AxesOf(h, cat, inputs.base, *inputs.ownSettings);
        // Only these two groups of axes get full products; other combinations stop at pairs.
        inputs.points =
            PointsOf(inputs.axes, {{"s9", "s5", "s81", "s8", "s6"}, {"s28", "s52", "s81"}});
      }
      space.push_back(std::move(inputs));
    }
  }
  return space;
}

std::string PointLabel(const KeyInputs& inputs, const Point& p) {
  if (p.empty()) return "base";
  std::string label;
  for (const auto& [a, v] : p) {
    if (!label.empty()) label += ' ';
    label += inputs.axes[a].values[v].label;
  }
  return label;
}

std::vector<Point> PointsBelow(const Point& p) {
  std::vector<Point> below;
  // Dropping one pair resets that axis to its base. Example: {(0,2),(3,1)} gives {(3,1)} and
  // {(0,2)}, both still sorted.
  for (size_t i = 0; i < p.size(); ++i) {
    Point down = p;
    down.erase(down.begin() + static_cast<std::ptrdiff_t>(i));
    below.push_back(std::move(down));
  }
  return below;
}

void PrepareHost() {
  // Resets the test platform, then fixes the clock and registers the one printer every query
  // names.
  plat::testing::Reset();
  plat::testing::SetClock(plat::LocalTime{2002, 2, 5, 8, 9, 5, 3, 0});
  plat::testing::AddPrinter(kPrinter);
}

void ReleaseHost() { plat::testing::Reset(); }

HostState StateAt(const KeyInputs& inputs, const Point& p) {
  return StateAndPrinterAt(inputs, p).first;
}

Answer AskAt(const mdb::QueryEnv& env, const KeyInputs& inputs, const Point& p) {
  const auto [state, printer] = StateAndPrinterAt(inputs, p);
  // The printer data are set before the query runs, so the query sees this point's printer state.
  SetPrinterState(printer);
  g_env = &env;
  g_category = inputs.category->category;
  return Ask(EnvQuery, inputs.key, state);
}

}  // namespace answers
