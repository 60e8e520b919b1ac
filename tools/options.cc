#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "library/library.h"
#include "terminal.h"

namespace qv::tools {
namespace {

// getopt_long's value for a long option without a short form: past every character.
constexpr int kLongOnly = 0x100;

std::string OptionLabel(const OptionSpec &o) {
  std::string label = o.short_name != 0 ? std::string("-") + o.short_name + ", " : "    ";
  label += "--";
  label += o.long_name;
  if (o.value_name != nullptr) {
    label += ' ';
    label += o.value_name;
  }
  return label;
}

// The name an argument used for an option, for messages: "--overwrite" or "-o".
std::string Spelled(const OptionSpec &o, bool long_form) {
  return long_form ? std::string("--") + o.long_name : std::string("-") + o.short_name;
}

}  // namespace

std::string Invocation::Value(const std::string &name, const std::string &fallback) const {
  auto it = options.find(name);
  return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string> &Invocation::Values(const std::string &name) const {
  static const std::vector<std::string> none;
  auto it = options.find(name);
  return it == options.end() ? none : it->second;
}

const std::vector<OptionSpec> &CommonOptions() {
  static const std::vector<OptionSpec> common = {
      {"quiet", 'q', nullptr, "Print nothing but errors."},
      {"verbose", 'v', nullptr, "Print more detail."},
      {"help", 'h', nullptr, "Show this help and exit."},
      {"version", 0, nullptr, "Show the version and exit."},
  };
  return common;
}

namespace {

// getopt_long's tables for the options: the short options' string and the long options.
struct GetoptTables {
  std::string shorts;
  std::vector<option> longs;
};

GetoptTables MakeGetoptTables(const std::vector<OptionSpec> &all) {
  // ':' first: a missing value is told apart from an unknown option. No '+': options may
  // follow the operands, as the old form "ARCHIVE DESTDIR SPEC --password-file FILE" has them.
  GetoptTables tables{":", {}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const OptionSpec &o = all[i];
    int value = o.short_name != 0 ? o.short_name : kLongOnly + static_cast<int>(i);
    tables.longs.push_back({o.long_name, o.value_name != nullptr ? required_argument : no_argument, nullptr, value});
    if (o.short_name != 0) {
      tables.shorts += o.short_name;
      if (o.value_name != nullptr) tables.shorts += ':';
    }
  }
  tables.longs.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// The arguments as getopt_long reads them: "quorvane NAME" first, then the arguments, the
// pointers into strings of its own (getopt_long may reorder them).
class ArgumentVector {
 public:
  ArgumentVector(const Command &command, const std::vector<std::string> &args) {
    storage_.reserve(args.size() + 1);
    storage_.push_back(std::string("quorvane ") + command.name);
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string &s : storage_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector &) = delete;
  ArgumentVector &operator=(const ArgumentVector &) = delete;

  int argc() const { return static_cast<int>(storage_.size()); }
  char **argv() { return argv_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char *> argv_;
};

// The message for getopt_long's '?': an unknown option, an ambiguous prefix of long options or
// a value given to a flag. `arg` is the argument that held the option.
std::string UnknownOption(const std::vector<OptionSpec> &all, const char *arg, bool long_form) {
  if (optopt != 0 && !long_form) return "unknown option '-" + Escaped(std::string(1, static_cast<char>(optopt))) + "'";
  std::string spelled = arg != nullptr ? arg : "";
  const bool with_value = spelled.find('=') != std::string::npos;
  spelled = spelled.substr(0, spelled.find('='));
  // getopt_long takes a unique prefix of a long option and refuses one shared by several.
  std::size_t matches = 0;
  bool exact = false;
  for (const OptionSpec &o : all) {
    std::string name = std::string("--") + o.long_name;
    if (spelled.size() > 2 && name.compare(0, spelled.size(), spelled) == 0) {
      ++matches;
      exact = exact || name == spelled;
    }
  }
  if (long_form && (exact || matches == 1) && with_value) return "option '" + Escaped(spelled) + "' takes no value";
  if (long_form && matches > 1) return "ambiguous option '" + Escaped(spelled) + "'";
  return "unknown option '" + Escaped(spelled) + "'";
}

// The message for getopt_long's ':': an option without its value.
std::string MissingValue(const std::vector<OptionSpec> &all, const char *arg, bool long_form) {
  const OptionSpec *spec = nullptr;
  for (const OptionSpec &o : all)
    if ((optopt != 0 && o.short_name == optopt) ||
        (optopt >= kLongOnly && &o == &all[static_cast<std::size_t>(optopt - kLongOnly)]))
      spec = &o;
  if (spec == nullptr && long_form) {
    std::string spelled = std::string(arg).substr(2);
    for (const OptionSpec &o : all)
      if (std::strncmp(o.long_name, spelled.c_str(), spelled.size()) == 0) spec = &o;
  }
  // A value given to a flag ("--test=yes"): glibc's parser returns '?' for it (UnknownOption), the
  // one of mingw-w64 ':' with the flag's character.
  if (spec != nullptr && spec->value_name == nullptr && long_form)
    return "option '" + Escaped(std::string(arg).substr(0, std::string(arg).find('='))) + "' takes no value";
  return std::string("option '") + (spec != nullptr ? Spelled(*spec, long_form) : Escaped(arg ? arg : "")) +
         "' needs a value" + (spec != nullptr && spec->value_name ? std::string(" (") + spec->value_name + ")" : "");
}

// The option getopt_long returned `c` for, or nullptr.
const OptionSpec *OptionOf(const std::vector<OptionSpec> &all, int c) {
  if (c >= kLongOnly) return &all[static_cast<std::size_t>(c - kLongOnly)];
  const OptionSpec *spec = nullptr;
  for (const OptionSpec &o : all)
    if (o.short_name == c) spec = &o;
  return spec;
}

// What is wrong with the number of operands, or nothing.
std::string OperandCountError(const Command &command, const Invocation &inv) {
  const std::size_t n = inv.operands.size();
  if (n < command.min_operands) return n == 0 ? "missing operand" : "too few operands";
  if (n > command.max_operands) return "unexpected operand '" + Escaped(inv.operands[command.max_operands]) + "'";
  return {};
}

}  // namespace

ParseResult ParseCommandLine(const Command &command, const std::vector<std::string> &args) {
  std::vector<OptionSpec> all = command.options;
  all.insert(all.end(), CommonOptions().begin(), CommonOptions().end());
  const GetoptTables tables = MakeGetoptTables(all);
  ArgumentVector arguments(command, args);
  const int argc = arguments.argc();
  char **argv = arguments.argv();

  ParseResult result;
  Invocation &inv = result.invocation;
  auto fail = [&](std::string message) {
    result.kind = ParseResult::kUsageError;
    result.error = std::move(message);
    return result;
  };
  opterr = 0;
  optind = 0;  // glibc: start afresh
  int verbose = 0;
  bool quiet = false;
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, tables.shorts.c_str(), tables.longs.data(), &index);
    if (c == -1) break;
    // The argument that held the option, to tell "--x" from "-x" in messages.
    const char *arg = argv[optind - 1];
    const bool long_form = arg != nullptr && std::strncmp(arg, "--", 2) == 0;
    if (c == '?') return fail(UnknownOption(all, arg, long_form));
    if (c == ':') return fail(MissingValue(all, arg, long_form));
    const OptionSpec *spec = OptionOf(all, c);
    if (spec == nullptr) return fail("unknown option");
    // A long option given with "=" to a flag is caught by getopt_long as '?' above.
    inv.options[spec->long_name].push_back(spec->value_name != nullptr && optarg != nullptr ? optarg : "");
    if (std::strcmp(spec->long_name, "verbose") == 0) ++verbose;
    if (std::strcmp(spec->long_name, "quiet") == 0) quiet = true;
  }
  for (int i = optind; i < argc; ++i) inv.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  if (quiet && verbose > 0) return fail("-q and -v cannot go together");
  inv.verbosity = quiet ? -1 : verbose;
  if (inv.Has("help")) {
    result.kind = ParseResult::kHelp;
    return result;
  }
  if (inv.Has("version")) {
    result.kind = ParseResult::kVersion;
    return result;
  }
  std::string count_error = OperandCountError(command, inv);
  if (!count_error.empty()) return fail(std::move(count_error));
  return result;
}

std::string CommandHelp(const Command &command, int width) {
  std::string out;
  // Each synopsis line, continued lines indented under the first word after "usage:".
  std::string_view synopsis = command.synopsis;
  bool first = true;
  while (!synopsis.empty()) {
    std::size_t end = synopsis.find('\n');
    // Wrap() drops leading spaces: the indent of a further form is its first indent.
    std::string line = std::string(first ? "usage: " : "") + "quorvane " + command.name + " " +
                       std::string(synopsis.substr(0, end));
    out += Wrap(line, width, first ? 0 : 7, 11);
    first = false;
    if (end == std::string_view::npos) break;
    synopsis.remove_prefix(end + 1);
  }
  out += '\n';
  out += Wrap(command.summary, width, 0, 0);
  if (command.description != nullptr && *command.description != '\0') {
    std::string_view text = command.description;
    while (!text.empty()) {
      std::size_t end = text.find("\n\n");
      out += '\n';
      out += Wrap(text.substr(0, end), width, 0, 0);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 2);
    }
  }
  out += "\noptions:\n";
  std::vector<OptionSpec> all = command.options;
  all.insert(all.end(), CommonOptions().begin(), CommonOptions().end());
  // Labels in a column as wide as the widest that leaves room for the text; a longer label
  // puts its text on the next line.
  constexpr std::size_t kLabelColumn = 2;
  std::size_t label_width = 0;
  for (const OptionSpec &o : all) label_width = std::max(label_width, OptionLabel(o).size());
  label_width = std::min<std::size_t>(label_width, static_cast<std::size_t>(width) / 3);
  const int text_column = static_cast<int>(kLabelColumn + label_width + 2);
  for (const OptionSpec &o : all) {
    std::string label = std::string(kLabelColumn, ' ') + OptionLabel(o);
    out += label;
    if (label.size() + 2 > static_cast<std::size_t>(text_column)) {
      out += '\n';
      out += Wrap(o.help, width, text_column, text_column);
    } else {
      // The first line continues the label's line; the rest are indented to the column.
      std::string wrapped = Wrap(o.help, width, text_column, text_column);
      out += wrapped.substr(label.size());
    }
  }
  return out;
}

std::string ProgramHelp(int width) {
  std::string out = "usage: quorvane COMMAND [OPTIONS] [ARGS...]\n\ncommands:\n";
  std::size_t name_width = 0;
  for (const auto &[name, command] : Commands()) name_width = std::max(name_width, name.size());
  const int text_column = static_cast<int>(2 + name_width + 2);
  for (const auto &[name, command] : Commands()) {
    std::string label = "  " + name;
    label.append(static_cast<std::size_t>(text_column) - label.size(), ' ');
    std::string wrapped = Wrap(command.summary, width, text_column, text_column);
    out += label + wrapped.substr(static_cast<std::size_t>(text_column));
  }
  out += "\noptions:\n  -h, --help     Show this help and exit.\n  --version      Show the version and exit.\n";
  out += "\n'quorvane COMMAND --help' describes one command.\n";
  return out;
}

std::string VersionLine() { return std::string("quorvane ") + library::Version(); }

int ReportUsageError(const Command &command, const std::string &message) {
  std::fprintf(stderr, "quorvane %s: %s\nTry 'quorvane %s --help' for more information.\n", command.name,
               message.c_str(), command.name);
  return 2;
}

}  // namespace qv::tools
