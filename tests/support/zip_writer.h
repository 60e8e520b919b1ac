// The tests' zip writer: archives with the records exactly as a case needs them, well formed or
// not (sizes, CRCs, offsets and local headers that disagree with the directory, bytes in front
// and behind), for the engine's suites and the archive reader's alike.
#ifndef QV_TESTS_SUPPORT_ZIP_WRITER_H
#define QV_TESTS_SUPPORT_ZIP_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testzip {

// One entry. The bytes of data go into the archive as given, whatever the method says. The
// fields a case sets most come first, in the order a designated initializer names them.
struct Entry {
  std::string name;
  std::string data;
  std::uint8_t host = 3;         // version made by, high byte
  std::uint8_t version = 20;     // version made by, low byte
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::string comment;
  std::string extra;
  bool descriptor = false;       // sizes 0 in the local header, a 16-byte descriptor follows
  // The local header where it is to say otherwise than the central one.
  std::optional<std::string> local_name;
  std::optional<std::string> local_extra;  // unset: extra
  std::int32_t local_method = -1;          // -1: method
  std::int64_t local_comp = -1;            // -1: data's size
  std::int64_t local_size = -1;            // -1: the declared size
  std::int64_t local_crc = -1;             // -1: the CRC
  std::string plain;             // the uncompressed content (for CRC and size); empty: data when
                                 // stored, nothing otherwise
  std::uint32_t external = 0100644u << 16;
  std::uint32_t dos_time = 0x56216000u;  // date << 16 | time: 2023-01-01 12:00
  std::optional<std::uint32_t> crc;  // unset: the CRC of plain
  std::uint64_t size = UINT64_MAX;   // declared size; UINT64_MAX: plain's size
  std::int64_t offset_override = -1;  // set: no local record, the directory points here
};

struct Archive {
  std::vector<Entry> entries;
  std::string comment;
  std::string prefix;             // bytes in front, e.g. a self-extractor program
  bool offsets_corrected = true;  // stored offsets count the prefix
  std::string trailer;            // bytes after the end record and its comment
  bool span_marker = false;       // start with the spanning marker
};

// Where the records of a written archive lie, for byte surgery.
struct Layout {
  std::vector<std::size_t> local;    // offset of each local header
  std::vector<std::size_t> central;  // offset of each central header
  std::size_t central_start = 0;
  std::size_t end_record = 0;
};

std::string Build(const Archive &archive, Layout *layout = nullptr);
// An archive of these entries and nothing else.
std::string Build(const std::vector<Entry> &entries);
std::uint32_t Crc32(const std::string &data);

}  // namespace testzip

#endif  // QV_TESTS_SUPPORT_ZIP_WRITER_H
