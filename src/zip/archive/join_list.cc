// Join bookkeeping and the header edits of a join.
#include "zip/archive/join_list.h"

#include <stdexcept>

#include "zip/archive/byte_cursor.h"
#include "zip/archive/zip_format.h"

namespace qv::zip {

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

void TMZipDataList::Fill(std::size_t index, std::string_view stored_name, std::uint32_t central_packed_size,
                         std::uint16_t start_disk, std::uint32_t local_offset) {
  if (index != items_.size() || index >= count_) throw std::out_of_range("join list filled out of order");
  JoinEntry &e = items_.emplace_back();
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
  if (!inserted) same_name_[last_of_name_[first]] = index;
  last_of_name_[first] = index;
}

std::ptrdiff_t TMZipDataList::IndexOfName(std::string_view name) const {
  if (name.size() > JoinEntry::kMaxName) return -1;
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second.first);
}

bool TMZipDataList::NameMatches(std::size_t index, std::string_view name) const {
  return index < items_.size() && name.size() <= JoinEntry::kMaxName && SameFolded(name, items_[index].StoredName);
}

std::ptrdiff_t TMZipDataList::ClaimLocal(std::string_view name, std::uint16_t disk, std::uint32_t offset) {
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
  if (!positions_made_) {
    for (std::size_t i = 0; i < items_.size(); ++i)
      positions_.try_emplace(PositionKey(items_[i].StartDisk, items_[i].LocalOffset), i);
    positions_made_ = true;
  }
  auto at = positions_.find(PositionKey(disk, offset));
  if (at != positions_.end() && !items_[at->second].Claimed && SameFolded(name, items_[at->second].StoredName))
    return claim(at->second);
  auto slots = index_.find(Fold(name));
  if (slots == index_.end()) return -1;
  std::size_t &next = slots->second.next;
  while (next != kNone && items_[next].Claimed) next = same_name_[next];
  if (next == kNone) return -1;
  return claim(next);
}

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

}  // namespace qv::zip
