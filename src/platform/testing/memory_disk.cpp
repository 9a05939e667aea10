/*
 * Simulates a file system in memory for the test backend, keeping for each file and directory both
 * what the process sees and what would survive a power failure. All state lives in one
 * process-wide Disk guarded by a single mutex that each public function takes. Files are nodes
 * addressed by their index in a vector, directories are keyed by full path and map names to those
 * indices, and open handles map a token to a node and a position. Writes and directory changes
 * update the live view at once and queue an extent or operation; FileFlush and DirectoryFlush fold
 * a queue into the durable view, and PowerCut replays as much of each queue as the outcome allows,
 * then drops all handles.
 */
#include "testing/memory_disk.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "../posix/posix_shared.h"

namespace plat::memdisk {
namespace {

using Bytes = std::vector<uint8_t>;
// Used only to decide where a torn last write is cut.
constexpr uint32_t kSectorSize = 512;
// Handles are tokens, never 0 or kInvalidFile, and never handed out twice.
constexpr FileHandle kFirstHandle = 0x4D440000;

// A write since the file's last flush.
struct Extent {
  uint32_t offset;
  Bytes bytes;
};

// A file's identity is its index in Disk::nodes; nodes are only appended, and only Clear removes
// them, so indices held by directory entries, handles and queued operations stay valid after a
// file is deleted.
struct Node {
  Bytes live;
  Bytes durable;
  std::vector<Extent> unflushed;
  // Set only by PutFile; such a file opens for reading only, cannot be deleted, and cannot be
  // overwritten as the target of FileReplace.
  bool readOnly = false;
};

// A creation, deletion or rename since the directory's last flush.
struct DirectoryOp {
  enum class Kind : uint8_t { Link, Unlink, Rename } kind;
  std::u16string name;
  std::u16string from;  // Rename
  size_t node;
};

using Entries = std::map<std::u16string, size_t>;

// Keyed by the full path without a trailing separator; a file is looked up only in its immediate
// directory, so there is no tree to walk.
struct Directory {
  Entries live;
  Entries durable;
  std::vector<DirectoryOp> unflushed;
};

struct OpenFile {
  // Each handle has its own position: two handles on one node share its content but not where they
  // read or write.
  size_t node;
  uint32_t position;
  FileAccess access;
};

// Every public function holds lock for its whole body, and no helper locks, so helpers run only
// with it held.
struct Disk {
  std::mutex lock;
  std::vector<Node> nodes;
  std::map<std::u16string, Directory> directories;
  std::map<FileHandle, OpenFile> handles;
  FileHandle nextHandle = kFirstHandle;
};

Disk& Shared() {
  static Disk disk;
  return disk;
}

// Paths split where the backend's platform functions put the separator (Win32 takes '/'
// too), so a name holds any other character, as on the file system underneath.
bool IsSeparator(char16_t c) {
  const char16_t separator = PathSeparator();
  return c == separator || (separator == u'\\' && c == u'/');
}

struct Location {
  Directory* directory;
  std::u16string name;
};

// The directory and name of a path; a null directory when the directory does not exist or
// the path names no file in one.
Location Locate(Disk& disk, const char16_t* path) {
  if (path == nullptr) return {nullptr, {}};
  const std::u16string full(path);
  // Example with '/' as separator: "logs/a.txt" cuts at 5, naming "a.txt" in directory "logs";
  // "/a.txt" finds the directory keyed by the empty string; "a.txt" (no separator) and "logs/"
  // (empty name) are refused.
  size_t cut = full.size();
  while (cut > 0 && !IsSeparator(full[cut - 1])) --cut;
  if (cut == 0 || cut == full.size()) return {nullptr, {}};
  std::u16string name = full.substr(cut);
  // The dot names are refused, so they can never be created, deleted or renamed as files.
  if (name == u"." || name == u"..") return {nullptr, {}};
  const auto found = disk.directories.find(full.substr(0, cut - 1));
  if (found == disk.directories.end()) return {nullptr, {}};
  return {&found->second, std::move(name)};
}

// The node a path names, or none.
bool Lookup(Disk& disk, const char16_t* path, Location* where, size_t* node) {
  *where = Locate(disk, path);
  // where is filled even when the name is absent, so a caller can tell a missing file in an
  // existing directory, which it may create, from a missing directory.
  if (where->directory == nullptr) return false;
  const auto entry = where->directory->live.find(where->name);
  if (entry == where->directory->live.end()) return false;
  *node = entry->second;
  return true;
}

// Only an exact key match counts; FileOpen and FileReplace use this to refuse a directory where a
// file is expected.
bool IsDirectoryPath(Disk& disk, const char16_t* path) {
  return path != nullptr && disk.directories.count(std::u16string(path)) != 0;
}

// The live names change at once and the change is queued for DirectoryFlush or PowerCut; linking
// an existing name points it at the new node.
void Link(Directory& directory, const std::u16string& name, size_t node) {
  directory.live[name] = node;
  directory.unflushed.push_back({DirectoryOp::Kind::Link, name, {}, node});
}

// The name must be present, since at() throws otherwise; callers look it up first.
void Unlink(Directory& directory, const std::u16string& name) {
  const size_t node = directory.live.at(name);
  directory.live.erase(name);
  directory.unflushed.push_back({DirectoryOp::Kind::Unlink, name, {}, node});
}

// Grows the content with zero bytes when the write starts past the end or runs over it: 4 bytes of
// content, offset 10, count 2 resizes to 12 with bytes 4 to 9 zero.
void WriteAt(Bytes& content, uint32_t offset, const uint8_t* data, size_t count) {
  if (content.size() < offset + count) content.resize(offset + count, 0);
  std::copy(data, data + count, content.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A well-spread bit per (seed, node, write): which writes survive a "some" cut.
bool Survives(uint32_t seed, size_t node, size_t write) {
  // Seed, node and write index are shifted into different bit ranges before mixing, so one seed
  // chooses the same writes on every run.
  uint64_t x = (static_cast<uint64_t>(seed) << 40) ^ (static_cast<uint64_t>(node) << 20) ^ write;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return (x & 1) != 0;
}

// What of a file's unflushed writes reaches the disk.
Bytes Surviving(const Node& node, size_t index, const testing::PowerCutOutcome& outcome) {
  using testing::DataKept;
  // Starts from the durable content and reapplies the kept writes in the order made, so a later
  // kept write still overwrites an earlier one.
  Bytes content = node.durable;
  const size_t count = node.unflushed.size();
  for (size_t i = 0; i < count; ++i) {
    const Extent& write = node.unflushed[i];
    size_t kept = write.bytes.size();
    switch (outcome.data) {
      case DataKept::Flushed:
        kept = 0;
        break;
      case DataKept::All:
        break;
      case DataKept::Some:
        if (!Survives(outcome.seed, index, i)) kept = 0;
        break;
      case DataKept::TornLast:
        // Example: a last write of 100 bytes at offset 1000 has its boundary at 1024 and keeps 24
        // bytes; one of 300 bytes at offset 0 keeps all 300 by the min, and so keeps nothing.
        if (i + 1 == count) {
          // Only the sectors before the first boundary inside the write made it.
          const uint32_t boundary = (write.offset / kSectorSize + 1) * kSectorSize;
          kept = std::min<size_t>(kept, boundary - write.offset);
          if (kept == write.bytes.size()) kept = 0;  // within one sector: all or nothing
        }
        break;
    }
    if (kept > 0) WriteAt(content, write.offset, write.bytes.data(), kept);
  }
  return content;
}

// Applies the first kept queued operations, in order, to the durable names; kept beyond the
// queue's length applies them all. With queue [Link a, Unlink b] and kept 1, a appears and b
// stays.
Entries Replay(const Directory& directory, uint32_t kept) {
  Entries entries = directory.durable;
  const size_t count = std::min<size_t>(kept, directory.unflushed.size());
  for (size_t i = 0; i < count; ++i) {
    const DirectoryOp& op = directory.unflushed[i];
    switch (op.kind) {
      case DirectoryOp::Kind::Link:
        entries[op.name] = op.node;
        break;
      case DirectoryOp::Kind::Unlink:
        entries.erase(op.name);
        break;
      case DirectoryOp::Kind::Rename:
        entries.erase(op.from);
        entries[op.name] = op.node;
        break;
    }
  }
  return entries;
}

std::string NarrowName(const std::u16string& name) {
  // The POSIX backend's conversion returns an allocated string that this function frees; a name it
  // cannot convert becomes an empty string.
  char* native = posix::NativePath(name.c_str());
  if (native == nullptr) return {};
  std::string narrow(native);
  std::free(native);
  return narrow;
}

}  // namespace

void Clear() {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  // nextHandle is left as it is, so handles from before a Clear are not handed out again.
  disk.nodes.clear();
  disk.directories.clear();
  disk.handles.clear();
}

FileHandle FileOpen(const char16_t* path, FileAccess access, FileDisposition disposition) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  // A path that is itself a directory cannot be opened as a file.
  if (IsDirectoryPath(disk, path)) return kInvalidFile;
  Location where;
  size_t node = 0;
  const bool exists = Lookup(disk, path, &where, &node);
  if (where.directory == nullptr) return kInvalidFile;
  // CreateNew needs the name to be free and links a fresh, empty, writable node; every other
  // disposition needs an existing file, and a read-only one opens only for FileAccess::Read.
  if (disposition == FileDisposition::CreateNew) {
    if (exists) return kInvalidFile;
    node = disk.nodes.size();
    disk.nodes.emplace_back();
    Link(*where.directory, where.name, node);
  } else if (!exists || (access != FileAccess::Read && disk.nodes[node].readOnly)) {
    return kInvalidFile;
  }
  const FileHandle handle = disk.nextHandle++;
  disk.handles[handle] = OpenFile{node, 0, access};
  return handle;
}

bool FileClose(FileHandle file) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  return disk.handles.erase(file) == 1;
}

bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  // Cleared before any check, so a failed call reports 0 bytes.
  if (done != nullptr) *done = 0;
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  const auto open = disk.handles.find(file);
  if (open == disk.handles.end() || open->second.access == FileAccess::Write) return false;
  if (count > 0 && buffer == nullptr) return false;
  const Bytes& content = disk.nodes[open->second.node].live;
  const uint32_t at = open->second.position;
  // A position at or past the end reads nothing and still succeeds, with 0 bytes done.
  const uint32_t available = at < content.size() ? static_cast<uint32_t>(content.size() - at) : 0;
  const uint32_t moved = std::min(count, available);
  if (moved > 0) std::memcpy(buffer, content.data() + at, moved);
  open->second.position += moved;
  if (done != nullptr) *done = moved;
  return true;
}

bool FileWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  const auto open = disk.handles.find(file);
  if (open == disk.handles.end() || open->second.access == FileAccess::Read) return false;
  if (count > 0 && buffer == nullptr) return false;
  const uint32_t at = open->second.position;
  // Keeps every position and size below 0xFFFFFFFF, the value FileSeek and FileGetSize return on
  // failure.
  if (static_cast<uint64_t>(at) + count > UINT32_MAX - 1) return false;
  Node& node = disk.nodes[open->second.node];
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (count > 0) {
    WriteAt(node.live, at, bytes, count);
    // The bytes are copied into the queue so a power cut can keep or drop this write apart from
    // later ones.
    node.unflushed.push_back({at, Bytes(bytes, bytes + count)});
  }
  open->second.position += count;
  if (done != nullptr) *done = count;
  return true;
}

uint32_t FileSeek(FileHandle file, int32_t offset) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  const auto open = disk.handles.find(file);
  if (open == disk.handles.end() || offset < 0) return 0xFFFFFFFF;
  // Seeking past the end is allowed; the file grows only if a write follows.
  open->second.position = static_cast<uint32_t>(offset);
  return open->second.position;
}

uint32_t FileGetSize(FileHandle file) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  const auto open = disk.handles.find(file);
  if (open == disk.handles.end()) return 0xFFFFFFFF;
  return static_cast<uint32_t>(disk.nodes[open->second.node].live.size());
}

bool FileFlush(FileHandle file) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  const auto open = disk.handles.find(file);
  if (open == disk.handles.end()) return false;
  Node& node = disk.nodes[open->second.node];
  // Only this file's content becomes durable; a file created since its directory's last flush
  // still has its name only in the live directory.
  node.durable = node.live;
  node.unflushed.clear();
  return true;
}

bool FileDelete(const char16_t* path) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  Location where;
  size_t node = 0;
  if (!Lookup(disk, path, &where, &node) || disk.nodes[node].readOnly) return false;
  // The node stays in the disk, so handles already open on it keep working on its content.
  Unlink(*where.directory, where.name);
  return true;
}

bool FileReplace(const char16_t* from, const char16_t* to) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  Location source;
  size_t node = 0;
  if (!Lookup(disk, from, &source, &node) || IsDirectoryPath(disk, to)) return false;
  Location target;
  size_t replaced = 0;
  const bool exists = Lookup(disk, to, &target, &replaced);
  // An existing target that is not read-only is replaced: its node loses the name but stays in the
  // disk.
  if (target.directory == nullptr || (exists && disk.nodes[replaced].readOnly)) return false;
  if (source.directory == target.directory) {
    // Replacing a file by itself changes nothing and queues nothing.
    if (source.name == target.name) return true;
    Directory& directory = *target.directory;
    directory.live.erase(source.name);
    directory.live[target.name] = node;
    // One step on the disk too: the old name goes exactly when the new one comes.
    directory.unflushed.push_back({DirectoryOp::Kind::Rename, target.name, source.name, node});
  } else {
    // Across two directories the move is an Unlink and a Link in separate queues, which a power
    // cut replays separately, so it may keep the new name without dropping the old one, or the
    // reverse.
    Unlink(*source.directory, source.name);
    Link(*target.directory, target.name, node);
  }
  return true;
}

bool DirectoryFlush(const char16_t* directory) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  if (directory == nullptr) return false;
  const auto found = disk.directories.find(std::u16string(directory));
  if (found == disk.directories.end()) return false;
  // Makes each pending creation, deletion and rename in this directory durable at once; file
  // contents are untouched.
  found->second.durable = found->second.live;
  found->second.unflushed.clear();
  return true;
}

bool DirectoryList(const char16_t* directory, FileNameVisitor visit, void* context) {
  if (directory == nullptr || visit == nullptr) return false;
  {
    Disk& disk = Shared();
    std::lock_guard guard(disk.lock);
    if (!IsDirectoryPath(disk, directory)) return false;
  }
  // The names are taken first, so a visitor may use the file functions.
  const std::vector<std::string> names = ListNames(directory);
  for (const std::string& name : names) {
    if (!visit(name.c_str(), context)) break;
  }
  // Stopping early because the visitor returned false still counts as success.
  return true;
}

void PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes, bool readOnly) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  // The directory is created if missing; a path without a separator goes into the directory keyed
  // by the empty string.
  Directory& directory = disk.directories[path.substr(0, cut == 0 ? 0 : cut - 1)];
  const size_t node = disk.nodes.size();
  // Live and durable start equal and nothing is queued, so no power cut loses the file; a name
  // already present is pointed at a new node.
  disk.nodes.push_back(Node{bytes, bytes, {}, readOnly});
  const std::u16string name = path.substr(cut);
  directory.live[name] = node;
  directory.durable[name] = node;
}

bool GetFile(const std::u16string& path, std::vector<uint8_t>* bytes) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  Location where;
  size_t node = 0;
  if (!Lookup(disk, path.c_str(), &where, &node)) return false;
  *bytes = disk.nodes[node].live;
  return true;
}

bool RemoveFile(const std::u16string& path) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  Location where;
  size_t node = 0;
  if (!Lookup(disk, path.c_str(), &where, &node)) return false;
  where.directory->live.erase(where.name);
  where.directory->durable.erase(where.name);
  return true;
}

void MakeDirectory(const std::u16string& directory) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  disk.directories[directory];
}

std::vector<std::string> ListNames(const std::u16string& directory) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  std::vector<std::string> names;
  const auto found = disk.directories.find(directory);
  if (found == disk.directories.end()) return names;
  // Names come out in the map's order, sorted by their UTF-16 code units.
  for (const auto& [name, node] : found->second.live) names.push_back(NarrowName(name));
  return names;
}

uint32_t UnflushedDirectoryOps() {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  // The largest queue of any one directory, not the sum over all of them.
  size_t most = 0;
  for (const auto& [path, directory] : disk.directories)
    most = std::max(most, directory.unflushed.size());
  return static_cast<uint32_t>(most);
}

void PowerCut(const testing::PowerCutOutcome& outcome) {
  Disk& disk = Shared();
  std::lock_guard guard(disk.lock);
  // Directories first, then file contents; afterwards live equals durable everywhere and nothing
  // is queued.
  for (auto& [path, directory] : disk.directories) {
    directory.live = Replay(directory, outcome.directoryOpsKept);
    directory.durable = directory.live;
    directory.unflushed.clear();
  }
  for (size_t i = 0; i < disk.nodes.size(); ++i) {
    Node& node = disk.nodes[i];
    // The node's index feeds the Some choice, so each file gets its own pattern for one seed.
    node.live = Surviving(node, i, outcome);
    node.durable = node.live;
    node.unflushed.clear();
  }
  disk.handles.clear();  // the process that held them is gone
}

}  // namespace plat::memdisk
