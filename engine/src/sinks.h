// Where an entry's bytes go (nowhere in test mode, a pending file, a memory block, a link
// target), and the time an extracted entry gets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "engine_error.h"
#include "output.h"

namespace unzeng {

inline constexpr size_t kMaxLinkTarget = 4096;

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const uint8_t *p, size_t n) = 0;
  // Sinks that lend their own buffers: room for a chunk (kChunkSize bytes) to decode the next
  // chunk into, handed back with Filled. Such a sink takes the CRC-32 of what it gets; Finish
  // returns it once everything is written. The others take Write only.
  virtual bool LendsBuffers() const { return false; }
  virtual uint8_t *Room() { return nullptr; }
  virtual void Filled(size_t) {}
  virtual uint32_t Finish() { return 0; }
};

class NullSink : public Sink {
 public:
  void Write(const uint8_t *, size_t) override {}
};

class FileSink : public Sink {
 public:
  explicit FileSink(PendingFile &f) : f_(f) {}
  void Write(const uint8_t *p, size_t n) override { f_.Write(p, n); }

 private:
  PendingFile &f_;
};

// Entries declared at least this large are written behind the decoding (WriteBehindSink).
inline constexpr uint64_t kWriteBehindSize = 8u << 20;

// A file's output written behind the decoding: chunks are decoded straight into a fixed ring
// of buffers (Room, Filled), which writer threads write at their offsets and take the CRC-32
// of, so that decoding never waits for the system to take a write. The writers touch nothing
// but the ring and the file. A write error is raised on the caller's thread by the next Room or
// by Finish. The destructor stops and joins the writers: once it returns, nothing of the entry
// runs, and the file may go.
class WriteBehindSink : public Sink {
 public:
  explicit WriteBehindSink(PendingFile &f);
  ~WriteBehindSink() override;
  WriteBehindSink(const WriteBehindSink &) = delete;
  WriteBehindSink &operator=(const WriteBehindSink &) = delete;

  void Write(const uint8_t *p, size_t n) override;
  bool LendsBuffers() const override { return true; }
  uint8_t *Room() override;
  void Filled(size_t n) override;
  // Waits for the last write; the CRC-32 of every byte handed over, in order. Throws
  // EngineError(kDiskFull or kWrite) when a write failed.
  uint32_t Finish() override;

 private:
  enum class SlotState { kFree, kQueued, kDone };
  struct Slot {
    std::unique_ptr<uint8_t[]> buf;
    size_t size = 0;
    uint64_t offset = 0;
    uint32_t crc = 0;
    SlotState state = SlotState::kFree;
  };
  void WriterLoop();
  void Stop();
  [[noreturn]] void Raise(std::unique_lock<std::mutex> &lock);
  void Combine(Slot &s);

  PendingFile &file_;
  std::vector<Slot> slots_;
  std::vector<std::thread> writers_;
  std::mutex mu_;
  std::condition_variable work_;   // writers wait for a queued slot or the stop
  std::condition_variable done_;   // the caller waits for a slot to be written
  // Chunks handed over, taken by a writer, written (or dropped after an error), in the crc.
  uint64_t filled_ = 0, taken_ = 0, written_ = 0, combined_ = 0;
  uint64_t offset_ = 0;
  uint32_t crc_ = 0;
  int error_ = 0;  // the first write's error
  bool stop_ = false;
};

class MemorySink : public Sink {
 public:
  MemorySink(uint8_t *p, size_t cap) : p_(p), cap_(cap) {}
  void Write(const uint8_t *p, size_t n) override {
    // The caller bounds the total by the declared size, which fits the block.
    if (n > cap_ - used_) throw EngineError(ErrorKind::kSizeMismatch, "output larger than its block");
    std::memcpy(p_ + used_, p, n);
    used_ += n;
  }

 private:
  uint8_t *p_;
  size_t cap_;
  size_t used_ = 0;
};

class LinkSink : public Sink {
 public:
  void Write(const uint8_t *p, size_t n) override {
    if (target.size() + n > kMaxLinkTarget) throw EngineError(ErrorKind::kSizeMismatch, "link target too long");
    target.append(reinterpret_cast<const char *>(p), n);
  }
  std::string target;
};

// The entry's modification time: an extended-timestamp or NTFS extra, else the MS-DOS date and
// time taken as local time; nullopt when the entry has none.
std::optional<FileTimes> EntryTime(const Entry &e);

}  // namespace unzeng
