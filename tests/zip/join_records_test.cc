// Guards the records a join writes anew: central headers whose offsets in the joined file pass
// 4 GiB (moved into their zip64 block), and the end records of the joined file.
#include <gtest/gtest.h>

#include <string>

#include "archive_fixtures.h"
#include "join_fixtures.h"
#include "zip/archive/join_list.h"

namespace qv::testing {
namespace {

// The central header edits of a join: an offset that does not fit goes into the zip64 block,
// after the sizes the header marks; a block the header needs no more loses the fields.
TEST(JoinRecords, CentralHeaderOffsetsPastFourGiB) {
  auto block = [](const std::string &fields) {
    return std::string("\x01\x00", 2) + Le(fields.size(), 2) + fields;
  };
  const std::string other = std::string("\xFE\xCA\x02\x00" "ab", 6);
  const std::uint64_t far = 0x1'2345'6789;
  struct Case {
    const char *what;
    std::uint32_t unpacked, offset;  // header fields as read
    std::uint16_t disk;
    std::string extra;
    std::uint64_t new_offset;
    zip::CentralRebase result;
    std::string extra_after;
    std::uint32_t offset_after;
    std::uint16_t needed_after;
  } cases[] = {
      {"fits: the extra stays", 5, 7, 3, other, 0x1000, zip::CentralRebase::kDone, other, 0x1000, 20},
      {"past 4 GiB: a new block in front", 5, 7, 3, other, far, zip::CentralRebase::kDone,
       block(Le(far, 8)) + other, 0xFFFFFFFF, 45},
      {"at the mark itself", 5, 7, 0, "", 0xFFFFFFFF, zip::CentralRebase::kDone, block(Le(0xFFFFFFFF, 8)),
       0xFFFFFFFF, 45},
      {"past 4 GiB: the block's size kept, the offset after it", 0xFFFFFFFF, 7, 0,
       other + block(Le(far + 1, 8)), far, zip::CentralRebase::kDone, other + block(Le(far + 1, 8) + Le(far, 8)),
       0xFFFFFFFF, 45},
      {"fits: a marked offset and disk leave the block", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF,
       block(Le(9, 8) + Le(8, 8) + Le(2, 4)) + other, 0x40, zip::CentralRebase::kDone, block(Le(9, 8)) + other, 0x40, 20},
      {"fits: a block of a marked offset alone goes", 5, 0xFFFFFFFF, 0, block(Le(8, 8)), 0x40,
       zip::CentralRebase::kDone, "", 0x40, 20},
      {"block shorter than the marks", 0xFFFFFFFF, 7, 0, block("abcd"), far, zip::CentralRebase::kShortZip64,
       block("abcd"), 7, 20},
      {"no room left for the offset", 5, 7, 0, std::string("\xFE\xCA\xF8\xFF", 4) + std::string(0xFFF8, 'x'), far,
       zip::CentralRebase::kTooLong, "", 7, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> header(46, 0);
    std::string h(46, '\0');
    Put16(h, 6, 20);
    Put32(h, 24, c.unpacked);
    Put16(h, 30, static_cast<std::uint16_t>(c.extra.size()));
    Put16(h, 34, c.disk);
    Put32(h, 42, c.offset);
    header.assign(h.begin(), h.end());
    std::vector<std::uint8_t> extra(c.extra.begin(), c.extra.end());
    ASSERT_EQ(zip::RebaseCentralEntry(header, extra, c.new_offset), c.result);
    std::string after(header.begin(), header.end());
    std::string extra_after(extra.begin(), extra.end());
    EXPECT_EQ(extra_after, c.result == zip::CentralRebase::kTooLong ? c.extra : c.extra_after);
    EXPECT_EQ(Get32(after, 42), c.offset_after);
    EXPECT_EQ(Get16(after, 30), extra.size());
    EXPECT_EQ(Get16(after, 34), c.result == zip::CentralRebase::kDone ? 0 : c.disk);
    EXPECT_EQ(Get16(after, 6), c.needed_after);
  }
}

// The end of a joined archive: zip64 end records from 65535 entries or a figure of 4 GiB on,
// or when the set had them; the end record then holds the marks where a figure does not fit.
TEST(JoinRecords, EndRecordsOfTheJoinedFile) {
  struct Case {
    const char *what;
    std::uint64_t entries, size, offset;
    bool zip64_wanted;
    std::size_t length;
    std::uint16_t count;
    std::uint32_t size_field, offset_field;
  } cases[] = {
      {"small", 65534, 100, 200, false, 22, 65534, 100, 200},
      {"65535 entries", 65535, 100, 200, false, 98, 0xFFFF, 100, 200},
      {"directory past 4 GiB", 3, 100, 0x1'0000'0000, false, 98, 3, 100, 0xFFFFFFFF},
      {"directory of 4 GiB", 3, 0xFFFFFFFF, 200, false, 98, 3, 0xFFFFFFFF, 200},
      {"the set had zip64 records", 3, 100, 200, true, 98, 3, 100, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zip::EndRecord record;
    record.Raw[0] = 'P', record.Raw[1] = 'K', record.Raw[2] = 5, record.Raw[3] = 6;
    record.ThisDisk = record.CentralDisk = 4;
    record.TotalEntries = c.entries;
    record.CommentLength = 7;
    std::vector<std::uint8_t> out = zip::JoinedEndRecords(record, c.size, c.offset, c.zip64_wanted);
    ASSERT_EQ(out.size(), c.length);
    std::string b(out.begin(), out.end());
    std::size_t end = b.size() - 22;
    EXPECT_EQ(Get32(b, end), 0x06054B50u);
    EXPECT_EQ(Get32(b, end + 4), 0u);  // both disks
    EXPECT_EQ(Get16(b, end + 8), c.count);
    EXPECT_EQ(Get16(b, end + 10), c.count);
    EXPECT_EQ(Get32(b, end + 12), c.size_field);
    EXPECT_EQ(Get32(b, end + 16), c.offset_field);
    EXPECT_EQ(Get16(b, end + 20), 7);
    if (c.length == 22) continue;
    EXPECT_EQ(b.substr(0, 56), std::string("PK\x06\x06", 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 8) +
                                   Le(c.entries, 8) + Le(c.entries, 8) + Le(c.size, 8) + Le(c.offset, 8));
    EXPECT_EQ(b.substr(56, 20), std::string("PK\x06\x07", 4) + Le(0, 4) + Le(c.offset + c.size, 8) + Le(1, 4));
  }
}

}  // namespace
}  // namespace qv::testing
