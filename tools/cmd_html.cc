// quorvane html DOC OUT.html: the word processor's conversion to HTML. The library reports a
// failed conversion in a message box; here its text goes to standard error and the exit status
// is 1.
#include <algorithm>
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
    "left running. Both paths are checked before any office is started. A failure is told in "
    "one line on standard error, the text of the library's message box (-v adds the kind of "
    "failure).\n\n"
    "Exit status: 0 when the conversion succeeded, 1 when it failed (the library's message goes "
    "to standard error), 2 for a usage error.",
    {},
    2,
    2,
    &RunHtmlCommand};
const Registrar kRegistered(kHtml);

// A message box's text on one line that cannot drive the terminal.
std::string OneLine(const std::string &text) {
  std::string out;
  for (char c : EscapedMessage(text)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

int RunHtmlCommand(const Invocation &invocation) {
  const std::string &doc = invocation.operands[0];
  std::vector<std::string> messages;
  platform::SetDialogHandler(&CaptureMessage, &messages);
  const std::string failure = library::RunHtml(doc, invocation.operands[1]);
  platform::SetDialogHandler(nullptr, nullptr);
  if (failure.empty() && messages.empty()) return 0;
  // "Class: text of the message box": the class is shown with -v only.
  const std::string class_name = failure.substr(0, failure.find(": "));
  if (messages.empty()) messages.push_back(failure.substr(std::min(failure.size(), class_name.size() + 2)));
  std::vector<std::string> shown;
  for (const std::string &m : messages) {
    if (std::find(shown.begin(), shown.end(), m) != shown.end()) continue;
    shown.push_back(m);
    // A message that names neither file is preceded by the document's name.
    bool names_a_file = false;
    for (const std::string &f : invocation.operands) names_a_file = names_a_file || m.find('"' + f + '"') != std::string::npos;
    std::fprintf(stderr, "quorvane: %s%s%s\n", names_a_file ? "" : (Escaped(doc) + ": ").c_str(),
                 invocation.Verbose() && !class_name.empty() ? (class_name + ": ").c_str() : "", OneLine(m).c_str());
  }
  return 1;
}

}  // namespace
}  // namespace qv::tools
