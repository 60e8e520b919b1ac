// Answers every dialog through the host handler and keeps what was shown.
#ifndef QV_TESTS_CONVERT_DIALOG_CAPTURE_H
#define QV_TESTS_CONVERT_DIALOG_CAPTURE_H

#include <string>
#include <vector>

#include "platform/dialog.h"

namespace qv::testing {

// Installs a dialog handler for as long as a DialogCapture lives, copies each dialog into shown
// and answers OK at once, so that no test waits for a user.
struct ShownDialog {
  int kind;
  std::string title;
  std::string message;
  unsigned buttons;
  int default_button;
  int cancel_button;
};

class DialogCapture {
 public:
  DialogCapture() { platform::SetDialogHandler(&Answer, this); }
  // Clears the handler and does not restore an earlier one, so captures must not overlap.
  ~DialogCapture() { platform::SetDialogHandler(nullptr, nullptr); }
  std::vector<ShownDialog> shown;

 private:
  static int Answer(void *context, const QuorvaneDialog *d) {
    static_cast<DialogCapture *>(context)->shown.push_back(
        {d->kind, d->title, d->message, d->buttons, d->default_button, d->cancel_button});
    return QUORVANE_RESULT_OK;
  }
};

}  // namespace qv::testing

#endif  // QV_TESTS_CONVERT_DIALOG_CAPTURE_H
