// The walk down to a directory under the destination, the same on every system: the path's
// prefixes are looked up among the directories opened before, and only the rest is opened
// (OpenSubdir, one for each system) and remembered.
#include "output.h"

namespace unzeng {

int Destination::OpenDir(const std::vector<std::string_view> &parts, size_t count, bool create) {
  int dir = base_;
  key_.clear();
  for (size_t i = 0; i < count; ++i) {
    if (i) key_ += '/';
    key_.append(parts[i]);
    auto it = cache_.find(key_);
    if (it != cache_.end()) {
      dir = it->second;
      continue;
    }
    const int child = OpenSubdir(dir, parts[i], create);
    if (child < 0) return -1;
    // Full: the handles cached before this walk go, the one it stands in stays (where
    // directories are kept as paths there is nothing to give up).
    if (cache_.size() >= cache_limit_) ReleaseHandles(dir);
    cache_.emplace(key_, child);
    dir = child;
  }
  return dir;
}

}  // namespace unzeng
