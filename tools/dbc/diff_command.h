// dbc diff: what a change of the model source does to the answers.
#pragma once

#include "command_line.h"

namespace dbc {

// Reads the options and one or two source paths from argv, compiles, compares and prints. Returns
// 0, 1 or 2 as the usage text says.
int RunDiff(int argc, char** argv);

// Registers diff as an extra command: its name, the usage lines RunDiff prints on a usage error,
// the help text and the entry point.
inline constexpr ExtraCommand kDiffCommand{
    "diff",
    "       dbc diff [--json] OLD NEW\n"
    "       dbc diff [--json] --shipped NEW\n",
    "  diff       compile OLD and NEW (each a source file or a folder of *.mdb sources,\n"
    "             read by name) and ask every key of either at every input the golden\n"
    "             answer listing uses; print each key and input whose answer differs,\n"
    "             decoded (values, texts, item records, printer commands field by\n"
    "             field), lines only OLD answers marked -, only NEW +. An input whose\n"
    "             change repeats that of an input one step below it is counted, not\n"
    "             shown. --shipped: OLD is the image built into this dbc. --json: the\n"
    "             same as JSON. Exit status 0: no answer differs, 1: some do, 2: usage\n"
    "             or compile error\n",
    RunDiff};

}  // namespace dbc
