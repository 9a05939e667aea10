// The history files of the working directory: the calling key's own, read into the work
// context and written back with the new calibration's line, and any other key's, read for
// the names it holds and rewritten when it gives one up.
//
// Every write is on the disk before the call goes on: a rewrite goes through a temporary
// file that is flushed and moved over the history (so the history holds its old or its new
// lines after any failure), and an appended line is flushed.
#pragma once

#include <cstdint>
#include <span>

#include "history_text.h"
#include "work_context.h"

namespace cal {

// ---- The work context's history ---------------------------------------------------------------

// Builds the history file name in the work context and reads at most HISTORY_TEXT_LIMIT
// bytes of the history file into the history file's holder: CAL_OK, CALERR_NOFILE,
// CALERR_FILE or CALERR_MEMORY.
int16_t LoadHistory(WorkContext& context);
// Splits the history text into entries: CAL_OK, HISTORY_MALFORMED (the entry count is then
// 0) or CALERR_MEMORY. Entries naming the base table file or a history file are unusable.
int16_t ParseHistory(WorkContext& context);

// The history entries held by the work context.
std::span<HistoryEntry> HistoryEntries(WorkContext& context);

// The first usable entry whose key and identity values equal the request's: true and its
// index. Names play no part, but an unusable entry never matches.
bool FindHistoryEntry(WorkContext& context, int16_t& index);

// Rewrites the history when an entry gave up its name or the text has an unread tail, else
// appends the request's line. CAL_OK or CALERR_FILE.
int16_t RecordCalibration(WorkContext& context);
// Writes the kept entries and then the request's line to the history through a temporary
// file. CAL_OK or CALERR_FILE; on failure the history file is as it was.
int16_t RewriteHistory(WorkContext& context);
// State 2: the history is created anew with the request's line alone (as a rewrite with no
// kept entries). State 3: the line is appended at the end of the file and flushed.
int16_t AppendHistoryLine(WorkContext& context);

// ---- Another key's history ----------------------------------------------------------------

// One history file read whole (its first HISTORY_TEXT_LIMIT bytes) into memory of its own.
struct HistoryRead {
  FileContext file;          // the text in its holder
  BufferHolder entryMemory;  // owns the entries
  std::span<HistoryEntry> entries;
};

// Reads and parses the named history: CAL_OK (no entries when the file is empty or
// malformed: such a history holds no name, and its own key replaces it at its next call),
// CALERR_MEMORY, or CALERR_FILE when it cannot be opened or read. ReleaseHistoryRead
// afterwards in every case.
int16_t ReadOtherHistory(const char16_t* directory, const char* name, HistoryRead& history);
void ReleaseHistoryRead(HistoryRead& history);
// Rewrites the named history with its usable entries that have not been given up, through
// a temporary file. CAL_OK or CALERR_FILE.
int16_t RewriteOtherHistory(const char16_t* directory, const char* name,
                            std::span<const HistoryEntry> entries);

}  // namespace cal
