// The AES primitives on Windows: PBKDF2 with HMAC-SHA1, AES and HMAC-SHA1 from the system's
// cryptography API (CNG).
#include "aes_primitives.h"

#include <windows.h>
#include <bcrypt.h>

#include <new>
#include <vector>

#include "engine_error.h"

namespace unzeng::aes {
namespace {

// NTSTATUS is signed: success and informational codes are zero or above, warnings and errors
// below.
bool Ok(NTSTATUS status) { return status >= 0; }

// The system's algorithm providers, opened once for the process.
struct Providers {
  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_ALG_HANDLE hmac_sha1 = nullptr;
  // A provider that fails to open, or an AES one that cannot be set to ECB, ends as a null handle;
  // nothing is thrown here, so users of System() test for null. ECB encrypts each 16-byte block on
  // its own, without an IV.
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

const Providers &System() {
  static const Providers providers;
  return providers;
}

}  // namespace

void DeriveKey(const std::string &password, ByteSpan salt, unsigned iterations, uint8_t *out, size_t out_len) {
  const Providers &sys = System();
  if (sys.aes == nullptr || sys.hmac_sha1 == nullptr)
    throw EngineError(ErrorKind::kUnsupported, "the system offers no AES");
  std::vector<uint8_t> secret(password.begin(), password.end());
  bool ok = Ok(BCryptDeriveKeyPBKDF2(sys.hmac_sha1, secret.empty() ? nullptr : secret.data(),
                                     static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(salt.data),
                                     static_cast<ULONG>(salt.size), iterations, out, static_cast<ULONG>(out_len), 0));
  // Wiped before the result is looked at, so this copy of the password is cleared on failure too.
  Cleanse(secret.data(), secret.size());
  if (!ok) throw std::bad_alloc();
}

// ORs together the XOR of each pair: 0x12 against 0x13 leaves 0x01, which no later pair can clear.
// With n of 0 the result is true.
bool SameBytes(const uint8_t *a, const uint8_t *b, size_t n) {
  uint8_t diff = 0;  // no early exit: the time does not tell where they differ
  for (size_t i = 0; i < n; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

void Cleanse(void *p, size_t n) { SecureZeroMemory(p, n); }

// Holds the key handle. If the BlockCipher constructor throws, state_ is already built, so this
// destructor still runs; the null test covers a key that was never made.
struct BlockCipher::State {
  BCRYPT_KEY_HANDLE key = nullptr;
  ~State() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
};

BlockCipher::BlockCipher(const uint8_t *key, size_t key_len) : state_(std::make_unique<State>()) {
  const Providers &sys = System();
  if (sys.aes == nullptr ||
      !Ok(BCryptGenerateSymmetricKey(sys.aes, &state_->key, nullptr, 0, const_cast<PUCHAR>(key),
                                     static_cast<ULONG>(key_len), 0)))
    throw std::bad_alloc();
}

// Defaulted here because unique_ptr needs the full State to delete it.
BlockCipher::~BlockCipher() = default;

// Encrypts in place. No padding flag is passed, so n must be a multiple of 16: 32 works, 40
// throws.
void BlockCipher::EncryptBlocks(uint8_t *data, size_t n) {
  ULONG done = 0;
  if (!Ok(BCryptEncrypt(state_->key, data, static_cast<ULONG>(n), nullptr, nullptr, 0, data, static_cast<ULONG>(n),
                        &done, 0)) ||
      done != n)
    throw EngineError(ErrorKind::kBadData, "AES failure");
}

struct Hmac::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Hmac::Hmac(const uint8_t *key, size_t key_len) : state_(std::make_unique<State>()) {
  const Providers &sys = System();
  if (sys.hmac_sha1 == nullptr ||
      !Ok(BCryptCreateHash(sys.hmac_sha1, &state_->hash, nullptr, 0, const_cast<PUCHAR>(key),
                           static_cast<ULONG>(key_len), 0)))
    throw std::bad_alloc();
}

Hmac::~Hmac() = default;

bool Hmac::Update(ByteSpan data) {
  return Ok(BCryptHashData(state_->hash, const_cast<PUCHAR>(data.data), static_cast<ULONG>(data.size), 0));
}

// Finishing ends the hash object, so neither Update nor Final may follow; another code needs a new
// Hmac.
bool Hmac::Final(uint8_t (&code)[kSha1Size]) { return Ok(BCryptFinishHash(state_->hash, code, kSha1Size, 0)); }

}  // namespace unzeng::aes
