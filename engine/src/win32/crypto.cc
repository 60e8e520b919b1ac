// Traditional PKWARE decryption and WinZip AES on Windows: the key derivation (PBKDF2 with
// HMAC-SHA1), AES and the HMAC-SHA1 authentication code come from the system's cryptography
// API (CNG).
#include "crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crc32.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

// Returns a view into the source bytes, not a copy, so a chunk is good only until the next call.
// An empty span marks the end, which is how InputFeed reads it.
ByteSpan SpanSource::Next(size_t max) {
  // The previous chunk has been used by now: its pages may go.
  if (archive_) archive_->Release(rest_.data);
  size_t n = std::min(max, rest_.size);
  ByteSpan out{rest_.data, n};
  rest_.data += n;
  rest_.size -= n;
  return out;
}

namespace {

// The traditional cipher's three-key state.
struct ZipCryptoKeys {
  uint32_t k0 = 305419896u, k1 = 591751049u, k2 = 878082192u;
  // Takes the plain byte, and the order matters: k1 uses the new k0, and k2 the new k1.
  void Update(uint8_t c) {
    k0 = Crc32Byte(k0, c);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc32Byte(k2, static_cast<uint8_t>(k1 >> 24));
  }
  // The decrypted byte feeds the keys for the next one, so bytes must be taken strictly in order
  // with none skipped.
  uint8_t Decrypt(uint8_t b) {
    uint32_t t = (k2 | 2) & 0xFFFF;  // 32-bit: the product of two 16-bit values overflows int
    uint8_t c = static_cast<uint8_t>(b ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    Update(c);
    return c;
  }
};

// Strengths 1, 2 and 3 give 16, 24 and 32 bytes, with a salt half as long. Other values fall into
// the last case, so Open rejects those above 3 first.
size_t AesKeyLength(uint8_t strength) { return strength == 1 ? 16 : strength == 2 ? 24 : 32; }
size_t AesSaltLength(uint8_t strength) { return strength == 1 ? 8 : strength == 2 ? 12 : 16; }

bool Ok(NTSTATUS status) { return status >= 0; }

bool SameBytes(const uint8_t *a, const uint8_t *b, size_t n) {
  uint8_t diff = 0;  // no early exit: the time does not tell where they differ
  for (size_t i = 0; i < n; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

// The system's algorithm providers, opened once for the process.
struct Providers {
  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_ALG_HANDLE hmac_sha1 = nullptr;
  Providers() {
    if (!Ok(BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(BCRYPT_CHAIN_MODE_ECB)),
                              sizeof(BCRYPT_CHAIN_MODE_ECB), 0)))
      aes = nullptr;
    if (!Ok(BCryptOpenAlgorithmProvider(&hmac_sha1, BCRYPT_SHA1_ALGORITHM, nullptr,
                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
      hmac_sha1 = nullptr;
  }
};

// Built on the first call, and by one thread only, as the language guarantees for a local static.
const Providers &System() {
  static const Providers providers;
  return providers;
}

}  // namespace

struct CipherSource::Impl {
  bool aes = false;
  const Archive *archive = nullptr;
  ByteSpan rest;     // encrypted bytes still to hand out
  ByteSpan mac;      // AES: the stored authentication code
  std::vector<uint8_t> buf;
  ZipCryptoKeys keys;
  // AES state.
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hmac = nullptr;
  uint8_t counter[16] = {};
  uint8_t stream[16] = {};
  // 16 means no keystream is left over, so the first AesXor starts a new block.
  size_t stream_used = 16;
  std::vector<uint8_t> blocks;

  ~Impl() {
    if (key != nullptr) BCryptDestroyKey(key);
    if (hmac != nullptr) BCryptDestroyHash(hmac);
  }

  // Adds one with the carry running upwards from byte 0: FF 00 becomes 00 01. It runs before each
  // block is encrypted, so the zeroed counter gives 1 for the first.
  void NextCounter() {
    for (int i = 0; i < 16 && ++counter[i] == 0; ++i) {
    }
  }

  void Encrypt(uint8_t *data, size_t n) {
    ULONG done = 0;
    if (!Ok(BCryptEncrypt(key, data, static_cast<ULONG>(n), nullptr, nullptr, 0, data, static_cast<ULONG>(n),
                          &done, 0)) ||
        done != n)
      throw EngineError(ErrorKind::kBadData, "AES failure");
  }

  // XORs n bytes with the CTR keystream (little-endian counter from 1).
  void AesXor(uint8_t *p, size_t n) {
    // Uses up the last call's leftover keystream first, so chunk sizes do not affect the result.
    // After 20 bytes, stream_used is 4; a call with 30 more takes 12 leftover bytes, one whole
    // block, then 2 bytes of a fresh one.
    size_t i = 0;
    while (i < n && stream_used < 16) p[i++] ^= stream[stream_used++];
    size_t whole = (n - i) / 16;
    // Whole blocks are gathered as consecutive counters and encrypted in one call, rather than one
    // system call per 16 bytes.
    if (whole > 0) {
      blocks.resize(whole * 16);
      for (size_t b = 0; b < whole; ++b) {
        NextCounter();
        std::memcpy(blocks.data() + b * 16, counter, 16);
      }
      Encrypt(blocks.data(), whole * 16);
      for (size_t k = 0; k < whole * 16; ++k) p[i + k] ^= blocks[k];
      i += whole * 16;
    }
    if (i < n) {
      NextCounter();
      std::memcpy(stream, counter, 16);
      Encrypt(stream, 16);
      stream_used = 0;
      while (i < n) p[i++] ^= stream[stream_used++];
    }
  }
};

CipherSource::CipherSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CipherSource::~CipherSource() = default;

// Returns null when the password does not match; damaged or unsupported entries throw. The source
// keeps spans into data, so those bytes must outlive it.
std::unique_ptr<CipherSource> CipherSource::Open(const Entry &e, ByteSpan data,
                                                 const std::string &password,
                                                 const Archive *archive) {
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  // At least one byte: with an empty buffer, Next would report the end while rest still held data.
  impl->buf.resize(std::min<uint64_t>(kChunkSize, std::max<uint64_t>(e.comp_size, 1)));
  if (e.aes_strength == 0) {
    if ((e.flags & kFlagStrongCrypt) != 0) {
      throw EngineError(ErrorKind::kUnsupported, "strong encryption not supported");
    }
    if (data.size < kZipCryptoHeaderSize) throw EngineError(ErrorKind::kTruncated, "truncated encryption header");
    // The password goes in first, then the whole header is decrypted: its last byte is the check,
    // and all twelve must pass through the keys before the data can be read.
    for (unsigned char c : password) impl->keys.Update(c);
    uint8_t last = 0;
    for (size_t i = 0; i < kZipCryptoHeaderSize; ++i) last = impl->keys.Decrypt(data.data[i]);
    // The check byte is the CRC's high byte, or the time's when the CRC follows the data;
    // writers differ on the latter, so either is accepted then.
    bool ok = last == static_cast<uint8_t>(e.crc >> 24);
    if (!ok && (e.flags & kFlagDescriptor)) ok = last == static_cast<uint8_t>(e.dos_time >> 8);
    if (!ok) return nullptr;
    impl->rest = ByteSpan{data.data + kZipCryptoHeaderSize, data.size - kZipCryptoHeaderSize};
    return std::unique_ptr<CipherSource>(new CipherSource(std::move(impl)));
  }
  if (e.aes_strength > 3) throw EngineError(ErrorKind::kUnsupported, "unknown AES strength");
  const size_t key_len = AesKeyLength(e.aes_strength);
  const size_t salt_len = AesSaltLength(e.aes_strength);
  // This also keeps the subtraction for rest from wrapping. At strength 3 the minimum is 16 + 2 +
  // 10 = 28 bytes, which leaves no data.
  if (data.size < salt_len + kAesVerifierSize + kAesMacSize) {
    throw EngineError(ErrorKind::kTruncated, "truncated AES header");
  }
  // Laid out as AES key, HMAC key, verifier, and sized for strength 3. At strength 1 they lie at
  // 0, 16 and 32, 34 bytes in all.
  uint8_t derived[2 * 32 + 2];
  const size_t derived_len = 2 * key_len + kAesVerifierSize;
  const Providers &sys = System();
  if (sys.aes == nullptr || sys.hmac_sha1 == nullptr)
    throw EngineError(ErrorKind::kUnsupported, "the system offers no AES");
  std::vector<uint8_t> secret(password.begin(), password.end());
  if (!Ok(BCryptDeriveKeyPBKDF2(sys.hmac_sha1, secret.empty() ? nullptr : secret.data(),
                                static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(data.data),
                                static_cast<ULONG>(salt_len), kAesIterations, derived,
                                static_cast<ULONG>(derived_len), 0))) {
    SecureZeroMemory(secret.data(), secret.size());
    throw std::bad_alloc();
  }
  SecureZeroMemory(secret.data(), secret.size());
  if (!SameBytes(derived + 2 * key_len, data.data + salt_len, kAesVerifierSize)) {
    SecureZeroMemory(derived, sizeof derived);
    return nullptr;
  }
  impl->aes = true;
  // If the second call fails, the key already made is destroyed with impl.
  bool made = Ok(BCryptGenerateSymmetricKey(sys.aes, &impl->key, nullptr, 0, derived,
                                            static_cast<ULONG>(key_len), 0)) &&
              Ok(BCryptCreateHash(sys.hmac_sha1, &impl->hmac, nullptr, 0, derived + key_len,
                                  static_cast<ULONG>(key_len), 0));
  SecureZeroMemory(derived, sizeof derived);
  if (!made) throw std::bad_alloc();
  // For strength 3 and 128 bytes of data, head is 18, rest is the 100 bytes from 18, and mac
  // starts at 118.
  size_t head = salt_len + kAesVerifierSize;
  impl->rest = ByteSpan{data.data + head, data.size - head - kAesMacSize};
  impl->mac = ByteSpan{data.data + data.size - kAesMacSize, kAesMacSize};
  return std::unique_ptr<CipherSource>(new CipherSource(std::move(impl)));
}

ByteSpan CipherSource::Next(size_t max) {
  Impl &m = *impl_;
  size_t n = std::min({max, m.rest.size, m.buf.size()});
  if (n == 0) return {};
  uint8_t *out = m.buf.data();
  if (m.aes) {
    // The code covers the encrypted bytes, so the hash reads rest and not the decrypted buffer.
    if (!Ok(BCryptHashData(m.hmac, const_cast<PUCHAR>(m.rest.data), static_cast<ULONG>(n), 0)))
      throw EngineError(ErrorKind::kBadData, "HMAC failure");
    std::memcpy(out, m.rest.data, n);
    m.AesXor(out, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = m.keys.Decrypt(m.rest.data[i]);
  }
  m.rest.data += n;
  m.rest.size -= n;
  if (m.archive) m.archive->Release(m.rest.data);  // copied out: the mapped pages may go
  return ByteSpan{out, n};
}

// Call once, after the last Next: finishing ends the hash. Traditional encryption has no code, so
// true there only means there was nothing to check.
bool CipherSource::Authentic() {
  Impl &m = *impl_;
  if (!m.aes) return true;
  // Whatever the decoder left unread still counts for the code.
  if (m.rest.size > 0 &&
      !Ok(BCryptHashData(m.hmac, const_cast<PUCHAR>(m.rest.data), static_cast<ULONG>(m.rest.size), 0)))
    return false;
  m.rest.size = 0;
  // HMAC-SHA1 yields 20 bytes, but the entry stores only the first 10, so only those are compared.
  uint8_t code[20];
  if (!Ok(BCryptFinishHash(m.hmac, code, sizeof code, 0))) return false;
  return SameBytes(code, m.mac.data, kAesMacSize);
}

}  // namespace unzeng
