// Decoding of the end record and the pure parts of its search.
#include "zip/archive/end_record.h"

#include <algorithm>

#include "zip/archive/byte_cursor.h"

namespace qv::zip {

namespace {
// Filler bytes below '/' (zeros, blanks, line ends) are what transfer programs pad files with;
// they are accepted behind an archive when there are few of them.
constexpr std::uint8_t kFillerLimit = 0x2F;
constexpr std::uint32_t kSilentTrailerLimit = 512;
}  // namespace

EndRecord EndRecord::Decode(std::span<const std::uint8_t> bytes) {
  ByteCursor c(bytes.first(format::kEndRecordSize));
  EndRecord r;
  std::copy_n(bytes.begin(), format::kEndRecordSize, r.Raw.begin());
  r.ThisDisk = c.U16At(format::kEndThisDisk);
  r.CentralDisk = c.U16At(format::kEndCentralDisk);
  r.EntriesThisDisk = c.U16At(format::kEndEntriesThisDisk);
  r.TotalEntries = c.U16At(format::kEndTotalEntries);
  r.CentralSize = c.U32At(format::kEndCentralSize);
  r.CentralOffset = c.U32At(format::kEndCentralOffset);
  r.CommentLength = c.U16At(format::kEndCommentLength);
  return r;
}

void EndRecord::Encode() {
  BytePatcher p(Raw);
  p.U16At(format::kEndThisDisk, ThisDisk);
  p.U16At(format::kEndCentralDisk, CentralDisk);
  p.U16At(format::kEndEntriesThisDisk, EntriesThisDisk);
  p.U16At(format::kEndTotalEntries, static_cast<std::uint16_t>(TotalEntries));
  p.U32At(format::kEndCentralSize, static_cast<std::uint32_t>(CentralSize));
  p.U32At(format::kEndCentralOffset, static_cast<std::uint32_t>(CentralOffset));
  p.U16At(format::kEndCommentLength, CommentLength);
}

bool EndRecord::Overflowed() const {
  return ThisDisk == format::kOverflow16 || CentralDisk == format::kOverflow16 ||
         EntriesThisDisk == format::kOverflow16 || TotalEntries == format::kOverflow16 ||
         CentralSize == format::kOverflow32 || CentralOffset == format::kOverflow32;
}

bool EndRecord::ApplyZip64(std::span<const std::uint8_t> bytes, std::uint64_t position,
                           std::uint64_t end_position) {
  if (bytes.size() < format::kZip64EndSize || end_position < format::kZip64LocatorSize) return false;
  ByteCursor c(bytes.first(format::kZip64EndSize));
  if (c.U32At(0) != format::kZip64EndSignature) return false;
  const std::uint64_t locator = end_position - format::kZip64LocatorSize;
  // The record, its extensible data included, ends at or before the locator.
  if (position > locator) return false;
  std::uint64_t room = locator - position;
  std::uint64_t size_field = c.U64At(format::kZip64RecordSizeField);
  if (room < format::kZip64EndSize || size_field < format::kZip64EndSize - format::kZip64RecordLead ||
      size_field > room - format::kZip64RecordLead)
    return false;
  std::uint64_t this_disk = c.U32At(format::kZip64ThisDisk);
  std::uint64_t central_disk = c.U32At(format::kZip64CentralDisk);
  std::uint64_t total = c.U64At(format::kZip64TotalEntries);
  std::uint64_t size = c.U64At(format::kZip64CentralSize);
  std::uint64_t offset = c.U64At(format::kZip64CentralOffset);
  // Parts are numbered in 16 bits here; the directory starts on this part or an earlier one;
  // every header takes 46 bytes.
  if (this_disk > format::kOverflow16 || central_disk > this_disk ||
      total > size / format::kCentralHeaderSize)
    return false;
  // A directory on this part stands before the record, at its stated offset or (behind a
  // prefix whose offsets were not corrected) later.
  if (central_disk == this_disk && (size > position || offset > position - size)) return false;
  ThisDisk = static_cast<std::uint16_t>(this_disk);
  CentralDisk = static_cast<std::uint16_t>(central_disk);
  TotalEntries = total;
  CentralSize = size;
  CentralOffset = offset;
  Zip64Bytes = end_position - position;
  return true;
}

std::optional<Zip64Locator> DecodeZip64Locator(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < format::kZip64LocatorSize) return std::nullopt;
  ByteCursor c(bytes.first(format::kZip64LocatorSize));
  if (c.U32At(0) != format::kZip64LocatorSignature) return std::nullopt;
  Zip64Locator l;
  l.RecordDisk = c.U32At(format::kZip64LocatorDisk);
  l.RecordOffset = c.U64At(format::kZip64LocatorOffset);
  l.TotalDisks = c.U32At(format::kZip64LocatorTotalDisks);
  return l;
}

bool HasEndSignatureAt(std::span<const std::uint8_t> bytes, std::size_t i) {
  if (i > bytes.size() || bytes.size() - i < 4) return false;
  return ByteCursor(bytes).U32At(i) == format::kEndRecordSignature;
}

std::optional<std::size_t> ScanBackForEndRecord(std::span<const std::uint8_t> tail) {
  if (tail.size() < format::kEndRecordSize + 1) return std::nullopt;
  // A record needs 22 bytes, so positions past size - 22 cannot hold one; size - 22 itself was
  // the first read's test.
  for (std::size_t i = tail.size() - format::kEndRecordSize; i-- > 0;) {
    if (HasEndSignatureAt(tail, i)) return i;
  }
  return std::nullopt;
}

bool TrailingDataWarns(std::uint64_t physical, std::uint64_t logical,
                       std::span<const std::uint8_t> trailer) {
  if (physical - logical >= kSilentTrailerLimit) return true;
  return std::any_of(trailer.begin(), trailer.end(),
                     [](std::uint8_t b) { return b >= kFillerLimit; });
}

}  // namespace qv::zip
