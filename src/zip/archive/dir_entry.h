// One entry of an archive's central directory as the worker keeps it. The first fifteen fields
// mirror bytes 4 to 45 of the central file header exactly, so a header fills them with one copy.
#ifndef QV_ZIP_ARCHIVE_DIR_ENTRY_H
#define QV_ZIP_ARCHIVE_DIR_ENTRY_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "zip/archive/byte_cursor.h"
#include "zip/archive/zip64_extra.h"
#include "zip/archive/zip_format.h"

namespace qv::zip {

// Fields 1 to 15 of a directory entry, in the header's order and widths, without gaps. Read
// the fields by value: they are packed, so references to them would be misaligned.
#pragma pack(push, 1)
struct ZipDirFixed {
  std::uint16_t VersionMadeBy;      // low byte spec version x 10, high byte host system code
  std::uint16_t VersionNeeded;      // version needed to extract
  std::uint16_t GeneralFlags;       // bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8
  std::uint16_t Method;             // compression method
  std::uint32_t ModTimeDate;        // MS-DOS time in the low 16 bits, date in the high 16
  std::uint32_t Crc32;              // CRC-32 of the uncompressed data
  std::uint32_t PackedSize;         // compressed size
  std::uint32_t UnpackedSize;       // uncompressed size
  std::uint16_t NameLength;         // bytes of the stored name
  std::uint16_t ExtraLength;        // bytes of the central extra field
  std::uint16_t CommentLength;      // bytes of the stored entry comment
  std::uint16_t StartDisk;          // part on which the entry's data starts
  std::uint16_t InternalAttrs;      // internal file attributes
  std::uint32_t ExternalAttrs;      // external file attributes
  std::uint32_t LocalHeaderOffset;  // as stored, not corrected for data in front of the archive
};
#pragma pack(pop)

static_assert(sizeof(ZipDirFixed) == format::kCentralCopySize,
              "the fixed fields must be exactly the 42 copied header bytes");
static_assert(offsetof(ZipDirFixed, GeneralFlags) ==
              format::kCentralFlags - format::kCentralCopyOffset);
static_assert(offsetof(ZipDirFixed, PackedSize) ==
              format::kCentralPackedSize - format::kCentralCopyOffset);
static_assert(offsetof(ZipDirFixed, NameLength) ==
              format::kCentralNameLength - format::kCentralCopyOffset);
static_assert(offsetof(ZipDirFixed, CommentLength) ==
              format::kCentralCommentLength - format::kCentralCopyOffset);
static_assert(offsetof(ZipDirFixed, StartDisk) ==
              format::kCentralStartDisk - format::kCentralCopyOffset);
static_assert(offsetof(ZipDirFixed, LocalHeaderOffset) ==
              format::kCentralLocalOffset - format::kCentralCopyOffset);

// A kept directory entry: the fixed fields plus the strings the record owns.
struct ZipDirEntry : ZipDirFixed {
  std::string EntryName;     // stored name after name conversion, "/" turned into "\"
  std::string EntryComment;  // stored comment after name conversion; empty when none
  bool IsEncrypted = false;  // bit 0 of GeneralFlags
  std::string ExtraField;    // the central extra field exactly as stored
  // The real sizes, local header offset and start disk: the fixed fields above, or their zip64
  // values where those hold the mark. The fixed fields keep the stored values.
  std::uint64_t PackedSize64 = 0;
  std::uint64_t UnpackedSize64 = 0;
  std::uint64_t LocalHeaderOffset64 = 0;
  std::uint32_t StartDisk64 = 0;

  ZipDirEntry() : ZipDirFixed{} {}
};

// Fills the wide fields of entry from its fixed fields and, where those hold the mark, from the
// zip64 block of its ExtraField. On kMissing or kShort the wide fields keep the stored values.
inline Zip64ExtraResult FillWideFields(ZipDirEntry &entry) {
  Zip64Values v;
  v.UnpackedSize = entry.UnpackedSize;
  v.PackedSize = entry.PackedSize;
  v.LocalHeaderOffset = entry.LocalHeaderOffset;
  v.StartDisk = entry.StartDisk;
  Zip64Marks marks;
  marks.UnpackedSize = entry.UnpackedSize == format::kOverflow32;
  marks.PackedSize = entry.PackedSize == format::kOverflow32;
  marks.LocalHeaderOffset = entry.LocalHeaderOffset == format::kOverflow32;
  marks.StartDisk = entry.StartDisk == format::kOverflow16;
  auto extra = std::span(reinterpret_cast<const std::uint8_t *>(entry.ExtraField.data()),
                         entry.ExtraField.size());
  Zip64ExtraResult result = ReadZip64Extra(extra, marks, v);
  entry.UnpackedSize64 = v.UnpackedSize;
  entry.PackedSize64 = v.PackedSize;
  entry.LocalHeaderOffset64 = v.LocalHeaderOffset;
  entry.StartDisk64 = v.StartDisk;
  return result;
}

// Fills the fixed fields from a whole 46-byte central header (signature included).
inline void CopyCentralFixed(std::span<const std::uint8_t> header, ZipDirFixed &out) {
  ByteCursor c(header);
  if (header.size() < format::kCentralHeaderSize) throw CursorOverrun();
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&out, header.data() + format::kCentralCopyOffset, format::kCentralCopySize);
  } else {
    c.Skip(format::kCentralCopyOffset);
    out.VersionMadeBy = c.U16();
    out.VersionNeeded = c.U16();
    out.GeneralFlags = c.U16();
    out.Method = c.U16();
    out.ModTimeDate = c.U32();
    out.Crc32 = c.U32();
    out.PackedSize = c.U32();
    out.UnpackedSize = c.U32();
    out.NameLength = c.U16();
    out.ExtraLength = c.U16();
    out.CommentLength = c.U16();
    out.StartDisk = c.U16();
    out.InternalAttrs = c.U16();
    out.ExternalAttrs = c.U32();
    out.LocalHeaderOffset = c.U32();
  }
}

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_DIR_ENTRY_H
