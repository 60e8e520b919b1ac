// The part-naming style of a set on disk, decided from the files next to the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zip/archive/compatible_names.h"

namespace qv::zip {
namespace {

namespace fs = std::filesystem;

// Fills a folder with one-byte files for each row and compares what UsesCompatiblePartNames
// answers for the archive's path with the row's expectation. The rows expect true when a part such
// as .z01, .z02 or .z99 with the archive's own base name lies beside it, whatever extension the
// archive has. They expect false for .z100, for another set's part and for numbered .zip files
// alone.
struct StyleRow {
  const char *what;
  std::vector<std::string> present;  // files made in the folder
  std::string archive;               // the name the set is opened by
  bool compatible;
};

TEST(CompatibleNamesTest, StyleFromThePartsOnDisk) {
  const StyleRow rows[] = {
      {"first part there", {"set.z01", "set.zip"}, "set.zip", true},
      {"no other part", {"set.zip"}, "set.zip", false},
      {"first part missing, a later one there", {"set.z02", "set.zip"}, "set.zip", true},
      {"the last number looked at", {"set.z99", "set.zip"}, "set.zip", true},
      {"past the last number", {"set.z100", "set.zip"}, "set.zip", false},
      {"a part of another set", {"other.z01", "set.zip"}, "set.zip", false},
      {"the last part under another extension", {"set.z01", "set.bin"}, "set.bin", true},
      {"the last part without extension", {"set.z01", "set"}, "set", true},
      {"a name with two dots", {"my.set.z01", "my.set.zip"}, "my.set.zip", true},
      {"numbered parts", {"set001.zip", "set002.zip", "set.zip"}, "set.zip", false},
      {"numbered parts by a numbered name", {"set001.zip", "set002.zip"}, "set001.zip", false},
      {"a numbered part with a .z01 of its own", {"set001.z01", "set001.zip"}, "set001.zip", true},
  };
  // The random suffix keeps files left by an earlier run out of the folders; a stray set.z01 would
  // turn a false row true.
  std::random_device seed;
  const fs::path root = fs::path(::testing::TempDir()) / ("qv_compat_" + std::to_string(seed()));
  int n = 0;
  for (const StyleRow &row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path folder = root / std::to_string(n++);
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the files are complete before
    // the check.
    for (const std::string &name : row.present) std::ofstream(folder / name) << "x";
    EXPECT_EQ(UsesCompatiblePartNames((folder / row.archive).string()), row.compatible);
  }
  // With an error code remove_all does not throw, so a failed clean-up cannot fail the test.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace qv::zip
