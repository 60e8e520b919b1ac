// Where an entry's bytes go (nowhere in test mode, a pending file, a memory block, a link
// target), and the time an extracted entry gets.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "archive.h"
#include "engine_error.h"
#include "output.h"

namespace unzeng {

inline constexpr size_t kMaxLinkTarget = 4096;

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const uint8_t *p, size_t n) = 0;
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
