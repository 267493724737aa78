// Owner names: SetOwner and the check FileOpen makes. The file keeps the owner mode, a random
// salt and PBKDF2-HMAC-SHA-256 of the name under that salt; the name itself is never written
// anywhere, and names are compared by their hashes in constant time.
//
// SetOwner(mode, current, new, long_name): `current` must be the file's owner name when it has
// one (missing: OWNER_ALREADY_SET, wrong: WRONG_OWNER) and empty when it has none; a new name
// needs mode REQUIRED or READ_ONLY_WITHOUT and at most 8 bytes (24 with long_name); an empty new
// name with mode NONE removes the owner.
#include "owner.h"

#include <sys/random.h>

#include <cstring>

#include "clients.h"
#include "file_store.h"
#include "sha256.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

constexpr uint32_t kHashIterations = 10000;
constexpr size_t kShortNameLength = 8;
constexpr size_t kLongNameLength = 24;

std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0xF]);
  }
  return hex;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

int32_t SetOwner(FileObject& file, int32_t owner_mode, const char* current_owner,
                 const char* new_owner, int32_t long_name) {
  if (owner_mode < DOVEK_OWNER_MODE_NONE || owner_mode > DOVEK_OWNER_MODE_READ_ONLY_WITHOUT) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  if (IsEmpty(new_owner) != (owner_mode == DOVEK_OWNER_MODE_NONE)) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  const size_t limit = long_name != 0 ? kLongNameLength : kShortNameLength;
  if (!IsEmpty(new_owner) && std::strlen(new_owner) > limit) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  FileConnection& connection = *file.connection;
  int32_t status = ReloadOwner(connection);
  if (status != 0) return status;
  const FileDefinition& definition = connection.definition;
  const bool has_owner = definition.owner_mode != DOVEK_OWNER_MODE_NONE;
  if (has_owner && IsEmpty(current_owner)) return DOVEK_STATUS_CODE_OWNER_ALREADY_SET;
  if (has_owner != !IsEmpty(current_owner)) return DOVEK_STATUS_CODE_WRONG_OWNER;
  if (has_owner && !OwnerNameMatches(definition, current_owner)) {
    return DOVEK_STATUS_CODE_WRONG_OWNER;
  }
  std::string salt;
  std::string hash;
  if (!IsEmpty(new_owner)) {
    salt = NewOwnerSalt();
    if (salt.empty()) return DOVEK_STATUS_CODE_IO_ERROR;
    hash = HashOwnerName(new_owner, salt);
  }
  WriteScope scope(file);
  status = scope.Begin();
  FileStore& store = *connection.store;
  if (status == 0) status = store.StoreDefinitionValue("owner_mode", owner_mode);
  if (status == 0) status = store.StoreDefinitionText("owner_salt", salt);
  if (status == 0) status = store.StoreDefinitionText("owner_hash", hash);
  if (status == 0) status = scope.Commit();
  if (status != 0) return status;
  connection.definition.owner_mode = owner_mode;
  connection.definition.owner_salt = salt;
  connection.definition.owner_hash = hash;
  return 0;
}

}  // namespace

std::string NewOwnerSalt() {
  uint8_t salt[16];
  size_t got = 0;
  while (got < sizeof salt) {
    const ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  return ToHex(salt, sizeof salt);
}

std::string HashOwnerName(const std::string& name, const std::string& salt_hex) {
  const Sha256Digest digest = Pbkdf2Sha256(name, salt_hex, kHashIterations);
  return ToHex(digest.data(), digest.size());
}

bool OwnerNameMatches(const FileDefinition& definition, const char* name) {
  if (IsEmpty(name) || definition.owner_hash.empty()) return false;
  return ConstantTimeEqual(HashOwnerName(name, definition.owner_salt), definition.owner_hash);
}

int32_t ReloadOwner(FileConnection& connection) {
  FileDefinition& definition = connection.definition;
  return connection.backend->ReadOwner(connection, &definition.owner_mode, &definition.owner_salt,
                                       &definition.owner_hash);
}

int32_t CheckOwnerAtOpen(const FileDefinition& definition, const char* owner_name,
                         bool* read_only_forced) {
  *read_only_forced = false;
  if (definition.owner_mode == DOVEK_OWNER_MODE_NONE) return 0;
  if (OwnerNameMatches(definition, owner_name)) return 0;
  if (definition.owner_mode == DOVEK_OWNER_MODE_READ_ONLY_WITHOUT && IsEmpty(owner_name)) {
    *read_only_forced = true;
    return 0;
  }
  return DOVEK_STATUS_CODE_WRONG_OWNER;
}

}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekFileSetOwner(dovek_file file, int32_t owner_mode, const char* current_owner,
                                     const char* new_owner, int32_t long_name) {
  int32_t status = 0;
  dovek::engine::FileObject* object = dovek::engine::LookupFile(file, &status);
  if (object == nullptr) return status;
  return object->last_status =
             dovek::engine::SetOwner(*object, owner_mode, current_owner, new_owner, long_name);
}

}  // extern "C"
