// Bytes from the operating system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <span>

namespace tarn::platform {

// Fills out whole. Blocks only while the system's generator is not yet seeded (early boot);
// a system without the generator ends the process rather than hand out guessable bytes.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace tarn::platform
