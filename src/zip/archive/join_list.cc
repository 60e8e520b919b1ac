// Join bookkeeping and the header edits of a join.
#include "zip/archive/join_list.h"

#include <algorithm>
#include <stdexcept>

#include "zip/archive/byte_cursor.h"
#include "zip/archive/zip64_extra.h"
#include "zip/archive/zip_format.h"

namespace qv::zip {

// Matches the local headers met while joining a split archive to the items of its central
// directory, and rewrites directory and end records for the joined file. Items are filled first,
// front to back, with index_, same_name_ and last_of_name_ growing beside items_; claims come
// after that, because the position map is built once, at the first claim that needs it. The free
// functions keep no state: they patch header bytes in place, rebuild extra fields and tell a
// descriptor's length from the bytes read so far. Names compare with ASCII letters folded, so Fold
// and SameFolded must agree.
std::string TMZipDataList::Fold(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool TMZipDataList::SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

JoinEntry &TMZipDataList::Fill(std::size_t index, std::string_view stored_name, std::uint64_t central_packed_size,
                               std::uint32_t start_disk, std::uint64_t local_offset) {
  // The parallel vectors are indexed by item number, so an item may only be appended at the next
  // index, and not beyond the count given at construction.
  if (index != items_.size() || index >= count_) throw std::out_of_range("join list filled out of order");
  JoinEntry &e = items_.emplace_back();
  // A longer name is stored cut, but the lookups refuse names over kMaxName, so such an item is
  // not found under its full name.
  e.StoredName = std::string(stored_name.substr(0, JoinEntry::kMaxName));
  e.CentralPackedSize = central_packed_size;
  e.StartDisk = start_disk;
  e.LocalOffset = local_offset;
  same_name_.push_back(kNone);
  last_of_name_.push_back(kNone);
  // Filled front to back, so each name's items are linked in directory order and an earlier
  // item of the same name comes first, as a scan from the front finds it.
  auto [it, inserted] = index_.try_emplace(Fold(e.StoredName), NameSlots{index, index});
  std::size_t first = it->second.first;
  // last_of_name_ is kept current only at the slot of a name's first item. Items 0, 3 and 5 of one
  // name give same_name_[0] = 3, same_name_[3] = 5 and last_of_name_[0] = 5, so appending needs no
  // walk along the chain.
  if (!inserted) same_name_[last_of_name_[first]] = index;
  last_of_name_[first] = index;
  return items_.back();
}

// Gives the first item of the name in directory order, claimed or not; -1 when there is none.
std::ptrdiff_t TMZipDataList::IndexOfName(std::string_view name) const {
  if (name.size() > JoinEntry::kMaxName) return -1;
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second.first);
}

bool TMZipDataList::NameMatches(std::size_t index, std::string_view name) const {
  return index < items_.size() && name.size() <= JoinEntry::kMaxName && SameFolded(name, items_[index].StoredName);
}

// Tries the next item in order, then the item at this position, then the first unclaimed item of
// this name. An item is claimed at most once, so entries sharing a name go to different items; -1
// means none is left.
std::ptrdiff_t TMZipDataList::ClaimLocal(std::string_view name, std::uint32_t disk, std::uint64_t offset) {
  if (name.size() > JoinEntry::kMaxName) return -1;
  auto claim = [this](std::size_t i) {
    items_[i].Claimed = true;
    return static_cast<std::ptrdiff_t>(i);
  };
  // Headers mostly come in directory order: the next unclaimed item, when it lies there.
  while (in_order_ < items_.size() && items_[in_order_].Claimed) ++in_order_;
  if (in_order_ < items_.size()) {
    const JoinEntry &e = items_[in_order_];
    if (e.StartDisk == disk && e.LocalOffset == offset && SameFolded(name, e.StoredName)) return claim(in_order_);
  }
  // Built only when a header comes out of order. Where two items give the same position,
  // try_emplace keeps the earlier one.
  if (!positions_made_) {
    for (std::size_t i = 0; i < items_.size(); ++i)
      positions_.try_emplace(Position{items_[i].StartDisk, items_[i].LocalOffset}, i);
    positions_made_ = true;
  }
  auto at = positions_.find(Position{disk, offset});
  // A position hit that is already claimed or has another name is not an error; the search goes on
  // by name.
  if (at != positions_.end() && !items_[at->second].Claimed && SameFolded(name, items_[at->second].StoredName))
    return claim(at->second);
  auto slots = index_.find(Fold(name));
  if (slots == index_.end()) return -1;
  // A reference, so the advance past claimed items is kept for later calls and the chain is walked
  // only once in all.
  std::size_t &next = slots->second.next;
  while (next != kNone && items_[next].Claimed) next = same_name_[next];
  if (next == kNone) return -1;
  return claim(next);
}

// The offset is cut to 32 bits, so RebaseCentralEntry comes here only with one below kOverflow32.
void RebaseCentralHeader(std::span<std::uint8_t> header, std::int64_t offset) {
  BytePatcher p(header.first(format::kCentralHeaderSize));
  p.U32At(format::kCentralLocalOffset, static_cast<std::uint32_t>(offset));
  p.U16At(format::kCentralStartDisk, 0);
}

void RebaseEndRecord(EndRecord &record, std::uint32_t central_offset) {
  record.ThisDisk = 0;
  record.CentralDisk = 0;
  record.EntriesThisDisk = record.TotalEntries;
  record.CentralOffset = central_offset;
  record.Encode();
}

namespace {

constexpr std::size_t kMaxExtra = 0xFFFF;
constexpr std::size_t kBlockHead = 4;  // tag and length of an extra block
constexpr std::uint16_t kZip64Version = 45;
// The fixed part of a zip64 end record counts 44 bytes after its first 12.
constexpr std::uint64_t kZip64RecordRest = format::kZip64EndSize - format::kZip64RecordLead;

// The low byte goes first, as zip fields are stored: 0x1234 becomes 0x34, 0x12.
void Append16(std::vector<std::uint8_t> &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Append64(std::vector<std::uint8_t> &out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool HasZip64Block(std::span<const std::uint8_t> extra) {
  bool found = false;
  ForEachExtraBlock(extra, [&](std::uint16_t tag, std::span<const std::uint8_t>) {
    // The walk has to end at the match, or the next block would set found back to false.
    found = tag == kExtraZip64Tag;
    return !found;
  });
  return found;
}

// On kShortZip64 and kTooLong both header and extra are left as they were; the patches come after
// the last check.
CentralRebase RebaseCentralEntry(std::span<std::uint8_t> header, std::vector<std::uint8_t> &extra,
                                 std::uint64_t offset) {
  ByteCursor c(header.first(format::kCentralHeaderSize));
  Zip64Marks had;
  had.UnpackedSize = c.U32At(format::kCentralUnpackedSize) == format::kOverflow32;
  had.PackedSize = c.U32At(format::kCentralPackedSize) == format::kOverflow32;
  had.LocalHeaderOffset = c.U32At(format::kCentralLocalOffset) == format::kOverflow32;
  had.StartDisk = c.U16At(format::kCentralStartDisk) == format::kOverflow16;
  // An offset equal to kOverflow32 counts as wide too, since that value in the header is the mark
  // itself.
  const bool wide = offset >= format::kOverflow32;
  // Marked sizes alone need no new block: the existing one holds neither offset nor disk, so it
  // stays valid.
  if (!wide && !had.LocalHeaderOffset && !had.StartDisk) {
    RebaseCentralHeader(header, static_cast<std::int64_t>(offset));
    return CentralRebase::kDone;
  }
  // Marked sizes without a zip64 block keep their stored value, as the reader takes them.
  Zip64Values v;
  v.UnpackedSize = c.U32At(format::kCentralUnpackedSize);
  v.PackedSize = c.U32At(format::kCentralPackedSize);
  if (ReadZip64Extra(extra, had, v) == Zip64ExtraResult::kShort) return CentralRebase::kShortZip64;
  std::vector<std::uint8_t> fields;
  // A zip64 block holds just the marked fields, in this fixed order. The disk number is left out
  // because the header will say 0. With packed size and offset marked and a new offset of 1000,
  // only the packed size remains: 8 bytes of fields.
  if (had.UnpackedSize) Append64(fields, v.UnpackedSize);
  if (had.PackedSize) Append64(fields, v.PackedSize);
  if (wide) Append64(fields, offset);
  std::vector<std::uint8_t> block;
  // With no fields left the block stays empty, and putting it in place of the old one removes
  // that.
  if (!fields.empty()) {
    Append16(block, kExtraZip64Tag);
    Append16(block, static_cast<std::uint16_t>(fields.size()));
    block.insert(block.end(), fields.begin(), fields.end());
  }
  // The header's zip64 block is replaced where it stands; a new one goes first, where a
  // reader walking the blocks finds it even behind a damaged last block.
  std::vector<std::uint8_t> out;
  bool placed = false;
  std::size_t at = 0;
  while (extra.size() - at >= kBlockHead) {
    ByteCursor head(std::span<const std::uint8_t>(extra).subspan(at, kBlockHead));
    std::uint16_t tag = head.U16();
    std::size_t length = head.U16();
    // A block claiming more bytes than remain ends the walk; it and what follows are copied
    // unchanged below.
    if (length > extra.size() - at - kBlockHead) break;
    if (tag == kExtraZip64Tag && !placed) {
      out.insert(out.end(), block.begin(), block.end());
      placed = true;
    } else {
      out.insert(out.end(), extra.begin() + static_cast<std::ptrdiff_t>(at),
                 extra.begin() + static_cast<std::ptrdiff_t>(at + kBlockHead + length));
    }
    at += kBlockHead + length;
  }
  out.insert(out.end(), extra.begin() + static_cast<std::ptrdiff_t>(at), extra.end());
  if (!placed) out.insert(out.begin(), block.begin(), block.end());
  // The header stores this length in 16 bits: 65530 bytes plus a new 12-byte block would not fit.
  if (out.size() > kMaxExtra) return CentralRebase::kTooLong;
  BytePatcher p(header.first(format::kCentralHeaderSize));
  p.U32At(format::kCentralLocalOffset, wide ? format::kOverflow32 : static_cast<std::uint32_t>(offset));
  p.U16At(format::kCentralStartDisk, 0);
  // Readers find the comment and the next header by this length, so it must follow the rebuilt
  // field.
  p.U16At(format::kCentralExtraLength, static_cast<std::uint16_t>(out.size()));
  if (wide && (c.U16At(format::kCentralVersionNeeded) & 0xFF) < kZip64Version)
    p.U16At(format::kCentralVersionNeeded, kZip64Version);
  extra = std::move(out);
  return CentralRebase::kDone;
}

// Returns the zip64 end record and its locator where needed, then the plain end record; the
// archive comment is left to the caller.
std::vector<std::uint8_t> JoinedEndRecords(const EndRecord &record, std::uint64_t central_size,
                                           std::uint64_t central_offset, bool zip64_wanted) {
  const std::uint64_t entries = record.TotalEntries;
  // The limits themselves count as overflow because they serve as marks: 65535 entries already
  // call for zip64.
  bool zip64 = zip64_wanted || entries >= format::kOverflow16 || central_size >= format::kOverflow32 ||
               central_offset >= format::kOverflow32;
  std::vector<std::uint8_t> out;
  if (zip64) {
    Append32(out, format::kZip64EndSignature);
    Append64(out, kZip64RecordRest);
    Append16(out, kZip64Version);  // made by
    Append16(out, kZip64Version);  // needed
    Append32(out, 0);              // this disk
    Append32(out, 0);              // disk of the directory
    Append64(out, entries);        // entries on this disk
    Append64(out, entries);
    Append64(out, central_size);
    Append64(out, central_offset);
    Append32(out, format::kZip64LocatorSignature);
    Append32(out, 0);                              // disk of the zip64 end record
    // The record directly follows the directory: offset 1000 and size 200 put it at 1200.
    Append64(out, central_offset + central_size);  // where it stands
    Append32(out, 1);                              // disks in all
  }
  EndRecord end = record;
  end.ThisDisk = 0;
  end.CentralDisk = 0;
  // Values too large become the mark, so 70000 entries are stored as 65535; smaller ones stay real
  // even beside zip64 records.
  std::uint16_t count = static_cast<std::uint16_t>(std::min<std::uint64_t>(entries, format::kOverflow16));
  end.EntriesThisDisk = count;
  end.TotalEntries = count;
  end.CentralSize = std::min<std::uint64_t>(central_size, format::kOverflow32);
  end.CentralOffset = std::min<std::uint64_t>(central_offset, format::kOverflow32);
  end.Encode();
  out.insert(out.end(), end.Raw.begin(), end.Raw.end());
  return out;
}

// Returns the descriptor's length, 0 when more bytes are needed to decide, or -1 when no form
// matches. complete says that no more bytes can come.
int DescriptorLength(std::span<const std::uint8_t> read, bool complete, const DescriptorFacts &facts) {
  struct Form {
    bool wide, signed_;
  };
  const Form preferred_first[] = {{facts.WideFirst, true}, {facts.WideFirst, false},
                                  {!facts.WideFirst, true}, {!facts.WideFirst, false}};
  // A larger size would be cut to 32 bits in the narrow form and could match by accident.
  const bool narrow_fits = facts.PackedSize <= format::kOverflow32 && facts.UnpackedSize <= format::kOverflow32;
  for (const Form &f : preferred_first) {
    if (!f.wide && !narrow_fits) continue;
    std::vector<std::uint8_t> expected;
    if (f.signed_) Append32(expected, format::kDataDescriptorSignature);
    Append32(expected, facts.Crc);
    if (f.wide) {
      Append64(expected, facts.PackedSize);
      Append64(expected, facts.UnpackedSize);
    } else {
      Append32(expected, static_cast<std::uint32_t>(facts.PackedSize));
      Append32(expected, static_cast<std::uint32_t>(facts.UnpackedSize));
    }
    // Only the bytes read so far are compared. For a narrow signed descriptor with sizes 10 and 20
    // and WideFirst set, the wide signed form still matches after 12 bytes, fails at 16 where 20
    // stands instead of 0, and the narrow form then gives 16.
    std::size_t n = std::min(read.size(), expected.size());
    if (!std::equal(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(n), expected.begin())) continue;
    if (read.size() >= expected.size()) return static_cast<int>(expected.size());
    // A preferred form that may still match holds back the later ones; once the input has ended,
    // it is passed over.
    if (!complete) return 0;
  }
  return -1;
}

}  // namespace qv::zip
