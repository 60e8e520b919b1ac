// TZipDialogBox: the one window the zip component shows by itself, a modal message box with an
// optional icon, a row of buttons and, for the password kind, a masked entry field. It is a
// model of the form: BuildLayout computes every control's name, caption, role and bounds with
// the platform's dialog metrics (the system's fonts, screen and frame); ShowModal hands the
// question and that layout to the platform's presenter.
#ifndef QV_ZIP_CORE_DIALOG_BOX_H
#define QV_ZIP_CORE_DIALOG_BOX_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_metrics.h"
#include "zip/core/dialog_types.h"
#include "zip/core/object.h"

namespace qv::zip {

// System icon identifiers and beep types of the dialog kinds.
constexpr uint32_t kIconExclamation = 32515;
constexpr uint32_t kIconHand = 32513;
constexpr uint32_t kIconAsterisk = 32516;
constexpr uint32_t kIconQuestion = 32514;
constexpr uint32_t kBeepExclamation = 0x30;
constexpr uint32_t kBeepHand = 0x10;
constexpr uint32_t kBeepAsterisk = 0x40;
constexpr uint32_t kBeepQuestion = 0x20;

constexpr int kIconSize = 32;
constexpr int kPasswordMaxLength = 80;
constexpr int kPasswordEditHeight = 15;

struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TBounds &) const = default;
};

struct TDialogButton {
  std::string Name;     // "zmdlg1", "zmdlg2", ... in creation order
  std::string Caption;  // looked up when the dialog is built; "&" marks the access key
  TMsgDlgBtn Button;
  int32_t ModalResult;
  bool Default = false;  // answers Enter
  bool Cancel = false;   // answers Escape
  bool TabStop = true;
  int TabOrder = 0;
  TBounds Bounds;
};

struct TDialogEdit {
  std::string Name = "zmdEdit";
  std::string Text;
  char PasswordChar = '*';
  int MaxLength = kPasswordMaxLength;
  int TabOrder = 1;
  bool TabStop = true;
  bool RightToLeft = false;
  TBounds Bounds;
};

struct TDialogLabel {
  std::string Name = "zmdText";
  std::string Caption;
  bool WordWrap = true;
  bool RightToLeft = false;
  TBounds Bounds;
};

struct TDialogImage {
  std::string Name = "Image";
  uint32_t IconId = 0;
  TBounds Bounds;
};

// The units and intermediate sizes of the last BuildLayout, kept for inspection.
struct TDialogMetrics {
  int HorzMargin = 0, VertMargin = 0, HorzSpacing = 0, VertSpacing = 0;
  int ButtonWidth = 0, ButtonHeight = 0, ButtonSpacing = 0, ButtonCount = 0, ButtonGroupWidth = 0;
  int TextW = 0, TextH = 0, IconTextWidth = 0, IconTextHeight = 0, ClientW = 0, ClientH = 0;
};

// a × b ÷ c rounded to the nearest integer, halves away from zero; c must not be 0.
int MulDiv(int a, int b, int c);

// One question: construct, BuildLayout, ShowModal, read ModalResult / PasswordText, destroy.
class TZipDialogBox : public TObject {
 public:
  // `owner` is borrowed and may be null. A context without a kind becomes zdkWarning.
  // `metrics` (borrowed, outliving the box) lays the form out; null takes the system's.
  TZipDialogBox(TObject *owner, uint32_t context, const platform::DialogMetrics *metrics = nullptr);

  // Creates the controls and sizes and places the form. Captions are looked up through the
  // message catalogue each time (so the message hook can change them); a raising hook leaves
  // the form without controls. Help in the set is ignored.
  void BuildLayout(const std::string &title, const std::string &message, TMsgDlgButtons buttons);
  // Beeps when BeepType is not 0, then asks the platform's presenter with the form as laid
  // out; stores and returns the modal result and, for the password kind, the entry (cut to
  // MaxLength).
  virtual int32_t ShowModal();

  uint32_t DialogKind() const { return DialogContext & kDialogKindMask; }
  bool IsPasswordKind() const { return DialogKind() == zdkPassword; }
  std::string PasswordText() const { return PasswordEdit ? PasswordEdit->Text : std::string(); }

  // The index into Buttons of the button with the default or cancel role, or -1.
  int DefaultButtonIndex() const;
  int CancelButtonIndex() const;

  std::optional<TDialogEdit> PasswordEdit;
  TDialogLabel MessageLabel;
  uint32_t DialogContext;
  int32_t CharWidth;
  int32_t CharHeight;
  uint32_t IconId;
  uint32_t BeepType;

  // The form.
  TObject *Owner;
  std::string Caption;
  bool RightToLeft = false;  // the application's reading order
  int ClientWidth = 0, ClientHeight = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string ActiveControl;
  std::vector<TDialogButton> Buttons;  // push buttons, in creation order
  std::optional<TDialogImage> Image;
  TDialogMetrics Metrics;
  int32_t ModalResult = mrNone;

 private:
  std::unique_ptr<platform::DialogMetrics> own_metrics_;  // the system's, when none was given
  const platform::DialogMetrics *metrics_;
};

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_DIALOG_BOX_H
