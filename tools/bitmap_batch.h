// Many bitmaps, each through the same one-file step, on a pool of threads: the files are handed
// out in their order, the results reported on the main thread in that order too, with a
// progress line on a terminal meanwhile.
#ifndef QV_TOOLS_BITMAP_BATCH_H
#define QV_TOOLS_BITMAP_BATCH_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv::tools {

// The threads a batch uses by default: the machine's hardware threads (1 when unknown).
unsigned DefaultBatchJobs();

// The first pair of files that name the same file (the same file after links, or the same
// inode), as indexes into files; {0, 0} when all differ. Files that do not exist are told apart
// by their spelling only.
struct SameFile {
  std::size_t first = 0, second = 0;
};
SameFile FindSameFile(const std::vector<std::string> &files);

// Runs step on every file, `jobs` at a time. step returns "" on success, else the line to
// report (without the "quorvane: " and the line end): each such line goes to standard error, in
// the files' order. The progress line is drawn on standard error when `progress` is set and it
// is a terminal. Returns the number of files that failed.
std::size_t RunBitmapBatch(const std::vector<std::string> &files, unsigned jobs, bool progress,
                           const std::function<std::string(const std::string &file)> &step);

}  // namespace qv::tools

#endif  // QV_TOOLS_BITMAP_BATCH_H
