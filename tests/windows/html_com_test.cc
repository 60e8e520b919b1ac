// Html on the system's component object model: a recording server under the word processor's
// class identifier (registered as a class object of this process and, for the running-object
// case, in the running-object table) implements the application, documents and document
// interfaces by their slots, and the tests check the calls, their order and their arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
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

// Keeps each message as "title|message" so that a test compares both parts at once. Answer is
// static because the handler is a plain function with a context pointer, and it replies OK at
// once.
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
    // SUCCEEDED also accepts S_FALSE, the result for a thread already initialised; that result too
    // must be matched by the CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    qv::platform::SetDialogHandler(&Dialogs::Answer, &dialogs);
  }
  // The class object is revoked while the object model is still up, and the handler is cleared
  // before the dialogs member it points to is destroyed. A cookie of 0 means the test registered
  // nothing.
  void TearDown() override {
    if (class_cookie != 0) CoRevokeClassObject(class_cookie);
    qv::platform::SetDialogHandler(nullptr, nullptr);
    CoUninitialize();
  }
  // Left to each test, since one of them needs the class to be absent. REGCLS_MULTIPLEUSE lets one
  // registration serve several connections, such as the six cases of the version test.
  void RegisterClass() {
    ASSERT_EQ(CoRegisterClassObject(kWordClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &class_cookie),
              S_OK);
  }

  // Declared before the factory, which keeps a pointer to it.
  Server server;
  Factory factory{&server};
  Dialogs dialogs;
  DWORD class_cookie = 0;
};

// Each item brings its own leading comma, so the result is appended to an argument already
// written: Omitted(2) is ",omitted,omitted".
std::string Omitted(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += ",omitted";
  return out;
}

// Version 8.0 must give format 100 and 10.0 format 10; 9.0, 11.0, a version with a trailing space
// and an empty one all give 8.
TEST_F(HtmlCom, CallsInOrderWithTheFormatChosenByVersion) {
  RegisterClass();
  const struct {
    const wchar_t *version;
    int format;
  } cases[] = {{L"8.0", 100}, {L"9.0", 8}, {L"10.0", 10}, {L"11.0", 8}, {L"9.0 ", 8}, {L"", 8}};
  for (const auto &c : cases) {
    // The cases share one server, so the record starts afresh for each.
    server.calls.clear();
    server.version = c.version;
    qv::library::RunHtml("C:\\docs\\letter.doc", "C:\\out\\letter.html");
    // The argument counts follow the slots: Open takes ten (path, two omitted, false, six omitted)
    // and SaveAs eleven (path, format, nine omitted). The version is read three times whatever its
    // value.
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
  // Open and ActiveDocument each add a reference to this same object, so a missing release of
  // either leaves the count above 1.
  EXPECT_EQ(server.document.refs, 1);
}

// Many documents through one connection: each closed after its save, one Quit at the end, and
// the pages moved into place from the folder they were saved in.
TEST_F(HtmlCom, ABatchConnectsOnceClosesEachDocumentAndQuitsOnce) {
  RegisterClass();
  // The pages are moved after the save, so SaveAs has to create real files here.
  server.save_writes = true;
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string dir = std::string(temp) + "qv-html-batch-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  {
    // The block ends the batch's life before the record is read, so a call made by its destructor
    // would show up in the comparison too.
    qv::library::HtmlBatch batch;
    EXPECT_EQ(batch.Convert("C:\\docs\\a.doc", dir + "\\a.html"), "");
    EXPECT_EQ(batch.Convert("C:\\docs\\b.doc", dir + "\\b.html"), "");
    EXPECT_EQ(batch.Finish(), "");
  }
  std::vector<std::string> calls;
  for (std::string call : server.calls) {
    // The page is saved in a folder of its own beside its place, under its own name.
    if (call.rfind("SaveAs(s:", 0) == 0) {
      // "SaveAs(s:" is nine characters long, so the path starts at index 9 and ends before the
      // first comma.
      const std::string path = call.substr(9, call.find(',') - 9);
      const std::string folder = path.substr(0, path.rfind('\\'));
      EXPECT_EQ(folder.substr(0, folder.rfind('\\')), dir) << path;
      // Only the file name is kept, because the name of the folder in between is not fixed by the
      // test.
      call = "SaveAs(" + path.substr(path.rfind('\\') + 1) + call.substr(call.find(','));
    }
    calls.push_back(call);
  }
  const std::string open = ",omitted,omitted,false" + Omitted(6) + ")";
  const std::string one[] = {"Version", "Version", "Version", "ActiveDocument"};
  std::vector<std::string> expected = {"CreateInstance", "Documents", "Open(s:C:\\docs\\a.doc" + open};
  expected.insert(expected.end(), std::begin(one), std::end(one));
  // The second document asks for Documents again but not for CreateInstance: the connection is
  // kept, the collection is not.
  expected.insert(expected.end(), {"SaveAs(a.html,i:8" + Omitted(9) + ")", "Close(false,omitted,omitted)",
                                   "Documents", "Open(s:C:\\docs\\b.doc" + open});
  expected.insert(expected.end(), std::begin(one), std::end(one));
  expected.insert(expected.end(), {"SaveAs(b.html,i:8" + Omitted(9) + ")", "Close(false,omitted,omitted)",
                                   "Quit(omitted,omitted,omitted)"});
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(dialogs.messages.empty());
  std::vector<std::string> left;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") left.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The search promises no order of names.
  std::sort(left.begin(), left.end());
  // The folders used for saving must be gone as well; one left behind would be listed here.
  EXPECT_EQ(left, (std::vector<std::string>{"a.html", "b.html"}));
  for (const std::string &name : left) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
  EXPECT_EQ(server.app.refs, 1);
  EXPECT_EQ(server.document.refs, 1);
}

TEST_F(HtmlCom, PathsGoFromTheAnsiCodePageToWideStrings) {
  RegisterClass();
  // "\xFC" is u with diaeresis in code page 1252; the server sees U+00FC.
  if (GetACP() != 1252) GTEST_SKIP() << "needs the Western ANSI code page";
  qv::library::RunHtml("C:\\d\xFC.doc", "C:\\\xFC.html");
  ASSERT_GE(server.calls.size(), 3u);
  // Index 2 follows CreateInstance and Documents. Narrow spells the character out as a backslash,
  // "u" and four hex digits.
  EXPECT_EQ(server.calls[2], "Open(s:C:\\d\\u00FC.doc,omitted,omitted,false" + Omitted(6) + ")");
}

// The class object is registered as well, so both ways to a server are open and the first recorded
// call tells which was taken.
TEST_F(HtmlCom, TheRunningObjectComesFirst) {
  RegisterClass();
  DWORD running = 0;
  ASSERT_EQ(RegisterActiveObject(reinterpret_cast<IUnknown *>(&server.app), kWordClass, ACTIVEOBJECT_STRONG, &running),
            S_OK);
  qv::library::RunHtml("a.doc", "a.html");
  // The strong registration holds a reference to server.app, so it is withdrawn before the fixture
  // goes.
  RevokeActiveObject(running, nullptr);
  ASSERT_FALSE(server.calls.empty());
  EXPECT_EQ(server.calls.front(), "Documents");  // no new instance was made
  EXPECT_EQ(server.calls.back(), "Quit(omitted,omitted,omitted)");
}

// Open fails with DISP_E_EXCEPTION and leaves its description as error information; that text must
// appear in the parentheses of the message.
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

// RegisterClass is left out on purpose. The expected status holds only where the system itself has
// no server under this class identifier.
TEST_F(HtmlCom, NoServerShowsTheSystemsText) {
  qv::library::RunHtml("a.doc", "a.html");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(REGDB_E_CLASSNOTREG))));
}

TEST_F(HtmlCom, AThreadWithoutTheObjectModelIsReported) {
  RegisterClass();
  // The new thread never initialises the object model, and the fixture's single-threaded apartment
  // does not extend to it. The join comes before the messages are read.
  std::thread([] { qv::library::RunHtml("a.doc", "a.html"); }).join();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(CO_E_NOTINITIALIZED))));
  EXPECT_TRUE(server.calls.empty());
}

}  // namespace
