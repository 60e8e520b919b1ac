// The worker base's services that reach outside: temporary names and questions to the user.
#include "platform/files.h"
#include "platform/format.h"
#include "platform/path_strings.h"
#include "platform/process.h"
#include "platform/temp_files.h"
#include "zip/core/dialog_box.h"
#include "zip/core/zip_base.h"

namespace qv::zip {

void TZipBase::MakeTempFileName(const std::string &prefix, const std::string &extension, std::string &result) {
  std::string pre = prefix.empty() ? "zip" : prefix;
  std::string ext = extension.empty() ? ".zip" : extension;
  std::string dir;
  if (!TempDir.empty()) {
    TempDir = platform::SetTrailingDelimiter(TempDir, true);
    dir = TempDir;
  } else {
    dir = platform::SystemTempDirectory();
  }
  std::string name;
  if (!platform::CreateUniqueTempFile(dir, pre, name)) return;
  // Only the name is wanted: the caller creates the file under its own extension.
  platform::DeleteFile(name);
  result = platform::ChangeFileExt(name, ext);
}

int32_t TZipBase::ShowZipDialog(const std::string &title, std::string &message, TMsgDlgButtons buttons,
                                uint32_t context) {
  std::string shown = title.empty() ? platform::ApplicationTitle() : title;
  if (Verbose) shown = platform::Format("%s   (%d)", {shown, context & kDialogIdMask});
  if (OnZipDialog) {
    std::string copy = message;
    auto result = static_cast<int32_t>(context);
    OnZipDialog(EventSender, shown, copy, result, buttons);
    if (result >= mrOk && result <= mrYesToAll) {
      message = std::move(copy);
      return result;
    }
  }
  // The dialog is freed on every path, also when showing it raises.
  auto box = std::make_unique<TZipDialogBox>(nullptr, context);
  box->BuildLayout(shown, message, buttons);
  int32_t result = box->ShowModal();
  if (box->DialogKind() == zdkPassword) message = result == mrOk ? box->PasswordText() : std::string();
  return result;
}

int32_t TZipBase::ShowZipDialogText(const std::string &title, std::string message, TMsgDlgButtons buttons,
                                    uint32_t context) {
  return ShowZipDialog(title, message, buttons, context);
}

int32_t TZipBase::ShowZipMessage(const std::string &message, uint32_t context) {
  return ShowZipDialogText(std::string(), message, MakeButtons({mbOK}), context);
}

}  // namespace qv::zip
