// Engine callbacks fed directly as records: the item name rule, every action's answers, the
// password steps and handler faults.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/callback_actions.h"
#include "zip/engine/callbacks.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

using namespace bridge_message;

// Feeds hand-made records to EngineCallback, with the worker registered as the one whose exec call
// is running. That registration is what lets a record naming this worker through; compare
// ForeignCallerIsRefused.
class CallbackTest : public ::testing::Test {
 protected:
  CallbackTest() : scope_(&worker) { worker.Unattended = false; }

  // Builds a zeroed record for one action. At most 511 bytes of the name are copied, so the
  // 512-byte TextArea keeps a closing zero, which Text relies on. An empty name leaves the first
  // bytes zero, the form in which ItemName turns to TextPtr instead.
  UnzEngCallbackRecord Record(int action, const std::string &name, int32_t arg1 = 0,
                              uint32_t arg2 = 0) {
    UnzEngCallbackRecord r;
    std::memset(&r, 0, sizeof r);
    r.Caller = &worker;
    r.ActionCode = action;
    r.Arg1 = arg1;
    r.Arg2 = arg2;
    std::memcpy(r.Text.TextArea, name.data(), std::min(name.size(), size_t{511}));
    return r;
  }
  int32_t Call(UnzEngCallbackRecord &r) { return EngineCallback(&r); }
  static std::string Text(const UnzEngCallbackRecord &r) { return r.Text.TextArea; }

  TZipWorker worker;
  std::vector<std::string> messages;

 private:
  // Declared after worker, so it starts with a live worker and ends before that worker is
  // destroyed.
  ActiveExecScope scope_;
};

TEST_F(CallbackTest, ItemNameRules) {
  UnzEngCallbackRecord r = Record(1, "dir/sub/file.txt");
  EXPECT_EQ(ItemName(r), "dir\\sub\\file.txt");
  // Four zero bytes at the start of TextArea: the name comes from TextPtr.
  UnzEngCallbackRecord p = Record(1, "");
  const char *far_name = "a/b.txt";
  p.Text.Fields.TextPtr = far_name;
  EXPECT_EQ(ItemName(p), "a\\b.txt");
  // A message number in bits 16-31 prefixes its text; bits 8-15 give the start position k.
  UnzEngCallbackRecord k0 = Record(1 | (10142 << 16), "abcdef");
  EXPECT_EQ(ItemName(k0), "Processing:  abcdef");
  // With k = 3 the name starts at its third character and runs for 6 - 3 = 3 characters, so
  // "abcdef" gives "cde".
  UnzEngCallbackRecord k3 = Record(1 | (3 << 8) | (10142 << 16), "abcdef");
  EXPECT_EQ(ItemName(k3), "Processing:  cde");
  // A number without text leaves the name alone.
  UnzEngCallbackRecord none = Record(1 | (10114 << 16), "abc");
  EXPECT_EQ(ItemName(none), "abc");
  // A TextArea filled to the end is read up to its size, never past it.
  UnzEngCallbackRecord full = Record(1, "");
  // No zero byte is left in the area, so a plain string read would run on into whatever follows;
  // the result must stop at 512.
  std::memset(full.Text.TextArea, 'x', sizeof full.Text.TextArea);
  EXPECT_EQ(ItemName(full).size(), 512u);
}

TEST_F(CallbackTest, ProgressReachesTheDispatcher) {
  std::vector<int64_t> batch_bytes;
  std::vector<std::string> items;
  worker.OnProgressDetails = [&](TObject *, TProgressDetails &d) {
    batch_bytes.push_back(d.BatchBytes);
    items.push_back(d.ItemTitle);
  };
  // A size is split over two fields: Arg1 holds the upper 32 bits and Arg2 the lower, so 1 and 5
  // give 4294967301. Joining them in 32 bits would lose the upper half.
  UnzEngCallbackRecord size = Record(6, "", 1, 5);  // 2^32 + 5 bytes
  EXPECT_EQ(Call(size), 0);
  UnzEngCallbackRecord start = Record(1, "x/y", 0, 100);
  EXPECT_EQ(Call(start), 0);
  // Fatal on purpose, since the lines below index both elements.
  ASSERT_EQ(batch_bytes.size(), 2u);
  EXPECT_EQ(batch_bytes[0], (int64_t{1} << 32) + 5);
  EXPECT_EQ(items[1], "x\\y");
}

TEST_F(CallbackTest, CrcMismatch) {
  // The checksums arrive in Arg1 and Arg2, and the answer is written back over Arg1. That is why
  // the second half of the test needs a fresh record.
  UnzEngCallbackRecord r = Record(9, "f", 0x1234, 0x5678);
  Call(r);
  EXPECT_EQ(r.Arg1, 2);  // no handler
  uint32_t found = 0, expected = 0;
  worker.OnCRC32Error = [&](TObject *, const std::string &, uint32_t f, uint32_t e, bool &keep) {
    found = f;
    expected = e;
    // Refusing the file gives 0, which differs from the 2 answered when no handler is set.
    keep = false;
  };
  UnzEngCallbackRecord h = Record(9, "f", 0x1234, 0x5678);
  Call(h);
  EXPECT_EQ(h.Arg1, 0);
  EXPECT_EQ(found, 0x1234u);
  EXPECT_EQ(expected, 0x5678u);
}

TEST_F(CallbackTest, Overwrite) {
  // Arg1 packs two values: the low 16 bits are the directory index, here 7, and bit 16 says that
  // the file is older. The answer goes to Arg2, so the same record can be posted again.
  UnzEngCallbackRecord r = Record(10, "f", 7 | (1 << 16), 0);
  Call(r);
  EXPECT_EQ(r.Arg2, 0u);  // left as posted without a handler
  bool older = false;
  int32_t index = -1;
  worker.OnExtractOverwrite = [&](TObject *, const std::string &, bool is_older, bool &doit,
                                  int32_t dir_index) {
    older = is_older;
    index = dir_index;
    doit = true;
  };
  Call(r);
  EXPECT_TRUE(older);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(r.Arg2, 1u);
}

TEST_F(CallbackTest, SkippedEntry) {
  worker.OnMessage = [&](TObject *, int32_t code, const std::string &m) {
    messages.push_back(std::to_string(code) + ":" + m);
  };
  // ErrorCode takes only the low byte of 0x0203, which is 3, while FullErrorCode keeps the whole
  // value. The skip type is reported as one less than Arg2, so 5 appears as 4 both in the message
  // and in the handler.
  UnzEngCallbackRecord r = Record(11, "d/f", 0x0203, 5);
  Call(r);
  EXPECT_EQ(worker.ErrorCode, 3);
  EXPECT_EQ(worker.FullErrorCode, 0x0203);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::to_string(kMsgSkipped) + ":Skipped d\\f 4");
  int skip = -1;
  worker.OnExtractSkipped = [&](TObject *, const std::string &, auto type, int32_t) {
    skip = static_cast<int>(type);
  };
  // The record is unchanged by the first call and can be sent again, this time with a handler for
  // skipped entries.
  Call(r);
  EXPECT_EQ(skip, 4);
  EXPECT_EQ(messages.size(), 1u);  // the handler replaces the message
}

// The handler's name is used only if it is flagged as changed, really differs, and keeps the kind
// of the item: a trailing backslash marks a directory, and neither kind may turn into the other.
// Adding a directory in front of a file name is allowed, as "a.txt" to "sub\b.txt" shows.
TEST_F(CallbackTest, ExtractNameChecks) {
  struct Row {
    int code_page;
    const char *posted;
    const char *given;
    bool set_changed;
    int32_t arg1;
  };
  const int utf8 = platform::kCodePageUtf8, sjis = platform::kCodePageShiftJis;
  const Row rows[] = {
      {utf8, "dir/", "dir", true, 0},          // a directory may not become a file
      {utf8, "a.txt", "a.txt", true, 0},       // unchanged: no change
      {utf8, "a.txt", "b.txt", false, 0},      // changed but not flagged
      {utf8, "a.txt", "sub\\b.txt", true, 1},  // accepted
      // In code page 932 a name ending in a character whose trail byte is 5C is still a file.
      {sjis, "\x95\x5c", "b.txt", true, 1},       // a file renamed as a file
      {sjis, "\x95\x5c", "dir\\", true, 0},      // a file may not become a directory
      {sjis, "d\\\x95\x5c\\", "e\\", true, 1},  // a directory stays one
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.given);
    // The code page decides whether a final 5C byte is a backslash or half of a character, so it
    // is set anew for each row and restored at the end of it.
    platform::ScopedAnsiCodePage cp(row.code_page);
    worker.OnSetExtName = [&](TObject *, std::string &name, bool &changed) {
      name = row.given;
      changed = row.set_changed;
    };
    // Arg1 starts at 9, which is neither answer, so a 0 or 1 afterwards must have been written by
    // the callback.
    UnzEngCallbackRecord r = Record(17, row.posted, 9);
    Call(r);
    EXPECT_EQ(r.Arg1, row.arg1);
    // The text is compared only for accepted names; for the others Arg1 alone carries the refusal.
    if (row.arg1 == 1) {
      EXPECT_EQ(Text(r), row.given);
    }
  }
}

TEST_F(CallbackTest, PasswordFromHandler) {
  // A handler that cancels discards the password it gave.
  worker.OnPasswordError = [](TObject *, bool, std::string &pw, const std::string &,
                              uint32_t &repeat, auto &action) {
    pw = "secret";
    repeat = 3;
    // The parameter is declared auto, so its type is recovered from the variable to make the cast.
    action = static_cast<std::remove_reference_t<decltype(action)>>(3);  // Cancel
  };
  UnzEngCallbackRecord r = Record(8, "f", 0, 2);
  Call(r);
  EXPECT_EQ(r.Arg1, 0);
  // The repeat count of 3 is dropped together with the password.
  EXPECT_EQ(r.Arg2, 0u);
  // A repeat count above 15 is answered as 15; the password goes into TextArea.
  worker.OnPasswordError = [](TObject *, bool, std::string &pw, const std::string &,
                              uint32_t &repeat, auto &) {
    pw = "secret";
    repeat = 40;
  };
  UnzEngCallbackRecord h = Record(8, "f", 0, 2);
  Call(h);
  EXPECT_EQ(h.Arg1, 1);
  EXPECT_EQ(h.Arg2, 15u);
  EXPECT_EQ(Text(h), "secret");
}

TEST_F(CallbackTest, PasswordUnattended) {
  worker.Unattended = true;
  // Arg1 tells what the password is for: 0 for extracting, 1 for adding. With nobody to ask, both
  // are answered without a password, and only the error code tells them apart.
  UnzEngCallbackRecord extract = Record(8, "f", 0, 1);
  Call(extract);
  EXPECT_EQ(worker.ErrorCode, kMsgNoExtractPassword);
  EXPECT_EQ(extract.Arg1, 0);
  UnzEngCallbackRecord add = Record(8, "f", 1, 1);
  Call(add);
  EXPECT_EQ(worker.ErrorCode, kMsgNoAddPassword);
  EXPECT_EQ(add.Arg1, 0);
}

// Without an OnPasswordError handler the request goes to OnZipDialog, and the modal result decides
// what the engine is told. The entry "pw1" is given in every row, so Arg1 = 0 shows that it was
// discarded and not merely missing.
TEST_F(CallbackTest, PasswordThroughTheDialog) {
  struct Row {
    int32_t modal_result;
    int32_t arg1;
    int32_t action_code;
    int32_t callback_result;
  };
  const Row rows[] = {
      {1, 1, 8, 0},  // OK with an entry
      {2, 0, 8, 0},  // Cancel
      {8, 0, 0, 0},  // All: no-to-all, no more requests
      {3, 0, 8, 1},  // any other result: abort, cancel requested
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.modal_result);
    uint32_t context = 0;
    TMsgDlgButtons buttons = 0;
    worker.OnZipDialog = [&](TObject *, const std::string &title, std::string &msg,
                             int32_t &result, TMsgDlgButtons btns) {
      EXPECT_EQ(title, "Password");
      // The result parameter works both ways: it comes in holding the dialog's context and goes
      // out holding the button pressed, so it must be read before it is overwritten.
      context = static_cast<uint32_t>(result);
      buttons = btns;
      msg = "pw1";
      result = row.modal_result;
    };
    // A row that aborts leaves the cancel request set; clearing it keeps the rows independent of
    // their order.
    worker.SetCancel(false);
    UnzEngCallbackRecord r = Record(8, "f", 0, 1);
    EXPECT_EQ(Call(r), row.callback_result);
    EXPECT_EQ(context, 0x140000u + 10003u);
    // 140 is 128 + 8 + 4, a set with bits 2, 3 and 7.
    EXPECT_EQ(buttons, 140);
    EXPECT_EQ(r.Arg1, row.arg1);
    // Only the All answer rewrites the action code, to 0; the other results leave the 8 that was
    // posted.
    EXPECT_EQ(r.ActionCode, row.action_code);
    if (row.arg1 == 1) {
      EXPECT_EQ(Text(r), "pw1");
    }
  }
}

// A password for adding is asked for twice, and the two entries must agree. If they differ, the
// result is empty and ErrorCode says why.
TEST_F(CallbackTest, AddPasswordConfirmation) {
  std::vector<std::string> answers = {"one", "two"};
  size_t asked = 0;
  worker.OnZipDialog = [&](TObject *, const std::string &, std::string &msg, int32_t &result,
                           TMsgDlgButtons) {
    // The first call uses up "one" and "two". Once the list has a single item, the remainder is 0
    // for each later question, so both entries are "same".
    msg = answers[asked++ % answers.size()];
    result = 1;
  };
  int answer = 0;
  EXPECT_EQ(AskAddPassword(worker, answer), "");  // the entries differ
  EXPECT_EQ(worker.ErrorCode, kMsgPasswordsDiffer);
  answers = {"same"};
  EXPECT_EQ(AskAddPassword(worker, answer), "same");
}

TEST_F(CallbackTest, ExtraFieldAnswers) {
  std::string reply;
  worker.OnFileExtra = [&](TObject *, const std::string &, std::string &data, bool &changed) {
    data = reply;
    changed = true;
  };
  const char incoming[4] = {1, 2, 3, 4};
  // 600 bytes cannot fit into the 512-byte TextArea. The reply then stays in the worker's
  // FileExtraBuffer, DataPtr is set to it, and Arg1 = -1 marks this form. The buffer has to keep
  // its contents until the engine has read them.
  reply.assign(600, 'e');
  UnzEngCallbackRecord big = Record(14, "f", 0, 4);
  big.Text.Fields.DataPtr = incoming;
  Call(big);
  EXPECT_EQ(big.Arg1, -1);
  EXPECT_EQ(big.Arg2, 600u);
  EXPECT_EQ(big.Text.Fields.DataPtr, static_cast<const void *>(worker.FileExtraBuffer.data()));
  // A short reply is placed in TextArea itself, with its length in Arg2.
  reply.assign(20, 's');
  UnzEngCallbackRecord small = Record(14, "f", 0, 4);
  small.Text.Fields.DataPtr = incoming;
  Call(small);
  EXPECT_EQ(small.Arg2, 20u);
  // The length is given explicitly because extra data is binary and need not end in a zero.
  EXPECT_EQ(std::string(small.Text.TextArea, 20), reply);
}

TEST_F(CallbackTest, CommentAnswers) {
  worker.OnFileComment = [&](TObject *, const std::string &, std::string &c, bool &changed) {
    EXPECT_EQ(c, "old");
    c = "new comment";
    changed = true;
  };
  UnzEngCallbackRecord r = Record(12, "f");
  // The old comment arrives in its own area, apart from the item name. The new one is written to
  // the start of TextArea, over the name, with its length of 11 in Arg2.
  std::strcpy(r.Text.Fields.CommentArea, "old");
  Call(r);
  EXPECT_EQ(r.Arg1, 1);
  EXPECT_EQ(r.Arg2, 11u);
  EXPECT_EQ(Text(r), "new comment");
}

TEST_F(CallbackTest, MemoryBlock) {
  // Arg2 carries the wanted size in and the address of the block out. The memory belongs to the
  // worker's ZipStream, whose size becomes the 4096 asked for.
  UnzEngCallbackRecord r = Record(13, "", 0, 4096);
  Call(r);
  EXPECT_NE(r.Arg1, 1);
  EXPECT_EQ(r.Arg2, reinterpret_cast<uintptr_t>(worker.ZipStream->Memory()));
  EXPECT_EQ(worker.ZipStream->Size(), 4096u);
}

// An exception must not travel through the engine's own frames, so the callback catches it, notes
// the action number and the text, requests a cancel and answers with the fault code.
TEST_F(CallbackTest, HandlerFaultIsKeptAndAnswered) {
  worker.OnExtractOverwrite = [](TObject *, const std::string &, bool, bool &, int32_t) {
    throw Exception("boom");
  };
  UnzEngCallbackRecord r = Record(10, "f");
  EXPECT_EQ(Call(r), UNZENG_CALLBACK_FAULT);
  EXPECT_EQ(worker.HandlerFault, " #10 \"boom\"");
  EXPECT_TRUE(worker.CancelRequested);
  // Every later callback of the same exec call answers the fault; the first fault is kept.
  worker.OnCRC32Error = [](TObject *, const std::string &, uint32_t, uint32_t, bool &) {
    throw std::runtime_error("second");
  };
  UnzEngCallbackRecord again = Record(9, "f");
  // The second handler would throw a different type, yet HandlerFault still names action 10: the
  // first fault is the cause, and a later one may not hide it.
  EXPECT_EQ(Call(again), UNZENG_CALLBACK_FAULT);
  EXPECT_EQ(worker.HandlerFault, " #10 \"boom\"");
  // Even an action with no handler involved answers the fault, so the engine hears of it whatever
  // it posts next.
  UnzEngCallbackRecord tick = Record(40, "");
  EXPECT_EQ(Call(tick), UNZENG_CALLBACK_FAULT);
}

TEST_F(CallbackTest, UnknownActionOnlyChecksTermination) {
  int checks = 0;
  worker.OnCheckTerminate = [&](TObject *, bool &abort) {
    ++checks;
    // The first check lets the run go on and the second asks for the end, which is what turns the
    // callback's result from 0 to 1.
    abort = checks == 2;
  };
  UnzEngCallbackRecord r = Record(40, "ignored");
  EXPECT_EQ(Call(r), 0);
  EXPECT_EQ(Call(r), 1);
  EXPECT_EQ(checks, 2);
}

TEST_F(CallbackTest, ForeignCallerIsRefused) {
  bool called = false;
  worker.OnCheckTerminate = [&](TObject *, bool &) { called = true; };
  UnzEngCallbackRecord r = Record(40, "");
  // The address is that of an int, so it may only be compared with the running worker and not used
  // as one. The refusal comes before any handler is called.
  int other = 0;
  r.Caller = &other;
  EXPECT_EQ(Call(r), UNZENG_CALLBACK_FAULT);
  EXPECT_FALSE(called);
}

TEST_F(CallbackTest, NothingWhileShuttingDown) {
  bool called = false;
  worker.OnCheckTerminate = [&](TObject *, bool &) { called = true; };
  // With this flag set, even the termination check that other callbacks run is left out.
  worker.ShuttingDown = true;
  UnzEngCallbackRecord r = Record(40, "");
  Call(r);
  EXPECT_FALSE(called);
  worker.ShuttingDown = false;
}

// What the host is told, from the engine's callbacks of one run and the reports around it (fed
// to the outcome as the facade does). Steps with action -1 are the driver's note that the run
// ended with an error result; -2 a report of the component (arg1 the code, name the text).
TEST_F(CallbackTest, OutcomeOfARun) {
  // The meaning of the arguments depends on the action. For 5, arg2 is the number of entries
  // announced; 1 starts an entry; 4 is a message with its code in arg1; 11 is a skip with its
  // reason in arg2; 3 ends the batch with the engine's own count in arg1.
  struct Step {
    int action;
    const char *name;
    int32_t arg1;
    uint32_t arg2;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    std::string told;  // Summary(); empty: no failure
    // This is the figure from action 3, or 0 if that never came. It may differ from the number in
    // the summary: a discarded file counts as one failed entry there although the engine gives 0.
    int32_t engine_count;
  };
  // An entry counts once, however many reports concern it, and the first real report supplies the
  // text. On the full disk 3 entries are announced: "first" is done, "big" fails with a report and
  // a skip, and the third is never started, which makes 2. In the stopped run "a" is done once "b"
  // starts, so "b" and the entry never reached make 2.
  const Case cases[] = {
      {"files kept on disk are no failure",
       {{5, "", 0, 2}, {1, "a", 0, 9}, {11, "a", 0, UNZENG_SKIP_NO_OVERWRITE}, {1, "b", 0, 9},
        {11, "b", 0, UNZENG_SKIP_NOT_NEWER}, {3, "", 0, 0}},
       "", 0},
      {"warnings are no failure", {{-2, "Warning - Garbage at the end of the zipfile!", reader_message::kMsgGarbageAtEnd, 0}}, "", 0},
      {"a checksum mismatch the handler kept, without a report",
       {{5, "", 0, 1}, {1, "a.txt", 0, 9}, {9, "a.txt", 1, 2}, {3, "", 1, 0}},
       "CRC error: a.txt (1 entry failed)", 1},
      {"the engine's report replaces the stand-in of its entry",
       {{5, "", 0, 1}, {1, "a.txt", 0, 9}, {9, "a.txt", 1, 2}, {4, "CRC error, file kept: a.txt", 1, 0},
        {3, "", 1, 0}},
       "CRC error, file kept: a.txt (1 entry failed)", 1},
      {"a checksum mismatch answered by discarding the file",
       {{5, "", 0, 1}, {1, "a.txt", 0, 9}, {9, "a.txt", 1, 2}, {4, "CRC error, file discarded: a.txt", 1, 0},
        {11, "a.txt", 1, UNZENG_SKIP_CRC_DISCARDED}, {3, "", 0, 0}},
       "CRC error, file discarded: a.txt (1 entry failed)", 0},
      {"a discarded file without a report",
       {{5, "", 0, 1}, {1, "a.txt", 0, 9}, {9, "a.txt", 1, 2}, {11, "a.txt", 1, UNZENG_SKIP_CRC_DISCARDED},
        {3, "", 0, 0}},
       "CRC error: a.txt (1 entry failed)", 0},
      {"a skip without a report of its own",
       {{5, "", 0, 2}, {1, "a.txt", 0, 9}, {11, "a.txt", 3, UNZENG_SKIP_BAD_PASSWORD}, {1, "b", 0, 1},
        {3, "", 1, 0}},
       "Wrong password: a.txt (1 entry failed)", 1},
      {"a report and a skip of one entry count once; the first report stays",
       {{5, "", 0, 2}, {1, "a", 0, 9}, {4, "No password: a", 3, 0}, {11, "a", 3, UNZENG_SKIP_NO_PASSWORD},
        {1, "b", 0, 9}, {4, "No password: b", 3, 0}, {11, "b", 3, UNZENG_SKIP_NO_PASSWORD}, {3, "", 0, 0}},
       "No password: a (2 entries failed)", 0},
      {"a full disk: the entry that did not fit and the one never reached",
       {{5, "", 0, 3}, {1, "first", 0, 2}, {1, "big", 0, 9}, {4, "No space left: big", 7, 0},
        {11, "big", 7, UNZENG_SKIP_WRITE_ERROR}, {3, "", 1, 0}, {-1, "", 0, 0},
        {-2, "critical DLL Error -9", kMsgEngineCritical, 0}},
       "No space left: big (2 entries failed)", 1},
      {"a run stopped in an entry, before the next",
       {{5, "", 0, 3}, {1, "a", 0, 9}, {1, "b", 0, 9}, {2, "", 0, 4}, {-1, "", 0, 0},
        {-2, "DLL Error - User Cancelled", kMsgEngineCancelled, 0}},
       "DLL Error - User Cancelled (2 entries failed)", 0},
  };
  // The handler always keeps the file, but the steps are fixed in advance, so its answer does not
  // change which records follow, even in the cases that discard the file.
  worker.OnCRC32Error = [](TObject *, const std::string &, uint32_t, uint32_t, bool &extract) {
    extract = true;
  };
  // Skips are also reported as messages and pass through here. The outcome must therefore not take
  // each report for a failure, as the files kept on disk show.
  worker.OnMessage = [this](TObject *, int32_t code, const std::string &m) {
    worker.Outcome.Report(code, m);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one worker, so the outcome of the case before has to be cleared before a new
    // run begins.
    worker.Outcome.Clear();
    worker.Outcome.BeginRun();
    for (const Step &s : c.steps) {
      // Negative steps are not engine actions and go to the outcome directly; the rest take the
      // full path through EngineCallback.
      if (s.action == -1) {
        worker.Outcome.RunStopped();
      } else if (s.action == -2) {
        worker.Outcome.Report(s.arg1, s.name);
      } else {
        UnzEngCallbackRecord r = Record(s.action, s.name, s.arg1, s.arg2);
        Call(r);
      }
    }
    EXPECT_EQ(worker.Outcome.Failed(), !c.told.empty());
    EXPECT_EQ(worker.Outcome.Summary(), c.told);
    EXPECT_EQ(worker.Outcome.EngineCount(), c.engine_count);
  }
}

}  // namespace
}  // namespace qv::zip
