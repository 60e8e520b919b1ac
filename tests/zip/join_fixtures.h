// What the join's tests start from: a set written by zip -s beside the same archive in one file,
// a one-part set crafted for the cases no tool writes and its join, a snapshot of parts that a
// join must leave as they were, and little-endian bytes for the records the cases build.
#ifndef QV_TESTS_ZIP_JOIN_FIXTURES_H
#define QV_TESTS_ZIP_JOIN_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_fixtures.h"

namespace qv::testing {

// zip -s writes the set; orig.zip is the same archive in one file.
struct ZipSplitSet {
  ZipSplitSet() {
    // Long names, so that the directory itself starts on an earlier part and crosses parts;
    // the archive comment is "set comment".
    MakeToolArchives(dir, "split_set_with_comment");
    for (int k = 1;; ++k) {
      std::string part = dir / ((k < 10 ? "set.z0" : "set.z") + std::to_string(k));
      if (!std::filesystem::exists(part)) break;
      parts.push_back(part);
    }
    parts.push_back(dir / "set.zip");
  }
  ScratchDir dir;
  std::vector<std::string> parts;
};

struct PartsSnapshot {
  explicit PartsSnapshot(const std::vector<std::string> &files) : paths(files) {
    for (const auto &p : paths) {
      bytes.push_back(ReadAll(p));
      stamps.push_back(StampOf(p));
    }
  }
  void ExpectUnchanged() const {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(ReadAll(paths[i]), bytes[i]) << paths[i];
      EXPECT_EQ(StampOf(paths[i]), stamps[i]) << paths[i];
    }
  }
  std::vector<std::string> paths, bytes;
  std::vector<platform::FileStamp> stamps;
};

// A one-part set (spanning marker, compatible name) crafted for the cases no tool writes.
inline testzip::Archive OnePartSet() {
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "first.txt", .data = "first entry", .host = 3});
  a.entries.push_back({.name = "Dir/Second.TXT", .data = std::string(30000, 's'), .host = 3,
                       .comment = "entry comment", .extra = std::string("\xFE\xCA\x08\x00", 4) + std::string(8, 'x')});
  a.entries.push_back({.name = "third.bin", .data = "third", .host = 3});
  a.comment = "archive comment";
  return a;
}

inline int32_t JoinCrafted(const ScratchDir &dir, const testzip::Archive &a, RecordingWorker &r, std::string &out,
                    const std::function<void(std::string &, const testzip::Layout &)> &edit = nullptr) {
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
  if (edit) edit(bytes, lay);
  WriteAll(dir / "c.zip", bytes);
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  out = dir / "out.zip";
  return r.worker.ReadSpan(dir / "c.zip", out);
}

inline std::string Le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace qv::testing

#endif  // QV_TESTS_ZIP_JOIN_FIXTURES_H
