// The Windows engine's decoders: stored entries, deflate through zlib, and Deflate64. The other
// methods are not built for Windows; their entries are skipped with the skipped-entry callback,
// as on any engine that lacks them.
#include "decoder.h"

#include "deflate64.h"
#include "engine_error.h"
#include "stream_decoders.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

// One inflate implementation here: every choice is zlib's.
void SetInflateBackend(InflateBackend) {}

uint64_t WholeInputLimit() { return kWholeInputLimit; }

bool MethodSupported(uint16_t method) { return method == kMethodStored || method == kMethodDeflate || method == kMethodDeflate64;
}

std::unique_ptr<Decoder> MakeDecoder(uint16_t method, Source &source, uint64_t, uint16_t) {
  switch (method) {
    case kMethodStored:
      return MakeStoredDecoder(source);
    case kMethodDeflate:
      return MakeZlibInflate(source);
    case kMethodDeflate64:
      return MakeDeflate64Decoder(source);
    default:
      throw EngineError(ErrorKind::kUnsupported, "compression method not supported");
  }
}

}  // namespace unzeng
