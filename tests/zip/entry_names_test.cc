// Guards the agreement on entry names between the directory reader (EntryName, and so `quorvane
// list`) and the engine: a pattern taken from EntryName selects that entry, and the engine
// writes it under the name the reader shows. One crafted archive a case: names flagged as
// UTF-8 or not, code page 437 names from MS-DOS hosts, names from Unix hosts, and the Unicode
// path extra with a matching or a stale CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "archive_fixtures.h"
#include "platform/path_strings.h"
#include "zip/engine/driver.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The Unicode path extra block: version 1, the CRC-32 of the stored name it was made for, the
// name in UTF-8.
std::string UnicodePath(const std::string &for_name, const std::string &utf8) {
  std::string b(9, '\0');
  Put16(b, 0, 0x7075);
  Put16(b, 2, static_cast<std::uint16_t>(5 + utf8.size()));
  b[4] = 1;
  Put32(b, 5, testzip::Crc32(for_name));
  return b + utf8;
}

// Every file under root, by its path relative to root.
std::vector<std::string> FilesUnder(const fs::path &root) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EntryNames, ReaderListAndEngineAgree) {
  const std::string cyrillic = "\xD0\x96.txt";  // U+0416, a code page 866 name's real character
  struct Case {
    const char *what;
    std::string stored;
    std::uint8_t host;
    std::uint16_t flags;
    std::string extra;
    std::string expected;  // in UTF-8, the ANSI code page here
    std::uint8_t spec = 50;  // the format version of "version made by"
  } cases[] = {
      {"ASCII from MS-DOS", "plain.txt", 0, 0, "", "plain.txt"},
      {"code page 437 from MS-DOS", "\x81\x94.txt", 0, 0, "", "\xC3\xBC\xC3\xB6.txt"},
      {"code page 437 from NTFS, version 5.0", "\x81.txt", 11, 0, "", "\xC3\xBC.txt"},
      {"NTFS, version 2.0: as stored", "\xC3\xA4.txt", 11, 0, "", "\xC3\xA4.txt", 20},
      {"UTF-8 bytes from Unix, unflagged", "\xC3\xA4.txt", 3, 0, "", "\xC3\xA4.txt"},
      {"UTF-8 flagged from MS-DOS", "\xE2\x82\xAC.txt", 0, 0x800, "", "\xE2\x82\xAC.txt"},
      {"Unicode path with matching CRC over another OEM page", "\x86.txt", 0, 0,
       UnicodePath("\x86.txt", cyrillic), cyrillic},
      {"Unicode path with a stale CRC", "\x81.txt", 0, 0, UnicodePath("old.txt", cyrillic), "\xC3\xBC.txt"},
      {"a stale Unicode path, then a matching one", "\x81.txt", 0, 0,
       UnicodePath("old.txt", "x.txt") + UnicodePath("\x81.txt", cyrillic), cyrillic},
      {"an empty Unicode path", "\x81.txt", 0, 0, UnicodePath("\x81.txt", ""), "\xC3\xBC.txt"},
      {"Unicode path on a flagged name", "a\xE2\x82\xAC.txt", 0, 0x800,
       UnicodePath("a\xE2\x82\xAC.txt", "a\xE2\x82\xAC.txt"), "a\xE2\x82\xAC.txt"},
      {"Unicode path over a Latin-1 name from Unix", "\xE4.txt", 3, 0, UnicodePath("\xE4.txt", "\xC3\xA4.txt"),
       "\xC3\xA4.txt"},
      {"Unicode path in a directory", "d/\x81.txt", 0, 0, UnicodePath("d/\x81.txt", "d/" + cyrillic),
       "d\\" + cyrillic},
  };
  const char *out_dir = std::getenv("QV_OUT");
  const std::string quorvane = std::string(out_dir != nullptr ? out_dir : ".") + "/quorvane";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testzip::Archive a;
    a.entries.push_back({.name = "other.txt", .data = "decoy", .host = c.host});
    a.entries.push_back({.name = c.stored, .data = "payload", .host = c.host, .version = c.spec, .flags = c.flags,
                         .extra = c.extra});
    WriteAll(dir / "n.zip", testzip::Build(a));
    RecordingWorker w;
    w.worker.AssignZipFileName(dir / "n.zip");
    ASSERT_EQ(w.worker.EntryCount(), 2) << w.worker.ErrorMessage;
    const std::string name = w.worker.DirEntries[1]->EntryName;
    EXPECT_EQ(name, c.expected);
    // quorvane list prints the same name, with "/" between its parts.
    std::string listed = ShellOutput(dir.Path(), "'" + quorvane + "' list n.zip");
    EXPECT_EQ(listed, "other.txt\n" + platform::ConvertSlashes(name, true) + "\n");
    // The name as a pattern selects that entry alone, which the engine writes under it.
    w.worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
    w.worker.Password = "unused";
    fs::create_directories(dir / "out");
    w.worker.ExtrBaseDir = dir / "out";
    w.worker.ExtrOptions = 1u << zip::ExtrDirNames;
    w.worker.FSpecArgs->assign({name});
    EXPECT_EQ(zip::ExtractFiles(w.worker), 0) << w.worker.ErrorMessage;
    EXPECT_EQ(w.worker.ExtractedCount, 1);
    std::string on_disk = c.expected;
    for (char &ch : on_disk)
      if (ch == '\\') ch = '/';
    EXPECT_EQ(FilesUnder(dir / "out"), std::vector<std::string>{on_disk});
  }
}

// quorvane list shows the real sizes of an entry whose header marks them as kept in the zip64
// extra (in its long listing); --json gives the stored fields under their names and the real
// ones beside them.
TEST(EntryNames, ListShowsTheRealSizes) {
  std::string block(28, '\0');
  Put16(block, 0, 1);
  Put16(block, 2, 24);
  Put32(block, 4, 7);   // uncompressed size
  Put32(block, 12, 7);  // compressed size
  Put32(block, 20, 0);  // local header offset
  testzip::Archive a;
  a.entries.push_back({.name = "wide.txt", .data = "payload", .extra = block});
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
  for (std::size_t at : {20, 24, 42}) Put32(bytes, lay.central[0] + at, 0xFFFFFFFF);
  ScratchDir dir;
  WriteAll(dir / "w.zip", bytes);
  const char *out_dir = std::getenv("QV_OUT");
  const std::string quorvane = std::string(out_dir != nullptr ? out_dir : ".") + "/quorvane";
  std::string text = ShellOutput(dir.Path(), "'" + quorvane + "' list -l w.zip");
  std::string row = text.substr(text.find('\n') + 1);
  EXPECT_EQ(row.substr(0, row.find("  stored")), "   7       7") << text;
  std::string json = ShellOutput(dir.Path(), "'" + quorvane + "' list --json w.zip");
  for (const char *field : {"\"unpacked_size\":4294967295,", "\"packed_size\":4294967295,",
                            "\"local_header_offset\":4294967295,", "\"unpacked_size64\":7,", "\"packed_size64\":7,",
                            "\"local_header_offset64\":0,", "\"start_disk64\":0,"})
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
}

// Names that claim UTF-8 but hold other bytes (the flag on a Latin-1 name, a Unicode path
// block of raw bytes, a cut sequence, an overlong form, a surrogate) still list as JSON: each
// stray byte as U+FFFD, well-formed characters as they are.
TEST(EntryNames, JsonOfNamesThatAreNoUtf8) {
  struct Case {
    std::string stored;
    std::uint16_t flags;
    std::string extra;
    const char *json;
  } cases[] = {
      {"caf\xE9.txt", 0x800, "", "\"entry_name\":\"caf\\ufffd.txt\""},
      {"safe.txt", 0, UnicodePath("safe.txt", "\xFF\xFE\xC3\xA4.txt"), "\"entry_name\":\"\\ufffd\\ufffd\xC3\xA4.txt\""},
      {"cut\xE2\x82", 0x800, "", "\"entry_name\":\"cut\\ufffd\\ufffd\""},
      {"\xC0\xAF\xED\xA0\x80.txt", 0x800, "", "\"entry_name\":\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd.txt\""},
  };
  const char *out_dir = std::getenv("QV_OUT");
  const std::string quorvane = std::string(out_dir != nullptr ? out_dir : ".") + "/quorvane";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    ScratchDir dir;
    testzip::Archive a;
    a.entries.push_back({.name = c.stored, .data = "payload", .host = 0, .flags = c.flags, .extra = c.extra});
    WriteAll(dir / "n.zip", testzip::Build(a));
    std::string json = ShellOutput(dir.Path(), "'" + quorvane + "' list --json n.zip");
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace qv::testing
