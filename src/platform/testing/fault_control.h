// Control of the fault-injecting test backend (mpx_platform_test).
//
// The test backend serves heap, clock, locale and printers from memory, and files from the
// real file system or (UseMemoryDisk) from memory, and can fail any single operation. Every setting
// lasts until Reset(). Tests call Reset() first. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace plat::testing {

void Reset();

// ---- Heap ----------------------------------------------------------------------------------
// Blocks asked for without zeroFill come filled with 0xCD, so code that reads memory it never
// wrote sees garbage. Freeing a pointer the heap never handed out (or freeing twice) aborts.
// Fail the nth allocation from now (1-based); 0 never fails.
void FailAllocation(uint32_t nth);
uint32_t AllocationCount();  // allocations attempted since Reset()
uint32_t LiveBlocks();       // allocated and not yet freed

// ---- Clock and locale ---------------------------------------------------------------------
// The clock stands still at the time set; after Reset() it is Friday 2002-02-08 09:05:03.000.
void SetClock(const LocalTime& time);
void SetLocaleCountry(const char* code);  // the text GetLocaleCountry answers (default "1")
void FailLocale(bool fail);               // every GetLocaleCountry call answers 0
// Only the nth GetLocaleCountry call from now (1-based) answers 0; 0 clears.
void FailLocaleCall(uint32_t nth);
uint32_t LocaleCallCount();  // GetLocaleCountry calls since Reset()

// ---- Printers ------------------------------------------------------------------------------
// Printer names match exactly; value names ignore ASCII case, as registry names do. The
// value functions add the printer when it is not there yet. Handles stay valid until closed
// or Reset(); a closed handle is never handed out again, so it answers 6.
void AddPrinter(const std::u16string& name);
// A value of any length (type REG_BINARY, 3); a value longer than the buffer answers "more
// data" (234) with the length needed, a shorter one succeeds with its own length.
void SetPrinterValue(const std::u16string& printer, const std::u16string& valueName,
                     const std::string& bytes);
// A REG_DWORD value, stored little-endian.
void SetPrinterDword(const std::u16string& printer, const std::u16string& valueName,
                     uint32_t value);
void RemovePrinterValue(const std::u16string& printer, const std::u16string& valueName);
void FailPrinterOpen(bool fail);
// Every PrinterGetData on a valid handle answers errorCode (say 5, access denied); 0 clears.
void FailPrinterRead(uint32_t errorCode);
uint32_t OpenPrinterHandles();  // opened and not yet closed
uint32_t PrinterOpenCount();    // PrinterOpen calls since Reset(), failed ones included
uint32_t PrinterReadCount();    // PrinterGetData calls since Reset()

// ---- Files -----------------------------------------------------------------------------------
enum class FileOp : uint8_t {
  Open,    // FileOpen with OpenExisting
  Create,  // FileOpen with CreateNew
  Close,
  Read,       // the call fails
  ShortRead,  // the call succeeds but moves one byte less than asked
  Write,
  Seek,
  Size,
  Flush,
  Delete,
  Replace,
  DirectoryFlush,
  List,  // DirectoryList
  Any    // counts every file operation above
};
// Fail the nth operation of the kind from now (1-based); 0 clears. A ShortRead fault counts
// reads. A failed operation does not reach the file system, except that a failed Close
// still closes the file, so nothing leaks.
void FailFileOp(FileOp op, uint32_t nth);
uint32_t FileOpCount(FileOp op);  // operations of the kind since Reset()
// End the process with _exit(77) just before the nth file operation of any kind: a crash
// in the middle of a calibration, for crash-consistency tests run in a child process.
void CrashAtFileOp(uint32_t nth);

// ---- The memory disk and power cuts --------------------------------------------------------
// From UseMemoryDisk() until Reset(), the file functions work on files held in memory (same
// faults, counts and crashes as above), with a model of what a disk keeps over a power cut:
// for each file the content the process sees beside its content as of its last FileFlush,
// and the writes made since; for each directory its names beside those as of its last
// DirectoryFlush, and the creations, deletions and renames made since, in order. A file
// still open after its deletion stays readable through its handle, as on POSIX.
void UseMemoryDisk();
bool UsingMemoryDisk();

// Direct access to the files of the backend in use (the memory disk, or the real file
// system), never counted or failed; on the memory disk what they write is durable at once.
// A directory of the memory disk exists once made or once a file is put in it.
void MakeDirectory(const std::u16string& directory);
void PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes);
bool GetFile(const std::u16string& path, std::vector<uint8_t>* bytes);
bool RemoveFile(const std::u16string& path);
// The 8-bit names of the files of a directory, in name order.
std::vector<std::string> ListFiles(const std::u16string& directory);

// The power fails just before the nth file operation from now (memory disk only): that
// operation and every later one fail without any effect, until PowerCut.
void PowerFailsAtFileOp(uint32_t nth);
bool PowerFailed();

// What of the unflushed data reaches the disk when the power fails.
enum class DataKept : uint8_t {
  Flushed,   // only what was flushed
  All,       // every write (the data was early; only names may be late)
  Some,      // any subset of the writes since the last flush, picked by the seed
  TornLast,  // every write, the last one of each file torn at a sector boundary
};
struct PowerCutOutcome {
  // The first n creations, deletions and renames since each directory's last flush reach
  // the disk, as a journal keeps them (0: only the flushed names). A rename may reach the
  // disk before the data of the file renamed (with DataKept::Flushed).
  uint32_t directoryOpsKept = 0;
  DataKept data = DataKept::Flushed;
  uint32_t seed = 0;
};
// The most creations, deletions and renames any directory has made since its last flush.
uint32_t UnflushedDirectoryOps();
// The machine restarts: the disk keeps what the outcome lets through, every handle is gone
// and the file functions work again (now, also when the power had not failed before).
void PowerCut(const PowerCutOutcome& outcome);

// Whether a sweep over failure points 1..total visits point nth. Every point, unless the
// environment sets MPX_SWEEP_STRIDE to n > 1 (the valgrind run does, where each point costs
// some fifty times as much): then every nth point from the first, and always the last.
bool SweepVisits(uint32_t nth, uint32_t total);

}  // namespace plat::testing
