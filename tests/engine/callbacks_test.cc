// The callback contract: what is reported, what the answers do, how a callback stops the run,
// and the busy and abort rules of the entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

namespace enginetest {
namespace {

// Runs the engine over one archive of three files and checks what a Recorder saw and how its
// answers steer the run. SetUp makes the archive and an empty destination afresh for each test,
// and the tests then vary the Command or the Recorder before calling Exec. The third name is 602
// characters long.
class EngineCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    long_name_ = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'n');
    WriteFile(s_.Path("a.zip"), testzip::Build({File("one.txt", std::string(3000, '1')), File("two.txt", "22"),
                                                File(long_name_, "long")}));
    fs::create_directories(s_.Path("out"));
    c_.archive = s_.Path("a.zip").string();
    c_.dest = s_.Path("out").string();
  }
  Scratch s_;
  Command c_;
  std::string long_name_;
};

TEST_F(EngineCallbacks, ProgressAndBatchReports) {
  Recorder rec;
  EXPECT_EQ(Exec(c_, rec), 3);
  ASSERT_EQ(rec.calls.front().action, UNZENG_ACT_BATCH_COUNT);
  EXPECT_EQ(rec.calls.front().arg2, 3u);
  EXPECT_EQ(rec.calls[1].action, UNZENG_ACT_BATCH_SIZE);
  // The unpacked sizes added up: 3000 + 2 + 4.
  EXPECT_EQ(rec.calls[1].arg2, 3006u);
  EXPECT_EQ(rec.calls.back().action, UNZENG_ACT_BATCH_END);
  auto starts = rec.Of(UNZENG_ACT_ITEM_START);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].text, "one.txt");
  EXPECT_EQ(starts[0].arg2, 3000u);
  EXPECT_EQ(starts[2].text, long_name_);  // too long for TextArea: passed through TextPtr
  uint64_t bytes = 0;
  // An entry's bytes may arrive in several reports, so only their sum is compared.
  for (const Call &b : rec.Of(UNZENG_ACT_ITEM_BYTES)) bytes += b.arg2;
  EXPECT_EQ(bytes, 3006u);
  EXPECT_EQ(ReadFile(s_.Path("out/" + long_name_)), "long");
}

TEST_F(EngineCallbacks, ExtractNameQuestion) {
  Recorder rec;
  rec.renames = {{"one.txt", "sub\\renamed.txt"}, {"two.txt", "../escape.txt"}};
  // The backslash in the first new name becomes a folder, while the second name would leave the
  // destination and is skipped, so two of three entries are written.
  EXPECT_EQ(Exec(c_, rec), 2);
  EXPECT_EQ(ReadFile(s_.Path("out/sub/renamed.txt")), std::string(3000, '1'));
  EXPECT_FALSE(fs::exists(s_.Path("escape.txt")));
  EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_UNSAFE_PATH});
  EXPECT_EQ(rec.Of(UNZENG_ACT_EXTRACT_NAME).size(), 3u);
}

TEST_F(EngineCallbacks, NonZeroAnswersStopTheRun) {
  struct Case {
    int action;
    int32_t value;
    int32_t result;
  } cases[] = {
      {UNZENG_ACT_ITEM_START, 1, UNZENG_CANCELLED},
      {UNZENG_ACT_ITEM_BYTES, 1, UNZENG_CANCELLED},
      {UNZENG_ACT_ITEM_BYTES, UNZENG_CALLBACK_FAULT, UNZENG_HANDLER_FAULT},
      {UNZENG_ACT_BATCH_COUNT, 7, UNZENG_CANCELLED},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.action);
    // A new destination for each case, so that files from an earlier run cannot affect the checks.
    Scratch out;
    Recorder rec;
    rec.stop_on_action = k.action;
    rec.stop_value = k.value;
    c_.dest = out.dir.string();
    EXPECT_EQ(Exec(c_, rec), k.result);
    // The entry being written when the run stopped is not left behind, not even half.
    for (const std::string &f : Tree(out.dir)) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    // one.txt is the first entry, and each case stops the run before it is complete.
    EXPECT_FALSE(fs::exists(out.Path("one.txt")));
  }
}

TEST_F(EngineCallbacks, BusyAndAbortRequests) {
  Recorder rec;
  int32_t nested = 0, abort_answer = 0;
  rec.extra = [&](UnzEngCallbackRecord &r) {
    // Only the low six bits of ActionCode are compared with the action.
    if ((r.ActionCode & 0x3F) != UNZENG_ACT_ITEM_START) return;
    UnzEngCommandRecord again{};
    again.TailConstant = 7;
    // Called from inside the running Exec: a valid record is turned away as busy, while a null one
    // asks the outer run to abort.
    nested = UnzEngExec(&again);
    abort_answer = UnzEngExec(nullptr);
  };
  EXPECT_EQ(Exec(c_, rec), UNZENG_ABORTED);
  EXPECT_EQ(nested, UNZENG_BUSY);
  EXPECT_EQ(abort_answer, UNZENG_ABORT_SEEN);
  // The engine is usable again afterwards, and runs without any callback at all.
  Scratch out;
  Recorder quiet;
  c_.dest = out.dir.string();
  c_.no_callback = true;
  EXPECT_EQ(Exec(c_, quiet), 3);
}

TEST_F(EngineCallbacks, RecordsThatMakeNoSense) {
  Recorder rec;
  UnzEngCommandRecord r{};
  r.ArchiveNamePtr = c_.archive.c_str();
  r.TailConstant = 6;
  EXPECT_EQ(UnzEngExec(&r), UNZENG_BAD_RECORD);
  // Put right again, so that only the missing spec array can cause the next refusal.
  r.TailConstant = 7;
  r.SpecCount = 2;  // no spec array
  EXPECT_EQ(UnzEngExec(&r), UNZENG_BAD_RECORD);
  Command missing;
  missing.archive = s_.Path("missing.zip").string();
  // This record is well formed, so the failure comes from opening the archive and is also reported
  // as a message.
  EXPECT_EQ(Exec(missing, rec), UNZENG_BAD_ARCHIVE);
  ASSERT_FALSE(rec.Of(UNZENG_ACT_MESSAGE).empty());
  EXPECT_EQ(rec.Of(UNZENG_ACT_MESSAGE)[0].arg1, UNZENG_ERR_ARCHIVE);
}

}  // namespace
}  // namespace enginetest
