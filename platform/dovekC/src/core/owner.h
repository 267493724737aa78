// Owner names of engine files: kept only as a salted, stretched hash (PBKDF2 with HMAC-SHA-256),
// never in the clear, and compared in constant time.
#ifndef DOVEK_ENGINE_OWNER_H
#define DOVEK_ENGINE_OWNER_H

#include <string>

#include "engine_core.h"

namespace dovek::engine {

// Hex of the hash of `name` under the hex `salt`.
std::string HashOwnerName(const std::string& name, const std::string& salt_hex);

// A fresh random salt, as hex.
std::string NewOwnerSalt();

// Whether `name` is the owner name of the definition (false when the file has no owner).
bool OwnerNameMatches(const FileDefinition& definition, const char* name);

// Re-reads the owner of the file from disk into connection.definition (another client may have
// changed it since the connection was opened).
int32_t ReloadOwner(FileConnection& connection);

// The owner rule at FileOpen: 0 (with *read_only_forced when the file opens read-only for want
// of the name) or WRONG_OWNER.
int32_t CheckOwnerAtOpen(const FileDefinition& definition, const char* owner_name,
                         bool* read_only_forced);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_OWNER_H
