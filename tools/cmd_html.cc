// quorvane html DOC OUT.html: the word processor's conversion to HTML. The library reports a
// failed conversion in a message box; here its text goes to standard error and the exit status
// is 1.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "library/library.h"
#include "platform/dialog.h"
#include "terminal.h"

namespace qv::tools {
namespace {

int CaptureMessage(void *context, const QuorvaneDialog *dialog) {
  auto *messages = static_cast<std::vector<std::string> *>(context);
  messages->push_back(dialog->message != nullptr ? dialog->message : "");
  return QUORVANE_RESULT_OK;
}

int RunHtmlCommand(const Invocation &invocation);

const Command kHtml = {
    "html", "DOC OUT.html",
    "Have the word processor convert a document to HTML.",
    "LibreOffice Writer converts DOC (.docx, .doc, .odt, .rtf, anything it opens) to the HTML file "
    "OUT.html with its \"HTML (StarWriter)\" filter. It is started headless with a private profile "
    "and ended afterwards; an office of the same user already accepting on the pipe is used and "
    "left running. Both paths are checked before any office is started.\n\n"
    "Exit status: 0 when the conversion succeeded, 1 when it failed (the library's message goes "
    "to standard error), 2 for a usage error.",
    {},
    2,
    2,
    &RunHtmlCommand};
const Registrar kRegistered(kHtml);

int RunHtmlCommand(const Invocation &invocation) {
  std::vector<std::string> messages;
  platform::SetDialogHandler(&CaptureMessage, &messages);
  library::RunHtml(invocation.operands[0], invocation.operands[1]);
  platform::SetDialogHandler(nullptr, nullptr);
  for (const std::string &m : messages) std::fprintf(stderr, "quorvane: %s\n", EscapedMessage(m).c_str());
  return messages.empty() ? 0 : 1;
}

}  // namespace
}  // namespace qv::tools
