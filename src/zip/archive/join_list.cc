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

void TMZipDataList::Fill(std::size_t index, std::string_view stored_name, std::uint32_t central_packed_size,
                         std::uint16_t start_disk, std::uint32_t local_offset) {
  if (index != items_.size() || index >= count_) throw std::out_of_range("join list filled out of order");
  JoinEntry &e = items_.emplace_back();
  e.StoredName = std::string(stored_name.substr(0, JoinEntry::kMaxName));
  e.CentralPackedSize = central_packed_size;
  e.StartDisk = start_disk;
  e.LocalOffset = local_offset;
  // Filled front to back, so each list is in directory order and an earlier item of the same
  // name comes first, as a scan from the front finds it.
  index_[Fold(e.StoredName)].items.push_back(index);
  positions_.try_emplace(PositionKey(start_disk, local_offset), index);
}

std::ptrdiff_t TMZipDataList::IndexOfName(std::string_view name) const {
  if (name.size() > JoinEntry::kMaxName) return -1;
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second.items.front());
}

bool TMZipDataList::NameMatches(std::size_t index, std::string_view name) const {
  return index < items_.size() && name.size() <= JoinEntry::kMaxName &&
         Fold(name) == Fold(items_[index].StoredName);
}

std::ptrdiff_t TMZipDataList::ClaimLocal(std::string_view name, std::uint16_t disk, std::uint32_t offset) {
  if (name.size() > JoinEntry::kMaxName) return -1;
  std::string folded = Fold(name);
  auto slots = index_.find(folded);
  if (slots == index_.end()) return -1;
  std::size_t chosen = items_.size();
  auto at = positions_.find(PositionKey(disk, offset));
  if (at != positions_.end() && !items_[at->second].Claimed && Fold(items_[at->second].StoredName) == folded)
    chosen = at->second;
  if (chosen == items_.size()) {
    NameSlots &s = slots->second;
    while (s.next < s.items.size() && items_[s.items[s.next]].Claimed) ++s.next;
    if (s.next == s.items.size()) return -1;
    chosen = s.items[s.next];
  }
  items_[chosen].Claimed = true;
  return static_cast<std::ptrdiff_t>(chosen);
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
