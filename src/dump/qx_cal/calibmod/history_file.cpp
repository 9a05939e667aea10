#include "history_file.h"

#include <array>
#include <cstring>
#include <new>

#include "calibration.h"
#include "working_names.h"

namespace cal {

namespace {

bool IsKept(const HistoryEntry& entry) {
  return entry.usable && entry.sequence != SEQUENCE_GIVEN_UP;
}

HistoryEntry RequestEntry(const WorkContext& context) {
  HistoryEntry entry{};
  entry.historyKey = context.request->historyKey;
  entry.identity1 = context.request->identity1;
  entry.identity2 = context.request->identity2;
  entry.identity3 = context.request->identity3;
  StrCopy(entry.name, WORK_NAME_SIZE, context.workingName);
  entry.usable = true;
  return entry;
}

int16_t WriteLine(FileContext& file, const HistoryEntry& entry, uint32_t& written) {
  std::array<char, HISTORY_LINE_SIZE> line{};
  const uint32_t length = FormatHistoryLine(line, entry.historyKey, entry.identity1,
                                            entry.identity2, entry.identity3, entry.name);
  if (length == 0 || FileWrite(file, line.data(), length) != CAL_OK) return CALERR_FILE;
  written += length;
  return CAL_OK;
}

// The kept entries, then `added` when there is one, into a temporary file that is flushed
// and moved over the history: the history holds its old lines or all the new ones.
int16_t WriteHistoryFile(const char16_t* directory, const char* name,
                         std::span<const HistoryEntry> entries, const HistoryEntry* added) {
  std::array<char, FILE_NAME_SIZE> temporaryName{};
  MakeTemporaryName(name, temporaryName);

  FileContext temporary{};
  if (FileCreateEmpty(temporary, directory, temporaryName.data()) != CAL_OK) return CALERR_FILE;
  int16_t status = FileOpenIn(temporary, nullptr, temporaryName.data(), FILE_MODE_READ_WRITE);
  if (status == CAL_OK) {
    uint32_t written = 0;
    status = FileSeek(temporary, 0);
    for (const HistoryEntry& entry : entries) {
      if (status == CAL_OK && IsKept(entry)) status = WriteLine(temporary, entry, written);
    }
    if (status == CAL_OK && added != nullptr) status = WriteLine(temporary, *added, written);
    // A write that stopped short must not replace a whole history.
    if (status == CAL_OK && FileGetSize(temporary) != static_cast<int32_t>(written)) {
      status = CALERR_FILE;
    }
    if (status == CAL_OK) status = FileFlush(temporary, FlushSite::HistoryFile);
    FileClose(temporary);
  }
  if (status == CAL_OK) {
    FileContext history{};
    FileSetLocation(history, directory, name);
    // The move needs no directory flush of its own: every calibration that writes a history
    // flushes the working directory afterwards (removing the taken name's file, moving the
    // working file in) before it returns, and the directory's operations reach the disk in
    // the order they were made: the working file never takes its name on the disk before
    // the history that gives the name to it.
    status = FileMoveOver(temporary, history);
  }
  if (status != CAL_OK) {
    FileContext removal{};
    FileRemove(removal, directory, temporaryName.data());
    return CALERR_FILE;
  }
  return CAL_OK;
}

// Splits a history text and parses it into entries allocated in `memory`: CAL_OK (entries
// set), HISTORY_MALFORMED (no entries) or CALERR_MEMORY.
int16_t ParseText(FileContext& file, BufferHolder& memory, std::span<HistoryEntry>& entries,
                  bool& tailUnread) {
  entries = {};
  LineList lines;
  SplitLines(reinterpret_cast<char*>(file.holder.data), file.dataLength, lines);
  tailUnread = lines.tailUnread;
  if (lines.count == 0) return CAL_OK;
  const auto count = static_cast<uint32_t>(lines.count);
  if (HolderAlloc(count * static_cast<uint32_t>(sizeof(HistoryEntry)), memory) != CAL_OK) {
    return CALERR_MEMORY;
  }
  const std::span<HistoryEntry> parsed(reinterpret_cast<HistoryEntry*>(memory.data), count);
  if (ParseHistoryLines(lines, parsed) != CAL_OK) return HISTORY_MALFORMED;
  entries = parsed;
  return CAL_OK;
}

}  // namespace

// ---- The work context's history ---------------------------------------------------------------

int16_t LoadHistory(WorkContext& context) {
  const int16_t nameStatus = MakeHistoryFileName(
      context.nameBlock + NAME_BLOCK_STEM, context.request->historyKey, context.historyFileName);
  // The flow refuses such requests before; a name that cannot be built reads as no file.
  if (nameStatus != CAL_OK) return CALERR_NOFILE;
  // Only the bytes that can be parsed are read, so memory stays bounded.
  const int16_t status =
      FileReadStart(context.historyFile, context.workingDirectory, context.historyFileName,
                    HISTORY_TEXT_LIMIT, &context.historyTextCut);
  return status == CAL_OK && context.historyFile.dataLength == 0 ? CALERR_FILE : status;
}

int16_t ParseHistory(WorkContext& context) {
  context.historyEntryCount = 0;
  std::span<HistoryEntry> entries;
  bool tailUnread = false;
  const int16_t status =
      ParseText(context.historyFile, context.historyEntries, entries, tailUnread);
  // Text past the bytes read lies behind the end an append would write at, unless the walk
  // stopped at the 128th line, past which nothing is read anyway.
  context.historyTailUnread =
      tailUnread || (context.historyTextCut && entries.size() < MAX_HISTORY_LINES);
  if (status != CAL_OK) return status;
  for (HistoryEntry& entry : entries) {
    // The base table file and the history files are never working files.
    if (entry.usable && NamesProtectedFile(context, entry.name)) entry.usable = false;
  }
  context.historyEntryCount = static_cast<int16_t>(entries.size());
  return CAL_OK;
}

std::span<HistoryEntry> HistoryEntries(WorkContext& context) {
  if (context.historyEntries.data == nullptr || context.historyEntryCount <= 0) return {};
  return {reinterpret_cast<HistoryEntry*>(context.historyEntries.data),
          static_cast<size_t>(context.historyEntryCount)};
}

bool FindHistoryEntry(WorkContext& context, int16_t& index) {
  const CalibrationRequest& request = *context.request;
  const std::span<HistoryEntry> entries = HistoryEntries(context);
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& entry = entries[i];
    if (entry.usable && entry.historyKey == request.historyKey &&
        entry.identity1 == request.identity1 && entry.identity2 == request.identity2 &&
        entry.identity3 == request.identity3) {
      index = static_cast<int16_t>(i);
      return true;
    }
  }
  index = -1;
  return false;
}

int16_t RecordCalibration(WorkContext& context) {
  bool givenUp = false;
  for (const HistoryEntry& entry : HistoryEntries(context)) {
    if (entry.sequence == SEQUENCE_GIVEN_UP) givenUp = true;
  }
  // A torn last line (or any unread tail) would swallow an appended line; a rewrite drops
  // it instead. It was never read, so nothing the history knew is lost.
  if (givenUp || (context.calibrationState == STATE_NO_ENTRY && context.historyTailUnread)) {
    return RewriteHistory(context);
  }
  return AppendHistoryLine(context);
}

int16_t RewriteHistory(WorkContext& context) {
  const HistoryEntry added = RequestEntry(context);
  return WriteHistoryFile(context.workingDirectory, context.historyFileName,
                          HistoryEntries(context), &added);
}

int16_t AppendHistoryLine(WorkContext& context) {
  if (context.calibrationState == STATE_NO_HISTORY) {
    // Whatever the old file held could not be read; the new one holds the new line alone,
    // and it takes the old one's place in one step.
    context.historyEntryCount = 0;
    return RewriteHistory(context);
  }
  FileContext& file = context.historyFile;
  if (FileOpenIn(file, context.workingDirectory, context.historyFileName, FILE_MODE_READ_WRITE) !=
      CAL_OK) {
    return CALERR_FILE;
  }
  const int32_t end = FileGetSize(file);
  uint32_t written = 0;
  int16_t status = end == CALERR_FILE ? CALERR_FILE : FileSeek(file, end);
  if (status == CAL_OK) status = WriteLine(file, RequestEntry(context), written);
  // The line counts only once it is whole and on the disk: the working file it names is.
  if (status == CAL_OK && FileGetSize(file) != end + static_cast<int32_t>(written)) {
    status = CALERR_FILE;
  }
  if (status == CAL_OK) status = FileFlush(file, FlushSite::HistoryLine);
  FileClose(file);
  return status == CAL_OK ? CAL_OK : CALERR_FILE;
}

// ---- Another key's history ----------------------------------------------------------------

int16_t ReadOtherHistory(const char16_t* directory, const char* name, HistoryRead& history) {
  history = HistoryRead{};
  HolderClear(history.file.holder);
  HolderClear(history.entryMemory);
  bool cut = false;
  const int16_t read = FileReadStart(history.file, directory, name, HISTORY_TEXT_LIMIT, &cut);
  // Empty: no names held. One that the listing showed but that does not open now may still
  // hold names (no other call works in this directory meanwhile): the call fails instead.
  if (read == CAL_OK && history.file.dataLength == 0) return CAL_OK;
  if (read != CAL_OK) return read == CALERR_MEMORY ? CALERR_MEMORY : CALERR_FILE;
  bool tailUnread = false;
  const int16_t parsed = ParseText(history.file, history.entryMemory, history.entries, tailUnread);
  // A malformed history counts as absent for its own key too: its names are orphans.
  return parsed == HISTORY_MALFORMED ? CAL_OK : parsed;
}

void ReleaseHistoryRead(HistoryRead& history) {
  HolderRelease(history.file.holder);
  HolderClear(history.file.holder);
  HolderRelease(history.entryMemory);
  HolderClear(history.entryMemory);
  history.entries = {};
}

int16_t RewriteOtherHistory(const char16_t* directory, const char* name,
                            std::span<const HistoryEntry> entries) {
  return WriteHistoryFile(directory, name, entries, nullptr);
}

}  // namespace cal
