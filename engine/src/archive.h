// The archive as the engine reads it: the bytes (a mapped file or the caller's memory block),
// the end record, and the central directory turned into entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"

namespace unzeng {

// One central-directory entry, with what the engine derived from it.
struct Entry {
  uint32_t index = 0;        // position in the central directory
  std::string name;          // UTF-8, as stored apart from the code-page conversion
  uint16_t flags = 0;
  uint16_t method = 0;       // the real method (AES entries: the method inside the extra)
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint64_t comp_size = 0;
  uint64_t size = 0;          // declared uncompressed size
  uint64_t local_offset = 0;  // corrected for a prefix whose offsets were not adjusted
  uint8_t host = 0;
  uint32_t external_attrs = 0;
  std::optional<int64_t> mtime;  // Unix seconds from an extended-timestamp or NTFS extra
  uint32_t mtime_nsec = 0;
  // WinZip AES: strength 1, 2, 3 for 128, 192, 256 bits; 0 when not AES.
  uint8_t aes_strength = 0;
  uint16_t aes_vendor = 0;

  bool Encrypted() const { return (flags & 1u) != 0; }
  bool IsDirectory() const;
  bool IsSymlink() const;
  // Unix permission bits without set-id bits, or -1 when the entry carries none.
  int UnixPermissions() const;
};

class Archive {
 public:
  // Maps the file at path; throws EngineError(kBadArchive) when it cannot be read.
  static Archive FromFile(const char *path);
  // Uses the caller's bytes, which must outlive the archive.
  static Archive FromMemory(const void *data, size_t size);

  Archive(Archive &&other) noexcept;
  Archive &operator=(Archive &&) = delete;
  ~Archive();

  // Finds the end record and reads every central header. Throws EngineError on a damaged
  // archive (kBadArchive or kTruncated).
  void ReadDirectory();

  const std::vector<Entry> &entries() const { return entries_; }
  ByteSpan bytes() const { return bytes_; }
  uint64_t directory_start() const { return cd_start_; }

  // The entry's compressed data after its local header: checked against the archive's size and
  // the start of the central directory. Throws EngineError on a bad local header.
  ByteSpan EntryData(const Entry &e) const;
  // The first archive offset past the entry's data (as EntryData computes it).
  uint64_t EntryEnd(const Entry &e) const;
  // Lets the mapped pages before p go from this process's memory (they stay in the page
  // cache): memory stays flat however large the archive is. Nothing for memory archives.
  void Release(const uint8_t *p) const;
  // Lets every mapped page go (after a scan over all local headers); reading goes on as before.
  void ReleaseAll() const;

 private:
  Archive() = default;
  void FindEnd(uint64_t &count, uint64_t &cd_size, uint64_t &cd_offset, uint64_t &end_pos);
  void ReadEntry(ByteReader &r, Entry &e);
  void ReadExtra(ByteSpan extra, Entry &e, bool size_mark, bool comp_mark, bool offset_mark,
                 ByteSpan raw_name, std::string &unicode_name);

  ByteSpan bytes_;
  void *map_ = nullptr;
  size_t map_size_ = 0;
  mutable size_t released_ = 0;  // mapped bytes already given back
  uint64_t cd_start_ = 0;
  uint64_t delta_ = 0;  // prefix length added to every stored offset
  std::vector<Entry> entries_;
};

}  // namespace unzeng
