// quorvane: runs the library's chores from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "library/library.h"
#include "options.h"
#include "terminal.h"

namespace qv::tools {
namespace {

std::map<std::string, Command> &Registry() {
  static std::map<std::string, Command> commands;
  return commands;
}

// Output that could not be written (a full disk, a closed standard output) is a failure, said
// once: a listing or a help that went nowhere must not look like a success. A command that
// failed already has said why.
int Finished(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (status != 0 || (flushed && std::ferror(stdout) == 0)) return status;
  std::fprintf(stderr, "quorvane: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace

Registrar::Registrar(const Command &command) { Registry()[command.name] = command; }

const std::map<std::string, Command> &Commands() { return Registry(); }

}  // namespace qv::tools

int main(int argc, char **argv) {
  using namespace qv::tools;
  if (argc < 2) {
    std::fputs(ProgramHelp(HelpWidth()).c_str(), stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    // "quorvane help COMMAND" is that command's help.
    if (name == "help" && argc > 2) {
      auto named = Commands().find(argv[2]);
      if (named == Commands().end()) {
        std::fprintf(stderr, "quorvane: unknown command '%s'\nTry 'quorvane --help' for the list of commands.\n",
                     Escaped(argv[2]).c_str());
        return 2;
      }
      std::fputs(CommandHelp(named->second, HelpWidth()).c_str(), stdout);
      return Finished(0);
    }
    std::fputs(ProgramHelp(HelpWidth()).c_str(), stdout);
    return Finished(0);
  }
  if (name == "--version") {
    std::printf("%s\n", VersionLine().c_str());
    return Finished(0);
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    // An option before the command is no command: said so, with where options go.
    if (name.size() > 1 && name[0] == '-')
      std::fprintf(stderr, "quorvane: unknown option '%s' (options follow the command: quorvane COMMAND [OPTIONS])\n"
                   "Try 'quorvane --help' for the list of commands.\n", Escaped(name).c_str());
    else
      std::fprintf(stderr, "quorvane: unknown command '%s'\nTry 'quorvane --help' for the list of commands.\n",
                   Escaped(name).c_str());
    return 2;
  }
  const Command &command = it->second;
  ParseResult parsed = ParseCommandLine(command, std::vector<std::string>(argv + 2, argv + argc));
  switch (parsed.kind) {
    case ParseResult::kHelp:
      std::fputs(CommandHelp(command, HelpWidth()).c_str(), stdout);
      return Finished(0);
    case ParseResult::kVersion:
      std::printf("%s\n", VersionLine().c_str());
      return Finished(0);
    case ParseResult::kUsageError:
      return ReportUsageError(command, parsed.error);
    case ParseResult::kRun:
      break;
  }
  qv::library::Initialize();
  int status;
  try {
    status = command.run(parsed.invocation);
  } catch (const UsageError &e) {
    status = ReportUsageError(command, e.message);
  }
  qv::library::Finalize();
  return Finished(status);
}
