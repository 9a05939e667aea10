/*
 * Asks a model database key the way a host does. Build copies a HostState's sparse settings and
 * strings into arrays sized by the state's counts, all owned by a BuiltContext, and points its
 * QueryContext into them. Ask builds one such context and calls the query twice: first with no
 * buffer to learn the size, then with a buffer of that size plus one guard byte.
 */
#include "host_query.h"

namespace answers {

void Build(const HostState& state, BuiltContext* built) {
  built->settings.assign(state.settingCount, 0);
  for (const auto& [number, value] : state.settings) {
    // Settings numbered at or above settingCount are dropped; with settingCount 13, a setting 40
    // never reaches the context.
    if (number < built->settings.size()) built->settings[number] = value;
  }
  built->strings.assign(state.stringCount, std::string());
  for (const auto& [position, text] : state.strings) {
    if (position < built->strings.size()) built->strings[position] = text;
  }
  built->stringPointers.clear();
  // The pointers are taken only after every string has its text, because assigning text can move a
  // string's characters.
  for (const std::string& text : built->strings) built->stringPointers.push_back(text.c_str());
  built->printerName = state.printerName;

  QueryContext& c = built->context;
  c = QueryContext{};
  c.hPrinter = nullptr;
  c.hostData = 0x5A5A;
  // noStrings and noSettings give a zero count and a null pointer even though the arrays were
  // built.
  c.stringCount = state.noStrings ? 0 : state.stringCount;
  c.strings =
      state.noStrings || built->stringPointers.empty() ? nullptr : built->stringPointers.data();
  c.settingCount = state.noSettings ? 0 : state.settingCount;
  c.settings = state.noSettings || built->settings.empty() ? nullptr : built->settings.data();
  c.printerName = built->printerName.empty() ? nullptr : built->printerName.c_str();
}

Answer Ask(QueryFn query, uint32_t key, const HostState& state) {
  BuiltContext built;
  Build(state, &built);
  Answer answer;
  uint32_t size = 0;
  answer.status = query(key, &built.context, 0, nullptr, &size);
  // Any other first status ends here, leaving size 0 and no bytes.
  if (answer.status != MPX_BUFFER_TOO_SMALL) return answer;
  answer.size = size;
  // One spare byte shows that nothing is written past the answer.
  std::vector<uint8_t> buffer(size + 1, kUntouched);
  uint32_t written = 0xFFFFFFFFu;
  answer.status = query(key, &built.context, size, buffer.data(), &written);
  // Status 1000 marks a query that wrote into the guard byte past size.
  if (buffer[size] != kUntouched) answer.status = 1000;  // wrote past the buffer
  buffer.resize(size);
  answer.bytes = std::move(buffer);
  return answer;
}

}  // namespace answers
