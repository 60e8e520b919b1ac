// Reads the end record (with zip64 and self-extractor prefixes) and the central directory.
#include "archive.h"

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
  r.Skip(4);  // signature
  const uint16_t this_disk = r.U16();
  r.Skip(2);  // directory disk
  r.U16();    // entries on this disk
  count = r.U16();
  cd_size = r.U32();
  cd_offset = r.U32();
  end_pos = pos;
  // Zip64: a locator right before the end record points at the zip64 end record. The tail
  // holds the locator's place (base is at least its size below the lowest end record).
  if (pos >= base + kZip64LocatorSize &&
      LoadU32(tail + (pos - base) - kZip64LocatorSize) == kZip64LocatorSig) {
    ByteReader loc(tail + (pos - base) - kZip64LocatorSize, kZip64LocatorSize);
    loc.Skip(4);
    const uint32_t record_disk = loc.U32();
    const uint64_t z64 = loc.U64();
    // The record stands where the locator says, or, behind a prefix whose offsets were not
    // corrected, right before the locator: that place counts only when it lies after the
    // stated one (everything moved by the same prefix), and only for a record of the fixed
    // size. Either way the record, its extensible data included, ends before the locator: one
    // the locator places over itself, the end record or its comment is no record of this
    // archive. A record on another part is not read. The directory reader of the zip
    // component takes the same record, so both read the same directory.
    const uint64_t locator = pos - kZip64LocatorSize;
    const uint64_t adjacent = locator >= kZip64EndSize ? locator - kZip64EndSize : UINT64_MAX;
    constexpr uint64_t kRecordLead = 12;  // signature and the size field
    std::vector<uint8_t> rec_buf;
    for (int attempt = 0; attempt < 2 && (this_disk == kZip64Mark16 || record_disk == this_disk); ++attempt) {
      const bool moved = attempt == 1;
      const uint64_t at = moved ? adjacent : z64;
      if (moved && (adjacent == UINT64_MAX || at <= z64)) break;
      if (at > locator || locator - at < kZip64EndSize) continue;
      ByteSpan rec = Fetch(at, kZip64EndSize, rec_buf);
      ByteReader z(rec);
      if (z.U32() != kZip64EndSig) continue;
      const uint64_t size_field = z.U64();
      if (size_field < kZip64EndSize - kRecordLead || size_field > locator - at - kRecordLead ||
          (moved && size_field != kZip64EndSize - kRecordLead)) {
        continue;
      }
      z.Skip(2 + 2);  // versions
      const uint32_t rec_disk = z.U32(), rec_cd_disk = z.U32();
      if (rec_disk > kZip64Mark16 || rec_cd_disk > rec_disk) continue;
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
  // A central header at the real place wins over one at the stored offset: the zip component's
  // directory reader reads the directory there, and both must read the same one.
  uint64_t actual = end_pos - cd_size;
  if (actual != cd_offset) {
    std::vector<uint8_t> sig;
    bool stored_ok = cd_offset <= size_ - 4 && cd_offset + cd_size <= end_pos;
    if (stored_ok) stored_ok = LoadU32(Fetch(cd_offset, 4, sig).data) == kCentralSig;
    if (stored_ok && cd_size >= 4) stored_ok = LoadU32(Fetch(actual, 4, sig).data) != kCentralSig;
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
  e.made_by_version = static_cast<uint8_t>(made_by & 0xFF);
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
  e.disk = disk;
  ReadExtra(extra, e, size == kZip64Mark32, comp == kZip64Mark32, offset == kZip64Mark32,
            disk == kZip64Mark16, raw_name, unicode_name);
  std::string_view raw(reinterpret_cast<const char *>(raw_name.data), raw_name.size);
  e.raw_name.assign(raw);
  e.name = unicode_name.empty() ? DecodeName(raw, e.flags, e.host, e.made_by_version) : std::move(unicode_name);
  if (e.local_offset > UINT64_MAX - delta_) {
    throw EngineError(ErrorKind::kBadArchive, "local header offset out of range");
  }
  e.local_offset += delta_;
}

void Archive::ReadExtra(ByteSpan extra, Entry &e, bool size_mark, bool comp_mark,
                        bool offset_mark, bool disk_mark, ByteSpan raw_name,
                        std::string &unicode_name) {
  ByteReader r(extra);
  while (r.Remaining() >= kExtraHeaderSize) {
    uint16_t tag = r.U16();
    uint16_t len = r.U16();
    if (!r.Has(len)) break;  // a damaged trailing block: ignore the rest, as common tools do
    ByteReader b(r.Bytes(len));
    switch (tag) {
      case kExtraZip64:
        // Only the fields whose 32-bit value was the mark are present, in this order. One that
        // is missing leaves the entry's place or size unknown: taking the next field or the
        // mark itself for it would read the wrong bytes.
        if (!b.Has((size_mark + comp_mark + offset_mark) * size_t{8} + disk_mark * size_t{4})) {
          e.defect = "zip64 extra field too short";
          break;
        }
        if (size_mark) e.size = b.U64();
        if (comp_mark) e.comp_size = b.U64();
        if (offset_mark) e.local_offset = b.U64();
        if (disk_mark) e.disk = b.U32();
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

}  // namespace unzeng
