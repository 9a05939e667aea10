#include "working_names.h"

#include <array>
#include <cstring>

#include "calibration.h"
#include "history_file.h"

namespace cal {

namespace {

constexpr uint32_t NAME_COUNT = static_cast<uint32_t>(NAME_ALPHABET.size());
static_assert(NAME_COUNT <= 64, "one bit per character of the alphabet");

uint64_t Bit(uint32_t k) { return uint64_t{1} << k; }

// The index in NAME_ALPHABET of a character ("A"-"Z" as "a"-"z"), or 0 for one outside
// "1".."z": such a character names no new working name.
uint32_t AlphabetIndex(char c) {
  const size_t at = NAME_ALPHABET.find(LowerAscii(c));
  return at == std::string_view::npos ? 0 : static_cast<uint32_t>(at);
}

// Directories compared as the file system of the 32-bit host would (ASCII case ignored);
// a trailing separator does not make a directory another one.
bool SameDirectory(const char16_t* left, const char16_t* right) {
  auto lower = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  auto isSeparator = [](char16_t c) { return c == u'/' || c == u'\\'; };
  uint32_t i = 0;
  for (; left[i] != u'\0' && right[i] != u'\0'; ++i) {
    if (lower(left[i]) != lower(right[i]) && !(isSeparator(left[i]) && isSeparator(right[i]))) {
      return false;
    }
  }
  auto restIsSeparator = [&](const char16_t* rest) {
    return rest[0] == u'\0' || (isSeparator(rest[0]) && rest[1] == u'\0');
  };
  return restIsSeparator(left + i) && restIsSeparator(right + i);
}

// A name of a file in the listing that fits a name field: shorter ones are compared whole.
bool FitsNameField(const char* name) { return strnlen(name, WORK_NAME_SIZE) < WORK_NAME_SIZE; }

// The names one base table file name gives: its bytes, lower-cased, with one varying.
struct NamePattern {
  std::array<char, WORK_NAME_SIZE> name;  // the working name being made
  int32_t at;                             // the variable position
  uint32_t length;
};

// Whether a name equals the pattern at every index below its length but the variable
// position, ignoring case (bytes after them are not looked at).
bool MatchesPattern(const NamePattern& pattern, const char* name) {
  for (uint32_t i = 0; i < pattern.length; ++i) {
    if (static_cast<int32_t>(i) == pattern.at) continue;
    if (LowerAscii(name[i]) != pattern.name[i]) return false;
  }
  return true;
}

// The working name with `character` at the variable position.
std::array<char, WORK_NAME_SIZE> NameWith(const NamePattern& pattern, char character) {
  std::array<char, WORK_NAME_SIZE> name = pattern.name;
  name[static_cast<size_t>(pattern.at)] = character;
  return name;
}

// An entry that holds a name of this pattern: usable, matching, and not naming a file that
// can never be a working file.
bool HoldsPatternName(const WorkContext& context, const NamePattern& pattern,
                      const HistoryEntry& entry) {
  if (!entry.usable || !MatchesPattern(pattern, entry.name)) return false;
  const auto name = NameWith(pattern, entry.name[pattern.at]);
  return !NamesProtectedFile(context, name.data());
}

// What the working directory says about the names of the pattern, beyond the calling key's
// own history.
struct NameSurvey {
  WorkContext* context;
  const NamePattern* pattern;
  uint64_t held;   // bit k: an entry of another history holds NAME_ALPHABET[k]
  uint64_t files;  // bit k: a file of that name exists
  // The other history holding the most names, and its oldest entry of the pattern.
  char donor[WORK_NAME_SIZE];
  int16_t donorCount;
  int16_t donorSequence;
  char donorCharacter;
  int16_t status;
};

bool NameOrderBefore(const char* left, const char* right) {
  for (uint32_t i = 0; i < WORK_NAME_SIZE; ++i) {
    const char a = LowerAscii(left[i]);
    const char b = LowerAscii(right[i]);
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    if (a == '\0') return false;
  }
  return false;
}

bool IsOtherHistory(const WorkContext& context, const char* name) {
  return FitsNameField(name) && IsHistoryFileName(name) &&
         !NamesEqualIgnoringCase(name, context.historyFileName);
}

void SurveyHistory(NameSurvey& survey, const char* historyName,
                   std::span<const HistoryEntry> entries) {
  int16_t count = 0;
  const HistoryEntry* oldest = nullptr;
  for (const HistoryEntry& entry : entries) {
    if (!HoldsPatternName(*survey.context, *survey.pattern, entry)) continue;
    survey.held |= Bit(AlphabetIndex(entry.name[survey.pattern->at]));
    ++count;
    if (oldest == nullptr || entry.sequence < oldest->sequence) oldest = &entry;
  }
  if (count == 0) return;
  if (count > survey.donorCount ||
      (count == survey.donorCount && NameOrderBefore(historyName, survey.donor))) {
    StrCopy(survey.donor, WORK_NAME_SIZE, historyName);
    survey.donorCount = count;
    survey.donorSequence = oldest->sequence;
    survey.donorCharacter = oldest->name[survey.pattern->at];
  }
}

bool SurveyFile(const char* name, void* opaque) {
  NameSurvey& survey = *static_cast<NameSurvey*>(opaque);
  const NamePattern& pattern = *survey.pattern;
  if (FitsNameField(name) && strnlen(name, WORK_NAME_SIZE) == pattern.length &&
      MatchesPattern(pattern, name)) {
    survey.files |= Bit(AlphabetIndex(name[pattern.at]));
  }
  // (A base table file name ending in ".ini" gives names that can be histories too.)
  if (!IsOtherHistory(*survey.context, name)) return true;
  HistoryRead history;
  survey.status = ReadOtherHistory(survey.context->workingDirectory, name, history);
  if (survey.status == CAL_OK) SurveyHistory(survey, name, history.entries);
  ReleaseHistoryRead(history);
  return survey.status == CAL_OK;
}

// The second pass of a take-over: every other history that names the working name (or is
// the one that gave it up) is rewritten without those entries.
struct NameRelease {
  WorkContext* context;
  int16_t status;
};

bool ReleaseInFile(const char* name, void* opaque) {
  NameRelease& release = *static_cast<NameRelease*>(opaque);
  WorkContext& context = *release.context;
  if (!IsOtherHistory(context, name)) return true;
  HistoryRead history;
  release.status = ReadOtherHistory(context.workingDirectory, name, history);
  bool changed = false;
  const bool donor = NamesEqualIgnoringCase(name, context.takeOver.donor);
  for (HistoryEntry& entry : history.entries) {
    if (!entry.usable || entry.sequence == SEQUENCE_GIVEN_UP) continue;
    if (NamesEqualIgnoringCase(entry.name, context.workingName) ||
        (donor && entry.sequence == context.takeOver.donorSequence)) {
      entry.sequence = SEQUENCE_GIVEN_UP;
      changed = true;
    }
  }
  if (release.status == CAL_OK && changed) {
    release.status = RewriteOtherHistory(context.workingDirectory, name, history.entries);
  }
  ReleaseHistoryRead(history);
  return release.status == CAL_OK;
}

}  // namespace

bool HistoryIsBaseTableFile(const WorkContext& context) {
  return NamesEqualIgnoringCase(context.historyFileName, BaseTableName(context.nameBlock)) &&
         SameDirectory(context.baseDirectory, context.workingDirectory);
}

bool NamesProtectedFile(const WorkContext& context, const char* name) {
  if (NamesEqualIgnoringCase(name, context.historyFileName) || IsHistoryFileName(name)) {
    return true;
  }
  return NamesEqualIgnoringCase(name, BaseTableName(context.nameBlock)) &&
         SameDirectory(context.baseDirectory, context.workingDirectory);
}

int16_t CollectCandidates(WorkContext& context, std::span<HistoryEntry*, MAX_CANDIDATES> candidates,
                          int32_t variablePosition, uint32_t nameLength) {
  const char* base = BaseTableName(context.nameBlock);
  int16_t count = 0;
  for (HistoryEntry& entry : HistoryEntries(context)) {
    if (!entry.usable) continue;  // blocks nothing
    bool matches = true;
    for (uint32_t i = 0; i < nameLength && matches; ++i) {
      if (static_cast<int32_t>(i) == variablePosition) continue;
      matches = LowerAscii(entry.name[i]) == LowerAscii(base[i]);
    }
    if (!matches) continue;
    candidates[static_cast<size_t>(count)] = &entry;
    if (++count == MAX_CANDIDATES) break;
  }
  return count;
}

void ChooseOldest(std::span<HistoryEntry*> candidates, int32_t variablePosition, char& character) {
  HistoryEntry* oldest = nullptr;
  for (HistoryEntry* candidate : candidates) {
    if (oldest == nullptr || candidate->sequence < oldest->sequence) oldest = candidate;
  }
  if (oldest == nullptr) return;
  oldest->sequence = SEQUENCE_GIVEN_UP;
  character = oldest->name[variablePosition];
}

int16_t MakeWorkingName(WorkContext& context, int16_t state) {
  context.takeOver = TakeOver{};
  const char* base = BaseTableName(context.nameBlock);
  NamePattern pattern{};
  for (uint32_t i = 0; i < WORK_NAME_SIZE; ++i) {
    pattern.name[i] = LowerAscii(base[i]);
    if (base[i] == '\0') break;
  }
  pattern.length = static_cast<uint32_t>(strnlen(base, WORK_NAME_SIZE));
  pattern.at = VariablePosition(base);
  if (pattern.at < 0) return CALERR_FILE;  // refused by the flow before
  const auto at = static_cast<size_t>(pattern.at);

  // The calling key's own entries: in state 2 its history counts as absent.
  std::array<HistoryEntry*, MAX_CANDIDATES> candidates{};
  int16_t candidateCount = 0;
  if (state == STATE_NO_ENTRY) {
    candidateCount = CollectCandidates(context, candidates, pattern.at, pattern.length);
  }
  const std::span<HistoryEntry*> own(candidates.data(), static_cast<size_t>(candidateCount));
  uint64_t ownHeld = 0;
  for (const HistoryEntry* candidate : own) ownHeld |= Bit(AlphabetIndex(candidate->name[at]));

  NameSurvey survey{&context, &pattern, 0, 0, {}, 0, 0, '\0', CAL_OK};
  if (FileListDirectory(context.workingDirectory, SurveyFile, &survey) != CAL_OK) {
    return CALERR_FILE;
  }
  if (survey.status != CAL_OK) return survey.status == CALERR_MEMORY ? CALERR_MEMORY : CALERR_FILE;

  // A name no entry holds: one without a file first, else an orphan to replace.
  uint32_t orphan = 0;
  for (uint32_t k = FIRST_NAME_CHARACTER; k < NAME_COUNT; ++k) {
    if (((ownHeld | survey.held) & Bit(k)) != 0) continue;
    const auto name = NameWith(pattern, NAME_ALPHABET[k]);
    if (NamesProtectedFile(context, name.data())) continue;
    if ((survey.files & Bit(k)) == 0) {
      StrCopy(context.workingName, WORK_NAME_SIZE, name.data());
      return CAL_OK;
    }
    if (orphan == 0) orphan = k;
  }
  if (orphan != 0) {
    StrCopy(context.workingName, WORK_NAME_SIZE, NameWith(pattern, NAME_ALPHABET[orphan]).data());
    return CAL_OK;
  }

  // Every name is held: the history holding the most gives up its oldest.
  std::array<HistoryEntry*, MAX_CANDIDATES> eligible{};
  size_t eligibleCount = 0;
  for (HistoryEntry* candidate : own) {
    if (HoldsPatternName(context, pattern, *candidate)) eligible[eligibleCount++] = candidate;
  }
  char character = '\0';
  if (eligibleCount > 0 && static_cast<int16_t>(eligibleCount) >= survey.donorCount) {
    ChooseOldest(std::span(eligible.data(), eligibleCount), pattern.at, character);
  } else if (survey.donorCount > 0) {
    character = survey.donorCharacter;
    StrCopy(context.takeOver.donor, WORK_NAME_SIZE, survey.donor);
    context.takeOver.donorSequence = survey.donorSequence;
  } else {
    return CALERR_FILE;  // nothing holds a name that could be freed
  }
  StrCopy(context.workingName, WORK_NAME_SIZE, NameWith(pattern, character).data());
  // No entry but the new one may name the file taken over.
  for (HistoryEntry& entry : HistoryEntries(context)) {
    if (NamesEqualIgnoringCase(entry.name, context.workingName)) entry.sequence = SEQUENCE_GIVEN_UP;
  }
  context.takeOver.fromOtherHistories =
      context.takeOver.donor[0] != '\0' || (survey.held & Bit(AlphabetIndex(character))) != 0;
  return CAL_OK;
}

int16_t ReleaseTakenName(WorkContext& context) {
  if (!context.takeOver.fromOtherHistories) return CAL_OK;
  NameRelease release{&context, CAL_OK};
  if (FileListDirectory(context.workingDirectory, ReleaseInFile, &release) != CAL_OK) {
    return CALERR_FILE;
  }
  if (release.status != CAL_OK)
    return release.status == CALERR_MEMORY ? CALERR_MEMORY : CALERR_FILE;
  return CAL_OK;
}

}  // namespace cal
