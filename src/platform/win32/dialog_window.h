// The Win32 presenter's window: a modal dialog built in code (the form of the zip dialogs and
// password entries), and real message boxes for the plain questions. Exposed so that tests can
// find the window and answer it themselves.
#ifndef QV_PLATFORM_WIN32_DIALOG_WINDOW_H
#define QV_PLATFORM_WIN32_DIALOG_WINDOW_H

namespace qv::platform::win32 {

// The window class of the built dialog; message boxes are the system's own class "#32770".
constexpr char kDialogClassName[] = "QuorvaneDialog";
// The control identifier of button QUORVANE_BUTTON_n is kButtonIdBase + n.
constexpr int kButtonIdBase = 100;
constexpr int kPasswordEditId = 99;

}  // namespace qv::platform::win32

#endif  // QV_PLATFORM_WIN32_DIALOG_WINDOW_H
