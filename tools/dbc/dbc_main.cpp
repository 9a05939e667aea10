// dbc: the model database compiler, with diff (it asks both images as the library does).
#include "command_line.h"
#include "diff_command.h"

int main(int argc, char** argv) {
  const dbc::ExtraCommand extras[] = {dbc::kDiffCommand};
  return dbc::RunCommandLine(argc, argv, extras);
}
