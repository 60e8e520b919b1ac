// Zip format constants the engine reads: record signatures, fixed sizes, flag bits, methods and
// extra-field tags. Every number used in parsing is named here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzeng::zipfmt {

// End of central directory: signature, then disk numbers, counts, size, offset, comment length.
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr size_t kEndSize = 22;
inline constexpr size_t kMaxCommentSize = 0xFFFF;
// Zip64 end locator (20 bytes) just before the end record, pointing at the zip64 end record.
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr size_t kZip64LocatorSize = 20;
// Zip64 end record: signature, 8-byte size of the rest, then versions, disks, counts, offsets.
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr size_t kZip64EndSize = 56;
// Central directory header, then name, extra field and comment.
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr size_t kCentralSize = 46;
// Local header, then name and extra field, then the data.
inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr size_t kLocalSize = 30;
// Optional data descriptor signature after the data (bit 3); sizes come from the directory.
inline constexpr uint32_t kDescriptorSig = 0x08074b50;

// 32-bit and 16-bit fields that mean "look in the zip64 extra field".
inline constexpr uint32_t kZip64Mark32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Mark16 = 0xFFFF;

// General-purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 1u << 0;
inline constexpr uint16_t kFlagDescriptor = 1u << 3;   // CRC and sizes follow the data
inline constexpr uint16_t kFlagPatched = 1u << 5;      // patched data: not supported
inline constexpr uint16_t kFlagStrongCrypt = 1u << 6;  // strong encryption: not supported
inline constexpr uint16_t kFlagUtf8 = 1u << 11;        // name and comment are UTF-8
inline constexpr uint16_t kFlagMaskedHeader = 1u << 13;  // central directory encryption

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodZstdOld = 20;  // the number early writers used for Zstandard
inline constexpr uint16_t kMethodXz = 95;
inline constexpr uint16_t kMethodAes = 99;      // WinZip AES; the real method is in its extra

// Host systems (high byte of "version made by").
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint8_t kHostOs2 = 6;
inline constexpr uint8_t kHostNtfs = 11;

// External attributes: MS-DOS attribute byte, Unix mode in the high 16 bits.
inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosDirectory = 0x10;
inline constexpr unsigned kUnixModeShift = 16;
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixTypeDir = 0040000;
inline constexpr uint32_t kUnixTypeLink = 0120000;
inline constexpr uint32_t kUnixTypeFile = 0100000;
inline constexpr uint32_t kUnixPermMask = 01777;  // permissions and sticky bit, no set-id bits

// Extra-field tags: a 2-byte tag and a 2-byte length precede each block.
inline constexpr size_t kExtraHeaderSize = 4;
inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraNtfs = 0x000a;      // 4 reserved, then tagged attributes
inline constexpr uint16_t kNtfsTimesTag = 0x0001;   // 24 bytes: mtime, atime, ctime FILETIMEs
inline constexpr size_t kNtfsTimesSize = 24;
inline constexpr uint16_t kExtraTimestamp = 0x5455;  // flags byte, then Unix times
inline constexpr uint8_t kTimestampHasMtime = 0x01;
inline constexpr uint16_t kExtraUnicodePath = 0x7075;  // version 1, CRC of the name, UTF-8 name
inline constexpr uint8_t kUnicodePathVersion = 1;
inline constexpr uint16_t kExtraAes = 0x9901;  // version, "AE", strength, real method
inline constexpr size_t kAesExtraSize = 7;
inline constexpr uint16_t kAesVendorAe1 = 1;   // AE-1: the CRC is stored and checked
inline constexpr uint16_t kAesVendorAe2 = 2;   // AE-2: CRC is 0; only the HMAC checks data
inline constexpr uint16_t kAesVendorId = 0x4541;  // "AE" little-endian

// Traditional PKWARE encryption: a 12-byte header precedes the data.
inline constexpr size_t kZipCryptoHeaderSize = 12;
// WinZip AES: salt, 2-byte verifier, data, 10-byte HMAC-SHA1 code.
inline constexpr size_t kAesVerifierSize = 2;
inline constexpr size_t kAesMacSize = 10;
inline constexpr unsigned kAesIterations = 1000;

// LZMA in zip: 2-byte version, 2-byte properties size, properties (5 bytes), raw stream.
inline constexpr size_t kLzmaHeaderSize = 4;
inline constexpr size_t kLzmaPropsSize = 5;
inline constexpr uint16_t kFlagLzmaEos = 1u << 1;  // stream ends with an end marker

// FILETIME ticks between 1601-01-01 and 1970-01-01, and ticks per second.
inline constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;
inline constexpr uint64_t kFiletimeTicksPerSecond = 10000000ull;

}  // namespace unzeng::zipfmt
