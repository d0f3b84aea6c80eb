/*
 * Computes HMAC-SHA256 of a message under a key with OpenSSL's one-shot HMAC call.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "hmac_sha256.h"

namespace readersim {

Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Sha256 digest{};
  unsigned size = 0;
  // Throws when OpenSSL fails or writes a length other than the digest array's size.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
            digest.data(), &size) ||
      size != digest.size())
    throw std::runtime_error("HMAC-SHA256 failed");
  return digest;
}

}  // namespace readersim
