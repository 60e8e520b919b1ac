// The Win32 presenter: the host's handler first, then real message boxes and the built dialog
// window, each answered here by a thread that finds the window and presses a button in it, so
// that nothing waits for a person.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dialog.h"
#include "platform/win32/dialog_window.h"
#include "platform/win32/system.h"

namespace qv::platform {
namespace {

constexpr uint16_t Bit(int b) { return static_cast<uint16_t>(1u << b); }

// Finds the top-level window of `cls` titled `title` and, once it shows, runs `act` on it.
// Gives up after a few seconds so that a fault cannot hang the suite.
template <typename Act>
std::thread AnswerWindow(const char *cls, std::string title, Act act) {
  return std::thread([cls, title, act] {
    for (int i = 0; i < 500; ++i) {
      HWND w = FindWindowA(cls, title.c_str());
      if (w != nullptr && IsWindowVisible(w)) {
        act(w);
        return;
      }
      Sleep(10);
    }
  });
}

bool HaveDesktop() {
  // Without a display no window can be created and the presenter answers headless.
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

struct Recorded {
  int calls = 0;
  QuorvaneDialog seen{};
  std::string title, message;
};

int Record(void *context, const QuorvaneDialog *d) {
  auto *r = static_cast<Recorded *>(context);
  ++r->calls;
  r->seen = *d;
  r->title = d->title;
  r->message = d->message;
  if (d->password != nullptr) std::snprintf(d->password, d->password_size, "%s", "secret");
  return QUORVANE_RESULT_RETRY;
}

TEST(Win32Presenter, TheHostHandlerAnswersFirst) {
  Recorded r;
  SetDialogHandler(Record, &r);
  DialogRequest req;
  req.kind = QUORVANE_DIALOG_PASSWORD;
  req.title = "Password";
  req.message = "Enter it";
  req.buttons = Bit(QUORVANE_BUTTON_OK) | Bit(QUORVANE_BUTTON_CANCEL);
  req.cancel_button = QUORVANE_BUTTON_CANCEL;
  DialogAnswer a = PresentDialog(req);
  SetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.title, "Password");
  EXPECT_EQ(r.seen.buttons, req.buttons);
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_RETRY);
  EXPECT_EQ(a.password, "secret");
}

TEST(Win32Presenter, PlainQuestionsAreMessageBoxes) {
  if (!HaveDesktop()) GTEST_SKIP() << "no desktop to show windows on";
  struct Case {
    uint16_t buttons;
    int default_button, cancel_button;
    int pressed;  // the command the answering thread sends
    int expected;
  } cases[] = {
      {Bit(QUORVANE_BUTTON_OK), QUORVANE_BUTTON_OK, -1, IDOK, QUORVANE_RESULT_OK},
      {static_cast<uint16_t>(Bit(QUORVANE_BUTTON_YES) | Bit(QUORVANE_BUTTON_NO)), QUORVANE_BUTTON_NO, -1, IDNO,
       QUORVANE_RESULT_NO},
      {static_cast<uint16_t>(Bit(QUORVANE_BUTTON_OK) | Bit(QUORVANE_BUTTON_CANCEL)), QUORVANE_BUTTON_OK,
       QUORVANE_BUTTON_CANCEL, IDCANCEL, QUORVANE_RESULT_CANCEL},
  };
  int n = 0;
  for (const Case &c : cases) {
    DialogRequest req;
    req.kind = QUORVANE_DIALOG_ERROR;
    req.title = "Quorvane box " + std::to_string(++n);
    req.message = "Something failed";
    req.buttons = c.buttons;
    req.default_button = c.default_button;
    req.cancel_button = c.cancel_button;
    int pressed = c.pressed;
    std::thread answer = AnswerWindow("#32770", req.title, [pressed](HWND w) {
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(pressed, BN_CLICKED), 0);
    });
    DialogAnswer a;
    ASSERT_TRUE(PresentOnTerminal(req, a));
    answer.join();
    EXPECT_EQ(a.modal_result, c.expected) << req.title;
  }
}

TEST(Win32Presenter, TheBuiltDialogTakesButtonsKeysAndAPassword) {
  if (!HaveDesktop()) GTEST_SKIP() << "no desktop to show windows on";
  DialogRequest req;
  req.kind = QUORVANE_DIALOG_PASSWORD;
  req.title = "Quorvane password";
  req.message = "Enter the password for\tdata.zip";
  req.buttons = Bit(QUORVANE_BUTTON_OK) | Bit(QUORVANE_BUTTON_CANCEL) | Bit(QUORVANE_BUTTON_ALL);
  req.default_button = QUORVANE_BUTTON_OK;
  req.cancel_button = QUORVANE_BUTTON_CANCEL;
  req.captions.assign(QUORVANE_BUTTON_HELP + 1, std::string());
  req.captions[QUORVANE_BUTTON_ALL] = "Cancel &All";
  req.password_max_length = 8;

  // Typed text is cut to the longest entry; a press of the own-caption button answers it.
  std::thread answer = AnswerWindow(win32::kDialogClassName, req.title, [](HWND w) {
    HWND edit = GetDlgItem(w, win32::kPasswordEditId);
    for (char c : std::string("abcdefghij")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
    HWND all = GetDlgItem(w, win32::kButtonIdBase + QUORVANE_BUTTON_ALL);
    char caption[64] = {};
    GetWindowTextA(all, caption, sizeof caption);
    if (std::string(caption) == "Cancel &All")
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(win32::kButtonIdBase + QUORVANE_BUTTON_ALL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(all));
  });
  DialogAnswer a;
  ASSERT_TRUE(PresentOnTerminal(req, a));
  answer.join();
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_ALL);
  EXPECT_EQ(a.password, "abcdefgh");

  // Enter is the default button, Escape the cancel button (which clears the entry).
  for (int command : {IDOK, IDCANCEL}) {
    std::thread key = AnswerWindow(win32::kDialogClassName, req.title, [command](HWND w) {
      SendMessageA(GetDlgItem(w, win32::kPasswordEditId), WM_CHAR, 'z', 0);
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    });
    DialogAnswer k;
    ASSERT_TRUE(PresentOnTerminal(req, k));
    key.join();
    EXPECT_EQ(k.modal_result, command == IDOK ? QUORVANE_RESULT_OK : QUORVANE_RESULT_CANCEL);
    EXPECT_EQ(k.password, command == IDOK ? "z" : "");
  }

  // The close box is the cancel button.
  std::thread close = AnswerWindow(win32::kDialogClassName, req.title,
                                   [](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); });
  DialogAnswer c;
  ASSERT_TRUE(PresentOnTerminal(req, c));
  close.join();
  EXPECT_EQ(c.modal_result, QUORVANE_RESULT_CANCEL);
}

}  // namespace
}  // namespace qv::platform
