/*
 * Replaces a header's marked fields with their 64-bit or wider values by walking the extra field's
 * blocks and stopping at the first zip64 one.
 */
#include "zip/archive/zip64_extra.h"

#include "zip/archive/byte_cursor.h"

namespace qv::zip {

Zip64ExtraResult ReadZip64Extra(std::span<const std::uint8_t> extra, Zip64Marks marks,
                                Zip64Values &values) {
  if (!marks.Any()) return Zip64ExtraResult::kNotNeeded;
  Zip64ExtraResult result = Zip64ExtraResult::kMissing;
  ForEachExtraBlock(extra, [&](std::uint16_t tag, std::span<const std::uint8_t> body) {
    if (tag != kExtraZip64Tag) return true;
    // With UnpackedSize and LocalHeaderOffset marked, need is 16 and the offset is read from byte
    // 8, as unmarked fields take no space.
    std::size_t need = (marks.UnpackedSize ? 8 : 0) + (marks.PackedSize ? 8 : 0) +
                       (marks.LocalHeaderOffset ? 8 : 0) + (marks.StartDisk ? 4 : 0);
    // Checked before the first read, so a short block changes no value; surplus bytes are ignored.
    if (body.size() < need) {
      result = Zip64ExtraResult::kShort;
      return false;
    }
    ByteCursor c(body);
    if (marks.UnpackedSize) values.UnpackedSize = c.U64();
    if (marks.PackedSize) values.PackedSize = c.U64();
    if (marks.LocalHeaderOffset) values.LocalHeaderOffset = c.U64();
    if (marks.StartDisk) values.StartDisk = c.U32();
    result = Zip64ExtraResult::kApplied;
    return false;
  });
  return result;
}

}  // namespace qv::zip
