// Working names: which names of the working directory are in use, and the choice of a new one.
//
// A new working name is the base table file name lower-cased with the character before its
// last dot varied over "1".."z". A name is in use while an entry of any history of the
// working directory names it (ignoring case), whether or not its file exists: its key will
// look for it there. The base table file (in a shared directory) and history files are
// never working names. A file that no history names is an orphan (left by a history that was
// lost, deleted or unreadable) and may be replaced.
//
// The choice, for state 2 (no history) or 3 (no entry): the first character that no entry
// holds and that names no file; else the first that no entry holds (an orphan is replaced);
// else a name is freed. The history that holds the most names of this base gives up its
// oldest (smallest sequence number; the calling key's own history wins a tie, as a history
// of the calling key alone always did, then the first in name order), and every other entry
// of any history that names the same file gives it up with it. So no key is ever locked out
// of a directory, and no two histories ever name one file.
#pragma once

#include <cstdint>
#include <span>

#include "history_text.h"
#include "work_context.h"

namespace cal {

// Writes a new working name for state 2 or 3 as told above. CAL_OK, CALERR_MEMORY, or
// CALERR_FILE when the directory or a history in it cannot be read (nothing has been written
// then). When the name is taken over, the calling key's own entries that name it are marked
// SEQUENCE_GIVEN_UP, and ReleaseTakenName later takes it from the other histories.
int16_t MakeWorkingName(WorkContext& context, int16_t state);

// The entries whose names equal the base table file name at every index below nameLength
// but the variable position, ignoring case. At most MAX_CANDIDATES.
int16_t CollectCandidates(WorkContext& context, std::span<HistoryEntry*, MAX_CANDIDATES> candidates,
                          int32_t variablePosition, uint32_t nameLength);
// Gives up the candidate with the smallest sequence number (the first of equals): its
// character at the variable position, as stored, goes to character.
void ChooseOldest(std::span<HistoryEntry*> candidates, int32_t variablePosition, char& character);

// Removes the working name's entries from the other histories of the working directory when
// MakeWorkingName took it over from them; each such history is rewritten without them before
// the call goes on. CAL_OK or CALERR_FILE / CALERR_MEMORY.
int16_t ReleaseTakenName(WorkContext& context);

// Whether name is the base table file (same directory) or a history file.
bool NamesProtectedFile(const WorkContext& context, const char* name);
// Whether the history file is the base table file itself (same name ignoring case, same
// directory): the history write would replace the base table file.
bool HistoryIsBaseTableFile(const WorkContext& context);

}  // namespace cal
