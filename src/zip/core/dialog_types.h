// Dialog buttons, button sets, modal results and dialog contexts shared by the worker's
// question routine and the dialog box.
#ifndef QV_ZIP_CORE_DIALOG_TYPES_H
#define QV_ZIP_CORE_DIALOG_TYPES_H

#include <cstdint>
#include <initializer_list>

namespace qv::zip {

// The platform's dialog buttons, by ordinal.
enum TMsgDlgBtn : uint8_t {
  mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};

// A set of TMsgDlgBtn: bit n is the button with ordinal n.
using TMsgDlgButtons = uint16_t;

constexpr TMsgDlgButtons MakeButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set = static_cast<TMsgDlgButtons>(set | 1u << b);
  return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn button) { return (set >> button & 1u) != 0; }

// Modal results.
constexpr int32_t mrNone = 0;
constexpr int32_t mrOk = 1;
constexpr int32_t mrCancel = 2;
constexpr int32_t mrAbort = 3;
constexpr int32_t mrRetry = 4;
constexpr int32_t mrIgnore = 5;
constexpr int32_t mrYes = 6;
constexpr int32_t mrNo = 7;
constexpr int32_t mrAll = 8;
constexpr int32_t mrNoToAll = 9;
constexpr int32_t mrYesToAll = 10;

// A dialog context holds the dialog kind in bits 16 to 20 and an identifier in bits 0 to 15.
constexpr uint32_t kDialogKindMask = 0x1F0000;
constexpr uint32_t kDialogIdMask = 0xFFFF;
constexpr uint32_t zdkWarning = 0x100000;
constexpr uint32_t zdkError = 0x110000;
constexpr uint32_t zdkInformation = 0x120000;
constexpr uint32_t zdkConfirmation = 0x130000;
constexpr uint32_t zdkPassword = 0x140000;

constexpr uint32_t DialogContext(uint32_t kind, uint32_t id) { return kind | (id & kDialogIdMask); }

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_DIALOG_TYPES_H
