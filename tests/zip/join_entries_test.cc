// Guards the join of entries that need care, on crafted one-part sets: data descriptors of every
// form, local names that differ from the directory's in letter case, names of 255 bytes, no
// entries, and several entries of one name, each copied with its own data.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "archive_fixtures.h"
#include "join_fixtures.h"

namespace qv::testing {
namespace {

TEST(Join, CraftedEntriesThatNeedCare) {
  struct Case {
    const char *what;
    std::function<void(testzip::Archive &)> change;
  } cases[] = {
      {"data descriptor with local sizes of 0", [](testzip::Archive &a) { a.entries[1].descriptor = true; }},
      {"local name differs in letter case", [](testzip::Archive &a) { a.entries[1].local_name = "DIR/second.txt"; }},
      {"names of 255 bytes", [](testzip::Archive &a) { a.entries[0].name = std::string(255, 'n'); }},
      {"no entries", [](testzip::Archive &a) { a.entries.clear(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testzip::Archive a = OnePartSet();
    c.change(a);
    RecordingWorker r;
    std::string out;
    ASSERT_EQ(JoinCrafted(dir, a, r, out), 0) << r.worker.ErrorMessage;
    // The joined file is the same archive without the marker, offsets moved back by four.
    testzip::Archive plain = a;
    plain.span_marker = false;
    for (auto &e : plain.entries)
      e.local_name.reset();
    std::string expected = testzip::Build(plain);
    std::string joined = ReadAll(out);
    if (c.what == std::string("local name differs in letter case")) {
      // Copied as found: the local header keeps its own spelling (which Python then refuses).
      EXPECT_EQ(joined.size(), expected.size());
      EXPECT_NE(joined.find("DIR/second.txt"), std::string::npos);
    } else {
      EXPECT_EQ(joined, expected);
      ExpectPeersRead(out);
    }
  }
}

// Gives the 16-byte descriptor behind entry i's data the bytes form instead, moving everything
// behind it and the offsets that point there.
void ReshapeDescriptor(std::string &zip, testzip::Layout &lay, std::size_t i, const std::string &form) {
  std::size_t end = i + 1 < lay.local.size() ? lay.local[i + 1] : lay.central_start;
  zip.replace(end - 16, 16, form);
  std::size_t delta = form.size() - 16;  // wraps for a shorter form: offsets are moved modulo
  for (std::size_t j = 0; j < lay.central.size(); ++j) {
    lay.central[j] += delta;
    if (j > i) {
      lay.local[j] += delta;
      Put32(zip, lay.central[j] + 42, static_cast<std::uint32_t>(Get32(zip, lay.central[j] + 42) + delta));
    }
  }
  lay.central_start += delta;
  lay.end_record += delta;
  Put32(zip, lay.end_record + 16, static_cast<std::uint32_t>(Get32(zip, lay.end_record + 16) + delta));
}

// Data descriptors with and without signature, with 4- and 8-byte sizes: each is copied whole,
// its length told from the directory's CRC and sizes.
TEST(Join, DataDescriptorsOfEveryForm) {
  const std::string sig("PK\x07\x08", 4);
  const std::string zip64_local = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
  struct Case {
    const char *what;
    std::string data;
    bool zip64_block;  // a zip64 block in the headers: 8-byte sizes preferred
    bool signature;
    bool wide;
  } cases[] = {
      {"signature, 4-byte sizes", "some data", false, true, false},
      {"no signature, 4-byte sizes", "some data", false, false, false},
      {"signature, 8-byte sizes", "some data", true, true, true},
      {"no signature, 8-byte sizes", "some data", true, false, true},
      {"8-byte sizes without a zip64 block", "some data", false, true, true},
      {"4-byte sizes despite a zip64 block", "some data", true, true, false},
      // Sizes of 0 read the same in both widths up to where the 4-byte form ends: the bytes
      // read on past it belong to the next header.
      {"empty entry, 4-byte sizes despite a zip64 block", "", true, true, false},
      {"empty entry, no signature, 4-byte sizes despite a zip64 block", "", true, false, false},
      {"empty entry, 8-byte sizes", "", true, false, true},
  };
  for (const Case &c : cases) {
    for (std::size_t at : {std::size_t{0}, std::size_t{2}}) {  // before another entry, before the directory
      SCOPED_TRACE(std::string(c.what) + (at == 0 ? ", first entry" : ", last entry"));
      testzip::Archive a = OnePartSet();
      a.entries[at].data = c.data;
      a.entries[at].descriptor = true;
      if (c.zip64_block) a.entries[at].extra = zip64_local;
      std::uint64_t size = c.data.size();
      std::string form = (c.signature ? sig : "") + Le(testzip::Crc32(c.data), 4) + Le(size, c.wide ? 8 : 4) +
                         Le(size, c.wide ? 8 : 4);
      testzip::Archive plain = a;
      plain.span_marker = false;
      testzip::Layout set_layout, plain_layout;
      std::string set = testzip::Build(a, &set_layout), expected = testzip::Build(plain, &plain_layout);
      ReshapeDescriptor(set, set_layout, at, form);
      ReshapeDescriptor(expected, plain_layout, at, form);
      ScratchDir dir;
      WriteAll(dir / "c.zip", set);
      RecordingWorker r;
      r.worker.SpanOptions = 1u << zip::spCompatName;
      std::string out = dir / "out.zip";
      ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0) << r.worker.ErrorMessage;
      EXPECT_EQ(ReadAll(out), expected);
      ExpectPeersRead(out);
    }
  }
}

// An archive may hold several entries of one name: each keeps its own local header and data,
// in the joined file too.
TEST(Join, EntriesOfOneNameKeepTheirOwnData) {
  ScratchDir dir;
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "same.txt", .data = "first copy", .host = 3});
  a.entries.push_back({.name = "other.txt", .data = "in between", .host = 3});
  a.entries.push_back({.name = "SAME.txt", .data = "second copy, longer", .host = 3});
  a.entries.push_back({.name = "same.txt", .data = "third copy", .host = 3});
  RecordingWorker r;
  std::string out;
  ASSERT_EQ(JoinCrafted(dir, a, r, out), 0) << r.worker.ErrorMessage;
  testzip::Archive plain = a;
  plain.span_marker = false;
  EXPECT_EQ(ReadAll(out), testzip::Build(plain));
  RecordingWorker joined;
  joined.worker.AssignZipFileName(out);
  ASSERT_EQ(joined.worker.DirEntries.size(), 4u);
  std::set<std::uint32_t> offsets;
  for (const auto &e : joined.worker.DirEntries) offsets.insert(std::uint32_t{e->LocalHeaderOffset});  // a copy: the field is packed
  EXPECT_EQ(offsets.size(), 4u);
#ifndef _WIN32
  std::string listing = ShellOutput(dir.Path(), std::string(kPython) +
                                    " -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                    "[print(i.filename, z.read(i).decode()) for i in z.infolist()]' out.zip");
  EXPECT_EQ(listing, "same.txt first copy\nother.txt in between\nSAME.txt second copy, longer\nsame.txt third copy\n");
#endif
}

}  // namespace
}  // namespace qv::testing
