// Loading one of the project's shared libraries at run time, as a host does, and finding its
// exported functions by name.
#pragma once

#include <string>
#include <vector>

namespace tools {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  ~SharedLibrary();

  // Loads the first candidate that loads. False with every attempt's reason in *error.
  bool Load(const std::vector<std::string>& candidates, std::string* error);
  // The exported function or object of that name; null with the reason in *error.
  void* Symbol(const char* name, std::string* error) const;
  const std::string& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

// Where to look for a library: the path given on the command line, else the one the
// environment variable names (either one only: a library asked for by name is never
// replaced by another), else the library directory beside the tool's own (the same layout
// in the build tree and in an installed prefix, wherever it was moved), then the file name
// alone (the system's search path). fileName is the library's SONAME.
std::vector<std::string> LibraryCandidates(const std::string& commandLinePath,
                                           const char* environmentVariable, const char* fileName);

}  // namespace tools
