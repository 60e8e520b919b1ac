// One entry's extraction: its target (directories on the way, the overwrite rules), its source
// (decrypted when it must be), its output (a file under a temporary name, memory, a link, or
// nothing when testing), its decoding, and its putting in place.
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/statvfs.h>
#endif

#include "engine_error.h"
#include "extraction_run.h"
#include "names.h"
#include "zip_format.h"

namespace unzeng {
namespace {

using namespace zipfmt;

#ifndef _WIN32
// Whether the file system of dir has room for a file of size bytes and then some (true when it
// does not tell).
// Whether the file system of dir has room for a file of size bytes and then some (true when it
// does not tell).
bool RoomFor(int dir, uint64_t size) {
  constexpr uint64_t kSpare = 1u << 20;
  constexpr uint64_t kSpareInodes = 64;
  struct statvfs v {};
  if (fstatvfs(dir, &v) != 0) return true;
  const bool space = static_cast<uint64_t>(v.f_bavail) * v.f_frsize >= size + kSpare;
  const bool inodes = v.f_files == 0 || static_cast<uint64_t>(v.f_favail) >= kSpareInodes;
  return space && inodes;
}
#endif

}  // namespace

bool ExtractionRun::Extract(const Entry &e, const std::vector<std::string_view> &parts) {
  const bool to_disk = !test_ && !to_memory_;
  std::optional<FileTimes> times = EntryTime(e);
  if (e.IsDirectory()) return MakeDirectory(e, parts, times);
  // The entry's data, located before anything is done for its file: a local header that
  // disagrees with the central one leaves no telling which of the two the data belongs to.
  const EntryLocation where = located_[e.index] ? *located_[e.index] : archive_->Locate(e);
  if (where.disagreement) {
    Skip(e, UNZENG_SKIP_DATA_ERROR, UNZENG_ERR_DATA,
         std::string("Local header disagrees with the central directory (") + where.disagreement + ")");
    return false;
  }
  int dir_fd = -1;
  if (to_disk && !TargetAllowed(e, parts, times, dir_fd)) return false;
#ifndef _WIN32
  // Decoded ahead, with the password this thread would try first when it is encrypted: the
  // serial run would have made no callback before its decoding either.
  if (!e.IsSymlink() && !to_memory_ && (!e.Encrypted() || password_number_ != 0)) {
    bool done = false;
    if (Replayed(e, parts, dir_fd, times, done)) return done;
  }
  // This thread decodes the entry: the workers need not.
  if (ahead_) ahead_->Pass(e.index);
#endif
  RangeSource plain(*archive_, where.data, where.size);
  std::unique_ptr<CipherSource> cipher;
  if (e.Encrypted()) {
    bool skipped = false;
    cipher = Unlock(e, where, skipped);
    if (!cipher) return false;
  }
  Source &src = cipher ? static_cast<Source &>(*cipher) : plain;
  Output out;
  if (!OpenOutput(e, dir_fd, out)) return false;
  if (!DecodeChecked(e, src, cipher.get(), *out.sink)) return false;
  if (!to_disk) return true;
  if (e.IsSymlink()) return PlaceLink(e, parts, dir_fd, out.link_sink.target, times);
  out.file->Commit(parts.back(), times, e.host != kHostUnix && (e.external_attrs & kDosReadOnly));
  return true;
}

// A directory entry: made now; its permissions and times are set when the run ends
// (FinishDirectories), after its files are in.
bool ExtractionRun::MakeDirectory(const Entry &e, const std::vector<std::string_view> &parts,
                                  const std::optional<FileTimes> &times) {
  if (test_ || to_memory_) return true;  // nothing to test or to put in memory
  if (OpenDir(parts, parts.size()) < 0) ThrowWriteError(errno, "cannot create the directory");
  std::string path;
  for (auto p : parts) (path += p) += '/';
  dirs_.push_back({path, e.UnixPermissions(), times});
  return true;
}

// Whether the entry may go to its place: creates the directories on the way, and applies
// freshen, update and the overwrite question. Sets dir_fd to the entry's directory.
bool ExtractionRun::TargetAllowed(const Entry &e, const std::vector<std::string_view> &parts,
                        const std::optional<FileTimes> &times, int &dir_fd) {
  dir_fd = OpenDir(parts, parts.size() - 1);
  if (dir_fd < 0) ThrowWriteError(errno, "cannot create the directory");
  // Overwriting without condition, what is there does not matter.
  if (overwrite_ && !freshen_ && !update_) return true;
  auto existing = Destination::Stat(dir_fd, parts.back());
  if (freshen_ && !existing) {
    Skip(e, UNZENG_SKIP_NOT_ON_DISK, 0, "");
    return false;
  }
  if (!existing) return true;
  bool older = times && existing->st_mtime < times->sec;
  if ((freshen_ || update_) && !older) {
    Skip(e, UNZENG_SKIP_NOT_NEWER, 0, "");
    return false;
  }
  if (overwrite_) return true;
  uintptr_t idx = (e.index & 0xFFFFu) | (older ? 0x10000u : 0u);
  UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_OVERWRITE, static_cast<int32_t>(idx), 0, e.name);
  if ((r.Arg2 & 0xFF) == UNZENG_ANS_OVERWRITE_REPLACE) return true;
  Skip(e, UNZENG_SKIP_NO_OVERWRITE, 0, "");
  return false;
}

// The memory block for memory output: the record's own when it is large enough, else one the
// host hands out (action 13). Null (after a skip report) when there is none.
uint8_t *ExtractionRun::MemoryBlock(const Entry &e) {
  if (memory_used_ || e.size > UINT32_MAX) {
    Skip(e, UNZENG_SKIP_NO_MEMORY_BLOCK, UNZENG_ERR_MEMORY, "Entry does not fit in memory output");
    return nullptr;
  }
  uint8_t *block = static_cast<uint8_t *>(cmd_.OutputBuffer);
  if (!block || cmd_.OutputSize < e.size) {
    UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_MEMORY_BLOCK, 0, static_cast<uintptr_t>(e.size), e.name);
    block = r.Arg1 == UNZENG_ANS_MEMORY_FAILED ? nullptr : reinterpret_cast<uint8_t *>(r.Arg2);
    // A zero-length entry needs no block; any non-null pointer serves.
    if (!block && e.size == 0) block = reinterpret_cast<uint8_t *>(&memory_used_);
    if (!block) {
      Skip(e, UNZENG_SKIP_NO_MEMORY_BLOCK, UNZENG_ERR_MEMORY, "No memory block for the output");
      return nullptr;
    }
  }
  memory_used_ = true;
  return block;
}

// Decodes the entry into sink, bounded by its declared size, and checks its authentication
// code and CRC. False (after the report) when the entry is to be dropped. Output that fails its

bool ExtractionRun::OpenOutput(const Entry &e, int dir_fd, Output &out) {
  if (to_memory_) {
    uint8_t *block = MemoryBlock(e);
    if (!block) return false;
    out.owned = std::make_unique<MemorySink>(block, static_cast<size_t>(e.size));
    out.sink = out.owned.get();
  } else if (e.IsSymlink()) {
    out.sink = &out.link_sink;
  } else if (!test_) {
    out.file = MakeFile(e, dir_fd);
    // Declared as large, the file is written behind the decoding; a size that lies costs no
    // more than the ring's fixed buffers.
    if (e.size >= kWriteBehindSize) out.owned = std::make_unique<WriteBehindSink>(*out.file);
    else out.owned = std::make_unique<FileSink>(*out.file);
    out.sink = out.owned.get();
  }
  return true;
}

// The entry's file under its temporary name in dir_fd.
std::unique_ptr<PendingFile> ExtractionRun::MakeFile(const Entry &e, int dir_fd) {
#ifndef _WIN32
  // Decoded here while files are staged ahead: where the room left would not hold it, they
  // go first, as they would not be there on one thread, and the rest of the run is serial.
  if (ahead_ && !RoomFor(dir_fd, e.size)) ahead_.reset();
  try {
    return std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
  } catch (const EngineError &) {
    // The staged files hold descriptors and space the serial run would have: without them,
    // once more.
    if (!ahead_) throw;
    ahead_.reset();
  }
#endif
  return std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
}

// A link entry into place, when its target stays inside the destination.
bool ExtractionRun::PlaceLink(const Entry &e, const std::vector<std::string_view> &parts, int dir_fd,
                              const std::string &target, const std::optional<FileTimes> &times) {
  if (!LinkTargetInside(target, parts.size() - 1)) {
    Skip(e, UNZENG_SKIP_UNSAFE_LINK, UNZENG_ERR_PATH, "Link leading out of the destination refused");
    return false;
  }
#ifndef _WIN32
  try {
    CreateLink(dir_fd, parts.back(), target, times);
    return true;
  } catch (const EngineError &err) {
    // No inode left, maybe for the staged files: without them, once more.
    if (!ahead_ || err.kind() != ErrorKind::kDiskFull) throw;
    ahead_.reset();
  }
#endif
  CreateLink(dir_fd, parts.back(), target, times);
  return true;
}

int ExtractionRun::OpenDir(const std::vector<std::string_view> &parts, size_t count) {
  int fd = dest_->OpenDir(parts, count, true);
#ifndef _WIN32
  // Out of descriptors, space or inodes, which the staged files may hold: without them, once
  // more, as the serial run would have found it.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOSPC || errno == EDQUOT) && ahead_) {
    ahead_.reset();
    fd = dest_->OpenDir(parts, count, true);
  }
#endif
  return fd;
}

}  // namespace unzeng
