// Reads the end record (with zip64 and self-extractor prefixes) and the central directory.
#include "archive.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "crc32.h"
#include "names.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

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
  // A read-only view of the whole file; the system pages it in as the reader moves on.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EngineError(ErrorKind::kBadArchive, "cannot open the archive");
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    throw EngineError(ErrorKind::kBadArchive, "the archive is not a regular file");
  }
  Archive a;
  if (size.QuadPart > 0) {
    if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
      CloseHandle(file);
      throw EngineError(ErrorKind::kBadArchive, "cannot map the archive");
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void *map = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping != nullptr) CloseHandle(mapping);  // the view keeps the mapping alive
    if (map == nullptr) {
      CloseHandle(file);
      throw EngineError(ErrorKind::kBadArchive, "cannot map the archive");
    }
    a.map_ = map;
    a.map_size_ = static_cast<size_t>(size.QuadPart);
    a.bytes_ = ByteSpan{static_cast<const uint8_t *>(map), a.map_size_};
  }
  CloseHandle(file);
  return a;
}

#else
Archive Archive::FromFile(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EngineError(ErrorKind::kBadArchive, "cannot open the archive");
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw EngineError(ErrorKind::kBadArchive, "the archive is not a regular file");
  }
  Archive a;
  if (st.st_size > 0) {
    void *map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      throw EngineError(ErrorKind::kBadArchive, "cannot map the archive");
    }
    madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    a.map_ = map;
    a.map_size_ = static_cast<size_t>(st.st_size);
    a.bytes_ = ByteSpan{static_cast<const uint8_t *>(map), a.map_size_};
  }
  close(fd);
  return a;
}

#endif

Archive Archive::FromMemory(const void *data, size_t size) {
  Archive a;
  a.bytes_ = ByteSpan{static_cast<const uint8_t *>(data), data ? size : 0};
  return a;
}

Archive::Archive(Archive &&o) noexcept
    : bytes_(o.bytes_), map_(o.map_), map_size_(o.map_size_), released_(o.released_),
      cd_start_(o.cd_start_),
      delta_(o.delta_), entries_(std::move(o.entries_)) {
  o.map_ = nullptr;
  o.map_size_ = 0;
}

Archive::~Archive() {
#ifdef _WIN32
  if (map_) UnmapViewOfFile(map_);
#else
  if (map_) munmap(map_, map_size_);
#endif
}

void Archive::FindEnd(uint64_t &count, uint64_t &cd_size, uint64_t &cd_offset,
                      uint64_t &end_pos) {
  const size_t n = bytes_.size;
  if (n < kEndSize) throw EngineError(ErrorKind::kBadArchive, "no end of central directory");
  // Search backwards through the last 64 KiB for an end record whose comment fits exactly or
  // within the file (some writers append junk after the comment).
  size_t lowest = n - kEndSize > kMaxCommentSize ? n - kEndSize - kMaxCommentSize : 0;
  size_t pos = n - kEndSize + 1;
  bool found = false;
  while (pos-- > lowest) {
    const uint8_t *p = bytes_.data + pos;
    if (LoadU32(p) != kEndSig) continue;
    size_t comment = static_cast<size_t>(p[20] | (p[21] << 8));
    if (pos + kEndSize + comment <= n) {
      found = true;
      break;
    }
  }
  if (!found) throw EngineError(ErrorKind::kBadArchive, "no end of central directory");
  ByteReader r(bytes_.data + pos, kEndSize);
  r.Skip(4 + 2 + 2);  // signature, this disk, directory disk
  r.U16();            // entries on this disk
  count = r.U16();
  cd_size = r.U32();
  cd_offset = r.U32();
  end_pos = pos;
  // Zip64: a locator right before the end record points at the zip64 end record.
  if (pos >= kZip64LocatorSize && LoadU32(bytes_.data + pos - kZip64LocatorSize) ==
                                      kZip64LocatorSig) {
    ByteReader loc(bytes_.data + pos - kZip64LocatorSize, kZip64LocatorSize);
    loc.Skip(4 + 4);
    uint64_t z64 = loc.U64();
    // The record usually sits right before the locator; a prefix moves it by the same delta
    // as everything else, so try the place where it must be first.
    uint64_t expected = pos - kZip64LocatorSize >= kZip64EndSize
                            ? pos - kZip64LocatorSize - kZip64EndSize
                            : UINT64_MAX;
    for (uint64_t at : {expected, z64}) {
      if (at == UINT64_MAX || at > n || n - at < kZip64EndSize) continue;
      if (LoadU32(bytes_.data + at) != kZip64EndSig) continue;
      ByteReader z(bytes_.data + at, kZip64EndSize);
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
    bool stored_ok = cd_offset <= bytes_.size - 4 && cd_offset + cd_size <= end_pos &&
                     LoadU32(bytes_.data + cd_offset) == kCentralSig;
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
  entries_.clear();
  entries_.reserve(static_cast<size_t>(count));
  ByteReader r(bytes_.data + cd_offset, static_cast<size_t>(cd_size));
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
constexpr size_t kReleaseStep = 4u << 20;
}  // namespace

void Archive::Release(const uint8_t *p) const {
#ifdef _WIN32
  // The system trims a file view's pages from the working set by itself.
  (void)p;
  return;
#else
  if (!map_ || p < bytes_.data || p > bytes_.data + bytes_.size) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t upto = static_cast<size_t>(p - bytes_.data) / page * page;
  // In steps of a few MiB: one call per chunk would cost more than it saves.
  if (upto < released_ + kReleaseStep) return;
  madvise(static_cast<uint8_t *>(map_) + released_, upto - released_, MADV_DONTNEED);
  released_ = upto;
#endif
}

void Archive::ReleaseAll() const {
  if (!map_) return;
  // Release has already let go of everything before released_.
#ifndef _WIN32
  if (released_ < map_size_) {
    madvise(static_cast<uint8_t *>(map_) + released_, map_size_ - released_, MADV_DONTNEED);
  }
#endif
  released_ = 0;
}

uint64_t Archive::EntryEnd(const Entry &e) const {
  ByteSpan d = EntryData(e);
  return static_cast<uint64_t>(d.data - bytes_.data) + d.size;
}

ByteSpan Archive::EntryData(const Entry &e) const {
  const uint64_t n = bytes_.size;
  if (e.local_offset > n || n - e.local_offset < kLocalSize) {
    throw EngineError(ErrorKind::kTruncated, "local header outside the archive");
  }
  const uint8_t *p = bytes_.data + e.local_offset;
  if (LoadU32(p) != kLocalSig) throw EngineError(ErrorKind::kBadArchive, "bad local header signature");
  ByteReader r(p, kLocalSize);
  r.Skip(26);
  uint64_t name_len = r.U16();
  uint64_t extra_len = r.U16();
  uint64_t data = e.local_offset + kLocalSize + name_len + extra_len;
  // The data must end before the central directory (or the end of a memory archive).
  uint64_t limit = cd_start_ > e.local_offset ? cd_start_ : n;
  if (data > limit || e.comp_size > limit - data) {
    throw EngineError(ErrorKind::kTruncated, "entry data runs past the archive");
  }
  return ByteSpan{bytes_.data + data, static_cast<size_t>(e.comp_size)};
}

}  // namespace unzeng
