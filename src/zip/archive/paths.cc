// File and path utilities over the platform's file, drive and trash layers.
#include "zip/archive/paths.h"

#include <vector>

#include "platform/drives.h"
#include "platform/trash.h"

namespace qv::zip {
namespace {

// The path without any trailing delimiter. Removing only one would let "a\b\\" count as its
// own parent and so as made, although nothing was created.
std::string WithoutTrailingDelimiters(std::string path) {
  for (;;) {
    std::string shorter = SetTrailingDelimiter(path, false);
    if (shorter == path) return path;
    path = std::move(shorter);
  }
}

}  // namespace

int64_t SeekFile(platform::FileHandle file, int origin, int64_t offset) {
  return platform::SeekFile(file, origin, offset);
}

bool IsDirectory(const std::string &path) { return path.empty() || platform::DirectoryExists(path); }

bool MakeDirPath(const std::string &path) {
  // Walks up to the first directory that exists, then creates the missing ones top down; a loop
  // rather than recursion, so that a path of many thousand parts cannot exhaust the stack.
  std::vector<std::string> missing;
  std::string d = path;
  for (;;) {
    if (d.empty()) break;
    d = WithoutTrailingDelimiters(d);
    if (IsDirectory(d)) break;
    std::string parent = platform::ExtractFilePath(d);
    if (parent == d) break;  // a bare drive such as "C:"
    missing.push_back(d);
    d = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (!platform::CreateDir(*it)) return false;
  return true;
}

int32_t RemoveFile(const std::string &name, bool final) {
  std::string full = name;
  if (platform::ExtractFilePath(name).empty()) full = platform::CurrentDirectory() + "\\" + name;
  if (!platform::FileExists(full)) return -1;
  return platform::ShellDeleteFile(full, !final);
}

bool IsFixedDrive(const std::string &root) {
  switch (platform::Drives().TypeOf(root)) {
    case platform::DriveType::kFixed:
    case platform::DriveType::kRemote:
    case platform::DriveType::kRamDisk:
      return true;
    default:
      return false;
  }
}

}  // namespace qv::zip
