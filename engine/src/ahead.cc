#include "ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <new>

#include "crypto.h"
#include "host.h"
#include "zip_format.h"

namespace unzeng {
namespace {

// Decoded data waiting for the calling thread: the started and untaken jobs' declared sizes,
// each counted up to the write-behind size (a large entry streams through its own ring and does
// not hold the others back) and with a page for the entry itself, at most this much.
constexpr uint64_t kMaxStaged = 64u << 20;
constexpr uint64_t kEntryWeight = 4096;
// Entries started ahead of the calling thread, at most: each may leave a staged temporary.
constexpr size_t kMaxLookahead = 1024;
constexpr unsigned kDefaultMaxThreads = 8;
// A worker takes consecutive jobs by the batch, so that small entries do not each cost a round
// on the lock.
constexpr size_t kBatchJobs = 16;
constexpr uint64_t kBatchBytes = 256u << 10;
constexpr unsigned kMaxThreads = 64;
constexpr size_t kStagesPerWorker = 4;

// Thrown inside a worker's decoding when the pool stops.
struct PoolStopped {};

}  // namespace

unsigned DecodingThreads(int32_t requested) {
  if (requested > 0) return std::min<unsigned>(static_cast<unsigned>(requested), kMaxThreads);
  if (const char *env = std::getenv("QUORVANE_THREADS")) {
    char *end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n > 0) return std::min<unsigned>(static_cast<unsigned>(n), kMaxThreads);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, kDefaultMaxThreads);
}

uint64_t DecodeAhead::Weight(const AheadJob &j) {
  return std::min<uint64_t>(j.entry->size, kWriteBehindSize) + kEntryWeight;
}

bool DecodeAhead::Startable() {
  next_ = std::max(next_, taken_);
  if (next_ >= jobs_.size()) return false;
  // The job the calling thread waits for always starts; the others within the window, an
  // encrypted one once there is a password to try.
  if (next_ == taken_) return true;
  if (jobs_[next_].entry->Encrypted() && password_.number == 0) return false;
  return next_ < taken_ + lookahead_ && staged_ + Weight(jobs_[next_]) <= kMaxStaged;
}

void DecodeAhead::SetPassword(const std::string &password, uint32_t number) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    password_.text = password;
    password_.number = number;
  }
  work_.notify_all();
}

void DecodeAhead::Pass(uint32_t entry_index) {
  auto it = by_entry_.find(entry_index);
  if (it == by_entry_.end()) return;
  std::vector<std::unique_ptr<AheadResult>> dropped;
  std::unique_lock<std::mutex> lock(mu_);
  const size_t end = it->second + 1;
  for (size_t k = taken_; k < end; ++k) {
    if (done_[k]) {
      staged_ -= Weight(jobs_[k]);
      dropped.push_back(std::move(results_[k]));
      done_[k] = false;
    }
  }
  taken_ = std::max(taken_, end);
  const bool wake = idle_ > 0 && Startable();
  lock.unlock();
  if (wake) work_.notify_all();
}

DecodeAhead::DecodeAhead(const Archive &archive, std::vector<AheadJob> jobs, int staging_dir, unsigned threads,
                         DecodeFn decode)
    : archive_(archive), jobs_(std::move(jobs)), staging_dir_(staging_dir), decode_(decode) {
  for (size_t i = 0; i < jobs_.size(); ++i) by_entry_.emplace(jobs_[i].entry->index, i);
  results_.resize(jobs_.size());
  done_.assign(jobs_.size(), false);
  lookahead_ = std::min(kMaxLookahead, std::max<size_t>(jobs_.size(), 1));
  workers_.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads than asked for (the system refused one): those made do the work.
    if (workers_.empty()) throw;
  }
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  // The staged files go, then the directories they were in: the workers remove those, and
  // what the calling thread discarded, beside each other.
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_cv_.wait(lock, [this] { return stopped_ == workers_.size(); });
    results_.clear();
    results_gone_ = true;
  }
  work_.notify_all();
  for (std::thread &t : workers_) t.join();
  while (ClearDiscarded()) {
  }
  stages_.clear();
}

void DecodeAhead::Finish(std::unique_lock<std::mutex> &lock) {
  lock.unlock();
  while (ClearDiscarded()) {
  }
  lock.lock();
  ++stopped_;
  stopped_cv_.notify_one();
  work_.wait(lock, [this] { return results_gone_; });
  while (!stages_.empty()) {
    std::unique_ptr<StagingDir> stage = std::move(stages_.back());
    stages_.pop_back();
    lock.unlock();
    stage.reset();
    lock.lock();
  }
}

void DecodeAhead::Discard(std::unique_ptr<AheadResult> result, std::unique_ptr<PendingFile> file, int dir,
                          std::string staged_name) {
  std::lock_guard<std::mutex> lock(discarded_mu_);
  discarded_.push_back({std::move(result), std::move(file), dir, std::move(staged_name)});
}

bool DecodeAhead::ClearDiscarded() {
  constexpr size_t kAtOnce = 64;  // so that the workers share a long list
  std::vector<Discarded> some;
  {
    std::lock_guard<std::mutex> lock(discarded_mu_);
    if (discarded_.empty()) return false;
    const size_t n = std::min(kAtOnce, discarded_.size());
    std::move(discarded_.end() - static_cast<ptrdiff_t>(n), discarded_.end(), std::back_inserter(some));
    discarded_.resize(discarded_.size() - n);
  }
  for (const Discarded &d : some) {
    if (!d.staged_name.empty()) unlinkat(d.dir, d.staged_name.c_str(), 0);
  }
  return true;
}

int DecodeAhead::OwnStagingDir() {
  if (staging_dir_ < 0) return -1;
  try {
    auto stage = std::make_unique<StagingDir>(staging_dir_);
    const int fd = stage->fd();
    std::lock_guard<std::mutex> lock(mu_);
    stages_.push_back(std::move(stage));
    return fd;
  } catch (...) {
    return staging_dir_;
  }
}

void DecodeAhead::Work() {
  std::vector<uint8_t> buffer;  // this worker's read buffer, kept across its entries
  std::vector<std::unique_ptr<AheadResult>> batch;
  // Each worker's staging directories, made when first needed and taken in turn batch by
  // batch: the calling thread moving files out of one mostly finds it free.
  int stages[kStagesPerWorker];
  std::fill(std::begin(stages), std::end(stages), -2);
  size_t batches = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    // Out of jobs, a worker stays for the end: its staging directories hold files until then.
    work_.wait(lock, [this] { return stop_ || Startable(); });
    --idle_;
    if (stop_) return Finish(lock);
    const size_t first = next_;
    uint64_t bytes = 0;
    do {
      bytes += Weight(jobs_[next_]);
      staged_ += Weight(jobs_[next_]);
      ++next_;
    } while (next_ - first < kBatchJobs && bytes < kBatchBytes && next_ < jobs_.size() && Startable());
    const size_t end = next_;
    const Password password = password_;
    lock.unlock();
    ClearDiscarded();
    int &stage = stages[batches++ % kStagesPerWorker];
    if (stage == -2) stage = OwnStagingDir();
    batch.clear();
    for (size_t job = first; job < end; ++job) {
      auto r = std::make_unique<AheadResult>();
      if (!stop_.load(std::memory_order_relaxed)) Decode(job, *r, buffer, stage, password);
      else r->redo = true;
      batch.push_back(std::move(r));
    }
    std::vector<std::unique_ptr<AheadResult>> dropped;
    lock.lock();
    bool wake = false;
    for (size_t job = first; job < end; ++job) {
      std::unique_ptr<AheadResult> &r = batch[job - first];
      if (job < taken_) {
        // Dropped while it was decoded: its temporary goes outside the lock.
        staged_ -= Weight(jobs_[job]);
        dropped.push_back(std::move(r));
      } else {
        results_[job] = std::move(r);
        done_[job] = true;
        wake = wake || job == waiting_for_;
      }
    }
    // The calling thread is woken only when it waits for one of these.
    if (wake) ready_.notify_one();
    if (!dropped.empty()) {
      lock.unlock();
      dropped.clear();
      lock.lock();
    }
  }
}

void DecodeAhead::Decode(size_t job, AheadResult &r, std::vector<uint8_t> &buffer, int stage,
                         const Password &password) {
  const AheadJob &j = jobs_[job];
  const Entry &e = *j.entry;
  std::unique_ptr<CipherSource> cipher;
  if (e.Encrypted()) {
    cipher = Unlock(j, password);
    if (!cipher) {
      r.locked = true;
      return;
    }
    r.password = password.number;
  }
  ChunkHandOver chunks{this, &r, job};
  try {
    RangeSource plain(archive_, j.where.data, j.where.size, &buffer);
    Source &src = cipher ? static_cast<Source &>(*cipher) : plain;
    NullSink null_sink;
    std::unique_ptr<Sink> sink = StagingSink(e, r, stage);
    r.crc = decode_(e, src, sink ? *sink : static_cast<Sink &>(null_sink), &DecodeAhead::HandOver, &chunks);
    if (cipher) r.authentic = cipher->Authentic();
    if (stage >= 0) Stage(e, r, stage);
  } catch (const EngineError &err) {
    // A decoding failure keeps the staged file (its content no longer matters): the calling
    // thread moves it to the entry's place first, which fails where the serial run's file
    // could not be made.
    const ErrorKind k = err.kind();
    if (k == ErrorKind::kWrite || k == ErrorKind::kDiskFull || k == ErrorKind::kStop) {
      r.file.reset();
      r.data.clear();
      r.redo = true;
      r.disk_full = k == ErrorKind::kDiskFull;
    } else {
      r.failed = true;
      r.kind = k;
      r.what = err.what();
    }
  } catch (...) {
    // Stopped, aborted, out of memory: the calling thread does it, or stops, itself.
    r.file.reset();
    r.data.clear();
    r.redo = true;
  }
}

std::unique_ptr<CipherSource> DecodeAhead::Unlock(const AheadJob &j, const Password &password) {
  // Tried with the password known when the job started; any trouble opening it (a wrong
  // password, a damaged header) is for the calling thread to meet in its turn.
  try {
    if (password.number != 0) return CipherSource::Open(*j.entry, archive_, j.where, password.text);
  } catch (...) {
  }
  return nullptr;
}

void DecodeAhead::HandOver(void *arg, size_t n) {
  auto *c = static_cast<ChunkHandOver *>(arg);
  // A relaxed read is enough: a stop only has to be seen soon.
  if (c->pool->stop_.load(std::memory_order_relaxed)) throw PoolStopped{};
  Host::CheckAbort();
  AheadResult &res = *c->result;
  res.chunks.push_back(static_cast<uint32_t>(n));
  // The calling thread waits for this large entry: it tells the progress as it comes.
  if (res.file && c->pool->waiting_for_.load(std::memory_order_relaxed) == c->job) {
    std::lock_guard<std::mutex> lock(c->pool->mu_);
    if (c->pool->waiting_for_ == c->job) {
      auto &live = c->pool->live_chunks_;
      live.insert(live.end(), res.chunks.begin() + static_cast<ptrdiff_t>(c->handed), res.chunks.end());
      c->pool->live_password_ = res.password;
      c->handed = res.chunks.size();
      c->pool->ready_.notify_one();
    }
  }
}

std::unique_ptr<Sink> DecodeAhead::StagingSink(const Entry &e, AheadResult &r, int stage) {
  if (stage < 0) return nullptr;
  if (e.size <= kAheadInMemory) {
    r.data.resize(static_cast<size_t>(e.size));
    return std::make_unique<MemorySink>(r.data.data(), r.data.size());
  }
  r.file = std::make_unique<PendingFile>(stage, e.UnixPermissions(), false);
  if (e.size >= kWriteBehindSize) return std::make_unique<WriteBehindSink>(*r.file);
  return std::make_unique<FileSink>(*r.file);
}

// The decoded output written to its staged file and made ready to be put in place: all the
// calling thread has left to do then is a rename or two.
void DecodeAhead::Stage(const Entry &e, AheadResult &r, int stage) {
  if (!r.file) {
    r.file = std::make_unique<PendingFile>(stage, e.UnixPermissions(), false);
    r.file->Write(r.data.data(), r.data.size());
    std::vector<uint8_t>().swap(r.data);
  }
  const bool read_only = e.host != zipfmt::kHostUnix && (e.external_attrs & zipfmt::kDosReadOnly);
  if (int err = r.file->Prepare(EntryTime(e), read_only)) ThrowWriteError(err, "write failed");
}

std::unique_ptr<AheadResult> DecodeAhead::Take(uint32_t entry_index, const ProgressTeller *teller) {
  auto it = by_entry_.find(entry_index);
  if (it == by_entry_.end()) return nullptr;
  const size_t job = it->second;
  std::vector<std::unique_ptr<AheadResult>> dropped;
  std::unique_lock<std::mutex> lock(mu_);
  if (job < taken_) return nullptr;  // taken already
  for (size_t k = taken_; k < job; ++k) {
    if (done_[k]) {
      staged_ -= Weight(jobs_[k]);
      dropped.push_back(std::move(results_[k]));
      done_[k] = false;
    }
  }
  taken_ = job;
  size_t told = 0;
  if (!done_[job]) {
    // The job not started yet (the window was elsewhere): a worker is woken for it.
    if (job >= next_ && idle_ > 0) work_.notify_one();
    live_chunks_.clear();
    waiting_for_ = job;
    std::vector<uint32_t> tell;
    try {
      for (;;) {
        ready_.wait(lock, [&] { return done_[job] || !live_chunks_.empty(); });
        if (done_[job]) break;
        tell.swap(live_chunks_);
        live_chunks_.clear();
        if (!teller || live_password_ != teller->password) continue;
        lock.unlock();
        for (uint32_t n : tell) {
          teller->tell(teller->arg, n);
          ++told;
        }
        lock.lock();
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      waiting_for_ = SIZE_MAX;
      throw;
    }
    waiting_for_ = SIZE_MAX;
  }
  std::unique_ptr<AheadResult> r = std::move(results_[job]);
  r->told = told;
  staged_ -= Weight(jobs_[job]);
  done_[job] = false;
  taken_ = job + 1;
  // The idle workers are woken when the window has room again: for a large job at once, for
  // small ones when half of the window is free, so that they do not cost a wake-up each.
  const bool wake = idle_ > 0 && Startable() &&
                    (Weight(jobs_[job]) >= kBatchBytes || next_ - taken_ <= lookahead_ / 2);
  lock.unlock();
  if (wake) work_.notify_all();
  return r;  // the dropped results' temporaries go as this returns
}

}  // namespace unzeng
