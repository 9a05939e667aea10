/*
 * Owns one dlopen handle at a time, closing it with dlclose when it is replaced or destroyed.
 * LibraryCandidates builds the ordered path list that Load tries: the command-line path alone,
 * else a non-empty environment variable alone, else a copy beside the executable if it exists,
 * then the bare file name.
 */
#include "library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tools {

// The source is left without a handle, so only one object ever closes it.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // Closes the handle already held before taking the other's, so it does not leak.
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool SharedLibrary::Load(const std::vector<std::string>& candidates, std::string* error) {
  error->clear();
  for (const std::string& candidate : candidates) {
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      // The old library is closed only once a new one has opened, so a failed Load keeps it.
      if (handle_ != nullptr) dlclose(handle_);
      handle_ = handle;
      path_ = candidate;
      return true;
    }
    const char* reason = dlerror();
    // Each failed candidate adds its reason, joined by "; ".
    if (!error->empty()) *error += "; ";
    *error += reason != nullptr ? reason : candidate + ": cannot be loaded";
  }
  if (candidates.empty()) *error = "no library to load";
  return false;
}

void* SharedLibrary::Symbol(const char* name, std::string* error) const {
  if (handle_ == nullptr) {
    *error = "no library loaded";
    return nullptr;
  }
  // Clears any earlier error so the one read after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : std::string(name) + " is not exported by " + path_;
  }
  return symbol;
}

namespace {

// The directory of the running executable, or empty.
std::filesystem::path ExecutableDirectory() {
  std::error_code ignored;
  // Any failure to read the link is ignored and yields an empty path.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return self.empty() ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::vector<std::string> LibraryCandidates(const std::string& commandLinePath,
                                           const char* environmentVariable, const char* fileName) {
  if (!commandLinePath.empty()) return {commandLinePath};
  if (const char* fromEnvironment = std::getenv(environmentVariable);
      fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
    return {fromEnvironment};
  }
  std::vector<std::string> candidates;
  if (const std::filesystem::path here = ExecutableDirectory(); !here.empty()) {
    const std::filesystem::path beside = here / MPX_TOOLS_LIBRARY_DIR / fileName;
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored))
      candidates.push_back(beside.lexically_normal().string());
  }
  // A bare name lets dlopen search the loader's usual directories.
  candidates.emplace_back(fileName);
  return candidates;
}

}  // namespace tools
