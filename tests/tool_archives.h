// The archives the archive and engine suites take from the real tools (tests/tool_archives.sh,
// one recipe a set). On POSIX a set is made at test time in the test's own directory. On
// Windows, where those tools do not run, every set is made on the build machine before the run
// (QV_TOOL_ARCHIVES_DIR, with what Python's zipfile and bsdtar list of each archive) and copied
// from there; archives a Windows suite writes and wants the peers to read are left in its
// peer_checks folder, which the build machine checks after the run.
#ifndef QV_TESTS_TOOL_ARCHIVES_H
#define QV_TESTS_TOOL_ARCHIVES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qv::tool_archives {

namespace fs = std::filesystem;

#ifdef _WIN32
inline std::map<std::string, fs::path> &Copied() {  // a copied file -> the file of the set
  static std::map<std::string, fs::path> files;
  return files;
}
inline std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

// Makes the set `recipe` in dir. False, after a test failure, when it could not be made.
inline bool Make(const std::string &dir, const std::string &recipe) {
#ifdef _WIN32
  fs::path set = fs::path(QV_TOOL_ARCHIVES_DIR) / recipe;
  std::error_code ec;
  if (!fs::is_directory(set / ".listings", ec)) {
    ADD_FAILURE() << "the set " << recipe << " was not made before the run (" << set.string() << ")";
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(set); it != fs::recursive_directory_iterator(); ++it) {
    fs::path rel = it->path().lexically_relative(set);
    if (rel.begin()->string() == ".listings") {
      it.disable_recursion_pending();
      continue;
    }
    fs::path to = fs::path(dir) / rel;
    if (it->is_directory()) {
      fs::create_directories(to);
    } else {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing);
      Copied()[(fs::path(dir) / rel).generic_string()] = it->path();
    }
  }
  return true;
#else
  std::string line = "cd '" + dir + "' && bash '" QV_TOOL_ARCHIVES_SCRIPT "' " + recipe;
  int status = std::system(line.c_str());
  EXPECT_EQ(status, 0) << "the set " << recipe << " could not be made";
  return status == 0;
#endif
}

#ifdef _WIN32
// What the peer (`python` or `bsdtar`) listed of the file of a set that was copied to path.
inline std::string StoredListing(const std::string &path, const char *peer) {
  auto it = Copied().find(fs::path(path).generic_string());
  if (it == Copied().end()) {
    ADD_FAILURE() << path << " is no archive of a set: the peers cannot read it during a Windows run";
    return {};
  }
  fs::path listing = it->second.parent_path() / ".listings" / (it->second.filename().string() + "." + peer);
  return Slurp(listing);
}

// Leaves path for the peers: Python's zipfile must read it and check every entry; a non-empty
// python or bsdtar listing is what that peer must list, and with bsdtar's it must also extract.
inline void LeaveForThePeers(const std::string &path, const std::string &python, const std::string &bsdtar) {
  static int counter = 0;
  fs::path dir = fs::path(QV_TOOL_ARCHIVES_DIR) / "peer_checks";
  fs::create_directories(dir);
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + std::to_string(++counter);
  fs::copy_file(path, dir / (name + ".zip"), fs::copy_options::overwrite_existing);
  if (!python.empty()) std::ofstream(dir / (name + ".python"), std::ios::binary) << python;
  if (!bsdtar.empty()) std::ofstream(dir / (name + ".bsdtar"), std::ios::binary) << bsdtar;
}
#endif

}  // namespace qv::tool_archives

#endif  // QV_TESTS_TOOL_ARCHIVES_H
