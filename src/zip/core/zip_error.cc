// EZipError constructors: the looked-up text or, without one, a fallback naming the number.
#include "zip/core/zip_error.h"

namespace qv::zip {

EZipError EZipError::CreateById(int32_t id, bool show) {
  std::string text = LookupMessage(id);
  // The fallback keeps the number visible: id 10102 without a text gives "id = 10102 " followed by
  // kMsgTableNotLinked.
  if (text.empty()) text = platform::Format("id = %d %s", {id, kMsgTableNotLinked});
  return EZipError(std::move(text), show, id);
}

EZipError EZipError::CreateByIdFmt(int32_t id, std::span<const FormatArg> args) {
  std::string text = LookupMessage(id);
  // Without a text the caller's args are dropped and the fallback formats its own two, so a
  // specifier mismatch can come only from a looked-up text.
  text = text.empty() ? platform::Format("id = %d %s", {id, kMsgTableNotLinked}) : platform::Format(text, args);
  return EZipError(std::move(text), true, id);
}

EZipError EZipError::CreateByIdDisk(int32_t id, int8_t disk) {
  std::string text = LookupMessage(id);
  text = text.empty() ? platform::Format("id = %d [disk = %d]%s", {id, disk, kMsgTableNotLinked})
                      : platform::Format(text, {disk});
  return EZipError(std::move(text), true, id);
}

EZipError EZipError::CreateByIdDrive(int32_t id, const std::string &drive) {
  std::string text = LookupMessage(id);
  // The drive goes in as an argument, so a "%" inside a path is not read as a specifier.
  text = text.empty() ? platform::Format("id = %d [drive = %s]%s", {id, drive, kMsgTableNotLinked})
                      : platform::Format(text, {drive});
  return EZipError(std::move(text), true, id);
}

}  // namespace qv::zip
