#include "zip/archive/zip64_extra.h"

#include "zip/archive/byte_cursor.h"

namespace qv::zip {

Zip64ExtraResult ReadZip64Extra(std::span<const std::uint8_t> extra, Zip64Marks marks,
                                Zip64Values &values) {
  if (!marks.Any()) return Zip64ExtraResult::kNotNeeded;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    ByteCursor head(extra.subspan(at, 4));
    std::uint16_t tag = head.U16();
    std::size_t length = head.U16();
    at += 4;
    if (length > extra.size() - at) break;
    if (tag != kExtraZip64Tag) {
      at += length;
      continue;
    }
    std::size_t need = (marks.UnpackedSize ? 8 : 0) + (marks.PackedSize ? 8 : 0) +
                       (marks.LocalHeaderOffset ? 8 : 0) + (marks.StartDisk ? 4 : 0);
    if (length < need) return Zip64ExtraResult::kShort;
    ByteCursor c(extra.subspan(at, length));
    Zip64Values read = values;
    if (marks.UnpackedSize) read.UnpackedSize = c.U64();
    if (marks.PackedSize) read.PackedSize = c.U64();
    if (marks.LocalHeaderOffset) read.LocalHeaderOffset = c.U64();
    if (marks.StartDisk) read.StartDisk = c.U32();
    values = read;
    return Zip64ExtraResult::kApplied;
  }
  return Zip64ExtraResult::kMissing;
}

}  // namespace qv::zip
