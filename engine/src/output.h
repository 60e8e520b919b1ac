// Writing under the destination directory without ever leaving it: directories are opened one
// component at a time without following links, files are written under a private temporary
// name in their directory and renamed into place only when committed.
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
  // Opens the destination (the current directory when dir is null) and reads the process
  // umask, which the modes of everything written under it obey. Throws EngineError(kWrite) when
  // it is not a directory that can be opened. One destination is open at a time (UnzEngExec
  // runs one extraction at a time): the files written under it reach it through that.
  explicit Destination(const char *dir);
  ~Destination();
  Destination(const Destination &) = delete;
  Destination &operator=(const Destination &) = delete;

  // The directory made of the first count components of parts, created when missing and
  // create is true. Never follows a link. Returns a descriptor owned by the destination (valid
  // until the next call), or -1 with errno set.
  int OpenDir(const std::vector<std::string_view> &parts, size_t count, bool create);

#ifndef _WIN32
  // The destination directory itself (owned by the destination, open as long as it lives).
  int Top() const { return base_; }

  // Whether a file staged in the destination directory can be renamed straight into dir
  // (owned by the destination) and fail there only as a file made in dir would: dir is on the
  // destination's mount and the process may make files in it. Found once for each directory.
  bool TakesStagedFiles(int dir);
#endif

  // What sits at name in dir: nullopt when nothing.
  static std::optional<struct stat> Stat(int dir, std::string_view name);

  // The umask read when the destination was opened (0 where the system has none).
  unsigned umask() const { return umask_; }
  // Closes every cached directory handle but keep, for another try after the process ran out
  // of descriptors. False when there was none to close.
  bool ReleaseHandles(int keep);

 private:
  // The directory component in parent, created when missing and create is true, never
  // through a link; its handle (cached by OpenDir), or -1 with errno set.
  int OpenSubdir(int parent, std::string_view component, bool create);
#ifndef _WIN32
  int OpenChild(int parent, const std::string &name);
#endif

  int base_ = -1;
  unsigned umask_ = 0;
  // At most cache_limit_ directory handles stay open, sized from the descriptor limit.
  size_t cache_limit_ = 0;
  std::unordered_map<std::string, int> cache_;
  std::string key_;
#ifndef _WIN32
  std::unordered_map<int, bool> takes_staged_;  // by cached handle
  uint64_t mount_ = 0;                           // the destination's mount; 0: unknown
#endif
};

// A file being written under a temporary name; removed unless committed.
class PendingFile {
 public:
  // Creates the temporary file in dir, readable and writable by the owner only, under a name
  // no other process can guess. mode < 0: the file gets the default permissions (0666) when
  // committed, else mode; either less the destination's umask. Throws EngineError(kWrite or
  // kDiskFull).
  // may_release: on running out of descriptors, the destination's cached directory handles
  // may be closed for another try (only on the thread that uses the destination).
  PendingFile(int dir, int mode, bool may_release = true);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  // Throws EngineError(kDiskFull) when the disk is full, kWrite for other failures.
  void Write(const uint8_t *data, size_t n);
  // Writes n bytes at offset, leaving the file position alone. Several threads may write at
  // distinct offsets at once; it touches nothing but the open file. Returns 0, else the error
  // (an errno value, ENOSPC for a write that makes no progress); throws nothing.
  int WriteAt(const uint8_t *data, size_t n, uint64_t offset) const noexcept;
  // Sets the permissions (read_only: no write bits when the mode is the default) and times,
  // then renames the file over name. Throws EngineError. A prepared file is only renamed.
  void Commit(std::string_view name, const std::optional<FileTimes> &times, bool read_only);
#ifndef _WIN32
  // Does all of Commit but the rename, on a file written to its end, and closes it: Commit
  // then only renames. Returns 0, else the error (an errno value); throws nothing.
  int Prepare(const std::optional<FileTimes> &times, bool read_only) noexcept;
  // Commit of a prepared file staged elsewhere: renamed from where it is straight over name
  // in dir, which must be on the same mount and open to new files (see
  // Destination::TakesStagedFiles). Fails as MoveInto then Commit would. Throws EngineError.
  void CommitInto(int dir, std::string_view name, const std::optional<FileTimes> &times, bool read_only);
  // The staged name of a file that CommitInto linked (rather than renamed) into place, which
  // the caller removes; empty when there is none. Its directory is dir().
  std::string TakeStagedName();
  // Moves the temporary file, still under its private name, into dir (a file staged
  // elsewhere); Commit then renames it there. Returns 0, else the error (EXDEV: dir is on
  // another file system); the file stays where it was then.
  int MoveInto(int dir) noexcept;
  // The directory the file is in now.
  int dir() const { return dir_; }
#endif

 private:
  int dir_;
  int fd_ = -1;
  int mode_;
  std::string temp_;
  bool prepared_ = false;
  bool linked_ = false;  // committed by a link: the staged name is still there
  bool committed_ = false;
};

#ifndef _WIN32
// A private directory under a temporary name in parent, for files staged before their turn;
// removed when it goes (the files in it must be gone by then).
class StagingDir {
 public:
  // Throws EngineError when the directory cannot be made.
  explicit StagingDir(int parent);
  ~StagingDir();
  StagingDir(const StagingDir &) = delete;
  StagingDir &operator=(const StagingDir &) = delete;
  int fd() const { return fd_; }

 private:
  int parent_;
  int fd_ = -1;
  std::string name_;
};
#endif

// Creates a symbolic link at name in dir through a temporary name. Throws EngineError.
void CreateLink(int dir, std::string_view name, const std::string &target,
                const std::optional<FileTimes> &times);

// Sets a directory's permissions (mode >= 0, less the destination's umask) and times.
void FinishDirectory(int dir, int mode, const std::optional<FileTimes> &times);

// Throws the engine error for an errno from a write (kDiskFull for ENOSPC and EDQUOT).
[[noreturn]] void ThrowWriteError(int err, const char *what);

}  // namespace unzeng
