#include "cpp_writer.h"

#include <cstdio>
#include <limits>

#include "directory_index.h"
#include "key_programs.h"

namespace dbc {

namespace {

const char* const kTypeNames[] = {
    "?",           "Bytes",         "Int32Array",        "SignedBytes",   "Int16Array",
    "UnsignedBytes", "UInt16Array", "WideText",          "Sequence",      "SettingFilter",
    "SettingGuard",  "SettingSwitch", "StringSwitch",    "PrinterDataSwitch", "LocaleSwitch",
    "ValueCase",     "StringCase",  "DefaultCase",       "Computed",      "MaskedSettingSwitch",
    "MaskHeader",    "RangeCase"};

std::string Format(const char* format, uint32_t a, uint32_t b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string Signed(int64_t v) {
  // The most negative int32 has no literal of its own.
  if (v == std::numeric_limits<int32_t>::min()) return "-2147483647 - 1";
  return std::to_string(v);
}

template <typename T, typename F>
void Array(std::string* out, const char* type, const char* name, const std::vector<T>& values,
           size_t perLine, F format) {
  if (values.empty()) return;
  *out += "constexpr " + std::string(type) + " " + name + "[] = {";
  for (size_t i = 0; i < values.size(); ++i) {
    *out += i % perLine == 0 ? "\n    " : " ";
    *out += format(values[i]) + ",";
  }
  *out += "\n};\n\n";
}

std::string Pointer(bool empty, const char* name) { return empty ? "nullptr" : name; }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Needs(mdb::ProgramNeeds n) { return Format("{%u, %u}", n.settings, n.strings); }

std::string Table(const mdb::DecisionTable& t) {
  return Format("{%u, %u, ", t.firstDim, t.dimCount) + Format("%u, %u}", t.entryStart, t.entryCount);
}

std::string Dim(const mdb::DecisionDim& d) {
  return Format("{%u, %u, ", d.setting, d.mapLength) + Format("%u, %u, ", d.mapStart, d.stride) +
         Format("%u}", d.other);
}

// The key programs (key_programs.h) over the image's pools, with a directory index of their
// own. False when there are none.
bool WritePrograms(const OwnedImage& image, std::string* out) {
  const OwnedPrograms programs = BuildKeyPrograms(ViewOf(image));
  if (programs.keys.empty() && programs.listRoots.empty()) return false;
  const auto dec = [](uint32_t v) { return std::to_string(v); };
  *out += "// Key programs: what each key's tree can answer it with, and nothing else.\n";
  *out += "constexpr DbNode kProgramNodes[] = {\n";
  for (const mdb::DbNode n : programs.nodes) {
    *out += "    {" + Format("0x%08Xu, 0x%08Xu", n.tag, n.value) + "},\n";
  }
  *out += "};\n\n";
  Array(out, "uint16_t", "kProgramKeys", programs.keys, 10,
        [](uint16_t v) { return Format("0x%04X", v); });
  Array(out, "uint32_t", "kProgramRoots", programs.roots, 12, dec);
  Array(out, "ProgramNeeds", "kProgramNeeds", programs.needs, 8, Needs);
  Array(out, "uint32_t", "kListProgramRoots", programs.listRoots, 8, dec);
  Array(out, "ProgramNeeds", "kListProgramNeeds", programs.listNeeds, 8, Needs);
  Array(out, "DecisionTable", "kProgramTables", programs.tables, 4, Table);
  Array(out, "DecisionTable", "kListProgramTables", programs.listTables, 4, Table);
  Array(out, "DecisionDim", "kDecisionDims", programs.dims, 4, Dim);
  Array(out, "uint8_t", "kDecisionOrdinals", programs.ordinals, 24, dec);
  Array(out, "uint16_t", "kDecisionEntries", programs.entries, 16, dec);
  const bool keys = !programs.keys.empty();
  const bool list = !programs.listRoots.empty();
  const uint32_t indexPages = mdb::DirectoryIndexPages(programs.keys);
  if (indexPages != 0) {
    std::vector<uint16_t> pages(mdb::kIndexPageTableSize);
    std::vector<uint16_t> slots(static_cast<size_t>(indexPages) * mdb::kIndexPageSize);
    mdb::FillDirectoryIndex(programs.keys, pages, slots);
    Array(out, "uint16_t", "kProgramIndexPages", pages, 16, dec);
    Array(out, "uint16_t", "kProgramIndexSlots", slots, 16, dec);
    *out += "constexpr DirectoryIndex kProgramIndex =\n"
            "    MakeDirectoryIndex(kProgramKeys, kProgramIndexPages, kProgramIndexSlots);\n\n";
  }
  const auto counts = CountsOf(image);
  *out += "constexpr DbImage kProgramImage{\n    .counts = {";
  for (uint32_t i = 0; i < mdb::kCountSlots; ++i) {
    uint32_t count = 0;
    if (i == mdb::kNodeCount) count = static_cast<uint32_t>(programs.nodes.size());
    if (i == mdb::kDirectoryCount) count = static_cast<uint32_t>(programs.keys.size());
    if (i == mdb::kInt32Count || i == mdb::kInt16Count || i == mdb::kByteCount ||
        i == mdb::kStringCount) {
      count = counts[i];
    }
    *out += (i == 0 ? "" : ", ") + dec(count);
  }
  *out += "},\n";
  const auto field = [&](const char* member, bool present, const char* name) {
    *out += std::string("    .") + member + " = " + (present ? name : "nullptr") + ",\n";
  };
  field("nodes", true, "kProgramNodes");
  field("directoryKeys", keys, "kProgramKeys");
  field("directoryRoots", keys, "kProgramRoots");
  for (const char* absent : {"listKeys", "listCounts", "listStarts", "nodeIndexList",
                             "categoryIds", "categoryCounts", "categoryStarts", "itemIds",
                             "itemValues"}) {
    field(absent, false, "");
  }
  field("int32Pool", !image.int32Pool.empty(), "kInt32Pool");
  field("int16Pool", !image.int16Pool.empty(), "kInt16Pool");
  field("bytePool", !image.bytePool.empty(), "kBytePool");
  field("stringPool", !image.stringPool.empty(), "kStringPool");
  field("selectors", false, "");
  *out += "    .rowTables = {nullptr, nullptr, nullptr, nullptr},\n";
  field("directoryIndex", indexPages != 0, "&kProgramIndex");
  field("programs", false, "");
  *out += "};\n\n";
  const auto size = [&](const char* member, size_t count) {
    *out += std::string("    .") + member + " = " + dec(static_cast<uint32_t>(count)) + ",\n";
  };
  *out += "constexpr KeyPrograms kPrograms{\n    .image = &kProgramImage,\n";
  field("directoryNeeds", keys, "kProgramNeeds");
  field("directoryTables", keys, "kProgramTables");
  *out += "    .listKey = " + dec(mdb::kCommandFragmentKey) + ",\n";
  size("listCount", programs.listRoots.size());
  field("listRoots", list, "kListProgramRoots");
  field("listNeeds", list, "kListProgramNeeds");
  field("listTables", list, "kListProgramTables");
  field("dims", !programs.dims.empty(), "kDecisionDims");
  size("dimCount", programs.dims.size());
  field("ordinals", !programs.ordinals.empty(), "kDecisionOrdinals");
  size("ordinalCount", programs.ordinals.size());
  field("entries", !programs.entries.empty(), "kDecisionEntries");
  size("entryCount", programs.entries.size());
  *out += "};\n\n";
  return true;
}

}  // namespace

std::string CountsLine(const OwnedImage& image) {
  const auto counts = CountsOf(image);
  std::string line;
  for (uint32_t i = 0; i < mdb::kCountSlots; ++i) {
    if (i != 0) line += ", ";
    line += std::string(kCountNames[i]) + " " + std::to_string(counts[i]);
  }
  return line;
}

std::string WriteImageCpp(const OwnedImage& image, const std::vector<std::string>& sources) {
  std::string out;
  out += "// Generated by dbc, the model database compiler, from";
  for (size_t i = 0; i < sources.size(); ++i) out += (i == 0 ? " " : ", ") + BaseName(sources[i]);
  out += ".\n// Do not edit: change the database source and rebuild.\n//\n// Counts: " +
         CountsLine(image) + ".\n";
  out += "#include \"directory_index.h\"\n#include \"image.h\"\n\nnamespace mdb {\n\nnamespace {\n\n";

  if (!image.nodes.empty()) {
    out += "constexpr DbNode kNodes[] = {\n";
    for (size_t i = 0; i < image.nodes.size(); ++i) {
      const mdb::DbNode n = image.nodes[i];
      const uint32_t type = mdb::NodeTypeCode(n);
      out += "    {" + Format("0x%08Xu, 0x%08Xu", n.tag, n.value) + "},  // " + std::to_string(i) +
             " " + (type < std::size(kTypeNames) ? kTypeNames[type] : "?") + "\n";
    }
    out += "};\n\n";
  }
  const auto hex16 = [](uint16_t v) { return Format("0x%04X", v); };
  const auto dec = [](uint32_t v) { return std::to_string(v); };
  const auto hex8 = [](uint8_t v) { return Format("0x%02X", v); };
  Array(&out, "uint16_t", "kDirectoryKeys", image.directoryKeys, 10, hex16);
  Array(&out, "uint32_t", "kDirectoryRoots", image.directoryRoots, 12, dec);
  Array(&out, "uint16_t", "kListKeys", image.listKeys, 12, dec);
  Array(&out, "uint16_t", "kListCounts", image.listCounts, 12, dec);
  Array(&out, "uint32_t", "kListStarts", image.listStarts, 12, dec);
  Array(&out, "uint32_t", "kNodeIndexList", image.nodeIndexList, 12, dec);
  Array(&out, "uint16_t", "kCategoryIds", image.categoryIds, 12, dec);
  Array(&out, "uint16_t", "kCategoryCounts", image.categoryCounts, 12, dec);
  Array(&out, "uint32_t", "kCategoryStarts", image.categoryStarts, 12, dec);
  Array(&out, "uint16_t", "kItemIds", image.itemIds, 12, dec);
  Array(&out, "uint32_t", "kItemValues", image.itemValues, 10, dec);
  Array(&out, "int32_t", "kInt32Pool", image.int32Pool, 8, [](int32_t v) { return Signed(v); });
  Array(&out, "uint16_t", "kInt16Pool", image.int16Pool, 12, dec);
  Array(&out, "uint8_t", "kBytePool", image.bytePool, 16, hex8);
  Array(&out, "uint8_t", "kStringPool", image.stringPool, 16, hex8);
  if (!image.selectors.empty()) {
    out += "constexpr SelectorRecord kSelectors[] = {\n";
    for (const mdb::SelectorRecord& s : image.selectors) {
      out += "    {.setting4 = " + Signed(s.setting4) + ", .setting9 = " + Signed(s.setting9) +
             ", .setting5 = " + Signed(s.setting5) + ", .setting8 = " + Signed(s.setting8) +
             ", .setting6 = " + Signed(s.setting6) + ", .setting81 = " + Signed(s.setting81) +
             ", .row1 = " + dec(s.row1) + ", .row2 = " + dec(s.row2) + ", .row3 = " + dec(s.row3) +
             ", .row4 = " + dec(s.row4) + "},\n";
    }
    out += "};\n\n";
  }
  const char* rowNames[] = {"kRowTable1", "kRowTable2", "kRowTable3", "kRowTable4"};
  for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) {
    Array(&out, "uint8_t", rowNames[t], image.rowTables[t], mdb::kSelectorRowSize[t] / 2, hex8);
  }

  // The directory index: a search costs the same for every key (directory_index.h).
  const uint32_t indexPages = mdb::DirectoryIndexPages(image.directoryKeys);
  if (indexPages != 0) {
    std::vector<uint16_t> pages(mdb::kIndexPageTableSize);
    std::vector<uint16_t> slots(static_cast<size_t>(indexPages) * mdb::kIndexPageSize);
    mdb::FillDirectoryIndex(image.directoryKeys, pages, slots);
    Array(&out, "uint16_t", "kDirectoryIndexPages", pages, 16, dec);
    Array(&out, "uint16_t", "kDirectoryIndexSlots", slots, 16, dec);
    out += "constexpr DirectoryIndex kDirectoryIndex =\n"
           "    MakeDirectoryIndex(kDirectoryKeys, kDirectoryIndexPages, kDirectoryIndexSlots);\n\n";
  }

  const bool hasPrograms = WritePrograms(image, &out);

  const auto counts = CountsOf(image);
  out += "constexpr DbImage kImage{\n    .counts = {";
  for (uint32_t i = 0; i < mdb::kCountSlots; ++i) out += (i == 0 ? "" : ", ") + dec(counts[i]);
  out += "},\n";
  const auto field = [&](const char* member, bool empty, const char* name) {
    out += std::string("    .") + member + " = " + Pointer(empty, name) + ",\n";
  };
  field("nodes", image.nodes.empty(), "kNodes");
  field("directoryKeys", image.directoryKeys.empty(), "kDirectoryKeys");
  field("directoryRoots", image.directoryRoots.empty(), "kDirectoryRoots");
  field("listKeys", image.listKeys.empty(), "kListKeys");
  field("listCounts", image.listCounts.empty(), "kListCounts");
  field("listStarts", image.listStarts.empty(), "kListStarts");
  field("nodeIndexList", image.nodeIndexList.empty(), "kNodeIndexList");
  field("categoryIds", image.categoryIds.empty(), "kCategoryIds");
  field("categoryCounts", image.categoryCounts.empty(), "kCategoryCounts");
  field("categoryStarts", image.categoryStarts.empty(), "kCategoryStarts");
  field("itemIds", image.itemIds.empty(), "kItemIds");
  field("itemValues", image.itemValues.empty(), "kItemValues");
  field("int32Pool", image.int32Pool.empty(), "kInt32Pool");
  field("int16Pool", image.int16Pool.empty(), "kInt16Pool");
  field("bytePool", image.bytePool.empty(), "kBytePool");
  field("stringPool", image.stringPool.empty(), "kStringPool");
  field("selectors", image.selectors.empty(), "kSelectors");
  out += "    .rowTables = {";
  for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) {
    out += (t == 0 ? "" : ", ") + Pointer(image.rowTables[t].empty(), rowNames[t]);
  }
  out += "},\n";
  field("directoryIndex", indexPages == 0, "&kDirectoryIndex");
  field("programs", !hasPrograms, "&kPrograms");
  out += "};\n\n}  // namespace\n\nconst DbImage& ShippedImage() { return kImage; }\n\n}  // namespace mdb\n";
  return out;
}

}  // namespace dbc
