// The one presenter that answers every dialog and message box the library shows: the host's
// handler when one is set, else a terminal when /dev/tty can be opened, else a headless answer
// written to standard error that never blocks.
#ifndef QV_PLATFORM_DIALOG_H
#define QV_PLATFORM_DIALOG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane.h"

namespace qv::platform {

struct DialogRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// Where a form its owner has laid out puts everything: the window in screen coordinates, the
// controls in client coordinates. A window presenter follows it exactly.
struct DialogLayout {
  DialogRect window;
  int client_width = 0, client_height = 0;
  std::optional<DialogRect> icon;
  DialogRect label;
  std::optional<DialogRect> password;
  std::vector<DialogRect> buttons;  // by QUORVANE_BUTTON_*; only those in the set are read
};

struct DialogRequest {
  int kind = QUORVANE_DIALOG_WARNING;  // QUORVANE_DIALOG_*
  std::string title;
  std::string message;
  uint16_t buttons = 1u << QUORVANE_BUTTON_OK;  // set of QUORVANE_BUTTON_* bits
  int default_button = QUORVANE_BUTTON_OK;      // -1: none
  int cancel_button = -1;                       // -1: none
  bool beep = false;                            // the dialog kind rings the bell
  // Button captions by QUORVANE_BUTTON_* ("&" marks the access key); missing or empty ones
  // take the built-in English captions.
  std::vector<std::string> captions;
  size_t password_max_length = 255;  // longest password entry a presenter accepts
  // Set by a form that was laid out with the system's dialog metrics: the window presenter
  // builds it as laid out (always as its own window, never a message box).
  std::optional<DialogLayout> layout;
};

// The caption a presenter shows for `button`: request.captions[button] when given, otherwise
// the built-in one ("&Yes", "&No", "&OK", "&Cancel", ...).
std::string ButtonCaption(const DialogRequest &request, int button);

struct DialogAnswer {
  int modal_result = QUORVANE_RESULT_OK;  // 1 to 10
  std::string password;                   // the entry of a password dialog
};

// Asks the user. Never throws for the user's answer; an exception a host handler cannot raise
// (it is C) does not arise. Runs on the calling thread.
DialogAnswer PresentDialog(const DialogRequest &request);

// Process-wide; a null handler restores the built-in presenters.
void SetDialogHandler(QuorvaneDialogHandler handler, void *context);

// The modal result of a button (QUORVANE_BUTTON_* to QUORVANE_RESULT_*), or 0 for Help.
int ButtonResult(int button);

// The built-in presenters, exposed for tests. The terminal one returns false when no terminal
// can be used, so that the caller falls back to the headless one.
bool PresentOnTerminal(const DialogRequest &request, DialogAnswer &answer);
DialogAnswer PresentHeadless(const DialogRequest &request);

}  // namespace qv::platform

#endif  // QV_PLATFORM_DIALOG_H
