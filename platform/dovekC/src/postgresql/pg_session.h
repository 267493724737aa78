// One client's session with one database of a PostgreSQL server: a libpq connection, opened at
// Login and shared by every file of the client in that database.
//
// Invariants:
//   1. The session never holds the password: the login's copy and libpq's copy are wiped as soon
//      as the connection is made or refused (libpq cannot connect again with it, and never needs
//      to: a lost session reports IO_ERROR until the client logs in again).
//   2. Nothing the server sends reaches the standard error stream: notices are dropped, errors
//      become statuses.
//   3. The connection belongs to the process that made it: a forked child that ends a session
//      it inherited leaves the parent's connection open (the farewell goes to /dev/null).
//   4. Every option is given by keyword (PQconnectStartParams without expanding the database
//      name), never as a conninfo string made of the caller's text.
//   5. Deferred statements (Defer) reach the server in the order they were deferred, before any
//      later statement, in the same round trip as the next statement that needs an answer, and
//      stop at the first that fails: no statement after a failure runs, and the failure's status
//      is the answer of the statement that carried them. Every round trip is counted.
//   6. At most one statement is sent ahead (SendAhead) and nothing else is ever sent while it
//      waits: every other use of the session, connection() included, first reads and drops its
//      rows, so that it never answers for another statement and costs a caller only the wait.
//   7. uses() counts every use of the session other than SendAhead and TakeAhead: each statement
//      run, sent, deferred or dropped unsent, and each hand-out of connection(). While it stands
//      still, rows read in a snapshot are still what the same statement would give again.
#ifndef DOVEK_POSTGRESQL_PG_SESSION_H
#define DOVEK_POSTGRESQL_PG_SESSION_H

#include <libpq-fe.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pg_status.h"
#include "remote_name.h"

namespace dovek::engine {

struct PgResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// One parameter of a statement: bytes given as they are (`binary`, for bytea) or as text; a null
// `data` is SQL NULL.
struct PgParameter {
  const char* data = nullptr;
  int length = 0;
  bool binary = false;
};

// A bigint of a binary result (8 bytes, most significant first), and a bytea's bytes.
inline int64_t PgInt8(const PGresult* result, int row, int column) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return static_cast<int64_t>(value);
}
inline std::string PgBytes(const PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column),
                     static_cast<size_t>(PQgetlength(result, row, column)));
}
inline PgParameter PgBinary(const std::string& bytes) {
  return {bytes.data(), static_cast<int>(bytes.size()), true};
}
inline PgParameter PgText(const std::string& text) { return {text.c_str(), 0, false}; }

class PgSession {
 public:
  ~PgSession();
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // Connects to the server and database `name` gives, as its user, within 5 seconds, naming the
  // client in application_name ("dovek client ID pid PID host HOST") so that a lock's holder can
  // be told. The password is wiped from `name` whatever happens. ACCESS_DENIED when the server
  // refuses the login, FILE_NOT_FOUND for a database that does not exist, IO_ERROR when the
  // server cannot be reached, OUT_OF_MEMORY.
  static int32_t Connect(RemoteName* name, int32_t client_identifier,
                         std::unique_ptr<PgSession>* session);

  // The connection, with no statement of SendAhead's waiting on it.
  PGconn* connection() const {
    Use();
    return connection_;
  }
  // The client this session serves.
  int32_t client_identifier() const { return client_identifier_; }
  // The application_name that tells other sessions who this one is and what it holds: the client,
  // its process and host, and, where not 0, the lock mode and index of its latest record lock
  // and its transaction's lock mode ("dovek client ID pid PID host HOST lock MODE INDEX tx MODE";
  // the server keeps 63 bytes: the host is cut short to leave room for the rest).
  // ParsePgApplicationName reads it back.
  std::string ApplicationName(int32_t lock_mode, int32_t read_index,
                              int32_t transaction_lock_mode) const;
  // The server's version as PQserverVersion gives it (150020 for 15.20).
  int32_t server_version() const { return PQserverVersion(connection_); }

  // Runs one or more statements without parameters; the status of the first that fails.
  int32_t Execute(const char* sql, LockTarget target = LockTarget::kRecord);
  // Runs one statement with text parameters (null for SQL NULL); the rows go to *result.
  int32_t Query(const char* sql, const std::vector<const char*>& parameters, PgResult* result,
                LockTarget target = LockTarget::kRecord);
  // The same with parameters of either format, and the rows in binary (bytea as its bytes,
  // bigint as 8 bytes, most significant first). `then`, when given, is one more statement without
  // parameters sent right after it in the same round trip (a COMMIT); it runs only when this one
  // succeeded, and its failure is the answer.
  int32_t QueryBinary(const char* sql, const std::vector<PgParameter>& parameters, PgResult* result,
                      LockTarget target = LockTarget::kRecord, const char* then = nullptr);

  // QueryBinary for a statement that runs again and again (a walk's batch): prepared once per
  // session under a name of its own, so that the server parses and plans it once; its rows are
  // awaited as TakeAhead awaits them (AwaitRows). Up to
  // kMostPrepared texts are prepared; others, and any while statements are deferred, run as
  // QueryBinary does. Prepared statements outlive transactions and go with the session.
  static constexpr size_t kMostPrepared = 256;
  int32_t QueryPrepared(const std::string& sql, const std::vector<PgParameter>& parameters,
                        PgResult* result, LockTarget target = LockTarget::kRecord);

  // A statement sent without waiting for its rows (a walk's next batch, read ahead), prepared
  // as QueryPrepared prepares it (where it never was, first, in a round trip of its own):
  // TakeAhead reads them, awake for a while first (AwaitRows). Until then the connection is busy,
  // so every other use of the session first reads and drops them. False, with nothing sent, where
  // it cannot be sent at once (statements deferred, one sent ahead already, another process,
  // kMostPrepared prepared).
  bool SendAhead(const std::string& sql, const std::vector<PgParameter>& parameters);
  bool HasAhead() const { return ahead_; }
  int32_t TakeAhead(PgResult* result);
  // Uses of the session so far (invariant 7).
  uint64_t uses() const { return uses_; }

  // Queues one statement whose answer is only "done" (invariant 5): it goes to the server with the
  // next statement that needs an answer. `begins` marks a BEGIN, so that InTransaction counts it.
  void Defer(const std::string& sql, const std::vector<PgParameter>& parameters = {},
             LockTarget target = LockTarget::kRecord, bool begins = false);
  // Sends the deferred statements alone (nothing when none waits); the first failure's status.
  int32_t Flush();
  // Forgets the deferred statements unsent: what a rollback does to a transaction the server has
  // not seen yet.
  void DropDeferred();
  // Whether the session's transaction is open, counting a BEGIN that is still deferred.
  bool InTransaction() const;

  // The status of the last round trip (0, or the first failure among its statements).
  int32_t last_status() const { return last_status_; }
  // Whether the last statement whose result was read failed with `sqlstate` (five characters).
  bool LastFailureWas(const char* sqlstate) const;
  // Round trips to the server so far: each statement sent alone, and each pipeline of several.
  uint64_t round_trips() const { return round_trips_; }

 private:
  // A statement kept until it is sent: its text, parameter bytes and formats (null: SQL NULL).
  struct Statement {
    std::string sql;
    std::vector<std::string> values;
    std::vector<bool> nulls;
    std::vector<int> formats;
    LockTarget target = LockTarget::kRecord;
  };
  PgSession(PGconn* connection, pid_t owner, int32_t client_identifier)
      : connection_(connection), owner_(owner), client_identifier_(client_identifier) {}
  // Sends the deferred statements, then `sql` (when not null) and `then`, as one pipeline; the
  // rows of `sql` go to *result.
  int32_t SendPipeline(const char* sql, const std::vector<PgParameter>& parameters,
                       int result_format, PgResult* result, LockTarget target, const char* then);
  // Prepares `sql` as `name` and runs it with the parameters given, in one round trip; *made
  // tells whether the server now holds `name` (the prepare succeeded, whatever the run gave).
  int32_t PrepareAndRun(const std::string& name, const std::string& sql, int count,
                        const char* const* values, const int* lengths, const int* formats,
                        PgResult* result, LockTarget target, bool* made);
  // Waits for the rows of the statement sent, awake, for up to kAwaitMicros: a client asleep
  // on the socket is woken for every 8 kB a server on this machine sends, on the server's own
  // processor, and then the two take turns there instead of working side by side (a scan took
  // two to three times as long). The wait yields the processor at every look, so that a server
  // or other work waiting for it is not held up. Rows still to come are then waited for asleep.
  static constexpr int kAwaitMicros = 1000;
  void AwaitRows() const;
  // The answer to a statement sent (`sent`: what libpq's send call returned), awaited awake as
  // AwaitRows does, into *result with its status (also kept as last_status_). Every statement of
  // the session is awaited so: asleep on the socket, a point read paid a wake-up per answer.
  int32_t AwaitSent(int sent, PgResult* result, LockTarget target);
  // Reads every result of the statement sent: the last goes to *result, with its status.
  int32_t TakeResult(PgResult* result, LockTarget target);
  // Reads and drops what SendAhead's statement sends, when one waits.
  void DropAhead() const;
  // Counts a use of the session (invariant 7) and drops a statement sent ahead.
  void Use() const {
    ++uses_;
    DropAhead();
  }
  PGconn* connection_;
  pid_t owner_;  // the process that connected (invariant 3)
  int32_t client_identifier_;
  std::vector<Statement> deferred_;
  bool begin_deferred_ = false;
  uint64_t round_trips_ = 0;
  int32_t last_status_ = 0;
  char last_sqlstate_[6] = {};  // of the last failed result read; empty after a success
  std::unordered_map<std::string, std::string> prepared_;  // statement text -> its name
  mutable bool ahead_ = false;  // a statement of SendAhead waits to be read
  mutable uint64_t uses_ = 0;
};

// What another session's application_name tells of its client (PgSession::ApplicationName).
struct PgClientNote {
  bool engine_client = false;  // the name is one this engine gave
  int32_t client_identifier = 0;
  int32_t process_id = 0;
  int32_t lock_mode = 0;
  int32_t read_index = -1;
  int32_t transaction_lock_mode = 0;
  std::string host;
};
PgClientNote ParsePgApplicationName(const std::string& name);
// This machine's host name, as application_name gives it.
const std::string& PgHostName();

// A transaction of a session that is rolled back unless it was committed. Begun while the
// session is in a transaction already, it is part of that one: Begin and Commit do nothing, and
// whether its work stays is the enclosing transaction's business.
class PgTransaction {
 public:
  explicit PgTransaction(PgSession& session) : session_(session) {}
  ~PgTransaction() {
    if (open_) session_.Execute("ROLLBACK");
  }
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  // `begin` is the statement that begins it ("BEGIN ISOLATION LEVEL ...").
  int32_t Begin(const char* begin = "BEGIN") {
    if (session_.InTransaction()) return 0;
    const int32_t status = session_.Execute(begin);
    open_ = status == 0;
    return status;
  }
  int32_t Commit() {
    if (!open_) return 0;
    open_ = false;
    return session_.Execute("COMMIT");
  }

 private:
  PgSession& session_;
  bool open_ = false;
};

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_SESSION_H
