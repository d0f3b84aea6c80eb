// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <stdexcept>

#include "hmac_sha256.h"

namespace readersim {
namespace {

// Any failing NTSTATUS becomes a runtime_error.
void check(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("HMAC-SHA256 failed");
}

}  // namespace

// The key goes to hash creation under the HMAC flag, then the message is hashed and the digest
// finished. Each step runs only after the previous one succeeded. The hash and provider are
// released either way, and only then is the first failing status thrown.
Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  check(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                      BCRYPT_ALG_HANDLE_HMAC_FLAG));
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                       static_cast<ULONG>(key.size()), 0);
  Sha256 digest{};
  if (BCRYPT_SUCCESS(status)) {
    status = ::BCryptHashData(hash, const_cast<PUCHAR>(message.data()),
                              static_cast<ULONG>(message.size()), 0);
    if (BCRYPT_SUCCESS(status))
      status = ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    ::BCryptDestroyHash(hash);
  }
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  check(status);
  return digest;
}

}  // namespace readersim
