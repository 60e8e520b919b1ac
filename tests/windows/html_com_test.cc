// Html on the system's component object model: a recording server under the word processor's
// class identifier (registered as a class object of this process and, for the running-object
// case, in the running-object table) implements the application, documents and document
// interfaces by their slots, and the tests check the calls, their order and their arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "library/library.h"
#include "convert/convert.h"
#include "platform/dialog.h"
#include "platform/win32/system.h"
#include "recording_word.h"

namespace {

using qv_test::Factory;
using qv_test::kWordClass;
using qv_test::Narrow;
using qv_test::Server;

struct Dialogs {
  std::vector<std::string> messages;
  static int Answer(void *context, const QuorvaneDialog *d) {
    auto *self = static_cast<Dialogs *>(context);
    self->messages.push_back(std::string(d->title) + "|" + d->message);
    return QUORVANE_RESULT_OK;
  }
};

class HtmlCom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    qv::platform::SetDialogHandler(&Dialogs::Answer, &dialogs);
  }
  void TearDown() override {
    if (class_cookie != 0) CoRevokeClassObject(class_cookie);
    qv::platform::SetDialogHandler(nullptr, nullptr);
    CoUninitialize();
  }
  void RegisterClass() {
    ASSERT_EQ(CoRegisterClassObject(kWordClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &class_cookie),
              S_OK);
  }

  Server server;
  Factory factory{&server};
  Dialogs dialogs;
  DWORD class_cookie = 0;
};

std::string Omitted(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += ",omitted";
  return out;
}

TEST_F(HtmlCom, CallsInOrderWithTheFormatChosenByVersion) {
  RegisterClass();
  const struct {
    const wchar_t *version;
    int format;
  } cases[] = {{L"8.0", 100}, {L"9.0", 8}, {L"10.0", 10}, {L"11.0", 8}, {L"9.0 ", 8}, {L"", 8}};
  for (const auto &c : cases) {
    server.calls.clear();
    server.version = c.version;
    qv::library::RunHtml("C:\\docs\\letter.doc", "C:\\out\\letter.html");
    std::vector<std::string> expected = {
        "CreateInstance",
        "Documents",
        "Open(s:C:\\docs\\letter.doc,omitted,omitted,false" + Omitted(6) + ")",
        "Version",
        "Version",
        "Version",
        "ActiveDocument",
        "SaveAs(s:C:\\out\\letter.html,i:" + std::to_string(c.format) + Omitted(9) + ")",
        "Quit(omitted,omitted,omitted)"};
    EXPECT_EQ(server.calls, expected) << Narrow(c.version, static_cast<UINT>(wcslen(c.version)));
  }
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(server.app.refs, 1);  // every reference handed out came back
  EXPECT_EQ(server.documents.refs, 1);
  EXPECT_EQ(server.document.refs, 1);
}

TEST_F(HtmlCom, PathsGoFromTheAnsiCodePageToWideStrings) {
  RegisterClass();
  // "\xFC" is u with diaeresis in code page 1252; the server sees U+00FC.
  if (GetACP() != 1252) GTEST_SKIP() << "needs the Western ANSI code page";
  qv::library::RunHtml("C:\\d\xFC.doc", "C:\\\xFC.html");
  ASSERT_GE(server.calls.size(), 3u);
  EXPECT_EQ(server.calls[2], "Open(s:C:\\d\\u00FC.doc,omitted,omitted,false" + Omitted(6) + ")");
}

TEST_F(HtmlCom, TheRunningObjectComesFirst) {
  RegisterClass();
  DWORD running = 0;
  ASSERT_EQ(RegisterActiveObject(reinterpret_cast<IUnknown *>(&server.app), kWordClass, ACTIVEOBJECT_STRONG, &running),
            S_OK);
  qv::library::RunHtml("a.doc", "a.html");
  RevokeActiveObject(running, nullptr);
  ASSERT_FALSE(server.calls.empty());
  EXPECT_EQ(server.calls.front(), "Documents");  // no new instance was made
  EXPECT_EQ(server.calls.back(), "Quit(omitted,omitted,omitted)");
}

TEST_F(HtmlCom, AFailedOpenShowsTheServersTextAndStillQuits) {
  RegisterClass();
  server.open_status = DISP_E_EXCEPTION;
  server.open_error = L"This file could not be found.";
  qv::library::RunHtml("C:\\missing.doc", "C:\\out.html");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Error|Could not convert Word Document! (This file could not be found.)");
  ASSERT_GE(server.calls.size(), 2u);
  EXPECT_EQ(server.calls.back(), "Quit(omitted,omitted,omitted)");
  EXPECT_EQ(server.calls.size(), 4u);  // CreateInstance, Documents, Open, Quit
}

TEST_F(HtmlCom, NoServerShowsTheSystemsText) {
  qv::library::RunHtml("a.doc", "a.html");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(REGDB_E_CLASSNOTREG))));
}

TEST_F(HtmlCom, AThreadWithoutTheObjectModelIsReported) {
  RegisterClass();
  std::thread([] { qv::library::RunHtml("a.doc", "a.html"); }).join();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(CO_E_NOTINITIALIZED))));
  EXPECT_TRUE(server.calls.empty());
}

}  // namespace
