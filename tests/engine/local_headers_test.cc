// Local headers against the central directory: a disagreement skips its entry, what writers
// really write (streamed archives, zip64 local extras) extracts whole.
#include <gtest/gtest.h>

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A local header that names another file, another method or other sizes than the central
// header: the entry is skipped as damaged, the others extract. What writers really do (a data
// descriptor with zero local sizes, zip64 size marks with the sizes in the local extra, a
// backslash for a slash) is no disagreement.
struct LocalCase {
  const char *what;
  testzip::Entry entry;
  bool skipped;
};

TEST(EngineSafety, LocalHeadersThatDisagreeSkipTheirEntry) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  testzip::Entry deflated;
  deflated.name = "d/f.txt";
  deflated.method = 8;
  deflated.plain = text;
  deflated.data = Deflate(text);
  const uint64_t comp = deflated.data.size();
  auto with = [&](auto change) {
    testzip::Entry e = deflated;
    change(e);
    return e;
  };
  const LocalCase cases[] = {
      {"another name", with([](testzip::Entry &e) { e.local_name = "d/g.txt"; }), true},
      {"a longer name", with([](testzip::Entry &e) { e.local_name = "d/f.txt.exe"; }), true},
      {"another method", with([](testzip::Entry &e) { e.local_method = 0; }), true},
      {"another compressed size", with([&](testzip::Entry &e) { e.local_comp = static_cast<int64_t>(comp) - 1; }), true},
      {"another size", with([&](testzip::Entry &e) { e.local_size = static_cast<int64_t>(text.size()) + 1; }), true},
      {"zero sizes without a descriptor", with([](testzip::Entry &e) { e.local_comp = e.local_size = 0; }), true},
      {"zip64 extra with another size", with([&](testzip::Entry &e) {
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(text.size() + 7, 8) + Le(comp, 8);
       }), true},
      {"same headers", deflated, false},
      {"descriptor, zero crc and sizes", with([](testzip::Entry &e) {
         e.flags = 8;
         e.local_crc = e.local_comp = e.local_size = 0;
       }), false},
      {"zip64 extra with the sizes", with([&](testzip::Entry &e) {
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(text.size(), 8) + Le(comp, 8);
       }), false},
      {"descriptor, zip64 extra of zeros", with([](testzip::Entry &e) {
         e.flags = 8;
         e.local_crc = 0;
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(0, 8) + Le(0, 8);
       }), false},
      {"backslash for slash", with([](testzip::Entry &e) { e.local_name = "d\\f.txt"; }), false},
  };
  for (const LocalCase &lc : cases) {
    SCOPED_TRACE(lc.what);
    Scratch s;
    fs::create_directories(s.Path("dest"));
    WriteFile(s.Path("a.zip"), testzip::Build({File("first.txt", "one"), lc.entry, File("last.txt", "three")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(c, rec), lc.skipped ? 2 : 3);
    EXPECT_EQ(ReadFile(s.Path("dest/first.txt")), "one");
    EXPECT_EQ(ReadFile(s.Path("dest/last.txt")), "three");
    if (!lc.skipped) {
      EXPECT_TRUE(rec.Skips().empty());
      EXPECT_EQ(ReadFile(s.Path("dest/d/f.txt")), text);
      continue;
    }
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_DATA_ERROR});
    ASSERT_EQ(rec.Of(UNZENG_ACT_SKIPPED).size(), 1u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_SKIPPED)[0].arg1, UNZENG_ERR_DATA);
    EXPECT_EQ(rec.Of(UNZENG_ACT_SKIPPED)[0].text, "d/f.txt");
    bool reported = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
      reported |= m.arg1 == UNZENG_ERR_DATA && m.text.find("Local header disagrees") != std::string::npos &&
                  m.text.find("d/f.txt") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    // Nothing of the entry reached the destination, not even its directory.
    EXPECT_EQ(Tree(s.Path("dest")), (std::vector<std::string>{"first.txt", "last.txt"}));
  }
}

// Archives the tools write to a pipe (data descriptors, zero local sizes, zip64 local extras of
// zeros) and zip's forced zip64 (size marks, the sizes in the local extra) extract whole.
TEST(EngineSafety, StreamedAndZip64ArchivesFromToolsExtract) {
  Scratch s;
  ASSERT_TRUE(qv::tool_archives::Make(s.dir.string(), "streamed"));
  struct ToolCase {
    const char *zip;
    std::vector<std::pair<std::string, std::string>> files;  // entry, file with its content
  };
  const ToolCase cases[] = {
      {"zip_pipe.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"zip_stdin.zip", {{"-", "stdin.txt"}}},
      {"zip64.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"python_pipe.zip", {{"p.txt", "p.txt"}, {"z64.txt", "z64.txt"}}},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.zip);
    fs::path dest;
    Recorder rec;
    EXPECT_EQ(ExtractInto(s, tc.zip, dest, rec), static_cast<int32_t>(tc.files.size()));
    EXPECT_TRUE(rec.Skips().empty());
    for (const auto &[entry, file] : tc.files) {
      EXPECT_EQ(ReadFile(dest / entry), ReadFile(s.Path(file))) << entry;
    }
  }
}

}  // namespace
}  // namespace enginetest
