// The command-line host's subcommands. Each file under tools/ registers its commands with a
// static Registrar; main() parses the options of the command named by the first argument with
// the one parser of options.h and runs it.
#ifndef QV_TOOLS_COMMAND_H
#define QV_TOOLS_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::tools {

// One option of a command. Every command also takes -h/--help, --version, -q/--quiet and
// -v/--verbose (options.cc adds them).
struct OptionSpec {
  const char *long_name;   // without the leading "--"
  char short_name;         // 0 for a long option only
  const char *value_name;  // the value's name in the help ("POLICY"); nullptr for a flag
  const char *help;        // what it does, as one paragraph (wrapped to the terminal)
};

// A command line after parsing: the operands in their order and, by long name, every value an
// option was given (a flag has one empty value each time it is given).
struct Invocation {
  std::vector<std::string> operands;
  std::map<std::string, std::vector<std::string>> options;
  // -1 with -q, 1 with -v (or more), else 0.
  int verbosity = 0;

  bool Has(const std::string &name) const { return options.count(name) != 0; }
  // The last value given to the option, or `fallback` when it was not given.
  std::string Value(const std::string &name, const std::string &fallback = {}) const;
  // Every value given to the option, in order.
  const std::vector<std::string> &Values(const std::string &name) const;
  bool Quiet() const { return verbosity < 0; }
  bool Verbose() const { return verbosity > 0; }
};

// A bad command line found by a command: main() reports it in one line, points to --help and
// exits with status 2.
struct UsageError {
  std::string message;
};

struct Command {
  const char *name;
  const char *synopsis;     // the arguments after "quorvane NAME"; several forms one a line
  const char *summary;      // one line, for the list of commands
  const char *description;  // paragraphs separated by a blank line, wrapped to the terminal
  std::vector<OptionSpec> options;
  std::size_t min_operands;
  std::size_t max_operands;  // kAnyCount for no limit
  // Returns the process exit status: 0 success, 1 failure, 2 usage error (or throw UsageError).
  int (*run)(const Invocation &invocation);
};

inline constexpr std::size_t kAnyCount = SIZE_MAX;

struct Registrar {
  explicit Registrar(const Command &command);
};

// The registered commands by name.
const std::map<std::string, Command> &Commands();

}  // namespace qv::tools

#endif  // QV_TOOLS_COMMAND_H
