// The Win32 presenter's window: a modal dialog built in code (the form of the zip dialogs and
// password entries), and real message boxes for the plain questions. Exposed so that tests can
// find the window and answer it themselves, and so that the dialog metrics measure the frame
// of the window that is built.
#ifndef QV_PLATFORM_WIN32_DIALOG_WINDOW_H
#define QV_PLATFORM_WIN32_DIALOG_WINDOW_H

#include "platform/win32/system.h"

namespace qv::platform::win32 {

// The window class of the built dialog; message boxes are the system's own class "#32770".
constexpr char kDialogClassName[] = "QuorvaneDialog";
// The control identifier of button QUORVANE_BUTTON_n is kButtonIdBase + n.
constexpr int kButtonIdBase = 100;
constexpr int kPasswordEditId = 99;
constexpr int kMessageLabelId = 98;
constexpr int kIconId = 97;

// The built dialog's window styles.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;

// The system's message font (the built dialog's), or null when the system does not give its
// metrics. The caller deletes it.
HFONT CreateMessageFont();

}  // namespace qv::platform::win32

#endif  // QV_PLATFORM_WIN32_DIALOG_WINDOW_H
