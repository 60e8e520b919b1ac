// The dialog box's layout arithmetic and its hand-over to the platform's presenter.
#include "zip/core/dialog_box.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/dialog.h"
#include "platform/process.h"
#include "platform/text_metrics.h"
#include "zip/core/messages.h"

namespace qv::zip {
namespace {

// The 64-character sample the average character width is taken from.
constexpr char kSampleText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxy 0123456789:";
static_assert(sizeof kSampleText - 1 == 64);

struct KindRow {
  uint32_t icon;
  uint32_t beep;
};
// By bits 16 to 18 of the context, values above 4 taken as 4.
constexpr KindRow kKindRows[] = {
    {kIconExclamation, kBeepExclamation},
    {kIconHand, kBeepHand},
    {kIconAsterisk, kBeepAsterisk},
    {kIconQuestion, kBeepQuestion},
    {0, 0},
};

struct ButtonRow {
  TMsgDlgBtn button;
  int32_t caption_id;
  int32_t modal_result;
};
constexpr ButtonRow kButtonRows[] = {
    {mbYes, 10220, mrYes},       {mbNo, 10221, mrNo},         {mbOK, 10222, mrOk},
    {mbCancel, 10223, mrCancel}, {mbAbort, 10224, mrAbort},   {mbRetry, 10225, mrRetry},
    {mbIgnore, 10226, mrIgnore}, {mbAll, 10227, mrAll},       {mbNoToAll, 10228, mrNoToAll},
    {mbYesToAll, 10229, mrYesToAll},
};

constexpr int kButtonCaptionPadding = 8;
constexpr int kPasswordColumns = 80;

}  // namespace

int MulDiv(int a, int b, int c) {
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t quotient = product / c, remainder = product % c;
  if (std::llabs(remainder) * 2 >= std::llabs(static_cast<int64_t>(c)))
    quotient += (product < 0) != (c < 0) ? -1 : 1;
  return static_cast<int>(quotient);
}

TZipDialogBox::TZipDialogBox(TObject *owner, uint32_t context, const platform::DialogMetrics *metrics)
    : DialogContext(context), Owner(owner), metrics_(metrics) {
  // The form's font is the system's message font; the sample is measured in the canvas's
  // font, which the form gives its own font only when it is laid out.
  if (metrics_ == nullptr) {
    own_metrics_ = platform::OpenSystemDialogMetrics();
    metrics_ = own_metrics_.get();
  }
  if (DialogKind() == 0) DialogContext += zdkWarning;
  platform::TextExtent sample = metrics_->MeasureSample(kSampleText);
  CharHeight = sample.height;
  CharWidth = sample.width / 64;
  uint32_t row = std::min<uint32_t>(DialogContext >> 16 & 7, 4);
  IconId = kKindRows[row].icon;
  BeepType = kKindRows[row].beep;
}

namespace {

// The buttons of the set in ordinal order, with their captions from the message catalogue.
std::vector<TDialogButton> ButtonsWithCaptions(TMsgDlgButtons buttons) {
  std::vector<TDialogButton> created;
  for (const ButtonRow &row : kButtonRows) {
    if (!HasButton(buttons, row.button)) continue;
    TDialogButton b;
    b.Button = row.button;
    b.Caption = LookupMessage(row.caption_id);
    b.ModalResult = row.modal_result;
    created.push_back(std::move(b));
  }
  return created;
}

// The margins, spacings and button sizes, in units of the average character size.
TDialogMetrics UnitsOf(int char_width, int char_height) {
  TDialogMetrics m;
  m.HorzMargin = MulDiv(8, char_width, 4);
  m.VertMargin = MulDiv(8, char_height, 8);
  m.HorzSpacing = MulDiv(10, char_width, 4);
  m.VertSpacing = MulDiv(10, char_height, 8);
  m.ButtonWidth = MulDiv(50, char_width, 4);
  m.ButtonHeight = MulDiv(14, char_height, 8);
  m.ButtonSpacing = MulDiv(4, char_width, 4);
  return m;
}

// Names, roles and tab order of the buttons; the button width grows to the widest caption.
// A chosen role whose button is not in the set goes to no button.
void GiveButtonsRoles(std::vector<TDialogButton> &created, TMsgDlgButtons buttons, int first_tab_order,
                      const platform::DialogMetrics &metrics, TDialogMetrics &m) {
  TMsgDlgBtn default_button = HasButton(buttons, mbOK) ? mbOK : HasButton(buttons, mbYes) ? mbYes : mbRetry;
  TMsgDlgBtn cancel_button = HasButton(buttons, mbCancel) ? mbCancel : HasButton(buttons, mbNo) ? mbNo : mbOK;
  int tab_order = first_tab_order;
  for (TDialogButton &b : created) {
    ++m.ButtonCount;
    b.Name = "zmdlg" + std::to_string(m.ButtonCount);
    b.Default = b.Button == default_button;
    b.Cancel = b.Button == cancel_button;
    b.TabStop = true;
    b.TabOrder = tab_order++;
    int width = metrics.MeasureLine(b.Caption).width;
    if (width + kButtonCaptionPadding > m.ButtonWidth) m.ButtonWidth = width + kButtonCaptionPadding;
  }
}

// The message's size, measured with its terminating zero as one more character, wrapped at
// half the screen's width.
void MeasureMessage(const std::string &message, const platform::TextExtent &screen,
                    const platform::DialogMetrics &metrics, TDialogMetrics &m) {
  std::string measured = message;
  measured += '\0';
  platform::TextExtent text = metrics.MeasureWrapped(measured, screen.width / 2);
  m.TextW = text.width;
  m.TextH = text.height;
}

// The icon column beside the text, the button row below it, and the client area they take.
void SizeClientArea(uint32_t icon_id, TDialogMetrics &m) {
  m.IconTextWidth = m.TextW;
  m.IconTextHeight = m.TextH;
  if (icon_id != 0) {
    m.IconTextWidth += kIconSize + m.HorzSpacing;
    if (m.IconTextHeight < kIconSize) m.IconTextHeight = kIconSize;
  }
  m.ButtonGroupWidth =
      m.ButtonCount == 0 ? 0 : m.ButtonWidth * m.ButtonCount + m.ButtonSpacing * (m.ButtonCount - 1);
  m.ClientW = std::max(m.IconTextWidth, m.ButtonGroupWidth);
  m.ClientH = m.IconTextHeight + m.ButtonHeight;
}

// The password field below the text, at least 80 average characters wide; the client area
// grows to hold it.
TDialogEdit PasswordField(int char_width, bool right_to_left, TDialogMetrics &m) {
  m.ClientW = std::max(m.ClientW, char_width * kPasswordColumns);
  TDialogEdit edit;
  edit.RightToLeft = right_to_left;
  int left = m.HorzMargin + (m.IconTextWidth - m.TextW + m.HorzMargin);
  int width = std::max(char_width * kPasswordColumns, m.TextW);
  if (edit.RightToLeft) left = m.ClientW - left - width;
  edit.Bounds = {left, m.IconTextHeight + m.VertMargin + m.VertSpacing, width, kPasswordEditHeight};
  m.ClientH += edit.Bounds.Height + m.VertMargin;
  return edit;
}

// The button row from (x, y) rightwards.
void PlaceButtonRow(std::vector<TDialogButton> &created, int x, int y, const TDialogMetrics &m) {
  for (TDialogButton &b : created) {
    b.Bounds = {x, y, m.ButtonWidth, m.ButtonHeight};
    x += m.ButtonWidth + m.ButtonSpacing;
  }
}

}  // namespace

void TZipDialogBox::BuildLayout(const std::string &title, const std::string &message, TMsgDlgButtons buttons) {
  // Captions first: a message hook that raises must not leave half a form behind.
  std::vector<TDialogButton> created = ButtonsWithCaptions(buttons);

  // The form.
  RightToLeft = false;  // the application reads left to right on this platform
  Caption = title.empty() ? platform::ApplicationTitle() : title;

  // The password field takes tab order 1, the buttons the next ones.
  TDialogMetrics m = UnitsOf(CharWidth, CharHeight);
  GiveButtonsRoles(created, buttons, IsPasswordKind() ? 2 : 1, *metrics_, m);
  const platform::TextExtent screen = metrics_->ScreenSize();
  MeasureMessage(message, screen, *metrics_, m);
  SizeClientArea(IconId, m);
  PasswordEdit.reset();
  ActiveControl.clear();
  if (IsPasswordKind()) {
    PasswordEdit = PasswordField(CharWidth, RightToLeft, m);
    ActiveControl = PasswordEdit->Name;
  }

  // Size with margins, then centre on the screen by the outer size.
  ClientWidth = m.ClientW + 2 * m.HorzMargin;
  ClientHeight = m.ClientH + m.VertSpacing + 2 * m.VertMargin;
  const platform::TextExtent outer = metrics_->WindowSize({ClientWidth, ClientHeight});
  Width = outer.width;
  Height = outer.height;
  Left = screen.width / 2 - Width / 2;
  Top = screen.height / 2 - Height / 2;

  Image.reset();
  if (IconId != 0) Image = TDialogImage{"Image", IconId, {m.HorzMargin, m.VertMargin, kIconSize, kIconSize}};

  MessageLabel = TDialogLabel{};
  MessageLabel.Caption = message;
  MessageLabel.RightToLeft = RightToLeft;
  int label_left = m.IconTextWidth - m.TextW + m.HorzMargin;
  if (MessageLabel.RightToLeft) label_left = ClientWidth - label_left - m.TextW;
  MessageLabel.Bounds = {label_left, m.VertMargin, m.TextW, m.TextH};

  // The button row, centred below the text (and the field).
  int y = m.IconTextHeight + m.VertMargin + m.VertSpacing;
  if (PasswordEdit) y += PasswordEdit->Bounds.Height + m.VertSpacing;
  PlaceButtonRow(created, (ClientWidth - m.ButtonGroupWidth) / 2, y, m);
  Buttons = std::move(created);
  Metrics = m;
}

int TZipDialogBox::DefaultButtonIndex() const {
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (Buttons[i].Default) return static_cast<int>(i);
  return -1;
}

int TZipDialogBox::CancelButtonIndex() const {
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (Buttons[i].Cancel) return static_cast<int>(i);
  return -1;
}

int32_t TZipDialogBox::ShowModal() {
  platform::DialogRequest request;
  request.kind = static_cast<int>(DialogKind() >> 16);
  request.title = Caption;
  request.message = MessageLabel.Caption;
  request.buttons = 0;
  request.captions.assign(std::size(kButtonRows) + 1, std::string());
  for (const TDialogButton &b : Buttons) {
    request.buttons = static_cast<uint16_t>(request.buttons | 1u << b.Button);
    request.captions[b.Button] = b.Caption;
  }
  int d = DefaultButtonIndex(), c = CancelButtonIndex();
  request.default_button = d < 0 ? -1 : Buttons[d].Button;
  request.cancel_button = c < 0 ? -1 : Buttons[c].Button;
  request.beep = BeepType != 0;
  request.password_max_length = PasswordEdit ? static_cast<size_t>(PasswordEdit->MaxLength) : 0;

  auto rect = [](const TBounds &b) { return platform::DialogRect{b.Left, b.Top, b.Width, b.Height}; };
  platform::DialogLayout layout;
  layout.window = {Left, Top, Width, Height};
  layout.client_width = ClientWidth;
  layout.client_height = ClientHeight;
  if (Image) layout.icon = rect(Image->Bounds);
  layout.label = rect(MessageLabel.Bounds);
  if (PasswordEdit) layout.password = rect(PasswordEdit->Bounds);
  layout.buttons.assign(std::size(kButtonRows) + 1, platform::DialogRect{});
  for (const TDialogButton &b : Buttons) layout.buttons[b.Button] = rect(b.Bounds);
  if (ClientWidth > 0 && ClientHeight > 0) request.layout = std::move(layout);  // laid out

  platform::DialogAnswer answer = platform::PresentDialog(request);
  ModalResult = answer.modal_result;
  if (PasswordEdit) PasswordEdit->Text = answer.password.substr(0, static_cast<size_t>(PasswordEdit->MaxLength));
  return ModalResult;
}

}  // namespace qv::zip
