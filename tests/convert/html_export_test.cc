// The export's calls, their order and arguments, the choice of save format and the one message
// box, driven through a recording word processor.
#include <gtest/gtest.h>

#include <thread>

#include "convert/convert.h"
#include "convert/dialog_capture.h"
#include "convert/recording_server.h"

namespace qv::testing {
namespace {

namespace cv = qv::convert;

const std::string kOmit = "err:80020004";

std::string OpenLine(const std::string &doc) {
  std::string line = "Open(str:" + doc + ", " + kOmit + ", " + kOmit + ", bool:0";
  for (int i = 0; i < 6; ++i) line += ", " + kOmit;
  return line + ")";
}

std::string SaveAsLine(const std::string &out, int format) {
  std::string line = "SaveAs(str:" + out + ", i4:" + std::to_string(format);
  for (int i = 0; i < 9; ++i) line += ", " + kOmit;
  return line + ")";
}

const std::string kQuitLine = "Quit(" + kOmit + ", " + kOmit + ", " + kOmit + ")";

bool Export(const std::string &doc = "in.docx", const std::string &out = "out.html",
            cv::ExportFailure *failure = nullptr) {
  return cv::ExportDocumentToHtml(am::AnsiToWide(doc), am::AnsiToWide(out), failure);
}

TEST(HtmlExport, CallsEachMemberInOrderWithItsArguments) {
  RecordingServer server;
  server.RegisterClass();
  DialogCapture dialogs;
  // A path with blanks, quotes, a leading dash and characters beyond ASCII reaches the server
  // unchanged as a wide string.
  const std::string doc = "-a \"b\" d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC.docx";
  EXPECT_TRUE(Export(doc, "/tmp/out put.html"));
  std::vector<std::string> expected = {"Documents()", OpenLine(doc),        "Version()",
                                       "Version()",   "Version()",          "ActiveDocument()",
                                       SaveAsLine("/tmp/out put.html", 8), kQuitLine};
  EXPECT_EQ(server.calls, expected);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(server.create_attempts, 1);
  EXPECT_EQ(server.advised, 1);
  EXPECT_EQ(server.unadvised, 1);
  EXPECT_EQ(server.events_fired, 2);  // start-up and quit arrive and change nothing
  EXPECT_EQ(server.live_objects, 1);  // only the registered class object is left
}

TEST(HtmlExport, SaveFormatFollowsTheExactVersionText) {
  struct Case {
    std::u16string version;
    int format;
  };
  const Case cases[] = {{u"8.0", 100}, {u"9.0", 8},  {u"10.0", 10}, {u"11.0", 8},
                        {u"9.0 ", 8},  {u"8.0 ", 8}, {u"10", 8},    {u"", 8}};
  for (const Case &c : cases) {
    RecordingServer server(ServerScript{.version = c.version});
    server.RegisterClass();
    DialogCapture dialogs;
    Export();
    SCOPED_TRACE(am::WideToAnsi(c.version));
    ASSERT_EQ(server.calls.size(), 8u);
    EXPECT_EQ(server.calls[6], SaveAsLine("out.html", c.format));
    EXPECT_TRUE(dialogs.shown.empty());
  }
}

struct FailureCase {
  const char *name;
  ServerScript script;
  bool registered;
  std::string message;                // the text inside the fixed wording
  std::vector<std::string> calls;     // what the server saw
  int create_attempts;
};

TEST(HtmlExport, EveryFailureEndsInOneMessageBoxAndQuitStillRuns) {
  const std::vector<FailureCase> cases = {
      {"open fails with the server's text",
       {.open_status = am::kDispException, .open_error = u"This file could not be found."},
       true,
       "This file could not be found.",
       {"Documents()", OpenLine("in.docx"), kQuitLine},
       1},
      {"open fails without a description: the system's text",
       {.open_status = am::kUnspecified},
       true,
       "Unspecified error",
       {"Documents()", OpenLine("in.docx"), kQuitLine},
       1},
      {"save fails",
       {.save_status = am::kDispException, .save_error = u"Write error."},
       true,
       "Write error.",
       {"Documents()", OpenLine("in.docx"), "Version()", "Version()", "Version()",
        "ActiveDocument()", SaveAsLine("out.html", 8), kQuitLine},
       1},
      {"quit raising replaces the earlier failure",
       {.open_status = am::kDispException, .open_error = u"first", .quit_status = am::kDispException,
        .quit_error = u"second"},
       true,
       "second",
       {"Documents()", OpenLine("in.docx"), kQuitLine},
       1},
      {"quit raising after a good conversion",
       {.quit_status = am::kDisconnected},
       true,
       "The object invoked has disconnected from its clients.",
       {"Documents()", OpenLine("in.docx"), "Version()", "Version()", "Version()",
        "ActiveDocument()", SaveAsLine("out.html", 8), kQuitLine},
       1},
      {"no server at all", {}, false, "Class not registered", {}, 0},
      {"two connection attempts; the second failure is shown",
       {.create_failures = {am::kServerExecFailure, am::kOutOfMemory}},
       true,
       "Not enough storage is available to complete this operation.",
       {},
       2},
      {"a failed first connection is made up for by the second",
       {.create_failures = {am::kServerExecFailure}},
       true,
       "Server execution failed",
       {kQuitLine},
       2},
      {"an object without the application interface",
       {.has_app_interface = false},
       true,
       "Interface not supported",
       {},
       2},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server(c.script);
    if (c.registered) server.RegisterClass();
    DialogCapture dialogs;
    cv::ExportFailure failure;
    EXPECT_FALSE(Export("in.docx", "out.html", &failure));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const ShownDialog &box = dialogs.shown[0];
    EXPECT_EQ(box.message, "Could not convert Word Document! (" + c.message + ")");
    // The caller learns the same text, and the class of the failure.
    EXPECT_EQ(failure.text, box.message);
    EXPECT_TRUE(failure.class_name.size() > 1 && failure.class_name[0] == 'E') << failure.class_name;
    EXPECT_EQ(box.kind, QUORVANE_DIALOG_ERROR);
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.buttons, 1u << QUORVANE_BUTTON_OK);
    EXPECT_EQ(box.default_button, QUORVANE_BUTTON_OK);
    EXPECT_EQ(server.calls, c.calls);
    EXPECT_EQ(server.create_attempts, c.create_attempts);
    EXPECT_EQ(server.advised, server.unadvised);
    EXPECT_EQ(server.live_objects, c.registered ? 1 : 0);
  }
}

TEST(HtmlExport, ARunningServerIsUsedAndAskedToQuit) {
  RecordingServer server;
  server.RegisterRunning();
  server.RegisterClass();
  DialogCapture dialogs;
  Export();
  EXPECT_EQ(server.create_attempts, 0);
  ASSERT_FALSE(server.calls.empty());
  EXPECT_EQ(server.calls.back(), kQuitLine);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(HtmlExport, ARunningObjectLookupThatFailsFallsBackToANewInstance) {
  // A source that fails every lookup, counting them: each of the two connections asks.
  struct FailingSource final : am::RunningObjectSource {
    int lookups = 0;
    am::HResult QueryInterface(const am::Guid &, void **out) override {
      *out = nullptr;
      return am::kNoInterface;
    }
    am::HResult GetRunning(void **out) override {
      ++lookups;
      *out = nullptr;
      return am::kServerExecFailure;
    }
  };
  auto source = am::Ref<FailingSource>::Adopt(new FailingSource);
  uint32_t cookie = am::RegisterRunningSource(cv::kClassWordApplication, source.Get());
  {
    RecordingServer server(ServerScript{.create_failures = {am::kClassNotRegistered,
                                                            am::kClassNotRegistered}});
    server.RegisterClass();
    DialogCapture dialogs;
    Export();
    EXPECT_EQ(source->lookups, 2);
    EXPECT_EQ(server.create_attempts, 2);
    ASSERT_EQ(dialogs.shown.size(), 1u);
  }
  am::RevokeActiveObject(cookie);
}

TEST(HtmlExport, EventsAreOptional) {
  for (ServerScript script : {ServerScript{.has_events = false}, ServerScript{.advise_fails = true}}) {
    RecordingServer server(script);
    server.RegisterClass();
    DialogCapture dialogs;
    Export();
    EXPECT_EQ(server.calls.size(), 8u);
    EXPECT_EQ(server.advised, 0);
    EXPECT_TRUE(dialogs.shown.empty());
  }
}

TEST(HtmlExport, AThreadWithoutTheObjectModelShowsTheMessageBox) {
  RecordingServer server;
  server.RegisterClass();
  DialogCapture dialogs;
  std::thread([] {
    am::UninitializeThread();
    Export();
    am::InitializeThread();
  }).join();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].message,
            "Could not convert Word Document! (CoInitialize has not been called.)");
  EXPECT_EQ(server.create_attempts, 0);
}

TEST(HtmlExport, WithoutTheOfficeServerModuleNothingIsRegistered) {
  EXPECT_FALSE(cv::RegisterOfficeServer("/nonexistent"));
  DialogCapture dialogs;
  Export();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].message, "Could not convert Word Document! (Class not registered)");
}

}  // namespace
}  // namespace qv::testing
