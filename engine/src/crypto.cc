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
constexpr size_t AesSaltLength(uint8_t strength) { return strength == 1 ? 8 : strength == 2 ? 12 : 16; }

// Cleanses the derived keys however Open leaves.
struct DerivedKeys {
  uint8_t bytes[2 * 32 + 2] = {};
  ~DerivedKeys() { aes::Cleanse(bytes, sizeof bytes); }
};

}  // namespace

struct CipherSource::Impl {
  bool aes = false;
  const Archive *archive = nullptr;
  uint64_t pos = 0;   // archive offset of the encrypted bytes still to hand out
  uint64_t left = 0;  // their number
  uint8_t mac[kAesMacSize] = {};  // AES: the stored authentication code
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

std::unique_ptr<CipherSource> CipherSource::Open(const Entry &e, const Archive &archive,
                                                 const EntryLocation &where,
                                                 const std::string &password) {
  auto impl = std::make_unique<Impl>();
  impl->archive = &archive;
  impl->buf.resize(std::min<uint64_t>(kChunkSize, std::max<uint64_t>(e.comp_size, 1)));
  // The encryption header: at most the largest AES salt and the verifier.
  uint8_t head[AesSaltLength(3) + kAesVerifierSize];
  if (e.aes_strength == 0) {
    if ((e.flags & kFlagStrongCrypt) != 0) {
      throw EngineError(ErrorKind::kUnsupported, "strong encryption not supported");
    }
    if (where.size < kZipCryptoHeaderSize) throw EngineError(ErrorKind::kTruncated, "truncated encryption header");
    archive.ReadAt(where.data, head, kZipCryptoHeaderSize);
    for (unsigned char c : password) impl->keys.Update(c);
    uint8_t last = 0;
    for (size_t i = 0; i < kZipCryptoHeaderSize; ++i) last = impl->keys.Decrypt(head[i]);
    // The header's last byte is the CRC's high byte, or, when the CRC follows the data and
    // was not known yet as the header was written, the high byte of the MS-DOS time. Only the
    // byte the writer stored is accepted: a wrong password passes 1 time in 256, not 2.
    uint8_t check = (e.flags & kFlagDescriptor) ? static_cast<uint8_t>(e.dos_time >> 8)
                                                : static_cast<uint8_t>(e.crc >> 24);
    if (last != check) return nullptr;
    impl->pos = where.data + kZipCryptoHeaderSize;
    impl->left = where.size - kZipCryptoHeaderSize;
    return std::unique_ptr<CipherSource>(new CipherSource(std::move(impl)));
  }
  if (e.aes_strength > 3) throw EngineError(ErrorKind::kUnsupported, "unknown AES strength");
  const size_t key_len = AesKeyLength(e.aes_strength);
  const size_t salt_len = AesSaltLength(e.aes_strength);
  if (where.size < salt_len + kAesVerifierSize + kAesMacSize) {
    throw EngineError(ErrorKind::kTruncated, "truncated AES header");
  }
  archive.ReadAt(where.data, head, salt_len + kAesVerifierSize);
  // The derivation gives the AES key, the HMAC key and the password verifier, in that order.
  DerivedKeys derived;
  aes::DeriveKey(password, ByteSpan{head, salt_len}, kAesIterations, derived.bytes,
                 2 * key_len + kAesVerifierSize);
  if (!aes::SameBytes(derived.bytes + 2 * key_len, head + salt_len, kAesVerifierSize)) return nullptr;
  impl->aes = true;
  impl->cipher = std::make_unique<aes::BlockCipher>(derived.bytes, key_len);
  impl->hmac = std::make_unique<aes::Hmac>(derived.bytes + key_len, key_len);
  size_t head_len = salt_len + kAesVerifierSize;
  impl->pos = where.data + head_len;
  impl->left = where.size - head_len - kAesMacSize;
  archive.ReadAt(where.data + where.size - kAesMacSize, impl->mac, kAesMacSize);
  return std::unique_ptr<CipherSource>(new CipherSource(std::move(impl)));
}

ByteSpan CipherSource::Next(size_t max) {
  Impl &m = *impl_;
  size_t n = static_cast<size_t>(std::min<uint64_t>({max, m.left, m.buf.size()}));
  if (n == 0) return {};
  uint8_t *out = m.buf.data();
  m.archive->ReadAt(m.pos, out, n);
  if (m.aes) {
    if (!m.hmac->Update(ByteSpan{out, n})) throw EngineError(ErrorKind::kBadData, "HMAC failure");
    m.AesXor(out, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = m.keys.Decrypt(out[i]);
  }
  m.pos += n;
  m.left -= n;
  return ByteSpan{out, n};
}

bool CipherSource::Authentic() {
  Impl &m = *impl_;
  if (!m.aes) return true;
  // Whatever the decoder left unread still counts for the code.
  while (m.left > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(m.left, m.buf.size()));
    m.archive->ReadAt(m.pos, m.buf.data(), n);
    if (!m.hmac->Update(ByteSpan{m.buf.data(), n})) return false;
    m.pos += n;
    m.left -= n;
  }
  uint8_t code[aes::kSha1Size];
  if (!m.hmac->Final(code)) return false;
  return aes::SameBytes(code, m.mac, kAesMacSize);
}

}  // namespace unzeng
