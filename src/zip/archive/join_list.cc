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

void TMZipDataList::Fill(std::size_t index, std::string_view stored_name,
                         std::uint32_t central_packed_size) {
  if (index != items_.size() || index >= count_) throw std::out_of_range("join list filled out of order");
  JoinEntry &e = items_.emplace_back();
  e.StoredName = std::string(stored_name.substr(0, JoinEntry::kMaxName));
  e.CentralPackedSize = central_packed_size;
  auto [it, inserted] = index_.try_emplace(Fold(e.StoredName), index);
  // An earlier item of the same name wins, as a scan from the front finds it first.
  if (!inserted && index < it->second) it->second = index;
}

std::ptrdiff_t TMZipDataList::IndexOfName(std::string_view name) const {
  if (name.size() > JoinEntry::kMaxName) return -1;
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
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
