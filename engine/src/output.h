// Writing under the destination directory without ever leaving it: directories are opened one
// component at a time without following links, files are written under a temporary name in
// their directory and renamed into place only when committed.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "byte_reader.h"

namespace unzeng {

struct FileTimes {
  int64_t sec = 0;
  uint32_t nsec = 0;
};

class Destination {
 public:
  // Opens the destination (the current directory when dir is null). Throws
  // EngineError(kWrite) when it is not a directory that can be opened.
  explicit Destination(const char *dir);
  ~Destination();
  Destination(const Destination &) = delete;
  Destination &operator=(const Destination &) = delete;

  // The directory made of the first count components of parts, created when missing and
  // create is true. Never follows a link. Returns a descriptor owned by the destination (valid
  // until the next call), or -1 with errno set.
  int OpenDir(const std::vector<std::string_view> &parts, size_t count, bool create);

  // What sits at name in dir: nullopt when nothing.
  static std::optional<struct stat> Stat(int dir, std::string_view name);

 private:
  int base_ = -1;
  std::unordered_map<std::string, int> cache_;
  std::string key_;
};

// A file being written under a temporary name; removed unless committed.
class PendingFile {
 public:
  // Creates the temporary file in dir. mode < 0: default permissions (0666 less the umask).
  // Throws EngineError(kWrite or kDiskFull).
  PendingFile(int dir, int mode);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  // Throws EngineError(kDiskFull) when the disk is full, kWrite for other failures.
  void Write(const uint8_t *data, size_t n);
  // Sets the permissions and times, then renames the file over name. Throws EngineError.
  void Commit(std::string_view name, const std::optional<FileTimes> &times, bool read_only);

 private:
  int dir_;
  int fd_ = -1;
  int mode_;
  std::string temp_;
  bool committed_ = false;
};

// Creates a symbolic link at name in dir through a temporary name. Throws EngineError.
void CreateLink(int dir, std::string_view name, const std::string &target,
                const std::optional<FileTimes> &times);

// Sets a directory's permissions (mode >= 0) and times.
void FinishDirectory(int dir, int mode, const std::optional<FileTimes> &times);

// Throws the engine error for an errno from a write (kDiskFull for ENOSPC and EDQUOT).
[[noreturn]] void ThrowWriteError(int err, const char *what);

}  // namespace unzeng
