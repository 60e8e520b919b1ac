// The batch's calls through a recording word processor: one connection and one quit for many
// documents, each closed after its save, failures told one by one, a word processor that stopped
// answering let go, and outputs that appear whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/dialog_capture.h"
#include "convert/recording_server.h"
#include "platform/exceptions.h"

namespace qv::testing {
namespace {

namespace cv = qv::convert;
namespace fs = std::filesystem;

// Runs HtmlBatch on small files in a folder of the test's own, with a RecordingServer registered
// as the word processor and a DialogCapture answering the message boxes. A ServerScript decides
// which calls fail and what a save writes. Afterwards the tests compare three things: the calls
// the server saw, the messages shown and the files in the output folder. The server has to be
// registered before the first Convert, because the batch connects only when a document needs it.
const std::string kOmit = "err:80020004";
const std::string kCloseLine = "Close(bool:0, " + kOmit + ", " + kOmit + ")";
const std::string kQuitLine = "Quit(" + kOmit + ", " + kOmit + ", " + kOmit + ")";

std::string Read(const fs::path &path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of the test's own with three documents.
class HtmlBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name is part of the path, so tests that run at the same time do not share a
    // folder.
    dir_ = fs::temp_directory_path() / ("qv-html-batch-" + std::string(info->name()));
    // A run that was cut short may have left files behind, and they would show up in Outputs.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    // The content is a placeholder: the recording server does not parse it, but the batch refuses
    // a document that is missing.
    for (const char *name : {"a.docx", "b.docx", "c.docx"}) std::ofstream(dir_ / name) << "document";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Doc(const char *name) const { return (dir_ / name).string(); }
  std::string Page(const char *name) const { return (dir_ / "out" / name).string(); }
  // What the output folder holds, by name.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared. A
    // temporary folder left behind would appear here as one more name.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The calls with the SaveAs paths, which name a temporary folder, checked and shortened.
  std::vector<std::string> Calls(const RecordingServer &server) const {
    std::vector<std::string> calls;
    // Taken by value, so the shortening leaves the server's own record untouched.
    for (std::string call : server.calls) {
      if (call.rfind("SaveAs(str:", 0) == 0) {
        // 11 is the length of "SaveAs(str:". The path ends at the first ", ", so the test folder's
        // path must not contain one.
        const std::string path = call.substr(11, call.find(", ") - 11);
        const fs::path staged(path);
        // The save must go to a folder inside the output folder, as in out/.a.html.qv-X/a.html:
        // two levels up from the file is out itself.
        EXPECT_EQ(staged.parent_path().parent_path(), dir_ / "out") << path;
        // rfind with position 0 matches only at the start, so this is a prefix test; what follows
        // ".qv-" varies and is not checked.
        EXPECT_EQ(staged.parent_path().filename().string().rfind("." + staged.filename().string() + ".qv-", 0), 0u)
            << path;
        call = "SaveAs(" + staged.filename().string() + call.substr(call.find(", "));
        // Cuts at the first omitted argument, so that only the page name and the save format
        // remain, as in "SaveAs(a.html, i4:10)".
        call = call.substr(0, call.find(", " + kOmit)) + ")";
      }
      if (call.rfind("Open(str:", 0) == 0) call = "Open(" + fs::path(call.substr(9, call.find(", ") - 9)).filename().string() + ")";
      calls.push_back(call);
    }
    return calls;
  }

  fs::path dir_;
};

TEST_F(HtmlBatchTest, OneConnectionAndOneQuitForTheBatchEachDocumentClosedAfterItsSave) {
  // Version 10.0 is what leads to save format 10 in the expected calls. The picture is written
  // beside a page, so it has to be brought out of the temporary folder as well.
  RecordingServer server(ServerScript{.version = u"10.0", .save_writes = true, .picture_name = "b_html_1.png"});
  server.RegisterClass();
  DialogCapture dialogs;
  {
    cv::HtmlBatch batch;
    EXPECT_TRUE(batch.Convert(Doc("a.docx"), Page("a.html")));
    EXPECT_TRUE(batch.Convert(Doc("b.docx"), Page("b.html")));
    EXPECT_TRUE(batch.Finish());
  }
  // What the batch asks between opening a document and saving it, the same for both documents.
  const std::vector<std::string> one = {"Version()", "Version()", "Version()", "ActiveDocument()"};
  std::vector<std::string> expected = {"Documents()", "Open(a.docx)"};
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), {"SaveAs(a.html, i4:10)", kCloseLine, "Documents()", "Open(b.docx)"});
  expected.insert(expected.end(), one.begin(), one.end());
  // Quit comes once, after the last Close; a quit for each document would add a line here.
  expected.insert(expected.end(), {"SaveAs(b.html, i4:10)", kCloseLine, kQuitLine});
  EXPECT_EQ(Calls(server), expected);
  EXPECT_EQ(server.create_attempts, 1);
  EXPECT_TRUE(dialogs.shown.empty());
  // The pages and the picture are in place, and no temporary folder is left.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.html", "b.html", "b_html_1.png"}));
  EXPECT_EQ(Read(Page("a.html")), "<html>page</html>");
  // The one object left is the registered class object, so the batch has released the application
  // and its documents.
  EXPECT_EQ(server.live_objects, 1);
}

// Each row: a script and the document whose conversion fails; the others convert, and the
// failure is one message box.
TEST_F(HtmlBatchTest, AFailedDocumentIsToldAndTheRestGoOn) {
  struct Case {
    const char *what;
    ServerScript script;
    std::string message;
    int create_attempts;  // a word processor that went away is started again for the rest
    int quits;
  };
  // In the first row the word processor still answers and serves the third document too: one
  // start, one quit. In the other two it is given up after b.docx, so c.docx needs a second start,
  // and there are two quits in all.
  const Case cases[] = {
      {"the document cannot be opened",
       ServerScript{.open_status = am::kDispException, .open_error = u"Damaged.", .open_fails_for = "b.docx",
                    .save_writes = true},
       "Could not convert Word Document! (Damaged.)", 1, 1},
      {"the word processor stops answering",
       ServerScript{.open_status = am::kCallTimeout, .open_error = u"No answer within 60 seconds.",
                    .open_fails_for = "b.docx", .save_writes = true},
       "Could not convert Word Document! (No answer within 60 seconds.)", 2, 2},
      {"the word processor goes away",
       ServerScript{.open_status = am::kDisconnected, .open_fails_for = "b.docx", .save_writes = true},
       "Could not convert Word Document! (" + am::StatusText(am::kDisconnected) + ")", 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one folder. Pages from the row before would hide a conversion that wrote
    // nothing.
    for (const char *name : {"a.html", "b.html", "c.html"}) fs::remove(Page(name));
    RecordingServer server(c.script);
    server.RegisterClass();
    DialogCapture dialogs;
    {
      cv::HtmlBatch batch;
      EXPECT_TRUE(batch.Convert(Doc("a.docx"), Page("a.html")));
      cv::ExportFailure failure;
      // The failure goes to the caller as well as into the message box, with the same text.
      EXPECT_FALSE(batch.Convert(Doc("b.docx"), Page("b.html"), &failure));
      EXPECT_EQ(failure.text, c.message);
      EXPECT_TRUE(batch.Convert(Doc("c.docx"), Page("c.html")));
      EXPECT_TRUE(batch.Finish());
    }
    // An assertion that stops the test, because the next lines read shown[0].
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, c.message);
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_EQ(server.create_attempts, c.create_attempts);
    EXPECT_EQ(std::count(server.calls.begin(), server.calls.end(), kQuitLine), c.quits);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.html", "c.html"}));
    EXPECT_EQ(server.live_objects, 1);
  }
}

TEST_F(HtmlBatchTest, AWordProcessorThatCannotBeHadTwiceIsNotTriedAgain) {
  // One failed start is tried again for the next document.
  {
    // The block ends the batch, the capture and the server, in that order, before the next server
    // registers the same class.
    RecordingServer server(ServerScript{.save_writes = true, .create_failures = {am::kServerExecFailure}});
    server.RegisterClass();
    DialogCapture dialogs;
    cv::HtmlBatch batch;
    EXPECT_FALSE(batch.Convert(Doc("a.docx"), Page("a.html")));
    EXPECT_TRUE(batch.Convert(Doc("b.docx"), Page("b.html")));
    EXPECT_TRUE(batch.Finish());
    // One failed start for a.docx and one good start for b.docx.
    EXPECT_EQ(server.create_attempts, 2);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"b.html"}));
  }
  fs::remove(Page("b.html"));
  // A start that ends in a time-out (an office that froze while starting) is one failure too.
  {
    RecordingServer server(ServerScript{.save_writes = true, .create_failures = {am::kCallTimeout}});
    server.RegisterClass();
    DialogCapture dialogs;
    cv::HtmlBatch batch;
    EXPECT_FALSE(batch.Convert(Doc("a.docx"), Page("a.html")));
    EXPECT_TRUE(batch.Convert(Doc("b.docx"), Page("b.html")));
    EXPECT_TRUE(batch.Finish());
    EXPECT_EQ(server.create_attempts, 2);
  }
  // The last check wants an empty output folder, so this page has to go first.
  fs::remove(Page("b.html"));
  // Two in a row: the rest fail with the same text at once.
  RecordingServer server(ServerScript{.create_failures = {am::kServerExecFailure, am::kServerExecFailure}});
  server.RegisterClass();
  DialogCapture dialogs;
  cv::HtmlBatch batch;
  cv::ExportFailure first, second, third;
  EXPECT_FALSE(batch.Convert(Doc("a.docx"), Page("a.html"), &first));
  EXPECT_FALSE(batch.Convert(Doc("b.docx"), Page("b.html"), &second));
  // The script lists only two failures, so a third start would have succeeded. That this call
  // fails shows that none was made.
  EXPECT_FALSE(batch.Convert(Doc("c.docx"), Page("c.html"), &third));
  // With no word processor connected there is nothing to quit, and Finish still succeeds.
  EXPECT_TRUE(batch.Finish());
  EXPECT_EQ(server.create_attempts, 2);
  EXPECT_EQ(first.text, "Could not convert Word Document! (" + am::StatusText(am::kServerExecFailure) + ")");
  EXPECT_EQ(third.text, first.text);
  EXPECT_EQ(third.class_name, first.class_name);
  // Each document gets its own message box, also the one that failed without a new start.
  EXPECT_EQ(dialogs.shown.size(), 3u);
  EXPECT_TRUE(server.calls.empty());
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(HtmlBatchTest, AnExistingOutputIsReplacedWholeOrLeftAsItWas) {
  std::ofstream(Page("a.html")) << "old page";
  std::ofstream(Page("b.html")) << "old page";
#ifndef _WIN32
  // An unusual mode, so that the check after the conversion can tell the old page's permissions
  // from those a new file would commonly get.
  fs::permissions(Page("a.html"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  RecordingServer server(ServerScript{.save_writes = true, .page_text = "new page"});
  server.RegisterClass();
  DialogCapture dialogs;
  cv::HtmlBatch batch;
  EXPECT_TRUE(batch.Convert(Doc("a.docx"), Page("a.html")));
  EXPECT_EQ(Read(Page("a.html")), "new page");
#ifndef _WIN32
  EXPECT_EQ(fs::status(Page("a.html")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  // A save that fails, or that reports success with no page written, leaves the old page.
  server.script.save_status = am::kDispException;
  // The script is changed while the batch is connected, so one word processor sees a good save, a
  // failed one and an empty one.
  server.script.save_error = u"Disk full.";
  EXPECT_FALSE(batch.Convert(Doc("b.docx"), Page("b.html")));
  server.script.save_status = am::kOk;
  // The save now reports success but writes nothing; the batch must notice from the missing page,
  // since the status tells it nothing.
  server.script.save_writes = false;
  cv::ExportFailure failure;
  EXPECT_FALSE(batch.Convert(Doc("b.docx"), Page("b.html"), &failure));
  EXPECT_NE(failure.text.find("wrote no file"), std::string::npos) << failure.text;
  EXPECT_EQ(Read(Page("b.html")), "old page");
  // The failed saves have also left no temporary folder behind.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.html", "b.html"}));
  // The document is closed after a failed save too.
  EXPECT_EQ(std::count(server.calls.begin(), server.calls.end(), kCloseLine), 3);
}

#ifndef _WIN32
TEST_F(HtmlBatchTest, PathsThatFailTheirChecksNeverReachTheWordProcessor) {
  RecordingServer server(ServerScript{.save_writes = true});
  server.RegisterClass();
  DialogCapture dialogs;
  cv::HtmlBatch batch;
  cv::ExportFailure failure;
  EXPECT_FALSE(batch.Convert(Doc("missing.docx"), Page("m.html"), &failure));
  EXPECT_EQ(failure.class_name, "EFOpenError");
  // The folder "no" was never created, so the output's path fails although the document is fine.
  EXPECT_FALSE(batch.Convert(Doc("a.docx"), (dir_ / "no" / "a.html").string(), &failure));
  EXPECT_EQ(failure.class_name, "EFCreateError");
  EXPECT_TRUE(batch.Finish());
  // Not even a start was attempted: the paths are checked before the batch connects.
  EXPECT_EQ(server.create_attempts, 0);
  EXPECT_TRUE(Outputs().empty());
}
#endif

}  // namespace
}  // namespace qv::testing
