// The database compiler's command line (its commands: Help() below, dbc --help). The build's
// generator runs it as it is; the installed dbc adds the commands that need the library
// (diff).
#include "command_line.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "compiler.h"
#include "cpp_writer.h"
#include "decompiler.h"
#include "expand.h"
#include "names_writer.h"
#include "output_file.h"
#include "owned_image.h"

namespace dbc {

namespace {

// These match the exit statuses that Help() prints.
constexpr int kExitOk = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

// UsageText appends each extra command's usage after these lines.
constexpr const char* kUsage =
    "Usage: dbc compile --output FILE [--names HEADER] [--provenance FILE] [--counts]\n"
    "                   [--quiet] SRC...\n"
    "       dbc check [--counts] SRC...\n"
    "       dbc decompile [--output FILE] SRC...\n"
    "       dbc expand [--output FILE] SRC...\n";

// Set by RunCommandLine before any Usage or Help call, so both list the extra commands.
std::span<const ExtraCommand> g_extras;

std::string UsageText() {
  std::string text = kUsage;
  for (const ExtraCommand& extra : g_extras) text += extra.usage;
  return text;
}

// Writes to stderr and returns 2, so callers can return its result directly.
int Usage() {
  std::cerr << UsageText();
  return kExitUsage;
}

// The manual page is made from this text (help2man), so it says everything a user needs.
int Help() {
  std::cout << UsageText()
            << "Compiles the model database source (SRC..., read in order as one source) into the\n"
               "image's constant tables, checks it, prints the image back as source, or prints\n"
               "the source at node level.\n"
               "\n"
               "Commands:\n"
               "  compile    verify the source and write the image's tables as C++ to FILE\n"
               "             (rewritten only when its content changes)\n"
               "  check      verify the source only\n"
               "  decompile  print the compiled image back as source, to FILE or stdout\n"
               "  expand     print the source at node level, as the compiler resolved it: the\n"
               "             nodes and statements records generate, names as their numbers,\n"
               "             every statement in source order under its file's name; it compiles\n"
               "             to the same image (to FILE or stdout)\n";
  // The extras' help falls between the built-in commands and the options.
  for (const ExtraCommand& extra : g_extras) std::cout << extra.help;
  std::cout
      << "\n"
         "Options:\n"
         "  -o, --output FILE  the file to write\n"
         "  --names HEADER     with compile: also write the names the source declares\n"
         "                     (settings, keys, ...) as a C++ header, for code that uses them\n"
         "  --provenance FILE  with compile: also write, as C++ and only when changed, where\n"
         "                     each image node was written (\"drv.mdb:52\", and the record\n"
         "                     a generated node comes from); mpxq compiles it in to name\n"
         "                     the source of every node it explains, the library never\n"
         "                     holds it\n"
         "  --counts           print the image's counts as a table, one line each\n"
         "  --quiet            print no counts line after compile or check\n"
         "  --help             print this help and exit\n"
         "  --version          print the version and exit\n"
         "\n"
         "Problems are reported on stderr as FILE:LINE:COLUMN: error: ... and nothing is\n"
         "written when there is one.\n"
         "Exit status: 0 success, 1 errors in the source or a file unusable, 2 usage error.\n";
  return kExitOk;
}

bool ReadFile(const std::string& path, std::string* text) { return dbc::ReadWholeFile(path, text); }

// The flag telling whether the content changed is dropped; only the success of the write is
// returned.
bool WriteIfChanged(const std::string& path, const std::string& content) {
  bool written = false;
  return dbc::WriteFileIfChanged(path, content, &written);
}

// With table, prints one line per count slot, numbered from 1; the name is padded to 18 columns,
// so slot index 0 prints as " 1" followed by its name and count. Without table, prints a single
// summary line.
void PrintCounts(const dbc::OwnedImage& image, bool table) {
  if (!table) {
    std::cout << "dbc: image counts: " << dbc::CountsLine(image) << "\n";
    return;
  }
  const auto counts = dbc::CountsOf(image);
  for (uint32_t i = 0; i < mdb::kCountSlots; ++i) {
    std::printf("%2u  %-18s %u\n", i + 1, dbc::kCountNames[i], counts[i]);
  }
}

}  // namespace

// Extras are matched before the built-in commands, so an extra with a built-in's name takes over
// that command. An extra receives only the arguments after the command name.
int RunCommandLine(int argc, char** argv, std::span<const ExtraCommand> extras) {
  g_extras = extras;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  for (const ExtraCommand& extra : extras) {
    if (command == extra.name) return extra.run(argc - 2, argv + 2);
  }
  // --help and --version work only as the first argument; later on they fall into the
  // unknown-option branch and end in usage.
  if (command == "--help" || command == "-h") return Help();
  if (command == "--version") {
    std::cout << "dbc " << MPX_TOOLS_VERSION << "\n";
    return kExitOk;
  }
  std::string output;
  std::string namesHeader;
  std::string provenanceOutput;
  bool countsTable = false;
  bool quiet = false;
  std::vector<std::string> sources;
  // Options and sources may come in any order, and a repeated option replaces the earlier value.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--output" || arg == "-o") {
      if (i + 1 >= argc) return Usage();
      output = argv[++i];
    } else if (arg == "--names") {
      if (i + 1 >= argc) return Usage();
      namesHeader = argv[++i];
    } else if (arg == "--provenance") {
      if (i + 1 >= argc) return Usage();
      provenanceOutput = argv[++i];
    } else if (arg == "--counts") {
      countsTable = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "dbc: unknown option " << arg << "\n";
      return Usage();
    } else {
      sources.push_back(arg);
    }
  }
  // The command is checked only after parsing, so an unknown option is reported before an unknown
  // command.
  if (command != "compile" && command != "check" && command != "decompile" && command != "expand")
    return Usage();
  if (command == "compile" && output.empty()) return Usage();
  // --names and --provenance are accepted only with compile.
  if (command != "compile" && (!namesHeader.empty() || !provenanceOutput.empty())) return Usage();

  // Every file is read before compiling, and the first unreadable one ends the run with status 1.
  std::vector<dbc::SourceFile> files;
  for (const std::string& path : sources) {
    dbc::SourceFile file{path, {}};
    if (!ReadFile(path, &file.text)) {
      std::cerr << path << ": error: cannot read the file\n";
      return kExitErrors;
    }
    files.push_back(std::move(file));
  }
  dbc::Compilation compilation;
  dbc::Diagnostics diags;
  const bool ok = dbc::CompileSources(files, &compilation, &diags);
  const dbc::OwnedImage& image = compilation.image;
  // Diagnostics are printed whether or not compilation succeeded.
  std::cerr << dbc::FormatAll(diags);
  if (!ok) {
    std::cerr << "dbc: " << dbc::ErrorCount(diags) << " error(s); nothing written\n";
    return kExitErrors;
  }

  if (command == "compile") {
    // The image file is written first. A later failure on the names header or provenance file
    // leaves the earlier files written.
    if (!WriteIfChanged(output, dbc::WriteImageCpp(image, sources))) {
      std::cerr << output << ": error: cannot write the file\n";
      return kExitErrors;
    }
    if (!namesHeader.empty() &&
        !WriteIfChanged(namesHeader, dbc::WriteNamesHeader(compilation.model.symbols, sources))) {
      std::cerr << namesHeader << ": error: cannot write the file\n";
      return kExitErrors;
    }
    if (!provenanceOutput.empty() &&
        !WriteIfChanged(provenanceOutput,
                        dbc::WriteProvenanceCpp(compilation.provenance, diags.files))) {
      std::cerr << provenanceOutput << ": error: cannot write the file\n";
      return kExitErrors;
    }
  } else if (command == "decompile" || command == "expand") {
    const std::string text = command == "decompile"
                                 ? dbc::DecompileImage(dbc::ViewOf(image))
                                 : dbc::ExpandSource(compilation.model, diags.files);
    if (output.empty()) {
      std::cout << text;
    } else if (!WriteIfChanged(output, text)) {
      std::cerr << output << ": error: cannot write the file\n";
      return kExitErrors;
    }
    return kExitOk;
  }
  // Compile and check print the one-line counts unless --quiet is given; --counts prints the table
  // even with --quiet.
  if (!quiet || countsTable) PrintCounts(image, countsTable);
  return kExitOk;
}

}  // namespace dbc
