// The tests' zip writer.
#include "zip_writer.h"

#include <array>

namespace testzip {

namespace {
// Emits the low 16 bits, low byte first, so U16(20) gives the bytes 14 00; higher bits are
// dropped.
std::string U16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// Conversion wraps modulo 2^32, so a case can pass 4294967295 to get four FF bytes while -1 stays
// free to mean unset.
std::uint32_t Low32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

const std::array<std::uint32_t, 256> &CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Subtracting the low bit from 0 gives all ones or all zeros, which applies the polynomial
      // only when the bit shifted out was 1.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  return table;
}
}  // namespace

std::uint32_t Crc32(const std::string &data) {
  const auto &table = CrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
  // Empty data skips the loop, so its CRC is 0.
  return ~crc;
}

std::string Build(const Archive &a, Layout *layout) {
  Layout lay;
  std::string out = a.prefix;
  // With a 64-byte prefix and no span marker the first local header lies at 64; it is recorded as
  // 64 when offsets are corrected and as 0 otherwise.
  const std::size_t base = a.offsets_corrected ? 0 : a.prefix.size();
  if (a.span_marker) out += U32(0x08074B50);
  std::string central;
  for (const Entry &e : a.entries) {
    // A compressed entry without plain gets the CRC and size of empty content.
    const std::string &plain = e.plain.empty() && e.method == 0 ? e.data : e.plain;
    const std::uint32_t crc = e.crc ? *e.crc : Crc32(plain);
    const std::uint32_t comp = static_cast<std::uint32_t>(e.data.size());
    const std::uint32_t size = static_cast<std::uint32_t>(e.size == UINT64_MAX ? plain.size() : e.size);
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.descriptor ? 8 : 0));
    // Taken before the local record is appended, so it points at the record's first byte.
    const std::uint32_t offset =
        e.offset_override >= 0 ? Low32(e.offset_override) : static_cast<std::uint32_t>(out.size() - base);
    // An overridden entry adds nothing to lay.local but still gets a central header, so the two
    // vectors' indices part from there on.
    if (e.offset_override < 0) {
      const std::string &name = e.local_name ? *e.local_name : e.name;
      const std::string &extra = e.local_extra ? *e.local_extra : e.extra;
      lay.local.push_back(out.size());
      out += U32(0x04034B50) + U16(20) + U16(flags) +
             U16(e.local_method >= 0 ? static_cast<std::uint32_t>(e.local_method) : e.method) + U32(e.dos_time);
      // The local_crc, local_comp and local_size overrides have no effect with a descriptor.
      if (e.descriptor)
        out += U32(0) + U32(0) + U32(0);
      else
        out += U32(e.local_crc >= 0 ? Low32(e.local_crc) : crc) + U32(e.local_comp >= 0 ? Low32(e.local_comp) : comp) +
               U32(e.local_size >= 0 ? Low32(e.local_size) : size);
      out += U16(static_cast<std::uint32_t>(name.size())) + U16(static_cast<std::uint32_t>(extra.size()));
      out += name + extra + e.data;
      if (e.descriptor) out += U32(0x08074B50) + U32(crc) + U32(comp) + U32(size);
    }
    // Relative to the directory for now; its start is known only once the last local record is
    // written, and the loop below adds it.
    lay.central.push_back(central.size());
    central += U32(0x02014B50) + U16(static_cast<std::uint32_t>(e.host) << 8 | e.version) + U16(20) + U16(flags) +
               U16(e.method) + U32(e.dos_time) + U32(crc) + U32(comp) + U32(size);
    central += U16(static_cast<std::uint32_t>(e.name.size())) + U16(static_cast<std::uint32_t>(e.extra.size())) +
               U16(static_cast<std::uint32_t>(e.comment.size())) + U16(0) + U16(0) + U32(e.external) + U32(offset);
    central += e.name + e.extra + e.comment;
  }
  lay.central_start = out.size();
  for (std::size_t &at : lay.central) at += lay.central_start;
  out += central;
  lay.end_record = out.size();
  const std::uint32_t n = static_cast<std::uint32_t>(a.entries.size());
  out += U32(0x06054B50) + U16(0) + U16(0) + U16(n) + U16(n) + U32(static_cast<std::uint32_t>(central.size())) +
         U32(static_cast<std::uint32_t>(lay.central_start - base)) + U16(static_cast<std::uint32_t>(a.comment.size()));
  // The recorded comment length leaves out the trailer, which makes those bytes lie beyond the
  // archive's end.
  out += a.comment + a.trailer;
  if (layout != nullptr) *layout = lay;
  return out;
}

std::string Build(const std::vector<Entry> &entries) {
  Archive archive;
  archive.entries = entries;
  return Build(archive);
}

}  // namespace testzip
