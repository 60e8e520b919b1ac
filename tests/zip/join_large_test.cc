// Guards the join of a set that passes 4 GiB once joined: zip -s writes it from two stored
// entries of 2.3 GB (sparse files, so the inputs take no disk) and two small ones behind them,
// whose local headers then lie past 4 GiB in the joined file. Python's zipfile checks every
// CRC of the result and bsdtar lists and extracts it. About 9.5 GB of disk at the peak, in
// the build tree, removed again; the test carries the label "large".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive_fixtures.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A folder beside the test binary's working directory (the build tree), removed at the end.
struct BuildTreeDir {
  BuildTreeDir() : path(fs::current_path() / ("join_large_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~BuildTreeDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(JoinLarge, SetPastFourGiBJoinsWithZip64) {
  const char *out_dir = std::getenv("QV_OUT");
  ASSERT_NE(out_dir, nullptr);
  BuildTreeDir dir;
  std::string d = dir.path.string();
  ASSERT_EQ(Shell(d, "truncate -s 2300M a.bin && truncate -s 2300M b.bin && printf 'after 4 GiB' > c.txt && "
                     "seq 1 5000 > d.txt && zip -q -0 -s 1g set.zip a.bin b.bin c.txt d.txt && rm a.bin b.bin"),
            0);
  ASSERT_EQ(Shell(d, std::string(out_dir) + "/quorvane join set.zip joined.zip > /dev/null"), 0);
  ASSERT_EQ(Shell(d, "rm -f set.z* set.zip"), 0);
  ASSERT_GT(fs::file_size(dir.path / "joined.zip"), std::uintmax_t{1} << 32);
  // Every entry where the directory says, every CRC right, the small ones read back; the last
  // local headers and the directory lie past 4 GiB.
  std::string script =
      "import sys, zipfile, zlib\n"
      "z = zipfile.ZipFile('joined.zip')\n"
      "for i in z.infolist():\n"
      "    crc = 0\n"
      "    with z.open(i) as f:\n"
      "        while True:\n"
      "            b = f.read(1 << 22)\n"
      "            if not b: break\n"
      "            crc = zlib.crc32(b, crc)\n"
      "    print(i.filename, i.file_size, i.header_offset > 0xFFFFFFFF, crc == i.CRC)\n"
      "print(z.read('c.txt').decode())\n"
      "print(z.read('d.txt') == b''.join(b'%d\\n' % n for n in range(1, 5001)))\n";
  WriteAll(d + "/check.py", script);
  EXPECT_EQ(ShellOutput(d, std::string(kPython) + " check.py"),
            "a.bin 2411724800 False True\n"
            "b.bin 2411724800 False True\n"
            "c.txt 11 True True\n"
            "d.txt 23893 True True\n"
            "after 4 GiB\n"
            "True\n");
  EXPECT_EQ(ShellOutput(d, "bsdtar -tf joined.zip"), "a.bin\nb.bin\nc.txt\nd.txt\n");
  EXPECT_EQ(ShellOutput(d, "bsdtar -xOf joined.zip | wc -c"), "4823473504\n");
}

}  // namespace
}  // namespace qv::testing
