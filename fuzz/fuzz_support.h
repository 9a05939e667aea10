// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into values
// (zeros once the input runs out), the check that stops the run on a broken promise, and
// the directories of the targets that work on files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "testing/fault_control.h"

// The targets that work on files keep them on the test backend's memory disk, so a run
// goes at memory speed through the same code above the platform layer. Built with
// MPX_FUZZ_REAL_FILES=1 they use a scratch directory of the real file system instead, and
// fuzz the platform layer's own file code too.
#ifndef MPX_FUZZ_REAL_FILES
#define MPX_FUZZ_REAL_FILES 0
#endif

namespace fuzz {

// A broken promise is a crash: libFuzzer keeps the input, the corpus replay fails.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (false)

// Reads little-endian values from the front of the input; past its end every value is 0.
struct Reader {
  std::span<const uint8_t> data;
  size_t at = 0;

  size_t Remaining() const { return data.size() - at; }
  uint8_t U8() { return at < data.size() ? data[at++] : uint8_t{0}; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  // Up to n bytes, fewer when the input ends first.
  std::span<const uint8_t> Take(size_t n) {
    const size_t count = n < Remaining() ? n : Remaining();
    const std::span<const uint8_t> part = data.subspan(at, count);
    at += count;
    return part;
  }
  // A 16-bit length, then that many bytes (fewer when the input ends first).
  std::span<const uint8_t> Blob() { return Take(U16()); }
  std::span<const uint8_t> Rest() { return Take(Remaining()); }
};

// The writer the seed generator uses to make inputs the readers above take apart.
struct Writer {
  std::vector<uint8_t> bytes;
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFFu);
    U8((v >> 8) & 0xFFu);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFFu);
    U16(v >> 16);
  }
  void Raw(std::span<const uint8_t> part) { bytes.insert(bytes.end(), part.begin(), part.end()); }
  void Blob(std::span<const uint8_t> part) {
    U16(static_cast<uint32_t>(part.size()));
    Raw(part);
  }
};

// A directory of this process under the temporary directory (tmpfs when there is one),
// removed when the process ends normally.
inline const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path root = [] {
    std::error_code ignored;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ignored))
      base = std::filesystem::temp_directory_path();
    std::filesystem::path made;
    for (uint32_t attempt = 0;; ++attempt) {
      made = base /
             ("mpx_fuzz_" + std::to_string(std::random_device{}()) + "_" + std::to_string(attempt));
      if (std::filesystem::create_directory(made, ignored)) break;
      if (attempt > 100) Fail(__FILE__, __LINE__, "no scratch directory");
    }
    return made;
  }();
  // Registered once `root` is made, so the removal runs before `root` is destroyed.
  static const bool removedAtExit = [] {
    return std::atexit([] {
             std::error_code quiet;
             std::filesystem::remove_all(root, quiet);
           }) == 0;
  }();
  (void)removedAtExit;
  return root;
}

inline std::u16string Widen(const std::string& text) { return {text.begin(), text.end()}; }

// The test backend as a new input finds it: no faults, nothing allocated, and (unless the
// target uses real files) an empty memory disk.
inline void ResetBackend() {
  plat::testing::Reset();
  if (!MPX_FUZZ_REAL_FILES) plat::testing::UseMemoryDisk();
}

// An empty directory of this run, as the platform functions take it.
inline std::u16string EmptyDirectory(const std::string& name) {
  if (!MPX_FUZZ_REAL_FILES) {
    const std::u16string dir = u"/fuzz/" + Widen(name);
    plat::testing::MakeDirectory(dir);
    return dir;
  }
  const std::filesystem::path dir = ScratchRoot() / name;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
  return Widen(dir.string());
}

// The path of an 8-bit file name in a directory, converted as the platform converts names.
inline std::u16string InDirectory(const std::u16string& dir, const std::string& name) {
  std::u16string wide(name.size(), u'\0');
  const int32_t units = plat::AnsiToWide(name.data(), static_cast<int32_t>(name.size()),
                                         wide.data(), static_cast<int32_t>(wide.size()));
  wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
  return dir + plat::PathSeparator() + wide;
}

inline void PutFile(const std::u16string& path, std::span<const uint8_t> bytes) {
  plat::testing::PutFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The file's bytes; empty when it is missing.
inline std::vector<uint8_t> GetFile(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  plat::testing::GetFile(path, &bytes);
  return bytes;
}

inline bool WriteBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
