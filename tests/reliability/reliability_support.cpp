/*
 * Implements the shared test helpers in two halves. Model database queries turn a HostState into a
 * QueryContext whose pointers lead into a BuiltContext, and ask each key by a size query then a
 * fetch, across every category and from several threads at once. Calibrations run through a
 * CalibrationBench. Its constructor writes the base table, makes one reference working file per
 * distinct level set in a scratch directory, and builds the scenario in a template directory. Each
 * run copies the template with Prepare, calls Calibrate, and is judged by CheckConsistent and
 * CheckRecovers against those references and the histories recorded at the start.
 */
#include "reliability_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <atomic>
#include <sstream>
#include <thread>
#include <tuple>

namespace rel {

// ---- Files ------------------------------------------------------------------------------------

Bytes ReadFile(const fs::path& path) {
  // A path that cannot be opened leaves the stream failed, so the iterator range is empty and an
  // empty Bytes comes back; callers cannot tell a missing file from an empty one.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns only from this helper, so the calling test goes on after a failed write,
  // with the failure recorded.
  ASSERT_TRUE(out.flush()) << path;
}

// Each byte becomes one UTF-16 unit with no decoding, so only ASCII paths come out as their UTF-16
// text.
std::u16string Widen(const std::string& text) { return {text.begin(), text.end()}; }

// One level only, keyed by file name, so two snapshots compare with == and a test can look up a
// single file by name.
DirectoryState Snapshot(const fs::path& dir) {
  DirectoryState state;
  for (const auto& entry : fs::directory_iterator(dir)) {
    state[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return state;
}

void ScratchTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests carry '/' in both names, such as "Names/HistoryNamedLikeTheBase" and
  // "ElsewhereIsCalibrated/0", which would otherwise make nested directories.
  std::replace(leaf.begin(), leaf.end(), '/', '_');
  // Per process: the same test may run in several build directories at once.
  root_ = fs::temp_directory_path() / ("mpx_reliability." + std::to_string(getpid())) / leaf;
  // Clears whatever a previous test of the same name left in this process before the test starts.
  fs::remove_all(root_);
  fs::create_directories(root_);
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  fs::remove(root_.parent_path(), ignored);  // only once every test's directory is gone
}

// ---- Model database queries -------------------------------------------------------------------

void Build(const HostState& state, void* handle, BuiltContext* built) {
  // Settings at or past settingCount are dropped, and the rest stay 0.
  built->settings.assign(state.settingCount, 0);
  for (const auto& [index, value] : state.settings) {
    if (index < built->settings.size()) built->settings[index] = value;
  }
  built->strings = state.strings;
  built->pointers.clear();
  // These pointers lead into built->strings, so the context stays valid only while `built` lives
  // and its strings are not reassigned.
  for (const std::string& s : built->strings) built->pointers.push_back(s.c_str());
  built->printerName = state.printerName;
  QueryContext& c = built->context;
  c = QueryContext{};
  c.hostData = 0x1234;
  c.settingCount = static_cast<uint32_t>(built->settings.size());
  // Empty vectors pass null rather than data(), which may be any value for an empty vector.
  c.settings = built->settings.empty() ? nullptr : built->settings.data();
  c.stringCount = static_cast<uint32_t>(built->pointers.size());
  c.strings = built->pointers.empty() ? nullptr : built->pointers.data();
  // Printer::None sets neither field, so both keep the zero values of the reset context.
  if (state.printer == Printer::ByName) c.printerName = built->printerName.c_str();
  if (state.printer == Printer::ByHandle) c.hPrinter = handle;
}

// Only the first 24 bytes are shown, with " ..." after them. For example, status 0, size 3 and
// bytes 01 02 03 give "status 0, size 3, bytes 01 02 03".
std::string Describe(const Answer& answer) {
  std::ostringstream text;
  text << "status " << answer.status << ", size " << answer.size << ", bytes";
  for (size_t i = 0; i < answer.bytes.size() && i < 24; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", answer.bytes[i]);
    text << hex;
  }
  if (answer.bytes.size() > 24) text << " ...";
  return text.str();
}

Answer Ask(QueryFn query, uint32_t key, const QueryContext& context) {
  Answer answer;
  uint32_t size = 0;
  // Any status other than MPX_BUFFER_TOO_SMALL ends the exchange here, with size 0 and no bytes.
  answer.status = query(key, &context, 0, nullptr, &size);
  if (answer.status != MPX_BUFFER_TOO_SMALL) return answer;
  answer.size = size;
  // Item lists leave bytes they do not own as the buffer had them.
  answer.bytes.assign(size, 0xEE);
  uint32_t written = size;
  answer.status = query(key, &context, size, answer.bytes.data(), &written);
  // A shorter successful write is recorded in size while the bytes keep their full length, so the
  // 0xEE tail stays visible when answers are compared.
  if (answer.status == MPX_OK && written != size) answer.size = written;
  return answer;
}

const std::array<CategoryExport, 6> kCategories = {{
    {"Root", MPX_AccessRootDataBase, 0x0001},
    {"Drv", MPX_AccessDrvDataBase, 0x1001},
    {"LM", MPX_AccessLMDataBase, 0x2001},
    {"Mnt", MPX_AccessMntDataBase, 0x3001},
    {"PA", MPX_AccessPADataBase, 0x4001},
    {"SM", MPX_AccessSMDataBase, 0x6001},
}};

HostState DrvJob() {
  HostState state;
  state.settings = {{4, 3},  {9, 0},      {5, 1},      {8, 4},      {6, 1},      {7, 7},
                    {28, 9}, {25, 21000}, {26, 29700}, {29, 10000}, {30, 15000}, {79, 0x00800000}};
  state.strings = {"", "DS,LS", "", "", "", "", "", "", ""};
  return state;
}

// Each range covers first to first+0x0FFE. Root, for example, runs 0x0001 to 0x0FFF, so each
// context adds 6 × 4095 = 24570 jobs; the largest key, 0x6FFF, still fits uint16_t.
std::vector<QueryJob> EveryKeyJobs(size_t contextCount) {
  std::vector<QueryJob> jobs;
  for (size_t c = 0; c < contextCount; ++c) {
    for (uint8_t category = 0; category < kCategories.size(); ++category) {
      const uint32_t first = kCategories[category].firstKey;
      for (uint32_t key = first; key < first + 0x0FFF; ++key) {
        jobs.push_back({category, static_cast<uint16_t>(key), static_cast<uint16_t>(c)});
      }
    }
  }
  return jobs;
}

// With no jobs the loop never runs, so the modulo by zero is never reached. Writing answers[i]
// rather than appending keeps the output in job order whatever `first` is.
std::vector<Answer> RunJobs(const std::vector<QueryJob>& jobs,
                            const std::vector<const QueryContext*>& contexts, size_t first) {
  std::vector<Answer> answers(jobs.size());
  for (size_t n = 0; n < jobs.size(); ++n) {
    const size_t i = (first + n) % jobs.size();
    const QueryJob& job = jobs[i];
    answers[i] = Ask(kCategories[job.category].query, job.key, *contexts[job.context]);
  }
  return answers;
}

std::vector<std::vector<Answer>> RunJobsInThreads(const std::vector<QueryJob>& jobs,
                                                  const std::vector<const QueryContext*>& contexts,
                                                  size_t threads) {
  // Each thread writes only its own answers[t], so no lock is needed. All threads are joined
  // before return, which keeps the locals captured by reference alive.
  std::vector<std::vector<Answer>> answers(threads);
  std::atomic<size_t> ready{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      // Spreads the start points evenly. For 24570 jobs on 4 threads they are 0, 6142, 12285 and
      // 18427.
      answers[t] = RunJobs(jobs, contexts, jobs.size() * t / threads);
    });
  }
  for (std::thread& thread : pool) thread.join();
  return answers;
}

// ---- Calibrations -----------------------------------------------------------------------------

const Calibration kMine{{kHistoryKey, 3, 1, 2, 3}, {3, 0, -5, 0, 5, -3, 0, 0}};
// The third one differs from kMine only in its last identity value, so any lookup that ignores
// that value confuses the two.
const std::array<Calibration, 3> kOthers = {{
    {{kHistoryKey, 3, 9, 9, 9}, {-3, 5, 0, 3, -5, 0, 0, 0}},
    {{kHistoryKey, 3, 8, 8, 8}, {5, 5, 5, 5, 5, 5, 0, 0}},
    {{kHistoryKey, 3, 1, 2, 4}, {-5, 0, 0, 0, 0, 3, 0, 0}},
}};

const char* StateName(StartState state) {
  switch (state) {
    case StartState::NoHistory:
      return "NoHistory";
    case StartState::NoEntry:
      return "NoEntry";
    case StartState::EntryFound:
      return "EntryFound";
    case StartState::StaleMissing:
      return "StaleMissing";
    case StartState::StaleIdent:
      return "StaleIdent";
    case StartState::OwnHistoryFull:
      return "OwnHistoryFull";
    case StartState::OtherKeyHoldsEveryName:
      return "OtherKeyHoldsEveryName";
    case StartState::OrphansHoldTheFreeNames:
      return "OrphansHoldTheFreeNames";
  }
  return "?";
}

const char* TableName(BaseTable table) {
  switch (table) {
    case BaseTable::Sample:
      return "Sample";
    case BaseTable::SampleSharedDirectory:
      return "SharedDirectory";
    case BaseTable::Small:
      return "Small";
  }
  return "?";
}

namespace {

// The small layout has two database chunks that both list table 1302; 1304 is built from a
// structured curve and 1305 from a simple one.
cal::sample::TableSpec SpecOf(BaseTable table) {
  using namespace cal::sample;
  if (table != BaseTable::Small)
    return SampleTable(DataOrder::Little, table == BaseTable::SampleSharedDirectory);
  TableSpec spec;
  spec.chunks.push_back({KIND_DB, 1000, DbChunkBody(0, {1302, 1305}, DataOrder::Little)});
  spec.chunks.push_back({KIND_DB, 1002, DbChunkBody(2, {1304, 1302}, DataOrder::Little)});
  spec.chunks.push_back({KIND_HT, 1302, SimpleCurveBody(1302, 0, DataOrder::Little)});
  spec.chunks.push_back(
      {KIND_HT, 1304,
       StructuredCurveBody(StandardStructured({0, 1, 2, 3, 4, 5}, 6), DataOrder::Little).bytes});
  spec.chunks.push_back({KIND_HT, 1305, SimpleCurveBody(1305, 12, DataOrder::Little)});
  return spec;
}

}  // namespace

namespace {

using Identity = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// Only the history key and the three identity values count, so requests that differ in other
// fields share an identity.
Identity IdentityOf(const CalibrationRequest& r) {
  return {r.historyKey, r.identity1, r.identity2, r.identity3};
}

Identity IdentityOf(const HistoryEntry& e) { return {e.key, e.id1, e.id2, e.id3}; }

// Lays out the 48-byte block: bytes 0-15 hold the base name padded with NULs, 16-31 receive the
// returned name, 32-36 hold the stem without a NUL, and 37-47 keep kNameFill. Everything except
// 16-31 must come back unchanged.
CalibrationCall CallWith(CalibrateFn calibrate, const Calibration& calibration,
                         const fs::path& baseDir, const fs::path& workDir) {
  std::array<uint8_t, kNameBlockSize> block;
  block.fill(kNameFill);
  std::memset(block.data(), 0, 16);
  std::memcpy(block.data(), kBaseName, std::strlen(kBaseName));
  std::memcpy(block.data() + 32, kStem, 5);
  const std::u16string base = Widen(baseDir.string());
  const std::u16string work = Widen(workDir.string());
  CalibrationCall call;
  call.status = calibrate(&calibration.request, block.data(), calibration.levels.data(),
                          base.c_str(), work.c_str());
  for (size_t i = 37; i < block.size(); ++i)
    EXPECT_EQ(block[i], kNameFill) << "name block byte " << i;
  EXPECT_EQ(std::memcmp(block.data(), kBaseName, std::strlen(kBaseName) + 1), 0);
  const auto* field = reinterpret_cast<const char*>(block.data() + 16);
  // Capping at 16 keeps the read inside the field when the call leaves no NUL in it.
  const size_t length = strnlen(field, 16);
  for (size_t i = length; i < 16; ++i) EXPECT_EQ(block[16 + i], 0) << "byte " << 16 + i;
  call.returned.assign(field, length);
  return call;
}

}  // namespace

// Each line must end in CRLF and split into exactly five comma fields. For example,
// "7,1,2,3,a.tbl\r\n" gives {7,1,2,3,"a.tbl"}. A final piece without CRLF, or any other field
// count, stops the read with wellFormed false and keeps the entries read so far. A missing or
// empty file is well formed and has no entries.
std::vector<HistoryEntry> ReadHistory(const fs::path& file, bool* wellFormed) {
  std::vector<HistoryEntry> entries;
  *wellFormed = true;
  const Bytes bytes = ReadFile(file);
  const std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      *wellFormed = false;
      break;
    }
    std::vector<std::string> fields;
    std::stringstream line(text.substr(at, end - at));
    // getline drops an empty last field, so a line ending in a comma counts four fields and is
    // rejected.
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    if (fields.size() != 5) {
      *wellFormed = false;
      break;
    }
    const auto number = [](const std::string& f) { return static_cast<int32_t>(std::stoul(f)); };
    entries.push_back(
        {number(fields[0]), number(fields[1]), number(fields[2]), number(fields[3]), fields[4]});
    at = end + 2;
  }
  return entries;
}

CalibrationBench::CalibrationBench(const fs::path& root, CalibrateFn calibrate, StartState state,
                                   BaseTable table)
    : calibrate_(calibrate),
      baseDir_(root / "base"),
      workDir_(root / "work"),
      templateDir_(root / "template") {
  for (const fs::path& dir : {baseDir_, workDir_, templateDir_}) fs::create_directories(dir);
  const cal::sample::TableSpec spec = SpecOf(table);
  base_ = cal::sample::BuildTableFile(spec);
  // The base table must exist before any reference or template calibration runs.
  WriteFile(baseDir_ / kBaseName, base_);
  // The scenario's calibrations besides this one: the others of the history, or as many
  // as there are names, for one key or the other.
  std::vector<Calibration> others(kOthers.begin(), kOthers.end());
  // Thirty-five calibrations with identity values 100 to 134 fill every working name for one key.
  // Their levels cycle through kOthers, so only three distinct working files are made for them.
  if (state == StartState::OwnHistoryFull || state == StartState::OtherKeyHoldsEveryName) {
    const int16_t key = state == StartState::OwnHistoryFull ? kHistoryKey : kOtherHistoryKey;
    others.clear();
    for (int32_t i = 0; i < kWorkingNameCount; ++i) {
      others.push_back(
          {{key, 3, 100 + i, 0, 0}, kOthers[static_cast<size_t>(i) % kOthers.size()].levels});
    }
  }
  // Cleared after the full-history branch so that NoHistory starts with no history and only
  // kMine's reference.
  if (state == StartState::NoHistory) others.clear();
  // References are made before the template is filled, each in a scratch directory of its own, so
  // no history in the template affects them.
  MakeReferences(root / "references", others);

  // The scenario's starting files, made by clean calibrations.
  const auto calibrateInTemplate = [&](const Calibration& c) {
    const CalibrationCall call = CalibrateIn(c, templateDir_);
    EXPECT_EQ(call.status, CAL_OK);
    return call.returned;
  };
  for (const Calibration& other : others) calibrateInTemplate(other);
  if (state == StartState::OrphansHoldTheFreeNames) {
    // Another calibration's curves under every name the history leaves free.
    const std::string varied = "123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = kBaseName;
    // For "htab0000.tbl" the position is 7, the last '0', giving "htab0001.tbl" through
    // "htab000z.tbl". There are 35 names, matching kWorkingNameCount, and names a calibration
    // already took are skipped.
    const size_t at = name.rfind('.') - 1;
    for (const char c : varied) {
      name[at] = c;
      if (!fs::exists(templateDir_ / name))
        WriteFile(templateDir_ / name, references_.at(IdentityOf(kOthers[0].request)));
    }
  }
  if (state == StartState::EntryFound || state == StartState::StaleMissing ||
      state == StartState::StaleIdent) {
    const std::string mine = calibrateInTemplate(kMine);
    if (state == StartState::StaleMissing) fs::remove(templateDir_ / mine);
    if (state == StartState::StaleIdent) {
      cal::sample::TableSpec changed = spec;
      changed.ident = "Q770 HTAB0000 0.99";
      // Kept so that CheckConsistent accepts this file under kMine's entry instead of calling it
      // unfinished.
      staleFile_ = cal::sample::BuildTableFile(changed);
      WriteFile(templateDir_ / mine, staleFile_);
    }
  }
  for (const int16_t key : {kHistoryKey, kOtherHistoryKey}) {
    // Only histories present at the start are recorded, so under NoHistory historiesBefore_ stays
    // empty.
    if (!fs::exists(templateDir_ / HistoryName(key))) continue;
    bool wellFormed = false;
    historiesBefore_[HistoryName(key)] = ReadHistory(templateDir_ / HistoryName(key), &wellFormed);
    EXPECT_TRUE(wellFormed);
  }
  if (state == StartState::OwnHistoryFull || state == StartState::OtherKeyHoldsEveryName) {
    // The first entry of the full history, taken as its oldest, is the one expected to give its
    // name to kMine.
    givenUpName_ = others.front().request.historyKey == kHistoryKey
                       ? historiesBefore_.at(HistoryName()).front().name
                       : historiesBefore_.at(HistoryName(kOtherHistoryKey)).front().name;
  }
}

void CalibrationBench::MakeReferences(const fs::path& scratch,
                                      const std::vector<Calibration>& others) {
  std::vector<Calibration> all = others;
  all.push_back(kMine);
  std::map<Levels, Bytes> byLevels;  // the working file depends on the levels alone
  for (const Calibration& c : all) {
    auto made = byLevels.find(c.levels);
    // One clean call per distinct level set, each in a freshly emptied scratch directory so it
    // starts with no history. Identities with equal levels then share the same reference bytes.
    if (made == byLevels.end()) {
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      const CalibrationCall call = CalibrateIn(c, scratch);
      EXPECT_EQ(call.status, CAL_OK);
      made = byLevels.emplace(c.levels, ReadFile(scratch / call.returned)).first;
      // Every calibration here changes curves: a reference equal to the base file would prove
      // nothing.
      EXPECT_NE(made->second, base_);
    }
    references_[IdentityOf(c.request)] = made->second;
  }
  fs::remove_all(scratch);
}

CalibrationCall CalibrationBench::CalibrateIn(const Calibration& calibration,
                                              const fs::path& workDir) const {
  return CallWith(calibrate_, calibration, baseDir_, workDir);
}

void CalibrationBench::Prepare() const {
  fs::remove_all(workDir_);
  // Without a recursive option, fs::copy copies only the files directly inside the template.
  fs::copy(templateDir_, workDir_);
}

CalibrationCall CalibrationBench::Calibrate() const { return CalibrateIn(kMine, workDir_); }

const Bytes& CalibrationBench::Reference(const Calibration& calibration) const {
  return references_.at(IdentityOf(calibration.request));
}

std::string CalibrationBench::HistoryName(int16_t key) const {
  char name[16];
  // For key 7 this gives "qxhis007.ini"; %03d always writes at least three digits.
  std::snprintf(name, sizeof name, "%s%03d.ini", kStem, key);
  return name;
}

bool CalibrationBench::HistoryReplaced() const {
  bool wellFormed = false;
  const std::vector<HistoryEntry> entries = ReadHistory(workDir_ / HistoryName(), &wellFormed);
  const auto before = historiesBefore_.find(HistoryName());
  // A start with a single entry cannot be told apart from a replacement, so at least two entries
  // must have been there before.
  return wellFormed && entries.size() == 1 && IdentityOf(entries[0]) == IdentityOf(kMine.request) &&
         before != historiesBefore_.end() && before->second.size() > 1;
}

// First checks that the base file is unchanged, then every history: each identity's first entry
// must belong to a known calibration, and its file, where present, must match that calibration's
// reference. Lastly, old entries of other calibrations must still appear in some history.
std::string CalibrationBench::CheckConsistent(Entries rule) const {
  if (ReadFile(baseDir_ / kBaseName) != base_) return "the base table file changed";
  std::vector<HistoryEntry> entries;  // of every history
  std::string mine;                   // the name this calibration's entry holds, if any
  for (const int16_t key : {kHistoryKey, kOtherHistoryKey}) {
    if (!fs::exists(workDir_ / HistoryName(key))) continue;
    bool wellFormed = false;
    const std::vector<HistoryEntry> read = ReadHistory(workDir_ / HistoryName(key), &wellFormed);
    if (!wellFormed) return HistoryName(key) + " is not made of whole lines";
    // The first entry of each calibration is the one a call finds.
    std::map<Identity, bool> seen;
    for (const HistoryEntry& entry : read) {
      entries.push_back(entry);
      // Later duplicates of an identity are gathered for the lost-entry check but their files are
      // not judged.
      if (seen[IdentityOf(entry)]) continue;
      seen[IdentityOf(entry)] = true;
      if (IdentityOf(entry) == IdentityOf(kMine.request)) mine = entry.name;
      const auto reference = references_.find(IdentityOf(entry));
      if (reference == references_.end()) return "an entry of no calibration: " + entry.name;
      if (!fs::exists(workDir_ / entry.name)) continue;
      const Bytes file = ReadFile(workDir_ / entry.name);
      // A stale file of another identification is rebuilt by the next call, never served.
      const bool stale = !staleFile_.empty() && IdentityOf(entry) == IdentityOf(kMine.request) &&
                         file == staleFile_;
      if (file != reference->second && !stale) {
        return "working file " + entry.name + " is not the finished calibration of its entry";
      }
    }
  }
  const bool keptWhole =
      rule == Entries::Kept || (rule == Entries::KeptOrReplaced && !HistoryReplaced());
  for (const auto& [history, before] : historiesBefore_) {
    // A replaced own history may drop every old line, but the other key's history is still
    // checked.
    if (!keptWhole && history == HistoryName()) continue;
    // With Entries::Any no old entry has to survive.
    if (rule == Entries::Any) break;
    for (const HistoryEntry& old : before) {
      if (IdentityOf(old) == IdentityOf(kMine.request) || old.name == mine ||
          old.name == givenUpName_) {
        continue;
      }
      if (std::find(entries.begin(), entries.end(), old) == entries.end()) {
        return history + ": history entry of " + old.name + " lost";
      }
    }
  }
  return "";
}

std::string CalibrationBench::CheckRecovers() const {
  // This runs with whatever fault settings the caller left in place, so callers reset them first.
  const CalibrationCall call = Calibrate();
  if (call.status != CAL_OK)
    return "the next normal call failed with " + std::to_string(call.status);
  if (!fs::exists(workDir_ / call.returned)) return "the next normal call names a missing file";
  if (ReadFile(workDir_ / call.returned) != MyReference()) {
    return "the next normal call's working file differs from a clean calibration's";
  }
  bool wellFormed = false;
  const std::vector<HistoryEntry> entries = ReadHistory(workDir_ / HistoryName(), &wellFormed);
  for (const HistoryEntry& entry : entries) {
    // Only the first kMine entry is compared with the returned name. A missing history reads as
    // empty and falls through to the last message.
    if (IdentityOf(entry) != IdentityOf(kMine.request)) continue;
    if (entry.name != call.returned)
      return "the history names " + entry.name + ", the call " + call.returned;
    return CheckConsistent(Entries::Any);
  }
  return "the history has no entry for the calibration";
}

}  // namespace rel
