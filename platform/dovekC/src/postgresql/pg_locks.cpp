/*
 * Takes, releases and looks up advisory locks with SQL statements run on the caller's session. The
 * calls that try or release a lock at once go through AskTrue, which keeps a failed statement
 * (nonzero status) apart from a refusal (status 0, answer false). Records are locked by one 64-bit
 * key, opens and handles by a pair of integers; the server keeps these two key spaces apart. The
 * lookups take the same keys to pieces as pg_locks shows them, so packing and lookups must change
 * together. No lock state is kept here: the server counts session-level locks, and each successful
 * take needs its own release.
 */
#include "pg_locks.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "catalog.h"
#include "pg_file_schema.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

// Runs a statement of one boolean result with text parameters.
int32_t AskTrue(PgSession& session, const char* sql, const std::vector<const char*>& parameters,
                bool* answer) {
  PgResult result;
  const int32_t status = session.Query(sql, parameters, &result);
  // On failure *answer keeps its earlier value, so callers look at the status first.
  if (status != 0) return status;
  *answer = PQntuples(result.get()) == 1 && PQgetvalue(result.get(), 0, 0)[0] == 't';
  return 0;
}

}  // namespace

// File id in the top 16 bits, position in the low 48: file 3, position 5 gives 3 * 2^48 + 5 =
// 844424930131973. The shift is done unsigned, and the mask keeps a large position from spilling
// into the file id.
int64_t RecordLockKey(int32_t file_id, int64_t cursor_position) {
  return static_cast<int64_t>((static_cast<uint64_t>(file_id) << 48) |
                              (static_cast<uint64_t>(cursor_position) & ((uint64_t{1} << 48) - 1)));
}

int32_t TakeRecordLock(PgSession& session, int64_t key, bool wait,
                       const std::string& application_name, bool* taken) {
  const std::string text = std::to_string(key);
  // A steady clock, so that a change of the system time neither stretches nor cuts the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMilliseconds);
  for (;;) {
    // CASE evaluates set_config only once the lock is granted, so a refused try leaves the
    // session's name alone. The false argument makes the name last for the session rather than the
    // transaction, as the lock does.
    const int32_t status = AskTrue(session,
                                   "SELECT CASE WHEN pg_try_advisory_lock($1::bigint) THEN"
                                   " set_config('application_name', $2, false) IS NOT NULL"
                                   " ELSE false END",
                                   {text.c_str(), application_name.c_str()}, taken);
    // Tested after the try, so there is at least one try even without `wait`. *taken is read only
    // when the statement succeeded.
    if (status != 0 || *taken || !wait || std::chrono::steady_clock::now() >= deadline) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The server's answer is dropped: 0 means that the statement ran, not that a lock was held.
int32_t ReleaseRecordLock(PgSession& session, int64_t key) {
  const std::string text = std::to_string(key);
  bool released = false;
  return AskTrue(session, "SELECT pg_advisory_unlock($1::bigint)", {text.c_str()}, &released);
}

// Probes by taking the lock in shared mode, which another session's exclusive record lock refuses.
// Outside a transaction block the probe's lock ends with its own statement. On failure *held is
// false, which says nothing without the status.
int32_t RecordHeldElsewhere(PgSession& session, int64_t key, bool* held) {
  const std::string text = std::to_string(key);
  bool taken = false;
  const int32_t status = AskTrue(session, "SELECT pg_try_advisory_xact_lock_shared($1::bigint)",
                                 {text.c_str()}, &taken);
  *held = status == 0 && !taken;
  return status;
}

// Granted casts to 1 and the division succeeds; refused casts to 0 and it fails. Nothing is
// returned here, as the outcome is known only when the deferred statement runs.
void DeferRecordCheck(PgSession& session, int64_t key) {
  const std::string text = std::to_string(key);
  // Divides by zero when the lock is another's: the function is volatile, so the division
  // happens when the statement runs, never while it is planned.
  session.Defer("SELECT 1 / pg_try_advisory_xact_lock_shared($1::bigint)::integer", {PgText(text)},
                LockTarget::kRecordCheck);
}

int32_t TakeOpenLock(PgSession& session, int32_t file_id, bool exclusive, bool* taken) {
  const std::string tag = std::to_string(kFileOpenLockTag);
  const std::string file = std::to_string(file_id);
  return AskTrue(session,
                 exclusive ? "SELECT pg_try_advisory_lock($1::integer, $2::integer)"
                           : "SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)",
                 {tag.c_str(), file.c_str()}, taken);
}

// `exclusive` must match the take: the server counts shared and exclusive holds separately, and
// unlocking in the other mode releases nothing.
int32_t ReleaseOpenLock(PgSession& session, int32_t file_id, bool exclusive) {
  const std::string tag = std::to_string(kFileOpenLockTag);
  const std::string file = std::to_string(file_id);
  bool released = false;
  return AskTrue(session,
                 exclusive ? "SELECT pg_advisory_unlock($1::integer, $2::integer)"
                           : "SELECT pg_advisory_unlock_shared($1::integer, $2::integer)",
                 {tag.c_str(), file.c_str()}, &released);
}

int32_t TakeHandleLock(PgSession& session, int32_t file_id, int32_t number) {
  const std::string tag = std::to_string(kFileHandleLockTag);
  // File 3, handle 2 gives 3 * 65536 + 2 = 196610. Each handle needs its own number, since
  // pg_locks shows repeated holds of one key by one session as a single row. Only the low 16 bits
  // count, so 65536 would share the key of 0.
  const std::string key = std::to_string((file_id << 16) | (number & 0xFFFF));
  // Shared: only exclusive holders (there are none) could keep it out.
  bool taken = false;
  return AskTrue(session, "SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)",
                 {tag.c_str(), key.c_str()}, &taken);
}

int32_t ReleaseHandleLock(PgSession& session, int32_t file_id, int32_t number) {
  const std::string tag = std::to_string(kFileHandleLockTag);
  const std::string key = std::to_string((file_id << 16) | (number & 0xFFFF));
  bool released = false;
  return AskTrue(session, "SELECT pg_advisory_unlock_shared($1::integer, $2::integer)",
                 {tag.c_str(), key.c_str()}, &released);
}

// Counts the caller's own session too. Advisory keys are local to a database while pg_locks lists
// those of the whole server, hence the database filter. A missing records table makes to_regclass
// NULL, which yields no writers instead of an error.
int32_t ReadPgFileUse(PgSession& session, int32_t file_id, PgFileUse* use) {
  const std::string tag = std::to_string(kFileHandleLockTag);
  const std::string file = std::to_string(file_id);
  const std::string records = RemoteFileSchema(file_id) + ".dovek_records";
  PgResult result;
  // Two-integer keys show as (classid, objid, objsubid 2), bigint keys as their high and low
  // halves with objsubid 1: a record key's high half is file id << 16 | position >> 32.
  const int32_t status = session.Query(
      "SELECT count(*) FILTER (WHERE objsubid = 2 AND classid::bigint = $1::bigint"
      "   AND (objid::bigint >> 16) = $2::bigint),"
      " count(*) FILTER (WHERE objsubid = 1 AND (classid::bigint >> 16) = $2::bigint),"
      " (SELECT count(DISTINCT pid) FROM pg_locks WHERE locktype = 'relation' AND granted"
      "   AND relation = to_regclass($3) AND mode = 'RowExclusiveLock')"
      " FROM pg_locks WHERE locktype = 'advisory' AND granted AND database ="
      " (SELECT oid FROM pg_database WHERE datname = current_database())",
      {tag.c_str(), file.c_str(), records.c_str()}, &result);
  if (status != 0) return status;
  // Aggregates without GROUP BY give exactly one row, so no row count is checked.
  use->handles = std::atoi(PQgetvalue(result.get(), 0, 0));
  use->record_locks = std::atoi(PQgetvalue(result.get(), 0, 1));
  use->writers = std::atoi(PQgetvalue(result.get(), 0, 2));
  return 0;
}

namespace {

// The first other session that the locks `condition` picks out of pg_locks (l) belong to.
int32_t FindHolder(PgSession& session, const std::string& condition,
                   const std::vector<const char*>& parameters, PgLockHolder* holder) {
  *holder = PgLockHolder();
  // Inside a transaction the server shows every session as it was at the first look.
  if (PQtransactionStatus(session.connection()) != PQTRANS_IDLE) {
    const int32_t status = session.Execute("SELECT pg_stat_clear_snapshot()");
    if (status != 0) return status;
  }
  // clock_timestamp() moves on inside a transaction, where now() would stay at its start. A
  // session outside a transaction has a NULL xact_start, which becomes false and 0 milliseconds.
  // `condition` becomes part of the statement's text, so values belong in `parameters`.
  const std::string sql =
      "SELECT a.application_name, a.xact_start IS NOT NULL,"
      " COALESCE(floor(extract(epoch FROM clock_timestamp() - a.xact_start) * 1000), 0)::bigint"
      " FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid"
      " WHERE l.granted AND l.pid <> pg_backend_pid() AND " +
      condition + " LIMIT 1";
  PgResult result;
  const int32_t status = session.Query(sql.c_str(), parameters, &result);
  // No matching row is not an error: the status is 0 and holder->found stays false.
  if (status != 0 || PQntuples(result.get()) != 1) return status;
  holder->found = true;
  holder->client = ParsePgApplicationName(PQgetvalue(result.get(), 0, 0));
  holder->in_transaction = PQgetvalue(result.get(), 0, 1)[0] == 't';
  holder->transaction_milliseconds =
      static_cast<int32_t>(std::strtoll(PQgetvalue(result.get(), 0, 2), nullptr, 10));
  return 0;
}

}  // namespace

int32_t FindRecordLockHolder(PgSession& session, int64_t key, PgLockHolder* holder) {
  // Unsigned, because pg_locks shows the halves as unsigned numbers: a negative key shifted as
  // signed would give a negative high half that matches nothing. The key of file 3, position 5
  // splits into 196608 and 5.
  const uint64_t bits = static_cast<uint64_t>(key);
  const std::string high = std::to_string(bits >> 32);
  const std::string low = std::to_string(bits & 0xFFFFFFFFu);
  return FindHolder(session,
                    "l.locktype = 'advisory' AND l.objsubid = 1 AND l.classid::bigint = $1::bigint"
                    " AND l.objid::bigint = $2::bigint AND l.database ="
                    " (SELECT oid FROM pg_database WHERE datname = current_database())",
                    {high.c_str(), low.c_str()}, holder);
}

int32_t FindWriteLockHolder(PgSession& session, const std::string& schema, PgLockHolder* holder) {
  const std::string changes = schema + ".dovek_changes";
  // SELECT FOR UPDATE takes RowShareLock on the table and UPDATE takes RowExclusiveLock, both kept
  // to the end of the transaction. These table locks are searched because pg_locks does not
  // normally list the row locks themselves.
  return FindHolder(session,
                    "l.locktype = 'relation' AND l.relation = to_regclass($1)"
                    " AND l.mode IN ('RowShareLock', 'RowExclusiveLock')",
                    {changes.c_str()}, holder);
}

}  // namespace dovek::engine
