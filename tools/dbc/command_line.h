// The database compiler's command line: compile, check, decompile and expand, plus the
// commands a build of it adds.
#pragma once

#include <span>
#include <string>

namespace dbc {

// A command beyond the compiler's own; run gets the arguments after its name.
struct ExtraCommand {
  const char* name;
  const char* usage;  // its lines of the usage text
  const char* help;   // its lines of the command list in --help
  int (*run)(int argc, char** argv);
};

// dbc's main: the exit status.
int RunCommandLine(int argc, char** argv, std::span<const ExtraCommand> extras);

}  // namespace dbc
