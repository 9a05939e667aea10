/*
 * Compiles two versions of the model source, or one against the image built into dbc, and reports
 * which keys answer differently at which inputs. RunDiff parses the arguments. Compile reads each
 * side through ReadSide and compiles it, and answers::DiffImages compares the two image views. The
 * result is printed as a text listing or as JSON, with AnswerJson and Summary formatting the
 * parts. Diagnostics go to stderr and the diff goes to stdout. The exit status tells whether any
 * answer differs or the run failed.
 */
#include "diff_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer_diff.h"
#include "compiler.h"
#include "output_file.h"
#include "text.h"

namespace dbc {

namespace {

// These match the exit statuses in the usage text. 2 covers bad arguments as well as a side that
// cannot be read or compiled.
constexpr int kExitSame = 0;
constexpr int kExitDiffer = 1;
constexpr int kExitUsage = 2;

// A side of the comparison: the source files of a file or folder argument.
std::optional<std::vector<SourceFile>> ReadSide(const std::string& path) {
  std::vector<std::string> paths;
  std::error_code error;
  // The error_code overloads do not throw. A missing path is not a directory, so it falls to the
  // single-file branch, and ReadWholeFile reports it there.
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      // Only the folder's own entries with the .mdb extension are taken. Subfolders and other
      // files are ignored.
      if (entry.path().extension() == ".mdb") paths.push_back(entry.path().string());
    }
    // Sorting by path fixes the compile order, so it does not depend on the order in which the
    // folder is listed.
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
      std::cerr << path << ": error: no *.mdb source in the folder\n";
      return std::nullopt;
    }
  } else {
    paths.push_back(path);
  }
  std::vector<SourceFile> files;
  for (const std::string& p : paths) {
    SourceFile file{p, {}};
    if (!ReadWholeFile(p, &file.text)) {
      std::cerr << p << ": error: cannot read the file\n";
      // A single unreadable file rejects the whole side.
      return std::nullopt;
    }
    files.push_back(std::move(file));
  }
  return files;
}

bool Compile(const std::string& path, Compilation* compilation) {
  const std::optional<std::vector<SourceFile>> files = ReadSide(path);
  if (!files) return false;
  Diagnostics diags;
  const bool ok = CompileSources(*files, compilation, &diags);
  // Diagnostics are printed whether or not the compile succeeded. The error count line is added
  // only on failure.
  std::cerr << FormatAll(diags);
  if (!ok) std::cerr << "dbc: " << path << ": " << ErrorCount(diags) << " error(s)\n";
  return ok;
}

nlohmann::json AnswerJson(const answers::DecodedAnswer& decoded) {
  nlohmann::json out = {{"status", decoded.answer.status},
                        {"status_name", answers::StatusName(decoded.answer.status)}};
  // Shape, size and hex bytes are added only for an MPX_OK answer. Any other status carries just
  // its code, name and decoded lines.
  if (decoded.answer.status == MPX_OK) {
    out["shape"] = answers::ShapeName(decoded.shape.shape);
    out["size"] = decoded.answer.bytes.size();
    out["hex"] = tools::HexBytes(decoded.answer.bytes, "");
  }
  out["decoded"] = answers::DecodedLines(decoded);
  return out;
}

// With differing 3, inputs 40, keys 5 and two shown, this gives "3 of 40 inputs of 5 keys answer
// differently; 2 shown (...)".
std::string Summary(const answers::ImageDifference& d) {
  return std::to_string(d.differing) + " of " + std::to_string(d.inputs) + " inputs of " +
         std::to_string(d.keys) + " keys answer differently; " + std::to_string(d.shown.size()) +
         " shown (the others repeat the change of an input one step below them)";
}

}  // namespace

int RunDiff(int argc, char** argv) {
  bool json = false;
  bool shipped = false;
  std::vector<std::string> sides;
  // Options may stand anywhere among the paths. Any other argument beginning with '-', a lone "-"
  // included, is a usage error.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--shipped") {
      shipped = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "dbc diff: unknown option " << arg << "\n" << kDiffCommand.usage;
      return kExitUsage;
    } else {
      sides.push_back(arg);
    }
  }
  // --shipped takes only NEW, otherwise OLD and NEW are both needed. In both cases sides.back() is
  // NEW.
  if (sides.size() != (shipped ? 1u : 2u)) {
    std::cerr << "Usage:\n" << kDiffCommand.usage;
    return kExitUsage;
  }
  Compilation before, after;
  // Under --shipped, before is never compiled and the shipped image stands in its place.
  if (!shipped && !Compile(sides[0], &before)) return kExitUsage;
  if (!Compile(sides.back(), &after)) return kExitUsage;
  const mdb::DbImage beforeView = shipped ? mdb::ShippedImage() : ViewOf(before.image);
  const mdb::DbImage afterView = ViewOf(after.image);
  const answers::ImageDifference difference = answers::DiffImages(beforeView, afterView);
  const std::string beforeName = shipped ? std::string("the shipped image") : sides[0];

  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const answers::InputDifference& d : difference.shown) {
      std::vector<std::string> lines;
      const std::string text = answers::DecodedDifference(d.before, d.after, "");
      // Splits the decoded difference into lines at '\n'. For "a\nb\n" it yields "a" and "b": the
      // last newline leaves start equal to the size, so no empty line follows.
      for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      list.push_back({{"category", d.category->name},
                      {"key", d.key},
                      {"input", d.input},
                      {"old", AnswerJson(d.before)},
                      {"new", AnswerJson(d.after)},
                      {"difference", lines}});
    }
    const nlohmann::json out = {{"old", beforeName},
                                {"new", sides.back()},
                                {"keys", difference.keys},
                                {"inputs", difference.inputs},
                                {"differing", difference.differing},
                                {"differences", list}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << "dbc diff: " << beforeName << " -> " << sides.back() << ": " << Summary(difference)
              << "\n";
    for (const answers::InputDifference& d : difference.shown)
      std::cout << "\n" << answers::DifferenceListing(d);
  }
  // The status depends on every differing input, including those counted but not shown.
  return difference.differing == 0 ? kExitSame : kExitDiffer;
}

}  // namespace dbc
