// Entry decryption: traditional PKWARE encryption and WinZip AES (CTR mode with an HMAC-SHA1
// authentication code), as sources that decrypt the entry's bytes chunk by chunk.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "decoder.h"

namespace unzeng {

// A plain source over a span: hands out the whole rest at once when asked for that much.
// Bytes handed out earlier are released from memory as reading moves on (see
// Archive::Release), so a mapped archive does not stay resident behind the reader.
class SpanSource : public Source {
 public:
  SpanSource(ByteSpan s, const Archive *archive) : rest_(s), archive_(archive) {}
  ByteSpan Next(size_t max) override;
  bool Whole() const override { return true; }

 private:
  ByteSpan rest_;
  const Archive *archive_;
};

// A decrypting source for one entry. Created by Open() only when the password checks out.
class CipherSource : public Source {
 public:
  ~CipherSource() override;
  // Checks password against the entry's encryption header in data (the entry's stored bytes).
  // Returns null when the password is wrong; throws EngineError(kUnsupported) for an
  // encryption the engine does not know and kTruncated when data is too short.
  static std::unique_ptr<CipherSource> Open(const Entry &e, ByteSpan data,
                                            const std::string &password,
                                            const Archive *archive = nullptr);
  ByteSpan Next(size_t max) override;
  // After the last chunk: true when the authentication code matched (always true for the
  // traditional encryption, which has none).
  bool Authentic();

 private:
  struct Impl;
  explicit CipherSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace unzeng
