// The zip64 extended-information extra field (tag 0x0001). A central or local header whose
// 32-bit size or offset field, or 16-bit disk field, holds the mark (all bits set) keeps the
// real value here; only the marked fields are present, in a fixed order: uncompressed size,
// compressed size, local header offset (8 bytes each), then the disk number (4 bytes).
#ifndef QV_ZIP_ARCHIVE_ZIP64_EXTRA_H
#define QV_ZIP_ARCHIVE_ZIP64_EXTRA_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::zip {

inline constexpr std::uint16_t kExtraZip64Tag = 0x0001;

// Calls visit(tag, body) for each block of an extra field (a 16-bit tag and a 16-bit length,
// then the body), front to back, until visit returns false. A block that runs past the extra
// ends the walk without a call.
template <typename Visit>
void ForEachExtraBlock(std::span<const std::uint8_t> extra, Visit visit) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    std::uint16_t tag = static_cast<std::uint16_t>(extra[at] | extra[at + 1] << 8);
    std::size_t length = static_cast<std::size_t>(extra[at + 2] | extra[at + 3] << 8);
    at += 4;
    if (length > extra.size() - at) return;
    if (!visit(tag, extra.subspan(at, length))) return;
    at += length;
  }
}

// A header's wide values. In: the header's own values; out: the marked ones replaced.
struct Zip64Values {
  std::uint64_t UnpackedSize = 0;
  std::uint64_t PackedSize = 0;
  std::uint64_t LocalHeaderOffset = 0;
  std::uint32_t StartDisk = 0;
};

// Which of a header's fields hold the mark and are to be read from the extra.
struct Zip64Marks {
  bool UnpackedSize = false;
  bool PackedSize = false;
  bool LocalHeaderOffset = false;
  bool StartDisk = false;

  bool Any() const { return UnpackedSize || PackedSize || LocalHeaderOffset || StartDisk; }
};

enum class Zip64ExtraResult {
  kNotNeeded,  // nothing marked
  kApplied,    // every marked field read from the extra
  kMissing,    // fields are marked but the extra field holds no zip64 block
  kShort,      // the zip64 block is shorter than the marked fields
};

// Reads the marked fields from the first zip64 block of extra into values. The blocks are
// walked by their own lengths; a block that runs past the extra ends the walk. On kMissing or
// kShort values are left as they were.
Zip64ExtraResult ReadZip64Extra(std::span<const std::uint8_t> extra, Zip64Marks marks,
                                Zip64Values &values);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_ZIP64_EXTRA_H
