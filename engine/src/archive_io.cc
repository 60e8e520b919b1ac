// Access to the archive's bytes: a regular file read at offsets into bounded buffers (never
// mapped: a file another process shrinks must end an entry with an error, not the process), or
// the caller's memory block; and the source that hands an entry's bytes to its decoder.
#include "archive.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace unzeng {

namespace {

// One read call asks for at most this much; the loops around it go on for the rest.
constexpr size_t kMaxReadCall = 1u << 30;
// Entries this large or larger stream through the read buffer in steps of kReadStep; smaller
// ones are read in one piece (see WholeInputLimit).
constexpr size_t kReadStep = 1u << 20;

// The file got shorter than it was when it was opened (another process truncated it).
[[noreturn]] void ThrowCutShort() {
  throw EngineError(ErrorKind::kTruncated, "the archive file was cut short while it was read");
}

}  // namespace

#ifdef _WIN32
Archive Archive::FromFile(const char *path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EngineError(ErrorKind::kBadArchive, "cannot open the archive");
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    throw EngineError(ErrorKind::kBadArchive, "the archive is not a regular file");
  }
  Archive a;
  a.file_ = file;
  a.size_ = static_cast<uint64_t>(size.QuadPart);
  return a;
}

void Archive::ReadFileAt(uint64_t offset, uint8_t *out, size_t n) const {
  // The handle's own position, set before each read, rather than an offset in an OVERLAPPED
  // record: the same on Windows, but under Wine every read given an OVERLAPPED record costs a
  // round trip to its server (about 60 us), which made reading an archive of many small entries
  // twenty times slower than decoding it. One thread reads an archive at a time on Windows.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(static_cast<HANDLE>(file_), at, nullptr, FILE_BEGIN)) {
    throw EngineError(ErrorKind::kBadArchive, "cannot read the archive file");
  }
  while (n > 0) {
    DWORD want = n > kMaxReadCall ? static_cast<DWORD>(kMaxReadCall) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(file_), out, want, &got, nullptr)) {
      throw EngineError(ErrorKind::kBadArchive, "cannot read the archive file");
    }
    if (got == 0) ThrowCutShort();
    out += got;
    n -= got;
  }
}

#else
Archive Archive::FromFile(const char *path) {
  // Only a regular file is opened: opening a pipe would wait for its writer, and a device may
  // act on being opened. The open itself does not wait (O_NONBLOCK), and the descriptor is
  // checked again in case the name changed hands in between.
  struct stat st;
  if (stat(path, &st) != 0) throw EngineError(ErrorKind::kBadArchive, "cannot open the archive");
  if (!S_ISREG(st.st_mode)) throw EngineError(ErrorKind::kBadArchive, "the archive is not a regular file");
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EngineError(ErrorKind::kBadArchive, "cannot open the archive");
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    throw EngineError(ErrorKind::kBadArchive, "the archive is not a regular file");
  }
  // Reads of a regular file never wait; the flag goes all the same.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Archive a;
  a.fd_ = fd;
  a.size_ = static_cast<uint64_t>(st.st_size);
  return a;
}

void Archive::ReadFileAt(uint64_t offset, uint8_t *out, size_t n) const {
  while (n > 0) {
    size_t want = std::min(n, kMaxReadCall);
    ssize_t got = pread(fd_, out, want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EngineError(ErrorKind::kBadArchive, "cannot read the archive file");
    }
    if (got == 0) ThrowCutShort();
    out += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
}

#endif

void Archive::ReadAt(uint64_t offset, uint8_t *out, size_t n) const {
  if (offset > size_ || n > size_ - offset) {
    throw EngineError(ErrorKind::kTruncated, "read past the end of the archive");
  }
  if (in_memory_) {
    if (n > 0) std::memcpy(out, memory_.data + offset, n);
    return;
  }
  ReadFileAt(offset, out, n);
}

Archive Archive::FromMemory(const void *data, size_t size) {
  Archive a;
  a.in_memory_ = true;
  a.memory_ = ByteSpan{static_cast<const uint8_t *>(data), data ? size : 0};
  a.size_ = a.memory_.size;
  return a;
}

Archive::Archive(Archive &&o) noexcept
    : in_memory_(o.in_memory_), memory_(o.memory_),
#ifdef _WIN32
      file_(o.file_),
#else
      fd_(o.fd_),
#endif
      size_(o.size_), cd_start_(o.cd_start_), delta_(o.delta_), entries_(std::move(o.entries_)),
      header_buf_(std::move(o.header_buf_)), read_buf_(std::move(o.read_buf_)),
      read_cap_(o.read_cap_) {
#ifdef _WIN32
  o.file_ = nullptr;
#else
  o.fd_ = -1;
#endif
  o.read_cap_ = 0;
}

Archive::~Archive() {
#ifdef _WIN32
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
#else
  if (fd_ >= 0) close(fd_);
#endif
}

ByteSpan Archive::Fetch(uint64_t offset, size_t n, std::vector<uint8_t> &buf) const {
  if (offset > size_ || n > size_ - offset) {
    throw EngineError(ErrorKind::kTruncated, "read past the end of the archive");
  }
  if (in_memory_) return View(offset, n);
  buf.resize(n);
  ReadAt(offset, buf.data(), n);
  return ByteSpan{buf.data(), n};
}

uint8_t *Archive::ReadBuffer(size_t n) const {
  if (n > read_cap_) {
    read_buf_.reset(new uint8_t[n]);
    read_cap_ = n;
  }
  return read_buf_.get();
}

RangeSource::RangeSource(const Archive &archive, uint64_t offset, uint64_t size, std::vector<uint8_t> *own_buffer)
    : archive_(archive), own_buffer_(own_buffer), pos_(offset), left_(size) {
  if (archive.in_memory()) {
    // Locate checked the range against the archive's size.
    ready_ = archive.View(offset, static_cast<size_t>(size));
    left_ = 0;
    whole_ = true;
  } else {
    whole_ = size <= WholeInputLimit() && static_cast<size_t>(size) == size;
  }
}

ByteSpan RangeSource::Next(size_t max) {
  if (ready_.size == 0 && left_ > 0) {
    size_t n = whole_ ? static_cast<size_t>(left_) : static_cast<size_t>(std::min<uint64_t>(left_, kReadStep));
    uint8_t *buf;
    if (own_buffer_) {
      if (own_buffer_->size() < n) own_buffer_->resize(n);
      buf = own_buffer_->data();
    } else {
      buf = archive_.ReadBuffer(n);
    }
    archive_.ReadAt(pos_, buf, n);
    pos_ += n;
    left_ -= n;
    ready_ = ByteSpan{buf, n};
  }
  size_t n = std::min(max, ready_.size);
  ByteSpan out{ready_.data, n};
  ready_.data += n;
  ready_.size -= n;
  return out;
}

}  // namespace unzeng
