// The command-line host's subcommands. Each file under tools/ registers its commands with a
// static Registrar; main() dispatches on the first argument.
#ifndef QV_TOOLS_COMMAND_H
#define QV_TOOLS_COMMAND_H

#include <string>
#include <vector>

namespace qv::tools {

struct Command {
  const char *name;
  const char *usage;    // one line: the arguments after the command's name
  const char *summary;  // one line: what it does
  // Arguments after the command's name. Returns the process exit status.
  int (*run)(const std::vector<std::string> &args);
};

struct Registrar {
  explicit Registrar(const Command &command);
};

// True when args holds --help or -h.
bool WantsHelp(const std::vector<std::string> &args);
// Prints "usage: quorvane NAME USAGE" and the summary to standard output.
void PrintUsage(const Command &command);

}  // namespace qv::tools

#endif  // QV_TOOLS_COMMAND_H
