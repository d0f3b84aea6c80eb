// HMAC-SHA256, for the test issuer's keys of the virtual PBOC cards; from the platform's crypto
// library (OpenSSL, or the system's on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace readersim {

using Sha256 = std::array<std::uint8_t, 32>;

// Throws std::runtime_error when the crypto library fails.
Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace readersim
