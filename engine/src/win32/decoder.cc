// Deflate on Windows: zlib's streaming inflate for every entry.
#include "decoder.h"

#include "stream_decoders.h"

namespace unzeng {

// One inflate implementation here: every choice is zlib's.
void SetInflateBackend(InflateBackend) {}

uint64_t WholeInputLimit() { return kWholeInputLimit; }

std::unique_ptr<Decoder> MakeInflate(Source &source, uint64_t) { return MakeZlibInflate(source); }

}  // namespace unzeng
