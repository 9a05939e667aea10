/*
 * Reads whole files and writes outputs only when their content changes. WriteFileIfChanged
 * compares the target against ReadWholeFile's result first, then writes a temporary file beside it
 * and renames it over, so a failed write leaves the target as it was.
 */
#include "output_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace dbc {

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteFileIfChanged(const std::string& path, const std::string& content, bool* written) {
  *written = false;
  std::string existing;
  // A missing or unreadable target simply counts as changed.
  if (ReadWholeFile(path, &existing) && existing == content) return true;
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  *written = true;
  return true;
}

}  // namespace dbc
