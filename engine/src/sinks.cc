// Entry times, and the write-behind output of large files.
#include "sinks.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>

#include "crc32.h"
#include "decoder.h"

namespace unzeng {
namespace {

// 4 chunks of 256 KiB in flight at most, whatever the entry: a small ring keeps the chunks in
// the processor's cache until they are written, which measured a little faster than 16. One
// writer: positioned writes to one file from two threads were no faster on tmpfs (the kernel
// takes them one at a time, and the second thread only spins), and the writer, which also
// takes the CRC, keeps up.
constexpr size_t kBehindSlots = 4;
constexpr int kWriterThreads = 1;

}  // namespace

WriteBehindSink::WriteBehindSink(PendingFile &f) : file_(f), slots_(kBehindSlots) {
  for (Slot &s : slots_) s.buf.reset(new uint8_t[kChunkSize]);
  try {
    for (int i = 0; i < kWriterThreads; ++i) writers_.emplace_back([this] { WriterLoop(); });
  } catch (...) {
    Stop();
    throw;
  }
}

WriteBehindSink::~WriteBehindSink() { Stop(); }

void WriteBehindSink::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread &t : writers_) t.join();
  writers_.clear();
}

void WriteBehindSink::WriterLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || taken_ < filled_; });
    if (stop_) return;
    Slot &s = slots_[taken_++ % slots_.size()];
    const bool drop = error_ != 0;  // the file is lost already: no more writing
    lock.unlock();
    int err = 0;
    uint32_t crc = 0;
    if (!drop) {
      crc = Crc32(0, s.buf.get(), s.size);
      err = file_.WriteAt(s.buf.get(), s.size, s.offset);
    }
    lock.lock();
    s.crc = crc;
    s.state = SlotState::kDone;
    if (err != 0 && error_ == 0) error_ = err;
    ++written_;
    done_.notify_one();
  }
}

void WriteBehindSink::Raise(std::unique_lock<std::mutex> &lock) {
  const int err = error_;
  lock.unlock();
  ThrowWriteError(err, "write failed");
}

void WriteBehindSink::Combine(Slot &s) {
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, s.crc, static_cast<z_off_t>(s.size)));
  s.state = SlotState::kFree;
  ++combined_;
}

uint8_t *WriteBehindSink::Room() {
  std::unique_lock<std::mutex> lock(mu_);
  Slot &s = slots_[filled_ % slots_.size()];
  done_.wait(lock, [&] { return s.state != SlotState::kQueued || error_ != 0; });
  if (error_ != 0) Raise(lock);
  if (s.state == SlotState::kDone) Combine(s);  // the oldest chunk not yet in the crc
  return s.buf.get();
}

void WriteBehindSink::Filled(size_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot &s = slots_[filled_ % slots_.size()];
    s.size = n;
    s.offset = offset_;
    s.state = SlotState::kQueued;
    ++filled_;
  }
  offset_ += n;
  work_.notify_one();
}

void WriteBehindSink::Write(const uint8_t *p, size_t n) {
  while (n > 0) {
    size_t step = std::min(n, kChunkSize);
    std::memcpy(Room(), p, step);
    Filled(step);
    p += step;
    n -= step;
  }
}

uint32_t WriteBehindSink::Finish() {
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return written_ == filled_ || error_ != 0; });
  if (error_ != 0) Raise(lock);
  // The chunks still in the ring, oldest first.
  while (combined_ < filled_) Combine(slots_[combined_ % slots_.size()]);
  lock.unlock();
  Stop();
  return crc_;
}

std::optional<FileTimes> EntryTime(const Entry &e) {
  if (e.mtime) return FileTimes{*e.mtime, e.mtime_nsec};
  if (e.dos_date == 0) return std::nullopt;
  std::tm tm{};
  tm.tm_year = ((e.dos_date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((e.dos_date >> 5) & 0x0F) - 1;
  tm.tm_mday = e.dos_date & 0x1F;
  tm.tm_hour = (e.dos_time >> 11) & 0x1F;
  tm.tm_min = (e.dos_time >> 5) & 0x3F;
  tm.tm_sec = (e.dos_time & 0x1F) * 2;
  tm.tm_isdst = -1;  // MS-DOS times are local times
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return FileTimes{static_cast<int64_t>(t), 0};
}

}  // namespace unzeng
