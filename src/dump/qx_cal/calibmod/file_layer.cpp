/*
 * Wraps the platform layer for the calibration module: heap blocks and buffer holders, path
 * building, opening, creating, reading, writing, copying, removing and flushing files, and
 * in-place byte swapping. Each file is named by FileSetLocation, which stores a directory and an
 * 8-bit name in a FileContext; PathBuild then joins them into a heap-held UTF-16 path that lives
 * only for one call. Whole-file reads land in the context's holder with dataLength set, and
 * FileWriteData writes that holder back at writeOffset. FileReadStart, FileWriteData,
 * FileCopyWhole and FileRecreate close what they open before returning, while FileOpen and its
 * wrappers leave the handle open for the caller to close.
 */
#include "file_layer.h"

#include <cstring>

namespace cal {

// ---- Memory -----------------------------------------------------------------------------------

int16_t MemBlockAlloc(uint32_t size, MemBlock& block, void** outPointer) {
  *outPointer = nullptr;
  // The true argument asks for zero-filled memory, which PathBuild relies on for its path's
  // terminating NUL.
  block.base = plat::HeapAlloc(size, true);
  if (block.base == nullptr) return CALERR_MEMORY;
  *outPointer = block.base;
  return CAL_OK;
}

void MemBlockFree(MemBlock& block) {
  if (block.base != nullptr) plat::HeapFree(block.base);
  block.base = nullptr;
}

void MemBlockRelease(MemBlock& block, const void* inUse) {
  // inUse is the holder's data pointer, so a holder never allocated (data null) frees nothing.
  if (inUse != nullptr) MemBlockFree(block);
}

void HolderClear(BufferHolder& holder) { holder.data = nullptr; }

int16_t HolderAlloc(uint32_t size, BufferHolder& holder) {
  // Refusing here keeps a live allocation from being overwritten and lost.
  if (holder.data != nullptr) return CALERR_MEMORY;
  void* memory = nullptr;
  const int16_t status = MemBlockAlloc(size, holder.block, &memory);
  // On failure memory stays null, so data stays null and the holder still reads as unused.
  holder.data = static_cast<uint8_t*>(memory);
  return status;
}

void HolderRelease(BufferHolder& holder) { MemBlockRelease(holder.block, holder.data); }

void StrCopy(char* destination, uint32_t capacity, const char* source) {
  if (capacity == 0) return;
  uint32_t i = 0;
  // Example: capacity 4 and source "hello" copy "hel", then write the NUL at index 3.
  for (; i + 1 < capacity && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
}

// ---- Paths ------------------------------------------------------------------------------------

namespace {

// The full path of a context's file in a heap buffer: directory, separator, converted name.
// Both temporary buffers are freed by PathRelease on every exit.
struct PathBuffers {
  MemBlock path;
  MemBlock name;
};

uint32_t WideLength(const char16_t* text) {
  uint32_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

// Both frees skip empty blocks, so this works after any exit from PathBuild, even one before
// either allocation.
void PathRelease(PathBuffers& buffers) {
  MemBlockFree(buffers.path);
  MemBlockFree(buffers.name);
}

// CAL_OK with *path set, CALERR_MEMORY when the path buffers cannot be allocated, or
// CALERR_FILE (no directory, no name, or a name that does not convert). The caller calls
// PathRelease in every case.
int16_t PathBuild(const FileContext& file, PathBuffers& buffers, const char16_t** path) {
  // Resetting both blocks first lets PathRelease tell allocated from unallocated on every early
  // return.
  buffers = PathBuffers{};
  *path = nullptr;
  if (file.directory == nullptr) return CALERR_FILE;
  const uint32_t nameLength = static_cast<uint32_t>(strnlen(file.name, FILE_NAME_SIZE));
  // An empty or unterminated name would name the directory itself, or something unknown.
  if (nameLength == 0 || nameLength >= FILE_NAME_SIZE) return CALERR_FILE;
  const uint32_t directoryLength = WideLength(file.directory);
  // Keeps pathUnits * 2 within 32 bits: directory, separator, name and NUL must fit in UINT32_MAX
  // bytes as UTF-16.
  if (directoryLength > (UINT32_MAX / 2) - nameLength - 2) return CALERR_FILE;

  void* pathMemory = nullptr;
  // Units for directory, separator, name and a terminating NUL; a 10-unit directory and an 8-byte
  // name need 20 units, 40 bytes. The NUL is never written: the zero-filled allocation already
  // holds it, and it also ends the path when the name converts to fewer units.
  const uint32_t pathUnits = directoryLength + nameLength + 2;
  if (MemBlockAlloc(pathUnits * 2, buffers.path, &pathMemory) != CAL_OK) return CALERR_MEMORY;
  auto* full = static_cast<char16_t*>(pathMemory);
  std::memcpy(full, file.directory, directoryLength * sizeof(char16_t));
  full[directoryLength] = plat::PathSeparator();

  void* nameMemory = nullptr;
  if (MemBlockAlloc((nameLength + 1) * 2, buffers.name, &nameMemory) != CAL_OK) {
    return CALERR_MEMORY;
  }
  auto* wideName = static_cast<char16_t*>(nameMemory);
  // The source length leaves out the name's NUL, so only its characters are converted; the
  // destination holds exactly nameLength units.
  const int32_t converted = plat::AnsiToWide(file.name, static_cast<int32_t>(nameLength), wideName,
                                             static_cast<int32_t>(nameLength));
  // A conversion that fails or reports more units than the buffer holds is refused instead of
  // copied.
  if (converted <= 0 || static_cast<uint32_t>(converted) > nameLength) return CALERR_FILE;
  std::memcpy(full + directoryLength + 1, wideName,
              static_cast<uint32_t>(converted) * sizeof(char16_t));
  *path = full;
  return CAL_OK;
}

}  // namespace

// ---- Files ------------------------------------------------------------------------------------

void FileSetLocation(FileContext& file, const char16_t* directory, const char* name) {
  if (directory != nullptr) file.directory = directory;
  // strnlen stops at FILE_NAME_SIZE, so a name of 32 or more bytes is detected without reading
  // past that point.
  if (strnlen(name, FILE_NAME_SIZE) >= FILE_NAME_SIZE) {
    file.name[0] = '\0';  // does not fit: the next open fails
    return;
  }
  StrCopy(file.name, FILE_NAME_SIZE, name);
}

int16_t FileOpen(FileContext& file, int16_t mode) {
  plat::FileAccess access;
  // Any other mode is refused before a path is built or memory is allocated.
  if (mode == FILE_MODE_READ) {
    access = plat::FileAccess::Read;
  } else if (mode == FILE_MODE_READ_WRITE) {
    access = plat::FileAccess::ReadWrite;
  } else {
    return CALERR_FILE;
  }
  PathBuffers buffers;
  const char16_t* path = nullptr;
  int16_t status = PathBuild(file, buffers, &path);
  if (status == CAL_OK) {
    file.handle = plat::FileOpen(path, access, plat::FileDisposition::OpenExisting);
    // The invalid handle stays in file.handle, where FileClose recognises and skips it.
    if (file.handle == plat::kInvalidFile) status = CALERR_FILE;
  }
  PathRelease(buffers);
  return status;
}

int16_t FileRecreate(FileContext& file) {
  PathBuffers buffers;
  const char16_t* path = nullptr;
  int16_t status = PathBuild(file, buffers, &path);
  if (status == CAL_OK) {
    // A file that opens for writing is ours to replace; one that does not (read-only) is
    // left alone, and creating it new then fails because it exists.
    file.handle =
        plat::FileOpen(path, plat::FileAccess::Write, plat::FileDisposition::OpenExisting);
    if (file.handle != plat::kInvalidFile) {
      FileClose(file);
      if (!plat::FileDelete(path)) status = CALERR_FILE;
    }
  }
  if (status == CAL_OK) {
    // CreateNew fails when the name still exists, which is how a read-only file left in place
    // above is refused.
    file.handle = plat::FileOpen(path, plat::FileAccess::Write, plat::FileDisposition::CreateNew);
    if (file.handle == plat::kInvalidFile) {
      status = CALERR_FILE;
    } else {
      // Only the new empty file is wanted; the handle is closed at once, and callers reopen the
      // file when they need it.
      FileClose(file);
    }
  }
  PathRelease(buffers);
  return status;
}

int16_t FileOpenIn(FileContext& file, const char16_t* directory, const char* name, int16_t mode) {
  FileSetLocation(file, directory, name);
  // Every failure, a path allocation failure included, becomes CALERR_FILE here.
  return FileOpen(file, mode) == CAL_OK ? CAL_OK : CALERR_FILE;
}

int16_t FileOpenReadWrite(FileContext& file, const char16_t* directory, const char* name) {
  return FileOpenIn(file, directory, name, FILE_MODE_READ_WRITE);
}

int16_t FileCreateEmpty(FileContext& file, const char16_t* directory, const char* name) {
  FileSetLocation(file, directory, name);
  return FileRecreate(file) == CAL_OK ? CAL_OK : CALERR_FILE;
}

void FileClose(FileContext& file) {
  // A handle of 0 was never opened; an invalid one belongs to a failed open.
  if (file.handle != 0 && file.handle != plat::kInvalidFile) plat::FileClose(file.handle);
}

int16_t FileSeek(FileContext& file, int32_t offset) {
  if (offset < 0) return CALERR_FILE;
  return plat::FileSeek(file.handle, offset) == UINT32_MAX ? CALERR_FILE : CAL_OK;
}

int16_t FileRead(FileContext& file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  // done != count catches a read that stops early at the end of the file.
  if (!plat::FileRead(file.handle, buffer, count, &done) || done != count) return CALERR_FILE;
  return CAL_OK;
}

int16_t FileWrite(FileContext& file, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  return plat::FileWrite(file.handle, buffer, count, &done) ? CAL_OK : CALERR_FILE;
}

int32_t FileGetSize(FileContext& file) {
  const uint32_t size = plat::FileGetSize(file.handle);
  // Refusing sizes above INT32_MAX keeps every reported size non-negative in the int32 result,
  // apart from the error value.
  if (size == UINT32_MAX || size > static_cast<uint32_t>(INT32_MAX)) return CALERR_FILE;
  return static_cast<int32_t>(size);
}

int16_t FileReadAll(FileContext& file, const char16_t* directory, const char* name) {
  bool longer = false;
  // With limit UINT32_MAX, count is the whole size, because a size of UINT32_MAX is itself
  // refused.
  const int16_t status = FileReadStart(file, directory, name, UINT32_MAX, &longer);
  // FileReadStart accepts an empty file with nothing allocated; here that becomes CALERR_FILE, so
  // CAL_OK from FileReadAll always comes with data.
  return status == CAL_OK && file.dataLength == 0 ? CALERR_FILE : status;
}

int16_t FileReadStart(FileContext& file, const char16_t* directory, const char* name,
                      uint32_t limit, bool* longer) {
  *longer = false;
  FileSetLocation(file, directory, name);
  const int16_t opened = FileOpen(file, FILE_MODE_READ);
  // No memory for the path is no memory, not a missing file: a history that merely could not
  // be named must not read as no history, or the next write would drop its entries.
  if (opened == CALERR_MEMORY) return CALERR_MEMORY;
  // Any other open failure, such as a missing file or an empty or overlong name, reads as no file.
  if (opened != CAL_OK) return CALERR_NOFILE;
  int16_t status = CAL_OK;
  // The size as the system tells it: a file too large to be positioned in whole (2 GiB or
  // more) can still have its start read.
  const uint32_t size = plat::FileGetSize(file.handle);
  // Example: size 5000 with limit 4096 gives count 4096 and *longer true; size 100 reads all 100
  // bytes with *longer false.
  const uint32_t count = size < limit ? size : limit;
  file.dataLength = 0;
  if (size == UINT32_MAX || count > static_cast<uint32_t>(INT32_MAX) || limit == 0) {
    status = CALERR_FILE;
  } else if (size > 0) {
    *longer = count < size;
    if (HolderAlloc(count, file.holder) != CAL_OK) {
      status = CALERR_MEMORY;
    } else {
      // dataLength is set before the read, so after a read failure it still gives the size of the
      // holder's allocation.
      file.dataLength = count;
      if (FileSeek(file, 0) != CAL_OK || FileRead(file, file.holder.data, count) != CAL_OK) {
        status = CALERR_FILE;
      }
    }
  }
  FileClose(file);
  return status;
}

int16_t FileWriteData(FileContext& file, const char16_t* directory, const char* name) {
  if (FileOpenIn(file, directory, name, FILE_MODE_READ_WRITE) != CAL_OK) return CALERR_FILE;
  int16_t status = CAL_OK;
  // The resolved size is stored back, so a later call with the same context writes at that offset
  // instead of appending again.
  if (file.writeOffset == WRITE_AT_END) {
    const int32_t size = FileGetSize(file);
    if (size == CALERR_FILE) {
      status = CALERR_FILE;
    } else {
      file.writeOffset = size;
    }
  }
  // The data must end where a 32-bit offset can still reach.
  if (status == CAL_OK &&
      (file.writeOffset < 0 || static_cast<uint64_t>(file.writeOffset) + file.dataLength >
                                   static_cast<uint64_t>(INT32_MAX))) {
    // Example: writeOffset 2147483000 with dataLength 1000 would end at 2147484000, past
    // INT32_MAX, and is refused before anything is written.
    status = CALERR_FILE;
  }
  if (status == CAL_OK && (FileSeek(file, file.writeOffset) != CAL_OK ||
                           FileWrite(file, file.holder.data, file.dataLength) != CAL_OK)) {
    status = CALERR_FILE;
  }
  FileClose(file);
  return status;
}

int16_t FileCopyWhole(FileContext& source, const char16_t* sourceDirectory, const char* sourceName,
                      FileContext& target, const char16_t* targetDirectory,
                      const char* targetName) {
  FileSetLocation(source, sourceDirectory, sourceName);
  const int16_t opened = FileOpen(source, FILE_MODE_READ);
  if (opened == CALERR_MEMORY) return CALERR_MEMORY;
  if (opened != CAL_OK) return CALERR_NOFILE;
  const int32_t size = FileGetSize(source);
  // An empty source is refused here, before the target is created, so this failure leaves an
  // existing target untouched.
  if (size == CALERR_FILE || size <= 0) {
    FileClose(source);
    return CALERR_FILE;
  }
  source.dataLength = static_cast<uint32_t>(size);
  target.dataLength = source.dataLength;
  // FileOpen never creates a file, so the target is first made new and empty, then reopened for
  // reading and writing.
  int16_t status = FileCreateEmpty(target, targetDirectory, targetName);
  if (status == CAL_OK)
    status = FileOpenIn(target, targetDirectory, targetName, FILE_MODE_READ_WRITE);
  if (status == CAL_OK) {
    uint32_t copied = 0;
    // Both handles are positioned at 0 so the copy starts at the first byte of each file.
    if (FileSeek(source, 0) != CAL_OK || FileSeek(target, 0) != CAL_OK ||
        !plat::FileCopy(source.handle, target.handle, source.dataLength, &copied) ||
        copied != source.dataLength) {
      status = CALERR_FILE;
    }
    FileClose(target);
  }
  FileClose(source);
  // Target-side failures, a memory failure included, become CALERR_FILE.
  return status == CAL_OK ? CAL_OK : CALERR_FILE;
}

int16_t FileRemove(FileContext& file, const char16_t* directory, const char* name) {
  FileSetLocation(file, directory, name);
  PathBuffers buffers;
  const char16_t* path = nullptr;
  int16_t status = PathBuild(file, buffers, &path);
  if (status == CAL_OK && !plat::FileDelete(path)) status = CALERR_FILE;
  PathRelease(buffers);
  return status;
}

int16_t FileFlush(FileContext& file, FlushSite site) {
  // An omitted site reports success without touching the handle.
  if (!FlushKept(site)) return CAL_OK;
  return plat::FileFlush(file.handle) ? CAL_OK : CALERR_FILE;
}

int16_t FileMoveOver(FileContext& source, FileContext& target) {
  PathBuffers sourceBuffers{};
  PathBuffers targetBuffers{};
  const char16_t* sourcePath = nullptr;
  const char16_t* targetPath = nullptr;
  // The target path is built only once the source path succeeds, and both sets of buffers are
  // released whatever failed.
  int16_t status = PathBuild(source, sourceBuffers, &sourcePath);
  if (status == CAL_OK) status = PathBuild(target, targetBuffers, &targetPath);
  if (status == CAL_OK && !plat::FileReplace(sourcePath, targetPath)) status = CALERR_FILE;
  PathRelease(sourceBuffers);
  PathRelease(targetBuffers);
  return status;
}

int16_t FileFlushDirectory(const char16_t* directory, FlushSite site) {
  // The null check comes before FlushKept, so a null directory is refused even in a build that
  // omits this site.
  if (directory == nullptr) return CALERR_FILE;
  if (!FlushKept(site)) return CAL_OK;
  return plat::DirectoryFlush(directory) ? CAL_OK : CALERR_FILE;
}

int16_t FileListDirectory(const char16_t* directory, plat::FileNameVisitor visit, void* context) {
  return directory != nullptr && plat::DirectoryList(directory, visit, context) ? CAL_OK
                                                                                : CALERR_FILE;
}

// ---- Byte order -------------------------------------------------------------------------------

void ByteSwap(uint8_t* data, int32_t length, int16_t unit) {
  if (length <= 0 || (unit != 2 && unit != 4)) return;
  const uint32_t step = static_cast<uint32_t>(unit);
  // Rounds length down to whole units: length 7 with unit 4 gives 4, so bytes 4 to 6 stay as they
  // are.
  const uint32_t whole = static_cast<uint32_t>(length) / step * step;
  for (uint32_t i = 0; i < whole; i += step) {
    // The ends move inward: unit 4 swaps bytes 0 and 3, then 1 and 2; unit 2 makes one swap.
    for (uint32_t a = i, b = i + step - 1; a < b; ++a, --b) {
      const uint8_t t = data[a];
      data[a] = data[b];
      data[b] = t;
    }
  }
}

}  // namespace cal
