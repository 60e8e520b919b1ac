// The one parser of every command's options (getopt_long, so the usual conventions hold:
// --opt=value and --opt value, -xVALUE and -x VALUE, clustered short flags, a unique prefix
// of a long option, options before, between and after the operands, "--" ending the
// options), and the help made from the same table.
#ifndef QV_TOOLS_OPTIONS_H
#define QV_TOOLS_OPTIONS_H

#include <string>
#include <vector>

#include "command.h"

namespace qv::tools {

struct ParseResult {
  enum Kind { kRun, kHelp, kVersion, kUsageError } kind = kRun;
  Invocation invocation;
  std::string error;  // kUsageError: what was wrong, one line
};

// Parses the arguments after the command's name. The operand count is checked against the
// command's bounds; values are left for the command to check.
ParseResult ParseCommandLine(const Command &command, const std::vector<std::string> &args);

// The command's help: its synopsis, its description and its options with the common ones,
// wrapped to `width` columns.
std::string CommandHelp(const Command &command, int width);

// The program's help: usage, then each command on one line.
std::string ProgramHelp(int width);

// "quorvane VERSION".
std::string VersionLine();

// Writes "quorvane NAME: MESSAGE" and the pointer to --help to standard error; returns 2.
int ReportUsageError(const Command &command, const std::string &message);

// The common options every command takes, in the order the help lists them.
const std::vector<OptionSpec> &CommonOptions();

}  // namespace qv::tools

#endif  // QV_TOOLS_OPTIONS_H
