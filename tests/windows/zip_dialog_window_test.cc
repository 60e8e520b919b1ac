// The zip dialog form on Win32: laid out with the system's fonts and screen, built as laid out,
// and answered here by a thread that reads the controls' rectangles and presses a button, so
// that nothing waits for a person.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/dialog_window.h"
#include "platform/win32/system.h"
#include "zip/core/core.h"

namespace qv::zip {
namespace {

bool HaveDesktop() {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

// A text's extent in the system's message font, measured here on its own device context.
RECT MessageFontRect(const std::string &text, int width, UINT format) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = platform::win32::CreateMessageFont();
  HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT rect{0, 0, width, 0};
  DrawTextA(dc, text.data(), static_cast<int>(text.size()), &rect, DT_CALCRECT | format);
  SelectObject(dc, old);
  if (font != nullptr) DeleteObject(font);
  DeleteDC(dc);
  return rect;
}

// What the answering thread saw of the built window.
struct Seen {
  bool found = false;
  TBounds window, client, label, icon, edit;
  std::vector<TBounds> buttons;
  std::vector<std::string> captions;
};

TBounds ChildBounds(HWND parent, int id) {
  HWND child = GetDlgItem(parent, id);
  if (child == nullptr) return {-1, -1, -1, -1};
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Waits for the form titled `title`, records it, types `typed` into its entry field and
// presses `pressed` (a QUORVANE_BUTTON_*). Gives up after a few seconds.
std::thread Answer(const std::string &title, const std::vector<TMsgDlgBtn> &buttons, std::string typed,
                   TMsgDlgBtn pressed, Seen &seen) {
  return std::thread([=, &seen] {
    for (int i = 0; i < 500; ++i) {
      HWND w = FindWindowA(platform::win32::kDialogClassName, title.c_str());
      if (w == nullptr || !IsWindowVisible(w)) {
        Sleep(10);
        continue;
      }
      seen.found = true;
      RECT r;
      GetWindowRect(w, &r);
      seen.window = {r.left, r.top, r.right - r.left, r.bottom - r.top};
      GetClientRect(w, &r);
      seen.client = {0, 0, r.right, r.bottom};
      seen.label = ChildBounds(w, platform::win32::kMessageLabelId);
      seen.icon = ChildBounds(w, platform::win32::kIconId);
      seen.edit = ChildBounds(w, platform::win32::kPasswordEditId);
      for (TMsgDlgBtn b : buttons) {
        int id = platform::win32::kButtonIdBase + static_cast<int>(b);
        seen.buttons.push_back(ChildBounds(w, id));
        char caption[64] = {};
        GetWindowTextA(GetDlgItem(w, id), caption, sizeof caption);
        seen.captions.emplace_back(caption);
      }
      HWND edit = GetDlgItem(w, platform::win32::kPasswordEditId);
      for (char c : typed) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
      int id = platform::win32::kButtonIdBase + static_cast<int>(pressed);
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, id)));
      return;
    }
  });
}

TEST(Win32ZipDialog, MeasuresWithTheSystemsFontsAndScreen) {
  // The sample in the canvas's font before the form's: the default GUI font.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const char sample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxy 0123456789:";
  SIZE size{};
  GetTextExtentPoint32A(dc, sample, 64, &size);
  SelectObject(dc, old);
  DeleteDC(dc);

  TZipDialogBox box(nullptr, zdkConfirmation);
  EXPECT_EQ(box.CharWidth, size.cx / 64);
  EXPECT_EQ(box.CharHeight, size.cy);
  ASSERT_GT(box.CharWidth, 0);

  // A message far wider than half the screen is broken to it, measured in the message font
  // with its terminating zero; the caption widens the buttons when it is wider than the unit.
  int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  std::string message;
  for (int i = 0; i < 60; ++i) message += "Overwrite the file ";
  SetMessageHook([](int32_t id, std::string &text) {
    if (id == 10222) text = "&Overwrite every file in the folder";
  });
  box.BuildLayout("Quorvane measured", message, MakeButtons({mbOK, mbCancel}));
  SetMessageHook(nullptr);
  std::string measured = message;
  measured += '\0';
  RECT text = MessageFontRect(measured, screen_width / 2, DT_WORDBREAK | DT_EXPANDTABS);
  EXPECT_EQ(box.Metrics.TextW, text.right);
  EXPECT_EQ(box.Metrics.TextH, text.bottom);
  EXPECT_LE(box.Metrics.TextW, screen_width / 2);
  EXPECT_GT(box.Metrics.TextH, 2 * box.CharHeight);
  RECT caption = MessageFontRect("&Overwrite every file in the folder", 0, DT_SINGLELINE);
  EXPECT_EQ(box.Metrics.ButtonWidth, std::max<int>(MulDiv(50, box.CharWidth, 4), caption.right + 8));
  EXPECT_EQ(box.Left, screen_width / 2 - box.Width / 2);
  EXPECT_EQ(box.Top, screen_height / 2 - box.Height / 2);
  EXPECT_GT(box.Width, box.ClientWidth);
  EXPECT_GT(box.Height, box.ClientHeight);
}

TEST(Win32ZipDialog, TheWindowIsBuiltAsLaidOut) {
  if (!HaveDesktop()) GTEST_SKIP() << "no desktop to show windows on";
  struct Case {
    uint32_t context;
    std::vector<TMsgDlgBtn> buttons;
    TMsgDlgBtn pressed;
    int32_t result;
    std::string typed, password;
  } cases[] = {
      {zdkWarning | 1, {mbYes, mbNo, mbCancel}, mbNo, mrNo, "", ""},
      {zdkPassword | 2, {mbOK, mbCancel}, mbOK, mrOk, "s3cret", "s3cret"},
      {zdkError | 3, {mbAbort, mbRetry, mbIgnore, mbYesToAll}, mbYesToAll, mrYesToAll, "", ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    TZipDialogBox box(nullptr, c.context);
    std::string title = "Quorvane zip dialog " + std::to_string(++n);
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn b : c.buttons) set = static_cast<TMsgDlgButtons>(set | MakeButtons({b}));
    box.BuildLayout(title, "Replace the file\n\tC:\\data\\report.txt\nwith the one in the archive?", set);
    Seen seen;
    std::thread answer = Answer(title, c.buttons, c.typed, c.pressed, seen);
    int32_t result = box.ShowModal();
    answer.join();
    ASSERT_TRUE(seen.found) << title;
    EXPECT_EQ(result, c.result) << title;
    EXPECT_EQ(box.PasswordText(), c.password) << title;
    EXPECT_EQ(seen.window, (TBounds{box.Left, box.Top, box.Width, box.Height})) << title;
    EXPECT_EQ(seen.client, (TBounds{0, 0, box.ClientWidth, box.ClientHeight})) << title;
    EXPECT_EQ(seen.label, box.MessageLabel.Bounds) << title;
    const TBounds none{-1, -1, -1, -1};
    EXPECT_EQ(seen.icon, box.Image ? box.Image->Bounds : none) << title;
    EXPECT_EQ(seen.edit, box.PasswordEdit ? box.PasswordEdit->Bounds : none) << title;
    ASSERT_EQ(seen.buttons.size(), box.Buttons.size()) << title;
    for (size_t i = 0; i < box.Buttons.size(); ++i) {
      EXPECT_EQ(seen.buttons[i], box.Buttons[i].Bounds) << title << " button " << i;
      EXPECT_EQ(seen.captions[i], box.Buttons[i].Caption) << title << " button " << i;
    }
  }
}

}  // namespace
}  // namespace qv::zip
