#include "pg_locks.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "catalog.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

// Runs a statement of one boolean result with text parameters.
int32_t AskTrue(PgSession& session, const char* sql, const std::vector<const char*>& parameters,
                bool* answer) {
  PgResult result;
  const int32_t status = session.Query(sql, parameters, &result);
  if (status != 0) return status;
  *answer = PQntuples(result.get()) == 1 && PQgetvalue(result.get(), 0, 0)[0] == 't';
  return 0;
}

}  // namespace

int64_t RecordLockKey(int32_t file_id, int64_t cursor_position) {
  return static_cast<int64_t>((static_cast<uint64_t>(file_id) << 48) |
                              (static_cast<uint64_t>(cursor_position) & ((uint64_t{1} << 48) - 1)));
}

int32_t TakeRecordLock(PgSession& session, int64_t key, bool wait, bool* taken) {
  const std::string text = std::to_string(key);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMilliseconds);
  for (;;) {
    const int32_t status =
        AskTrue(session, "SELECT pg_try_advisory_lock($1::bigint)", {text.c_str()}, taken);
    if (status != 0 || *taken || !wait || std::chrono::steady_clock::now() >= deadline) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int32_t ReleaseRecordLock(PgSession& session, int64_t key) {
  const std::string text = std::to_string(key);
  bool released = false;
  return AskTrue(session, "SELECT pg_advisory_unlock($1::bigint)", {text.c_str()}, &released);
}

int32_t RecordHeldElsewhere(PgSession& session, int64_t key, bool* held) {
  const std::string text = std::to_string(key);
  bool taken = false;
  const int32_t status =
      AskTrue(session, "SELECT pg_try_advisory_xact_lock($1::bigint)", {text.c_str()}, &taken);
  *held = status == 0 && !taken;
  return status;
}

int32_t TakeOpenLock(PgSession& session, int32_t file_id, bool exclusive, bool* taken) {
  const std::string tag = std::to_string(kFileOpenLockTag);
  const std::string file = std::to_string(file_id);
  return AskTrue(session,
                 exclusive ? "SELECT pg_try_advisory_lock($1::integer, $2::integer)"
                           : "SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)",
                 {tag.c_str(), file.c_str()}, taken);
}

int32_t ReleaseOpenLock(PgSession& session, int32_t file_id, bool exclusive) {
  const std::string tag = std::to_string(kFileOpenLockTag);
  const std::string file = std::to_string(file_id);
  bool released = false;
  return AskTrue(session,
                 exclusive ? "SELECT pg_advisory_unlock($1::integer, $2::integer)"
                           : "SELECT pg_advisory_unlock_shared($1::integer, $2::integer)",
                 {tag.c_str(), file.c_str()}, &released);
}

int32_t ReadPgFileUse(PgSession& session, int32_t file_id, PgFileUse* use) {
  const std::string tag = std::to_string(kFileOpenLockTag);
  const std::string file = std::to_string(file_id);
  PgResult result;
  // Two-integer keys show as (classid, objid, objsubid 2), bigint keys as their high and low
  // halves with objsubid 1: a record key's high half is file id << 16 | position >> 32.
  const int32_t status = session.Query(
      "SELECT count(DISTINCT pid) FILTER (WHERE objsubid = 2 AND classid::bigint = $1::bigint"
      "   AND objid::bigint = $2::bigint),"
      " count(*) FILTER (WHERE objsubid = 1 AND (classid::bigint >> 16) = $2::bigint)"
      " FROM pg_locks WHERE locktype = 'advisory' AND granted AND database ="
      " (SELECT oid FROM pg_database WHERE datname = current_database())",
      {tag.c_str(), file.c_str()}, &result);
  if (status != 0) return status;
  use->sessions = std::atoi(PQgetvalue(result.get(), 0, 0));
  use->record_locks = std::atoi(PQgetvalue(result.get(), 0, 1));
  return 0;
}

}  // namespace dovek::engine
