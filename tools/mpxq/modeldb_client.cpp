/*
 * Resolves category names and key numbers to entries of kCategories, and calls the model
 * database's exported query functions. Load finds the library and fills functions_ with one
 * pointer per category that has an export name; slots stay null until Load fills them, and Ask
 * answers MPX_NO_ANSWER for a null slot. Ask builds a QueryContext with ContextOf. The string
 * pointers in that context live in a vector local to Ask, so the context is valid only while that
 * vector and the Query live. Each query is first a size call with no buffer, then calls with a
 * buffer of the reported size.
 */
#include "modeldb_client.h"

#include <cctype>
#include <cstdio>

#include "byte_order.h"

namespace mpxq {

// Compares the lengths first, then each character lowercased against the stored name, which is
// kept in lower case. So "DRV" and "Drv" both find the drv entry.
const CategoryInfo* FindCategory(std::string_view name) {
  for (const CategoryInfo& info : kCategories) {
    const std::string_view candidate = info.name;
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) == candidate[i];
    }
    if (same) return &info;
  }
  return nullptr;
}

const CategoryInfo* CategoryOfKey(uint16_t key) {
  // key >> 12 keeps the top four bits. For example, 0x1007 gives 1, the Drv entry, and keys from
  // 0x7000 up match no category.
  const auto high = static_cast<uint8_t>(key >> 12);
  for (const CategoryInfo& info : kCategories) {
    if (static_cast<uint8_t>(info.category) == high) return &info;
  }
  return nullptr;
}

std::string KeyLabel(const CategoryInfo& category, uint16_t key) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s key 0x%04X (%u)", category.label, key,
                static_cast<unsigned>(key));
  return buffer;
}

// The returned context points into *stringPointers and into query.settings, so both must outlive
// it.
QueryContext ContextOf(const Query& query, std::vector<const char*>* stringPointers) {
  stringPointers->clear();
  for (const std::string& text : query.strings) stringPointers->push_back(text.c_str());
  QueryContext context{};
  context.hPrinter = nullptr;
  context.hostData = 0;
  if (query.passStrings) {
    context.stringCount = static_cast<uint32_t>(stringPointers->size());
    context.strings = stringPointers->empty() ? nullptr : stringPointers->data();
  }
  if (query.passSettings && !query.settings.empty()) {
    context.settingCount = static_cast<uint32_t>(query.settings.size());
    context.settings = query.settings.data();
  }
  context.printerName = query.printerName ? query.printerName->c_str() : nullptr;
  return context;
}

bool ModelDb::Load(const std::string& commandLinePath, std::string* error) {
  const std::vector<std::string> candidates =
      tools::LibraryCandidates(commandLinePath, "MPX_MODELDB_LIBRARY", MPXQ_MODELDB_FILE_NAME);
  if (!library_.Load(candidates, error)) return false;
  for (const CategoryInfo& info : kCategories) {
    if (info.exportName == nullptr) continue;
    void* symbol = library_.Symbol(info.exportName, error);
    if (symbol == nullptr) return false;
    // Indexed by the category value, which runs 0 to 6 across kCategories and matches the seven
    // slots of functions_.
    functions_[static_cast<size_t>(info.category)] = reinterpret_cast<QueryFunction>(symbol);
  }
  return true;
}

int32_t ModelDb::Ask(const Query& query, std::vector<uint8_t>* answer) const {
  answer->clear();
  const QueryFunction function = functions_[static_cast<size_t>(query.category->category)];
  if (function == nullptr) return MPX_NO_ANSWER;  // internal keys: no export answers them
  std::vector<const char*> strings;
  const QueryContext context = ContextOf(query, &strings);
  uint32_t size = 0;
  // The first call passes no buffer, so the library reports the needed size in size. Only
  // MPX_BUFFER_TOO_SMALL leads on to the loop. An MPX_OK here returns with an empty answer.
  int32_t status = function(query.key, &context, 0, nullptr, &size);
  // A computed answer may grow between the calls; ask again while the library says so.
  for (int attempt = 0; attempt < 4 && status == MPX_BUFFER_TOO_SMALL; ++attempt) {
    answer->assign(size, 0);
    uint32_t written = size;
    status =
        function(query.key, &context, size, answer->empty() ? nullptr : answer->data(), &written);
    if (status == MPX_OK) {
      // written may report less than the buffer. The answer is trimmed to it but never grown past
      // the buffer.
      answer->resize(written <= answer->size() ? written : answer->size());
    } else if (status == MPX_BUFFER_TOO_SMALL) {
      // The size reported now feeds the next attempt. After four attempts the last status is
      // returned as it stands.
      size = written;
    }
  }
  // Leaves answer empty on every failing status, including a size that was still growing after the
  // last attempt.
  if (status != MPX_OK) answer->clear();
  return status;
}

}  // namespace mpxq
