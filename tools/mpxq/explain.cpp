/*
 * Runs one query on the shipped image and records every step the evaluator takes, then turns that
 * record into indented text and JSON. The query is asked twice: an untraced call learns the answer
 * size, then a traced call does the real work, so the Recorder holds the events of one answering
 * run only. Each trace callback appends a flat Event, and any borrowed text is copied during the
 * callback. Render walks the events with a stack of open nodes and splits them into evaluations,
 * each starting at a depth-0 enter. Explain then adds a header to each evaluation, builds the JSON
 * array and collects the answering leaves.
 */
#include "explain.h"

#include <algorithm>
#include <cstdio>

#include "entry.h"
#include "image.h"
#include "node_text.h"
#include "platform.h"
#include "provenance.h"
#include "query_env.h"
#include "text.h"
#include "trace.h"

namespace mpxq {

namespace {

using mdb::DbNode;

// One kind per trace callback, and Render dispatches on it.
enum class EventKind : uint8_t { Enter, Guard, Selector, Case, Leave };

// One record shape serves every callback kind, and a field a kind does not use keeps its zero
// default.
struct Event {
  EventKind kind = EventKind::Enter;
  uint32_t node = 0;  // the node entered or left, the guard, or the switch
  DbNode nodeValue{};
  uint32_t depth = 0;
  int32_t status = 0;
  // Guard: setting and value; Case: case and target.
  uint32_t first = 0;
  // Wide and signed, so it can hold both a signed guard value and an unsigned case target without
  // loss.
  int64_t second = 0;
  // Only meaningful for Guard events.
  bool opened = false;
  mdb::TraceSelector selector{};
  std::string text;  // the selector's string or value name, copied during the callback
};

// Starts every event from the defaults, so callbacks set only the fields their kind uses.
Event MakeEvent(EventKind kind, uint32_t node) {
  Event event;
  event.kind = kind;
  event.node = node;
  return event;
}

// Passed to each callback as the opaque user pointer; events stay in call order.
struct Recorder {
  std::vector<Event> events;
};

// Depth is stored as reported; Render uses it both for indentation and to detect the start of an
// evaluation.
void OnEnter(void* user, uint32_t index, DbNode node, uint32_t depth) {
  Event event = MakeEvent(EventKind::Enter, index);
  event.nodeValue = node;
  event.depth = depth;
  static_cast<Recorder*>(user)->events.push_back(event);
}

// The guard value is widened into the int64 field, and the opens or stays-closed result is kept as
// a flag.
void OnGuard(void* user, uint32_t guard, uint32_t setting, int32_t value, bool opened) {
  Event event = MakeEvent(EventKind::Guard, guard);
  event.first = setting;
  event.second = value;
  event.opened = opened;
  static_cast<Recorder*>(user)->events.push_back(event);
}

// Copies the selector, then takes its text out of the borrowed pointers while they are still
// valid.
void OnSelector(void* user, uint32_t switchIndex, const mdb::TraceSelector& selector) {
  Event event = MakeEvent(EventKind::Selector, switchIndex);
  event.selector = selector;
  if (selector.kind == mdb::TraceSelectorKind::String && selector.text != nullptr)
    event.text = selector.text;
  if (selector.kind == mdb::TraceSelectorKind::PrinterData && selector.valueName != nullptr) {
    std::u16string name;
    // Copies UTF-16 units up to the terminator so the name can be converted to UTF-8 once.
    for (const char16_t* c = selector.valueName; *c != u'\0'; ++c) name.push_back(*c);
    event.text = tools::Utf16ToUtf8(name);
  }
  // Clears the borrowed pointers so the stored copy holds nothing that outlives the callback;
  // Render reads event.text instead.
  event.selector.text = nullptr;
  event.selector.valueName = nullptr;
  static_cast<Recorder*>(user)->events.push_back(event);
}

// The case index goes in first and its target in second, matching the JSON fields Render emits.
void OnCase(void* user, uint32_t switchIndex, uint32_t caseIndex, uint32_t target) {
  Event event = MakeEvent(EventKind::Case, switchIndex);
  event.first = caseIndex;
  event.second = target;
  static_cast<Recorder*>(user)->events.push_back(event);
}

// The status is what the node returned; Render uses it to tag leaves and report failures.
void OnLeave(void* user, uint32_t index, DbNode node, uint32_t depth, int32_t status) {
  Event event = MakeEvent(EventKind::Leave, index);
  event.nodeValue = node;
  event.depth = depth;
  event.status = status;
  static_cast<Recorder*>(user)->events.push_back(event);
}

// Formats the selector that decided a switch into a 200-byte buffer; snprintf truncates longer
// text rather than overflowing.
std::string SelectorText(const Event& event) {
  const mdb::TraceSelector& s = event.selector;
  char buffer[200];
  switch (s.kind) {
    case mdb::TraceSelectorKind::Setting:
      // A plain setting prints as signed decimal; the masked form below prints raw value, mask and
      // result in hex.
      std::snprintf(buffer, sizeof buffer, "setting %u = %d", s.parameter,
                    static_cast<int32_t>(s.value));
      break;
    case mdb::TraceSelectorKind::MaskedSetting:
      std::snprintf(buffer, sizeof buffer, "setting %u = 0x%X, AND 0x%X = 0x%X", s.parameter,
                    s.rawValue, s.mask, s.value);
      break;
    case mdb::TraceSelectorKind::PrinterData:
      // When the printer-data value could not be read, no value is printed, only the name and
      // number.
      if (s.available) {
        std::snprintf(buffer, sizeof buffer, "printer-data value \"%s\" (number %u) = %u",
                      event.text.c_str(), s.parameter, s.value);
      } else {
        std::snprintf(buffer, sizeof buffer, "printer-data value \"%s\" (number %u) cannot be read",
                      event.text.c_str(), s.parameter);
      }
      break;
    case mdb::TraceSelectorKind::Locale:
      std::snprintf(buffer, sizeof buffer, "locale country code = %u", s.value);
      break;
    case mdb::TraceSelectorKind::String:
      std::snprintf(buffer, sizeof buffer, "context string %u = \"%s\"", s.parameter,
                    event.text.c_str());
      break;
  }
  return buffer;
}

// Short kind names used in the JSON events; a kind outside the listed cases falls back to
// "setting".
const char* SelectorKindName(mdb::TraceSelectorKind kind) {
  switch (kind) {
    case mdb::TraceSelectorKind::Setting:
      return "setting";
    case mdb::TraceSelectorKind::MaskedSetting:
      return "masked setting";
    case mdb::TraceSelectorKind::PrinterData:
      return "printer data";
    case mdb::TraceSelectorKind::Locale:
      return "locale";
    case mdb::TraceSelectorKind::String:
      return "string";
  }
  return "setting";
}

// Lets Render tell a switch that matched no case apart from other nodes returning no answer.
bool IsSwitch(DbNode node) {
  const auto type = static_cast<mdb::NodeType>(mdb::NodeTypeCode(node));
  return type == mdb::NodeType::SettingSwitch || type == mdb::NodeType::MaskedSettingSwitch ||
         type == mdb::NodeType::PrinterDataSwitch || type == mdb::NodeType::LocaleSwitch ||
         type == mdb::NodeType::StringSwitch;
}

// Two spaces per level plus one level, so depth 0 gets 2 spaces and depth 2 gets 6, always inside
// its evaluation header.
std::string Indent(uint32_t depth) { return std::string(2 * (depth + 1), ' '); }

// Where a node was written, at the end of its line: "   from drv.mdb:52, paper A4".
std::string PlaceSuffix(const dbc::ProvenanceTable& provenance, uint32_t node) {
  // A node with no recorded site gets no suffix at all.
  const std::string places = dbc::SitesText(dbc::SitesOf(provenance, node));
  return places.empty() ? "" : "   from " + places;
}

// Every place of a node, for the JSON events.
nlohmann::json PlacesJson(const dbc::ProvenanceTable& provenance, uint32_t node) {
  // Lists every site, unlike the text suffix, which shows them joined into one string.
  nlohmann::json places = nlohmann::json::array();
  for (const dbc::NodeSite& site : dbc::SitesOf(provenance, node)) {
    places.push_back({{"file", site.file}, {"line", site.line}, {"origin", site.origin}});
  }
  return places;
}

// One evaluation (from a depth-0 enter to its leave) as text and JSON.
struct Evaluation {
  std::string lines;
  nlohmann::json events = nlohmann::json::array();
  uint32_t from = 0;
  int32_t status = 0;
  bool answered = false;
  uint32_t answerNode = 0;
  uint32_t answerKey = 0;
};

// Turns the flat event list into evaluations, keeping per open node both its depth and whether one
// of its cases matched.
std::vector<Evaluation> Render(const mdb::DbImage& image, const dbc::ProvenanceTable& provenance,
                               const std::vector<Event>& events) {
  std::vector<Evaluation> evaluations;
  // Pushed on every enter and popped on every leave, so its back is the innermost open node.
  std::vector<uint32_t> stack;         // depths of the nodes entered and not yet left
  std::vector<bool> caseMatchedStack;  // per entered node: a case of it matched
  // Between a PrinterDataSwitch's start and its selector, the leaf found names the value.
  bool namingValue = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    // Only a depth-0 enter opens a new evaluation, and it also ends any naming left over from the
    // previous one.
    if (e.kind == EventKind::Enter && e.depth == 0) {
      evaluations.push_back({});
      evaluations.back().from = e.node;
      namingValue = false;
    }
    // Events that come before the first depth-0 enter belong to no evaluation and are dropped.
    if (evaluations.empty()) continue;
    Evaluation& current = evaluations.back();
    // Guard, selector and case lines sit one level below the innermost open node; for example,
    // inside a switch entered at depth 1 they get depth 2, so 6 spaces. Enter and leave lines use
    // their own e.depth instead.
    const uint32_t depth = stack.empty() ? 0 : stack.back() + 1;
    switch (e.kind) {
      case EventKind::Enter: {
        stack.push_back(e.depth);
        caseMatchedStack.push_back(false);
        // A PrinterDataSwitch first evaluates a leaf naming the value; this flag keeps that leaf
        // from being counted as the answer.
        if (mdb::NodeTypeCode(e.nodeValue) ==
            static_cast<uint32_t>(mdb::NodeType::PrinterDataSwitch)) {
          namingValue = true;
        }
        std::string line =
            Indent(e.depth) + "#" + std::to_string(e.node) + " " + DescribeNode(image, e.nodeValue);
        // A leaf is entered and left at once: its result goes on the same line.
        if (IsLeafNode(e.nodeValue) && i + 1 < events.size() &&
            events[i + 1].kind == EventKind::Leave) {
          const Event& leave = events[i + 1];
          // A leaf with any status other than OK or no-answer gets nothing here; its failure is
          // not reported on a separate line either.
          if (leave.status == MPX_OK && namingValue) {
            line += "   <= the printer-data value's name";
          } else if (leave.status == MPX_OK) {
            line += "   <= answer";
            // If several leaves answer within one evaluation, the last one's node and key are
            // kept.
            current.answered = true;
            current.answerNode = e.node;
            current.answerKey = mdb::NodeParam(e.nodeValue);
          } else if (leave.status == MPX_NO_ANSWER) {
            line += "   (labelled for another key)";
          }
        }
        current.lines += line + PlaceSuffix(provenance, e.node) + "\n";
        current.events.push_back({{"event", "enter"},
                                  {"node", e.node},
                                  {"depth", e.depth},
                                  {"type", NodeTypeName(mdb::NodeTypeCode(e.nodeValue))},
                                  {"text", DescribeNode(image, e.nodeValue)},
                                  {"provenance", PlacesJson(provenance, e.node)}});
        break;
      }
      case EventKind::Guard: {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "guard #%u: setting %u = %lld, %s", e.node, e.first,
                      static_cast<long long>(e.second), e.opened ? "opens" : "stays closed");
        current.lines += Indent(depth) + buffer + "\n";
        current.events.push_back({{"event", "guard"},
                                  {"guard", e.node},
                                  {"setting", e.first},
                                  {"value", e.second},
                                  {"opened", e.opened}});
        break;
      }
      case EventKind::Selector: {
        // The selector ends the naming phase, so later leaves under this switch count as answers.
        namingValue = false;
        current.lines += Indent(depth) + "selector: " + SelectorText(e) + "\n";
        nlohmann::json item = {{"event", "selector"},
                               {"switch", e.node},
                               {"kind", SelectorKindName(e.selector.kind)},
                               {"parameter", e.selector.parameter},
                               {"value", e.selector.value}};
        // Kind-specific fields: raw and mask for masked settings, availability and name for
        // printer data, text for string selectors.
        if (e.selector.kind == mdb::TraceSelectorKind::MaskedSetting) {
          item["raw"] = e.selector.rawValue;
          item["mask"] = e.selector.mask;
        }
        if (e.selector.kind == mdb::TraceSelectorKind::PrinterData) {
          item["available"] = e.selector.available;
          item["name"] = e.text;
        }
        if (e.selector.kind == mdb::TraceSelectorKind::String) item["text"] = e.text;
        current.events.push_back(item);
        break;
      }
      case EventKind::Case: {
        DbNode caseNode{};
        // A case index that cannot be read still produces a line, with empty text.
        const std::string caseText =
            mdb::ReadNode(image, e.first, &caseNode) ? DescribeNode(image, caseNode) : "";
        current.lines += Indent(depth) + "case #" + std::to_string(e.first) + " (" + caseText +
                         ") matches" + PlaceSuffix(provenance, e.first) + "\n";
        // Marks the innermost open node, the switch, so its leave knows a case matched.
        if (!caseMatchedStack.empty()) caseMatchedStack.back() = true;
        current.events.push_back({{"event", "case"},
                                  {"switch", e.node},
                                  {"case", e.first},
                                  {"target", e.second},
                                  {"text", caseText},
                                  {"provenance", PlacesJson(provenance, e.first)}});
        break;
      }
      case EventKind::Leave: {
        // Read before popping, because the pop removes this node's own flag.
        const bool matched = !caseMatchedStack.empty() && caseMatchedStack.back();
        if (!stack.empty()) stack.pop_back();
        if (mdb::NodeTypeCode(e.nodeValue) ==
            static_cast<uint32_t>(mdb::NodeType::PrinterDataSwitch)) {
          namingValue = false;
        }
        if (!caseMatchedStack.empty()) caseMatchedStack.pop_back();
        // Leaves were already reported on their enter line. For other nodes, a hard failure is
        // printed, and no-answer is printed only for a switch none of whose cases matched.
        if (!IsLeafNode(e.nodeValue)) {
          if (e.status != MPX_OK && e.status != MPX_NO_ANSWER) {
            current.lines += Indent(e.depth) + "#" + std::to_string(e.node) + " fails: status " +
                             std::to_string(e.status) + " (" + StatusName(e.status) + ")\n";
          } else if (e.status == MPX_NO_ANSWER && IsSwitch(e.nodeValue) && !matched) {
            current.lines += Indent(e.depth) + "#" + std::to_string(e.node) + ": no case matches\n";
          }
        }
        current.events.push_back(
            {{"event", "leave"}, {"node", e.node}, {"depth", e.depth}, {"status", e.status}});
        // Only the outermost leave sets the evaluation's status.
        if (e.depth == 0) current.status = e.status;
        break;
      }
    }
  }
  return evaluations;
}

}  // namespace

// The traced run must come after the sizing run, so the recorder holds events from one run only.
Explanation Explain(const Query& query) {
  Recorder recorder;
  const mdb::EvalTracer tracer{&recorder, OnEnter, OnGuard, OnSelector, OnCase, OnLeave};
  // Has no tracer, so the sizing call records nothing.
  const mdb::QueryEnv quiet{&mdb::ShippedImage(), nullptr};
  const mdb::QueryEnv traced{&mdb::ShippedImage(), &tracer};

  std::vector<const char*> strings;
  // strings is passed to ContextOf and stays in scope for every later call of run.
  QueryContext context = ContextOf(query, &strings);
  // Non-internal categories go through RunQuery with the category code cast across; internal keys
  // take the generic path below.
  const auto run = [&](const mdb::QueryEnv& env, uint32_t size, void* buffer, uint32_t* required) {
    if (query.category->category != Category::Internal) {
      return mdb::RunQuery(env, static_cast<mdb::Category>(query.category->category), query.key,
                           &context, size, buffer, required);
    }
    // Internal keys have no export: the generic path, with the printer opened as an export would.
    QueryContext working = context;
    void* handle = nullptr;
    // The printer is opened only when a name is given and the open succeeds. The handle goes into
    // a copy, so context keeps its own hPrinter, and the printer is closed after the call.
    const bool opened =
        context.printerName != nullptr && plat::PrinterOpen(context.printerName, &handle);
    if (opened) working.hPrinter = handle;
    const int32_t status = mdb::AnswerGeneric(env, query.key, &working, size, buffer, required);
    if (opened) plat::PrinterClose(handle);
    return status;
  };

  Explanation result;
  uint32_t size = 0;
  // A zero-size probe with no buffer; an answer that needs space reports its size through size.
  int32_t status = run(quiet, 0, nullptr, &size);
  // The call that answers is the one traced.
  if (status == MPX_BUFFER_TOO_SMALL) {
    result.answer.assign(size, 0);
    uint32_t written = size;
    // A reported size of 0 passes a null buffer instead of an empty vector's data.
    status = run(traced, size, result.answer.empty() ? nullptr : result.answer.data(), &written);
    // Trims the buffer when fewer bytes were written than first reported.
    if (status == MPX_OK && written < result.answer.size()) result.answer.resize(written);
  } else {
    status = run(traced, 0, nullptr, &size);
  }
  // Any non-OK status leaves no answer bytes.
  if (status != MPX_OK) result.answer.clear();
  result.status = status;

  const std::vector<Evaluation> evaluations =
      Render(mdb::ShippedImage(), dbc::ShippedProvenance(), recorder.events);
  result.json = {{"evaluations", nlohmann::json::array()}};
  for (size_t i = 0; i < evaluations.size(); ++i) {
    const Evaluation& e = evaluations[i];
    char header[200];
    // The answering leaf is named only when the evaluation both found one and ended OK; otherwise
    // the status and its name are shown.
    if (e.answered && e.status == MPX_OK) {
      std::snprintf(header, sizeof header,
                    "evaluation %zu, from node #%u: answered by #%u, the leaf of key 0x%04X\n",
                    i + 1, e.from, e.answerNode, e.answerKey);
    } else {
      std::snprintf(header, sizeof header, "evaluation %zu, from node #%u: status %d (%s)\n", i + 1,
                    e.from, e.status, StatusName(e.status).c_str());
    }
    result.listing += header + e.lines;
    nlohmann::json item = {{"from", e.from}, {"status", e.status}, {"events", e.events}};
    if (e.answered && e.status == MPX_OK) {
      item["answer_node"] = e.answerNode;
      item["answer_key"] = e.answerKey;
    }
    result.json["evaluations"].push_back(item);
    // Keeps each answering leaf once, in the order it first answered.
    if (e.answered && e.status == MPX_OK &&
        std::find(result.answerNodes.begin(), result.answerNodes.end(), e.answerNode) ==
            result.answerNodes.end()) {
      result.answerNodes.push_back(e.answerNode);
    }
  }
  // No depth-0 enter was traced, so evaluation ended before any tree was reached.
  if (evaluations.empty())
    result.listing = "no tree was evaluated (the key's range or the directory decided)\n";
  return result;
}

}  // namespace mpxq
