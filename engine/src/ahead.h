// Decoding ahead of the calling thread: a pool of worker threads decodes the plain file
// entries of a run into staged temporary files (or, testing, into nothing) while the calling
// thread makes the run's callbacks in their serial order. The calling thread takes each result
// when the serial run would decode that entry, replays its progress, and puts the file in
// place itself; a result it never takes is dropped with its temporary. Workers make no
// callbacks and change nothing under the destination but their own temporaries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive.h"
#include "crypto.h"
#include "engine_error.h"
#include "output.h"
#include "sinks.h"

namespace unzeng {

// What a worker found decoding one entry.
struct AheadResult {
  // The staged output: prepared (closed, permissions and times set) when the decoding
  // succeeded, so that putting it in place is a rename. Null when the output is in data.
  std::unique_ptr<PendingFile> file;
  // The output of a small entry whose decoding failed, written by the calling thread as the
  // serial run writes it.
  std::vector<uint8_t> data;
  std::vector<uint32_t> chunks;       // the sizes of the decoded chunks, in order
  uint32_t crc = 0;
  // A decoding failure, as the serial run meets it (after the chunks above).
  bool failed = false;
  ErrorKind kind = ErrorKind::kBadData;
  std::string what;
  // The result cannot stand for the serial decoding (a write failed, memory ran out, the run
  // was stopped): the calling thread decodes the entry itself. disk_full: a write found the
  // disk full, which the other staged files may have caused.
  bool redo = false;
  bool disk_full = false;
  // An encrypted entry: the password it was decoded with (by the number SetPassword gave it;
  // 0 for a plain entry) and whether its authentication code matched. locked: it was not
  // decoded, the password known then not opening it (the calling thread asks for another).
  uint32_t password = 0;
  bool authentic = true;
  bool locked = false;
  // The progress of the first chunks, told by Take while it waited for the decoding.
  size_t told = 0;
};

// The progress the calling thread tells while it waits for a large entry being decoded: chunk
// sizes as they are decoded, for an entry decoded with this password number (0: a plain one).
struct ProgressTeller {
  uint32_t password;
  void (*tell)(void *arg, uint32_t n);  // may throw; the result is not taken then
  void *arg;
};

// Entries up to this size are decoded into memory, then written to their staged file at
// once; larger ones are decoded into it.
inline constexpr uint64_t kAheadInMemory = 1u << 20;

struct AheadJob {
  const Entry *entry;
  EntryLocation where;
};

// The number of decoding threads for a run: `requested` when positive, else the environment's
// QUORVANE_THREADS when it holds a positive number, else the hardware's threads; at most 8 by
// default and 64 when asked for.
unsigned DecodingThreads(int32_t requested);

class DecodeAhead {
 public:
  // jobs: in the order the calling thread may take them. staging_dir: the directory the
  // outputs are staged in (its descriptor must stay open for the pool's life), or -1 to decode
  // into nothing (test mode). decode: the decoding loop, called on the workers.
  using DecodeFn = uint32_t (*)(const Entry &e, Source &src, Sink &sink, void (*chunk)(void *, size_t),
                                void *chunk_arg);
  DecodeAhead(const Archive &archive, std::vector<AheadJob> jobs, int staging_dir, unsigned threads,
              DecodeFn decode);
  // Stops the workers at their next chunk and joins them; every result not taken goes with its
  // temporary.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead &) = delete;
  DecodeAhead &operator=(const DecodeAhead &) = delete;

  // The result for the entry with this index, waiting for it; null when the entry is no job.
  // Jobs before it that were not taken are dropped (the serial run skipped them).
  // With a teller, the progress of an entry decoded into a staged file is told while it is
  // decoded, and the result says how much was (AheadResult::told).
  std::unique_ptr<AheadResult> Take(uint32_t entry_index, const ProgressTeller *teller = nullptr);
  // Drops the jobs up to and including the entry's without waiting: the calling thread does
  // that entry itself.
  void Pass(uint32_t entry_index);
  // The password the encrypted entries are tried with from now on, numbered from 1 up: the
  // entries that wait for one start. Until the first, they wait.
  void SetPassword(const std::string &password, uint32_t number);
  // What the calling thread is done with: a result taken, its file, and the staged name (in a
  // staging directory) of a file linked into place, if any. A worker removes and frees them
  // between two batches (memory a worker took is freed best on a worker), or the pool as it
  // goes.
  void Discard(std::unique_ptr<AheadResult> result, std::unique_ptr<PendingFile> file, int dir,
               std::string staged_name);

 private:
  void Work();
  struct Password {
    std::string text;
    uint32_t number = 0;
  };
  void Decode(size_t job, AheadResult &r, std::vector<uint8_t> &buffer, int stage, const Password &password);
  // The job's entry opened with the password, or null (for the calling thread to try).
  std::unique_ptr<CipherSource> Unlock(const AheadJob &j, const Password &password);
  // What a decoding hands over after each chunk: its size into the result and, when the
  // calling thread waits for this job, to it. Throws PoolStopped when the pool stops.
  struct ChunkHandOver {
    DecodeAhead *pool;
    AheadResult *result;
    size_t job;
    size_t handed = 0;  // chunks handed over to the calling thread
  };
  static void HandOver(void *arg, size_t n);
  // Where a worker decodes the entry: memory for a small one, its staged file for a large one
  // (in r), nothing (null) when testing.
  std::unique_ptr<Sink> StagingSink(const Entry &e, AheadResult &r, int stage);
  void Stage(const Entry &e, AheadResult &r, int stage);
  // The directory a worker stages its files in: one of its own (so that the workers making
  // files and the calling thread moving them do not wait on one directory's lock), else the
  // staging directory given.
  int OwnStagingDir();
  static uint64_t Weight(const AheadJob &j);
  // Whether a worker may start the job at next_ (with the lock held).
  bool Startable();

  const Archive &archive_;
  std::vector<AheadJob> jobs_;
  std::unordered_map<uint32_t, size_t> by_entry_;
  int staging_dir_;
  DecodeFn decode_;
  std::mutex mu_;
  std::condition_variable work_;   // workers wait here for a job
  std::condition_variable ready_;  // the calling thread waits here for its result
  std::vector<std::unique_ptr<AheadResult>> results_;
  std::vector<bool> done_;
  size_t next_ = 0;   // the next job a worker starts
  size_t taken_ = 0;  // jobs before this one are taken or dropped
  uint64_t staged_ = 0;  // the weight of the jobs started and not yet taken or dropped
  size_t lookahead_;
  size_t idle_ = 0;  // workers waiting for a job
  // The job the calling thread waits for, if it waits (written under mu_): its worker hands
  // over the sizes of the chunks it decodes, with the password it decodes with.
  std::atomic<size_t> waiting_for_{SIZE_MAX};
  std::vector<uint32_t> live_chunks_;
  uint32_t live_password_ = 0;
  Password password_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<StagingDir>> stages_;  // the workers' own, under mu_
  struct Discarded {
    std::unique_ptr<AheadResult> result;
    std::unique_ptr<PendingFile> file;
    int dir;
    std::string staged_name;
  };
  std::mutex discarded_mu_;
  std::vector<Discarded> discarded_;  // under discarded_mu_
  // Removes some of what was discarded; false when there was nothing.
  bool ClearDiscarded();
  // A worker's end: what was discarded, and once the results are gone, the staging directories.
  void Finish(std::unique_lock<std::mutex> &lock);
  std::condition_variable stopped_cv_;  // the calling thread waits here for the workers to stop
  size_t stopped_ = 0;
  bool results_gone_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace unzeng
