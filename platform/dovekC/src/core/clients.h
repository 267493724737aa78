// clients.h: what the engine's calls share about clients and their handles: the lookup of a
// client with the Stop rule, the record of each call's status, the engine's clock, and the
// steps of Reset and of a transaction's end that reach every handle of a client.
#ifndef DOVEK_ENGINE_CLIENTS_H
#define DOVEK_ENGINE_CLIENTS_H

#include <cstdint>

#include "engine_core.h"

namespace dovek::engine {

// Milliseconds of this process's monotonic clock, counted from its first call.
int64_t NowMilliseconds();
// The client behind a handle, with the Stop rule applied: null and *status set when unusable.
ClientObject* LookupClient(dovek_client client, int32_t* status);
// Runs `action` on the client behind `handle` (unless the handle is unusable) and records the
// status it returns as the client's last status.
template <class Action>
int32_t WithClient(dovek_client handle, Action action) {
  int32_t status = 0;
  ClientObject* client = LookupClient(handle, &status);
  if (client == nullptr) return status;
  return client->last_status = action(*client);
}
// Closes one file handle of a client (locks, caches, connection, the file's opens).
int32_t CloseFileHandle(ClientObject& client, void* handle);
// Ends every continuous operation of the client (for Reset).
void EndAllContinuousOperation(ClientObject& client);
// Rolls back the client's transaction on every file (for Reset); 0 when none ran.
int32_t AbortClientTransaction(ClientObject& client);
// Releases every lock of every handle of the client (transaction end, Reset).
void ReleaseClientLocks(ClientObject& client);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_CLIENTS_H
