// The history file's text: lines, fields, numbers and names as read, and lines as written.
//
// The history file (the five stem bytes of the name block, the history key padded to three
// digits, ".ini") lives in the working directory and holds one line per calibration:
// "key,identity1,identity2,identity3,name" ended by CR LF. Nothing here touches a file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "work_context.h"

namespace cal {

// ---- Limits and results -----------------------------------------------------------------------

inline constexpr int16_t MAX_HISTORY_LINES = 128;
inline constexpr int16_t MAX_CANDIDATES = 128;
inline constexpr int16_t HISTORY_FIELD_COUNT = 5;
// Positions in the history text are signed 16-bit: bytes beyond are never read.
inline constexpr uint32_t HISTORY_TEXT_LIMIT = 32767;
inline constexpr uint32_t HISTORY_LINE_SIZE = 128;  // the longest line has 61 bytes
inline constexpr uint32_t DECIMAL_SIZE = 11;        // ten digits and a NUL

// ParseHistory, ParseHistoryLine, SplitFields and ParseDecimal: a line that cannot be read.
inline constexpr int16_t HISTORY_MALFORMED = -1;
// The sequence number of an entry that gave up its name; dropped at the next rewrite.
inline constexpr int16_t SEQUENCE_GIVEN_UP = -1;

// Working names take the varying character from here, from "1" to "z".
inline constexpr std::string_view NAME_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr uint32_t FIRST_NAME_CHARACTER = 1;

// Appended to a file name while its new content is written.
inline constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// ---- Records ----------------------------------------------------------------------------------

struct HistoryEntry {
  int16_t sequence;  // place among the lines read, from 1; SEQUENCE_GIVEN_UP once given up
  int16_t historyKey;
  int32_t identity1;
  int32_t identity2;
  int32_t identity3;
  char name[WORK_NAME_SIZE];  // NUL-terminated
  // The name can be a working file of this history (ParseHistoryLine: a plain file name; the
  // reader of a work context also refuses the base table file and history files). An
  // unusable entry never matches a request, holds no name and is dropped at a rewrite.
  bool usable;
};

struct HistoryLine {
  char* start;
  uint16_t length;
};

struct LineList {
  int16_t count;
  std::array<HistoryLine, MAX_HISTORY_LINES> lines;
  // Bytes an append would land behind without their being read as lines: an unterminated
  // last line, a NUL byte, or text past HISTORY_TEXT_LIMIT. Not set when the walk stopped
  // at the 128th line.
  bool tailUnread;
};

// ---- Names ------------------------------------------------------------------------------------

char LowerAscii(char c);

// A name that can be used as a file of the working directory itself: 1 to 15 bytes before a
// NUL within the first 16, no path separator ("/", "\", ":"), neither "." nor "..", and no
// ".." inside.
bool IsPlainFileName(const char* name, uint32_t capacity);
// A name that a history line gives back as written: no comma, CR or LF (they end a field or
// a line) and no blank at either end (reading trims blanks).
bool ReadsBackFromHistory(const char* name);

// The history file name for a stem of five bytes and a key: CAL_OK, or CALERR_UNSUPPORTED
// for a negative key or a stem that does not give a plain file name.
int16_t MakeHistoryFileName(const uint8_t* stem, int16_t historyKey,
                            std::span<char, WORK_NAME_SIZE> name);
// Whether a file name has the form of a history file name of some stem and key: five
// bytes, three to five digits, ".ini" in any case.
bool IsHistoryFileName(const char* name);

// The index of the character before the last dot of a base table file name, or -1 when the
// name has no NUL within 16 bytes or no dot after its first character.
int32_t VariablePosition(const char* baseName);

// name with TEMPORARY_SUFFIX appended; the result always fits a file name field.
void MakeTemporaryName(const char* name, std::span<char, FILE_NAME_SIZE> temporary);

// Compares two names of at most 16 bytes, "A"-"Z" counted as "a"-"z".
bool NamesEqualIgnoringCase(const char* left, const char* right);

// ---- Reading ----------------------------------------------------------------------------------

// CR, LF and NUL end a line; empty lines are skipped; at most 128 lines; a NUL ends the
// text; an unterminated last line is not recorded. Line ends are overwritten with NULs.
void SplitLines(char* text, uint32_t length, LineList& lines);
// The line must be followed by a NUL, as SplitLines leaves it. HISTORY_MALFORMED when a
// fifth comma is met; commas become NULs and every field is trimmed.
int16_t SplitFields(char* start, uint16_t length, std::span<char*, HISTORY_FIELD_COUNT> fields,
                    int16_t& count);
// Skips leading blanks (0x20 only), overwrites trailing ones with NULs.
char* TrimBlanks(char* field);
// Digits accumulate modulo 2^32; a "-" before any other non-digit gives -1; an empty field
// gives 0; any other character is HISTORY_MALFORMED and nothing is stored.
int16_t ParseDecimal(const char* field, int32_t& value);
// Five fields, four numbers: 0, or HISTORY_MALFORMED. Only the field count and the numbers
// make a line malformed; a name that cannot be a file of the working directory (empty, a
// path, too long) leaves the entry unusable.
int16_t ParseHistoryLine(char* start, uint16_t length, HistoryEntry& entry);
// Every line into the entry of the same index, sequence numbers from 1: CAL_OK, or
// HISTORY_MALFORMED at the first malformed line.
int16_t ParseHistoryLines(const LineList& lines, std::span<HistoryEntry> entries);

// ---- Writing ----------------------------------------------------------------------------------

// Digits of value without leading zeros, then a NUL; the number of digits.
int16_t FormatDecimal(std::span<char, DECIMAL_SIZE> buffer, uint32_t value);
// "key,identity1,identity2,identity3,name" and CR LF, every number as its unsigned 32-bit
// pattern. The buffer is zero-filled first. The line's length, or 0 when it does not fit.
uint32_t FormatHistoryLine(std::span<char> buffer, int16_t historyKey, int32_t identity1,
                           int32_t identity2, int32_t identity3, const char* name);

}  // namespace cal
