/*
 * Calls the loaded module's QXCalibration entry once and works out what it did. Calibrate first
 * checks that the names fit the fixed name block, then snapshots every regular file of the working
 * directory, makes the call, snapshots again and reads the returned table name out of the block.
 * Comparing the two snapshots gives the created, rewritten and removed files, and the history
 * file's presence and content before and after decide which calibration state is reported.
 * OutcomeListing and OutcomeJson turn the resulting CalibrationOutcome into text or JSON, and both
 * name the status through CalibrationStatusName.
 */
#include "calibrate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "calibmod.h"
#include "cli.h"
#include "text.h"

namespace qxcal {

namespace {

namespace fs = std::filesystem;

// The name block is 37 bytes: the base file name at 0, the returned table name at 16 and the
// five-character stem at 32 to 36. Each name field is 16 bytes, so a name holds at most 15
// characters plus a terminating zero.
constexpr size_t kNameField = 16;
constexpr size_t kNameBlockBase = 0;
constexpr size_t kNameBlockResult = 16;
constexpr size_t kNameBlockStem = 32;
constexpr size_t kNameBlockSize = 37;
constexpr int16_t kSpecialLevel = 8;

struct FileState {
  uint64_t size = 0;
  uint64_t inode = 0;
  int64_t modified = 0;  // nanoseconds
  std::vector<uint8_t> content;
};

using Snapshot = std::map<std::string, FileState>;

// Every regular file of the directory with its content; the working files are small.
Snapshot TakeSnapshot(const std::string& directory) {
  Snapshot snapshot;
  std::error_code error;
  // The error_code overloads keep an unreadable directory or entry from throwing: the loop then
  // yields nothing, and an entry whose type cannot be read is skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (!entry.is_regular_file(error)) continue;
    FileState state;
    struct stat info {};
    // When stat fails, size, inode and time stay 0, but the content is still read, so a change of
    // content is still seen.
    if (::stat(entry.path().c_str(), &info) == 0) {
      state.size = static_cast<uint64_t>(info.st_size);
      state.inode = static_cast<uint64_t>(info.st_ino);
      state.modified =
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    state.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Keyed by the bare file name, the same form as the history and table names it is later looked
    // up by.
    snapshot[entry.path().filename().string()] = std::move(state);
  }
  return snapshot;
}

// Size is not compared because equal content implies it. A new inode catches a file replaced by
// another with the same bytes, and the modification time catches one rewritten in place with the
// same bytes.
bool Same(const FileState& a, const FileState& b) {
  return a.inode == b.inode && a.modified == b.modified && a.content == b.content;
}

// Counts runs of bytes ended by CR, LF or NUL, so CRLF counts once and blank lines not at all, and
// a last line with no terminator is not counted: a\r\nb\n gives 2, a\nb gives 1.
uint32_t LineCount(const std::vector<uint8_t>& text) {
  uint32_t lines = 0;
  bool inLine = false;
  for (const uint8_t b : text) {
    if (b == '\r' || b == '\n' || b == '\0') {
      if (inLine) ++lines;
      inLine = false;
    } else {
      inLine = true;
    }
  }
  return lines;
}

std::string HistoryFileName(const std::string& stem, int16_t key) {
  char digits[16];
  // The key is padded to at least three digits: stem calib with key 7 gives calib007.ini, and key
  // 1234 gives calib1234.ini.
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(key));
  return stem + digits + ".ini";
}

}  // namespace

std::string CalibrationStatusName(int16_t status) {
  switch (status) {
    case CAL_OK:
      return "CAL_OK";
    case CALERR_FILE:
      return "CALERR_FILE: a file could not be read, created or written";
    case CALERR_MEMORY:
      return "CALERR_MEMORY: memory could not be allocated";
    case CALERR_UNSUPPORTED:
      return "CALERR_UNSUPPORTED: ink configuration or level not supported";
    // Any status other than the four named ones gives "unknown status".
    default:
      return "unknown status";
  }
}

// Candidates come from the command-line path, the MPX_CALIBMOD_LIBRARY environment variable and
// the default file name. Returns true only when a library loaded and its QXCalibration symbol was
// found; Calibrate calls entry_ without checking it, so it needs a successful Load first.
bool CalibrationModule::Load(const std::string& commandLinePath, std::string* error) {
  const std::vector<std::string> candidates =
      tools::LibraryCandidates(commandLinePath, "MPX_CALIBMOD_LIBRARY", QXCAL_CALIBMOD_FILE_NAME);
  if (!library_.Load(candidates, error)) return false;
  void* symbol = library_.Symbol("QXCalibration", error);
  entry_ = reinterpret_cast<Entry>(symbol);
  return entry_ != nullptr;
}

CalibrationOutcome CalibrationModule::Calibrate(const CalibrationInput& input) const {
  std::error_code error;
  // If the path cannot be made absolute, the error overload gives an empty path, and its empty
  // file name is rejected just below.
  const fs::path base = fs::absolute(input.baseFile, error);
  const std::string baseName = base.filename().string();
  // The limit of 15 characters leaves room for a terminating zero in the 16-byte field, which the
  // block, zeroed at its start, then supplies.
  if (baseName.empty() || baseName.size() >= kNameField) {
    throw tools::UsageError("the base table file name \"" + baseName +
                            "\" must have 1 to 15 characters");
  }
  if (input.stem.size() != kStemLength) {
    throw tools::UsageError("the history name stem must have exactly 5 characters, not \"" +
                            input.stem + "\"");
  }
  const fs::path working = fs::absolute(input.workingDirectory, error);
  if (!fs::is_directory(working, error)) {
    throw tools::UsageError("the working directory " + working.string() + " does not exist");
  }
  // The module takes both directories as UTF-16; a path that does not convert stops the call
  // before the module runs.
  const std::optional<std::u16string> baseDirectory =
      tools::Utf8ToUtf16(base.parent_path().string());
  const std::optional<std::u16string> workingDirectory = tools::Utf8ToUtf16(working.string());
  if (!baseDirectory || !workingDirectory)
    throw tools::UsageError("the directories must be UTF-8 paths");

  CalibrationRequest request{};
  request.historyKey = input.historyKey;
  request.inkConfiguration = input.inkConfiguration;
  request.identity1 = input.identity[0];
  request.identity2 = input.identity[1];
  request.identity3 = input.identity[2];
  // Worked: base name tables.bin (10 characters) fills bytes 0 to 9 and stem calib fills 32 to 36;
  // everything else, the result field included, stays zero.
  uint8_t nameBlock[kNameBlockSize] = {};
  std::copy(baseName.begin(), baseName.end(), nameBlock + kNameBlockBase);
  std::copy(input.stem.begin(), input.stem.end(), nameBlock + kNameBlockStem);

  CalibrationOutcome outcome;
  outcome.baseName = baseName;
  outcome.historyName = HistoryFileName(input.stem, input.historyKey);
  // The first snapshot must come before the call so that what the call wrote can be told apart
  // from what was already there.
  const Snapshot before = TakeSnapshot(working.string());
  outcome.status = entry_(&request, nameBlock, input.levels.data(), baseDirectory->c_str(),
                          workingDirectory->c_str());
  const Snapshot after = TakeSnapshot(working.string());
  const auto* result = reinterpret_cast<const char*>(nameBlock + kNameBlockResult);
  // The answer is read up to the first zero in bytes 16 to 31; with no zero, all 16 bytes are
  // taken.
  outcome.tableName.assign(result, std::find(result, result + kNameField, '\0'));

  // Created and rewritten files come in name order from the later snapshot, then removed files in
  // name order from the earlier one.
  for (const auto& [name, state] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      outcome.changes.push_back({name, FileChange::Created, state.size});
    } else if (!Same(old->second, state)) {
      outcome.changes.push_back({name, FileChange::Rewritten, state.size});
    }
  }
  for (const auto& [name, state] : before) {
    if (after.find(name) == after.end())
      outcome.changes.push_back({name, FileChange::Removed, state.size});
  }

  const auto historyBefore = before.find(outcome.historyName);
  const auto historyAfter = after.find(outcome.historyName);
  // historyLines stays 0 when no history file exists after the call.
  if (historyAfter != after.end()) outcome.historyLines = LineCount(historyAfter->second.content);
  const bool historyChanged =
      std::any_of(outcome.changes.begin(), outcome.changes.end(),
                  [&](const WorkingFileChange& c) { return c.name == outcome.historyName; });
  const bool workingWritten =
      std::any_of(outcome.changes.begin(), outcome.changes.end(),
                  [&](const WorkingFileChange& c) { return c.name == outcome.tableName; });
  // Only used to word the no-calibration case.
  const bool special =
      std::find(input.levels.begin(), input.levels.end(), kSpecialLevel) != input.levels.end();

  // The checks run in this order and the first match wins; state stays 0 for a failure, for no
  // calibration and for the final fallback. A history that grew by its old bytes plus a line is
  // state 3, while one replaced by a single-line file is state 2.
  if (outcome.status != CAL_OK) {
    outcome.what = "the calibration failed; the host goes on with the base table file";
  } else if (outcome.tableName == baseName && outcome.changes.empty()) {
    outcome.what =
        special
            ? "no calibration: a level is the special level 8, so the base table file stays in use"
            : "no calibration: the base table file stays in use";
  } else if (outcome.changes.empty()) {
    outcome.state = 1;
    outcome.what =
        "state 1, entry found: the history names " + outcome.tableName +
        " for this calibration and it still matches the base table file; nothing was written";
  } else if (historyBefore == before.end() && historyAfter != after.end()) {
    outcome.state = 2;
    outcome.what = "state 2, no history: " + outcome.historyName +
                   " did not exist; a new working file was made";
  } else if (historyChanged && historyBefore != before.end() && historyAfter != after.end()) {
    const std::vector<uint8_t>& old = historyBefore->second.content;
    const std::vector<uint8_t>& now = historyAfter->second.content;
    // Appended means the old content is a strict prefix of the new.
    const bool appended =
        now.size() > old.size() && std::equal(old.begin(), old.end(), now.begin());
    if (appended) {
      outcome.state = 3;
      outcome.what =
          "state 3, no entry: the history had no line for this calibration; one was appended";
    } else if (outcome.historyLines == 1) {
      outcome.state = 2;
      outcome.what =
          "state 2, no history: " + outcome.historyName + " could not be read and was made anew";
    } else {
      outcome.state = 3;
      outcome.what =
          "state 3, no entry: every working name was in use, the oldest entry gave its name up and "
          "the history was rewritten";
    }
  } else if (workingWritten) {
    outcome.state = 4;
    outcome.what =
        "state 4, working file stale: the history names " + outcome.tableName +
        ", but it was missing or no longer matched the base table file; it was built again";
  } else {
    outcome.what =
        "files changed in the working directory, but neither the history nor the working file";
  }
  return outcome;
}

// Worked: a newly created 120-byte history with one line prints as "  created  calib007.ini (120
// bytes, 1 line)"; the verbs are padded to one width so the names line up.
std::string OutcomeListing(const CalibrationOutcome& outcome) {
  std::string out = "status " + std::to_string(outcome.status) + " (" +
                    CalibrationStatusName(outcome.status) + "): use " + outcome.tableName + "\n";
  out += outcome.what + "\n";
  for (const WorkingFileChange& change : outcome.changes) {
    const char* verb = change.change == FileChange::Created     ? "created  "
                       : change.change == FileChange::Rewritten ? "rewrote  "
                                                                : "removed  ";
    out += std::string("  ") + verb + change.name + " (" + std::to_string(change.size) + " bytes";
    if (change.name == outcome.historyName) {
      out += ", " + std::to_string(outcome.historyLines) + " line" +
             (outcome.historyLines == 1 ? "" : "s");
    }
    out += ")\n";
  }
  return out;
}

// Holds the same facts as OutcomeListing, spelling the change as rewritten rather than rewrote and
// adding the base and history names.
nlohmann::json OutcomeJson(const CalibrationOutcome& outcome) {
  nlohmann::json changes = nlohmann::json::array();
  for (const WorkingFileChange& change : outcome.changes) {
    changes.push_back({{"name", change.name},
                       {"change", change.change == FileChange::Created     ? "created"
                                  : change.change == FileChange::Rewritten ? "rewritten"
                                                                           : "removed"},
                       {"size", change.size}});
  }
  return {{"status", outcome.status},
          {"status_name", CalibrationStatusName(outcome.status)},
          {"table", outcome.tableName},
          {"base", outcome.baseName},
          {"history", outcome.historyName},
          {"history_lines", outcome.historyLines},
          {"state", outcome.state},
          {"what", outcome.what},
          {"changes", changes}};
}

}  // namespace qxcal
