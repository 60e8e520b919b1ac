// Reads the end record (with zip64 and self-extractor prefixes), the central directory and the
// local headers, and the entries' bytes at their offsets.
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

#include "crc32.h"
#include "names.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

namespace {

// One read call asks for at most this much; the loops around it go on for the rest.
constexpr size_t kMaxReadCall = 1u << 30;
// The local header is read with room for its name and this much extra field: one read for
// nearly every entry.
constexpr size_t kLocalExtraGuess = 64;
// Entries this large or larger stream through the read buffer in steps of kReadStep; smaller
// ones are read in one piece (see WholeInputLimit).
constexpr size_t kReadStep = 1u << 20;

// The file got shorter than it was when it was opened (another process truncated it).
[[noreturn]] void ThrowCutShort() {
  throw EngineError(ErrorKind::kTruncated, "the archive file was cut short while it was read");
}

}  // namespace

bool Entry::IsDirectory() const {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  if (host == kHostUnix && (external_attrs >> kUnixModeShift) != 0) {
    return ((external_attrs >> kUnixModeShift) & kUnixTypeMask) == kUnixTypeDir;
  }
  return (external_attrs & kDosDirectory) != 0 && size == 0;
}

bool Entry::IsSymlink() const {
  return host == kHostUnix &&
         ((external_attrs >> kUnixModeShift) & kUnixTypeMask) == kUnixTypeLink;
}

int Entry::UnixPermissions() const {
  uint32_t mode = external_attrs >> kUnixModeShift;
  if (host != kHostUnix || mode == 0) return -1;
  return static_cast<int>(mode & kUnixPermMask);
}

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

void Archive::ReadAt(uint64_t offset, uint8_t *out, size_t n) const {
  if (offset > size_ || n > size_ - offset) {
    throw EngineError(ErrorKind::kTruncated, "read past the end of the archive");
  }
  if (in_memory_) {
    if (n > 0) std::memcpy(out, memory_.data + offset, n);
    return;
  }
  while (n > 0) {
    // Positioned reads on a handle opened for synchronous reading: the offset travels in the
    // OVERLAPPED record and the call returns when the bytes are there.
    DWORD want = n > kMaxReadCall ? static_cast<DWORD>(kMaxReadCall) : static_cast<DWORD>(n);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(file_), out, want, &got, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) {
        throw EngineError(ErrorKind::kBadArchive, "cannot read the archive file");
      }
      got = 0;
    }
    if (got == 0) ThrowCutShort();
    out += got;
    offset += got;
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

void Archive::ReadAt(uint64_t offset, uint8_t *out, size_t n) const {
  if (offset > size_ || n > size_ - offset) {
    throw EngineError(ErrorKind::kTruncated, "read past the end of the archive");
  }
  if (in_memory_) {
    if (n > 0) std::memcpy(out, memory_.data + offset, n);
    return;
  }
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

void Archive::FindEnd(uint64_t &count, uint64_t &cd_size, uint64_t &cd_offset,
                      uint64_t &end_pos) {
  const uint64_t n = size_;
  if (n < kEndSize) throw EngineError(ErrorKind::kBadArchive, "no end of central directory");
  // The end record lies in the last 64 KiB (and its own size); a zip64 locator, when there is
  // one, right before it: one read takes both.
  const uint64_t want = std::min<uint64_t>(n, kEndSize + kMaxCommentSize + kZip64LocatorSize);
  const uint64_t base = n - want;
  std::vector<uint8_t> tail_buf;
  const uint8_t *tail = Fetch(base, static_cast<size_t>(want), tail_buf).data;
  // Search backwards for an end record whose comment fits exactly or within the file (some
  // writers append junk after the comment).
  uint64_t lowest = n - kEndSize > kMaxCommentSize ? n - kEndSize - kMaxCommentSize : 0;
  uint64_t pos = n - kEndSize + 1;
  bool found = false;
  while (pos-- > lowest) {
    const uint8_t *p = tail + (pos - base);
    if (LoadU32(p) != kEndSig) continue;
    size_t comment = static_cast<size_t>(p[20] | (p[21] << 8));
    if (pos + kEndSize + comment <= n) {
      found = true;
      break;
    }
  }
  if (!found) throw EngineError(ErrorKind::kBadArchive, "no end of central directory");
  ByteReader r(tail + (pos - base), kEndSize);
  r.Skip(4 + 2 + 2);  // signature, this disk, directory disk
  r.U16();            // entries on this disk
  count = r.U16();
  cd_size = r.U32();
  cd_offset = r.U32();
  end_pos = pos;
  // Zip64: a locator right before the end record points at the zip64 end record. The tail
  // holds the locator's place (base is at least its size below the lowest end record).
  if (pos >= base + kZip64LocatorSize &&
      LoadU32(tail + (pos - base) - kZip64LocatorSize) == kZip64LocatorSig) {
    ByteReader loc(tail + (pos - base) - kZip64LocatorSize, kZip64LocatorSize);
    loc.Skip(4 + 4);
    uint64_t z64 = loc.U64();
    // The record usually sits right before the locator; a prefix moves it by the same delta
    // as everything else, so try the place where it must be first.
    uint64_t expected = pos - kZip64LocatorSize >= kZip64EndSize
                            ? pos - kZip64LocatorSize - kZip64EndSize
                            : UINT64_MAX;
    std::vector<uint8_t> rec_buf;
    for (uint64_t at : {expected, z64}) {
      if (at == UINT64_MAX || at > n || n - at < kZip64EndSize) continue;
      ByteSpan rec = Fetch(at, kZip64EndSize, rec_buf);
      if (LoadU32(rec.data) != kZip64EndSig) continue;
      ByteReader z(rec);
      z.Skip(4 + 8 + 2 + 2 + 4 + 4);
      z.U64();  // entries on this disk
      count = z.U64();
      cd_size = z.U64();
      cd_offset = z.U64();
      end_pos = at;
      break;
    }
  }
}

void Archive::ReadDirectory() {
  uint64_t count = 0, cd_size = 0, cd_offset = 0, end_pos = 0;
  FindEnd(count, cd_size, cd_offset, end_pos);
  if (cd_size > end_pos) throw EngineError(ErrorKind::kBadArchive, "central directory too large");
  // The directory ends where the end record starts. When the stored offset disagrees, a prefix
  // (a self-extractor stub) was put in front without adjusting the offsets: use the real place.
  uint64_t actual = end_pos - cd_size;
  if (actual != cd_offset) {
    bool stored_ok = cd_offset <= size_ - 4 && cd_offset + cd_size <= end_pos;
    if (stored_ok) {
      std::vector<uint8_t> sig;
      stored_ok = LoadU32(Fetch(cd_offset, 4, sig).data) == kCentralSig;
    }
    if (!stored_ok && actual > cd_offset) {
      delta_ = actual - cd_offset;
      cd_offset = actual;
    }
  }
  if (cd_offset > end_pos || cd_size > end_pos - cd_offset) {
    throw EngineError(ErrorKind::kBadArchive, "central directory outside the archive");
  }
  cd_start_ = cd_offset;
  // Each header needs at least kCentralSize bytes: check the count before reserving.
  if (count > cd_size / kCentralSize) {
    throw EngineError(ErrorKind::kBadArchive, "entry count larger than the central directory");
  }
  // The whole directory in memory: it lies inside the file (checked above), so its size is
  // bounded by what the file really holds.
  if (static_cast<size_t>(cd_size) != cd_size) {
    throw EngineError(ErrorKind::kBadArchive, "central directory too large");
  }
  std::vector<uint8_t> cd_buf;
  ByteSpan cd = Fetch(cd_offset, static_cast<size_t>(cd_size), cd_buf);
  entries_.clear();
  entries_.reserve(static_cast<size_t>(count));
  ByteReader r(cd);
  for (uint64_t i = 0; i < count; ++i) {
    Entry e;
    e.index = static_cast<uint32_t>(i);
    ReadEntry(r, e);
    entries_.push_back(std::move(e));
  }
}

void Archive::ReadEntry(ByteReader &r, Entry &e) {
  if (!r.Has(kCentralSize)) throw EngineError(ErrorKind::kTruncated, "truncated central header");
  if (r.U32() != kCentralSig) throw EngineError(ErrorKind::kBadArchive, "bad central header signature");
  uint16_t made_by = r.U16();
  e.host = static_cast<uint8_t>(made_by >> 8);
  r.U16();  // version needed
  e.flags = r.U16();
  e.method = r.U16();
  e.stored_method = e.method;
  e.dos_time = r.U16();
  e.dos_date = r.U16();
  e.crc = r.U32();
  uint32_t comp = r.U32();
  uint32_t size = r.U32();
  uint16_t name_len = r.U16();
  uint16_t extra_len = r.U16();
  uint16_t comment_len = r.U16();
  uint16_t disk = r.U16();
  r.U16();  // internal attributes
  e.external_attrs = r.U32();
  uint32_t offset = r.U32();
  ByteSpan raw_name = r.Bytes(name_len);
  ByteSpan extra = r.Bytes(extra_len);
  r.Skip(comment_len);
  e.comp_size = comp;
  e.size = size;
  e.local_offset = offset;
  std::string unicode_name;
  ReadExtra(extra, e, size == kZip64Mark32, comp == kZip64Mark32, offset == kZip64Mark32,
            raw_name, unicode_name);
  (void)disk;
  std::string_view raw(reinterpret_cast<const char *>(raw_name.data), raw_name.size);
  e.raw_name.assign(raw);
  e.name = unicode_name.empty() ? DecodeName(raw, e.flags, e.host) : std::move(unicode_name);
  if (e.local_offset > UINT64_MAX - delta_) {
    throw EngineError(ErrorKind::kBadArchive, "local header offset out of range");
  }
  e.local_offset += delta_;
}

void Archive::ReadExtra(ByteSpan extra, Entry &e, bool size_mark, bool comp_mark,
                        bool offset_mark, ByteSpan raw_name, std::string &unicode_name) {
  ByteReader r(extra);
  while (r.Remaining() >= kExtraHeaderSize) {
    uint16_t tag = r.U16();
    uint16_t len = r.U16();
    if (!r.Has(len)) break;  // a damaged trailing block: ignore the rest, as common tools do
    ByteReader b(r.Bytes(len));
    switch (tag) {
      case kExtraZip64:
        // Only the fields whose 32-bit value was the mark are present, in this order.
        if (size_mark && b.Has(8)) e.size = b.U64();
        if (comp_mark && b.Has(8)) e.comp_size = b.U64();
        if (offset_mark && b.Has(8)) e.local_offset = b.U64();
        break;
      case kExtraTimestamp:
        if (b.Has(5)) {
          uint8_t flags = b.U8();
          if (flags & kTimestampHasMtime) e.mtime = static_cast<int32_t>(b.U32());
          e.mtime_nsec = 0;
        }
        break;
      case kExtraNtfs:
        if (e.mtime) break;  // the extended timestamp, when both are present, wins
        if (b.Has(4)) {
          b.Skip(4);
          while (b.Remaining() >= 4) {
            uint16_t attr = b.U16();
            uint16_t alen = b.U16();
            if (!b.Has(alen)) break;
            ByteReader a(b.Bytes(alen));
            if (attr == kNtfsTimesTag && alen >= kNtfsTimesSize) {
              uint64_t ft = a.U64();
              if (ft >= kFiletimeUnixEpoch) {
                uint64_t since = ft - kFiletimeUnixEpoch;
                e.mtime = static_cast<int64_t>(since / kFiletimeTicksPerSecond);
                e.mtime_nsec = static_cast<uint32_t>(since % kFiletimeTicksPerSecond) * 100;
              }
            }
          }
        }
        break;
      case kExtraUnicodePath:
        // Used only while it still describes the stored name (its CRC matches).
        if (b.Has(5) && b.U8() == kUnicodePathVersion) {
          uint32_t crc = b.U32();
          if (crc == Crc32(0, raw_name.data, raw_name.size)) {
            ByteSpan u = b.Bytes(b.Remaining());
            unicode_name.assign(reinterpret_cast<const char *>(u.data), u.size);
          }
        }
        break;
      case kExtraAes:
        if (b.Has(kAesExtraSize)) {
          e.aes_vendor = b.U16();
          uint16_t vendor_id = b.U16();
          e.aes_strength = b.U8();
          uint16_t real_method = b.U16();
          if (vendor_id == kAesVendorId && e.method == kMethodAes) e.method = real_method;
          else e.aes_strength = 0;
        }
        break;
      default:
        break;
    }
  }
  if (e.method == kMethodAes) e.aes_strength = 0;  // AES method without its extra: unusable
}

namespace {

// The fields of a local header that must agree with the central header.
struct LocalHeader {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t comp_size = 0;
  uint64_t size = 0;
  bool sizes_known = true;  // false: zip64 marks without the extra that holds the values
  ByteSpan name;
};

// Names agree when their bytes do ("/" and "\" alike: both separate components), or when each
// decodes to the same name under its own header's flags: a writer may set the UTF-8 flag in
// one header only.
bool SameName(const LocalHeader &l, const Entry &e) {
  std::string_view local(reinterpret_cast<const char *>(l.name.data), l.name.size);
  std::string_view central = e.raw_name;
  if (local.size() == central.size()) {
    bool same = true;
    for (size_t i = 0; i < local.size() && same; ++i) {
      char a = local[i] == '\\' ? '/' : local[i];
      char b = central[i] == '\\' ? '/' : central[i];
      same = a == b;
    }
    if (same) return true;
  }
  return DecodeName(local, l.flags, e.host) == DecodeName(central, e.flags, e.host);
}

// What the local header says otherwise than the central one, or null. With a data descriptor
// (bit 3) the local CRC and sizes may be zero: they follow the data. Zip64 local headers carry
// marks and the sizes in their zip64 extra.
const char *Disagreement(const LocalHeader &l, const Entry &e) {
  if (l.method != e.stored_method) return "method";
  if (!SameName(l, e)) return "name";
  if (!l.sizes_known) return nullptr;
  bool descriptor = ((l.flags | e.flags) & kFlagDescriptor) != 0;
  auto agrees = [descriptor](uint64_t local, uint64_t central) {
    return local == central || (descriptor && local == 0);
  };
  if (!agrees(l.comp_size, e.comp_size) || !agrees(l.size, e.size)) return "sizes";
  return nullptr;
}

// The local header's sizes: 32-bit fields, or the zip64 extra's values where they hold the
// mark (in the extra's order: uncompressed size, then compressed size).
void LocalSizes(ByteSpan extra, uint32_t comp32, uint32_t size32, LocalHeader &l) {
  l.comp_size = comp32;
  l.size = size32;
  if (comp32 != kZip64Mark32 && size32 != kZip64Mark32) return;
  ByteReader r(extra);
  while (r.Remaining() >= kExtraHeaderSize) {
    uint16_t tag = r.U16();
    uint16_t len = r.U16();
    if (!r.Has(len)) break;
    ByteReader b(r.Bytes(len));
    if (tag != kExtraZip64) continue;
    if (size32 == kZip64Mark32) {
      if (!b.Has(8)) break;
      l.size = b.U64();
    }
    if (comp32 == kZip64Mark32) {
      if (!b.Has(8)) break;
      l.comp_size = b.U64();
    }
    return;
  }
  // Marks without the values: nothing to compare the sizes with.
  l.sizes_known = false;
}

}  // namespace

EntryLocation Archive::Locate(const Entry &e) const {
  const uint64_t n = size_;
  if (e.local_offset > n || n - e.local_offset < kLocalSize) {
    throw EngineError(ErrorKind::kTruncated, "local header outside the archive");
  }
  // The name and extra field usually take about as much room as in the central header.
  uint64_t guess = std::min<uint64_t>(kLocalSize + e.raw_name.size() + kLocalExtraGuess,
                                      n - e.local_offset);
  ByteSpan h = Fetch(e.local_offset, static_cast<size_t>(guess), header_buf_);
  if (LoadU32(h.data) != kLocalSig) throw EngineError(ErrorKind::kBadArchive, "bad local header signature");
  ByteReader r(h.data, kLocalSize);
  r.Skip(4 + 2);  // signature, version needed
  LocalHeader l;
  l.flags = r.U16();
  l.method = r.U16();
  r.Skip(2 + 2 + 4);  // time, date, CRC
  uint32_t comp32 = r.U32();
  uint32_t size32 = r.U32();
  uint64_t name_len = r.U16();
  uint64_t extra_len = r.U16();
  uint64_t header = kLocalSize + name_len + extra_len;
  if (header > h.size) {
    if (header > n - e.local_offset) {
      throw EngineError(ErrorKind::kTruncated, "local header runs past the archive");
    }
    h = Fetch(e.local_offset, static_cast<size_t>(header), header_buf_);
  }
  l.name = ByteSpan{h.data + kLocalSize, static_cast<size_t>(name_len)};
  LocalSizes(ByteSpan{h.data + kLocalSize + name_len, static_cast<size_t>(extra_len)}, comp32,
             size32, l);
  uint64_t data = e.local_offset + header;
  // The data must end before the central directory (or the end of a memory archive).
  uint64_t limit = cd_start_ > e.local_offset ? cd_start_ : n;
  if (data > limit || e.comp_size > limit - data) {
    throw EngineError(ErrorKind::kTruncated, "entry data runs past the archive");
  }
  return EntryLocation{data, e.comp_size, Disagreement(l, e)};
}

RangeSource::RangeSource(const Archive &archive, uint64_t offset, uint64_t size)
    : archive_(archive), pos_(offset), left_(size) {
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
    uint8_t *buf = archive_.ReadBuffer(n);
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
