/*
 * Prints a compiled source model back as node-level source. ExpandSource first walks every
 * node-form root through NoteOrigins, so each subtree generated from a record gets one comment
 * where its record changes. It then merges the five statement groups into source order with
 * SourceOrder and prints each statement with a SourcePrinter that carries those notes. A comment
 * naming the file goes before each change of file, and a blank line before each change of group
 * within a file.
 */
#include "expand.h"

#include <array>
#include <tuple>

#include "output_file.h"
#include "source_printer.h"

namespace dbc {

namespace {

constexpr size_t kGroups = 5;
// This order also settles ties: when two groups' next statements share a place, the group earlier
// in this list is printed first.
constexpr StatementGroup kGroupOrder[kGroups] = {StatementGroup::Root, StatementGroup::List,
                                                 StatementGroup::Category, StatementGroup::Selector,
                                                 StatementGroup::Row};

// Row is handled after the switch so every group value returns a location. st.index must be below
// GroupSize for its group.
SourceLoc LocOf(const SourceModel& model, StatementRef st) {
  switch (st.group) {
    case StatementGroup::Root:
      return model.roots[st.index].loc;
    case StatementGroup::List:
      return model.lists[st.index].loc;
    case StatementGroup::Category:
      return model.categories[st.index].loc;
    case StatementGroup::Selector:
      return model.selectors[st.index].loc;
    case StatementGroup::Row:
      break;
  }
  return model.rows[st.index].loc;
}

size_t GroupSize(const SourceModel& model, StatementGroup group) {
  switch (group) {
    case StatementGroup::Root:
      return model.roots.size();
    case StatementGroup::List:
      return model.lists.size();
    case StatementGroup::Category:
      return model.categories.size();
    case StatementGroup::Selector:
      return model.selectors.size();
    case StatementGroup::Row:
      break;
  }
  return model.rows.size();
}

// All statements by their place in the source. Within a group the model's order is kept
// whatever the places say: it is the order of the image's tables.
std::vector<StatementRef> SourceOrder(const SourceModel& model) {
  std::array<size_t, kGroups> next{};
  std::vector<StatementRef> order;
  for (;;) {
    size_t best = kGroups;
    for (size_t g = 0; g < kGroups; ++g) {
      if (next[g] >= GroupSize(model, kGroupOrder[g])) continue;
      const SourceLoc loc = LocOf(model, StatementRef{kGroupOrder[g], next[g]});
      if (best != kGroups) {
        const SourceLoc other = LocOf(model, StatementRef{kGroupOrder[best], next[best]});
        if (std::tie(other.file, other.line, other.column) <=
            std::tie(loc.file, loc.line, loc.column))
          continue;
      }
      best = g;
    }
    // Every group is used up.
    if (best == kGroups) return order;
    order.push_back(StatementRef{kGroupOrder[best], next[best]++});
  }
}

// A comment on each node whose record differs from the one of the node above it.
void NoteOrigins(const SourceModel& model, uint32_t index, const std::string& above,
                 PrintNotes* notes) {
  // A note is set only where the origin differs from the parent's, so a record's whole subtree
  // gets a single comment at its top. An empty origin passed down makes the next nonempty one
  // noted.
  const SourceNode& node = model.nodes[index];
  // Recursion stops at a node with isUse set, and such a node gets no note.
  if (node.isUse) return;
  if (!node.origin.empty() && node.origin != above) notes->nodes[index] = node.origin;
  for (uint32_t child : node.children) NoteOrigins(model, child, node.origin, notes);
  for (const SourceCase& c : node.cases) NoteOrigins(model, c.target, node.origin, notes);
}

}  // namespace

std::string ExpandSource(const SourceModel& model, const std::vector<std::string>& files) {
  PrintNotes notes;
  for (const RootStatement& st : model.roots) {
    // Only node-form roots start a walk. Other statements get no origin notes.
    if (st.form == RootForm::Node) NoteOrigins(model, st.node, "", &notes);
  }
  SourcePrinter printer{model, notes};
  std::string out =
      "# Model database source expanded by dbc: every statement at node level, as the compiler\n"
      "# resolved it. It compiles to the same image as the source it came from.\n";
  bool first = true;
  // This initial value is never compared, because first is true on the first statement.
  StatementRef previous{StatementGroup::Root, 0};
  for (const StatementRef& st : SourceOrder(model)) {
    const uint32_t file = LocOf(model, st).file;
    if (first || file != LocOf(model, previous).file) {
      // A file index beyond the list given prints "(no file)" in place of a name.
      out +=
          "\n# " + (file < files.size() ? BaseName(files[file]) : std::string("(no file)")) + "\n";
    } else if (st.group != previous.group) {
      out += "\n";  // a blank line between keys and lists, lists and categories, ...
    }
    first = false;
    previous = st;
    out += PrintStatement(&printer, st);
  }
  return out;
}

}  // namespace dbc
