/*
 * Turns the parsed source model back into source text, one statement at a time: PrintStatement
 * picks the root, list, category, selector or row printer for a statement reference, and root
 * statements walk their node tree through NodePrinter. Byte and value data go through helpers that
 * quote text runs, print the rest as hex or numbers, and wrap long blocks. The printer's printed
 * flags persist across calls, so the first statement to reach a named node prints it whole and
 * each later reference prints `use name`; statement order therefore decides where a shared node
 * appears in full. Remarks from the printer's notes end the line of the node, case, list or
 * category they are keyed to.
 */
#include "source_printer.h"

#include <cstdio>

#include "byte_order.h"
#include "node_type_names.h"

namespace dbc {

namespace {

using mdb::NodeType;

// A LocaleSwitch whose tag equals this value prints with no tag; any other tag is written out
// after `tag`.
constexpr uint32_t kLocaleTag = 0x500F;
// Wrap width for ByteBlock: a block of more than this many bytes breaks into lines of at most this
// many hex pairs, and a quoted run counts as a full line.
constexpr size_t kBytesPerLine = 16;
// ValueList puts this many values on each line, but only once a list holds more than this many.
constexpr size_t kValuesPerLine = 12;
constexpr size_t kMinTextRun = 4;  // shorter printable runs read better as hex

std::string HexByte(uint8_t b) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", b);
  return buffer;
}

std::string HexMask(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

// Printable ASCII plus newline, carriage return and tab; Quote escapes those three, so a run
// containing them can still print as one quoted string.
bool IsTextByte(uint8_t b) {
  return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
}

// Backslash, quote, newline, CR, tab, ESC and zero get named escapes and any other non-printable
// byte becomes \xHH, so bytes 41 1B 07 print as "A\e\x07".
std::string Quote(const uint8_t* bytes, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (b) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (b >= 0x20 && b < 0x7F) {
          out += static_cast<char>(b);
        } else {
          out += "\\x" + HexByte(b);
        }
    }
  }
  return out + "\"";
}

std::string Quote(const std::string& text) {
  return Quote(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A byte block: text runs in quotes, the rest as hex pairs, wrapped for long blocks.
std::string ByteBlock(const uint8_t* bytes, size_t n, const std::string& indent) {
  // A run of at least kMinTextRun text bytes becomes one quoted item and every other byte one hex
  // pair; for example 41 42 43 00 gives four hex pairs, because the three-byte text run is too
  // short.
  std::vector<std::string> items;
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && IsTextByte(bytes[run])) ++run;
    if (run - i >= kMinTextRun) {
      items.push_back(Quote(bytes + i, run - i));
      i = run;
      continue;
    }
    items.push_back(HexByte(bytes[i]));
    ++i;
  }
  if (items.empty()) return "{}";
  std::string out = "{";
  size_t onLine = 0;
  // Wrapping depends on the byte count n, not on the number of items.
  const bool wrap = n > kBytesPerLine;
  for (const std::string& item : items) {
    // A new line starts after a full line of hex pairs or before a quoted run that is not first on
    // its line; since a quoted run adds kBytesPerLine to onLine, whatever follows it also starts a
    // new line.
    if (wrap && (onLine == kBytesPerLine || (onLine > 0 && item[0] == '"'))) {
      out += "\n" + indent + "  ";
      onLine = 0;
    } else if (wrap && onLine == 0 && &item == &items.front()) {
      out += "\n" + indent + "  ";
    } else {
      out += " ";
    }
    out += item;
    onLine += item[0] == '"' ? kBytesPerLine : 1;
  }
  return out + (wrap ? "\n" + indent + "}" : " }");
}

std::string BytesValue(const std::vector<uint8_t>& bytes, const std::string& indent) {
  // Empty data does not count as text, so an empty vector prints as {} through ByteBlock rather
  // than as an empty string.
  bool text = !bytes.empty();
  for (uint8_t b : bytes) text = text && IsTextByte(b);
  return text ? Quote(bytes.data(), bytes.size()) : ByteBlock(bytes.data(), bytes.size(), indent);
}

template <typename T>
std::string ValueList(const std::vector<T>& values, const std::string& indent) {
  std::string out = "[";
  // For example 13 values print as 12 on the first indented line and 1 on the second; 12 or fewer
  // stay inline as [a, b, c].
  const bool wrap = values.size() > kValuesPerLine;
  for (size_t i = 0; i < values.size(); ++i) {
    if (wrap && i % kValuesPerLine == 0) {
      out += (i == 0 ? "\n" : ",\n") + indent + "  ";
    } else if (i != 0) {
      out += ", ";
    }
    out += std::to_string(values[i]);
  }
  return out + (wrap ? "\n" + indent + "]" : "]");
}

// The elements of a byte-pool leaf as the values its type reads.
template <typename T>
std::vector<int32_t> Widened(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> values;
  // Casting through T sign-extends for int8_t, so byte 0xFF reads as -1 for SignedBytes and as 255
  // for UnsignedBytes.
  for (uint8_t b : bytes) values.push_back(static_cast<T>(b));
  return values;
}

bool IsLeaf(NodeType t) { return mdb::IsLeafType(static_cast<uint32_t>(t)); }

bool HasChildren(NodeType t) {
  return t == NodeType::Sequence || t == NodeType::SettingFilter || t == NodeType::SettingGuard ||
         t == NodeType::ValueCase || t == NodeType::DefaultCase;
}

// A value case prints a value with the top bit set as the negative number it also is.
std::string CaseValue(uint32_t v) {
  return v >= 0x80000000u ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v);
}

// A row as fields: text runs, zero runs, and 16-bit values elsewhere.
std::string RowFields(const std::vector<uint8_t>& bytes) {
  const uint8_t* row = bytes.data();
  const auto size = static_cast<uint32_t>(bytes.size());
  std::vector<std::string> fields;
  uint32_t i = 0;
  while (i < size) {
    uint32_t run = i;
    while (run < size && row[run] >= 0x20 && row[run] < 0x7F) ++run;
    if (run - i >= kMinTextRun) {
      fields.push_back("text " + Quote(row + i, run - i));
      i = run;
      continue;
    }
    run = i;
    while (run < size && row[run] == 0) ++run;
    // A zero run that reaches the end prints as `pad N`, where N is the whole row size, even when
    // the run is shorter than kMinTextRun; a shorter zero run inside the row is read as numbers.
    if (run - i >= kMinTextRun || (run == size && run > i)) {
      fields.push_back(run == size ? "pad " + std::to_string(size)
                                   : "zeros " + std::to_string(run - i));
      i = run;
      continue;
    }
    // 16-bit values up to the next text or zero run.
    std::string values;
    // Pairs are read little-endian while two bytes remain and no text or zero run of kMinTextRun,
    // and no zero run to the end, begins at i, so those runs get their own fields on the next
    // pass.
    while (i + 1 < size) {
      uint32_t ahead = i;
      while (ahead < size && row[ahead] >= 0x20 && row[ahead] < 0x7F) ++ahead;
      if (ahead - i >= kMinTextRun) break;
      ahead = i;
      while (ahead < size && row[ahead] == 0) ++ahead;
      if (ahead - i >= kMinTextRun || ahead == size) break;
      // Appended piece by piece: GCC 12 warns falsely about a literal + string chain here.
      values += ' ';
      values += std::to_string(mpx::LoadLe16(&row[i]));
      i += 2;
    }
    // No pair can be read only when one byte is left; for example bytes 01 00 02 print as " u16 1;
    // u8 2;".
    if (!values.empty()) {
      fields.push_back("u16" + values);
    } else {
      fields.push_back("u8 " + std::to_string(row[i]));
      ++i;
    }
  }
  std::string text;
  for (const std::string& f : fields) text += " " + f + ";";
  return text;
}

struct NodePrinter {
  SourcePrinter& p;

  std::string Note(const std::map<uint32_t, std::string>& notes, uint32_t key) const {
    const auto found = notes.find(key);
    return found == notes.end() ? "" : "  # " + found->second;
  }

  // defaultLabel is the label the statement's key implies, and a leaf shows `@label` only when its
  // own label differs from it.
  std::string Leaf(const SourceNode& node, uint16_t defaultLabel, const std::string& indent) const {
    std::string text = mdb::NodeTypeName(static_cast<uint32_t>(node.type));
    if (node.label != defaultLabel) text += " @" + Hex(node.label);
    text += " ";
    switch (node.type) {
      case NodeType::Computed:
        return text + std::to_string(node.param);
      case NodeType::Bytes:
        return text + BytesValue(node.bytes, indent);
      case NodeType::WideText: {
        const std::vector<uint8_t>& b = node.bytes;
        // WideText prints quoted only when it ends in a zero byte and every byte before it is
        // text; the zero is left out of the quotes, and other data prints as `raw` followed by the
        // whole block, zero included.
        bool plain = !b.empty() && b.back() == 0;
        for (size_t i = 0; plain && i + 1 < b.size(); ++i) plain = IsTextByte(b[i]);
        return text + (plain ? Quote(b.data(), b.size() - 1)
                             : "raw " + ByteBlock(b.data(), b.size(), indent));
      }
      case NodeType::SignedBytes:
        return text + ValueList(Widened<int8_t>(node.bytes), indent);
      case NodeType::UnsignedBytes:
        return text + ValueList(Widened<uint8_t>(node.bytes), indent);
      case NodeType::Int16Array: {
        std::vector<int32_t> values;
        // Int16Array halves are shown as signed, so 0xFFFF prints as -1 here but as 65535 for
        // UInt16Array.
        for (uint16_t h : node.halves) values.push_back(static_cast<int16_t>(h));
        return text + ValueList(values, indent);
      }
      case NodeType::UInt16Array:
        return text + ValueList(node.halves, indent);
      default:  // Int32Array
        return text + ValueList(node.words, indent);
    }
  }

  std::string Head(const SourceNode& node) const {
    const std::string name = mdb::NodeTypeName(static_cast<uint32_t>(node.type));
    switch (node.type) {
      case NodeType::Sequence:
      case NodeType::DefaultCase:
        return name;
      case NodeType::LocaleSwitch:
        return node.param == kLocaleTag ? name : name + " tag " + Hex(node.param);
      case NodeType::MaskedSettingSwitch:
        return name + " " + std::to_string(node.param) + " mask " + HexMask(node.mask);
      default:  // a setting, guard value, case value, string position or value-name number
        return name + " " + std::to_string(node.param);
    }
  }

  // Consecutive value (or text) cases with one target print as one `case a, b:` line.
  std::string CaseHead(uint32_t index, size_t first, size_t end) const {
    const std::vector<SourceCase>& cases = p.model.nodes[index].cases;
    const SourceCase& c = cases[first];
    std::string text;
    switch (c.form) {
      case CaseForm::Value:
      case CaseForm::String:
        text = "case ";
        for (size_t i = first; i < end; ++i) {
          text += (i == first ? "" : ", ") +
                  (c.form == CaseForm::Value ? CaseValue(cases[i].value) : Quote(cases[i].text));
        }
        break;
      case CaseForm::Range:
        text = "range " + std::to_string(c.low) + ".." + std::to_string(c.high);
        break;
      case CaseForm::Default:
        text = "default";
        break;
    }
    // Remarks are keyed by node index and the index of the group's first case, so only that case's
    // remark shows for a grouped line.
    const auto note = p.notes.cases.find({index, static_cast<uint32_t>(first)});
    // A remark ends the line; the target follows on the next.
    if (note != p.notes.cases.end()) text += "  # " + note->second + "\n";
    return text;
  }

  // `bare`: the statement prints the name itself (`key K as name =`, `tree name for K =`).
  std::string Node(uint32_t index, uint16_t defaultLabel, const std::string& indent,
                   bool bare = false) {
    const SourceNode& node = p.model.nodes[index];
    // A use node always prints as a reference; a named node reached again after printing in full
    // also prints `use name`, while an unnamed node prints in full each time it is reached.
    if (node.isUse) return "use " + node.name;
    if (p.printed[index] && !node.name.empty()) return "use " + node.name;
    // Marking before descending makes a named node met again inside its own subtree print as `use`
    // instead of recursing.
    p.printed[index] = true;
    const std::string prefix = node.name.empty() || bare ? "" : node.name + ": ";
    const std::string note = Note(p.notes.nodes, index);
    if (IsLeaf(node.type)) return prefix + Leaf(node, defaultLabel, indent) + note;
    const std::string inner = indent + "  ";
    std::string text = prefix + Head(node);
    if (HasChildren(node.type)) {
      if (node.children.empty()) return text + " {}" + note;
      text += " {" + note + "\n";
      // Children inherit the same defaultLabel, so leaves at any depth are compared with the label
      // of the statement's key.
      for (uint32_t child : node.children) text += inner + Node(child, defaultLabel, inner) + "\n";
      return text + indent + "}";
    }
    // Node types that are neither leaves nor child holders print their cases instead.
    if (node.cases.empty()) return text + " {}" + note;
    text += " {" + note + "\n";
    const std::vector<SourceCase>& cases = node.cases;
    // Cases 1 and 2 to node A, then 3 to node B, print as `case 1, 2: A` and `case 3: B`; range
    // and default cases never group.
    for (size_t first = 0; first < cases.size();) {
      size_t end = first + 1;
      const bool groups =
          cases[first].form == CaseForm::Value || cases[first].form == CaseForm::String;
      while (groups && end < cases.size() && cases[end].form == cases[first].form &&
             cases[end].target == cases[first].target) {
        ++end;
      }
      text += inner + CaseHead(index, first, end) + ": " +
              Node(cases[first].target, defaultLabel, inner) + "\n";
      first = end;
    }
    return text + indent + "}";
  }
};

std::string RootStatementText(SourcePrinter* printer, const RootStatement& st) {
  NodePrinter nodes{*printer};
  // The key's low 16 bits serve as the default label for every leaf under this root.
  const auto label = static_cast<uint16_t>(st.key);
  if (st.form == RootForm::AllTrees) return "key " + Hex(st.key) + " = AllTrees\n";
  const SourceNode& root = printer->model.nodes[st.node];
  switch (st.kind) {
    case StatementKind::Key:
      // A key whose named root has not printed yet names it inline with `as`, printed bare so the
      // name is not written twice; otherwise Node yields `name: ...` or `use name`.
      if (!root.isUse && !root.name.empty() && !printer->printed[st.node]) {
        return "key " + Hex(st.key) + " as " + root.name + " = " +
               nodes.Node(st.node, label, "", true) + "\n";
      }
      return "key " + Hex(st.key) + " = " + nodes.Node(st.node, label, "") + "\n";
    case StatementKind::Tree:
      return "tree " + root.name + " for " + Hex(st.key) + " = " +
             nodes.Node(st.node, label, "", true) + "\n";
    case StatementKind::Node:
      break;
  }
  return "node " + root.name + " for " + Hex(st.key) + " = " +
         nodes.Node(st.node, label, "", true) + "\n";
}

std::string ListText(const SourcePrinter& printer, size_t index) {
  const ListStatement& st = printer.model.lists[index];
  std::string text = "list " + Hex(st.key) + " = [";
  for (size_t i = 0; i < st.entries.size(); ++i) text += (i == 0 ? "" : ", ") + st.entries[i].name;
  text += "]";
  const auto note = printer.notes.lists.find(index);
  if (note != printer.notes.lists.end()) text += "  # " + note->second;
  return text + "\n";
}

std::string CategoryText(const SourcePrinter& printer, size_t index) {
  const CategoryStatement& st = printer.model.categories[index];
  std::string text = "category " + std::to_string(st.id) + " {";
  for (size_t k = 0; k < st.items.size(); ++k) {
    // A line break and two-space indent come before every sixth item, starting with the first, so
    // items print six to a line.
    text += (k % 6 == 0 ? "\n  " : "  ") + std::to_string(st.items[k].id) + " = " +
            std::to_string(st.items[k].value);
  }
  const auto note = printer.notes.categories.find(index);
  // An empty category without a remark closes as `category N {}`; a remark goes after the last
  // item, before the closing brace.
  if (note == printer.notes.categories.end()) return text + (st.items.empty() ? "}\n" : "\n}\n");
  return text + "  # " + note->second + "\n}\n";
}

std::string SelectorText(const SelectorStatement& st) {
  const mdb::SelectorRecord& s = st.record;
  // The six settings print in the fixed order 4, 9, 5, 8, 6, 81, followed by the four row numbers.
  return "selector (4=" + std::to_string(s.setting4) + ", 9=" + std::to_string(s.setting9) +
         ", 5=" + std::to_string(s.setting5) + ", 8=" + std::to_string(s.setting8) +
         ", 6=" + std::to_string(s.setting6) + ", 81=" + std::to_string(s.setting81) + ") rows (" +
         std::to_string(s.row1) + ", " + std::to_string(s.row2) + ", " + std::to_string(s.row3) +
         ", " + std::to_string(s.row4) + ")\n";
}

// A row says its index in its table, the number selectors give.
std::string RowText(const SourcePrinter& printer, size_t index) {
  const RowStatement& st = printer.model.rows[index];
  size_t row = 0;
  // The row's index counts earlier rows of the same table, so with tables 0, 1, 0 the third row
  // prints as `row 1 {...}  # 1`: the table is shown one-based and the index zero-based.
  for (size_t i = 0; i < index; ++i) {
    if (printer.model.rows[i].table == st.table) ++row;
  }
  return "row " + std::to_string(st.table + 1) + " {" + RowFields(st.bytes) + " }  # " +
         std::to_string(row) + "\n";
}

}  // namespace

// Every branch returns a whole statement ending in a newline; root statements share the printed
// flags, so their order of calls matters.
std::string PrintStatement(SourcePrinter* printer, StatementRef statement) {
  switch (statement.group) {
    case StatementGroup::Root:
      return RootStatementText(printer, printer->model.roots[statement.index]);
    case StatementGroup::List:
      return ListText(*printer, statement.index);
    case StatementGroup::Category:
      return CategoryText(*printer, statement.index);
    case StatementGroup::Selector:
      return SelectorText(printer->model.selectors[statement.index]);
    case StatementGroup::Row:
      break;
  }
  return RowText(*printer, statement.index);
}

}  // namespace dbc
