// The AES primitives from OpenSSL's libcrypto.
#include "aes_primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "engine_error.h"

namespace unzeng::aes {

// The sizes and the iteration count are narrowed to int for OpenSSL, so each must fit in one.
// Failure of the derivation, whatever its cause, is reported as bad_alloc.
void DeriveKey(const std::string &password, ByteSpan salt, unsigned iterations, uint8_t *out, size_t out_len) {
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data,
                             static_cast<int>(salt.size), static_cast<int>(iterations), static_cast<int>(out_len),
                             out) != 1) {
    throw std::bad_alloc();
  }
}

bool SameBytes(const uint8_t *a, const uint8_t *b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

void Cleanse(void *p, size_t n) { OPENSSL_cleanse(p, n); }

// Owns the context. A throw from the BlockCipher constructor still frees it, since state_ is
// already built by then; freeing null does nothing.
struct BlockCipher::State {
  EVP_CIPHER_CTX *ecb = nullptr;
  ~State() { EVP_CIPHER_CTX_free(ecb); }
};

BlockCipher::BlockCipher(const uint8_t *key, size_t key_len) : state_(std::make_unique<State>()) {
  // Lengths other than 16 and 24 select AES-256, which reads 32 bytes at key.
  const EVP_CIPHER *cipher = key_len == 16   ? EVP_aes_128_ecb()
                             : key_len == 24 ? EVP_aes_192_ecb()
                                             : EVP_aes_256_ecb();
  state_->ecb = EVP_CIPHER_CTX_new();
  if (!state_->ecb || EVP_EncryptInit_ex(state_->ecb, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(state_->ecb, 0) != 1) {
    throw std::bad_alloc();
  }
}

BlockCipher::~BlockCipher() = default;

void BlockCipher::EncryptBlocks(uint8_t *data, size_t n) {
  int outl = 0;
  // ECB carries nothing from block to block, so one context serves call after call. A partial
  // block would be held back: 40 bytes would write 32 and keep 8 for the next call, shifting its
  // output.
  if (EVP_EncryptUpdate(state_->ecb, data, &outl, data, static_cast<int>(n)) != 1) {
    throw EngineError(ErrorKind::kBadData, "AES failure");
  }
}

struct Hmac::State {
  EVP_MAC *alg = nullptr;
  EVP_MAC_CTX *ctx = nullptr;
  ~State() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(alg);
  }
};

Hmac::Hmac(const uint8_t *key, size_t key_len) : state_(std::make_unique<State>()) {
  state_->alg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  state_->ctx = state_->alg ? EVP_MAC_CTX_new(state_->alg) : nullptr;
  if (!state_->ctx) throw std::bad_alloc();
  char digest[] = "SHA1";
  // Length 0 makes OpenSSL measure the string itself; digest is a local array because the
  // parameter takes a non-const pointer.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(state_->ctx, key, key_len, params) != 1) throw std::bad_alloc();
}

Hmac::~Hmac() = default;

bool Hmac::Update(ByteSpan data) { return EVP_MAC_update(state_->ctx, data.data, data.size) == 1; }

bool Hmac::Final(uint8_t (&code)[kSha1Size]) {
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t len = 0;
  // SHA-1 yields 20 bytes, well within full. On failure code is left untouched.
  if (EVP_MAC_final(state_->ctx, full, &len, sizeof full) != 1 || len < kSha1Size) return false;
  std::memcpy(code, full, kSha1Size);
  return true;
}

}  // namespace unzeng::aes
