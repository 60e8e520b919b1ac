// The export's calls, their order and arguments, the choice of save format and the one message
// box, driven through a recording word processor.
#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#endif

#include "convert/convert.h"
#include "platform/exceptions.h"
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

#ifndef _WIN32

// A file name holding any bytes comes back from its automation string as the same bytes; one
// that is valid UTF-8 becomes the same string as the ANSI conversion makes.
TEST(HtmlExport, FileNamesKeepEveryByte) {
  const std::string names[] = {
      "plain.docx",
      "caf\xE9.docx",                        // a Latin-1 byte
      "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // valid UTF-8, 2 to 4 bytes
      "\xC3",                                // a sequence cut short
      "\xC0\xAF\xE0\x80\xAF",                // overlong forms
      "\xED\xB3\xA9",                        // a surrogate's encoding
      "\xF4\x90\x80\x80\xFF\x80",              // beyond U+10FFFF, bytes that never start one
  };
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    am::WideString wide = cv::FileNameToWide(name);
    EXPECT_EQ(cv::WideToFileName(wide), name);
  }
  EXPECT_EQ(cv::FileNameToWide(names[2]), am::AnsiToWide(names[2]));
  // Lone surrogates that stand for no byte become U+FFFD, as in the ANSI conversion.
  EXPECT_EQ(cv::WideToFileName(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
}

// A folder of its own for the path checks, removed afterwards.
class ExportPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-export-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (mounted_) umount(readonly_.c_str());
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // A folder nobody may write in: a read-only file system when we are the superuser (who may
  // write in any folder), else a folder without write permission.
  std::string ReadOnlyFolder() {
    readonly_ = dir_ + "/read-only";
    if (mkdir(readonly_.c_str(), 0700) != 0) return {};
    if (geteuid() == 0) {
      mounted_ = mount("tmpfs", readonly_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
      if (!mounted_) return {};
    } else if (chmod(readonly_.c_str(), 0500) != 0) {
      return {};
    }
    return readonly_;
  }

  std::string dir_;
  std::string readonly_;
  bool mounted_ = false;
};

// A document that cannot be read, an output that cannot be written and an output that is the
// document itself (by another spelling, a link or a hard link) are refused with the platform's
// file messages in the one message box, before any word processor is reached; the document
// stays as it was.
TEST_F(ExportPaths, AreRefusedBeforeTheWordProcessorIsReached) {
  const std::string doc = dir_ + "/doc.docx";
  const std::string content = "the document's own bytes";
  std::ofstream(doc, std::ios::binary) << content;
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(doc.c_str(), (dir_ + "/link.html").c_str()), 0);
  ASSERT_EQ(link(doc.c_str(), (dir_ + "/hard.html").c_str()), 0);
  std::string readonly = ReadOnlyFolder();
  ASSERT_FALSE(readonly.empty());
  struct Case {
    std::string doc, out, cls, text;
  };
  const Case cases[] = {
      {dir_ + "/missing.docx", dir_ + "/o.html", "EFOpenError",
       "Cannot open file \"" + dir_ + "/missing.docx\". No such file or directory"},
      {dir_ + "/folder", dir_ + "/o.html", "EFOpenError",
       "Cannot open file \"" + dir_ + "/folder\". Not a regular file"},
      {dir_ + "/fifo", dir_ + "/o.html", "EFOpenError",
       "Cannot open file \"" + dir_ + "/fifo\". Not a regular file"},
      {"", dir_ + "/o.html", "EFOpenError", "Cannot open file \"\". No such file or directory"},
      {doc, "", "EFCreateError", "Cannot create file \"\". No such file or directory"},
      {doc, dir_ + "/folder", "EFCreateError",
       "Cannot create file \"" + dir_ + "/folder\". Is a directory"},
      {doc, dir_ + "/fifo", "EFCreateError",
       "Cannot create file \"" + dir_ + "/fifo\". Not a regular file"},
      {doc, dir_ + "/none/o.html", "EFCreateError",
       "Cannot create file \"" + dir_ + "/none/o.html\". No such file or directory"},
      {doc, doc + "/o.html", "EFCreateError",
       "Cannot create file \"" + doc + "/o.html\". Not a directory"},
      {doc, readonly + "/o.html", "EFCreateError",
       "Cannot create file \"" + readonly + "/o.html\". " +
           (mounted_ ? "Read-only file system" : "Permission denied")},
      {doc, dir_ + "/./doc.docx", "EFCreateError",
       "Cannot create file \"" + dir_ + "/./doc.docx\". It is the document being converted"},
      {doc, dir_ + "/link.html", "EFCreateError",
       "Cannot create file \"" + dir_ + "/link.html\". It is the document being converted"},
      {doc, dir_ + "/hard.html", "EFCreateError",
       "Cannot create file \"" + dir_ + "/hard.html\". It is the document being converted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.doc + " -> " + c.out);
    RecordingServer server;
    server.RegisterClass();
    DialogCapture dialogs;
    cv::ExportFailure failure;
    EXPECT_FALSE(cv::ExportFileToHtml(c.doc, c.out, &failure));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, "Could not convert Word Document! (" + c.text + ")");
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_EQ(failure.class_name, c.cls);
    EXPECT_EQ(server.create_attempts, 0);
    EXPECT_TRUE(server.calls.empty());
  }
  std::ifstream in(doc, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);

  // A document that can be read and an output in a folder that exists go to the word processor
  // with their bytes.
  const std::string odd = dir_ + "/caf\xE9.docx";
  ASSERT_EQ(rename(doc.c_str(), odd.c_str()), 0);
  RecordingServer server;
  server.RegisterClass();
  DialogCapture dialogs;
  EXPECT_TRUE(cv::ExportFileToHtml(odd, dir_ + "/r\xE9sultat.html"));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(server.create_attempts, 1);
}

// An output the user may not write (a 0444 file in a folder the user may write in) is refused
// as the platform's own save would refuse it, not replaced; the superuser, who may write any
// file, is left to the word processor.
TEST_F(ExportPaths, AReadOnlyOutputIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  const uid_t nobody = 65534;
  const std::string folder = dir_ + "/users";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string doc = folder + "/doc.docx", out = folder + "/kept.html";
  std::ofstream(doc) << "document";
  std::ofstream(out) << "kept";
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  for (const std::string &p : {folder, doc, out}) ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0);
  EXPECT_NO_THROW(cv::CheckExportPaths(doc, out));  // the superuser may
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 3;
    if (setgid(nobody) == 0 && setuid(nobody) == 0) {
      try {
        cv::CheckExportPaths(doc, out);
        code = 1;  // passed on to the word processor: the file would be replaced
      } catch (const EFCreateError &e) {
        code = e.Message() == "Cannot create file \"" + out + "\". Permission denied" ? 0 : 2;
      } catch (...) {
        code = 2;
      }
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: another message, 3: no such user";
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// An output that is a link another user put into a shared sticky folder (as /tmp is) is not
// followed: the office would write the file it names. A link of one's own there still is.
TEST_F(ExportPaths, ALinkPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  const uid_t nobody = 65534;
  const std::string shared = dir_ + "/shared", doc = dir_ + "/doc.docx", victim = dir_ + "/victim";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::ofstream(doc) << "document";
  std::ofstream(victim) << "victim";
  const std::string planted = shared + "/planted.html", own = shared + "/own.html";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), nobody, nobody), 0);
  ASSERT_EQ(symlink(victim.c_str(), own.c_str()), 0);
  try {
    cv::CheckExportPaths(doc, planted);
    ADD_FAILURE() << "a planted link was followed";
  } catch (const EFCreateError &e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + planted + "\". Permission denied");
  }
  EXPECT_NO_THROW(cv::CheckExportPaths(doc, own));
}

#endif

}  // namespace
}  // namespace qv::testing
