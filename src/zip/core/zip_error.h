// EZipError: the zip component's exception, carrying the message number it was raised with.
#ifndef QV_ZIP_CORE_ZIP_ERROR_H
#define QV_ZIP_CORE_ZIP_ERROR_H

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "zip/core/messages.h"

namespace qv::zip {

// Raised by every part of the zip component for its own failures and caught at each worker
// operation's boundary, where it is reported (TZipBase::ReportException). The message text is
// final when a constructor returns; the help context is 0. When the number has no text, the
// message is a fallback that names the number and ends with kMsgTableNotLinked.
class EZipError : public qv::Exception {
 public:
  // The text of `id`, unformatted; `show` says whether the boundary shows it to the user.
  static EZipError CreateById(int32_t id, bool show);
  // The text formatted with `args`; ShowToUser true. Raises EConvertError when the text's
  // specifiers do not fit the arguments.
  static EZipError CreateByIdFmt(int32_t id, std::span<const FormatArg> args);
  static EZipError CreateByIdFmt(int32_t id, std::initializer_list<FormatArg> args) {
    return CreateByIdFmt(id, std::span<const FormatArg>(args.begin(), args.size()));
  }
  // The text formatted with the disk number; ShowToUser true.
  static EZipError CreateByIdDisk(int32_t id, int8_t disk);
  // The text formatted with the drive or path; ShowToUser true.
  static EZipError CreateByIdDrive(int32_t id, const std::string &drive);

  const char *ClassName() const noexcept override { return "EZipError"; }

  bool ShowToUser;
  int32_t MessageId;

 private:
  EZipError(std::string message, bool show, int32_t id)
      : qv::Exception(std::move(message)), ShowToUser(show), MessageId(id) {}
};

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_ZIP_ERROR_H
