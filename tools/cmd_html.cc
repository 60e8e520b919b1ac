// quorvane html DOC OUT.html: the word processor's conversion to HTML. The library reports a
// failed conversion in a message box; here its text goes to standard error and the exit status
// is 1.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "library/library.h"
#include "platform/dialog.h"

namespace qv::tools {
namespace {

int CaptureMessage(void *context, const QuorvaneDialog *dialog) {
  auto *messages = static_cast<std::vector<std::string> *>(context);
  messages->push_back(dialog->message != nullptr ? dialog->message : "");
  return QUORVANE_RESULT_OK;
}

int RunHtmlCommand(const std::vector<std::string> &args);

const Command kHtml = {
    "html", "DOC OUT.html",
    "Has the word processor (LibreOffice Writer) convert the document DOC to an HTML file.",
    &RunHtmlCommand};
const Registrar kRegistered(kHtml);

int RunHtmlCommand(const std::vector<std::string> &args) {
  if (WantsHelp(args)) {
    PrintUsage(kHtml);
    return 0;
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: quorvane html DOC OUT.html\n");
    return 2;
  }
  std::vector<std::string> messages;
  platform::SetDialogHandler(&CaptureMessage, &messages);
  library::RunHtml(args[0], args[1]);
  platform::SetDialogHandler(nullptr, nullptr);
  for (const std::string &m : messages) std::fprintf(stderr, "quorvane: %s\n", m.c_str());
  return messages.empty() ? 0 : 1;
}

}  // namespace
}  // namespace qv::tools
