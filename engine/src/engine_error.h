// Named failures inside the engine. They are caught per entry (the entry is skipped) or at
// UnzEngExec (the call ends with a negative result); no exception leaves the library.
#pragma once

#include <stdexcept>
#include <string>

namespace unzeng {

enum class ErrorKind {
  kTruncated,     // a record or the data runs past the end of the archive
  kBadArchive,    // no end record, damaged directory
  kBadData,       // the compressed data is damaged
  kSizeMismatch,  // the output runs past or stops short of its declared size
  kOverlap,       // the entry's data overlaps another entry (overlapped-data bomb)
  kUnsupported,   // a method or feature the engine does not handle
  kWrite,         // the file system refused a write
  kDiskFull,      // no space left on the destination
  kStop,          // the host asked to stop (the result is carried separately)
};

class EngineError : public std::runtime_error {
 public:
  EngineError(ErrorKind kind, const std::string &what) : std::runtime_error(what), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// Thrown when a callback's answer or an abort request ends the whole extraction.
struct StopRequest {
  int result;  // the UnzEngExec result to return
};

}  // namespace unzeng
