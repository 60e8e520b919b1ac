// Traditional PKWARE decryption and WinZip AES through OpenSSL's libcrypto.
#include "crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "crc32.h"
#include "zip_format.h"

namespace unzeng {

using namespace zipfmt;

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
  void Update(uint8_t c) {
    k0 = Crc32Byte(k0, c);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc32Byte(k2, static_cast<uint8_t>(k1 >> 24));
  }
  uint8_t Decrypt(uint8_t b) {
    uint32_t t = (k2 | 2) & 0xFFFF;  // 32-bit: the product of two 16-bit values overflows int
    uint8_t c = static_cast<uint8_t>(b ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    Update(c);
    return c;
  }
};

size_t AesKeyLength(uint8_t strength) { return strength == 1 ? 16 : strength == 2 ? 24 : 32; }
size_t AesSaltLength(uint8_t strength) { return strength == 1 ? 8 : strength == 2 ? 12 : 16; }

}  // namespace

struct CipherSource::Impl {
  bool aes = false;
  const Archive *archive = nullptr;
  ByteSpan rest;     // encrypted bytes still to hand out
  ByteSpan mac;      // AES: the stored authentication code
  std::vector<uint8_t> buf;
  ZipCryptoKeys keys;
  // AES state.
  EVP_CIPHER_CTX *ecb = nullptr;
  EVP_MAC *mac_alg = nullptr;
  EVP_MAC_CTX *hmac = nullptr;
  uint8_t counter[16] = {};
  uint8_t stream[16] = {};
  size_t stream_used = 16;
  std::vector<uint8_t> blocks;

  ~Impl() {
    EVP_CIPHER_CTX_free(ecb);
    EVP_MAC_CTX_free(hmac);
    EVP_MAC_free(mac_alg);
  }

  void NextCounter() {
    for (int i = 0; i < 16 && ++counter[i] == 0; ++i) {
    }
  }

  // XORs n bytes with the CTR keystream (little-endian counter from 1).
  void AesXor(uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n && stream_used < 16) p[i++] ^= stream[stream_used++];
    size_t whole = (n - i) / 16;
    if (whole > 0) {
      blocks.resize(whole * 16);
      for (size_t b = 0; b < whole; ++b) {
        NextCounter();
        std::memcpy(blocks.data() + b * 16, counter, 16);
      }
      int outl = 0;
      if (EVP_EncryptUpdate(ecb, blocks.data(), &outl, blocks.data(), static_cast<int>(whole * 16)) != 1) {
        throw EngineError(ErrorKind::kBadData, "AES failure");
      }
      for (size_t k = 0; k < whole * 16; ++k) p[i + k] ^= blocks[k];
      i += whole * 16;
    }
    if (i < n) {
      NextCounter();
      int outl = 0;
      if (EVP_EncryptUpdate(ecb, stream, &outl, counter, 16) != 1) {
        throw EngineError(ErrorKind::kBadData, "AES failure");
      }
      stream_used = 0;
      while (i < n) p[i++] ^= stream[stream_used++];
    }
  }
};

CipherSource::CipherSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CipherSource::~CipherSource() = default;

std::unique_ptr<CipherSource> CipherSource::Open(const Entry &e, ByteSpan data,
                                                 const std::string &password,
                                                 const Archive *archive) {
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->buf.resize(std::min<uint64_t>(kChunkSize, std::max<uint64_t>(e.comp_size, 1)));
  if (e.aes_strength == 0) {
    if ((e.flags & kFlagStrongCrypt) != 0) {
      throw EngineError(ErrorKind::kUnsupported, "strong encryption not supported");
    }
    if (data.size < kZipCryptoHeaderSize) throw EngineError(ErrorKind::kTruncated, "truncated encryption header");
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
  if (data.size < salt_len + kAesVerifierSize + kAesMacSize) {
    throw EngineError(ErrorKind::kTruncated, "truncated AES header");
  }
  uint8_t derived[2 * 32 + 2];
  const size_t derived_len = 2 * key_len + kAesVerifierSize;
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), data.data,
                             static_cast<int>(salt_len), kAesIterations,
                             static_cast<int>(derived_len), derived) != 1) {
    throw std::bad_alloc();
  }
  if (CRYPTO_memcmp(derived + 2 * key_len, data.data + salt_len, kAesVerifierSize) != 0) {
    return nullptr;
  }
  impl->aes = true;
  const EVP_CIPHER *cipher = key_len == 16   ? EVP_aes_128_ecb()
                             : key_len == 24 ? EVP_aes_192_ecb()
                                             : EVP_aes_256_ecb();
  impl->ecb = EVP_CIPHER_CTX_new();
  impl->mac_alg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  impl->hmac = impl->mac_alg ? EVP_MAC_CTX_new(impl->mac_alg) : nullptr;
  if (!impl->ecb || !impl->hmac) throw std::bad_alloc();
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_EncryptInit_ex(impl->ecb, cipher, nullptr, derived, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(impl->ecb, 0) != 1 ||
      EVP_MAC_init(impl->hmac, derived + key_len, key_len, params) != 1) {
    throw std::bad_alloc();
  }
  OPENSSL_cleanse(derived, sizeof derived);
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
    if (EVP_MAC_update(m.hmac, m.rest.data, n) != 1) throw EngineError(ErrorKind::kBadData, "HMAC failure");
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

bool CipherSource::Authentic() {
  Impl &m = *impl_;
  if (!m.aes) return true;
  // Whatever the decoder left unread still counts for the code.
  if (m.rest.size > 0 && EVP_MAC_update(m.hmac, m.rest.data, m.rest.size) != 1) return false;
  m.rest.size = 0;
  uint8_t code[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (EVP_MAC_final(m.hmac, code, &len, sizeof code) != 1 || len < kAesMacSize) return false;
  return CRYPTO_memcmp(code, m.mac.data, kAesMacSize) == 0;
}

}  // namespace unzeng
