// The worker base's progress dispatcher: event order and arguments for every report kind, the
// progress counters and percentages, engine messages and the termination check.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_state.h"
#include "zip/core/core.h"

namespace qv::zip {
namespace {

// A worker that records every event it fires, in order, as one line each.
class Recorder : public TZipBase {
 public:
  // Each handler captures this and turns its event into one line of text, so a test can compare
  // both the order and the arguments of events. A test may still replace a single handler, and the
  // others keep recording.
  Recorder() {
    OnTick = [this](TObject *s) { Log(s, "Tick"); };
    OnProgress = [this](TObject *s, ProgressType t, const std::string &f, int32_t n) {
      Log(s, "Progress " + std::to_string(t) + " '" + f + "' " + std::to_string(n));
    };
    // The item counters are read while the event is firing, so the line also shows which of them
    // had been updated by then.
    OnProgressDetails = [this](TObject *s, TProgressDetails &d) {
      Log(s, "Details " + std::to_string(d.ProgressKind) + " #" + std::to_string(d.ItemIndex) + " " +
                 std::to_string(d.ItemDone) + "/" + std::to_string(d.ItemBytes));
    };
    OnItemProgress = [this](TObject *s, const std::string &i, uint32_t t, int32_t p) {
      Log(s, "Item '" + i + "' " + std::to_string(t) + " " + std::to_string(p) + "%");
    };
    OnTotalProgress = [this](TObject *s, int32_t t, int32_t p) {
      Log(s, "Total " + std::to_string(t) + " " + std::to_string(p) + "%");
    };
    OnMessage = [this](TObject *s, int32_t c, const std::string &m) {
      Log(s, "Message " + std::to_string(c) + " '" + m + "'");
    };
  }
  // Receives the kinds the base does not handle itself. It has no sender to check, so it writes to
  // the log directly instead of going through Log.
  void HandleOtherProgress(uint8_t kind, int32_t code, const std::string &text, int32_t value) override {
    log.push_back("Other " + std::to_string(kind) + " " + std::to_string(code) + " '" + text + "' " +
                  std::to_string(value));
  }
  void Log(TObject *sender, std::string line) {
    EXPECT_EQ(sender, EventSender);
    log.push_back(std::move(line));
  }
  // Empties the log as it returns it, so the next comparison sees only the events fired since.
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  std::vector<std::string> log;
};

using Lines = std::vector<std::string>;

TEST(ProgressTest, ConstructionState) {
  TZipBase b;
  EXPECT_EQ(b.EventSender, &b);
  // The constructor leaves -1 here, while Reset sets 0. Unattended differs in the same way: true
  // after construction, false after Reset.
  EXPECT_EQ(b.ErrorCode, -1);
  EXPECT_EQ(b.FullErrorCode, 0);
  EXPECT_TRUE(b.Unattended);
  EXPECT_FALSE(b.Active || b.InOperation || b.Verbose || b.Trace || b.NotMainThread || b.ShuttingDown);
  EXPECT_EQ(b.BusyDepth, 0);
  ASSERT_NE(b.ProgressInfo, nullptr);
  EXPECT_EQ(b.ProgressInfo->ProgressKind, ptBatchEnd);
  EXPECT_FALSE(b.OnCheckTerminate || b.OnItemProgress || b.OnMessage || b.OnProgress ||
               b.OnProgressDetails || b.OnTick || b.OnTotalProgress || b.OnZipDialog);
  b.ErrorCode = 7;
  b.Unattended = true;
  b.CancelRequested = true;
  b.HandlerFault = "x";
  b.ProgressInfo->ItemIndex = 3;
  b.Reset();
  EXPECT_EQ(b.ErrorCode, 0);
  EXPECT_FALSE(b.Unattended || b.CancelRequested);
  EXPECT_EQ(b.HandlerFault, "");
  EXPECT_EQ(b.ProgressInfo->ItemIndex, 0);
}

TEST(ProgressTest, EveryKindFiresItsEventsInOrder) {
  Recorder r;
  // The steps share one Recorder and build on each other, so their order matters: title, sizes and
  // item index carry over from one row to the next.
  struct Step {
    uint8_t kind;
    int32_t code;
    const char *text;
    int64_t value;
    Lines expected;
  };
  // In the item bytes row 500 of 1000 gives 50%, shown under the title kept from the item start,
  // not under the text passed in. The total is 500 * 100 / 4294970296, which rounds down to 0%.
  // Extra step 8 has a title of its own, "*Checking", used from the details event on, while
  // OnProgress still gets the passed text; step 99 has none and uses that text. Extra steps leave
  // the item index at 1.
  const Step steps[] = {
      {report_kind::kBatchCount, 0, "", 2, {"Details 3 #0 0/0", "Progress 3 '' 2"}},
      {report_kind::kBatchSize, 0, "", 0x100000000LL + 3000, {"Details 4 #0 0/0", "Progress 4 '' 3000"}},
      {report_kind::kItemStart, 0, "a.txt", 1000, {"Progress 0 'a.txt' 1000", "Details 0 #1 0/1000", "Item 'a.txt' 1000 0%"}},
      {report_kind::kItemBytes, 0, "ignored", 500,
       {"Progress 1 '' 500", "Details 1 #1 500/1000", "Item 'a.txt' 500 50%", "Total 3000 0%"}},
      {report_kind::kTick, 0, "", 0, {"Tick"}},
      {report_kind::kExtraStart, 8, "fallback", 400, {"Progress 5 'fallback' 400", "Details 5 #1 0/400", "Item '*Checking' 400 0%"}},
      {report_kind::kExtraBytes, 0, "", 100, {"Progress 6 '*Checking' 100", "Details 6 #1 100/400", "Item '*Checking' 400 25%"}},
      {report_kind::kExtraStart, 99, "own step", 0, {"Progress 5 'own step' 0", "Details 5 #1 0/0", "Item 'own step' 0 0%"}},
      {report_kind::kBatchEnd, 0, "", 0, {"Progress 2 '' 0", "Details 2 #1 0/0", "Item '' 0 101%", "Total 0 101%"}},
      {report_kind::kCheckTerminate, 0, "", 0, {}},
      {42, 3, "x", -1, {"Other 42 3 'x' -1"}},
  };
  for (const Step &s : steps) {
    r.ReportProgress(s.kind, s.code, s.text, s.value);
    // The kind is converted to int because a uint8_t would be printed as a character.
    EXPECT_EQ(r.Take(), s.expected) << "kind " << int(s.kind);
  }
  // The batch size is kept in 64 bits; the total event gets its low 32 bits.
  EXPECT_EQ(r.ProgressInfo->BatchBytes, 0x100000000LL + 3000);
  // Only the 500 bytes of the item count towards the batch; the 100 bytes of the extra step do
  // not.
  EXPECT_EQ(r.ProgressInfo->BatchDone, 500);
}

TEST(ProgressTest, Percentages) {
  struct Row {
    uint32_t bytes, done, item_percent;
  };
  // An item of size 0 gives 0 instead of dividing by zero. The result is not capped: 300 of 100
  // bytes is 300%. In the last row done * 100 no longer fits in 32 bits, yet the answer must still
  // be 100.
  const Row rows[] = {{0, 0, 0},       {1000, 0, 0},         {0, 5, 0},
                      {1000, 500, 50}, {1000000, 250000, 25}, {214747, 214747, 100},
                      {214748, 214748, 100}, {100, 300, 300},  {0xFFFFFFFF, 0xFFFFFFFF, 100}};
  for (const Row &r : rows) {
    TProgDetails d;
    d.ItemBytes = r.bytes;
    d.ItemDone = r.done;
    EXPECT_EQ(d.ItemPercent(), r.item_percent) << r.bytes << " " << r.done;
  }
  TProgDetails d;
  d.BatchDone = 50;
  EXPECT_EQ(d.BatchPercent(), 0);  // no batch size announced
  d.BatchBytes = 200;
  EXPECT_EQ(d.BatchPercent(), 25);
  d.BatchBytes = -1;
  // A negative batch size is treated like a missing one.
  EXPECT_EQ(d.BatchPercent(), 0);
  d.BatchBytes = 1;
  d.BatchDone = INT64_MAX;  // the product wraps instead of overflowing
  // INT64_MAX * 100 modulo 2^64 is 2^64 - 100, so dividing by 1 and keeping the low 32 bits gives
  // -100.
  EXPECT_EQ(d.BatchPercent(), static_cast<int32_t>(static_cast<uint64_t>(INT64_MAX) * 100u));
}

TEST(ProgressTest, ItemBytesOfAnEmptyItem) {
  Recorder r;
  r.ReportProgress(report_kind::kItemStart, 0, "empty", 0);
  // Drops the events of the item start, which are not under test here.
  r.Take();
  r.ReportProgress(report_kind::kItemBytes, 0, "", 0);
  EXPECT_EQ(r.Take(), (Lines{"Progress 1 '' 0", "Details 1 #1 0/0", "Item 'empty' 0 0%", "Total 0 0%"}));
}

TEST(ProgressTest, EngineMessagesSetErrorFields) {
  struct Row {
    int32_t code;
    const char *fault;
    int32_t error_code, full_code;
    const char *error_message, *fired;
  };
  // ErrorCode is the low byte of the code and FullErrorCode the whole of it: 0x0109 gives 9 and
  // 265. A low byte of 0xFF becomes -1. A pending HandlerFault replaces the engine's text. Code 0
  // leaves all three error fields alone but still fires the event.
  const Row rows[] = {
      {0x0109, "", 9, 0x0109, "engine text", "Message 265 'engine text'"},
      {0x00FF, "", -1, 0xFF, "engine text", "Message 255 'engine text'"},
      {0x0209, "handler threw", 9, 0x0209, "Exception in Event ", "Message 521 'Exception in Event '"},
      {0, "", 77, 1234, "before", "Message 0 'engine text'"},
  };
  for (const Row &row : rows) {
    Recorder r;
    // These starting values differ from what a nonzero code stores, so a field that was left alone
    // can be told from one that was set.
    r.ErrorCode = 77;
    r.FullErrorCode = 1234;
    r.ErrorMessage = "before";
    r.HandlerFault = row.fault;
    r.ReportProgress(report_kind::kMessage, row.code, "engine text", 0);
    EXPECT_EQ(r.ErrorCode, row.error_code) << row.code;
    EXPECT_EQ(r.FullErrorCode, row.full_code) << row.code;
    EXPECT_EQ(r.ErrorMessage, row.error_message) << row.code;
    EXPECT_EQ(r.Take(), Lines{row.fired}) << row.code;
  }
}

TEST(ProgressTest, TerminationCheck) {
  Recorder r;
  // Without a handler, the main thread's message pump runs once per report.
  r.NotMainThread = false;
  // Later readings are compared with this one, so passes made earlier do not matter.
  uint64_t passes = platform::MessagePumpPasses();
  r.ReportProgress(report_kind::kCheckTerminate, 0, "", 0);
  r.ReportProgress(report_kind::kTick, 0, "", 0);
  EXPECT_EQ(platform::MessagePumpPasses(), passes + 2);
  r.NotMainThread = true;
  r.ReportProgress(report_kind::kCheckTerminate, 0, "", 0);
  EXPECT_EQ(platform::MessagePumpPasses(), passes + 2);

  int calls = 0;
  // The flag arrives holding the present CancelRequested. Call 1 leaves it false, call 2 sets it,
  // and call 3 therefore finds it already true.
  r.OnCheckTerminate = [&](TObject *, bool &abort) {
    EXPECT_EQ(abort, r.CancelRequested);
    if (++calls == 2) abort = true;
  };
  r.ReportProgress(report_kind::kCheckTerminate, 0, "", 0);
  EXPECT_FALSE(r.CancelRequested);
  r.ReportProgress(report_kind::kCheckTerminate, 0, "", 0);
  EXPECT_TRUE(r.CancelRequested);
  r.ReportProgress(report_kind::kCheckTerminate, 0, "", 0);  // a handler cannot clear a requested cancel
  EXPECT_TRUE(r.CancelRequested);
  EXPECT_EQ(calls, 3);

  r.Take();
  // During shutdown a report returns before both the termination check and the events, so the call
  // count stays at 3 and nothing is logged.
  r.ShuttingDown = true;
  r.ReportProgress(report_kind::kItemStart, 0, "x", 1);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(r.Take().empty());
}

TEST(ProgressTest, RaisingHandlerPassesAndLeavesCountersConsistent) {
  Recorder r;
  // OnProgress is the first event of an item start, so raising here stops the report before any
  // counter changes.
  r.OnProgress = [](TObject *, ProgressType, const std::string &, int32_t) { throw std::runtime_error("boom"); };
  EXPECT_THROW(r.ReportProgress(report_kind::kItemStart, 0, "a", 10), std::runtime_error);
  EXPECT_EQ(r.ProgressInfo->ItemIndex, 0);  // raised before the item was counted
  r.OnProgress = nullptr;
  // OnItemProgress is the last event of an item start, so by the time it raises the index, title
  // and size are already stored.
  r.OnItemProgress = [](TObject *, const std::string &, uint32_t, int32_t) { throw std::runtime_error("boom"); };
  EXPECT_THROW(r.ReportProgress(report_kind::kItemStart, 0, "a", 10), std::runtime_error);
  EXPECT_EQ(r.ProgressInfo->ItemIndex, 1);
  EXPECT_EQ(r.ProgressInfo->ItemTitle, "a");
  r.OnItemProgress = nullptr;
  // The size of 10 survived the exception, so 10 more bytes make 100%.
  r.ReportProgress(report_kind::kItemBytes, 0, "", 10);
  EXPECT_EQ(r.ProgressInfo->ItemPercent(), 100u);

  // A message hook raising inside an extra step's title leaves the previous title.
  SetMessageHook([](int32_t, std::string &) { throw std::runtime_error("hook"); });
  EXPECT_THROW(r.ReportProgress(report_kind::kExtraStart, 1, "x", 5), std::runtime_error);
  // The hook is not a member of the Recorder and would outlive it, so it has to be removed before
  // the test ends.
  SetMessageHook(nullptr);
  EXPECT_EQ(r.ProgressInfo->ItemTitle, "a");
}

TEST(ProgressTest, ReentryIsNotedAndReportedOnlyWhenVerbose) {
  Recorder r;
  r.ErrorCode = 5;
  r.NoteReentry();
  EXPECT_TRUE(r.ReentryDetected);
  EXPECT_TRUE(r.Take().empty());
  r.Verbose = true;
  r.NoteReentry();
  // The message carries code 0, which is why the ErrorCode of 5 is still there afterwards.
  EXPECT_EQ(r.Take(), Lines{"Message 0 'Re-entry'"});
  EXPECT_EQ(r.ErrorCode, 5);
  // Starting an operation clears a re-entry noted earlier.
  r.BeginOperation();
  EXPECT_FALSE(r.ReentryDetected);
  EXPECT_TRUE(r.InOperation);
  r.EndOperation();
  EXPECT_FALSE(r.InOperation);
}

}  // namespace
}  // namespace qv::zip
