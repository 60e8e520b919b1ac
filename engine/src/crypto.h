// Entry decryption: traditional PKWARE encryption and WinZip AES (CTR mode with an HMAC-SHA1
// authentication code), as sources that read and decrypt the entry's bytes chunk by chunk.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "decoder.h"

namespace unzeng {

// A decrypting source for one entry. Created by Open() only when the password checks out.
class CipherSource : public Source {
 public:
  ~CipherSource() override;
  // Checks password against the entry's encryption header at the start of its stored bytes
  // (where located, read from archive, which must outlive the source). Returns null when the
  // password is wrong; throws EngineError(kUnsupported) for an encryption the engine does not
  // know, kTruncated when the data is too short, and what Archive::ReadAt throws.
  static std::unique_ptr<CipherSource> Open(const Entry &e, const Archive &archive,
                                            const EntryLocation &where,
                                            const std::string &password);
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
