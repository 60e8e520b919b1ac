// Deflate64 (zip method 9): deflate with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3 to 65538) and distance codes 30 and 31 (distances up to 65536).
#pragma once

#include <memory>

#include "decoder.h"

namespace unzeng {

// A streaming Deflate64 decoder: its memory is the window, one output chunk and its tables,
// whatever the entry's size. Damaged data throws EngineError(kBadData).
std::unique_ptr<Decoder> MakeDeflate64Decoder(Source &source);

}  // namespace unzeng
