// Traditional PKWARE decryption and the WinZip AES framing (the key derivation's layout, the
// password verifier, the CTR keystream with its little-endian counter from 1 and the trailing
// authentication code) over the system's AES and HMAC-SHA1 primitives.
#include "crypto.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aes_primitives.h"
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

// Cleanses the derived keys however Open leaves.
struct DerivedKeys {
  uint8_t bytes[2 * 32 + 2] = {};
  ~DerivedKeys() { aes::Cleanse(bytes, sizeof bytes); }
};

}  // namespace

struct CipherSource::Impl {
  bool aes = false;
  const Archive *archive = nullptr;
  ByteSpan rest;     // encrypted bytes still to hand out
  ByteSpan mac;      // AES: the stored authentication code
  std::vector<uint8_t> buf;
  ZipCryptoKeys keys;
  // AES state.
  std::unique_ptr<aes::BlockCipher> cipher;
  std::unique_ptr<aes::Hmac> hmac;
  uint8_t counter[aes::kBlockSize] = {};
  uint8_t stream[aes::kBlockSize] = {};
  size_t stream_used = aes::kBlockSize;
  std::vector<uint8_t> blocks;

  void NextCounter() {
    for (size_t i = 0; i < aes::kBlockSize && ++counter[i] == 0; ++i) {
    }
  }

  // XORs n bytes with the CTR keystream (little-endian counter from 1).
  void AesXor(uint8_t *p, size_t n) {
    constexpr size_t kBlock = aes::kBlockSize;
    size_t i = 0;
    while (i < n && stream_used < kBlock) p[i++] ^= stream[stream_used++];
    size_t whole = (n - i) / kBlock;
    if (whole > 0) {
      blocks.resize(whole * kBlock);
      for (size_t b = 0; b < whole; ++b) {
        NextCounter();
        std::memcpy(blocks.data() + b * kBlock, counter, kBlock);
      }
      cipher->EncryptBlocks(blocks.data(), whole * kBlock);
      for (size_t k = 0; k < whole * kBlock; ++k) p[i + k] ^= blocks[k];
      i += whole * kBlock;
    }
    if (i < n) {
      NextCounter();
      std::memcpy(stream, counter, kBlock);
      cipher->EncryptBlocks(stream, kBlock);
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
    // The header's last byte is the CRC's high byte, or, when the CRC follows the data and
    // was not known yet as the header was written, the high byte of the MS-DOS time. Only the
    // byte the writer stored is accepted: a wrong password passes 1 time in 256, not 2.
    uint8_t check = (e.flags & kFlagDescriptor) ? static_cast<uint8_t>(e.dos_time >> 8)
                                                : static_cast<uint8_t>(e.crc >> 24);
    if (last != check) return nullptr;
    impl->rest = ByteSpan{data.data + kZipCryptoHeaderSize, data.size - kZipCryptoHeaderSize};
    return std::unique_ptr<CipherSource>(new CipherSource(std::move(impl)));
  }
  if (e.aes_strength > 3) throw EngineError(ErrorKind::kUnsupported, "unknown AES strength");
  const size_t key_len = AesKeyLength(e.aes_strength);
  const size_t salt_len = AesSaltLength(e.aes_strength);
  if (data.size < salt_len + kAesVerifierSize + kAesMacSize) {
    throw EngineError(ErrorKind::kTruncated, "truncated AES header");
  }
  // The derivation gives the AES key, the HMAC key and the password verifier, in that order.
  DerivedKeys derived;
  aes::DeriveKey(password, ByteSpan{data.data, salt_len}, kAesIterations, derived.bytes,
                 2 * key_len + kAesVerifierSize);
  if (!aes::SameBytes(derived.bytes + 2 * key_len, data.data + salt_len, kAesVerifierSize)) return nullptr;
  impl->aes = true;
  impl->cipher = std::make_unique<aes::BlockCipher>(derived.bytes, key_len);
  impl->hmac = std::make_unique<aes::Hmac>(derived.bytes + key_len, key_len);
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
    if (!m.hmac->Update(ByteSpan{m.rest.data, n})) throw EngineError(ErrorKind::kBadData, "HMAC failure");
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
  if (m.rest.size > 0 && !m.hmac->Update(m.rest)) return false;
  m.rest.size = 0;
  uint8_t code[aes::kSha1Size];
  if (!m.hmac->Final(code)) return false;
  return aes::SameBytes(code, m.mac.data, kAesMacSize);
}

}  // namespace unzeng
