// The primitives WinZip AES decryption needs, from the system's cryptography library:
// PBKDF2 with HMAC-SHA1, AES in ECB mode (the CTR framing is built on it) and HMAC-SHA1.
// libcrypto on POSIX, the system's cryptography API (CNG) on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_reader.h"

namespace unzeng::aes {

constexpr size_t kBlockSize = 16;
constexpr size_t kSha1Size = 20;

// Derives `out_len` bytes from `password` and `salt` with `iterations` rounds. Throws
// EngineError(kUnsupported) when the system offers no such derivation, std::bad_alloc when it fails.
void DeriveKey(const std::string &password, ByteSpan salt, unsigned iterations, uint8_t *out, size_t out_len);

// Compares in time that does not depend on where the bytes differ.
bool SameBytes(const uint8_t *a, const uint8_t *b, size_t n);
// Overwrites `n` bytes at `p` so that the compiler cannot drop it.
void Cleanse(void *p, size_t n);

// AES with a 16, 24 or 32-byte key, whole blocks in place.
class BlockCipher {
 public:
  BlockCipher(const uint8_t *key, size_t key_len);  // throws std::bad_alloc when it cannot be made
  ~BlockCipher();
  BlockCipher(const BlockCipher &) = delete;
  BlockCipher &operator=(const BlockCipher &) = delete;
  // Encrypts `n` bytes (a multiple of kBlockSize) in place; throws EngineError(kBadData).
  void EncryptBlocks(uint8_t *data, size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// HMAC-SHA1 over the data given in pieces.
class Hmac {
 public:
  Hmac(const uint8_t *key, size_t key_len);  // throws std::bad_alloc when it cannot be made
  ~Hmac();
  Hmac(const Hmac &) = delete;
  Hmac &operator=(const Hmac &) = delete;
  bool Update(ByteSpan data);
  // The code, once: false when the system fails.
  bool Final(uint8_t (&code)[kSha1Size]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace unzeng::aes
