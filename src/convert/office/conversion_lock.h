// One conversion at a time per user: two conversions on one office can bring it down, and the
// office on this system's pipe is shared by every process of the user. The lock is held by an
// application object from its creation to its release, on whichever thread that happens.
#ifndef QV_CONVERT_OFFICE_CONVERSION_LOCK_H
#define QV_CONVERT_OFFICE_CONVERSION_LOCK_H

#include <chrono>

namespace qv::office {

class ConversionLock {
 public:
  // Blocks until this process's other conversions and other processes' are done, at most
  // bound; raises std::runtime_error with a description when they take longer.
  explicit ConversionLock(std::chrono::milliseconds bound);
  ~ConversionLock();
  ConversionLock(const ConversionLock &) = delete;
  ConversionLock &operator=(const ConversionLock &) = delete;

 private:
  void Release();
  int fd_ = -1;  // the per-user lock file, locked
};

}  // namespace qv::office

#endif  // QV_CONVERT_OFFICE_CONVERSION_LOCK_H
