// Decoding one entry with every check: bounded by its declared size, then its authentication
// code and its CRC.
#include <memory>
#include <string>

#include "crc32.h"
#include "decoder.h"
#include "engine_error.h"
#include "extraction_run.h"
#include "zip_format.h"

namespace unzeng {

// Decodes the entry into sink, bounded by its declared size; chunk(arg, n) follows each chunk
// of n bytes. Returns the CRC-32 of the output. Throws EngineError.
uint32_t DecodeLoop(const Entry &e, Source &src, Sink &sink, void (*chunk)(void *, size_t), void *arg) {
  uint32_t crc = 0;
  const bool lent_buffers = sink.LendsBuffers();
  auto dec = MakeDecoder(e.method, src, e.size, e.flags);
  uint64_t done = 0;
  for (;;) {
    uint64_t room = e.size - done;
    size_t cap = room >= kChunkSize ? kChunkSize : static_cast<size_t>(room) + 1;
    // A sink with buffers of its own gets the chunk decoded into one, and takes its crc.
    uint8_t *lent = lent_buffers ? sink.Room() : nullptr;
    ByteSpan out = lent ? ByteSpan{lent, dec->NextInto(lent, cap)} : dec->Next(cap);
    if (out.size == 0) break;
    if (out.size > room) throw EngineError(ErrorKind::kSizeMismatch, "Output runs past the declared size");
    if (lent) {
      sink.Filled(out.size);
    } else {
      crc = Crc32(crc, out.data, out.size);
      sink.Write(out.data, out.size);
    }
    done += out.size;
    chunk(arg, out.size);
  }
  if (done != e.size) throw EngineError(ErrorKind::kSizeMismatch, "Output shorter than the declared size");
  if (lent_buffers) crc = sink.Finish();
  return crc;
}

// Decodes the entry into sink, bounded by its declared size, and checks its authentication
// code and CRC. False (after the report) when the entry is to be dropped. Output that fails its
// CRC is kept only when the host asks for it: by default it never takes a file's place.
bool ExtractionRun::DecodeChecked(const Entry &e, Source &src, CipherSource *cipher, Sink &sink) {
  // A wrong password passes the traditional header check 1 time in 256 and then decodes to
  // garbage: for an encrypted entry the report names the likely cause.
  const std::string hint = cipher ? " (the password was probably wrong)" : "";
  uint32_t crc = 0;
  try {
    auto posted = [](void *arg, size_t n) {
      ExtractionRun *run = static_cast<ExtractionRun *>(arg);
      // Told already, while the entry was decoded ahead before its decoding here.
      if (run->progress_told_ > 0) {
        --run->progress_told_;
        return;
      }
      run->host_.Post(UNZENG_ACT_ITEM_BYTES, 0, static_cast<uintptr_t>(n), "");
    };
    crc = DecodeLoop(e, src, sink, posted, this);
  } catch (const EngineError &err) {
    const ErrorKind k = err.kind();
    if (hint.empty() || k == ErrorKind::kWrite || k == ErrorKind::kDiskFull || k == ErrorKind::kStop) throw;
    throw EngineError(k, err.what() + hint);
  }
  return CheckDecoded(e, cipher != nullptr, cipher == nullptr || cipher->Authentic(), crc);
}

// The checks after decoding: the authentication code, then the CRC (with the host's say on
// damaged output). False (after the report) when the entry is to be dropped.
bool ExtractionRun::CheckDecoded(const Entry &e, bool encrypted, bool authentic, uint32_t crc) {
  const std::string hint = encrypted ? " (the password was probably wrong)" : "";
  if (!authentic) {
    throw EngineError(ErrorKind::kBadData, "Authentication code mismatch (damaged data or wrong password)");
  }
  // AE-2 stores no CRC: its authentication code is the check.
  bool crc_checked = !(e.aes_strength != 0 && e.aes_vendor == zipfmt::kAesVendorAe2);
  if (!crc_checked || crc == e.crc) return true;
  const std::string why = "CRC error" + hint;
  if (test_) {
    Skip(e, UNZENG_SKIP_CRC_DISCARDED, UNZENG_ERR_CRC, why);
    return false;
  }
  // Only an explicit keep counts: without one the output goes, so a file already at the
  // entry's place stays as it was.
  UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_CRC_ERROR, static_cast<int32_t>(crc), e.crc, e.name);
  if (host_.HasCallback() && r.Arg1 == UNZENG_ANS_CRC_KEEP) return true;
  Skip(e, UNZENG_SKIP_CRC_DISCARDED, UNZENG_ERR_CRC, why + ", file discarded");
  return false;
}

}  // namespace unzeng
