// The built-in presenter on Win32. Plain questions with a standard button set are the system's
// message boxes; everything else (own captions, the password entry, button sets a message box
// lacks) is a modal window built in code with the system's message font: the icon of its kind,
// the message measured and broken to half the screen's width, the buttons in a row below, and a
// masked edit for a password. A request that comes laid out (the zip dialog form, measured with
// the same font through the dialog metrics) is built exactly at its bounds. Enter presses the
// default button, Escape the cancel button.
#include "platform/win32/dialog_window.h"

#include "platform/win32/system.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/dialog.h"
#include "platform/terminal_presenter.h"

namespace qv::platform {
namespace {

using win32::kButtonIdBase;
using win32::kDialogClassName;
using win32::kDialogExStyle;
using win32::kDialogStyle;
using win32::kIconId;
using win32::kMessageLabelId;
using win32::kPasswordEditId;

constexpr int kButtonCount = QUORVANE_BUTTON_HELP + 1;
constexpr int kMargin = 8;
constexpr int kSpacing = 4;
constexpr int kButtonPadding = 16;
constexpr int kMinButtonWidth = 75;

bool HasButton(const DialogRequest &r, int b) { return b >= 0 && b < kButtonCount && (r.buttons >> b & 1u); }

const char *IconOf(int kind) {
  switch (kind) {
    case QUORVANE_DIALOG_WARNING: return IDI_WARNING;
    case QUORVANE_DIALOG_ERROR: return IDI_ERROR;
    case QUORVANE_DIALOG_INFORMATION: return IDI_INFORMATION;
    case QUORVANE_DIALOG_CONFIRMATION: return IDI_QUESTION;
    default: return nullptr;
  }
}

UINT BeepOf(int kind) {
  switch (kind) {
    case QUORVANE_DIALOG_WARNING: return MB_ICONEXCLAMATION;
    case QUORVANE_DIALOG_ERROR: return MB_ICONHAND;
    case QUORVANE_DIALOG_INFORMATION: return MB_ICONASTERISK;
    case QUORVANE_DIALOG_CONFIRMATION: return MB_ICONQUESTION;
    default: return MB_OK;
  }
}

// The message-box style for the request's buttons, or false when no message box has them.
bool MessageBoxStyle(const DialogRequest &r, UINT &style) {
  struct Set {
    uint16_t buttons;
    UINT style;
    int order[3];
  };
  auto bit = [](int b) { return static_cast<uint16_t>(1u << b); };
  const Set sets[] = {
      {bit(QUORVANE_BUTTON_OK), MB_OK, {QUORVANE_BUTTON_OK, -1, -1}},
      {static_cast<uint16_t>(bit(QUORVANE_BUTTON_OK) | bit(QUORVANE_BUTTON_CANCEL)), MB_OKCANCEL,
       {QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL, -1}},
      {static_cast<uint16_t>(bit(QUORVANE_BUTTON_YES) | bit(QUORVANE_BUTTON_NO)), MB_YESNO,
       {QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO, -1}},
      {static_cast<uint16_t>(bit(QUORVANE_BUTTON_YES) | bit(QUORVANE_BUTTON_NO) | bit(QUORVANE_BUTTON_CANCEL)),
       MB_YESNOCANCEL, {QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO, QUORVANE_BUTTON_CANCEL}},
      {static_cast<uint16_t>(bit(QUORVANE_BUTTON_RETRY) | bit(QUORVANE_BUTTON_CANCEL)), MB_RETRYCANCEL,
       {QUORVANE_BUTTON_RETRY, QUORVANE_BUTTON_CANCEL, -1}},
      {static_cast<uint16_t>(bit(QUORVANE_BUTTON_ABORT) | bit(QUORVANE_BUTTON_RETRY) | bit(QUORVANE_BUTTON_IGNORE)),
       MB_ABORTRETRYIGNORE, {QUORVANE_BUTTON_ABORT, QUORVANE_BUTTON_RETRY, QUORVANE_BUTTON_IGNORE}},
  };
  for (const Set &s : sets) {
    if (s.buttons != r.buttons) continue;
    style = s.style;
    for (int i = 0; i < 3; ++i) {
      if (s.order[i] == r.default_button && i == 1) style |= MB_DEFBUTTON2;
      if (s.order[i] == r.default_button && i == 2) style |= MB_DEFBUTTON3;
    }
    return true;
  }
  return false;
}

bool OwnCaptions(const DialogRequest &r) {
  for (size_t b = 0; b < r.captions.size(); ++b)
    if (!r.captions[b].empty()) return true;
  return false;
}

// The state of one built dialog while its loop runs.
struct Form {
  const DialogRequest *request = nullptr;
  HFONT font = nullptr;
  HICON icon = nullptr;
  HWND password = nullptr;
  bool done = false;
  int result = 0;
  std::string entry;
};

void Finish(HWND window, Form &form, int button) {
  if (form.done) return;
  if (form.password != nullptr) {
    int n = GetWindowTextLengthA(form.password);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(form.password, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    form.entry = button == form.request->cancel_button ? std::string() : text;
  }
  form.result = ButtonResult(button);
  if (form.result == 0) return;  // Help answers nothing
  form.done = true;
  ShowWindow(window, SW_HIDE);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto *form = reinterpret_cast<Form *>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto *create = reinterpret_cast<CREATESTRUCTA *>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND: {
      if (form == nullptr) break;
      int id = LOWORD(wparam);
      const DialogRequest &r = *form->request;
      if (id == IDOK && HasButton(r, r.default_button)) Finish(window, *form, r.default_button);
      else if (id == IDCANCEL && HasButton(r, r.cancel_button)) Finish(window, *form, r.cancel_button);
      else if (id >= kButtonIdBase && id < kButtonIdBase + kButtonCount && HasButton(r, id - kButtonIdBase))
        Finish(window, *form, id - kButtonIdBase);
      return 0;
    }
    case WM_CLOSE:
      // The close box is the cancel button; a dialog without one cannot be closed so.
      if (form != nullptr && HasButton(*form->request, form->request->cancel_button))
        Finish(window, *form, form->request->cancel_button);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kDialogClassName;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The presenter's own layout for a request that comes without one: the message broken to half
// the screen, the icon beside it, the entry field and the buttons' row below.
DialogLayout OwnLayout(const DialogRequest &r, HFONT font, bool has_icon) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old_font = dc != nullptr && font != nullptr ? SelectObject(dc, font) : nullptr;
  int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  RECT text_rect{0, 0, std::max(screen_width / 2, 200), 0};
  if (dc != nullptr)
    DrawTextA(dc, r.message.c_str(), static_cast<int>(r.message.size()), &text_rect,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  TEXTMETRICA tm{};
  if (dc != nullptr) GetTextMetricsA(dc, &tm);
  std::vector<int> buttons, widths;
  int button_height = std::max<int>(tm.tmHeight + 10, 23);
  for (int b = 0; b < kButtonCount; ++b) {
    if (!HasButton(r, b)) continue;
    std::string caption = ButtonCaption(r, b);
    SIZE size{0, 0};
    if (dc != nullptr) GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    buttons.push_back(b);
    widths.push_back(std::max<int>(size.cx + kButtonPadding, kMinButtonWidth));
  }
  if (dc != nullptr) {
    if (old_font != nullptr) SelectObject(dc, old_font);
    ReleaseDC(nullptr, dc);
  }

  DialogLayout layout;
  int icon_width = has_icon ? GetSystemMetrics(SM_CXICON) + kMargin : 0;
  int icon_height = has_icon ? GetSystemMetrics(SM_CYICON) : 0;
  if (has_icon) layout.icon = DialogRect{kMargin, kMargin, GetSystemMetrics(SM_CXICON), icon_height};
  int text_width = text_rect.right - text_rect.left, text_height = text_rect.bottom - text_rect.top;
  bool is_password = r.kind == QUORVANE_DIALOG_PASSWORD;
  int edit_height = is_password ? tm.tmHeight + 8 : 0;
  int row_width = 0;
  for (int w : widths) row_width += w + kSpacing;
  if (!widths.empty()) row_width -= kSpacing;
  int client_width = std::max(icon_width + text_width, row_width) + 2 * kMargin;
  if (is_password) client_width = std::max(client_width, 80 * std::max<int>(tm.tmAveCharWidth, 1) / 2);
  int top = kMargin + std::max(icon_height, text_height) + kMargin;
  layout.label = {kMargin + icon_width, kMargin, text_width, text_height};
  if (is_password) {
    layout.password = DialogRect{kMargin, top, client_width - 2 * kMargin, edit_height};
    top += edit_height + kMargin;
  }
  layout.client_width = client_width;
  layout.client_height = top + button_height + kMargin;
  layout.buttons.assign(kButtonCount, DialogRect{});
  int x = (client_width - row_width) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    layout.buttons[static_cast<size_t>(buttons[i])] = {x, top, widths[i], button_height};
    x += widths[i] + kSpacing;
  }
  RECT frame{0, 0, layout.client_width, layout.client_height};
  AdjustWindowRectEx(&frame, kDialogStyle, FALSE, kDialogExStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  layout.window = {screen_width / 2 - width / 2, screen_height / 2 - height / 2, width, height};
  return layout;
}

// The form's controls at the layout's bounds: the icon, the message, the password entry and the
// buttons; the close box is greyed when there is no cancel button. Returns the control that
// takes the focus first (the entry, else the default button), or null.
HWND AddControls(HWND window, Form &form, const DialogLayout &layout, bool own_layout) {
  const DialogRequest &r = *form.request;
  auto button_rect = [&](int b) {
    return static_cast<size_t>(b) < layout.buttons.size() ? layout.buttons[static_cast<size_t>(b)] : DialogRect{};
  };
  auto child = [&](const char *cls, const char *text, DWORD child_style, const DialogRect &at, int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | child_style, at.left, at.top, at.width, at.height,
                             window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                             nullptr);
    if (c != nullptr && form.font != nullptr) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), FALSE);
    return c;
  };
  if (form.icon != nullptr && layout.icon) {
    HWND image = child("STATIC", "", SS_ICON | SS_REALSIZECONTROL, *layout.icon, kIconId);
    if (image != nullptr) SendMessageA(image, STM_SETICON, reinterpret_cast<WPARAM>(form.icon), 0);
  }
  child("STATIC", r.message.c_str(), SS_LEFT | (own_layout ? SS_NOPREFIX : 0), layout.label, kMessageLabelId);
  if (r.kind == QUORVANE_DIALOG_PASSWORD && layout.password) {
    form.password = child("EDIT", "", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, *layout.password,
                          kPasswordEditId);
    if (form.password != nullptr && r.password_max_length > 0)
      SendMessageA(form.password, EM_LIMITTEXT, static_cast<WPARAM>(r.password_max_length), 0);
  }
  HWND focus = form.password;
  for (int b = 0; b < kButtonCount; ++b) {
    if (!HasButton(r, b)) continue;
    DWORD bs = WS_TABSTOP | (b == r.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND c = child("BUTTON", ButtonCaption(r, b).c_str(), bs, button_rect(b), kButtonIdBase + b);
    if (focus == nullptr && b == r.default_button) focus = c;
  }
  if (!HasButton(r, r.cancel_button)) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  return focus;
}

// Shows the form modal (the owner takes no input until the dialog is answered) and runs its
// messages until it is answered or the loop ends. True when the loop ended on WM_QUIT, whose
// code is then in `quit_code`.
bool RunModal(HWND window, HWND owner, HWND focus, const Form &form, WPARAM &quit_code) {
  bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOWNORMAL);
  if (focus != nullptr) SetFocus(focus);
  MSG msg;
  bool quit = false;
  while (!form.done) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    if (!IsDialogMessageA(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (owner_enabled) EnableWindow(owner, TRUE);
  if (quit) quit_code = msg.wParam;
  return quit;
}

bool PresentForm(const DialogRequest &r, DialogAnswer &answer) {
  if (!RegisterFormClass()) return false;
  Form form;
  form.request = &r;
  form.font = win32::CreateMessageFont();
  const char *icon_name = IconOf(r.kind);
  form.icon = icon_name != nullptr ? LoadIconA(nullptr, icon_name) : nullptr;
  // A form laid out by its owner shows its message as measured: "&" marks an access key there.
  const bool own_layout = !r.layout.has_value();
  const DialogLayout layout = own_layout ? OwnLayout(r, form.font, form.icon != nullptr) : *r.layout;

  HWND owner = GetActiveWindow();
  HWND window = CreateWindowExA(kDialogExStyle, kDialogClassName, r.title.c_str(), kDialogStyle, layout.window.left,
                                layout.window.top, layout.window.width, layout.window.height, owner, nullptr,
                                GetModuleHandleA(nullptr), &form);
  if (window == nullptr) {
    if (form.font != nullptr) DeleteObject(form.font);
    return false;
  }
  HWND focus = AddControls(window, form, layout, own_layout);

  if (r.beep) MessageBeep(BeepOf(r.kind));
  WPARAM quit_code = 0;
  const bool quit = RunModal(window, owner, focus, form, quit_code);
  DestroyWindow(window);
  if (form.font != nullptr) DeleteObject(form.font);
  if (quit) PostQuitMessage(static_cast<int>(quit_code));  // the host's loop must see it too
  if (!form.done) {
    // Ended without an answer: as the headless presenter answers.
    answer = PresentHeadless(r);
    return true;
  }
  answer.modal_result = form.result;
  answer.password = form.entry;
  return true;
}

}  // namespace

// A real dialog on the desktop: false when no window can be shown (no interactive desktop),
// so that the caller answers headless.
bool PresentOnTerminal(const DialogRequest &request, DialogAnswer &answer) {
  UINT style = 0;
  if (request.kind != QUORVANE_DIALOG_PASSWORD && !request.layout && !OwnCaptions(request) &&
      MessageBoxStyle(request, style)) {
    UINT icon = request.kind == QUORVANE_DIALOG_WARNING       ? MB_ICONWARNING
                : request.kind == QUORVANE_DIALOG_ERROR       ? MB_ICONERROR
                : request.kind == QUORVANE_DIALOG_INFORMATION ? MB_ICONINFORMATION
                : request.kind == QUORVANE_DIALOG_CONFIRMATION ? MB_ICONQUESTION
                                                               : 0;
    int result = MessageBoxA(GetActiveWindow(), request.message.c_str(), request.title.c_str(),
                             style | icon | MB_TASKMODAL | MB_SETFOREGROUND);
    if (result == 0) return false;
    answer.modal_result = result;  // IDOK ... IDNO are the modal results 1 to 7
    return true;
  }
  return PresentForm(request, answer);
}

}  // namespace qv::platform

namespace qv::platform {

// Console text made safe: control characters other than line break and tab become "?"; bytes
// above 7F are the ANSI code page's characters and pass. Cut at `limit` bytes (never inside a
// double-byte character) with a note of what was left out.
std::string TerminalSafeText(std::string_view text, size_t limit) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size() && out.size() < limit) {
    auto b = static_cast<unsigned char>(text[pos]);
    size_t n = CharUnitLength(text, pos);
    if (n == 1 && b < 0x80) {
      out += (b < 0x20 && b != '\n' && b != '\t') || b == 0x7f ? '?' : b == '\t' ? ' ' : static_cast<char>(b);
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
  if (pos < text.size()) out += "\n[... " + std::to_string(text.size() - pos) + " more bytes not shown]";
  return out;
}

}  // namespace qv::platform
