// Constants of the zip file format as this system reads and writes it: record signatures, fixed
// record sizes, the offsets of the fields it touches and the flag bits it tests. All multi-byte
// values in a zip file are little-endian.
#ifndef QV_ZIP_ARCHIVE_ZIP_FORMAT_H
#define QV_ZIP_ARCHIVE_ZIP_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace qv::zip::format {

// --- End-of-central-directory record: 22 bytes, then the archive comment. -------------------
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kEndThisDisk = 4;          // u16 number of this disk
inline constexpr std::size_t kEndCentralDisk = 6;       // u16 disk where the directory starts
inline constexpr std::size_t kEndEntriesThisDisk = 8;   // u16 directory entries on this disk
inline constexpr std::size_t kEndTotalEntries = 10;     // u16 total directory entries
inline constexpr std::size_t kEndCentralSize = 12;      // u32 size of the central directory
inline constexpr std::size_t kEndCentralOffset = 16;    // u32 offset of the directory on its disk
inline constexpr std::size_t kEndCommentLength = 20;    // u16 archive comment length
// The longest comment a 16-bit length can give.
inline constexpr std::size_t kMaxCommentLength = 65535;
// The end-record search reads at most this much from the end of a file.
inline constexpr std::size_t kEndSearchSpan = kMaxCommentLength + kEndRecordSize;

// --- Zip64 end records, written before the end record when its fields overflow: a locator
// of 20 bytes right before the end record, and before it the 56-byte zip64 record. ---------
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64ThisDisk = 16;       // u32
inline constexpr std::size_t kZip64CentralDisk = 20;    // u32
inline constexpr std::size_t kZip64TotalEntries = 32;   // u64
inline constexpr std::size_t kZip64CentralSize = 40;    // u64
inline constexpr std::size_t kZip64CentralOffset = 48;  // u64
// The record's u64 at offset 4 counts its bytes after the first 12: 44 for the fixed fields,
// more with an extensible data sector behind them.
inline constexpr std::size_t kZip64RecordSizeField = 4;
inline constexpr std::size_t kZip64RecordLead = 12;
inline constexpr std::size_t kZip64LocatorDisk = 4;        // u32 part holding the zip64 record
inline constexpr std::size_t kZip64LocatorOffset = 8;      // u64 its offset on that part
inline constexpr std::size_t kZip64LocatorTotalDisks = 16; // u32
// An end-record field with all bits set means "see the zip64 record".
inline constexpr std::uint16_t kOverflow16 = 0xFFFF;
inline constexpr std::uint32_t kOverflow32 = 0xFFFFFFFF;

// --- Spanning marker: first four bytes of the first part of a multi-part archive, followed
// by a local header signature. The same value signs a data descriptor. ---------------------
inline constexpr std::uint32_t kSpanningMarker = 0x08074B50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
// Signature, CRC-32, compressed size, uncompressed size.
inline constexpr std::size_t kDataDescriptorSize = 16;

// --- Central directory file header: 46 bytes, then name, extra field, comment. --------------
inline constexpr std::uint32_t kCentralSignature = 0x02014B50;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kCentralMadeBySpec = 4;      // u8 specification version x 10
inline constexpr std::size_t kCentralMadeByHost = 5;      // u8 host system code
inline constexpr std::size_t kCentralVersionNeeded = 6;   // u16 version needed to extract
inline constexpr std::size_t kCentralFlags = 8;           // u16 general purpose flags
inline constexpr std::size_t kCentralCrc = 16;            // u32 CRC-32
inline constexpr std::size_t kCentralPackedSize = 20;     // u32 compressed size
inline constexpr std::size_t kCentralUnpackedSize = 24;   // u32 uncompressed size
inline constexpr std::size_t kCentralNameLength = 28;     // u16
inline constexpr std::size_t kCentralExtraLength = 30;    // u16
inline constexpr std::size_t kCentralCommentLength = 32;  // u16
inline constexpr std::size_t kCentralStartDisk = 34;      // u16 disk where the entry's data starts
inline constexpr std::size_t kCentralLocalOffset = 42;    // u32 local header offset
// Bytes 4 to 45 of the header are copied as one block into a directory entry.
inline constexpr std::size_t kCentralCopyOffset = 4;
inline constexpr std::size_t kCentralCopySize = 42;

// --- Local file header: 30 bytes, then name and extra field, then the compressed data. ------
inline constexpr std::uint32_t kLocalSignature = 0x04034B50;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kLocalFlags = 6;          // u16 general purpose flags
inline constexpr std::size_t kLocalPackedSize = 18;    // u32 compressed size (0: see directory)
inline constexpr std::size_t kLocalUnpackedSize = 22;  // u32 uncompressed size
inline constexpr std::size_t kLocalNameLength = 26;    // u16
inline constexpr std::size_t kLocalExtraLength = 28;   // u16

// --- General purpose flag bits. ----------------------------------------------------------------
inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
// Sizes and CRC follow the data in a data descriptor.
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
// Name and comment are UTF-8.
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// --- Host system codes of "version made by" that name conversion looks at. ----------------
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostOs2Hpfs = 6;
inline constexpr std::uint8_t kHostNtfs = 11;
// Specification version 5.0, as stored (version x 10).
inline constexpr std::uint8_t kSpecVersion50 = 50;
// The host pair assumed when no header names one: MS-DOS, version 2.0.
inline constexpr std::uint8_t kDefaultSpecVersion = 20;

// --- Volume labels of spanned disks: this text, then the three-digit part number. ----------
inline constexpr char kSpanVolumePrefix[] = "PKBACK# ";

}  // namespace qv::zip::format

#endif  // QV_ZIP_ARCHIVE_ZIP_FORMAT_H
