// quorvane: runs the library's chores from the command line.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "library/library.h"

namespace qv::tools {
namespace {

std::map<std::string, Command> &Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

void PrintAll(FILE *out) {
  std::fprintf(out, "usage: quorvane COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto &[name, command] : Commands())
    std::fprintf(out, "  %-8s %s\n", name.c_str(), command.summary);
  std::fprintf(out, "\n'quorvane COMMAND --help' describes one command.\n");
}

}  // namespace

Registrar::Registrar(const Command &command) { Commands()[command.name] = command; }

bool WantsHelp(const std::vector<std::string> &args) {
  for (const auto &a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

void PrintUsage(const Command &command) {
  std::printf("usage: quorvane %s %s\n\n%s\n", command.name, command.usage, command.summary);
}

}  // namespace qv::tools

int main(int argc, char **argv) {
  using namespace qv::tools;
  if (argc < 2) {
    PrintAll(stderr);
    return 1;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintAll(stdout);
    return 0;
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "quorvane: unknown command '%s'\n", name.c_str());
    PrintAll(stderr);
    return 1;
  }
  qv::library::Initialize();
  std::vector<std::string> args(argv + 2, argv + argc);
  int status = it->second.run(args);
  qv::library::Finalize();
  return status;
}
