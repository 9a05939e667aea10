// The fault-injecting test backend: heap, clock, locale and printers in memory, files on
// the real file system through the native file code or on the memory disk, and any single
// operation made to fail.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "../posix/posix_shared.h"
#include "platform.h"
#include "testing/fault_control.h"
#include "testing/memory_disk.h"

// Files go through the native file calls, with the native separator.
#if defined(_WIN32)
#include "../win32/win32_calls.h"
namespace plat {
namespace native = win32;
constexpr char16_t kNativeSeparator = u'\\';
}  // namespace plat
#else
namespace plat {
namespace native = posix;
// PathSeparator answers this, so tests see the separator of the platform they were built for.
constexpr char16_t kNativeSeparator = u'/';
}  // namespace plat
#endif

namespace plat {
namespace {

// The file calls the backend passes its operations to: native or memory disk.
struct FileCalls {
  // One table per file system; each file function below first counts and faults its operation,
  // then calls through whichever table s.files points at.
  FileHandle (*open)(const char16_t*, FileAccess, FileDisposition);
  bool (*close)(FileHandle);
  bool (*read)(FileHandle, void*, uint32_t, uint32_t*);
  bool (*write)(FileHandle, const void*, uint32_t, uint32_t*);
  uint32_t (*seek)(FileHandle, int32_t);
  uint32_t (*size)(FileHandle);
  bool (*flush)(FileHandle);
  bool (*remove)(const char16_t*);
  bool (*replace)(const char16_t*, const char16_t*);
  bool (*flushDirectory)(const char16_t*);
  bool (*list)(const char16_t*, FileNameVisitor, void*);
};
// Both tables are static constants, so the pointer State keeps and the reference Files returns
// stay valid after the lock is dropped.
constexpr FileCalls kNativeFiles{
    &native::FileOpen,    &native::FileClose,      &native::FileRead,     &native::FileWrite,
    &native::FileSeek,    &native::FileGetSize,    &native::FileFlush,    &native::FileDelete,
    &native::FileReplace, &native::DirectoryFlush, &native::DirectoryList};
constexpr FileCalls kMemoryFiles{
    &memdisk::FileOpen,    &memdisk::FileClose,      &memdisk::FileRead,     &memdisk::FileWrite,
    &memdisk::FileSeek,    &memdisk::FileGetSize,    &memdisk::FileFlush,    &memdisk::FileDelete,
    &memdisk::FileReplace, &memdisk::DirectoryFlush, &memdisk::DirectoryList};

// The time GetLocalTime answers until SetClock; Reset puts it back.
constexpr LocalTime kDefaultClock{2002, 2, 5, 8, 9, 5, 3, 0};
// Fills blocks asked for without zeroFill, so a read of memory never written sees this pattern
// rather than zeros.
constexpr uint8_t kUninitialisedByte = 0xCD;
// The type tag SetPrinterValue stores; SetPrinterDword stores kRegDword instead.
constexpr uint32_t kRegBinary = 3;
// The exit status CountFileOp ends the process with at the point CrashAtFileOp set.
constexpr int kCrashExitCode = 77;
// Handles are tokens, never addresses, so a closed handle is never valid again.
constexpr uintptr_t kFirstPrinterHandle = 0x7E570000;
// Reset never rewinds nextHandle, so tokens keep rising across tests and a handle from an earlier
// test finds no entry in handles.
constexpr uintptr_t kPrinterHandleStep = 0x10;

// One counter and one fail point per FileOp, Any included, since Any is the last enumerator.
constexpr size_t kFileOpKinds = static_cast<size_t>(testing::FileOp::Any) + 1;

// A stored printer value: its type tag and raw bytes, which PrinterGetData hands back as they are.
struct PrinterValue {
  uint32_t type = 0;
  std::string bytes;
};

// Registry value names ignore ASCII case.
struct ValueNameLess {
  // Folds only A..Z, so every other unit compares by its code value.
  static char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }
  // Compares folded units in turn, and when one name is a prefix of the other the shorter comes
  // first. Example: "Abc" against "aBD" folds to "abc" and "abd" and is less at the third unit;
  // "Name" and "NAME" are equal, so they share one map entry, which keeps the spelling it was
  // first stored under.
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char16_t x = Fold(a[i]);
      const char16_t y = Fold(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
using PrinterValues = std::map<std::u16string, PrinterValue, ValueNameLess>;

// All backend state behind one mutex; each access to its fields below happens with lock held.
struct State {
  std::mutex lock;

  // Heap: live blocks and the Reset() generation they were handed out in.
  uint64_t generation = 0;
  // Maps each block handed out to the generation it was allocated in, so HeapFree can spot
  // pointers it never gave and tell blocks of earlier tests from current ones.
  std::unordered_map<void*, uint64_t> blocks;
  uint32_t allocations = 0;
  uint32_t liveBlocks = 0;
  // Absolute attempt number to fail, from FromNow, with 0 for never; it is cleared once it fires,
  // so only one allocation fails.
  uint32_t failAllocationAt = 0;

  LocalTime clock = kDefaultClock;

  std::string country = "1";
  bool failLocale = false;
  uint32_t localeCalls = 0;
  // Same scheme as failAllocationAt, over localeCalls.
  uint32_t failLocaleAt = 0;

  // Printer name to its values; a printer exists once added or once a value is set for it.
  std::map<std::u16string, PrinterValues> printers;
  // Open tokens to the printer each was opened on; OpenPrinterHandles answers its size.
  std::map<uintptr_t, std::u16string> handles;
  uintptr_t nextHandle = kFirstPrinterHandle;
  bool failPrinterOpen = false;
  // While nonzero, the code every read on a valid handle answers.
  uint32_t printerReadError = 0;
  uint32_t printerOpens = 0;
  uint32_t printerReads = 0;

  // Counts per FileOp since Reset; the Any slot counts every operation, and no call counts into
  // the ShortRead slot, since short reads count as reads.
  std::array<uint32_t, kFileOpKinds> fileOps{};
  // Absolute counts at which the next fault of each kind falls, 0 for none; the ShortRead slot is
  // compared with the read count.
  std::array<uint32_t, kFileOpKinds> failFileAt{};
  uint32_t crashAt = 0;
  // The file table in use; only UseMemoryDisk and Reset change it.
  const FileCalls* files = &kNativeFiles;
  uint32_t powerFailsAt = 0;
  // Set once the Any count reaches powerFailsAt; from then each file operation answers NoPower
  // until PowerCut or Reset clears it.
  bool powerFailed = false;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe, and
// every caller shares the one instance.
State& Shared() {
  static State state;
  return state;
}

// The absolute count at which "the nth from now" falls; 0 stays "never".
uint32_t FromNow(uint32_t current, uint32_t nth) { return nth == 0 ? 0 : current + nth; }

// The enumerator as an array slot; FailFileOp and FileOpCount check it against kFileOpKinds before
// using it.
size_t Index(testing::FileOp op) { return static_cast<size_t>(op); }

// Fail: the operation fails. NoPower: it fails and has no effect at all, not even a close.
enum class Fault : uint8_t { None, Fail, Short, NoPower };

// Reads the table pointer under the lock and returns after dropping it; the table is a constant,
// so the reference stays good even if the pointer is swapped meanwhile.
const FileCalls& Files() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return *s.files;
}

// Counts one file operation and tells whether it is to fail; ends the process first when
// this is the operation the crash was set for.
Fault CountFileOp(testing::FileOp op) {
  using testing::FileOp;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // The Any count rises first, for every call and even after the power has failed, so crash and
  // power points are counted over all kinds alike.
  const uint32_t any = ++s.fileOps[Index(FileOp::Any)];
  // _Exit skips destructors and atexit handlers, so the process ends without the cleanup a normal
  // exit runs.
  if (s.crashAt != 0 && any == s.crashAt) std::_Exit(kCrashExitCode);
  if (s.powerFailsAt != 0 && any == s.powerFailsAt) s.powerFailed = true;
  // Once the power has failed the kind's own count stops rising, so FileOpCount for a kind counts
  // only operations made with power.
  if (s.powerFailed) return Fault::NoPower;
  const uint32_t own = ++s.fileOps[Index(op)];
  Fault fault = Fault::None;
  uint32_t& anyAt = s.failFileAt[Index(FileOp::Any)];
  // Both the Any point and the kind's point are checked, and each one that fires is cleared, so
  // either can fail this call and neither fires again.
  if (anyAt != 0 && any == anyAt) {
    anyAt = 0;
    fault = Fault::Fail;
  }
  uint32_t& ownAt = s.failFileAt[Index(op)];
  if (ownAt != 0 && own == ownAt) {
    ownAt = 0;
    fault = Fault::Fail;
  }
  // A short read only lands on a read that would otherwise succeed; if the same read also hits a
  // fail point it fails, and the short point is spent all the same.
  if (op == FileOp::Read) {
    uint32_t& shortAt = s.failFileAt[Index(FileOp::ShortRead)];
    if (shortAt != 0 && own == shortAt) {
      shortAt = 0;
      if (fault == Fault::None) fault = Fault::Short;
    }
  }
  return fault;
}

}  // namespace

// ---- Heap ---------------------------------------------------------------------------------

void* HeapAlloc(uint32_t size, bool zeroFill) {
  State& s = Shared();
  {
    std::lock_guard guard(s.lock);
    // The attempt counts even when it is the one made to fail, so AllocationCount includes
    // failures; the lock is then dropped around malloc and memset.
    ++s.allocations;
    if (s.failAllocationAt != 0 && s.allocations == s.failAllocationAt) {
      s.failAllocationAt = 0;
      return nullptr;
    }
  }
  // Size 0 still gets one byte, so every success is a distinct pointer that HeapFree can find in
  // blocks.
  const size_t bytes = size == 0 ? 1 : size;
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, zeroFill ? 0 : kUninitialisedByte, bytes);
  std::lock_guard guard(s.lock);
  // Tagged with the current generation; LiveBlocks counts a block only while that tag matches.
  s.blocks[block] = s.generation;
  ++s.liveBlocks;
  return block;
}

void HeapFree(void* block) {
  // A null pointer is ignored and counts as nothing.
  if (block == nullptr) return;
  State& s = Shared();
  {
    std::lock_guard guard(s.lock);
    const auto found = s.blocks.find(block);
    // An address not in blocks, whether from elsewhere or already freed, is reported and aborts
    // the test run.
    if (found == s.blocks.end()) {
      std::fprintf(stderr, "test heap: HeapFree of %p, which is not a live block\n", block);
      std::abort();
    }
    // Blocks from before the last Reset were never counted in the zeroed liveBlocks, so only
    // current ones lower it.
    if (found->second == s.generation) --s.liveBlocks;
    s.blocks.erase(found);
  }
  // Freed only after its entry is gone and the lock is dropped.
  std::free(block);
}

// ---- Printers -------------------------------------------------------------------------------

bool PrinterOpen(const char16_t* name, void** handle) {
  // The out handle is cleared before any check, so every failure leaves it null.
  if (handle != nullptr) *handle = nullptr;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Counted before the checks, so PrinterOpenCount includes refused opens.
  ++s.printerOpens;
  if (handle == nullptr || name == nullptr || s.failPrinterOpen) return false;
  const std::u16string printer(name);
  // Only printers added or given a value can open, and the name must match exactly.
  if (s.printers.find(printer) == s.printers.end()) return false;
  // The token itself is the handle; each value is handed out once.
  const uintptr_t token = s.nextHandle;
  s.nextHandle += kPrinterHandleStep;
  s.handles.emplace(token, printer);
  *handle = reinterpret_cast<void*>(token);
  return true;
}

void PrinterClose(void* handle) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Erasing an unknown or already closed token does nothing.
  s.handles.erase(reinterpret_cast<uintptr_t>(handle));
}

uint32_t PrinterGetData(void* handle, const char16_t* valueName, uint32_t* type, uint8_t* data,
                        uint32_t size, uint32_t* needed) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  ++s.printerReads;
  const auto open = s.handles.find(reinterpret_cast<uintptr_t>(handle));
  // Checks run in this order: unknown handle, null name, injected error, missing value, so an
  // injected error never hides a bad handle.
  if (open == s.handles.end()) return kErrorInvalidHandle;
  if (valueName == nullptr) return kErrorInvalidParameter;
  if (s.printerReadError != 0) return s.printerReadError;
  // operator[] finds an existing entry here, because handles are only made for listed printers and
  // Reset clears both maps together.
  const PrinterValues& values = s.printers[open->second];
  const auto value = values.find(std::u16string(valueName));
  if (value == values.end()) return kErrorFileNotFound;
  const auto length = static_cast<uint32_t>(value->second.bytes.size());
  // type and needed are written before the size check, so a caller whose buffer is too small still
  // learns the length. Example: a 4-byte value with size 2 gives needed 4 and kErrorMoreData; size
  // 8 copies 4 bytes and succeeds.
  if (type != nullptr) *type = value->second.type;
  if (needed != nullptr) *needed = length;
  if (length > size) return kErrorMoreData;
  // An empty value succeeds even with a null buffer.
  if (data == nullptr && length > 0) return kErrorInvalidParameter;
  if (length > 0) std::memcpy(data, value->second.bytes.data(), length);
  return kErrorSuccess;
}

// ---- Clock and locale -----------------------------------------------------------------------

void GetLocalTime(LocalTime* time) {
  if (time == nullptr) return;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  *time = s.clock;
}

int32_t GetLocaleCountry(char* buffer, int32_t size) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Every call counts, failed ones included; failLocale fails all calls, failLocaleAt fails one
  // and is then cleared.
  ++s.localeCalls;
  if (s.failLocale) return 0;
  if (s.failLocaleAt != 0 && s.localeCalls == s.failLocaleAt) {
    s.failLocaleAt = 0;
    return 0;
  }
  // The stored text goes through the shared size protocol: with the default "1", size 0 answers 2,
  // the length with its NUL.
  return posix::CopyCountryText(s.country.c_str(), buffer, size);
}

// ---- Files ----------------------------------------------------------------------------------

FileHandle FileOpen(const char16_t* path, FileAccess access, FileDisposition disposition) {
  // Only CreateNew counts as Create; every other disposition counts and fails as Open.
  const auto op =
      disposition == FileDisposition::CreateNew ? testing::FileOp::Create : testing::FileOp::Open;
  // Any fault returns kInvalidFile before the file table is reached.
  if (CountFileOp(op) != Fault::None) return kInvalidFile;
  return Files().open(path, access, disposition);
}

bool FileClose(FileHandle file) {
  const Fault fault = CountFileOp(testing::FileOp::Close);
  // Without power nothing happens, not even the close; a plain Fail still closes the file, so the
  // handle does not stay open, and then reports failure.
  if (fault == Fault::NoPower) return false;
  const bool closed = Files().close(file);
  return fault == Fault::None && closed;
}

bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  switch (CountFileOp(testing::FileOp::Read)) {
    case Fault::Fail:
    case Fault::NoPower:
      if (done != nullptr) *done = 0;
      return false;
    case Fault::Short:
      // Asks for one byte less, and a request of 0 stays 0. Example: count 10 reads at most 9
      // bytes, and the call can still succeed.
      return Files().read(file, buffer, count == 0 ? 0 : count - 1, done);
    case Fault::None:
      break;
  }
  return Files().read(file, buffer, count, done);
}

bool FileWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  // Any fault, Fail or NoPower, reports nothing written and leaves the file untouched.
  if (CountFileOp(testing::FileOp::Write) != Fault::None) {
    if (done != nullptr) *done = 0;
    return false;
  }
  return Files().write(file, buffer, count, done);
}

// The copy goes through this backend's own reads and writes, so that each of them can fail,
// fall short or crash like any other.
bool FileCopy(FileHandle from, FileHandle to, uint32_t count, uint32_t* done) {
  // done starts at 0, so the caller gets a count even if the first read fails.
  if (done != nullptr) *done = 0;
  // Moves at most 64 KiB per step: a count of 100000 goes as 65536 and then 34464.
  std::array<uint8_t, 64 * 1024> buffer;
  uint32_t moved = 0;
  while (moved < count) {
    const uint32_t chunk = std::min<uint32_t>(count - moved, static_cast<uint32_t>(buffer.size()));
    uint32_t got = 0;
    uint32_t put = 0;
    const bool read = FileRead(from, buffer.data(), chunk, &got);
    // A read of 0 bytes writes nothing, and a failed read makes no write call, so no write is
    // counted for it.
    const bool written = read && (got == 0 || FileWrite(to, buffer.data(), got, &put));
    if (!read || !written) {
      if (done != nullptr) *done = moved;
      return false;
    }
    // put, not got, is added, so done reports what reached the target.
    moved += put;
    // A read that returns less than asked ends the loop with success, so a ShortRead fault on one
    // of these reads ends the copy the same way, short of count.
    if (got < chunk) break;  // the source ended
  }
  if (done != nullptr) *done = moved;
  return true;
}

uint32_t FileSeek(FileHandle file, int32_t offset) {
  // On a fault 0xFFFFFFFF is answered and the file table is not called.
  if (CountFileOp(testing::FileOp::Seek) != Fault::None) return 0xFFFFFFFF;
  return Files().seek(file, offset);
}

uint32_t FileGetSize(FileHandle file) {
  if (CountFileOp(testing::FileOp::Size) != Fault::None) return 0xFFFFFFFF;
  return Files().size(file);
}

bool FileFlush(FileHandle file) {
  // The && skips the real call when faulted, so a failed flush, delete, replace, directory flush
  // or list has no effect.
  return CountFileOp(testing::FileOp::Flush) == Fault::None && Files().flush(file);
}

bool FileDelete(const char16_t* path) {
  return CountFileOp(testing::FileOp::Delete) == Fault::None && Files().remove(path);
}

bool FileReplace(const char16_t* from, const char16_t* to) {
  return CountFileOp(testing::FileOp::Replace) == Fault::None && Files().replace(from, to);
}

bool DirectoryFlush(const char16_t* directory) {
  return CountFileOp(testing::FileOp::DirectoryFlush) == Fault::None &&
         Files().flushDirectory(directory);
}

bool DirectoryList(const char16_t* directory, FileNameVisitor visit, void* context) {
  return CountFileOp(testing::FileOp::List) == Fault::None &&
         Files().list(directory, visit, context);
}

int32_t AnsiToWide(const char* text, int32_t count, char16_t* out, int32_t capacity) {
  // Conversion is neither counted nor faulted.
  return native::AnsiToWide(text, count, out, capacity);
}

char16_t PathSeparator() { return kNativeSeparator; }

// ---- Control --------------------------------------------------------------------------------

namespace testing {

void Reset() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Blocks of earlier tests may still be freed later; they just no longer count as live.
  ++s.generation;
  s.allocations = 0;
  s.liveBlocks = 0;
  s.failAllocationAt = 0;
  s.clock = kDefaultClock;
  s.country = "1";
  s.failLocale = false;
  s.localeCalls = 0;
  s.failLocaleAt = 0;
  s.printers.clear();
  // Open handles are dropped, but nextHandle is left as it is.
  s.handles.clear();
  s.failPrinterOpen = false;
  s.printerReadError = 0;
  s.printerOpens = 0;
  s.printerReads = 0;
  s.fileOps.fill(0);
  s.failFileAt.fill(0);
  s.crashAt = 0;
  // Back to the real file system; memdisk::Clear then drops what the memory disk held.
  s.files = &kNativeFiles;
  s.powerFailsAt = 0;
  s.powerFailed = false;
  memdisk::Clear();
}

void FailAllocation(uint32_t nth) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Example: after 5 allocations, FailAllocation(2) sets 7, so the second allocation from now
  // fails.
  s.failAllocationAt = FromNow(s.allocations, nth);
}

uint32_t AllocationCount() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.allocations;
}

uint32_t LiveBlocks() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.liveBlocks;
}

void SetClock(const LocalTime& time) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.clock = time;
}

void SetLocaleCountry(const char* code) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // A null code is stored as empty text.
  s.country = code == nullptr ? "" : code;
}

void FailLocale(bool fail) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.failLocale = fail;
}

void FailLocaleCall(uint32_t nth) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.failLocaleAt = FromNow(s.localeCalls, nth);
}

uint32_t LocaleCallCount() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.localeCalls;
}

void AddPrinter(const std::u16string& name) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // operator[] adds an empty value map only for a new name; an existing printer keeps its values.
  s.printers[name];
}

void SetPrinterValue(const std::u16string& printer, const std::u16string& valueName,
                     const std::string& bytes) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Overwrites any value whose name matches ignoring ASCII case.
  s.printers[printer][valueName] = PrinterValue{kRegBinary, bytes};
}

void SetPrinterDword(const std::u16string& printer, const std::u16string& valueName,
                     uint32_t value) {
  std::string bytes(4, '\0');
  // Low byte first: 0x11223344 is stored as 44 33 22 11.
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.printers[printer][valueName] = PrinterValue{kRegDword, bytes};
}

void RemovePrinterValue(const std::u16string& printer, const std::u16string& valueName) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  const auto found = s.printers.find(printer);
  // An unknown printer or value is ignored.
  if (found != s.printers.end()) found->second.erase(valueName);
}

void FailPrinterOpen(bool fail) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.failPrinterOpen = fail;
}

void FailPrinterRead(uint32_t errorCode) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.printerReadError = errorCode;
}

uint32_t OpenPrinterHandles() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return static_cast<uint32_t>(s.handles.size());
}

uint32_t PrinterOpenCount() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.printerOpens;
}

uint32_t PrinterReadCount() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.printerReads;
}

void FailFileOp(FileOp op, uint32_t nth) {
  // An op outside the enum is ignored, so it never indexes past the arrays.
  if (Index(op) >= kFileOpKinds) return;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // A short read falls on the nth read.
  const FileOp counted = op == FileOp::ShortRead ? FileOp::Read : op;
  // Example: after 3 reads, FailFileOp(ShortRead, 2) makes the 5th read short.
  s.failFileAt[Index(op)] = FromNow(s.fileOps[Index(counted)], nth);
}

uint32_t FileOpCount(FileOp op) {
  if (Index(op) >= kFileOpKinds) return 0;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // ShortRead answers the read count, since its own slot is never counted.
  const FileOp counted = op == FileOp::ShortRead ? FileOp::Read : op;
  return s.fileOps[Index(counted)];
}

void CrashAtFileOp(uint32_t nth) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Counted over the Any total: after 10 operations, CrashAtFileOp(3) exits just before the 13th
  // would run.
  s.crashAt = FromNow(s.fileOps[Index(FileOp::Any)], nth);
}

void UseMemoryDisk() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.files = &kMemoryFiles;
}

// Compares table addresses, read under the lock Files takes.
bool UsingMemoryDisk() { return &Files() == &kMemoryFiles; }

namespace fs = std::filesystem;

// The real file system's form of a path: on POSIX the bytes AnsiToWide took the names from.
fs::path NativeFsPath(const std::u16string& path) {
#if defined(_WIN32)
  return fs::path(path);
#else
  // NativePath turns U+DC80..U+DCFF back into raw bytes; a null result gives an empty fs::path.
  char* native = posix::NativePath(path.c_str());
  if (native == nullptr) return {};
  fs::path result(native);
  // fs::path keeps its own copy of the text, so the buffer can be freed at once.
  std::free(native);
  return result;
#endif
}

void MakeDirectory(const std::u16string& directory) {
  if (UsingMemoryDisk()) return memdisk::MakeDirectory(directory);
  // Errors are dropped, and create_directories does not treat an existing directory as one.
  std::error_code ignored;
  fs::create_directories(NativeFsPath(directory), ignored);
}

void PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  if (UsingMemoryDisk()) return memdisk::PutFile(path, bytes, false);
  // Creates or truncates the file; errors in opening or writing are not reported.
  std::ofstream out(NativeFsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool GetFile(const std::u16string& path, std::vector<uint8_t>* bytes) {
  if (UsingMemoryDisk()) return memdisk::GetFile(path, bytes);
  std::error_code error;
  const fs::path native = NativeFsPath(path);
  // Anything but a regular file, or an error in checking, answers false and leaves bytes
  // untouched.
  if (!fs::is_regular_file(native, error)) return false;
  std::ifstream in(native, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed and not at eof, so this answers
  // false.
  return static_cast<bool>(in) || in.eof();
}

bool RemoveFile(const std::u16string& path) {
  if (UsingMemoryDisk()) return memdisk::RemoveFile(path);
  std::error_code error;
  // fs::remove answers false when nothing was there, and reports errors through error rather than
  // throwing.
  return fs::remove(NativeFsPath(path), error);
}

std::vector<std::string> ListFiles(const std::u16string& directory) {
  if (UsingMemoryDisk()) return memdisk::ListNames(directory);
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened sets error and yields no entries, so the list comes back
  // empty.
  for (const auto& entry : fs::directory_iterator(NativeFsPath(directory), error)) {
    // Only regular files are listed; on POSIX filename().string() gives the bytes of the name as
    // stored.
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  }
  // std::sort on std::string orders the names by char value.
  std::sort(names.begin(), names.end());
  return names;
}

void PowerFailsAtFileOp(uint32_t nth) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Counted over the Any total, as CrashAtFileOp is.
  s.powerFailsAt = FromNow(s.fileOps[Index(FileOp::Any)], nth);
}

bool PowerFailed() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.powerFailed;
}

uint32_t UnflushedDirectoryOps() { return memdisk::UnflushedDirectoryOps(); }

void PowerCut(const PowerCutOutcome& outcome) {
  // The memory disk settles first; the power flags are then cleared so file calls work again, also
  // when the power had never failed.
  memdisk::PowerCut(outcome);
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.powerFailsAt = 0;
  s.powerFailed = false;
}

bool SweepVisits(uint32_t nth, uint32_t total) {
  // Read from the environment once per process, on the first call.
  static const uint32_t stride = [] {
    const char* text = std::getenv("MPX_SWEEP_STRIDE");
    const long parsed = text == nullptr ? 1 : std::strtol(text, nullptr, 10);
    // A value that is unset, unparsable, at most 1, or 1000000 and above gives stride 1.
    return parsed > 1 && parsed < 1000000 ? static_cast<uint32_t>(parsed) : 1u;
  }();
  // Example: with stride 10 and total 95, the points visited are 1, 11, 21, and so on to 91, and
  // then 95.
  return stride == 1 || nth == total || (nth - 1) % stride == 0;
}

}  // namespace testing
}  // namespace plat
