// The local header of each entry: where its data lies, and whether it agrees with the central
// header (a disagreeing one leaves no telling which of the two names, methods or sizes the data
// belongs to).
#include "archive.h"

#include <algorithm>

#include "names.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

namespace {

// The local header is read with room for its name and this much extra field: one read for
// nearly every entry.
constexpr size_t kLocalExtraGuess = 64;

// The fields of a local header that must agree with the central header.
struct LocalHeader {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t comp_size = 0;
  uint64_t size = 0;
  bool sizes_known = true;  // false: zip64 marks without the extra that holds the values
  ByteSpan name;
};

// Names agree when their bytes do ("/" and "\" alike: both separate components), or when each
// decodes to the same name under its own header's flags: a writer may set the UTF-8 flag in
// one header only.
bool SameName(const LocalHeader &l, const Entry &e) {
  std::string_view local(reinterpret_cast<const char *>(l.name.data), l.name.size);
  std::string_view central = e.raw_name;
  if (local.size() == central.size()) {
    bool same = true;
    for (size_t i = 0; i < local.size() && same; ++i) {
      char a = local[i] == '\\' ? '/' : local[i];
      char b = central[i] == '\\' ? '/' : central[i];
      same = a == b;
    }
    if (same) return true;
  }
  return DecodeName(local, l.flags, e.host, e.made_by_version) ==
         DecodeName(central, e.flags, e.host, e.made_by_version);
}

// What the local header says otherwise than the central one, or null. With a data descriptor
// (bit 3) the local CRC and sizes may be zero: they follow the data. Zip64 local headers carry
// marks and the sizes in their zip64 extra.
const char *Disagreement(const LocalHeader &l, const Entry &e) {
  if (l.method != e.stored_method) return "method";
  if (!SameName(l, e)) return "name";
  if (!l.sizes_known) return nullptr;
  bool descriptor = ((l.flags | e.flags) & kFlagDescriptor) != 0;
  auto agrees = [descriptor](uint64_t local, uint64_t central) {
    return local == central || (descriptor && local == 0);
  };
  if (!agrees(l.comp_size, e.comp_size) || !agrees(l.size, e.size)) return "sizes";
  return nullptr;
}

// The local header's sizes: 32-bit fields, or the zip64 extra's values where they hold the
// mark. A local zip64 extra holds both sizes (uncompressed, then compressed) whichever of them
// is marked; one of a single value holds the one that is.
void LocalSizes(ByteSpan extra, uint32_t comp32, uint32_t size32, LocalHeader &l) {
  l.comp_size = comp32;
  l.size = size32;
  const bool size_mark = size32 == kZip64Mark32, comp_mark = comp32 == kZip64Mark32;
  if (!size_mark && !comp_mark) return;
  ByteReader r(extra);
  while (r.Remaining() >= kExtraHeaderSize) {
    uint16_t tag = r.U16();
    uint16_t len = r.U16();
    if (!r.Has(len)) break;
    ByteReader b(r.Bytes(len));
    if (tag != kExtraZip64) continue;
    if (b.Has(16)) {
      uint64_t size = b.U64();
      uint64_t comp = b.U64();
      if (size_mark) l.size = size;
      if (comp_mark) l.comp_size = comp;
      return;
    }
    if (!b.Has(8) || (size_mark && comp_mark)) break;
    (size_mark ? l.size : l.comp_size) = b.U64();
    return;
  }
  // Marks without the values: nothing to compare the sizes with.
  l.sizes_known = false;
}

}  // namespace

EntryLocation Archive::Locate(const Entry &e, std::vector<uint8_t> &buf) const {
  const uint64_t n = size_;
  if (e.local_offset > n || n - e.local_offset < kLocalSize) {
    throw EngineError(ErrorKind::kTruncated, "local header outside the archive");
  }
  // The name and extra field usually take about as much room as in the central header.
  uint64_t guess = std::min<uint64_t>(kLocalSize + e.raw_name.size() + kLocalExtraGuess,
                                      n - e.local_offset);
  ByteSpan h = Fetch(e.local_offset, static_cast<size_t>(guess), buf);
  if (LoadU32(h.data) != kLocalSig) throw EngineError(ErrorKind::kBadArchive, "bad local header signature");
  ByteReader r(h.data, kLocalSize);
  r.Skip(4 + 2);  // signature, version needed
  LocalHeader l;
  l.flags = r.U16();
  l.method = r.U16();
  r.Skip(2 + 2 + 4);  // time, date, CRC
  uint32_t comp32 = r.U32();
  uint32_t size32 = r.U32();
  uint64_t name_len = r.U16();
  uint64_t extra_len = r.U16();
  uint64_t header = kLocalSize + name_len + extra_len;
  if (header > h.size) {
    if (header > n - e.local_offset) {
      throw EngineError(ErrorKind::kTruncated, "local header runs past the archive");
    }
    h = Fetch(e.local_offset, static_cast<size_t>(header), buf);
  }
  l.name = ByteSpan{h.data + kLocalSize, static_cast<size_t>(name_len)};
  LocalSizes(ByteSpan{h.data + kLocalSize + name_len, static_cast<size_t>(extra_len)}, comp32,
             size32, l);
  uint64_t data = e.local_offset + header;
  // The data must end before the central directory (or the end of a memory archive).
  uint64_t limit = cd_start_ > e.local_offset ? cd_start_ : n;
  if (data > limit || e.comp_size > limit - data) {
    throw EngineError(ErrorKind::kTruncated, "entry data runs past the archive");
  }
  return EntryLocation{data, e.comp_size, Disagreement(l, e)};
}

}  // namespace unzeng
