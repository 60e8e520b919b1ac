// The dialog box: kinds, buttons and roles, the layout arithmetic with the fixed-pitch metrics
// (7 × 16 pixel characters, a 1920 × 1080 screen; the system's own on POSIX), and the hand-over
// to the presenter.
#include <gtest/gtest.h>

#include <string>

#include "platform/dialog.h"
#include "platform/process.h"
#include "platform/text_metrics.h"
#include "zip/core/core.h"

namespace qv::zip {
namespace {

// Builds dialog boxes with fixed metrics, so that positions and sizes can be checked as exact
// pixel numbers. The constructor takes the context that decides kind, icon and beep; BuildLayout
// then creates the controls and measures them, and ShowModal passes the finished box to the
// installed handler and returns its answer. The message hook and the dialog handler are set
// outside any box, so a test that installs one resets it to null for the tests that follow.
TEST(DialogTest, MulDivRoundsHalvesAwayFromZero) {
  // 10 * 7 / 4 is 17.5 and gives 18, while -17.5 gives -18. In the sixth row the negative divisor
  // makes -3.5, which gives -4, and 1 / 3 falls below a half and gives 0.
  const int rows[][4] = {{8, 7, 4, 14}, {10, 7, 4, 18}, {-10, 7, 4, -18}, {5, 1, 2, 3},
                         {-5, 1, 2, -3}, {7, 1, -2, -4}, {14, 16, 8, 28}, {1, 1, 3, 0}};
  for (const auto &r : rows) EXPECT_EQ(MulDiv(r[0], r[1], r[2]), r[3]) << r[0] << "*" << r[1] << "/" << r[2];
}

TEST(DialogTest, KindsGiveIconsAndBeeps) {
  const uint32_t rows[][5] = {
      // context, dialog kind, icon, beep, password
      {0, zdkWarning, kIconExclamation, kBeepExclamation, 0},
      {7, zdkWarning, kIconExclamation, kBeepExclamation, 0},
      {zdkError | 5, zdkError, kIconHand, kBeepHand, 0},
      {zdkInformation, zdkInformation, kIconAsterisk, kBeepAsterisk, 0},
      {zdkConfirmation, zdkConfirmation, kIconQuestion, kBeepQuestion, 0},
      {zdkPassword, zdkPassword, 0, 0, 1},
      {0x150000, 0x150000, 0, 0, 0},                                   // row 5 is taken as 4
      {0x180000, 0x180000, kIconExclamation, kBeepExclamation, 0},     // bits 16-18 are 0
  };
  for (const auto &r : rows) {
    TZipDialogBox box(nullptr, r[0], &platform::FixedPitchDialogMetrics());
    // The kind is the context without its low number: zdkError | 5 gives zdkError again, and 7
    // gives the same kind as 0.
    EXPECT_EQ(box.DialogKind(), r[1]) << std::hex << r[0];
    EXPECT_EQ(box.IconId, r[2]) << std::hex << r[0];
    EXPECT_EQ(box.BeepType, r[3]) << std::hex << r[0];
    EXPECT_EQ(box.IsPasswordKind(), r[4] != 0) << std::hex << r[0];
    EXPECT_EQ(box.CharWidth, 7);
    EXPECT_EQ(box.CharHeight, 16);
  }
}

#ifndef _WIN32
TEST(DialogTest, TheSystemMetricsAreTheFixedPitchOnes) {
  // Without a metrics argument the box measures with the system's metrics; the same layout is then
  // built both ways and compared.
  TZipDialogBox system(nullptr, 0), fixed(nullptr, 0, &platform::FixedPitchDialogMetrics());
  system.BuildLayout("t", "A message\tthat tabs", MakeButtons({mbOK, mbCancel}));
  fixed.BuildLayout("t", "A message\tthat tabs", MakeButtons({mbOK, mbCancel}));
  EXPECT_EQ(system.CharWidth, 7);
  EXPECT_EQ(system.CharHeight, 16);
  EXPECT_EQ(system.Left, fixed.Left);
  EXPECT_EQ(system.Width, fixed.Width);
  EXPECT_EQ(system.Height, fixed.Height);
  EXPECT_EQ(system.Buttons[1].Bounds, fixed.Buttons[1].Bounds);
}
#endif

TEST(DialogTest, ButtonsRolesAndCaptions) {
  struct Row {
    TMsgDlgButtons set;
    std::vector<std::string> captions;
    std::vector<int32_t> results;
    // -1 means that no button has the role. A lone OK has both, so its row expects 0 twice.
    int default_index, cancel_index;
  };
  // Buttons follow a fixed order, not the order they are listed in: {mbNo, mbYes} gives Yes, then
  // No. mbHelp produces no button, so the set of four gives three.
  const Row rows[] = {
      {MakeButtons({mbOK, mbCancel}), {"&OK", "&Cancel"}, {mrOk, mrCancel}, 0, 1},
      {MakeButtons({mbNo, mbYes}), {"&Yes", "&No"}, {mrYes, mrNo}, 0, 1},
      {MakeButtons({mbAbort, mbRetry, mbIgnore}), {"&Abort", "&Retry", "&Ignore"}, {mrAbort, mrRetry, mrIgnore}, 1, -1},
      {MakeButtons({mbOK}), {"&OK"}, {mrOk}, 0, 0},
      {MakeButtons({mbAll, mbNoToAll, mbYesToAll, mbHelp}), {"CancelAll", "NoToAll", "YesToAll"},
       {mrAll, mrNoToAll, mrYesToAll}, -1, -1},
      {MakeButtons({mbHelp}), {}, {}, -1, -1},
  };
  for (const Row &row : rows) {
    TZipDialogBox box(nullptr, 0, &platform::FixedPitchDialogMetrics());
    box.BuildLayout("t", "m", row.set);
    // Must stop the test on a mismatch, because the loop below indexes the row's vectors by the
    // box's button count.
    ASSERT_EQ(box.Buttons.size(), row.captions.size());
    for (size_t i = 0; i < box.Buttons.size(); ++i) {
      EXPECT_EQ(box.Buttons[i].Name, "zmdlg" + std::to_string(i + 1));
      EXPECT_EQ(box.Buttons[i].Caption, row.captions[i]);
      EXPECT_EQ(box.Buttons[i].ModalResult, row.results[i]);
      EXPECT_EQ(box.Buttons[i].TabOrder, static_cast<int>(i + 1));
    }
    EXPECT_EQ(box.DefaultButtonIndex(), row.default_index);
    EXPECT_EQ(box.CancelButtonIndex(), row.cancel_index);
  }
}

TEST(DialogTest, WarningLayoutWithTwoButtons) {
  TZipDialogBox box(nullptr, 0, &platform::FixedPitchDialogMetrics());
  box.BuildLayout("", "Hello", MakeButtons({mbOK, mbCancel}));
  const TDialogMetrics &m = box.Metrics;
  // An empty title is replaced by the application's title.
  EXPECT_EQ(box.Caption, platform::ApplicationTitle());
  EXPECT_EQ((std::vector<int>{m.HorzMargin, m.VertMargin, m.HorzSpacing, m.VertSpacing, m.ButtonWidth,
                              m.ButtonHeight, m.ButtonSpacing}),
            (std::vector<int>{14, 16, 18, 20, 88, 28, 7}));
  EXPECT_EQ(m.TextW, 42);  // five characters and the terminating zero
  EXPECT_EQ(m.TextH, 16);
  // Icon 32, spacing 18 and text 42 make 92. The icon is taller than the one line of text, so it
  // sets the height of 32.
  EXPECT_EQ(m.IconTextWidth, 92);
  EXPECT_EQ(m.IconTextHeight, 32);
  // Two buttons of 88 and one gap of 7. This is wider than the 92 of icon and text, so it decides
  // the client width: 183 + 2 * 14 = 211.
  EXPECT_EQ(m.ButtonGroupWidth, 183);
  EXPECT_EQ(box.ClientWidth, 211);
  // Icon 32, vertical spacing 20, button 28 and two margins of 16.
  EXPECT_EQ(box.ClientHeight, 112);
  EXPECT_EQ(box.Width, 211 + 2 * platform::kDialogFrameWidth);
  EXPECT_EQ(box.Height, 112 + platform::kDialogCaptionHeight + 2 * platform::kDialogFrameWidth);
  // The box is centred on the 1920 × 1080 screen, by its outer size including frame and caption.
  EXPECT_EQ(box.Left, 960 - box.Width / 2);
  EXPECT_EQ(box.Top, 540 - box.Height / 2);
  ASSERT_TRUE(box.Image.has_value());
  EXPECT_EQ(box.Image->Name, "Image");
  EXPECT_EQ(box.Image->Bounds, (TBounds{14, 16, 32, 32}));
  EXPECT_EQ(box.MessageLabel.Name, "zmdText");
  EXPECT_EQ(box.MessageLabel.Caption, "Hello");
  // The text starts right of the icon: 14 + 32 + 18 = 64.
  EXPECT_EQ(box.MessageLabel.Bounds, (TBounds{64, 16, 42, 16}));
  // The group is centred, (211 - 183) / 2 = 14, below the icon at 16 + 32 + 20 = 68. The second
  // button follows at 14 + 88 + 7 = 109.
  EXPECT_EQ(box.Buttons[0].Bounds, (TBounds{14, 68, 88, 28}));
  EXPECT_EQ(box.Buttons[1].Bounds, (TBounds{109, 68, 88, 28}));
  EXPECT_FALSE(box.PasswordEdit.has_value());
  EXPECT_EQ(box.PasswordText(), "");
}

TEST(DialogTest, PasswordLayout) {
  TZipDialogBox box(nullptr, DialogContext(zdkPassword, 3), &platform::FixedPitchDialogMetrics());
  box.BuildLayout("Password", "Enter Password ", MakeButtons({mbOK, mbCancel}));
  EXPECT_FALSE(box.Image.has_value());
  ASSERT_TRUE(box.PasswordEdit.has_value());
  const TDialogEdit &e = *box.PasswordEdit;
  EXPECT_EQ(e.Name, "zmdEdit");
  EXPECT_EQ(e.PasswordChar, '*');
  EXPECT_EQ(e.MaxLength, 80);
  EXPECT_EQ(e.TabOrder, 1);
  EXPECT_EQ(box.ActiveControl, "zmdEdit");
  // The field is 80 characters of 7 pixels wide, and its top is 16 + 16 + 20 = 52, one spacing
  // below the message.
  EXPECT_EQ(e.Bounds, (TBounds{28, 52, 560, 15}));
  EXPECT_EQ(box.Metrics.ClientW, 560);
  EXPECT_EQ(box.ClientWidth, 588);
  EXPECT_EQ(box.ClientHeight, 127);
  // With no icon the text starts at the margin. Its 15 characters and the terminating zero take 16
  // * 7 = 112 pixels.
  EXPECT_EQ(box.MessageLabel.Bounds, (TBounds{14, 16, 112, 16}));
  // The field comes first in the tab order, so the buttons move up from 1 and 2 to 2 and 3.
  EXPECT_EQ(box.Buttons[0].TabOrder, 2);
  EXPECT_EQ(box.Buttons[1].TabOrder, 3);
  // (588 - 183) / 2 is 202.5, cut to 202; the top is 52 + 15 + 20 = 87.
  EXPECT_EQ(box.Buttons[0].Bounds, (TBounds{202, 87, 88, 28}));
  EXPECT_EQ(box.Buttons[1].Bounds, (TBounds{297, 87, 88, 28}));
}

TEST(DialogTest, EmptySetWideCaptionsAndWrapping) {
  TZipDialogBox empty(nullptr, zdkInformation, &platform::FixedPitchDialogMetrics());
  empty.BuildLayout("t", "", 0);
  EXPECT_TRUE(empty.Buttons.empty());
  // An empty message still measures one character, the terminating zero.
  EXPECT_EQ(empty.Metrics.TextW, 7);
  EXPECT_EQ(empty.ClientWidth, 7 + 32 + 18 + 2 * 14);  // text and icon plus the margins
  // The height keeps room for a button row and its spacing even though the set is empty.
  EXPECT_EQ(empty.ClientHeight, 32 + 28 + 20 + 2 * 16);

  // A caption wider than the default button grows every button.
  SetMessageHook([](int32_t id, std::string &text) {
    if (id == 10222) text = "&Okay, go ahead now";
  });
  TZipDialogBox wide(nullptr, 0, &platform::FixedPitchDialogMetrics());
  wide.BuildLayout("t", "m", MakeButtons({mbOK, mbCancel}));
  SetMessageHook(nullptr);
  EXPECT_EQ(wide.Buttons[0].Caption, "&Okay, go ahead now");
  EXPECT_EQ(wide.Metrics.ButtonWidth, 18 * 7 + 8);  // "&" is the access-key mark, not drawn
  // Cancel keeps its short caption but takes the common width.
  EXPECT_EQ(wide.Buttons[1].Bounds.Width, 18 * 7 + 8);

  // A message wider than half the screen wraps there: 27 words of "abcd " fit 137 columns.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "abcd ";
  TZipDialogBox wrapped(nullptr, 0, &platform::FixedPitchDialogMetrics());
  wrapped.BuildLayout("t", words, MakeButtons({mbOK}));
  // 27 words of five columns are 135, less the trailing space at the break. A 28th word would end
  // at column 139, past the 137 that 960 pixels hold.
  EXPECT_EQ(wrapped.Metrics.TextW, 134 * 7);
  EXPECT_EQ(wrapped.Metrics.TextH, 4 * 16);  // 27 + 27 + 27 + 19 words (the last with the zero)

  // Tabs advance to stops of eight characters; line breaks start new lines.
  EXPECT_EQ(platform::MeasureWrapped("a\tb", 960).width, 9 * 7);
  // CR LF counts as one break and the empty line takes a full height: "ab", "cd", "", "e".
  EXPECT_EQ(platform::MeasureWrapped("ab\r\ncd\n\ne", 960).height, 4 * 16);
}

TEST(DialogTest, HostileMessagesLayOutWithoutHanging) {
  std::string big(1 << 20, 'x');
  big[100] = '\xff';
  big[200] = '\0';
  TZipDialogBox box(nullptr, 0, &platform::FixedPitchDialogMetrics());
  box.BuildLayout(big, big, MakeButtons({mbOK}));
  // The caption keeps the whole megabyte, including the bytes after the embedded zero.
  EXPECT_EQ(box.MessageLabel.Caption, big);
  EXPECT_EQ(box.Metrics.TextH, 16);  // one unbreakable word
  EXPECT_GT(box.Metrics.TextW, 960);

  // A raising hook leaves the form without controls and the error passes to the caller.
  SetMessageHook([](int32_t, std::string &) { throw std::runtime_error("hook"); });
  TZipDialogBox raising(nullptr, 0, &platform::FixedPitchDialogMetrics());
  EXPECT_THROW(raising.BuildLayout("t", "m", MakeButtons({mbOK})), std::runtime_error);
  // The hook goes before the checks below, since left in place it would throw in the next test
  // that builds a layout.
  SetMessageHook(nullptr);
  EXPECT_TRUE(raising.Buttons.empty());
  EXPECT_EQ(raising.ClientWidth, 0);
}

// Stands in for the presenter: copies the request into the QuorvaneDialog given as context, fills
// in a password if there is a buffer, and answers OK. Message and title are cleared in the copy,
// so no test can read them from it.
int Scripted(void *context, const QuorvaneDialog *d) {
  auto *seen = static_cast<QuorvaneDialog *>(context);
  *seen = *d;
  seen->message = nullptr;
  seen->title = nullptr;
  // snprintf cuts the 200 characters to password_size - 1 and adds the zero, so an overlong answer
  // stays inside the buffer.
  if (d->password != nullptr) std::snprintf(d->password, d->password_size, "%s", std::string(200, 'p').c_str());
  return QUORVANE_RESULT_OK;
}

TEST(DialogTest, ShowModalHandsRolesToThePresenter) {
  QuorvaneDialog seen{};
  platform::SetDialogHandler(&Scripted, &seen);
  TZipDialogBox box(nullptr, DialogContext(zdkPassword, 1), &platform::FixedPitchDialogMetrics());
  box.BuildLayout("Password", "Enter Password ", MakeButtons({mbOK, mbCancel}));
  EXPECT_EQ(box.ShowModal(), mrOk);
  EXPECT_EQ(seen.kind, QUORVANE_DIALOG_PASSWORD);
  // The buttons are a bit mask indexed by button number, while the two roles below are plain
  // button numbers.
  EXPECT_EQ(seen.buttons, (1u << QUORVANE_BUTTON_OK) | (1u << QUORVANE_BUTTON_CANCEL));
  EXPECT_EQ(seen.default_button, QUORVANE_BUTTON_OK);
  EXPECT_EQ(seen.cancel_button, QUORVANE_BUTTON_CANCEL);
  EXPECT_EQ(box.PasswordText(), std::string(80, 'p'));  // the field holds at most 80 characters

  TZipDialogBox abort_box(nullptr, zdkError, &platform::FixedPitchDialogMetrics());
  abort_box.BuildLayout("t", "m", MakeButtons({mbAbort, mbRetry, mbIgnore}));
  // The result is not checked here: the handler answers OK, which this box does not offer. The
  // call overwrites seen with the second request.
  abort_box.ShowModal();
  EXPECT_EQ(seen.kind, QUORVANE_DIALOG_ERROR);
  EXPECT_EQ(seen.default_button, QUORVANE_BUTTON_RETRY);
  EXPECT_EQ(seen.cancel_button, -1);
  EXPECT_EQ(seen.password, nullptr);
  // The handler holds a pointer to the local seen, so it must be removed before the test returns.
  platform::SetDialogHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace qv::zip
