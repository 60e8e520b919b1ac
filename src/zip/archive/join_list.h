// The bookkeeping of a join: one item per central header, holding the stored name, the entry's
// compressed size from the directory and where its local header lands in the joined file; and
// the header edits that turn a multi-part directory into a single-file one.
#ifndef QV_ZIP_ARCHIVE_JOIN_LIST_H
#define QV_ZIP_ARCHIVE_JOIN_LIST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zip/archive/end_record.h"

namespace qv::zip {

// One central entry of a set being joined. Sizes, offset and disk are the real ones: the zip64
// extra's where the header's fields hold the mark.
struct JoinEntry {
  static constexpr std::size_t kMaxName = 255;
  std::string StoredName;                // stored name as in the directory, first 255 bytes
  std::int64_t NewOffset = 0;            // local header position in the joined file
  std::uint64_t CentralPackedSize = 0;   // compressed size from the central header
  std::uint64_t CentralUnpackedSize = 0; // uncompressed size from the central header
  std::uint32_t CentralCrc = 0;          // CRC-32 from the central header
  std::uint32_t StartDisk = 0;           // where the directory says the local header is
  std::uint64_t LocalOffset = 0;
  bool Claimed = false;                  // a local header has been copied for this entry
};

// The items of a join, created all at once. Lookup by name is case-insensitive for A to Z and
// finds the first item with that name, as a front-to-back scan would, but through an index so
// that a join of n entries does not cost n squared comparisons.
//
// The items are made as they are filled, front to back, so that a count read from a damaged
// file reserves nothing before the headers that back it have been read.
class TMZipDataList {
 public:
  explicit TMZipDataList(std::size_t count) : count_(count) {}

  std::size_t Count() const { return count_; }
  // Nullptr when index is at or beyond Count() or not filled yet; the caller raises.
  JoinEntry *Item(std::size_t index) { return index < items_.size() ? &items_[index] : nullptr; }
  // Fills the next item (index must be the number filled so far, below Count()): its stored
  // name, cut to 255 bytes, and its directory size.
  // start_disk and local_offset: where the central header says its local header lies. Returns
  // the item, for the caller to add the other directory figures.
  JoinEntry &Fill(std::size_t index, std::string_view stored_name, std::uint64_t central_packed_size,
                  std::uint32_t start_disk = 0, std::uint64_t local_offset = 0);
  // Index of the first item whose StoredName equals name ignoring A-Z case, or -1. A name of
  // more than 255 bytes never matches: the items keep only 255.
  std::ptrdiff_t IndexOfName(std::string_view name) const;
  // The item a local header found on part disk at offset belongs to, marked as claimed, or -1.
  // An archive may hold several entries of one name: the item whose directory position is
  // that of the header is taken when its name matches (A-Z case ignored), else the first item
  // of that name not claimed yet; so each header has an item of its own and none is lost.
  std::ptrdiff_t ClaimLocal(std::string_view name, std::uint32_t disk, std::uint64_t offset);
  // Whether name is item index's name (A-Z case ignored; never for more than 255 bytes).
  bool NameMatches(std::size_t index, std::string_view name) const;

 private:
  static std::string Fold(std::string_view s);
  static bool SameFolded(std::string_view a, std::string_view b);
  struct Position {
    std::uint32_t disk;
    std::uint64_t offset;
    bool operator==(const Position &) const = default;
  };
  struct PositionHash {
    std::size_t operator()(const Position &p) const {
      return std::hash<std::uint64_t>{}(p.offset * 0x9E3779B97F4A7C15u ^ p.disk);
    }
  };
  struct NameSlots {
    std::size_t first;  // the first item of the name; the others follow through same_name_
    std::size_t next;   // items of the name before it are all claimed
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t count_;
  std::vector<JoinEntry> items_;
  std::vector<std::size_t> same_name_;  // item -> the next item of its name, or kNone
  // Folded name -> its items. Filled as items are named.
  std::unordered_map<std::string, NameSlots> index_;
  std::vector<std::size_t> last_of_name_;  // a name's first item -> its last one so far
  // Items before it in directory order are all claimed: where a header in file order is
  // looked for first.
  std::size_t in_order_ = 0;
  // Directory position of the local header -> the first item there; made the first time a
  // header is not where the next item says.
  std::unordered_map<Position, std::size_t, PositionHash> positions_;
  bool positions_made_ = false;
};

// Central header edits for the joined file: the local header offset (low 32 bits of offset)
// and the disk on which the entry starts (0). header holds the 46 fixed bytes.
void RebaseCentralHeader(std::span<std::uint8_t> header, std::int64_t offset);
// End record edits: both disk numbers 0, this disk's entries = the total, directory offset.
void RebaseEndRecord(EndRecord &record, std::uint32_t central_offset);

enum class CentralRebase {
  kDone,
  kShortZip64,  // the header marks more fields than its zip64 block holds
  kTooLong,     // the extra field with the offset added would pass 65535 bytes
};

// Moves one central header into the joined file, whose local header lies at offset: header
// holds its 46 fixed bytes, extra its extra field (both changed in place). An offset that fits
// the 32-bit field goes there and leaves the extra as it is, unless the header marked its
// offset or disk: then its zip64 block is rewritten without them. An offset that does not fit
// gets the mark and goes into the zip64 block (made when the header has none, in front of
// the other blocks), after the sizes the header marks, which keep their 64-bit values; the
// version needed then becomes at least 4.5. On a result other than kDone nothing is changed.
CentralRebase RebaseCentralEntry(std::span<std::uint8_t> header, std::vector<std::uint8_t> &extra,
                                 std::uint64_t offset);

// Whether an extra field holds a zip64 block (its blocks walked by their lengths).
bool HasZip64Block(std::span<const std::uint8_t> extra);

// The records that end a joined archive, in file order, without the archive comment: a zip64
// end record and its locator when zip64 is wanted or a figure needs it (65535 entries or
// more, a directory size or offset of 0xFFFFFFFF or more), then the end record from
// record.Raw with both disks 0 and the figures given, or their marks where they do not fit.
std::vector<std::uint8_t> JoinedEndRecords(const EndRecord &record, std::uint64_t central_size,
                                           std::uint64_t central_offset, bool zip64_wanted);

// The directory's figures of an entry whose data a descriptor follows, to tell its form by.
// A descriptor holds the CRC and the compressed and uncompressed sizes, 4 bytes each or the
// sizes 8 bytes each, with or without the signature in front: 12, 16, 20 or 24 bytes.
struct DescriptorFacts {
  std::uint32_t Crc = 0;
  std::uint64_t PackedSize = 0;
  std::uint64_t UnpackedSize = 0;
  bool WideFirst = false;  // 8-byte sizes preferred (the local header has a zip64 block)
};

// The length of the descriptor whose first bytes are read, or 0 while more bytes are needed
// to tell (complete: no more can come), or -1 when it matches no form. Every form whose bytes
// match what was read is a candidate; the one preferred (the sizes' preferred width first,
// the signature before none) decides. A result shorter than read means bytes were read past
// the descriptor.
int DescriptorLength(std::span<const std::uint8_t> read, bool complete, const DescriptorFacts &facts);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_JOIN_LIST_H
