// The registry of walks that hold their client's transaction (walk_snapshot.h).
#include "walk_snapshot.h"

#include <mutex>
#include <unordered_map>

namespace dovek::collection {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<dovek_client, WalkSnapshot*> holders;
};

// Never destroyed, so that a walk or client released during the process's exit still finds it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

WalkSnapshot::~WalkSnapshot() { Release(); }

bool WalkSnapshot::Take(dovek_client client) {
  if (client == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (client_ != nullptr) return true;
  if (registry.holders.count(client) != 0) return false;
  // A begin only marks the client's transaction in the engine, so it runs under the lock: no
  // other walk takes the client between the look above and the entry below. TRANSACTION_ACTIVE:
  // the caller's own transaction, which the walk reads as it is.
  const int32_t begun = DovekClientTransactionBegin(client, Dovek::TRANSACTION_MODE_CONCURRENT,
                                                    Dovek::LOCK_MODE_NONE);
  if (begun != Dovek::STATUS_CODE_SUCCESS) return begun == Dovek::STATUS_CODE_TRANSACTION_ACTIVE;
  client_ = client;
  registry.holders[client] = this;
  return true;
}

Dovek::StatusCode WalkSnapshot::Release() {
  dovek_client client = nullptr;
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    client = Forget();
  }
  return EndTransaction(client);
}

dovek_client WalkSnapshot::Forget() {
  const dovek_client client = client_;
  if (client != nullptr) TheRegistry().holders.erase(client);
  client_ = nullptr;
  return client;
}

// Ended outside the registry's lock: an end that commits a record write which joined the
// transaction may wait for a write lock, and must not hold up other clients' walks meanwhile.
Dovek::StatusCode WalkSnapshot::EndTransaction(dovek_client client) {
  if (client == nullptr) return Dovek::STATUS_CODE_SUCCESS;
  // The walk wrote nothing, so the end only closes its reads; a record write that another
  // member of the client made meanwhile, outside every transaction, joined this one and is
  // committed with it.
  const auto status = static_cast<Dovek::StatusCode>(DovekClientTransactionEnd(client));
  if (status != Dovek::STATUS_CODE_SUCCESS) DovekClientTransactionAbort(client);
  return status;
}

void GiveUpWalkSnapshot(dovek_client client) {
  dovek_client held = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.holders.find(client);
    if (found != registry.holders.end()) held = found->second->Forget();
  }
  WalkSnapshot::EndTransaction(held);
}

}  // namespace dovek::collection
