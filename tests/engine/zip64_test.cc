// Zip64 archives: end records and locator (whenever present, checked against the file), the
// zip64 extra of central and local headers, data descriptors of every form, prefixed archives.
#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
void Patch(std::string &s, size_t at, uint64_t v, int bytes) { s.replace(at, bytes, Le(v, bytes)); }

constexpr uint32_t kMark32 = 0xFFFFFFFF;

// Data descriptor forms: the signature or none, 32- or 64-bit sizes.
enum class Descriptor { kNone, kSig32, kBare32, kSig64, kBare64 };

// One entry of a zip64 archive, written field by field so that each case can change one.
struct Z64Entry {
  std::string name;
  std::string plain;
  bool deflated = false;
  // Which 32-bit fields of the central header hold the mark, their values then in the extra.
  bool size_mark = true, comp_mark = true, offset_mark = true, disk_mark = false;
  std::optional<std::string> central_extra;  // the zip64 extra's body as written instead
  // The local header: both sizes marked with both in its zip64 extra (as writers do), or only
  // the compressed size marked, or plain 32-bit sizes.
  enum class Local { kBothMarked, kCompMarked, kPlain } local = Local::kBothMarked;
  Descriptor descriptor = Descriptor::kNone;
};

struct Z64Archive {
  std::vector<Z64Entry> entries;
  std::string prefix;
  bool adjusted = true;  // offsets count the prefix
  bool record = true;    // a zip64 end record before the locator
  bool locator = true;
  bool marks = true;     // the 32-bit end record's figures are marks; else the true values
  std::string comment;   // the archive's comment
};

// The archive's bytes and where its end records start.
struct Built {
  std::string bytes;
  size_t record = 0, locator = 0, end = 0, directory = 0;
};

std::string Extra(uint16_t tag, const std::string &body) { return Le(tag, 2) + Le(body.size(), 2) + body; }

Built Build(const Z64Archive &a) {
  Built b;
  std::string &out = b.bytes;
  out = a.prefix;
  const size_t base = a.adjusted ? 0 : a.prefix.size();
  std::string cd;
  for (const Z64Entry &e : a.entries) {
    const std::string data = e.deflated ? Deflate(e.plain) : e.plain;
    const uint32_t crc = Crc(e.plain);
    const uint64_t offset = out.size() - base;
    const bool desc = e.descriptor != Descriptor::kNone;
    const bool desc64 = e.descriptor == Descriptor::kSig64 || e.descriptor == Descriptor::kBare64;
    // Local header: with a descriptor the CRC and sizes are zero (zip64 ones in the extra).
    std::string local_extra;
    uint32_t lcomp = static_cast<uint32_t>(data.size()), lsize = static_cast<uint32_t>(e.plain.size());
    if (e.local != Z64Entry::Local::kPlain) {
      local_extra = Extra(1, Le(desc ? 0 : e.plain.size(), 8) + Le(desc ? 0 : data.size(), 8));
      lcomp = kMark32;
      lsize = e.local == Z64Entry::Local::kBothMarked ? kMark32 : lsize;
    } else if (desc) {
      lcomp = lsize = 0;
    }
    out += Le(0x04034b50, 4) + Le(45, 2) + Le(desc ? 8 : 0, 2) + Le(e.deflated ? 8 : 0, 2) +
           Le(0x6000, 2) + Le(0x5621, 2) + Le(desc ? 0 : crc, 4) + Le(lcomp, 4) + Le(lsize, 4) +
           Le(e.name.size(), 2) + Le(local_extra.size(), 2) + e.name + local_extra + data;
    if (desc) {
      const int w = desc64 ? 8 : 4;
      if (e.descriptor == Descriptor::kSig32 || e.descriptor == Descriptor::kSig64) out += Le(0x08074b50, 4);
      out += Le(crc, 4) + Le(data.size(), w) + Le(e.plain.size(), w);
    }
    // Central header: marked fields in the extra, in the format's order.
    std::string z64;
    if (e.size_mark) z64 += Le(e.plain.size(), 8);
    if (e.comp_mark) z64 += Le(data.size(), 8);
    if (e.offset_mark) z64 += Le(offset, 8);
    if (e.disk_mark) z64 += Le(0, 4);
    if (e.central_extra) z64 = *e.central_extra;
    const std::string extra = z64.empty() && !e.central_extra ? "" : Extra(1, z64);
    cd += Le(0x02014b50, 4) + Le(0x032d, 2) + Le(45, 2) + Le(desc ? 8 : 0, 2) + Le(e.deflated ? 8 : 0, 2) +
          Le(0x6000, 2) + Le(0x5621, 2) + Le(crc, 4) + Le(e.comp_mark ? kMark32 : data.size(), 4) +
          Le(e.size_mark ? kMark32 : e.plain.size(), 4) + Le(e.name.size(), 2) + Le(extra.size(), 2) +
          Le(0, 2) + Le(e.disk_mark ? 0xFFFF : 0, 2) + Le(0, 2) + Le(0100644u << 16, 4) +
          Le(e.offset_mark ? kMark32 : offset, 4) + e.name + extra;
  }
  b.directory = out.size();
  const uint64_t cd_offset = out.size() - base;
  const uint64_t n = a.entries.size();
  out += cd;
  b.record = out.size();
  if (a.record) {
    out += Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) + Le(n, 8) +
           Le(n, 8) + Le(cd.size(), 8) + Le(cd_offset, 8);
  }
  b.locator = out.size();
  if (a.locator) out += Le(0x07064b50, 4) + Le(0, 4) + Le(b.record - base, 8) + Le(1, 4);
  b.end = out.size();
  out += Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(a.marks ? 0xFFFF : n, 2) + Le(a.marks ? 0xFFFF : n, 2) +
         Le(a.marks ? kMark32 : cd.size(), 4) + Le(a.marks ? kMark32 : cd_offset, 4) +
         Le(a.comment.size(), 2) + a.comment;
  return b;
}

// Text that deflates, different for each entry.
std::string Text(int seed) {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "row " + std::to_string(i * seed % 977) + "\n";
  return s;
}

std::vector<Z64Entry> ThreeEntries() {
  Z64Entry a{"a.txt", "alpha"}, b{"sub/b.txt", Text(7)}, c{"c.bin", Text(13)};
  b.deflated = true;
  return {a, b, c};
}

// Tests every entry of the archive; the number tested, or the negative result. Every message
// goes to messages.
int32_t TestArchive(const std::string &bytes, std::string *messages = nullptr, Recorder *out = nullptr) {
  Scratch s;
  WriteFile(s.Path("a.zip"), bytes);
  Recorder local;
  Recorder &rec = out ? *out : local;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.test = true;
  int32_t n = Exec(c, rec);
  if (messages) {
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) *messages += m.text + "\n";
  }
  return n;
}

// The zip64 end record and locator, right before the end record, are used whether or not a
// 32-bit figure holds the mark; a locator that points nowhere sensible is ignored, and a record
// whose figures the file cannot hold is a clear error, never a reservation by a lying count.
struct EndCase {
  const char *what;
  Z64Archive archive;
  std::function<void(Built &)> damage;
  int32_t result;
  const char *message;  // part of the archive's error, for a damaged one
};

TEST(EngineZip64, EndRecordsAreUsedAndCheckedAgainstTheFile) {
  auto arch = [](auto change) {
    Z64Archive a;
    a.entries = ThreeEntries();
    change(a);
    return a;
  };
  const Z64Archive plain = arch([](Z64Archive &) {});
  const Z64Archive unmarked = arch([](Z64Archive &a) { a.marks = false; });
  const Z64Archive bare_locator = arch([](Z64Archive &a) { a.record = false; a.marks = false; });
  const Z64Archive bare_marked = arch([](Z64Archive &a) { a.record = false; });
  const auto none = [](Built &) {};
  const EndCase cases[] = {
      {"marks in the 32-bit record", plain, none, 3, nullptr},
      // 32-bit figures that are no marks but wrong, as writers leave them when they overflow
      // (count modulo 65536, a size and offset cut to 32 bits): the zip64 record counts.
      {"plausible 32-bit figures", unmarked,
       [](Built &b) {
         Patch(b.bytes, b.end + 8, 1, 2);
         Patch(b.bytes, b.end + 10, 1, 2);
         Patch(b.bytes, b.end + 12, 46, 4);
       },
       3, nullptr},
      {"locator past the file", bare_locator, [](Built &b) { Patch(b.bytes, b.locator + 8, 1ull << 40, 8); }, 3, nullptr},
      {"locator at itself", bare_locator, [](Built &b) { Patch(b.bytes, b.locator + 8, b.locator, 8); }, 3, nullptr},
      {"locator at the directory", bare_locator, [](Built &b) { Patch(b.bytes, b.locator + 8, b.directory, 8); }, 3, nullptr},
      // A record in the comment, after the locator, that counts the first entry only.
      {"locator at a record in the comment",
       arch([](Z64Archive &a) { a.record = false; a.marks = false; a.comment = std::string(56, ' '); }),
       [](Built &b) {
         const size_t fake = b.end + 22;
         const size_t first = 46 + 5 + 28;  // "a.txt" and its zip64 extra
         b.bytes.replace(fake, 56, Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 8) + Le(1, 8) +
                                       Le(1, 8) + Le(first, 8) + Le(b.directory, 8));
         Patch(b.bytes, b.locator + 8, fake, 8);
       },
       3, nullptr},
      {"locator at itself, marks", bare_marked, [](Built &b) { Patch(b.bytes, b.locator + 8, b.locator, 8); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      {"count past the directory's size", plain, [](Built &b) { Patch(b.bytes, b.record + 32, 1ull << 40, 8); },
       UNZENG_BAD_ARCHIVE, "entry count larger than the central directory"},
      {"count of 2^64-1", plain, [](Built &b) { Patch(b.bytes, b.record + 32, ~0ull, 8); },
       UNZENG_BAD_ARCHIVE, "entry count larger than the central directory"},
      {"directory past the file", plain, [](Built &b) { Patch(b.bytes, b.record + 48, 1ull << 33, 8); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      {"directory size past the file", plain, [](Built &b) { Patch(b.bytes, b.record + 40, 1ull << 33, 8); },
       UNZENG_BAD_ARCHIVE, "central directory too large"},
      {"directory overlapping the records", plain,
       [](Built &b) { Patch(b.bytes, b.record + 40, b.record - b.directory + 20, 8); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      // A second directory of the first entry alone, with its record, between the record the
      // locator names and the locator: the named record counts, as for the zip component's
      // reader, so that both read the same directory.
      {"locator naming the earlier of two records", plain,
       [](Built &b) {
         const size_t first = 46 + 5 + 28;
         const std::string fake_cd = b.bytes.substr(b.directory, first);
         const size_t fake_at = b.locator;
         const std::string fake = fake_cd + Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 8) +
                                  Le(1, 8) + Le(1, 8) + Le(first, 8) + Le(fake_at, 8);
         b.bytes.insert(b.locator, fake);
       },
       3, nullptr},
      {"record whose size runs past the locator", plain, [](Built &b) { Patch(b.bytes, b.record + 4, 1000, 8); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      {"record of a directory on a later part", plain, [](Built &b) { Patch(b.bytes, b.record + 20, 1, 4); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      {"locator on another part", plain, [](Built &b) { Patch(b.bytes, b.locator + 4, 1, 4); },
       UNZENG_BAD_ARCHIVE, "central directory"},
      {"stub in front, offsets adjusted",
       arch([](Z64Archive &a) { a.prefix = std::string(5000, 'M'); }), none, 3, nullptr},
      {"stub in front, offsets as written",
       arch([](Z64Archive &a) { a.prefix = std::string(5000, 'M'); a.adjusted = false; }), none, 3, nullptr},
  };
  for (const EndCase &ec : cases) {
    SCOPED_TRACE(ec.what);
    Built b = Build(ec.archive);
    ec.damage(b);
    std::string messages;
    EXPECT_EQ(TestArchive(b.bytes, &messages), ec.result) << messages;
    if (ec.message) {
      EXPECT_NE(messages.find(ec.message), std::string::npos) << messages;
    } else {
      EXPECT_EQ(messages, "");
    }
  }
}

// The zip64 extra holds the marked fields only, in the order uncompressed size, compressed
// size, local-header offset, disk; one shorter than its marked fields is that entry's error.
struct ExtraCase {
  const char *what;
  std::function<void(Z64Entry &)> change;
  bool good;
};

TEST(EngineZip64, ExtraFieldGivesTheMarkedFieldsInOrder) {
  const ExtraCase cases[] = {
      {"every field marked", [](Z64Entry &) {}, true},
      {"offset only", [](Z64Entry &e) { e.size_mark = e.comp_mark = false; }, true},
      {"compressed size only", [](Z64Entry &e) { e.size_mark = e.offset_mark = false; }, true},
      {"size and offset", [](Z64Entry &e) { e.comp_mark = false; }, true},
      {"disk too", [](Z64Entry &e) { e.disk_mark = true; }, true},
      {"disk only", [](Z64Entry &e) { e.size_mark = e.comp_mark = e.offset_mark = false; e.disk_mark = true; }, true},
      {"no marks, no extra", [](Z64Entry &e) { e.size_mark = e.comp_mark = e.offset_mark = false; }, true},
      {"local header with only the compressed size marked",
       [](Z64Entry &e) { e.local = Z64Entry::Local::kCompMarked; }, true},
      {"local header without zip64", [](Z64Entry &e) { e.local = Z64Entry::Local::kPlain; }, true},
      {"offset missing", [](Z64Entry &e) { e.central_extra = Le(e.plain.size(), 8) + Le(Deflate(e.plain).size(), 8); }, false},
      {"only the size", [](Z64Entry &e) { e.central_extra = Le(e.plain.size(), 8); }, false},
      {"empty extra", [](Z64Entry &e) { e.central_extra = ""; }, false},
      {"disk missing", [](Z64Entry &e) { e.disk_mark = true; e.size_mark = e.comp_mark = false; e.central_extra = Le(0, 8); }, false},
      {"odd length", [](Z64Entry &e) { e.offset_mark = false; e.central_extra = Le(e.plain.size(), 8) + Le(7, 5); }, false},
  };
  for (const ExtraCase &xc : cases) {
    SCOPED_TRACE(xc.what);
    Z64Archive a;
    a.entries = ThreeEntries();
    xc.change(a.entries[1]);  // the deflated entry in the middle
    Built b = Build(a);
    Recorder rec;
    std::string messages;
    EXPECT_EQ(TestArchive(b.bytes, &messages, &rec), xc.good ? 3 : 2) << messages;
    if (xc.good) {
      EXPECT_EQ(messages, "");
      continue;
    }
    ASSERT_EQ(rec.Of(UNZENG_ACT_SKIPPED).size(), 1u) << messages;
    EXPECT_EQ(rec.Of(UNZENG_ACT_SKIPPED)[0].text, "sub/b.txt");
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_DATA_ERROR});
    EXPECT_NE(messages.find("zip64 extra field too short: sub/b.txt"), std::string::npos) << messages;
  }
}

// Data descriptors of all four forms after stored and deflated entries, with zip64 local
// headers and without: every entry extracts whole, the entries after them too.
TEST(EngineZip64, DataDescriptorsOfEveryForm) {
  for (Descriptor d : {Descriptor::kSig32, Descriptor::kBare32, Descriptor::kSig64, Descriptor::kBare64}) {
    for (auto local : {Z64Entry::Local::kBothMarked, Z64Entry::Local::kPlain}) {
      SCOPED_TRACE(static_cast<int>(d) * 10 + static_cast<int>(local));
      Z64Archive a;
      a.entries = ThreeEntries();
      for (Z64Entry &e : a.entries) {
        e.descriptor = d;
        e.local = local;
      }
      a.entries[2].descriptor = Descriptor::kNone;
      Scratch s;
      WriteFile(s.Path("a.zip"), Build(a).bytes);
      Recorder rec;
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = s.Path("out").string();
      fs::create_directories(c.dest);
      EXPECT_EQ(Exec(c, rec), 3);
      EXPECT_TRUE(rec.Skips().empty());
      for (const Z64Entry &e : a.entries) EXPECT_TRUE(ReadFile(s.Path("out/" + e.name)) == e.plain) << e.name;
    }
  }
}

// Zip64 archives from the tools, written to files and to pipes, extract whole.
TEST(EngineZip64, ToolArchivesExtract) {
  Scratch s;
  ASSERT_TRUE(qv::tool_archives::Make(s.dir.string(), "zip64_tools"));
  struct ToolCase {
    const char *zip;
    std::vector<std::pair<std::string, std::string>> files;  // entry, file with its content
  };
  const ToolCase cases[] = {
      {"bsdtar64.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"bsdtar64_pipe.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"zip_fz.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"zip_hi_pipe.zip", {{"-", "hi.txt"}}},
      {"zip_hi.zip", {{"-", "hi.txt"}}},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.zip);
    fs::path dest;
    Recorder rec;
    EXPECT_EQ(ExtractInto(s, tc.zip, dest, rec), static_cast<int32_t>(tc.files.size()));
    EXPECT_TRUE(rec.Skips().empty());
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) ADD_FAILURE() << m.text;
    for (const auto &[entry, file] : tc.files) {
      EXPECT_EQ(ReadFile(dest / entry), ReadFile(s.Path(file))) << entry;
    }
  }
}

}  // namespace
}  // namespace enginetest
