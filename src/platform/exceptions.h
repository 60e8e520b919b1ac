// The exception tree the system raises: a base exception with a message and a help context, and
// the few classes the subsystems and the C boundary name. ClassName() is what the host sees in
// QuorvaneLastError, so each class reports its own name.
#ifndef QV_PLATFORM_EXCEPTIONS_H
#define QV_PLATFORM_EXCEPTIONS_H

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace qv {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int help_context = 0)
      : message_(std::move(message)), help_context_(help_context) {}

  const char *what() const noexcept override { return message_.c_str(); }
  const std::string &Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  int HelpContext() const noexcept { return help_context_; }
  virtual const char *ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
  int help_context_;
};

#define QV_DECLARE_EXCEPTION(Name, Base)                                        \
  class Name : public Base {                                                    \
   public:                                                                      \
    using Base::Base;                                                           \
    const char *ClassName() const noexcept override { return #Name; }           \
  }

QV_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
// The colour reduction's own error; a kind of invalid-graphic error.
QV_DECLARE_EXCEPTION(EImageError, EInvalidGraphic);
QV_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
QV_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QV_DECLARE_EXCEPTION(EOutOfResources, Exception);
// A format string whose specifiers do not fit its arguments.
QV_DECLARE_EXCEPTION(EConvertError, Exception);
// File streams: a file that cannot be opened or created, and a failed read or write.
QV_DECLARE_EXCEPTION(EFOpenError, Exception);
QV_DECLARE_EXCEPTION(EFCreateError, Exception);
QV_DECLARE_EXCEPTION(EInOutError, Exception);
// An automation call that returned a failure status; ErrorCode() is that status (0 when the
// failure had none of its own).
class EOleSysError : public Exception {
 public:
  explicit EOleSysError(std::string message, int32_t error_code = 0, int help_context = 0)
      : Exception(std::move(message), help_context), error_code_(error_code) {}
  const char *ClassName() const noexcept override { return "EOleSysError"; }
  int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  int32_t error_code_;
};
// An automation call whose server described the failure itself.
QV_DECLARE_EXCEPTION(EOleException, EOleSysError);
// An object that does not support the interface asked of it.
QV_DECLARE_EXCEPTION(EIntfCastError, Exception);

}  // namespace qv

#endif  // QV_PLATFORM_EXCEPTIONS_H
