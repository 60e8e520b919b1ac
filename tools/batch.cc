#include "batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "progress.h"
#include "stop_signals.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv::tools {

unsigned DefaultBatchJobs() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

// What tells one file from another: the device and inode where the system has them, else the
// path with links and dot segments resolved; a file that does not exist keeps its spelling,
// or with `resolve_missing` its path made absolute with the links and dot segments of the part
// that exists resolved.
std::string FileIdentity(const std::string &path, bool resolve_missing = false) {
#ifndef _WIN32
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return "i" + std::to_string(static_cast<std::uintmax_t>(st.st_dev)) + ":" +
           std::to_string(static_cast<std::uintmax_t>(st.st_ino));
#else
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::u8path(path), error);
  if (!error) {
    // Only compared, never shown: the wide characters as they are.
    const std::wstring wide = resolved.generic_wstring();
    return "c" + std::string(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(wchar_t));
  }
#endif
  if (resolve_missing) {
    std::error_code failed;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path), failed);
    if (!failed) full = std::filesystem::weakly_canonical(full, failed);
    if (!failed && !full.empty()) {
#ifndef _WIN32
      return "p" + full.lexically_normal().string();
#else
      const std::wstring wide = full.lexically_normal().generic_wstring();
      return "c" + std::string(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(wchar_t));
#endif
    }
  }
  return "s" + path;
}

}  // namespace

std::string NameKey(const std::string &name) {
#ifdef _WIN32
  std::string key = name;
  for (char &c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
#else
  return name;
#endif
}

SameFile FindSameFile(const std::vector<std::string> &files) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto [at, added] = seen.emplace(FileIdentity(files[i]), i);
    if (!added) return {at->second, i};
  }
  return {};
}

OutputIsInput FindOutputIsInput(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs) {
  std::map<std::string, std::size_t> known;
  for (std::size_t i = 0; i < inputs.size(); ++i) known.emplace(FileIdentity(inputs[i], true), i);
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    if (outputs[o].empty()) continue;
    auto at = known.find(FileIdentity(outputs[o], true));
    if (at != known.end()) return {true, o, at->second};
  }
  return {};
}

int BatchStopped(const char *command, const std::vector<int> &statuses) {
  const int signal = StopSignals::Caught();
  const auto begun = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != kNotBegun; });
  std::fprintf(stderr, "quorvane %s: stopped by %s after %zu of %zu files\n", command, StopSignals::Name(signal),
               static_cast<std::size_t>(begun), statuses.size());
  return StopSignals::ExitStatus(signal);
}

std::vector<int> RunBitmapSteps(const std::vector<std::string> &files, unsigned jobs, bool progress,
                                const std::function<BatchStep(const std::string &file)> &step) {
  struct Result {
    bool done = false;
    BatchStep step;
  };
  std::vector<Result> results(files.size());
  std::vector<std::uint64_t> sizes(files.size());
  ProgressState state;
  state.items_total = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(files[i]), error);
    sizes[i] = error ? 0 : static_cast<std::uint64_t>(size);
    state.bytes_total += sizes[i];
  }

  std::mutex mutex;
  std::condition_variable finished;
  std::size_t next = 0;  // the next file to hand out
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // After a stop, no file is begun; those begun are finished.
        if (next == files.size() || StopSignals::Caught() != 0) return;
        i = next++;
      }
      BatchStep outcome = step(files[i]);
      {
        std::lock_guard<std::mutex> lock(mutex);
        results[i].step = std::move(outcome);
        results[i].done = true;
      }
      finished.notify_one();
    }
  };
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), files.size()));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

  ProgressBar bar(2, progress);
  std::vector<int> statuses(files.size(), kNotBegun);
  std::size_t reported = 0;
  std::unique_lock<std::mutex> lock(mutex);
  // Under the lock, a stop seen with every file begun reported means none will be begun.
  while (reported < files.size() && !(StopSignals::Caught() != 0 && reported == next)) {
    // Wakes now and then to keep the elapsed time and the speed on the line moving.
    finished.wait_for(lock, std::chrono::milliseconds(200));
    std::vector<BatchStep> ready;
    std::size_t done = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (results[i].done) ++done, bytes += sizes[i];
    for (; reported < files.size() && results[reported].done; ++reported) {
      statuses[reported] = results[reported].step.status;
      if (!results[reported].step.error.empty() || !results[reported].step.report.empty())
        ready.push_back(std::move(results[reported].step));
    }
    // The file named on the line is the first one still being worked on.
    std::size_t current = reported;
    lock.unlock();
    if (!ready.empty()) bar.Clear();
    for (const BatchStep &lines : ready) {
      if (!lines.report.empty()) {
        std::fprintf(stdout, "%s\n", lines.report.c_str());
        std::fflush(stdout);
      }
      if (!lines.error.empty()) std::fprintf(stderr, "quorvane: %s\n", lines.error.c_str());
    }
    state.items_done = done;
    state.bytes_done = bytes;
    state.name = current < files.size() ? files[current] : std::string();
    if (reported < files.size()) bar.Update(state);
    lock.lock();
  }
  lock.unlock();
  for (std::thread &t : pool) t.join();
  bar.Finish();
  return statuses;
}

}  // namespace qv::tools
