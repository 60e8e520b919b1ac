// The archive as the engine reads it: the bytes (a file read at offsets, or the caller's memory
// block), the end record, and the central directory turned into entries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "decoder.h"

namespace unzeng {

// One central-directory entry, with what the engine derived from it.
struct Entry {
  uint32_t index = 0;        // position in the central directory
  std::string name;          // UTF-8, as stored apart from the code-page conversion
  std::string raw_name;      // the name's bytes as stored in the central header
  uint16_t flags = 0;
  uint16_t method = 0;       // the real method (AES entries: the method inside the extra)
  uint16_t stored_method = 0;  // the method field as stored (99 for AES entries)
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint64_t comp_size = 0;
  uint64_t size = 0;          // declared uncompressed size
  uint64_t local_offset = 0;  // corrected for a prefix whose offsets were not adjusted
  uint32_t disk = 0;          // the disk of the local header (joined sets: always the one file)
  // Null, or why the central header cannot be used (a zip64 extra without its marked fields):
  // the entry is skipped, the others are read.
  const char *defect = nullptr;
  uint8_t host = 0;
  uint8_t made_by_version = 0;  // the low byte of "version made by": the format version x 10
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

// Where an entry's stored bytes lie, as its local header places them.
struct EntryLocation {
  uint64_t data = 0;  // archive offset of the compressed (or encrypted) data
  uint64_t size = 0;  // its length: the central directory's compressed size
  // Null when the local header agrees with the central one; else what differs ("name",
  // "method", "sizes"): the entry must not be extracted.
  const char *disagreement = nullptr;
};

class Archive {
 public:
  // Opens the regular file at path for reading at offsets; anything else (a pipe, a device, a
  // directory) is refused at once, without waiting on it. Throws EngineError(kBadArchive).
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
  // The archive's length when it was opened.
  uint64_t size() const { return size_; }
  uint64_t directory_start() const { return cd_start_; }
  bool in_memory() const { return in_memory_; }

  // Reads the entry's local header: where its data lies, checked against the archive's size
  // and the start of the central directory, and whether the header agrees with the central
  // one. Throws EngineError on a bad or missing local header.
  EntryLocation Locate(const Entry &e) const { return Locate(e, header_buf_); }
  // The same, reading into buf: several threads may locate entries at once, each with a
  // buffer of its own (a file archive; the memory one is read in place).
  EntryLocation Locate(const Entry &e, std::vector<uint8_t> &buf) const;

  // Copies n bytes at offset into out. Throws EngineError(kTruncated) when the archive ends
  // first (a file that shrank while it was read), kBadArchive when the file cannot be read.
  void ReadAt(uint64_t offset, uint8_t *out, size_t n) const;
  // The n bytes at offset: a view into a memory archive, else read into buf. Throws as ReadAt.
  ByteSpan Fetch(uint64_t offset, size_t n, std::vector<uint8_t> &buf) const;
  // A view of n bytes at offset of a memory archive (the caller checked the range).
  ByteSpan View(uint64_t offset, size_t n) const { return ByteSpan{memory_.data + offset, n}; }
  // The read buffer that the one source reading at a time fills: at least n bytes, kept across
  // entries so that small entries cost no allocation.
  uint8_t *ReadBuffer(size_t n) const;

 private:
  // ReadAt on the file itself, the offset and size already checked.
  void ReadFileAt(uint64_t offset, uint8_t *out, size_t n) const;
  Archive() = default;
  void FindEnd(uint64_t &count, uint64_t &cd_size, uint64_t &cd_offset, uint64_t &end_pos);
  void ReadEntry(ByteReader &r, Entry &e);
  void ReadExtra(ByteSpan extra, Entry &e, bool size_mark, bool comp_mark, bool offset_mark,
                 bool disk_mark, ByteSpan raw_name, std::string &unicode_name);

  bool in_memory_ = false;
  ByteSpan memory_;  // a memory archive's bytes
#ifdef _WIN32
  void *file_ = nullptr;  // the file's handle
#else
  int fd_ = -1;
#endif
  uint64_t size_ = 0;
  uint64_t cd_start_ = 0;
  uint64_t delta_ = 0;  // prefix length added to every stored offset
  std::vector<Entry> entries_;
  mutable std::vector<uint8_t> header_buf_;
  mutable std::unique_ptr<uint8_t[]> read_buf_;
  mutable size_t read_cap_ = 0;
};

// An entry's stored bytes, handed out in order: views into a memory archive; from a file,
// read into the archive's bounded read buffer, in one read when the entry is small enough to be
// decoded whole (Whole()), else step by step.
class RangeSource : public Source {
 public:
  // own_buffer: a buffer of the caller's to read into instead of the archive's one (a thread
  // that reads beside others).
  RangeSource(const Archive &archive, uint64_t offset, uint64_t size, std::vector<uint8_t> *own_buffer = nullptr);
  ByteSpan Next(size_t max) override;
  bool Whole() const override { return whole_; }

 private:
  const Archive &archive_;
  std::vector<uint8_t> *own_buffer_;
  uint64_t pos_;     // archive offset of the next byte to read
  uint64_t left_;    // bytes of the range not yet read
  ByteSpan ready_;   // read and not yet handed out
  bool whole_;
};

}  // namespace unzeng
