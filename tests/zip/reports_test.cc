// The worker base's reports and services: messages and caught errors, the busy cursor, the
// engine directory, temporary names and the question routine with and without OnZipDialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/dialog.h"
#include "platform/process.h"
#include "platform/system_state.h"
#include "zip/core/core.h"

namespace qv::zip {
namespace {

// Answers every dialog the platform presenter gets, and records them.
struct ScriptedDialogs {
  // Registers this object's address as the context, so the object must stay where it is until the
  // destructor removes the handler. Without that removal a later dialog would reach a dead object.
  ScriptedDialogs() { platform::SetDialogHandler(&Answer, this); }
  ~ScriptedDialogs() { platform::SetDialogHandler(nullptr, nullptr); }

  // Static, because it is registered as a plain function; the context pointer leads back to the
  // object.
  static int Answer(void *context, const QuorvaneDialog *d) {
    auto *self = static_cast<ScriptedDialogs *>(context);
    // The texts are copied into strings, so a test can look at them after the dialog's own data is
    // gone.
    self->seen.push_back({d->kind, d->title, d->message, d->buttons, d->default_button, d->cancel_button});
    // Dialogs that ask for no password pass a null buffer. snprintf cuts the text to the buffer's
    // size and terminates it.
    if (d->password != nullptr) std::snprintf(d->password, d->password_size, "%s", self->password.c_str());
    return self->result;
  }

  struct Seen {
    int kind;
    std::string title, message;
    unsigned buttons;
    int default_button, cancel_button;
  };
  std::vector<Seen> seen;
  int result = mrOk;
  std::string password;
};

TEST(ReportsTest, ReportMessageShowsUnlessUnattendedAndFiresOnMessage) {
  ScriptedDialogs dialogs;
  TZipBase b;
  std::vector<std::pair<int32_t, std::string>> messages;
  b.OnMessage = [&](TObject *, int32_t c, const std::string &m) { messages.emplace_back(c, m); };
  // ReportMessage sets ErrorCode but must leave this field as it is.
  b.FullErrorCode = 99;
  b.ReportMessage(10102, " extra");
  EXPECT_EQ(b.ErrorMessage, "Error - no zip file specified! extra");
  EXPECT_EQ(b.ErrorCode, 10102);
  EXPECT_EQ(b.FullErrorCode, 99);
  EXPECT_TRUE(dialogs.seen.empty());  // unattended after construction

  b.Unattended = false;
  // This number has no text, so the result is the fallback that names the missing ID.
  b.ReportMessage(10114, "");
  const std::string missing =
      "The message resource is probably not linked to the executable\nMissing String ID is: 10114 ";
  EXPECT_EQ(b.ErrorMessage, missing);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, QUORVANE_DIALOG_INFORMATION);
  EXPECT_EQ(dialogs.seen[0].title, platform::ApplicationTitle());
  EXPECT_EQ(dialogs.seen[0].message, missing);
  // The buttons form a bit mask in which each button's number is its bit position.
  EXPECT_EQ(dialogs.seen[0].buttons, 1u << QUORVANE_BUTTON_OK);
  // OnMessage fired for both reports, although only the attended one opened a dialog.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], std::make_pair(10114, missing));
}

TEST(ReportsTest, ReportExceptionHonoursShowToUser) {
  ScriptedDialogs dialogs;
  TZipBase b;
  b.Unattended = false;
  int fired = 0;
  // Comparing with the worker's own fields inside the handler shows that they are set before the
  // event fires.
  b.OnMessage = [&](TObject *, int32_t c, const std::string &m) {
    ++fired;
    EXPECT_EQ(c, b.ErrorCode);
    EXPECT_EQ(m, b.ErrorMessage);
  };
  // The false argument keeps the dialog away, but the error fields are still set and OnMessage
  // still fires. The next error is created without it and is shown.
  b.ReportException(EZipError::CreateById(11007, false));
  EXPECT_EQ(b.ErrorCode, 11007);
  EXPECT_EQ(b.ErrorMessage, "User canceled operation");
  EXPECT_TRUE(dialogs.seen.empty());
  b.ReportException(EZipError::CreateByIdDrive(11003, "1:\\"));
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, QUORVANE_DIALOG_ERROR);
  EXPECT_EQ(dialogs.seen[0].message, "Not a valid drive: 1:\\");
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(kReportMessageContext, 1189648u);
  EXPECT_EQ(kReportErrorContext, 1124113u);
}

TEST(ReportsTest, BusyCursorNests) {
  TZipBase b;
  b.NotMainThread = false;
  // A value other than the default cursor, so that restoring the previous cursor can be told from
  // resetting it.
  platform::SetScreenCursor(-2);
  b.BusyCursorOn();
  b.BusyCursorOn();
  b.BusyCursorOff();
  // Two calls on and one off leave a depth of 1, so the hourglass stays until the second call off.
  EXPECT_EQ(platform::ScreenCursor(), platform::kCursorHourGlass);
  b.BusyCursorOff();
  EXPECT_EQ(platform::ScreenCursor(), -2);
  // One call off too many is ignored: the depth does not go below 0.
  b.BusyCursorOff();
  EXPECT_EQ(b.BusyDepth, 0);
  EXPECT_EQ(platform::ScreenCursor(), -2);
  b.NotMainThread = true;
  // Outside the main thread neither the depth nor the cursor is touched.
  b.BusyCursorOn();
  EXPECT_EQ(b.BusyDepth, 0);
  EXPECT_EQ(platform::ScreenCursor(), -2);
  // The screen cursor does not belong to the worker, so it is put back for the tests that follow.
  platform::SetScreenCursor(platform::kCursorDefault);
}

TEST(ReportsTest, SetDLLDirectoryDropsOneBackslash) {
  const std::pair<const char *, const char *> rows[] = {
      {"C:\\engines\\", "C:\\engines"}, {"C:\\engines\\\\", "C:\\engines\\"},
      {"/opt/x/", "/opt/x/"},           {"\\", ""}, {"", ""}};
  for (const auto &[in, out] : rows) {
    TZipBase b;
    // Differs from every input, so the shortcut for an unchanged value cannot skip the assignment,
    // not even for the empty string.
    b.DLLDirectory = "previous";
    b.SetDLLDirectory(in);
    EXPECT_EQ(b.DLLDirectory, out) << in;
  }
  {
    // In code page 932 a last character whose trail byte is 5C is no backslash.
    platform::ScopedAnsiCodePage cp(platform::kCodePageShiftJis);
    // 95 5C is one double-byte character. The first path keeps it whole; the second loses only the
    // real backslash that follows it.
    const std::pair<const char *, const char *> sjis[] = {{"C:\\\x95\x5c", "C:\\\x95\x5c"},
                                                          {"C:\\\x95\x5c\\", "C:\\\x95\x5c"}};
    for (const auto &[in, out] : sjis) {
      TZipBase b;
      b.SetDLLDirectory(in);
      EXPECT_EQ(b.DLLDirectory, out) << in;
    }
  }
  TZipBase b;
  b.DLLDirectory = "kept\\";
  b.SetDLLDirectory("kept\\");  // equal to the stored value: nothing happens
  EXPECT_EQ(b.DLLDirectory, "kept\\");
}

TEST(ReportsTest, MakeTempFileName) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  std::string dir = ::testing::TempDir() + "qv_tempname_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TZipBase b;
  b.TempDir = dir;
  std::string name;
  // An empty prefix and an empty extension are replaced by "zip" and ".zip".
  b.MakeTempFileName("", "", name);
  EXPECT_EQ(b.TempDir, dir + "/");  // the path uses slashes, so a slash is appended
  ASSERT_EQ(name.rfind(dir + "/zip", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".zip");
  // Cuts out what lies between "/zip" and ".zip": skip 4 characters after the directory, and take
  // 8 off the remaining length. For "/zip1A2F.zip", 12 characters, that leaves the 4 of "1A2F".
  std::string number = name.substr(dir.size() + 4, name.size() - dir.size() - 8);
  EXPECT_GE(number.size(), 1u);
  EXPECT_LE(number.size(), 4u);
  EXPECT_EQ(number.find_first_not_of("0123456789ABCDEF"), std::string::npos) << number;
  EXPECT_NE(::access(name.c_str(), F_OK), 0);                          // no file of that name
  EXPECT_NE(::access(name.substr(0, name.size() - 4).append(".tmp").c_str(), F_OK), 0);  // nor the probe

  b.MakeTempFileName("joined", ".tmp2", name);
  // Only the first three characters of the prefix are used.
  EXPECT_EQ(name.rfind(dir + "/joi", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".tmp2");

  std::string kept = "unchanged";
  // No name can be made in a directory that does not exist, and the caller's string is then left
  // untouched.
  b.TempDir = dir + "/missing\\";
  b.MakeTempFileName("", "", kept);
  EXPECT_EQ(kept, "unchanged");
  ::rmdir(dir.c_str());

  // Without TempDir the system's directory ($TMPDIR) is used.
  TZipBase s;
  const char *old = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", ::testing::TempDir().c_str(), 1);
  s.MakeTempFileName("", "", name);
  EXPECT_EQ(name.rfind(::testing::TempDir(), 0), 0u) << name;
  // A variable that was not set before is removed again instead of being left empty.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST(ReportsTest, ShowZipDialogAsksOnZipDialogFirst) {
  ScriptedDialogs dialogs;
  // The scripted dialog says No and the handler says Yes, so the return value tells which of them
  // answered.
  dialogs.result = mrNo;
  TZipBase b;
  int calls = 0;
  int32_t answer = 0;
  b.OnZipDialog = [&](TObject *s, const std::string &title, std::string &msg, int32_t &result, TMsgDlgButtons btns) {
    ++calls;
    EXPECT_EQ(s, &b);
    EXPECT_EQ(title, "Title");
    EXPECT_EQ(btns, MakeButtons({mbYes, mbNo}));
    // On entry the result holds the dialog context. With answer 0 the handler leaves it there, and
    // as it lies outside 1 to 10 it counts as no answer.
    EXPECT_EQ(result, static_cast<int32_t>(DialogContext(zdkConfirmation, 5)));
    msg = "changed";
    if (answer != 0) result = answer;
  };
  std::string msg = "question";
  answer = mrYes;
  EXPECT_EQ(b.ShowZipDialog("Title", msg, MakeButtons({mbYes, mbNo}), DialogContext(zdkConfirmation, 5)), mrYes);
  EXPECT_EQ(msg, "changed");
  EXPECT_TRUE(dialogs.seen.empty());

  // A result outside 1 to 10 falls through to the dialog and drops the handler's change.
  for (int32_t fallthrough : {0, 11, -1}) {
    answer = fallthrough;
    msg = "question";
    EXPECT_EQ(b.ShowZipDialog("Title", msg, MakeButtons({mbYes, mbNo}), DialogContext(zdkConfirmation, 5)), mrNo);
    EXPECT_EQ(msg, "question");
  }
  EXPECT_EQ(dialogs.seen.size(), 3u);
  // The first of the two buttons, Yes, is the default, and No stands in for Cancel.
  EXPECT_EQ(dialogs.seen[0].default_button, QUORVANE_BUTTON_YES);
  EXPECT_EQ(dialogs.seen[0].cancel_button, QUORVANE_BUTTON_NO);
  // One call answered by the handler plus the three that fell through.
  EXPECT_EQ(calls, 4);

  // OK is not among the buttons offered, but it lies within 1 to 10 and is accepted as it is.
  answer = mrOk;
  EXPECT_EQ(b.ShowZipDialogText("Title", msg, MakeButtons({mbYes, mbNo}), DialogContext(zdkConfirmation, 5)), mrOk);
  // The handler did write "changed", but this variant does not pass the change back to the caller.
  EXPECT_EQ(msg, "question");
}

TEST(ReportsTest, VerboseTitleAndPasswords) {
  ScriptedDialogs dialogs;
  TZipBase b;
  b.Verbose = true;
  std::string msg = "m";
  b.ShowZipDialog("", msg, MakeButtons({mbOK}), DialogContext(zdkWarning, 10010));
  ASSERT_EQ(dialogs.seen.size(), 1u);
  // An empty title becomes the application's title, and Verbose appends the number given to
  // DialogContext.
  EXPECT_EQ(dialogs.seen[0].title, platform::ApplicationTitle() + "   (10010)");

  b.Verbose = false;
  dialogs.password = "s3cret";
  msg = "Enter Password ";
  EXPECT_EQ(b.ShowZipDialog("Password", msg, MakeButtons({mbOK, mbCancel}), DialogContext(zdkPassword, 1)), mrOk);
  // For a password dialog the message is also the output: the prompt goes in and the typed text
  // comes back.
  EXPECT_EQ(msg, "s3cret");
  EXPECT_EQ(dialogs.seen.back().kind, QUORVANE_DIALOG_PASSWORD);
  dialogs.result = mrCancel;
  msg = "Enter Password ";
  EXPECT_EQ(b.ShowZipDialog("Password", msg, MakeButtons({mbOK, mbCancel}), DialogContext(zdkPassword, 1)), mrCancel);
  // Cancelling clears the text, even though the scripted dialog had filled the buffer.
  EXPECT_EQ(msg, "");

  // A raising OnZipDialog passes to the caller and changes nothing.
  b.OnZipDialog = [](TObject *, const std::string &, std::string &m, int32_t &, TMsgDlgButtons) {
    // Written before raising to show that a partial change does not reach the caller's string.
    m = "half";
    throw std::runtime_error("dialog handler");
  };
  msg = "kept";
  EXPECT_THROW(b.ShowZipDialog("", msg, MakeButtons({mbOK}), 0), std::runtime_error);
  EXPECT_EQ(msg, "kept");
}

}  // namespace
}  // namespace qv::zip
