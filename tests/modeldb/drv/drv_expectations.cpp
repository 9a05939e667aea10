/*
 * Predicts, for each driver key, the answer the model database should give under a map of
 * settings. ExpectDrv reads the settings through State, which treats a missing setting as 0, and
 * switches on the key. Each case returns an Expectation holding a status and either exact bytes or
 * a shape function. The shape function returns an empty string when the bytes pass and a message
 * when they fail. Values, Records, Wide and Bytes build exact answers; PrintJob, QualityList and
 * InkLimits build shape checks where only part of the answer is fixed. DrvKeys lists the 73 keys
 * ExpectDrv is asked about.
 */
#include "drv_expectations.h"

#include <algorithm>
#include <array>

#include "db_query.h"
#include "q770_model.h"

namespace dbtest {

namespace {

using q770::FindMedia;
using q770::FindPaper;

// The 32-bit reading of a field made of 0xEE bytes; Records and QualityList use it for fields no
// step writes, which keep the caller's bytes.
constexpr int32_t kUntouched32 = static_cast<int32_t>(0xEEEEEEEEu);

// Holds a reference to the settings, so it must not outlive them; PrintJob copies the settings
// before its shape function builds a State of its own.
struct State {
  const Settings& s;
  int32_t Get(uint32_t n) const {
    const auto found = s.find(n);
    return found == s.end() ? 0 : found->second;
  }
  int32_t engine() const { return Get(q770::kEngine); }
  int32_t grey() const { return Get(q770::kGrey); }
  int32_t media() const { return Get(q770::kMedia); }
  int32_t borderless() const { return Get(q770::kBorderless); }
  int32_t quality() const { return Get(q770::kQuality); }
  int32_t variant() const { return Get(q770::kVariant); }
  int32_t size() const { return Get(q770::kPaperSize); }
  bool noTopBottom() const { return Get(q770::kMarginMode) == q770::kNoTopBottomMargins; }
  // True only for engine 3 with grey 0 or 1; it gates the mark in the media and resolution
  // records.
  bool engineGate() const { return engine() == q770::kEngine3 && (grey() == 0 || grey() == 1); }
  bool supported() const {
    return engine() == q770::kEngine3 && q770::Supported(grey(), media(), borderless(), quality());
  }
  // A print-mode record exists for the supported combinations at variant 1, and at variant 2 only
  // where the media and quality have a second variant.
  bool hasRecord() const {
    return supported() &&
           (variant() == 1 || (variant() == 2 && q770::HasSecondVariant(media(), quality())));
  }
};

// No answer: status MPX_NO_ANSWER with neither bytes nor a shape to check.
Expectation None() { return Expectation{MPX_NO_ANSWER, std::nullopt, nullptr}; }
Expectation Values(const std::vector<int32_t>& values) {
  return Expectation{MPX_OK, LeBytes(values), nullptr};
}
Expectation Bytes(const std::vector<uint8_t>& bytes) { return Expectation{MPX_OK, bytes, nullptr}; }
// Each character becomes a low byte and a zero byte, then a two-byte NUL follows; "ab" gives 61 00
// 62 00 00 00. Only ASCII text maps correctly.
Expectation Wide(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return Bytes(bytes);
}

using Record = std::array<int32_t, 5>;
// An item list fetches its n ids to the first n 32-bit slots, then spreads them to their
// records and clears the slots they came from; a field no step writes keeps the caller's
// bytes.
Expectation Records(std::vector<Record> records) {
  // With n records, slots 1 to n-1 of the flattened list are the ones the id fetch filled and the
  // spreading cleared, so an untouched field there reads 0. Slot 0 always holds the first id. For
  // example, with 3 records, records[0][1] and records[0][2] become 0, while untouched fields from
  // records[0][3] onward keep 0xEEEEEEEE.
  for (size_t slot = 1; slot < records.size(); ++slot) {
    int32_t& field = records[slot / 5][slot % 5];
    if (field == kUntouched32) field = 0;
  }
  std::vector<int32_t> values;
  for (const Record& r : records) values.insert(values.end(), r.begin(), r.end());
  return Values(values);
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The bytes of the text with no terminating NUL.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

const std::vector<uint8_t> kLanguageLeadIn{0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F};

// A user-defined size computes its format from the user width, length and margin mode. An unknown
// or unprintable stored paper contributes no bytes.
std::vector<uint8_t> PageFormatPart(const State& st) {
  if (st.size() == q770::kUserDefinedSize) {
    return q770::PageFormatBytes(q770::ComputedPageFormat(
        st.Get(q770::kUserWidth), st.Get(q770::kUserLength), st.Get(q770::kMarginMode)));
  }
  const q770::Paper* paper = FindPaper(st.size());
  if (paper == nullptr || !paper->printable) return {};
  return q770::PageFormatBytes(
      q770::StoredPageFormat(*paper, st.Get(q770::kMarginMode), st.borderless()));
}

// Checks the print-mode block: ESC ( c with mode, media code and quality code, ESC ( d
// 600 x 600, ESC ( t with 30 parameter bytes (fixed only for media 1 at quality 4).
std::string CheckModeBlock(const State& st, const std::vector<uint8_t>& b) {
  // 52 bytes: a 22-byte head of three commands, then the 30 ESC ( t parameter bytes.
  if (b.size() != 52) return "print-mode block of " + std::to_string(b.size()) + " bytes";
  const q770::Media* media = FindMedia(st.media());
  // Mode 0x31 only for grey 1 at quality 5. The quality code runs backwards from the quality, so
  // quality 4 gives 01 and quality 5 gives 00.
  const uint8_t mode = st.grey() == 1 && st.quality() == 5 ? 0x31 : 0x30;
  const uint8_t quality = static_cast<uint8_t>(5 - st.quality());
  const std::vector<uint8_t> head{0x1B,    0x28, 0x63, 0x03, 0x00, mode, media->modeCode,
                                  quality, 0x1B, 0x28, 0x64, 0x04, 0x00, 0x02,
                                  0x58,    0x02, 0x58, 0x1B, 0x28, 0x74, 0x1E,
                                  0x00};
  if (!std::equal(head.begin(), head.end(), b.begin())) {
    // The first 22 bytes are shown, the part compared with head.
    return "print-mode block starts " + Hex({b.begin(), b.begin() + 22}) + ", expected " +
           Hex(head);
  }
  // For any other media or quality, only the length of the ESC ( t parameters is checked, through
  // the block size.
  if (st.media() == 1 && st.quality() == 4) {
    const std::vector<uint8_t> t = HexBytes(
        "80 80 01 24 00 05 24 00 05 24 00 05 24 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00");
    if (!std::equal(t.begin(), t.end(), b.begin() + 22)) {
      return "ESC ( t parameters " + Hex({b.begin() + 22, b.end()});
    }
  }
  return "";
}

// The time command, a command-language block setting silent mode on, and a second ESC [ K lead-in
// ending 0F. An option command follows only when flag bit 23 is set.
std::vector<uint8_t> JobStart(const State& st) {
  std::vector<uint8_t> bytes = Cat({TimeCommandAtTestClock(),
                                    kLanguageLeadIn,
                                    Text("QXLSTART\nControlMode=Common\nSetSilent=ON\nQXLEND\n"),
                                    {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F}});
  const auto flags = static_cast<uint32_t>(st.Get(q770::kOptionFlags));
  if ((flags & 0x00800000u) != 0) {
    const auto value = static_cast<uint32_t>(st.Get(q770::kOptionValue));
    // flagByte has 01 when bits 20 and 22 agree, 10 for bit 22 and 40 for bit 21. Flags 0x00800000
    // give 01; flags 0x00900000 give 00. The option value follows high byte first.
    const bool b20 = (flags >> 20) & 1u, b21 = (flags >> 21) & 1u, b22 = (flags >> 22) & 1u;
    const uint8_t flagByte =
        static_cast<uint8_t>((b20 == b22 ? 0x01 : 0) | (b22 ? 0x10 : 0) | (b21 ? 0x40 : 0));
    const std::vector<uint8_t> option{0x1B,
                                      0x28,
                                      0x24,
                                      0x07,
                                      0x00,
                                      0x01,
                                      0x00,
                                      0x01,
                                      static_cast<uint8_t>((value >> 8) & 0xFF),
                                      static_cast<uint8_t>(value & 0xFF),
                                      0x00,
                                      flagByte};
    bytes.insert(bytes.end(), option.begin(), option.end());
  }
  return bytes;
}

// The job is ESC ( b 01, the page format, then ESC ( l 34 with 0B for no top and bottom margins,
// or else the media's byte. Without a print-mode record the bytes are exact. With one, a 52-byte
// mode block goes after the start and is checked by shape, because its ESC ( t parameters are
// fixed only for media 1 at quality 4.
Expectation PrintJob(const State& st) {
  const std::vector<uint8_t> start{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};
  const std::vector<uint8_t> page = PageFormatPart(st);
  std::vector<uint8_t> tail{0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34};
  const q770::Media* media = FindMedia(st.media());
  if (st.noTopBottom()) {
    tail.push_back(0x0B);
  } else if (media != nullptr) {
    tail.push_back(media->mediaByte);
  }
  if (!st.hasRecord()) return Bytes(Cat({start, page, tail}));
  // The print-mode block sits between the start and the page format.
  Expectation e{MPX_OK, std::nullopt, nullptr};
  // A copy, because the shape function outlives st, whose settings are only referenced.
  const Settings settings = st.s;
  e.shape = [settings, start, page, tail](const std::vector<uint8_t>& b) -> std::string {
    const State again{settings};
    // Offsets follow from this: the mode block fills bytes 6 to 57 and the page format starts at
    // 58.
    const size_t want = start.size() + 52 + page.size() + tail.size();
    if (b.size() != want)
      return std::to_string(b.size()) + " bytes, expected " + std::to_string(want);
    if (!std::equal(start.begin(), start.end(), b.begin())) return "does not open with ESC ( b";
    const std::string block = CheckModeBlock(again, {b.begin() + 6, b.begin() + 58});
    if (!block.empty()) return block;
    if (!std::equal(page.begin(), page.end(), b.begin() + 58)) {
      return "page format " +
             Hex({b.begin() + 58, b.begin() + 58 + static_cast<std::ptrdiff_t>(page.size())}) +
             ", expected " + Hex(page);
    }
    if (!std::equal(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()))) {
      return "ESC ( l part " + Hex({b.end() - static_cast<std::ptrdiff_t>(tail.size()), b.end()});
    }
    return "";
  };
  return e;
}

// A 192-byte answer. The first row (group 124, the media's group value, flags, four 600s, the
// table name) is padded to 48 bytes, zeros run to 88, and a row from 88 to 107 carries the quality
// row value, 21590 and 27940. Zeros follow to 172, and the last 20 bytes keep the caller's fill.
std::vector<uint8_t> SelectorRows(const State& st) {
  std::vector<uint8_t> b;
  auto u16 = [&b](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const q770::Media* media = FindMedia(st.media());
  // The second variants (groups 1 and 11) share the value of their media's group.
  const uint16_t groupValue = media->groupValue;
  const bool second = st.variant() == 2;
  u16(124);
  u16(groupValue);
  for (uint8_t x : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x00}, uint8_t{0x01}}) b.push_back(x);
  b.insert(b.end(), 6, 0);
  u16(second ? 0 : 1);
  u16(st.grey() == 1 ? 1 : 0);
  for (int i = 0; i < 4; ++i) u16(600);
  u16(2);
  const std::string name = "htab0000.tbl";
  b.insert(b.end(), name.begin(), name.end());
  b.resize(48, 0);
  b.resize(88, 0);  // table 2 row 0
  static constexpr uint16_t kRowValue[] = {0, 15, 20, 15, 5, 0, 5, 10, 10};
  // QualityRow must give 0 to 8 to index kRowValue.
  const uint16_t row = q770::QualityRow(st.quality(), st.borderless());
  u16(13);
  u16(7);
  u16(0);
  u16(kRowValue[row]);
  u32(21590);
  u32(27940);
  u16(3);
  u16(st.borderless() == 1 ? 1 : 0);
  b.resize(172, 0);  // the rest of table 3 and table 4 row 0
  // Bytes 172 to 191 are left as the caller's buffer had them.
  b.resize(192, kUntouched);
  return b;
}

// One record per media in MediaList order: id, item value, two untouched fields, and a mark that
// is 1 only for media 1 when engineGate holds.
std::vector<Record> MediaRecords(const State& st) {
  std::vector<Record> r;
  for (const q770::Media& m : q770::MediaList()) {
    r.push_back(
        {m.id, m.itemValue, kUntouched32, kUntouched32, st.engineGate() && m.id == 1 ? 1 : 0});
  }
  return r;
}

// When completed is set, the ids are the media's quality list (the borderless one when borderless
// is 1), with fields 1 and 2 filled within ranges. When it is not set, the ids are 1 to 5 and
// fields 1 and 2 must stay untouched.
Expectation QualityList(const State& st, bool completed) {
  if (!st.supported()) return None();
  const q770::Media* m = FindMedia(st.media());
  const std::vector<int32_t> all{1, 2, 3, 4, 5};
  const std::vector<int32_t>& ids =
      completed ? (st.borderless() == 1 ? m->borderlessQualities : m->qualities) : all;
  const int32_t mark = m->qualityMark;
  Expectation e{MPX_OK, std::nullopt, nullptr};
  e.shape = [ids, mark, completed](const std::vector<uint8_t>& b) -> std::string {
    Answer a;
    a.bytes = b;
    const std::vector<int32_t> v = Int32s(a);
    if (v.size() != ids.size() * 5) return "record count";
    // A field no step writes: cleared by the spreading within the first n slots.
    auto untouched = [&ids](size_t slot) {
      return slot > 0 && slot < ids.size() ? 0 : kUntouched32;
    };
    for (size_t i = 0; i < ids.size(); ++i) {
      const int32_t* r = &v[i * 5];
      if (r[0] != ids[i]) return "id " + std::to_string(r[0]);
      if (completed) {
        if (r[1] < 0 || r[1] > 3) return "quality class " + std::to_string(r[1]);
        if (r[2] < -4 || r[2] > -2) return "media group " + std::to_string(r[2]);
      } else if (r[1] != untouched(i * 5 + 1) || r[2] != untouched(i * 5 + 2)) {
        return "fields 1-2 written";
      }
      if (r[3] != untouched(i * 5 + 3)) return "field 3 written";
      // Field 4 marks only the media's qualityMark id.
      if (r[4] != (ids[i] == mark ? 1 : 0)) return "mark of " + std::to_string(ids[i]);
    }
    return "";
  };
  return e;
}

// Media 1, 262, 263, 275, 278 and 383 form the first group; every other media is in the second.
Expectation InkLimits(const State& st) {
  const int32_t media = st.media();
  const bool first =
      media == 1 || media == 262 || media == 263 || media == 275 || media == 278 || media == 383;
  Expectation e{MPX_OK, std::nullopt, nullptr};
  e.shape = [first](const std::vector<uint8_t>& b) -> std::string {
    if (b.size() != 533) return std::to_string(b.size()) + " bytes";
    // Which of the two blocks: the tests of the shipped answers compare them; here the
    // block must at least be the same for every media of its group.
    static std::vector<uint8_t> seen[2];
    // seen is static, so the first 533-byte answer checked for a group becomes the reference for
    // every later media of that group in the same run.
    std::vector<uint8_t>& mine = seen[first ? 0 : 1];
    if (mine.empty()) mine = b;
    return mine == b ? "" : "not the block of its media group";
  };
  return e;
}

Expectation PrintableArea(int32_t width, int32_t length, bool noTopBottom, bool capped) {
  // Left 340; width minus 680, or 20320 when capped and wider than 21000. Top is 300, or 0 without
  // top and bottom margins; length minus 800, or the full length. A capped width of 21590 gives
  // 20320, an uncapped one 20910.
  const int32_t printable = capped && width > 21000 ? 20320 : width - 680;
  return Values({340, printable, noTopBottom ? 0 : 300, noTopBottom ? length : length - 800});
}

}  // namespace

// The exact time command expected for the clock the tests set.
std::vector<uint8_t> TimeCommandAtTestClock() {
  return Cat(
      {kLanguageLeadIn, Text("QXLSTART\nControlMode=Common\nSetTime=20020208090503\nQXLEND\n")});
}

// Built once from inclusive ranges, giving 73 keys. Keys such as 4135, 4137 and 4144 are left out;
// 4145 is listed and expected to give no answer.
const std::vector<uint32_t>& DrvKeys() {
  static const std::vector<uint32_t> keys = [] {
    std::vector<uint32_t> k;
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {4097, 4134}, {4136, 4136}, {4138, 4143}, {4145, 4147}, {4149, 4149}, {4151, 4155},
        {4157, 4159}, {4161, 4163}, {4166, 4166}, {4168, 4169}, {4171, 4180}};
    for (const auto& [lo, hi] : ranges) {
      for (uint32_t key = lo; key <= hi; ++key) k.push_back(key);
    }
    return k;
  }();
  return keys;
}

// standard means a known paper other than user-defined. bleed needs a borderless-capable printable
// paper, borderless set to 1, and margins other than no-top-bottom.
Expectation ExpectDrv(uint32_t key, const Settings& settings) {
  const State st{settings};
  const q770::Paper* paper = FindPaper(st.size());
  const bool standard = paper != nullptr && st.size() != q770::kUserDefinedSize;
  const bool printableStandard = standard && paper->printable;
  const bool bleed =
      printableStandard && paper->borderless && st.borderless() == 1 && !st.noTopBottom();
  switch (key) {
    case 4097:
      if (!printableStandard) return None();
      if (st.noTopBottom()) return Values({paper->printableWidth, paper->length});
      if (bleed) return Values({paper->width, paper->length});
      return Values({paper->printableWidth, paper->printableLength});
    case 4098:
      if (!printableStandard) return None();
      if (st.noTopBottom()) return Values({0, 340});
      if (bleed) return Values({0, 0});
      return Values({paper->top, paper->left});
    case 4099:
      return standard ? Values({paper->width, paper->length}) : None();
    case 4100:
      if (st.size() != q770::kUserDefinedSize) return None();
      return PrintableArea(st.Get(q770::kUserWidth), st.Get(q770::kUserLength), st.noTopBottom(),
                           true);
    case 4101:
      return Values({21590, 58420});
    case 4102:
      return Values({9000, 12000});
    case 4103:
      if (st.engine() != 3) return None();
      if (st.grey() == 0) return Values({24});
      if (st.grey() == 1) return Values({8});
      return None();
    case 4104:
      return st.hasRecord() ? Values({600, 600}) : None();
    case 4105:
      // Settings 19 and 18 are read by number.
      if (st.grey() != 0) return Values({0, 0, 0, 0, 1, 0, 0, 0, -1});
      if (st.Get(19) == 1) return Values({1, 1, 1, 1, 1, 1, 0, 0, -1});
      if (st.Get(18) == 3) return Values({1, 1, 1, 1, 1, 1, 1, 0, -1});
      return Values({1, 1, 1, 1, 1, 1, 1, 1, -1});
    case 4106:
    case 4171:
      return Values({st.media() == 1 ? 1 : 0});
    case 4107:
      return Values({4, 5, 81, 7, 8, 6});
    case 4108:
    case 4109:
      return Records({{3, 15003, 20003, 1, st.engineGate() ? 1 : 0}});
    case 4110:
      return st.engineGate() ? Records(MediaRecords(st)) : None();
    case 4111:
      return Records(MediaRecords(st));
    case 4112:
    case 4113: {
      std::vector<Record> r;
      for (const q770::Paper& p : q770::kPapers) {
        // Key 4112 lists only printable papers. Key 4113 lists all papers, with field 3 set to 1
        // for an unprintable one.
        if (key == 4112 && !p.printable) continue;
        r.push_back({p.size, p.itemValue, p.identifier,
                     key == 4113 ? (p.printable ? 0 : 1) : kUntouched32, kUntouched32});
      }
      return Records(r);
    }
    case 4114:
    case 4115:
      return Records({{7, 15302, kUntouched32, kUntouched32, 1}});
    case 4116: {
      if (!st.supported()) return None();
      // Variant 3 comes first and is marked; variant 2 appears only for a media and quality with a
      // second variant; variant 1 comes last.
      std::vector<Record> r{{3, kUntouched32, kUntouched32, kUntouched32, 1}};
      if (q770::HasSecondVariant(st.media(), st.quality())) {
        r.push_back({2, kUntouched32, kUntouched32, kUntouched32, 0});
      }
      r.push_back({1, kUntouched32, kUntouched32, kUntouched32, 0});
      return Records(r);
    }
    case 4117:
      if (!st.supported()) return None();
      if (st.grey() == 1 && st.quality() == 5) return Values({5, 5, 0, 0});
      return Values({0, st.quality(), 0, 0});
    case 4118:
      return QualityList(st, true);
    case 4119:
      return QualityList(st, false);
    case 4120:
      return Bytes(JobStart(st));
    case 4121:
      return PrintJob(st);
    case 4122:
      return Bytes({0x1B, 0x28, 0x71, 0x01, 0x00, 0x00});
    case 4123:
      return Bytes({0x1B, 0x40});
    case 4124:
      return Bytes({0x1B, 0x28, 0x62, 0x01, 0x00, 0x00});
    case 4125:
      return Bytes({0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01, 0x0C});
    case 4126:
      return st.hasRecord() ? Bytes(SelectorRows(st)) : None();
    case 4127:
      return Wide("cprof002.icm");
    case 4128:
      return Values({0, 28, 5, 1, 5, 28});
    case 4129:
    case 4130: {
      const int32_t mode = st.Get(q770::kListMode);
      if (mode == 1 && st.media() == 279)
        return Values(key == 4129 ? std::vector<int32_t>{1, 275} : std::vector<int32_t>{275});
      if (mode == 1 && st.media() == 263 && key == 4130) return Values({20, 27});
      if (mode == 0 && st.size() == 275)
        return Values(key == 4129 ? std::vector<int32_t>{1, 279} : std::vector<int32_t>{279});
      if (mode == 0 && (st.size() == 20 || st.size() == 27) && key == 4130) return Values({263});
      return None();
    }
    case 4131:
      return Values({4, 3, 5, 1, 81, 0, 7, 7, 8, 4, 18, 0, 17, 2});
    case 4132:
      return Values({42000, 59400});
    case 4133:
      return Values({1});
    case 4134:
      if (st.Get(q770::kInkSet) != 7) return None();
      // Ink set 7 only: 21013 without top and bottom margins or for media 273 and 263, otherwise
      // 21011.
      return Values({st.noTopBottom() || st.media() == 273 || st.media() == 263 ? 21013 : 21011});
    case 4136:
      return Values({st.media() == 258 || st.media() == 273 ? 1 : 0});
    case 4138:
      return Values({st.noTopBottom() ? 1 : 0});
    case 4139:
      return Values({21001, 21002, 21003, 21011, 21013});
    case 4140:
      return Values({21031, 21041, 21042, 21067, 21051, 21052, 21053, 21054});
    case 4141:
      return st.noTopBottom() ? Values({21003}) : Values({21001, 21002});
    case 4142:
      if (st.noTopBottom()) return Values({21067});
      if (st.Get(q770::kInkSet) == 7) return Values({21041, 21042});
      if (st.Get(q770::kInkSet) == 4) return Values({21043});
      return Values({21044});
    case 4143:
      if (st.Get(q770::kDuplex) == 2) return Values({21053, 21054});
      if (st.Get(q770::kDuplex) == 1) return Values({21051, 21052});
      return None();
    case 4145:
      return None();
    case 4146:
      return PrintableArea(st.Get(q770::kPaperWidth), st.Get(q770::kPaperLength), st.noTopBottom(),
                           false);
    case 4147:
      if (!st.noTopBottom()) return None();
      if (st.size() == q770::kUserDefinedSize) {
        const auto length = static_cast<uint32_t>(st.Get(q770::kUserLength));
        // The user length turned into dots at 600 per 2540 units, rounded up; 27940 gives exactly
        // 6600, and 27941 gives 6601.
        return Values({static_cast<int32_t>((length * 600u + 2539u) / 2540u)});
      }
      return printableStandard ? Values({q770::Dots(paper->length)}) : None();
    case 4149:
      return Wide("comp15.dll");
    case 4151:
      return Values({1});
    case 4152:
      return st.supported() ? Values({33, 161}) : None();
    case 4153:
    case 4157:
      return Values({124});
    case 4154:
      return st.engine() == 3 ? Values({3}) : None();
    case 4155:
      return Wide("comp16.dll");
    case 4158: {
      // The fourth value of the first two groups is 3 only for colour (grey 0) with correction 1.
      const bool strong = st.grey() == 0 && st.Get(q770::kCorrection) == 1;
      const int32_t a = strong ? 3 : 0;
      return Values({0, 17402, 2102, a, 1, 17403, 2103, a, 2, 17404, 2104, 2, 3, 17401, 2101, 0});
    }
    case 4159: {
      // The fourth value is 32 for colour with setting 19 at 1, otherwise 14.
      const int32_t first = st.grey() == 0 && st.Get(19) == 1 ? 32 : 14;
      return Values({1, 15601, 1, first, 2, 15602, 2, 18, 3, 15605, 3, 22});
    }
    case 4161:
      if (st.grey() != 0) return Values({17, 2});
      if (st.Get(19) == 1) return Values({16, 3, 17, 1, 18, 1});
      return None();
    case 4162:
      return Wide("htab0000.tbl");
    case 4163:
      return Values({-2});
    case 4166:
      return InkLimits(st);
    case 4168:
      return Wide("comp17.dll");
    case 4169:
      return Values({16402, 16645});
    case 4172:
    case 4175:
      return Values({1});
    case 4173: {
      const q770::Media* m = FindMedia(st.media());
      if (m == nullptr) return None();
      // Record 0 is always present and marked; record 1 is added only when the media has
      // borderless qualities.
      std::vector<Record> r{{0, kUntouched32, kUntouched32, kUntouched32, 1}};
      if (!m->borderlessQualities.empty())
        r.push_back({1, kUntouched32, kUntouched32, kUntouched32, 0});
      return Records(r);
    }
    case 4174:
      return Records({{0, kUntouched32, kUntouched32, kUntouched32, 1},
                      {1, kUntouched32, kUntouched32, kUntouched32, 0}});
    case 4176:
      if (!bleed) return None();
      // Bleed values: 1, a -200 offset, the paper grown by 500 and 700, then 200, 200 and the
      // paper shrunk by 500 and 700.
      return Values({1, -200, -200, paper->width + 500, paper->length + 700, 200, 200,
                     paper->width - 500, paper->length - 700});
    case 4177: {
      std::vector<Record> r;
      // Five fixed media ids in this order, each with its item value and the remaining fields
      // untouched.
      for (int32_t id : {281, 285, 284, 277, 1}) {
        r.push_back({id, FindMedia(id)->itemValue, kUntouched32, kUntouched32, kUntouched32});
      }
      return Records(r);
    }
    case 4178:
      return Values({0, 1, 2});
    case 4179:
      return Values({600});
    case 4180: {
      std::vector<Record> r;
      for (const q770::Paper& p : q770::kPapers) {
        if (p.borderless) r.push_back({p.size, p.itemValue, p.identifier, kUntouched32, 0});
      }
      return Records(r);
    }
    default:
      // Keys outside the cases give MPX_KEY_NOT_FOUND, unlike 4145, which is known but has no
      // answer.
      return Expectation{MPX_KEY_NOT_FOUND, std::nullopt, nullptr};
  }
}

}  // namespace dbtest
