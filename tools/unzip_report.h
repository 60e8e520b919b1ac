// What the unzip command tells on standard error: its reporter, the component's message numbers
// it words itself, and the reasons it gives for skipped entries.
#ifndef QV_TOOLS_UNZIP_REPORT_H
#define QV_TOOLS_UNZIP_REPORT_H

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "progress.h"
#include "terminal.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/bridge_messages.h"

namespace qv::tools {

// A name or text from outside, quoted and with its control characters escaped.
inline std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

// The command's messages on standard error, each one once, with the bar cleared first.
class Reporter {
 public:
  Reporter(ProgressBar &bar, int verbosity) : bar_(bar), verbosity_(verbosity) {}

  void Error(const std::string &text) { Say(text); }
  void Warning(const std::string &text) {
    if (verbosity_ >= 0) Say(text);
  }
  void Detail(const std::string &text) {
    if (verbosity_ > 0) Say(text);
  }
  bool Verbose() const { return verbosity_ > 0; }
  bool Quiet() const { return verbosity_ < 0; }
  const std::string &Last() const { return last_; }

 private:
  void Say(const std::string &text) {
    if (!said_.insert(text).second) return;
    bar_.Clear();
    std::fprintf(stderr, "quorvane unzip: %s\n", text.c_str());
    last_ = text;
  }
  ProgressBar &bar_;
  int verbosity_;
  std::set<std::string> said_;
  std::string last_;
};

// The component's message numbers the command words itself or treats apart.
using zip::bridge_message::kMsgEngineCancelled;
using zip::bridge_message::kMsgExtractDirMissing;
using zip::bridge_message::kMsgUnattendedWarning;
using zip::reader_message::kMsgGarbageAtEnd;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgStructureWarning;
using zip::reader_message::kMsgZipNotOpened;

// Whether a message concerns the archive as a whole (and is told with its name).
bool ConcernsArchive(int32_t code);
// Skips the user chose (the overwrite policy), by UNZENG_SKIP_* type; nullptr for the others.
const char *ChosenSkipReason(int type);
// The reason told for any other skip, by UNZENG_SKIP_* type.
const char *SkipReason(int type);

}  // namespace qv::tools

#endif  // QV_TOOLS_UNZIP_REPORT_H
