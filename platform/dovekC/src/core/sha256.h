// SHA-256 and PBKDF2-HMAC-SHA-256, for the owner names of engine files (owner.cpp).
#ifndef DOVEK_ENGINE_SHA256_H
#define DOVEK_ENGINE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dovek::engine {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const std::string& data);

// PBKDF2 (RFC 8018) with HMAC-SHA-256, one 32-byte block.
Sha256Digest Pbkdf2Sha256(const std::string& password, const std::string& salt,
                          uint32_t iterations);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_SHA256_H
