// Guards the format-level pieces that need no file: the byte cursor's bounds, the one-copy fill
// of a directory entry, the end-record scan and trailer rule, part naming and the join list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "zip/archive/byte_cursor.h"
#include "zip/archive/dir_entry.h"
#include "zip/archive/end_record.h"
#include "zip/archive/join_list.h"
#include "zip/archive/part_names.h"
#include "zip/archive/reader_support.h"

namespace qv::zip {
namespace {

// Stores the low byte first, the order zip headers use. The writes go through operator[] with no
// bounds check, so the caller must have sized b to at least at + 2 bytes.
void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Shifts by 0, 8, 16 and 24 put the lowest byte at the lowest offset. As with Put16, b must
// already reach at + 4 bytes.
void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ByteCursor, RefusesEveryReadPastItsSpan) {
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ByteCursor c(bytes);
  // The first byte is the lowest: 01 02 03 04 reads as 0x04030201, and the cursor then stands at
  // offset 4.
  EXPECT_EQ(c.U32(), 0x04030201u);
  EXPECT_THROW(c.U16(), CursorOverrun);  // one byte left
  // The refused U16 must not have moved the cursor, or this byte would be lost.
  EXPECT_EQ(c.U8(), 5);
  EXPECT_THROW(c.U8(), CursorOverrun);
  // Offset 2 plus 4 bytes ends at 6, one past the span of 5.
  EXPECT_THROW(c.U32At(2), CursorOverrun);
  EXPECT_THROW(c.U16At(SIZE_MAX), CursorOverrun);  // offset + width must not wrap
  std::uint8_t out[3] = {};
  BytePatcher p(out);
  EXPECT_THROW(p.U32At(0, 1), CursorOverrun);
  // Offset 1 plus 2 bytes ends exactly at 3, the span's size, so the last possible position is
  // still allowed. The U32At before it needed 4 bytes and was refused.
  p.U16At(1, 0xBEEF);
  EXPECT_EQ(out[1], 0xEF);
  EXPECT_EQ(out[2], 0xBE);
}

TEST(DirEntry, FixedFieldsComeFromHeaderBytes4To45) {
  std::vector<std::uint8_t> h(46);
  // Each byte holds its own index, so an expected value tells which header offset a field was
  // taken from: 0x0504 can only be the two bytes at offset 4, and 0x2D2C2B2A the four at 42.
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
  ZipDirEntry e;
  CopyCentralFixed(h, e);
  // The unary plus makes a temporary copy. EXPECT_EQ binds its arguments to references, which a
  // field of a packed struct cannot give.
  EXPECT_EQ(+e.VersionMadeBy, 0x0504);
  EXPECT_EQ(+e.GeneralFlags, 0x0908);
  EXPECT_EQ(+e.ModTimeDate, 0x0F0E0D0Cu);
  EXPECT_EQ(+e.UnpackedSize, 0x1B1A1918u);
  EXPECT_EQ(+e.NameLength, 0x1D1C);
  EXPECT_EQ(+e.StartDisk, 0x2322);
  EXPECT_EQ(+e.ExternalAttrs, 0x29282726u);
  EXPECT_EQ(+e.LocalHeaderOffset, 0x2D2C2B2Au);
  // The last fixed field takes bytes 42 to 45, so a header of 45 bytes lacks just one and must be
  // refused.
  std::vector<std::uint8_t> short_header(45);
  EXPECT_THROW(CopyCentralFixed(short_header, e), CursorOverrun);
}

// Builds only the 22 fixed bytes. The comment length is written but no comment follows; a test
// that wants one appends it. The disk of the directory (offset 6) and the entry count of this disk
// (offset 8) stay 0, which lets a later test see them change.
std::vector<std::uint8_t> EndRecordBytes(std::uint16_t comment_length) {
  std::vector<std::uint8_t> b(22);
  Put32(b, 0, format::kEndRecordSignature);
  Put16(b, 4, 2);
  Put16(b, 10, 7);
  Put32(b, 12, 0x1234);
  Put32(b, 16, 0x5678);
  Put16(b, 20, comment_length);
  return b;
}

// The zip64 extra holds only the marked fields, in a fixed order; other blocks are skipped by
// their lengths, and a block too short for its marks or running past the extra is no value.
TEST(Zip64Extra, ReadsOnlyTheMarkedFieldsInOrder) {
  // Lays out one extra block: a 2-byte tag, a 2-byte body length, then the body.
  auto block = [](std::uint16_t tag, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> b(4);
    Put16(b, 0, tag);
    Put16(b, 2, static_cast<std::uint16_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  auto u64 = [](std::uint64_t v) {
    std::vector<std::uint8_t> b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::uint8_t> sizes = cat(u64(0x123456789), u64(0x100000000));
  std::vector<std::uint8_t> cut = block(1, sizes);
  // The block's length field still says 16 while only 15 body bytes are left, so the block claims
  // to run past the extra.
  cut.pop_back();
  struct Case {
    const char *what;
    std::vector<std::uint8_t> extra;
    // The marks stand for unpacked size, packed size and offset, in that order. Marks left out of
    // a row are false.
    Zip64Marks marks;
    Zip64ExtraResult result;
    std::uint64_t unpacked, packed, offset;
  } cases[] = {
      {"nothing marked", block(1, sizes), {}, Zip64ExtraResult::kNotNeeded, 1, 2, 3},
      {"both sizes", block(1, sizes), {true, true}, Zip64ExtraResult::kApplied, 0x123456789,
       0x100000000, 3},
      {"offset alone comes first", block(1, u64(0x500000000)), {false, false, true},
       Zip64ExtraResult::kApplied, 1, 2, 0x500000000},
      {"after another block", cat(block(0x5455, {1, 2, 3, 4, 5}), block(1, u64(7))),
       {false, true}, Zip64ExtraResult::kApplied, 1, 7, 3},
      {"short for its marks", block(1, u64(7)), {true, true}, Zip64ExtraResult::kShort, 1, 2, 3},
      {"no zip64 block", block(0x5455, u64(7)), {true}, Zip64ExtraResult::kMissing, 1, 2, 3},
      {"block past the extra", cut, {true}, Zip64ExtraResult::kMissing, 1, 2, 3},
  };
  for (const Case &c : cases) {
    // The starting values 1, 2 and 3 reappear in a row wherever a field must stay untouched. The
    // row that is short for its marks expects 1 and 2, not 7 and 2: when two fields are marked and
    // one value is present, neither may be applied.
    Zip64Values v{1, 2, 3, 4};
    EXPECT_EQ(ReadZip64Extra(c.extra, c.marks, v), c.result) << c.what;
    EXPECT_EQ(v.UnpackedSize, c.unpacked) << c.what;
    EXPECT_EQ(v.PackedSize, c.packed) << c.what;
    EXPECT_EQ(v.LocalHeaderOffset, c.offset) << c.what;
  }
}

TEST(EndRecord, DecodesAndReencodes) {
  auto b = EndRecordBytes(9);
  EndRecord r = EndRecord::Decode(b);
  EXPECT_EQ(r.ThisDisk, 2);
  EXPECT_EQ(r.TotalEntries, 7);
  EXPECT_EQ(r.CentralSize, 0x1234u);
  EXPECT_EQ(r.CentralOffset, 0x5678u);
  EXPECT_EQ(r.CommentLength, 9);
  RebaseEndRecord(r, 0x99);
  // Decoding the raw bytes again proves that the rebase rewrote the record itself and not just the
  // decoded fields. The result describes a single-disk archive: both disk numbers are 0 and the
  // count for this disk, 0 in the input, takes the total of 7.
  EndRecord again = EndRecord::Decode(r.Raw);
  EXPECT_EQ(again.ThisDisk, 0);
  EXPECT_EQ(again.CentralDisk, 0);
  EXPECT_EQ(again.EntriesThisDisk, 7);
  EXPECT_EQ(again.CentralOffset, 0x99u);
  EXPECT_EQ(again.CommentLength, 9);
}

TEST(EndRecord, ScanFindsRecordBehindCommentsOfAnyLength) {
  // The lengths sit around the record's own size of 22 and at the top of the 16-bit comment length
  // field.
  for (std::size_t comment : {1u, 2u, 21u, 22u, 1000u, 65534u, 65535u}) {
    std::vector<std::uint8_t> buf = EndRecordBytes(static_cast<std::uint16_t>(comment));
    // The filler stands in for the comment, and no run of it can look like a signature.
    buf.resize(22 + comment, 'c');
    auto hit = ScanBackForEndRecord(buf);
    ASSERT_TRUE(hit.has_value()) << comment;
    EXPECT_EQ(*hit, 0u);
  }
  // The last 22 bytes are never examined again, and a 22-byte buffer is not scanned at all.
  auto only = EndRecordBytes(0);
  EXPECT_FALSE(ScanBackForEndRecord(only).has_value());
  std::vector<std::uint8_t> padded(5, 0);
  padded.insert(padded.end(), only.begin(), only.end());
  EXPECT_FALSE(ScanBackForEndRecord(padded).has_value());
  padded.push_back(0);
  // With 28 bytes the last 22 begin at offset 6, so the record at 5 is now within the scan. It is
  // accepted although its comment length of 0 does not account for the byte behind it: the scan
  // leaves that mismatch to others.
  EXPECT_EQ(ScanBackForEndRecord(padded), 5u);
}

TEST(EndRecord, TrailerRule) {
  struct Case {
    // The physical size less the logical size is the length of the trailer. Zeros or spaces pass
    // as padding, zeros up to 511 bytes; from 512 on they warn too. A single other byte is enough
    // for a warning, and so is a physical size below the logical one.
    std::uint32_t physical, logical;
    std::vector<std::uint8_t> trailer;
    bool warns;
  } cases[] = {
      {110, 100, std::vector<std::uint8_t>(10, 0), false},
      {110, 100, std::vector<std::uint8_t>(10, ' '), false},
      {110, 100, std::vector<std::uint8_t>(10, 'a'), true},
      {101, 100, {'/'}, true},
      {611, 100, std::vector<std::uint8_t>(511, 0), false},
      {612, 100, std::vector<std::uint8_t>(512, 0), true},
      {700, 100, std::vector<std::uint8_t>(600, 0), true},
      {90, 100, {}, true},  // comment runs past the end
  };
  for (const auto &c : cases)
    EXPECT_EQ(TrailingDataWarns(c.physical, c.logical, c.trailer), c.warns)
        << c.physical << " " << c.logical;
}

TEST(PartNames, BothStyles) {
  struct Case {
    const char *name;
    // Stripping takes the last three characters of the stem before the new number is added:
    // "set003" becomes "set001". A stem of three characters or fewer, such as "arc" or "a", leaves
    // the number alone.
    bool strip;
    // Disks count from 0 and names from 1, so disk 8 gives z09. In the compatible style the last
    // disk takes .zip instead of a number, as disk 12 of 12 does.
    int disk, last;
    bool compatible;
    const char *expected;
  } cases[] = {
      {"d\\set.zip", false, 0, 3, true, "d\\set.z01"},
      {"d\\set.zip", false, 8, 12, true, "d\\set.z09"},
      {"d\\set.zip", false, 9, 12, true, "d\\set.z10"},
      {"d\\set.z03", false, 12, 12, true, "d\\set.zip"},
      {"set", false, 0, 1, true, "set.z01"},
      {"d\\set003.zip", true, 0, 2, false, "d\\set001.zip"},
      {"d\\set.zip", false, 1, 2, false, "d\\set002.zip"},
      {"arc.zip", true, 0, 2, false, "001.zip"},
      {"a.zip", true, 0, 2, false, "001.zip"},
      {"d.x\\set", false, 2, 5, false, "d.x\\set003"},
  };
  // The row "d.x\\set" has its dot in the directory, so it must count as a name without extension
  // and get its number at the end.
  for (const auto &c : cases)
    EXPECT_EQ(PartFileName(c.name, c.strip, c.disk, c.last, c.compatible), c.expected) << c.name;
  // In code page 932 a trail byte 5C inside the extension is no delimiter.
  platform::ScopedAnsiCodePage cp(platform::kCodePageShiftJis);
  // Taking 5C for a backslash would put the dot into a directory name, and the number would land
  // behind the extension instead of before it.
  EXPECT_EQ(PartFileName("d\\set.\x95\x5c", false, 1, 2, false), "d\\set002.\x95\x5c");
  EXPECT_EQ(FileExtension("d\\set.\x95\x5c"), ".\x95\x5c");
  EXPECT_EQ(ThreeDigitNumber(1), "001");
  EXPECT_EQ(ThreeDigitNumber(12), "012");
}

TEST(DriveRoot, OfDrivesAndNetworkNames) {
  const std::pair<const char *, const char *> rows[] = {
      {"C:\\x\\a.zip", "C:\\"},  {"\\\\srv\\share\\a.zip", "\\\\srv\\share\\"},
#ifdef _WIN32
      {"//srv/share/a.zip", "//srv/share\\"},
#else
      // Two slashes start an ordinary POSIX path, which has no drive.
      {"//srv/share/a.zip", "\\"}, {"//tmp/a.zip", "\\"}, {"/tmp/a.zip", "\\"},
#endif
      {"\\\\srv", "\\"}, {"a.zip", "\\"}};
  // A name with neither a drive nor a complete server and share gives a lone backslash, and each
  // root ends in a backslash even when the name was written with slashes.
  for (const auto &[name, root] : rows) EXPECT_EQ(detail::DriveRootOf(name), root) << name;
  // In code page 932 a share named U+30BD U+30D5 U+30C8 (its first byte pair ends in 5C) is one name.
  platform::ScopedAnsiCodePage cp(platform::kCodePageShiftJis);
  EXPECT_EQ(detail::DriveRootOf("\\\\srv\\\x83\x5c\x83\x74\x83\x67\\a.zip"),
            "\\\\srv\\\x83\x5c\x83\x74\x83\x67\\");
}

TEST(PartNames, MatchNumbersAndPatterns) {
  // In the compatible style the .zip part carries no number, so it gets one far above those of
  // parts such as z01 or z12.
  EXPECT_EQ(PartNumberOfMatch("set.zip", true), 99999);
  EXPECT_EQ(PartNumberOfMatch("set.ZIP", true), 99999);
  EXPECT_EQ(PartNumberOfMatch("set.z01", true), 1);
  EXPECT_EQ(PartNumberOfMatch("set.z12", true), 12);
  // Letters where digits are expected give 0 instead of an error.
  EXPECT_EQ(PartNumberOfMatch("set.zab", true), 0);
  EXPECT_EQ(PartNumberOfMatch("set003.zip", false), 3);
  EXPECT_EQ(PartNumberOfMatch("setabc.zip", false), 0);
  // Nothing stands before the extension here, so there are no three characters to read and the
  // result is 0.
  EXPECT_EQ(PartNumberOfMatch(".zip", false), 0);
  EXPECT_TRUE(WildcardMatch(PartSearchPattern("set", true), "set.z01"));
  // Matching ignores letter case, and the compatible pattern accepts more characters after the
  // first two behind the z, but not fewer: z1 fails below.
  EXPECT_TRUE(WildcardMatch(PartSearchPattern("set", true), "SET.Z0123"));
  EXPECT_TRUE(WildcardMatch(PartSearchPattern("set", true), "set.zip"));
  EXPECT_FALSE(WildcardMatch(PartSearchPattern("set", true), "set.z1"));
  EXPECT_TRUE(WildcardMatch(PartSearchPattern("set", false), "set001.zip"));
  // The numbered pattern wants three characters between stem and extension, and nothing after
  // .zip.
  EXPECT_FALSE(WildcardMatch(PartSearchPattern("set", false), "set01.zip"));
  EXPECT_FALSE(WildcardMatch(PartSearchPattern("set", false), "set001.zipx"));
  EXPECT_EQ(DecimalOr("007", -1), 7);
  EXPECT_EQ(DecimalOr("", -1), -1);
  // A number too large for the result gives the fallback, just as an empty string does.
  EXPECT_EQ(DecimalOr("99999999999", -1), -1);
}

TEST(JoinList, FindsFirstNameIgnoringAsciiCase) {
  TMZipDataList list(4);
  list.Fill(0, "Dir/A.txt", 5);
  list.Fill(1, "dir/a.TXT", 6);  // same name again: the first one wins
  list.Fill(2, "\xC3\x84.txt", 7);
  list.Fill(3, std::string(300, 'n'), 8);
  EXPECT_EQ(list.IndexOfName("DIR/a.txt"), 0);
  EXPECT_EQ(list.IndexOfName("\xC3\x84.txt"), 2);
  EXPECT_EQ(list.IndexOfName("\xC3\xA4.txt"), -1);  // only A to Z fold
  EXPECT_EQ(list.IndexOfName(std::string(300, 'n')), -1);
  // The stored name is cut to 255 bytes, which is why the lookup by the full 300 bytes finds
  // nothing.
  EXPECT_EQ(list.Item(3)->StoredName.size(), 255u);
  EXPECT_EQ(list.Item(4), nullptr);
  // Filling the header with FF makes each field that the rebase clears or keeps visible.
  std::vector<std::uint8_t> h(46, 0xFF);
  RebaseCentralHeader(h, 0x1'0000'0010);
  ByteCursor c(h);
  // Only the low 32 bits of the offset fit the field: 0x100000010 is stored as 0x10. The start
  // disk at 34 becomes 0, while the comment length just before it keeps its FFFF.
  EXPECT_EQ(c.U32At(42), 0x10u);
  EXPECT_EQ(c.U16At(34), 0);
  EXPECT_EQ(c.U16At(32), 0xFFFF);
}

// Each local header gets an item of its own: the one the directory places there, else the
// first of its name not taken yet.
TEST(JoinList, ClaimsByPositionThenByNameInOrder) {
  // The last two arguments of Fill are the disk and the offset. Items 0 and 3 share offset 10 on
  // different disks, so a position is found only by both together.
  TMZipDataList list(5);
  list.Fill(0, "a.txt", 1, 0, 10);
  list.Fill(1, "b.txt", 1, 0, 20);
  list.Fill(2, "A.TXT", 1, 0, 30);
  list.Fill(3, "a.txt", 1, 1, 10);
  list.Fill(4, "c.txt", 1, 1, 40);
  // A search by name would have given item 0 here; the position must be tried first.
  EXPECT_EQ(list.ClaimLocal("a.txt", 0, 30), 2);  // out of order, found by its position
  EXPECT_EQ(list.ClaimLocal("A.txt", 0, 10), 0);
  EXPECT_EQ(list.ClaimLocal("b.txt", 0, 99), 1);  // not where the directory says: by name
  // Item 1 lies at exactly this position, but the call before took it, and a claimed item is not
  // given out twice.
  EXPECT_EQ(list.ClaimLocal("b.txt", 0, 20), -1); // every b.txt taken
  // Position alone is not enough: item 3 lies there under another name. It must stay unclaimed,
  // since the next call still needs it.
  EXPECT_EQ(list.ClaimLocal("c.txt", 1, 10), 4);  // another name at a's position: by name
  EXPECT_EQ(list.ClaimLocal("a.txt", 7, 7), 3);   // the last a.txt left
  EXPECT_EQ(list.ClaimLocal("a.txt", 1, 10), -1);
  EXPECT_EQ(list.ClaimLocal(std::string(300, 'n'), 0, 0), -1);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(list.Item(i)->Claimed) << i;
  EXPECT_TRUE(list.NameMatches(2, "a.txt"));
  EXPECT_FALSE(list.NameMatches(1, "a.txt"));
  EXPECT_FALSE(list.NameMatches(5, "a.txt"));
  // Looking up a name does not regard claims, so the first match is still item 0.
  EXPECT_EQ(list.IndexOfName("a.TXT"), 0);
}

}  // namespace
}  // namespace qv::zip
