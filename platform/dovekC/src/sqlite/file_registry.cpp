// The registry of engine files on local disk in use by the clients of this process, by file
// identity (device and inode, so that every name of a file finds one entry): open handles of
// every client, exclusive opens, the holder of each file's write lock, and the clients whose
// transaction has written to it. One mutex guards it; nothing here waits while holding it.
#include <atomic>
#include <mutex>

#include "file_coordination.h"
#include "paths.h"
#include "storage.h"

namespace dovek::engine {
namespace {

struct RegistryEntry {
  int32_t identifier = 0;
  std::string path;  // the name the first of its open handles used, which SQLite then opens
  int32_t handle_count = 0;
  std::map<int32_t, int32_t> handles_by_client;
  int32_t exclusive_client = 0;  // 0: no exclusive open
  int32_t exclusive_handles = 0;
  std::set<int32_t> writing_clients;
  bool has_writer = false;
  LockConflict writer;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, RegistryEntry> entries;
  int32_t next_identifier = 1;
};

// How many (file, client) pairs stand in `writing_clients` over all files: while it is 0, no
// client's transaction holds writes anywhere, and a scan need not look its file up to know it.
std::atomic<int64_t> writing_pairs{0};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used by static destructors
  return *registry;
}

RegistryEntry& EntryFor(Registry& registry, const std::string& path) {
  auto found = registry.entries.find(path);
  if (found != registry.entries.end()) return found->second;
  RegistryEntry& entry = registry.entries[path];
  entry.identifier = registry.next_identifier++;
  return entry;
}

void ForgetIfIdle(Registry& registry, const std::string& path) {
  auto found = registry.entries.find(path);
  if (found == registry.entries.end()) return;
  const RegistryEntry& entry = found->second;
  if (entry.handle_count == 0 && entry.writing_clients.empty() && !entry.has_writer) {
    registry.entries.erase(found);
  }
}

}  // namespace

int32_t RegisterOpenHandle(const std::string& identity, const std::string& path,
                           int32_t client_identifier, bool exclusive, std::string* open_path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  RegistryEntry& entry = EntryFor(registry, identity);
  if (entry.path.empty()) entry.path = path;
  *open_path = entry.path.empty() ? path : entry.path;
  const int32_t own = entry.handles_by_client.count(client_identifier)
                          ? entry.handles_by_client[client_identifier]
                          : 0;
  // Another client's transaction that wrote holds the file as an open handle would, also after
  // its handles closed: an exclusive open must not start under its pending writes.
  const bool others_writing =
      entry.writing_clients.size() > entry.writing_clients.count(client_identifier);
  const bool others_open = entry.handle_count - own > 0 || others_writing;
  if ((entry.exclusive_client != 0 && entry.exclusive_client != client_identifier) ||
      (exclusive && others_open)) {
    ForgetIfIdle(registry, identity);
    return DOVEK_STATUS_CODE_FILE_IN_USE;
  }
  ++entry.handle_count;
  ++entry.handles_by_client[client_identifier];
  if (exclusive) {
    entry.exclusive_client = client_identifier;
    ++entry.exclusive_handles;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

void UnregisterOpenHandle(const std::string& identity, int32_t client_identifier, bool exclusive) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.entries.find(identity);
  if (found == registry.entries.end()) return;
  RegistryEntry& entry = found->second;
  if (entry.handle_count > 0) --entry.handle_count;
  auto by_client = entry.handles_by_client.find(client_identifier);
  if (by_client != entry.handles_by_client.end() && --by_client->second <= 0) {
    entry.handles_by_client.erase(by_client);
  }
  if (exclusive && entry.exclusive_handles > 0 && --entry.exclusive_handles == 0) {
    entry.exclusive_client = 0;
  }
  ForgetIfIdle(registry, identity);
}

int32_t ChangeUnusedFile(const std::string& path, const std::function<int32_t()>& change) {
  const std::string identity = FileIdentity(path);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.entries.find(identity);
  // A transaction that wrote to the file holds it until it ends, even with no handle open: its
  // commit still has to land in this file.
  if (found != registry.entries.end() &&
      (found->second.handle_count > 0 || !found->second.writing_clients.empty())) {
    return DOVEK_STATUS_CODE_FILE_IN_USE;
  }
  if (!identity.empty() && IsUnderContinuousOperation(identity)) {
    return DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
  }
  // Other processes: their connections hold the companion's open byte, which the change holds
  // alone for as long as it runs, so that none of them can open the file meanwhile.
  const std::unique_ptr<CoordinationFile> coordination = CoordinationFile::Open(path);
  int32_t status = coordination->HoldAlone(true);
  if (status != 0) return status;
  status = change();
  // A file deleted or renamed away takes its companion with it.
  if (status == 0 && KindOfPath(path) == PathKind::kMissing) coordination->RemoveCompanion();
  coordination->ReleaseAlone();
  return status;
}

bool AnyTransactionWrote() { return writing_pairs.load() != 0; }

FileUse ReadFileUse(const std::string& identity) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  FileUse use;
  auto found = registry.entries.find(identity);
  if (found == registry.entries.end()) return use;
  use.identifier = found->second.identifier;
  use.usage_count = found->second.handle_count;
  use.client_transactions = static_cast<int32_t>(found->second.writing_clients.size());
  return use;
}

void NoteWriter(const std::string& identity, const ClientObject& client) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  RegistryEntry& entry = EntryFor(registry, identity);
  entry.has_writer = true;
  LockConflict& writer = entry.writer;
  writer = LockConflict{};
  writer.happened = true;
  writer.client_identifier = client.client_identifier;
  writer.service_agent_identifier = client.service_agent_identifier;
  writer.file_lock = true;
  writer.transaction_level = client.transaction_active ? 1 : 0;
  writer.explicit_lock_mode = client.transaction_active ? client.transaction_lock_mode : 0;
  // The start of the owner's transaction; a conflict turns it into a duration.
  writer.time_in_transaction = static_cast<int32_t>(client.transaction_started_ms);
}

void ClearWriter(const std::string& identity, int32_t client_identifier) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.entries.find(identity);
  if (found == registry.entries.end()) return;
  if (found->second.has_writer && found->second.writer.client_identifier == client_identifier) {
    found->second.has_writer = false;
  }
  ForgetIfIdle(registry, identity);
}

bool CurrentWriter(const std::string& identity, LockConflict* writer) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.entries.find(identity);
  if (found == registry.entries.end() || !found->second.has_writer) return false;
  *writer = found->second.writer;
  return true;
}

void NoteTransactionWrite(const std::string& identity, int32_t client_identifier, bool wrote) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (wrote) {
    if (EntryFor(registry, identity).writing_clients.insert(client_identifier).second)
      ++writing_pairs;
    return;
  }
  auto found = registry.entries.find(identity);
  if (found == registry.entries.end()) return;
  writing_pairs -= static_cast<int64_t>(found->second.writing_clients.erase(client_identifier));
  ForgetIfIdle(registry, identity);
}

}  // namespace dovek::engine
