// The database compiler as the build runs it to make the library's image: every command but
// those that need the library itself (dbc_main.cpp adds them to the installed dbc).
#include "command_line.h"

int main(int argc, char** argv) { return dbc::RunCommandLine(argc, argv, {}); }
