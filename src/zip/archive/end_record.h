// The end-of-central-directory record: its decoded fields, the backward scan that finds it in
// the bytes read from a file's end, and the rule that decides when bytes behind it warn.
#ifndef QV_ZIP_ARCHIVE_END_RECORD_H
#define QV_ZIP_ARCHIVE_END_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zip/archive/zip_format.h"

namespace qv::zip {

// The 22-byte record as read, with its fields decoded. Raw keeps the bytes so that a join can
// patch and write them.
struct EndRecord {
  std::array<std::uint8_t, format::kEndRecordSize> Raw{};
  std::uint16_t ThisDisk = 0;         // number of this disk; above 0 on a multi-part archive
  std::uint16_t CentralDisk = 0;      // disk on which the central directory starts
  std::uint16_t EntriesThisDisk = 0;  // not used when reading
  std::uint64_t TotalEntries = 0;     // number of central headers (wider from a zip64 record)
  std::uint64_t CentralSize = 0;      // bytes of the central directory
  std::uint64_t CentralOffset = 0;    // offset of the directory on its disk, as stored
  std::uint16_t CommentLength = 0;    // bytes of the archive comment that follow
  // Bytes of zip64 records between the directory and this record; 0 without them.
  std::uint64_t Zip64Bytes = 0;

  // Decodes the first 22 bytes of bytes, which must hold at least that many.
  static EndRecord Decode(std::span<const std::uint8_t> bytes);
  // Re-encodes the decoded fields into Raw (the signature is kept).
  void Encode();
  // True when a field has overflowed and the figures are in a zip64 record.
  bool Overflowed() const;
  // Takes the figures from a zip64 end record. record holds its bytes from the signature on
  // (at least 56), position is where it stands in the file and end_position where this end
  // record stands; the locator takes the 20 bytes before end_position. False, with nothing
  // changed, when the record contradicts the file: no signature, a size field below 44 or
  // running into the locator, disk numbers out of range, more entries than its directory can
  // hold at 46 bytes a header, or (directory on this part) a directory that does not fit
  // before the record.
  bool ApplyZip64(std::span<const std::uint8_t> record, std::uint64_t position,
                  std::uint64_t end_position);
};

// The zip64 locator, the 20 bytes right before the end record: where the zip64 end record is.
struct Zip64Locator {
  std::uint32_t RecordDisk = 0;    // part holding the zip64 end record
  std::uint64_t RecordOffset = 0;  // its offset on that part
  std::uint32_t TotalDisks = 0;
};
// Decodes a locator from its 20 bytes; nothing when the signature is not there.
std::optional<Zip64Locator> DecodeZip64Locator(std::span<const std::uint8_t> bytes);

// True when the four bytes at offset i of bytes are the end record's signature.
bool HasEndSignatureAt(std::span<const std::uint8_t> bytes, std::size_t i);

// Looks for the signature in a buffer read from the end of a file, from position size - 23 down
// to 0: the last 22 bytes were tested on their own before. Returns the first match, or nothing.
std::optional<std::size_t> ScanBackForEndRecord(std::span<const std::uint8_t> tail);

// Whether the bytes behind an end record and its comment deserve the "garbage" warning. physical
// is the file's size, logical the end of the record and its stated comment; trailer holds the
// bytes from the comment's end to the file's end that were read (empty when the comment runs
// past the end). Up to 511 bytes of filler below '/' pass silently; anything else warns.
bool TrailingDataWarns(std::uint64_t physical, std::uint64_t logical,
                       std::span<const std::uint8_t> trailer);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_END_RECORD_H
