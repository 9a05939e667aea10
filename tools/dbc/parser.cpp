/*
 * Turns one source file's tokens into the SourceModel by recursive descent: Run dispatches each
 * top-level statement by its first word, and each statement appends its roots, lists, categories,
 * selectors, rows, record blocks or symbols to the model. Nodes are appended to model->nodes as
 * they are read and referred to by index, with children and cases holding child indices. Numbers
 * written as names are resolved as they are read, through symbolIndex, so a name must be declared
 * before it is used; ParseSource seeds the index with the symbols of earlier files. Errors go to
 * the diagnostics, and Run resumes at the next line that starts with a statement word.
 */
#include "parser.h"

#include <limits>
#include <map>
#include <string>
#include <utility>

#include "lexer.h"
#include "node_type_names.h"

namespace dbc {

namespace {

using mdb::NodeType;

constexpr int64_t kMaxLiteral = int64_t{1} << 40;  // far beyond every field; no overflow
// The largest count a node may hold, as its counts are 16 bits; CheckCount reports anything above
// it.
constexpr uint32_t kMaxCount = 0xFFFFu;
// The most zero bytes a single zeros or pad field may add.
constexpr uint32_t kMaxZeros = 1u << 16;

// Words that let Run resume after an error when one of them begins a line.
constexpr const char* kStatementWords[] = {"key",      "tree",     "node",  "list",
                                           "category", "selector", "row",   "setting",
                                           "string",   "const",    "papers"};

// The kinds of name a number may be written as, by where it stands. A constant may stand for
// any number.
enum Accept : uint8_t {
  // Each bit sits at one SymbolKind's position, so a symbol is accepted when the bit of its kind
  // is set in the mask.
  kSettingName = 1u << static_cast<unsigned>(SymbolKind::Setting),
  kStringName = 1u << static_cast<unsigned>(SymbolKind::String),
  kKeyName = 1u << static_cast<unsigned>(SymbolKind::Key),
  kCategoryName = 1u << static_cast<unsigned>(SymbolKind::Category),
  kConstantName = 1u << static_cast<unsigned>(SymbolKind::Constant),
};
constexpr uint8_t kAnyName = kSettingName | kStringName | kKeyName | kCategoryName | kConstantName;

// Indexed by SymbolKind, for messages naming what kind a symbol is.
constexpr const char* kSymbolKindNames[] = {"a setting", "a context-string position", "a key",
                                            "an item category", "a constant"};

const char* KindName(SymbolKind kind) { return kSymbolKindNames[static_cast<unsigned>(kind)]; }

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The param a LocaleSwitch takes when no 'tag' gives another.
constexpr uint32_t kLocaleTag = 0x500F;

// The signed and unsigned range a literal must fit; a hex literal may also give the bit
// pattern of a negative value (0xFF for -1 as a signed byte).
struct IntRange {
  const char* what;
  int64_t low;
  int64_t high;
  // Width of the field; ReadInt uses it to map a hex pattern above high back to its negative
  // value.
  uint32_t bits;
};

constexpr IntRange kKeyRange{"a key", 0, 0xFFFF, 16};
constexpr IntRange kU16Range{"16 bits (0..65535)", 0, 0xFFFF, 16};
constexpr IntRange kI16Range{"a signed 16-bit value (-32768..32767)", -32768, 32767, 16};
constexpr IntRange kU8Range{"8 bits (0..255)", 0, 0xFF, 8};
constexpr IntRange kI8Range{"a signed byte (-128..127)", -128, 127, 8};
constexpr IntRange kI32Range{"a signed 32-bit value", std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), 32};
constexpr IntRange kU32Range{"32 bits (0..4294967295)", 0, 0xFFFFFFFF, 32};
// A case value or item value is compared as 32 bits: -1 and 4294967295 are the same.
constexpr IntRange kAny32Range{"32 bits", std::numeric_limits<int32_t>::min(), 0xFFFFFFFF, 32};

// Parser state for one file: its tokens, a read position, the model being filled, and
// defaultLabel, the key of the current key or tree statement that leaves without '@' take as their
// label.
struct Parser {
  std::vector<Token> tokens;
  size_t pos = 0;
  SourceModel* model;
  Diagnostics* diags;
  uint16_t defaultLabel = 0;
  // Depth of ParseNode calls in progress, bounded by kMaxNesting.
  uint32_t nesting = 0;
  std::map<std::string, size_t> symbolIndex{};  // name -> model->symbols, across files

  const Symbol* FindSymbol(const std::string& name) const {
    auto it = symbolIndex.find(name);
    return it == symbolIndex.end() ? nullptr : &model->symbols[it->second];
  }

  const Token& Cur() const { return tokens[pos]; }
  // At the last token Next returns that token again, so looking ahead never reads past the end.
  const Token& Next() const { return tokens[pos + 1 < tokens.size() ? pos + 1 : pos]; }
  void Skip() {
    // Skip never moves off an End token, so Cur stays valid however often it is called at the end.
    if (Cur().kind != TokenKind::End) ++pos;
  }

  bool IsPunct(char c) const { return Cur().kind == TokenKind::Punct && Cur().punct == c; }
  bool IsWord(const char* word) const {
    return Cur().kind == TokenKind::Word && Cur().text == word;
  }

  // Names a token for 'expected ..., found ...' messages; words are quoted, and the content of
  // text is not shown.
  std::string Describe(const Token& t) const {
    switch (t.kind) {
      case TokenKind::Word:
        return "'" + t.text + "'";
      case TokenKind::Text:
        return "text";
      case TokenKind::Punct:
        return std::string("'") + t.punct + "'";
      case TokenKind::DotDot:
        return "'..'";
      case TokenKind::End:
        return "the end of the file";
    }
    return "?";
  }

  // Reports at the current token and returns false, so callers can write 'return Fail(...)'.
  bool Fail(const std::string& message) {
    AddError(diags, Cur().loc, message);
    return false;
  }
  // Builds messages of the form "expected ')', found the end of the file".
  bool Expected(const std::string& what) {
    return Fail("expected " + what + ", found " + Describe(Cur()));
  }

  bool ExpectPunct(char c) {
    if (!IsPunct(c)) return Expected(std::string("'") + c + "'");
    Skip();
    return true;
  }
  bool ExpectWord(const char* word) {
    if (!IsWord(word)) return Expected(std::string("'") + word + "'");
    Skip();
    return true;
  }

  // A literal, or a declared name standing for one.
  bool AtNumber() const {
    if (Cur().kind == TokenKind::Word) {
      // A word is a number if it starts with a digit or is any declared name, whatever its kind;
      // ReadInt then checks the kind.
      return (Cur().text[0] >= '0' && Cur().text[0] <= '9') || FindSymbol(Cur().text) != nullptr;
    }
    // A '-' counts only when a word follows, as ReadLiteral then reads that word as the magnitude.
    return Cur().kind == TokenKind::Punct && Cur().punct == '-' && Next().kind == TokenKind::Word;
  }

  // A literal: decimal or 0x hex, optionally negative.
  bool ReadLiteral(int64_t* value, bool* hex, SourceLoc* loc) {
    *loc = Cur().loc;
    bool negative = false;
    if (IsPunct('-')) {
      negative = true;
      Skip();
    }
    if (Cur().kind != TokenKind::Word) return Expected("a number");
    const std::string& word = Cur().text;
    int64_t result = 0;
    *hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const size_t start = *hex ? 2 : 0;
    if (word.size() == start) return Expected("a number");
    for (size_t i = start; i < word.size(); ++i) {
      const char c = word[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (*hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (*hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      // Any other character, including a hex letter in a decimal word, ends the read as an error.
      if (digit < 0) return Expected("a number");
      result = result * (*hex ? 16 : 10) + digit;
      // Checked after each digit, so result is at most 2^40 before the next multiply and the
      // arithmetic stays far from the int64 limit.
      if (result > kMaxLiteral) {
        AddError(diags, *loc, "number " + word + " is too large");
        Skip();
        return false;
      }
    }
    Skip();
    *value = negative ? -result : result;
    return true;
  }

  // A word that can only be a name (a number starts with a digit).
  bool AtName() const { return Cur().kind == TokenKind::Word && IsNameStart(Cur().text[0]); }

  // A declared name of an accepted kind, as its value.
  bool ReadSymbol(uint8_t accept, int64_t* value, SourceLoc* loc) {
    *loc = Cur().loc;
    const std::string name = Cur().text;
    const Symbol* symbol = FindSymbol(name);
    if (symbol == nullptr) return Fail("unknown name '" + name + "'");
    // The symbol's kind must be among the accepted bits; a constant passes only where
    // kConstantName is in the mask.
    if ((accept & (1u << static_cast<unsigned>(symbol->kind))) == 0) {
      SymbolKind wanted = SymbolKind::Constant;
      // The message names the lowest accepted kind among the first four, or says 'not a number'
      // when only constants are accepted. With kKeyName | kConstantName, a setting name gives "'X'
      // is a setting, not a key".
      for (unsigned k = 0; k < 4; ++k) {
        if ((accept & (1u << k)) != 0) {
          wanted = static_cast<SymbolKind>(k);
          break;
        }
      }
      return Fail("'" + name + "' is " + KindName(symbol->kind) +
                  (wanted == SymbolKind::Constant ? ", not a number"
                                                  : std::string(", not ") + KindName(wanted)));
    }
    Skip();
    *value = symbol->value;
    return true;
  }

  // Reads a name or literal within range; by default only constants are accepted, so settings,
  // keys and the like cannot stand for plain numbers unless the caller allows them.
  bool ReadInt(const IntRange& range, int64_t* out, uint8_t accept = kConstantName) {
    int64_t value = 0;
    bool hex = false;
    SourceLoc loc;
    // A word starting with a letter or '_' is looked up as a name; digits and '-' go to
    // ReadLiteral.
    if (Cur().kind == TokenKind::Word && IsNameStart(Cur().text[0])) {
      if (!ReadSymbol(accept, &value, &loc)) return false;
    } else if (!ReadLiteral(&value, &hex, &loc)) {
      return false;
    }
    // Only a hex literal in a signed range is reinterpreted: with kI8Range, 0xFF is 255, above 127
    // but within the 8-bit pattern limit 255, so it becomes 255 - 256 = -1. Decimal 255 stays 255
    // and is rejected.
    const int64_t patternMax = (int64_t{1} << range.bits) - 1;
    if (hex && range.low < 0 && value > range.high && value <= patternMax) {
      value -= int64_t{1} << range.bits;  // the bit pattern of a negative value
    }
    // A declared name is range-checked like a literal, so a constant too large for the field is an
    // error here.
    if (value < range.low || value > range.high) {
      AddError(diags, loc, "value " + std::to_string(value) + " does not fit " + range.what);
      return false;
    }
    *out = value;
    return true;
  }

  template <typename T>
  bool Read(const IntRange& range, T* out, uint8_t accept = kConstantName) {
    int64_t value = 0;
    if (!ReadInt(range, &value, accept)) return false;
    *out = static_cast<T>(value);
    return true;
  }

  bool ReadName(std::string* name, SourceLoc* loc) {
    *loc = Cur().loc;
    // Any word not starting with a digit is a name here, including one already declared.
    if (Cur().kind != TokenKind::Word || (Cur().text[0] >= '0' && Cur().text[0] <= '9')) {
      return Expected("a name");
    }
    *name = Cur().text;
    Skip();
    return true;
  }

  // Hex byte pairs and text between braces.
  bool ReadByteBlock(std::vector<uint8_t>* bytes) {
    if (!ExpectPunct('{')) return false;
    // The block runs to its closing '}', appending text and hex words in the order written.
    while (!IsPunct('}')) {
      if (Cur().kind == TokenKind::Text) {
        // Text tokens are copied byte for byte, with no terminator added.
        bytes->insert(bytes->end(), Cur().text.begin(), Cur().text.end());
        Skip();
        continue;
      }
      if (Cur().kind != TokenKind::Word) return Expected("hex byte pairs, text or '}'");
      const std::string& word = Cur().text;
      // A word is a run of two-digit hex pairs: '0a1B' gives 0x0A, 0x1B, while an odd length such
      // as 'abc' is rejected.
      bool ok = word.size() % 2 == 0;
      std::vector<uint8_t> run;
      for (size_t i = 0; ok && i < word.size(); i += 2) {
        int byte = 0;
        for (size_t k = i; k < i + 2; ++k) {
          const char c = word[k];
          int digit = -1;
          if (c >= '0' && c <= '9') digit = c - '0';
          if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
          if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
          if (digit < 0) ok = false;
          byte = byte * 16 + digit;
        }
        // The run is only appended once the whole word has parsed, so a bad word adds no bytes.
        if (ok) run.push_back(static_cast<uint8_t>(byte));
      }
      if (!ok) return Fail("expected hex byte pairs, found '" + word + "'");
      bytes->insert(bytes->end(), run.begin(), run.end());
      Skip();
    }
    Skip();
    return true;
  }

  // '[' values ']' with optional commas.
  bool ReadArray(const IntRange& range, std::vector<int64_t>* values) {
    if (!ExpectPunct('[')) return false;
    // Stops at ']'; commas are skipped wherever they appear, so '[1 2, 3]' and '[1, 2, 3,]' read
    // alike.
    while (!IsPunct(']')) {
      if (IsPunct(',')) {
        Skip();
        continue;
      }
      // Any kind of declared name may stand for an array element.
      if (!AtNumber() && !AtName()) return Expected("a number or ']'");
      int64_t value = 0;
      if (!ReadInt(range, &value, kAnyName)) return false;
      values->push_back(value);
    }
    Skip();
    return true;
  }

  uint32_t NewNode(SourceLoc loc) {
    model->nodes.push_back(SourceNode{});
    model->nodes.back().loc = loc;
    // Nodes are addressed by index, as later push_backs may move the vector.
    return static_cast<uint32_t>(model->nodes.size() - 1);
  }

  bool CheckCount(SourceLoc loc, size_t count, const char* what) {
    // A count of exactly 65535 is still allowed.
    if (count <= kMaxCount) return true;
    AddError(diags, loc,
             "this node holds " + std::to_string(count) + " " + what +
                 "; a 16-bit count allows at most 65535");
    return false;
  }

  // A leaf's label is the key after '@', or else the key of the enclosing statement.
  bool ParseLeaf(NodeType type, SourceNode* node) {
    if (IsPunct('@')) {
      Skip();
      if (!Read(kKeyRange, &node->label, kKeyName | kConstantName)) return false;
    } else {
      node->label = defaultLabel;
    }
    std::vector<int64_t> values;
    switch (type) {
      case NodeType::Bytes:
        if (Cur().kind == TokenKind::Text) {
          node->bytes.assign(Cur().text.begin(), Cur().text.end());
          Skip();
        } else if (!ReadByteBlock(&node->bytes)) {
          return false;
        }
        return CheckCount(node->loc, node->bytes.size(), "bytes");
      case NodeType::WideText:
        if (Cur().kind == TokenKind::Text) {
          node->bytes.assign(Cur().text.begin(), Cur().text.end());
          node->bytes.push_back(0);  // stored with its NUL, which the count includes
          Skip();
        } else if (IsWord("raw")) {
          Skip();
          if (!ReadByteBlock(&node->bytes)) return false;
        } else {
          return Expected("text or 'raw'");
        }
        return CheckCount(node->loc, node->bytes.size(), "characters");
      case NodeType::SignedBytes:
      case NodeType::UnsignedBytes:
        if (!ReadArray(type == NodeType::SignedBytes ? kI8Range : kU8Range, &values)) return false;
        // Values already checked against the range are stored as their low byte, so -1 becomes
        // 0xFF.
        for (int64_t v : values) node->bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        return CheckCount(node->loc, values.size(), "elements");
      case NodeType::Int16Array:
      case NodeType::UInt16Array:
        if (!ReadArray(type == NodeType::Int16Array ? kI16Range : kU16Range, &values)) return false;
        // Likewise the low 16 bits are kept: -2 is stored as 0xFFFE.
        for (int64_t v : values) node->halves.push_back(static_cast<uint16_t>(v & 0xFFFF));
        return CheckCount(node->loc, values.size(), "elements");
      case NodeType::Int32Array:
        if (!ReadArray(kI32Range, &values)) return false;
        for (int64_t v : values) node->words.push_back(static_cast<int32_t>(v));
        return CheckCount(node->loc, values.size(), "elements");
      case NodeType::Computed:
        // A Computed leaf carries only a 16-bit parameter.
        return Read(kU16Range, &node->param);
      default:
        return false;
    }
  }

  // Takes the parent's index, not a reference: each child's ParseNode appends to model->nodes and
  // may reallocate it.
  bool ParseChildren(uint32_t index) {
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      // End of file inside the braces is reported as a missing '}' rather than a bad node.
      if (Cur().kind == TokenKind::End) return Expected("'}'");
      uint32_t child = kNoNode;
      if (!ParseNode(&child)) return false;
      model->nodes[index].children.push_back(child);
    }
    Skip();
    // The children limit is checked after the braces close, once every child has been parsed.
    return CheckCount(model->nodes[index].loc, model->nodes[index].children.size(), "children");
  }

  bool ParseCases(uint32_t index) {
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      // One group collects the values that share a target: 'case 1, 2, "a": node' makes three
      // cases, each pointing at the one node read after ':'.
      std::vector<SourceCase> group;
      if (IsWord("case")) {
        Skip();
        for (;;) {
          SourceCase c{};
          c.loc = Cur().loc;
          if (Cur().kind == TokenKind::Text) {
            c.form = CaseForm::String;
            c.text = Cur().text;
            Skip();
          } else if (AtNumber() || AtName()) {
            c.form = CaseForm::Value;
            if (!Read(kAny32Range, &c.value)) return false;
          } else {
            return Expected("a case value or text");
          }
          group.push_back(std::move(c));
          if (!IsPunct(',')) break;
          Skip();
        }
      } else if (IsWord("range")) {
        SourceCase c{};
        c.form = CaseForm::Range;
        c.loc = Cur().loc;
        Skip();
        // Both ends of a range are signed 32-bit values.
        if (!Read(kI32Range, &c.low)) return false;
        if (Cur().kind != TokenKind::DotDot) return Expected("'..'");
        Skip();
        if (!Read(kI32Range, &c.high)) return false;
        group.push_back(std::move(c));
      } else if (IsWord("default")) {
        SourceCase c{};
        c.form = CaseForm::Default;
        c.loc = Cur().loc;
        Skip();
        group.push_back(std::move(c));
      } else {
        return Expected("'case', 'range', 'default' or '}'");
      }
      // ':' and the target node end every group, whatever its form.
      if (!ExpectPunct(':')) return false;
      uint32_t target = kNoNode;
      if (!ParseNode(&target)) return false;
      for (SourceCase& c : group) {
        c.target = target;
        model->nodes[index].cases.push_back(std::move(c));
      }
    }
    Skip();
    // The limit counts individual cases, so a group of three values counts three.
    return CheckCount(model->nodes[index].loc, model->nodes[index].cases.size(), "cases");
  }

  bool ParseNode(uint32_t* out) {
    // Bounds the recursion depth, failing before the nested node is read.
    if (nesting >= kMaxNesting) {
      return Fail("nodes nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    ++nesting;
    const bool ok = ParseNodeBody(out);
    --nesting;
    return ok;
  }

  bool ParseNodeBody(uint32_t* out) {
    std::string name;
    SourceLoc nameLoc{};
    // A word followed by ':' is the node's own name, as in 'NAME: Sequence { ... }'.
    if (Cur().kind == TokenKind::Word && Next().kind == TokenKind::Punct && Next().punct == ':') {
      if (!ReadName(&name, &nameLoc)) return false;
      Skip();  // ':'
    }
    // 'use NAME' makes a node that refers to another by name; it has no type or body of its own.
    if (IsWord("use")) {
      if (!name.empty()) {
        AddError(diags, nameLoc, "a use cannot be given a name of its own ('" + name + "')");
        return false;
      }
      const uint32_t index = NewNode(Cur().loc);
      Skip();
      SourceNode& node = model->nodes[index];
      node.isUse = true;
      SourceLoc loc;
      // The name after 'use' is stored in the node's own name field, with isUse telling it apart
      // from a declared name.
      if (!ReadName(&node.name, &loc)) return false;
      *out = index;
      return true;
    }
    if (Cur().kind != TokenKind::Word) return Expected("a node");
    const std::string word = Cur().text;
    NodeType type = NodeType::Sequence;
    // StringCase and RangeCase are node types but are written only as cases of a switch, so their
    // names are refused here with a hint.
    if (!mdb::NodeTypeOfName(word, &type) || type == NodeType::StringCase ||
        type == NodeType::RangeCase) {
      if (word == "StringCase" || word == "RangeCase") {
        return Fail(word +
                    " is written as a case of its switch ('case \"text\": node', "
                    "'range low..high: node')");
      }
      return Fail("unknown node type '" + word + "'");
    }
    // The node is created at the type word, and its location moves to the name when one was given.
    const uint32_t index = NewNode(Cur().loc);
    Skip();
    *out = index;
    model->nodes[index].type = type;
    model->nodes[index].name = name;
    if (!name.empty()) model->nodes[index].loc = nameLoc;
    // The pointer is used only on paths that add no nodes before they are done with it.
    SourceNode* node = &model->nodes[index];
    switch (type) {
      case NodeType::Bytes:
      case NodeType::Int32Array:
      case NodeType::SignedBytes:
      case NodeType::Int16Array:
      case NodeType::UnsignedBytes:
      case NodeType::UInt16Array:
      case NodeType::WideText:
      case NodeType::Computed:
        return ParseLeaf(type, node);
      case NodeType::Sequence:
      case NodeType::DefaultCase:
        return ParseChildren(index);
      case NodeType::SettingFilter:
        if (!Read(kU16Range, &node->param, kSettingName)) return false;
        return ParseChildren(index);
      case NodeType::SettingGuard:
        if (!Read(kU16Range, &node->param)) return false;
        // A SettingGuard's parameter accepts only a constant or a literal, while a SettingFilter's
        // takes only a setting name.
        return ParseChildren(index);
      case NodeType::ValueCase:
        // A ValueCase holds its compared value in param, as 32 bits.
        if (!Read(kAny32Range, &node->param)) return false;
        return ParseChildren(index);
      case NodeType::SettingSwitch:
      case NodeType::StringSwitch:
      case NodeType::PrinterDataSwitch: {
        // Each switch restricts what its parameter may be named by: settings for SettingSwitch,
        // string positions for StringSwitch, constants for PrinterDataSwitch.
        const uint8_t accept = type == NodeType::SettingSwitch  ? kSettingName
                               : type == NodeType::StringSwitch ? kStringName
                                                                : kConstantName;
        if (!Read(kU16Range, &node->param, accept)) return false;
        return ParseCases(index);
      }
      case NodeType::MaskedSettingSwitch:
        if (!Read(kU16Range, &node->param, kSettingName)) return false;
        if (!ExpectWord("mask")) return false;
        if (!Read(kU32Range, &model->nodes[index].mask)) return false;
        return ParseCases(index);
      case NodeType::LocaleSwitch:
        // Set before the optional 'tag', which overrides it.
        node->param = kLocaleTag;
        if (IsWord("tag")) {
          Skip();
          if (!Read(kU16Range, &node->param)) return false;
        }
        return ParseCases(index);
      case NodeType::MaskHeader:
        // Kept so the checks can say where it stands; a mask belongs to its switch.
        return Read(kU32Range, &node->mask);
      default:
        return false;
    }
  }

  // The node after '=' of a key, tree or node statement; `name` is given to it.
  bool ParseRoot(const std::string& name, SourceLoc nameLoc, uint32_t* out) {
    if (!ParseNode(out)) return false;
    SourceNode& node = model->nodes[*out];
    // An unnamed statement leaves the node's own name, if any, as it is.
    if (name.empty()) return true;
    // A use refers to another root, so it cannot also take the statement's name.
    if (node.isUse) {
      AddError(diags, nameLoc, "a root shared with 'use' cannot be given another name");
      return false;
    }
    // A node named both by its 'NAME:' prefix and by the statement ('key K as NAME' or 'tree NAME
    // for K') is refused.
    if (!node.name.empty()) {
      AddError(diags, nameLoc, "this root is named twice ('" + name + "' and '" + node.name + "')");
      return false;
    }
    node.name = name;
    return true;
  }

  // `setting|string|key|category|const NAME = VALUE`, the keyword already read. Declared
  // before use, so every number is known where it is read.
  bool ParseDeclaration(SymbolKind kind) {
    Symbol symbol;
    symbol.kind = kind;
    if (!ReadName(&symbol.name, &symbol.loc)) return false;
    // Names share one space across kinds and files: a setting and a constant may not have the same
    // name.
    if (const Symbol* earlier = FindSymbol(symbol.name)) {
      AddError(diags, symbol.loc,
               "the name '" + symbol.name + "' is already declared at " +
                   FormatLoc(*diags, earlier->loc));
      return false;
    }
    if (!ExpectPunct('=')) return false;
    // Indexed by SymbolKind: settings, string positions and categories are 16 bits, keys use
    // kKeyRange and constants take any 32-bit value.
    static constexpr IntRange kRanges[] = {kU16Range, kU16Range, kKeyRange, kU16Range, kAny32Range};
    // The value itself may be written with an earlier constant's name.
    if (!ReadInt(kRanges[static_cast<unsigned>(kind)], &symbol.value)) return false;
    // Entered in the index before being moved into the vector, so the index recorded is the new
    // symbol's slot.
    symbolIndex.emplace(symbol.name, model->symbols.size());
    model->symbols.push_back(std::move(symbol));
    return true;
  }

  // `key NAME = NUMBER` declares a key name; `key K = node` is a directory entry.
  bool AtDeclarationForm() const {
    // An undeclared name followed by '=' is a declaration; a declared name or a number is the key
    // of an entry. So 'key K = 5' declares K, and a later 'key K = Sequence { ... }' is an entry
    // for that key.
    return Cur().kind == TokenKind::Word && IsNameStart(Cur().text[0]) &&
           FindSymbol(Cur().text) == nullptr && Next().kind == TokenKind::Punct &&
           Next().punct == '=';
  }

  bool ReadExtent(Extent* extent) {
    extent->loc = Cur().loc;
    // An extent is written 'WIDTH x LENGTH', each a signed 32-bit value.
    if (!Read(kI32Range, &extent->width)) return false;
    if (!ExpectWord("x")) return false;
    if (!Read(kI32Range, &extent->length)) return false;
    extent->given = true;
    return true;
  }

  bool ParsePaper(PaperRecord* paper) {
    paper->loc = Cur().loc;
    Skip();  // 'paper'
    SourceLoc nameLoc;
    if (!ReadName(&paper->name, &nameLoc)) return false;
    if (!ExpectPunct('=')) return false;
    if (!ReadInt(kAny32Range, &paper->value)) return false;
    if (!DeclareRecordName(paper->name, nameLoc, paper->value)) return false;
    if (!ExpectPunct('{')) return false;
    // Fields may come in any order and may repeat; a later value overwrites an earlier one.
    while (!IsPunct('}')) {
      if (IsWord("size")) {
        Skip();
        if (!ReadExtent(&paper->size)) return false;
      } else if (IsWord("user_defined")) {
        paper->userDefined = true;
        Skip();
      } else if (IsWord("printable")) {
        Skip();
        if (!ReadExtent(&paper->printable)) return false;
        if (!ExpectWord("at")) return false;
        // Written 'printable W x L at TOP, LEFT'.
        if (!Read(kI32Range, &paper->top)) return false;
        if (!ExpectPunct(',')) return false;
        if (!Read(kI32Range, &paper->left)) return false;
      } else if (IsWord("borderless")) {
        paper->borderless = true;
        Skip();
      } else if (IsWord("identifier")) {
        paper->identifierLoc = Cur().loc;
        Skip();
        if (!ReadInt(kI16Range, &paper->identifier)) return false;
      } else if (IsWord("item")) {
        paper->itemLoc = Cur().loc;
        Skip();
        if (!ReadInt(kAny32Range, &paper->item)) return false;
      } else {
        return Expected(
            "a paper field (size, user_defined, printable, borderless, identifier, item) or '}'");
      }
    }
    Skip();
    return true;
  }

  // A record's name is also a constant of its value, for the node level.
  bool DeclareRecordName(const std::string& name, SourceLoc loc, int64_t value) {
    if (const Symbol* earlier = FindSymbol(name)) {
      AddError(diags, loc,
               "the name '" + name + "' is already declared at " + FormatLoc(*diags, earlier->loc));
      return false;
    }
    symbolIndex.emplace(name, model->symbols.size());
    model->symbols.push_back(Symbol{name, SymbolKind::Constant, value, loc});
    return true;
  }

  // NAME = VALUE {, the head of a quality, media or paper record (its keyword read).
  bool ReadRecordHead(std::string* name, SourceLoc* loc, int64_t* value) {
    *loc = Cur().loc;
    SourceLoc nameLoc;
    if (!ReadName(name, &nameLoc)) return false;
    if (!ExpectPunct('=')) return false;
    if (!ReadInt(kAny32Range, value)) return false;
    if (!DeclareRecordName(*name, nameLoc, *value)) return false;
    return ExpectPunct('{');
  }

  // Reads 'A, B', both in range, with the comma required.
  bool ReadPair(int64_t* a, int64_t* b, const IntRange& range = kI32Range) {
    if (!ReadInt(range, a)) return false;
    if (!ExpectPunct(',')) return false;
    return ReadInt(range, b);
  }

  bool ParseQuality(QualityRecord* q) {
    // ReadRecordHead also consumes the opening '{'.
    if (!ReadRecordHead(&q->name, &q->loc, &q->value)) return false;
    bool code = false, quality = false, dots = false, rows = false;
    while (!IsPunct('}')) {
      if (IsWord("code")) {
        Skip();
        if (!ReadInt(kU8Range, &q->code)) return false;
        code = true;
      } else if (IsWord("class")) {
        Skip();
        if (!ReadInt(kI8Range, &q->qualityClass)) return false;
        quality = true;
      } else if (IsWord("dots")) {
        Skip();
        // dots takes two values, each 0..255.
        if (!ReadPair(&q->dotsA, &q->dotsB, kU8Range)) return false;
        dots = true;
      } else if (IsWord("rows")) {
        Skip();
        if (!ReadInt(kU16Range, &q->row)) return false;
        // A second row number is optional: 'rows 5' leaves borderlessRow unchanged, while 'rows 5,
        // 6' sets it.
        if (IsPunct(',')) {
          Skip();
          if (!ReadInt(kU16Range, &q->borderlessRow)) return false;
        }
        rows = true;
      } else {
        return Expected("a quality field (code, class, dots, rows) or '}'");
      }
    }
    Skip();
    // Fields left out are listed in missing rather than reported here.
    if (!code) q->missing.push_back("code");
    if (!quality) q->missing.push_back("class");
    if (!dots) q->missing.push_back("dots");
    if (!rows) q->missing.push_back("rows");
    return true;
  }

  bool ParseMedia(MediaRecord* m) {
    if (!ReadRecordHead(&m->name, &m->loc, &m->value)) return false;
    bool item = false, code = false, mark = false, group = false, rows = false;
    while (!IsPunct('}')) {
      if (IsWord("item")) {
        Skip();
        if (!ReadInt(kAny32Range, &m->item)) return false;
        item = true;
      } else if (IsWord("code")) {
        Skip();
        if (!ReadInt(kU8Range, &m->code)) return false;
        code = true;
      } else if (IsWord("mark")) {
        Skip();
        // The mark is kept as a name, as written, with its location.
        if (!ReadName(&m->mark.first, &m->mark.second)) return false;
        mark = true;
      } else if (IsWord("group")) {
        Skip();
        if (!ReadInt(kI8Range, &m->group)) return false;
        group = true;
      } else if (IsWord("rows")) {
        Skip();
        if (!ReadInt(kU16Range, &m->row)) return false;
        if (IsPunct(',')) {
          Skip();
          if (!ReadInt(kU16Range, &m->secondRow)) return false;
        }
        rows = true;
      } else {
        return Expected("a media field (item, code, mark, group, rows) or '}'");
      }
    }
    Skip();
    if (!item) m->missing.push_back("item");
    if (!code) m->missing.push_back("code");
    if (!mark) m->missing.push_back("mark");
    if (!group) m->missing.push_back("group");
    if (!rows) m->missing.push_back("rows");
    return true;
  }

  bool ParseForm(ModeForm* form) {
    SourceLoc nameLoc;
    form->loc = Cur().loc;
    if (!ReadName(&form->name, &nameLoc)) return false;
    if (!ExpectPunct('{')) return false;
    // A form's three fields are required and must come in the order mode, number, tone.
    if (!ExpectWord("mode") || !ReadInt(kU8Range, &form->mode)) return false;
    if (!ExpectWord("number") || !ReadInt(kI8Range, &form->number)) return false;
    if (!ExpectWord("tone") || !ReadInt(kU8Range, &form->tone)) return false;
    return ExpectPunct('}');
  }

  bool ParsePrintMode(PrintModeRecord* mode) {
    mode->loc = Cur().loc;
    Skip();  // 'print_mode'
    if (!ReadName(&mode->media, &mode->mediaLoc)) return false;
    if (!ReadName(&mode->quality, &mode->qualityLoc)) return false;
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      if (IsWord("colour")) {
        mode->colour = true;
        Skip();
      } else if (IsWord("greyscale")) {
        mode->greyscale = true;
        Skip();
      } else if (IsWord("borderless")) {
        mode->borderless = true;
        Skip();
      } else if (IsWord("variants")) {
        Skip();
        // A repeated 'variants' replaces the earlier list rather than adding to it.
        mode->variants.clear();
        for (;;) {
          // At least one value, then one more after each comma.
          int64_t v = 0;
          if (!ReadInt(kI16Range, &v)) return false;
          mode->variants.push_back(v);
          if (!IsPunct(',')) break;
          Skip();
        }
      } else if (IsWord("form")) {
        Skip();
        if (!ReadName(&mode->form, &mode->formLoc)) return false;
      } else {
        return Expected(
            "a print-mode field (colour, greyscale, borderless, variants, form) or '}'");
      }
    }
    Skip();
    return true;
  }

  // `print_modes NAME { ... }`
  bool ParsePrintModes() {
    PrintModeBlock block;
    block.loc = Cur().loc;
    // Records how many roots, categories and selectors the model held when the block began.
    block.rootIndex = model->roots.size();
    block.categoryIndex = model->categories.size();
    block.selectorIndex = model->selectors.size();
    Skip();
    SourceLoc nameLoc;
    if (!ReadName(&block.name, &nameLoc)) return false;
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      if (IsWord("engine")) {
        Skip();
        if (!ReadInt(kU16Range, &block.engine)) return false;
      } else if (IsWord("resolution")) {
        Skip();
        // Written 'resolution X x Y', each a signed 16-bit value.
        if (!Read(kI16Range, &block.resolutionX) || !ExpectWord("x") ||
            !Read(kI16Range, &block.resolutionY)) {
          return false;
        }
      } else if (IsWord("flags")) {
        Skip();
        int64_t a = 0, b = 0;
        if (!ReadPair(&a, &b, kU8Range)) return false;
        block.flags = {a, b};
      } else if (IsWord("form")) {
        Skip();
        block.forms.emplace_back();
        if (!ParseForm(&block.forms.back())) return false;
      } else if (IsWord("quality")) {
        const SourceLoc at = Cur().loc;
        Skip();
        block.qualities.emplace_back();
        if (!ParseQuality(&block.qualities.back())) return false;
        // Reset to the keyword, as ReadRecordHead set loc to the name token.
        block.qualities.back().loc = at;
      } else if (IsWord("media")) {
        const SourceLoc at = Cur().loc;
        Skip();
        block.media.emplace_back();
        if (!ParseMedia(&block.media.back())) return false;
        block.media.back().loc = at;
      } else if (IsWord("print_mode")) {
        block.modes.emplace_back();
        if (!ParsePrintMode(&block.modes.back())) return false;
      } else {
        return Expected(
            "'engine', 'resolution', 'flags', 'form', 'quality', 'media', 'print_mode' or '}'");
      }
    }
    Skip();
    model->printModeBlocks.push_back(std::move(block));
    return true;
  }

  // `papers NAME { paper ... }`
  bool ParsePapers() {
    PaperBlock block;
    block.loc = Cur().loc;
    block.rootIndex = model->roots.size();
    block.categoryIndex = model->categories.size();
    Skip();
    SourceLoc nameLoc;
    if (!ReadName(&block.name, &nameLoc)) return false;
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      // Only 'paper' records may appear in a papers block.
      if (!IsWord("paper")) return Expected("'paper' or '}'");
      PaperRecord paper;
      if (!ParsePaper(&paper)) return false;
      block.papers.push_back(std::move(paper));
    }
    Skip();
    model->paperBlocks.push_back(std::move(block));
    return true;
  }

  bool ParseKey() {
    RootStatement st{};
    st.kind = StatementKind::Key;
    st.loc = Cur().loc;
    Skip();
    if (AtDeclarationForm()) return ParseDeclaration(SymbolKind::Key);
    if (!Read(kKeyRange, &st.key, kKeyName | kConstantName)) return false;
    std::string name;
    SourceLoc nameLoc{};
    if (IsWord("as")) {
      Skip();
      if (!ReadName(&name, &nameLoc)) return false;
    }
    if (!ExpectPunct('=')) return false;
    // Set before the root is parsed, so leaves inside without '@' take this key as their label; it
    // stays in force for later statements until another key, tree or node statement changes it.
    defaultLabel = static_cast<uint16_t>(st.key);
    // 'AllTrees' takes the place of a root node and may not be named.
    if (IsWord("AllTrees")) {
      if (!name.empty()) {
        AddError(diags, nameLoc, "AllTrees cannot be given a name");
        return false;
      }
      st.form = RootForm::AllTrees;
      Skip();
    } else if (!ParseRoot(name, nameLoc, &st.node)) {
      return false;
    }
    model->roots.push_back(st);
    return true;
  }

  bool ParseTree(StatementKind kind) {
    RootStatement st{};
    st.kind = kind;
    st.loc = Cur().loc;
    Skip();
    std::string name;
    SourceLoc nameLoc{};
    if (!ReadName(&name, &nameLoc)) return false;
    if (!ExpectWord("for")) return false;
    uint16_t label = 0;
    // In 'tree NAME for KEY = node', the key becomes both the default label and st.key.
    if (!Read(kKeyRange, &label, kKeyName | kConstantName)) return false;
    if (!ExpectPunct('=')) return false;
    defaultLabel = label;
    if (!ParseRoot(name, nameLoc, &st.node)) return false;
    st.key = label;
    model->roots.push_back(st);
    return true;
  }

  bool ParseList() {
    ListStatement st{};
    st.loc = Cur().loc;
    Skip();
    if (!Read(kKeyRange, &st.key, kKeyName | kConstantName)) return false;
    // List entries are plain names kept with their locations; commas between them are optional.
    if (!ExpectPunct('=') || !ExpectPunct('[')) return false;
    while (!IsPunct(']')) {
      if (IsPunct(',')) {
        Skip();
        continue;
      }
      NameRef ref;
      if (!ReadName(&ref.name, &ref.loc)) return false;
      st.entries.push_back(std::move(ref));
    }
    Skip();
    if (!CheckCount(st.loc, st.entries.size(), "list entries")) return false;
    model->lists.push_back(std::move(st));
    return true;
  }

  bool ParseCategory() {
    CategoryStatement st{};
    st.loc = Cur().loc;
    Skip();
    if (AtDeclarationForm()) return ParseDeclaration(SymbolKind::Category);
    // The category id may be written as a category, setting or constant name.
    if (!Read(kU16Range, &st.id, kCategoryName | kSettingName | kConstantName)) return false;
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      // Items may be separated by commas, semicolons or nothing.
      if (IsPunct(',') || IsPunct(';')) {
        Skip();
        continue;
      }
      if (!AtNumber() && !AtName()) return Expected("an item id or '}'");
      Item item{};
      if (!Read(kU16Range, &item.id)) return false;
      if (!ExpectPunct('=')) return false;
      if (!Read(kAny32Range, &item.value)) return false;
      st.items.push_back(item);
    }
    Skip();
    if (!CheckCount(st.loc, st.items.size(), "items")) return false;
    model->categories.push_back(std::move(st));
    return true;
  }

  bool ParseSelector() {
    SelectorStatement st{};
    st.loc = Cur().loc;
    Skip();
    struct Slot {
      uint32_t setting;
      int16_t mdb::SelectorRecord::*field;
    };
    // The six settings a selector must give, each with the record field its value goes to.
    static constexpr Slot kSlots[] = {
        {4, &mdb::SelectorRecord::setting4}, {9, &mdb::SelectorRecord::setting9},
        {5, &mdb::SelectorRecord::setting5}, {8, &mdb::SelectorRecord::setting8},
        {6, &mdb::SelectorRecord::setting6}, {81, &mdb::SelectorRecord::setting81}};
    bool seen[6] = {};
    if (!ExpectPunct('(')) return false;
    while (!IsPunct(')')) {
      if (IsPunct(',')) {
        Skip();
        continue;
      }
      const SourceLoc loc = Cur().loc;
      uint32_t setting = 0;
      if (!Read(kU16Range, &setting, kSettingName)) return false;
      size_t slot = 0;
      while (slot < 6 && kSlots[slot].setting != setting) ++slot;
      if (slot == 6) {
        AddError(diags, loc,
                 "a selector tests settings 4, 9, 5, 8, 6 and 81, not " + std::to_string(setting));
        return false;
      }
      if (seen[slot]) {
        AddError(diags, loc, "setting " + std::to_string(setting) + " is given twice");
        return false;
      }
      seen[slot] = true;
      if (!ExpectPunct('=')) return false;
      // The pointer-to-member stores the value in that setting's field.
      if (!Read(kI16Range, &(st.record.*kSlots[slot].field))) return false;
    }
    // Every one of the six must appear; the first one left out is reported.
    for (size_t slot = 0; slot < 6; ++slot) {
      if (!seen[slot]) {
        return Fail("the selector does not give setting " + std::to_string(kSlots[slot].setting));
      }
    }
    Skip();
    if (!ExpectWord("rows") || !ExpectPunct('(')) return false;
    // Exactly four row numbers follow, comma separated, one per row table.
    uint16_t* rows[mdb::kSelectorRowTables] = {&st.record.row1, &st.record.row2, &st.record.row3,
                                               &st.record.row4};
    for (uint32_t t = 0; t < mdb::kSelectorRowTables; ++t) {
      if (t > 0 && !ExpectPunct(',')) return false;
      st.rowLocs[t] = Cur().loc;
      // Row numbers are read as 16-bit values, with a location kept for each table.
      if (!Read(kU16Range, rows[t])) return false;
    }
    if (!ExpectPunct(')')) return false;
    model->selectors.push_back(st);
    return true;
  }

  bool ReadField(std::vector<uint8_t>* bytes) {
    struct Width {
      const char* name;
      IntRange range;
      uint32_t size;
    };
    static constexpr Width kWidths[] = {{"u8", kU8Range, 1},   {"i8", kI8Range, 1},
                                        {"u16", kU16Range, 2}, {"i16", kI16Range, 2},
                                        {"u32", kU32Range, 4}, {"i32", kI32Range, 4}};
    for (const Width& width : kWidths) {
      if (!IsWord(width.name)) continue;
      Skip();
      if (!AtNumber()) return Expected("a number");
      // One width word may be followed by several numbers, each packed the same way.
      while (AtNumber()) {
        int64_t value = 0;
        if (!ReadInt(width.range, &value, kAnyName)) return false;
        // Values are written little-endian at the field's width: u16 0x1234 gives 34 12, and i16
        // -1, masked to 0xFFFFFFFF, gives FF FF.
        const auto bits = static_cast<uint32_t>(value & 0xFFFFFFFF);
        for (uint32_t i = 0; i < width.size; ++i) {
          bytes->push_back(static_cast<uint8_t>((bits >> (8 * i)) & 0xFFu));
        }
      }
      return true;
    }
    if (IsWord("bytes")) {
      Skip();
      return ReadByteBlock(bytes);
    }
    if (IsWord("text")) {
      Skip();
      if (Cur().kind != TokenKind::Text) return Expected("text");
      bytes->insert(bytes->end(), Cur().text.begin(), Cur().text.end());
      Skip();
      return true;
    }
    if (IsWord("zeros") || IsWord("pad")) {
      const bool pad = IsWord("pad");
      Skip();
      const SourceLoc loc = Cur().loc;
      uint32_t n = 0;
      if (!Read(kU16Range, &n)) return false;
      // pad N fills to a total length of N: after 3 bytes, pad 8 adds 5 zeros, while zeros 8
      // always adds 8.
      if (pad && n < bytes->size()) {
        AddError(diags, loc,
                 "pad " + std::to_string(n) + " lies before the end of the fields (" +
                     std::to_string(bytes->size()) + " bytes)");
        return false;
      }
      const size_t zeros = pad ? n - bytes->size() : n;
      if (zeros > kMaxZeros) {
        AddError(diags, loc, "too many zero bytes");
        return false;
      }
      bytes->insert(bytes->end(), zeros, 0);
      return true;
    }
    return Expected("a field (u8, i8, u16, i16, u32, i32, bytes, text, zeros, pad) or '}'");
  }

  bool ParseRow() {
    RowStatement st{};
    st.loc = Cur().loc;
    Skip();
    const SourceLoc tableLoc = Cur().loc;
    uint32_t table = 0;
    // The table number is read as 16 bits first, so 0 or 5 is reported as out of range rather than
    // as a bad literal.
    if (!Read(kU16Range, &table)) return false;
    if (table < 1 || table > mdb::kSelectorRowTables) {
      AddError(diags, tableLoc,
               "selector row tables are numbered 1 to 4, not " + std::to_string(table));
      return false;
    }
    // Tables are numbered 1 to 4 in the source and stored from 0.
    st.table = table - 1;
    if (!ExpectPunct('{')) return false;
    while (!IsPunct('}')) {
      if (IsPunct(';')) {
        Skip();
        continue;
      }
      if (!ReadField(&st.bytes)) return false;
    }
    Skip();
    // The row's length must equal its table's row size.
    const uint32_t size = mdb::kSelectorRowSize[st.table];
    if (st.bytes.size() != size) {
      AddError(diags, st.loc,
               "a row of table " + std::to_string(table) + " is " + std::to_string(size) +
                   " bytes; this one has " + std::to_string(st.bytes.size()));
    }
    model->rows.push_back(std::move(st));
    return true;
  }

  bool AtStatementStart() const {
    // A statement word counts only at the start of a line, so the same word in the middle of a
    // line is skipped over.
    if (Cur().kind != TokenKind::Word || !Cur().lineStart) return false;
    for (const char* word : kStatementWords) {
      if (Cur().text == word) return true;
    }
    return false;
  }

  void Run() {
    while (Cur().kind != TokenKind::End) {
      // Where this statement's nodes begin, so a failure can mark just them.
      const size_t firstNode = model->nodes.size();
      bool ok = false;
      if (IsWord("key")) {
        ok = ParseKey();
      } else if (IsWord("tree")) {
        ok = ParseTree(StatementKind::Tree);
      } else if (IsWord("node")) {
        ok = ParseTree(StatementKind::Node);
      } else if (IsWord("list")) {
        ok = ParseList();
      } else if (IsWord("category")) {
        ok = ParseCategory();
      } else if (IsWord("selector")) {
        ok = ParseSelector();
      } else if (IsWord("row")) {
        ok = ParseRow();
      } else if (IsWord("papers")) {
        ok = ParsePapers();
      } else if (IsWord("print_modes")) {
        ok = ParsePrintModes();
      } else if (IsWord("setting") || IsWord("string") || IsWord("const")) {
        const SymbolKind kind = IsWord("setting")  ? SymbolKind::Setting
                                : IsWord("string") ? SymbolKind::String
                                                   : SymbolKind::Constant;
        Skip();
        ok = ParseDeclaration(kind);
      } else {
        // An unknown word leaves ok false and is skipped by the recovery below.
        Expected(
            "a statement (key, tree, node, list, category, selector, row, setting, string, const, "
            "papers or print_modes)");
      }
      if (ok) continue;
      // Its nodes keep their names (so uses elsewhere resolve) but no more checks: the key
      // their labels default to may be what failed.
      for (size_t i = firstNode; i < model->nodes.size(); ++i) model->nodes[i].incomplete = true;
      // Go on with the next statement that starts a line.
      Skip();
      while (Cur().kind != TokenKind::End && !AtStatementStart()) Skip();
    }
  }
};

}  // namespace

void ParseSource(std::string_view text, uint32_t file, SourceModel* model, Diagnostics* diags) {
  // Fields are set in declaration order (tokens, pos, model, diags); the rest keep their defaults.
  Parser parser{Tokenize(text, file, diags), 0, model, diags};
  // Symbols from files already parsed are indexed first, so names declared there resolve here and
  // cannot be declared again.
  for (size_t i = 0; i < model->symbols.size(); ++i) {
    parser.symbolIndex.emplace(model->symbols[i].name, i);
  }
  parser.Run();
}

}  // namespace dbc
