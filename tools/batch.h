// What the batch commands share: the checks of many operands before anything is touched (the
// same file twice, an output that is an input, two names one folder holds as one), and the pool
// of threads the bitmap batches run on: each file through the same one-file step, handed out in
// their order, the results reported on the main thread in that order too, with a progress line
// on a terminal meanwhile.
#ifndef QV_TOOLS_BATCH_H
#define QV_TOOLS_BATCH_H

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

// The key two names collide under in one folder: the name itself, without case (ASCII) where
// the system's folders do not tell it.
std::string NameKey(const std::string &name);

// The first output that is one of the inputs, as {its index in outputs, the input's index}:
// the same file after links, or the same inode, or for a file not there (yet) the same path
// once links and dot segments are resolved. An empty output is none. found is false when no
// output is an input.
struct OutputIsInput {
  bool found = false;
  std::size_t output = 0, input = 0;
};
OutputIsInput FindOutputIsInput(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs);

// What the step of one file gives: its exit status (0 when it went through), the line to
// report on standard error for it (without the "quorvane: " and the line end; "" for none), and
// a line for standard output ("" for none).
struct BatchStep {
  int status = 0;
  std::string error;
  std::string report;
};

// The status of a file a stop left alone.
inline constexpr int kNotBegun = -1;

// Runs step on every file, `jobs` at a time. The lines of every file go out in the files'
// order, each as soon as it and all before it are done. The progress line is drawn on standard
// error when `progress` is set and it is a terminal. Once StopSignals::Caught() is set, no file is
// begun and the files begun are finished and reported; the others get kNotBegun. Returns each
// file's status, in order.
std::vector<int> RunBitmapSteps(const std::vector<std::string> &files, unsigned jobs, bool progress,
                                const std::function<BatchStep(const std::string &file)> &step);

// Tells a batch stopped by a signal on standard error and returns its exit status.
int BatchStopped(const char *command, const std::vector<int> &statuses);

}  // namespace qv::tools

#endif  // QV_TOOLS_BATCH_H
