// Where each entry's bytes lie, found once for the run, and which entries share bytes with an
// earlier one.
#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <thread>

#include "ahead.h"
#endif
#include "engine_error.h"
#include "extraction_run.h"

namespace unzeng {

// Entries whose bytes (local header and data) overlap an earlier entry's are refused: several
// entries sharing one deflate stream multiply a small archive into a huge output. The scan
// reads every local header once; where each entry's data lies is kept for its extraction.
void ExtractionRun::MarkOverlaps() {
  const std::vector<Entry> &entries = archive_->entries();
  overlapping_.assign(entries.size(), false);
  located_.assign(entries.size(), std::nullopt);
  struct Range {
    uint64_t lo, hi;
    uint32_t index;
  };
  // Entries from..to located, each with a buffer of its own; false when something other than
  // a bad local header (reported when the entry is processed) went wrong.
  auto locate = [&](size_t from, size_t to) {
    std::vector<uint8_t> buf;
    try {
      for (size_t i = from; i < to; ++i) {
        const Entry &e = entries[i];
        if (e.defect) continue;  // its place is unknown; reported when the entry is processed
        try {
          located_[e.index] = archive_->Locate(e, buf);
        } catch (const EngineError &) {
        }
      }
    } catch (...) {
      return false;
    }
    return true;
  };
  bool located = false;
#ifndef _WIN32
  // Many entries: their local headers are read on several threads at once.
  constexpr size_t kEntriesPerThread = 2048;
  const size_t threads = std::min<size_t>(DecodingThreads(cmd_.ThreadCount), entries.size() / kEntriesPerThread);
  if (threads >= 2 && !Flag(cmd_.InputFromMemory)) {
    std::vector<std::thread> helpers;
    std::vector<char> ok(threads, 0);
    const size_t slice = (entries.size() + threads - 1) / threads;
    try {
      for (size_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] {
          ok[t] = locate(std::min(entries.size(), t * slice), std::min(entries.size(), (t + 1) * slice));
        });
      }
    } catch (...) {
      // No more threads: the slices without one are located below.
    }
    ok[0] = locate(0, slice);
    for (std::thread &h : helpers) h.join();
    located = helpers.size() == threads - 1 && std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
#endif
  if (!located && !locate(0, entries.size())) throw std::bad_alloc();
  std::vector<Range> ranges;
  ranges.reserve(entries.size());
  for (const Entry &e : entries) {
    if (located_[e.index]) ranges.push_back({e.local_offset, located_[e.index]->data + located_[e.index]->size, e.index});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range &a, const Range &b) { return a.lo != b.lo ? a.lo < b.lo : a.index < b.index; });
  uint64_t reach = 0;
  for (const Range &r : ranges) {
    if (r.lo < reach) overlapping_[r.index] = true;
    reach = std::max(reach, r.hi);
  }
}

}  // namespace unzeng
