/*
 * Implements the shared command-line conventions: AddStandardFlags installs --version and
 * --help-all, and RunTool checks the first word against the subcommands, parses argv, then runs
 * the body, turning each failure into a message on stderr and an exit status.
 */
#include "cli.h"

#include <iostream>

#include "exit_status.h"

namespace tools {

void AddStandardFlags(CLI::App& app, const std::string& name) {
  app.set_version_flag("--version", name + " " + MPX_TOOLS_VERSION);
  app.set_help_all_flag("--help-all", "Print this help message and the help of every subcommand");
}

int RunTool(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  // CLI11 reports an unknown first word only as a missing subcommand; name it.
  if (argc > 1 && argv[1][0] != '-' && !app.get_subcommands({}).empty()) {
    // Collects every subcommand name, comma-separated, for the message; with subcommands "read"
    // and "plot" the list reads "read, plot".
    std::string known;
    bool found = false;
    for (const CLI::App* command : app.get_subcommands({})) {
      found = found || command->get_name() == argv[1];
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    if (!found) {
      std::cerr << app.get_name() << ": unknown subcommand \"" << argv[1] << "\" (" << known
                << ")\n";
      // Returns before parsing, so CLI11's own missing-subcommand message is never printed.
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are not failures: app.exit prints them and its status is returned
    // unchanged.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);  // prints the message and the --help hint on stderr
    return kExitUsage;
  }
  try {
    // Exceptions other than UsageError and ToolError leave RunTool uncaught.
    return body();
  } catch (const UsageError& e) {
    std::cerr << app.get_name() << ": " << e.what() << "\n";
    return kExitUsage;
  } catch (const ToolError& e) {
    std::cerr << app.get_name() << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace tools
