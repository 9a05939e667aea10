/*
 * Helpers for the compiler tests: they compile source text held in a test, or the shipped files
 * named by MDB_SOURCE_FILES, into an owned image and turn the diagnostics into text. They also
 * evaluate a key of such an image through the library's query entry points. Each query first asks
 * for the answer's size, then fetches the bytes into a buffer of that size.
 */
#include "dbc_test_util.h"

#include <fstream>
#include <sstream>

#include "byte_order.h"
#include "entry.h"
#include "query_env.h"

namespace dbc_test {

bool Compile(const std::string& text, dbc::OwnedImage* image, std::string* messages) {
  dbc::Diagnostics diags;
  const bool ok = dbc::CompileText(text, image, &diags, "t.mdb");
  // Messages are filled whether or not the compile succeeds, and a null messages pointer is
  // allowed.
  if (messages != nullptr) *messages = dbc::FormatAll(diags);
  return ok;
}

// The image is thrown away; only the formatted diagnostics are returned, even on success.
std::string Messages(const std::string& text) {
  dbc::OwnedImage image;
  std::string messages;
  Compile(text, &image, &messages);
  return messages;
}

std::vector<uint8_t> Le32(std::vector<int32_t> values) {
  std::vector<uint8_t> bytes(4 * values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Each value is cast to uint32_t and written at offset 4*i, so -1 becomes the four bytes of
    // 0xFFFFFFFF.
    mpx::StoreLe32(&bytes[4 * i], static_cast<uint32_t>(values[i]));
  }
  return bytes;
}

std::vector<std::string> ShippedSourceFiles() {
  std::vector<std::string> files;
#ifdef MDB_SOURCE_FILES
  // The macro holds paths separated by '|'; empty pieces are skipped, so "a||b|" yields a and b.
  std::stringstream list(MDB_SOURCE_FILES);
  std::string file;
  while (std::getline(list, file, '|')) {
    if (!file.empty()) files.push_back(file);
  }
#endif
  return files;
}

std::vector<dbc::SourceFile> ShippedSources() {
  std::vector<dbc::SourceFile> files;
  for (const std::string& path : ShippedSourceFiles()) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened contributes empty text.
    text << in.rdbuf();
    files.push_back(dbc::SourceFile{path, text.str()});
  }
  return files;
}

bool CompileShippedSources(dbc::OwnedImage* image, std::string* messages) {
  dbc::Compilation compilation;
  const bool ok = CompileShippedSources(&compilation, messages);
  *image = std::move(compilation.image);
  return ok;
}

bool CompileShippedSources(dbc::Compilation* compilation, std::string* messages) {
  dbc::Diagnostics diags;
  const bool ok = dbc::CompileSources(ShippedSources(), compilation, &diags);
  *messages = dbc::FormatAll(diags);
  return ok;
}

}  // namespace dbc_test

namespace dbc_test {

Answer Query(const dbc::OwnedImage& image, uint32_t key, std::vector<int32_t> settings,
             std::vector<const char*> strings) {
  const mdb::DbImage view = dbc::ViewOf(image);
  const mdb::QueryEnv env{&view, nullptr};
  QueryContext context{};
  context.settingCount = static_cast<uint32_t>(settings.size());
  // Empty vectors are passed as null pointers with a count of zero.
  context.settings = settings.empty() ? nullptr : settings.data();
  context.stringCount = static_cast<uint32_t>(strings.size());
  context.strings = strings.empty() ? nullptr : strings.data();
  uint32_t size = 0;
  // A first call with zero capacity and no buffer reports the needed size. Only
  // MPX_BUFFER_TOO_SMALL leads to the second call; any other status returns with empty bytes.
  Answer answer{mdb::AnswerGeneric(env, key, &context, 0, nullptr, &size), {}};
  if (answer.status != MPX_BUFFER_TOO_SMALL) return answer;
  answer.bytes.resize(size);
  answer.status = mdb::AnswerGeneric(env, key, &context, size, answer.bytes.data(), &size);
  return answer;
}

}  // namespace dbc_test

namespace dbc_test {

Answer QueryCategory(const dbc::OwnedImage& image, uint32_t category, uint32_t key,
                     std::vector<int32_t> settings) {
  const mdb::DbImage view = dbc::ViewOf(image);
  const mdb::QueryEnv env{&view, nullptr};
  QueryContext context{};
  context.settingCount = static_cast<uint32_t>(settings.size());
  context.settings = settings.empty() ? nullptr : settings.data();
  const auto frame = static_cast<mdb::Category>(category);
  uint32_t size = 0;
  // RunQuery goes through the category's frame instead of AnswerGeneric, with no strings given.
  Answer answer{mdb::RunQuery(env, frame, key, &context, 0, nullptr, &size), {}};
  if (answer.status != MPX_BUFFER_TOO_SMALL) return answer;
  answer.bytes.resize(size);
  answer.status = mdb::RunQuery(env, frame, key, &context, size, answer.bytes.data(), &size);
  return answer;
}

}  // namespace dbc_test
