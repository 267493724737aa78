/*
 * Runs SQL over one libpq connection and turns each outcome into an engine status code. Connect
 * builds the session; after that a statement goes out alone, as a prepared statement, or in a
 * pipeline. Statements given to Defer wait in deferred_ until a call that sends puts them in front
 * of its own, so that they share its round trip and their failure becomes its answer. SendAhead
 * leaves one answer unread on the connection, and TakeAhead or DropAhead must read it before
 * another statement can be sent. The session's process id is kept because a forked child shares
 * the socket and must not talk on it.
 */
#include "pg_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dovekC.h"

namespace dovek::engine {
namespace {

// Parameters as libpq's calls take them: one array each of values, lengths and formats.
struct ParameterArrays {
  // The values are borrowed pointers: the parameters must live until the PQsend call returns, by
  // which time libpq has copied them. Lengths count for binary values only; libpq takes a text
  // value up to its zero byte.
  explicit ParameterArrays(const std::vector<PgParameter>& parameters) {
    for (const PgParameter& parameter : parameters) {
      values.push_back(parameter.data);
      lengths.push_back(parameter.length);
      formats.push_back(parameter.binary ? 1 : 0);
    }
  }
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

// Bounds the whole login in CompleteConnection: libpq ignores connect_timeout when a connection is
// driven by PQconnectPoll.
constexpr int kConnectTimeoutMs = 5000;

// Takes the place of libpq's default processor, which prints the server's notices to stderr.
void DropNotice(void*, const char*) {}

// Overwrites libpq's own copy of the password (invariant 1). PQpass hands out the connection's
// buffer itself; it is freed, zeroed, with the connection.
void WipeLibpqPassword(PGconn* connection) {
  // Volatile, so that the compiler keeps writes to memory that nothing here reads again.
  volatile char* kept = PQpass(connection);
  for (size_t i = 0; kept != nullptr && kept[i] != '\0'; ++i) kept[i] = 0;
}

std::string FirstApplicationName(int32_t client_identifier) {
  // The server keeps 63 bytes of it: the identifiers come first.
  return "dovek client " + std::to_string(client_identifier) + " pid " +
         std::to_string(static_cast<long>(getpid())) + " host " + PgHostName();
}

// Drives a started connection to its end within the time allowed.
bool CompleteConnection(PGconn* connection) {
  // One deadline for all the steps, on a clock that does not jump when the system time is set.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  // libpq asks that the first wait be for writing, before any call of PQconnectPoll.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The socket is asked for anew each time: libpq may close it and open another while
    // connecting, when it tries the next address for instance.
    pollfd descriptor = {PQsocket(connection),
                         static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
    // A signal is no failure: the loop goes round with the time that is left. A wait that runs out
    // (0) goes round too and ends at the deadline test.
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) state = PQconnectPoll(connection);
  }
  return state == PGRES_POLLING_OK;
}

}  // namespace

// Asked of the system once per process; a failure gives an empty name. The buffer is zeroed and
// one byte longer than the length passed, so a name cut short still ends in a zero byte.
const std::string& PgHostName() {
  static const std::string* name = [] {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return new std::string(host);  // never destroyed: used by static destructors
  }();
  return *name;
}

// Puts the locks held at the end of the name and shortens the host to make room for them, so that
// the server's cut does not take them. Client 7, pid 4321, lock 2 on index 5 and transaction lock
// 3: the start takes 29 bytes, " lock 2 5 tx 3" takes 14, and the host keeps up to 63 - 29 - 14 =
// 20. A mode of 0 adds no words.
std::string PgSession::ApplicationName(int32_t lock_mode, int32_t read_index,
                                       int32_t transaction_lock_mode) const {
  constexpr size_t kKept = 63;  // bytes of application_name the server keeps
  const std::string start = "dovek client " + std::to_string(client_identifier_) + " pid " +
                            std::to_string(static_cast<long>(getpid())) + " host ";
  std::string end;
  if (lock_mode != 0)
    end += " lock " + std::to_string(lock_mode) + " " + std::to_string(read_index);
  if (transaction_lock_mode != 0) end += " tx " + std::to_string(transaction_lock_mode);
  // Compared before subtracting: the sizes are unsigned, and a negative difference would wrap to a
  // huge room.
  const size_t room = kKept > start.size() + end.size() ? kKept - start.size() - end.size() : 0;
  return start + PgHostName().substr(0, room) + end;
}

// The reverse of ApplicationName: "dovek client 7 pid 4321 host alpha lock 2 5 tx 3" gives client
// 7, process 4321, host alpha, lock mode 2 with read index 5, and transaction lock mode 3. A name
// of another form gives the note with its defaults, engine_client not set.
PgClientNote ParsePgApplicationName(const std::string& name) {
  PgClientNote note;
  std::vector<std::string> words;
  size_t start = 0;
  // Splits at every single space and keeps empty words: with an empty host, "host  lock 2 5" still
  // has a word in the host's place, and "lock" is not taken for it.
  while (start <= name.size()) {
    const size_t end = name.find(' ', start);
    words.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (words.size() < 5 || words[0] != "dovek" || words[1] != "client" || words[3] != "pid") {
    return note;
  }
  auto number = [](const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  };
  note.engine_client = true;
  note.client_identifier = number(words[2]);
  note.process_id = number(words[4]);
  // "host HOST" (HOST may be cut short, or empty), then the holds.
  size_t i = 5;
  // The host's word is stepped over, so a machine named "lock" or "tx" is not read as a hold.
  if (i < words.size() && words[i] == "host") {
    if (i + 1 < words.size()) note.host = words[i + 1];
    i += 2;
  }
  for (; i < words.size(); ++i) {
    // A hold counts only with all its numbers present; one cut off at the end of the name is
    // passed over.
    if (words[i] == "lock" && i + 2 < words.size()) {
      note.lock_mode = number(words[i + 1]);
      note.read_index = number(words[i + 2]);
      i += 2;
    } else if (words[i] == "tx" && i + 1 < words.size()) {
      note.transaction_lock_mode = number(words[++i]);
    }
  }
  return note;
}

PgSession::~PgSession() {
  if (owner_ != getpid()) {
    // A forked child: the socket is shared with the parent, whose session must live on.
    const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    // PQfinish sends a terminate message, which would end the parent's session on the server. With
    // the null device put over the child's descriptor the message goes there; the parent's
    // descriptor still refers to the socket.
    if (null_device >= 0 && PQsocket(connection_) >= 0) dup2(null_device, PQsocket(connection_));
    if (null_device >= 0) close(null_device);
  }
  PQfinish(connection_);
}

// Sets *session only on success; a failure closes the connection and returns a status. The
// password in `name` is wiped either way, so another attempt needs it filled in again.
int32_t PgSession::Connect(RemoteName* name, int32_t client_identifier,
                           std::unique_ptr<PgSession>* session) {
  const std::string application_name = FirstApplicationName(client_identifier);
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  auto add = [&](const char* keyword, const std::string& value) {
    // An empty part is left out, and libpq's own default holds for it. The pointers kept here must
    // stay valid until PQconnectStartParams has read them.
    if (value.empty()) return;
    keywords.push_back(keyword);
    values.push_back(value.c_str());
  };
  add("host", name->host);
  add("port", name->port);
  add("dbname", name->database);
  add("user", name->user);
  add("password", name->password);
  add("application_name", application_name);
  static const std::string kFixed[][2] = {
      {"client_encoding", "UTF8"},
      {"connect_timeout", "5"},
      {"keepalives", "1"},
      {"keepalives_idle", "30"},
      {"tcp_user_timeout", "30000"},
      // Every lock wait is bounded as on local files; a lock timeout is 55P03.
      {"options", "-c lock_timeout=2000"},
  };
  for (const auto& option : kFixed) add(option[0].c_str(), option[1]);
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The last argument, 0, keeps libpq from expanding dbname: a database name that looks like a
  // connection string stays a plain name.
  PGconn* connection = PQconnectStartParams(keywords.data(), values.data(), 0);
  WipeText(&name->password);  // libpq holds its own copy now
  if (connection == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  PQsetNoticeProcessor(connection, DropNotice, nullptr);
  // Verbose errors carry the server's SQLSTATE in the message of a refused login.
  PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
  const bool connected = PQstatus(connection) != CONNECTION_BAD && CompleteConnection(connection);
  // Before the outcome is looked at, so that a refused login is covered as well.
  WipeLibpqPassword(connection);
  if (!connected || PQstatus(connection) != CONNECTION_OK) {
    // The status is worked out before PQfinish, which frees the message it is read from.
    const int32_t status =
        connected ? DOVEK_STATUS_CODE_IO_ERROR
                  : StatusFromConnectionFailure(connection, PQerrorMessage(connection));
    PQfinish(connection);
    return status;
  }
  PQsetErrorVerbosity(connection, PQERRORS_DEFAULT);
  // The process id marks the owner: after a fork the child's getpid() differs, which the
  // destructor, SendAhead and DropAhead test.
  session->reset(new PgSession(connection, getpid(), client_identifier));
  return 0;
}

// Runs a statement for its status alone; its rows are dropped. With nothing deferred the text may
// hold several statements, and the status is that of the last result.
int32_t PgSession::Execute(const char* sql, LockTarget target) {
  Use();
  if (!deferred_.empty()) {
    // A text of several statements cannot ride a pipeline: the deferred ones go first.
    if (std::strchr(sql, ';') == nullptr) {
      // Any ';' counts, even a trailing one or one inside quotes; that costs one more round trip
      // and changes nothing else. When the deferred statements fail in Flush, `sql` is not run.
      PgResult result;
      return SendPipeline(sql, {}, 0, &result, target, nullptr);
    }
    const int32_t status = Flush();
    if (status != 0) return status;
  }
  ++round_trips_;
  PgResult result;
  return AwaitSent(PQsendQuery(connection_, sql), &result, target);
}

// Parameters are zero-terminated text, a null pointer being an SQL null, and the result's columns
// come back as text.
int32_t PgSession::Query(const char* sql, const std::vector<const char*>& parameters,
                         PgResult* result, LockTarget target) {
  Use();
  if (!deferred_.empty()) {
    std::vector<PgParameter> texts;
    for (const char* parameter : parameters) texts.push_back({parameter, 0, false});
    return SendPipeline(sql, texts, 0, result, target, nullptr);
  }
  ++round_trips_;
  return AwaitSent(PQsendQueryParams(connection_, sql, static_cast<int>(parameters.size()), nullptr,
                                     parameters.data(), nullptr, nullptr, 0),
                   result, target);
}

// Result columns come back binary. A `then` needs the pipeline even with nothing deferred: there
// the server skips it when `sql` fails, with no round trip in between to find out.
int32_t PgSession::QueryBinary(const char* sql, const std::vector<PgParameter>& parameters,
                               PgResult* result, LockTarget target, const char* then) {
  Use();
  if (!deferred_.empty() || then != nullptr) {
    return SendPipeline(sql, parameters, 1, result, target, then);
  }
  const ParameterArrays arrays(parameters);
  ++round_trips_;
  return AwaitSent(
      PQsendQueryParams(connection_, sql, static_cast<int>(parameters.size()), nullptr,
                        arrays.values.data(), arrays.lengths.data(), arrays.formats.data(), 1),
      result, target);
}

// Prepares a text the first time it is seen and afterwards sends only its name and parameters.
// Parameters may differ from call to call, but the text must match byte for byte to find its
// statement again.
int32_t PgSession::QueryPrepared(const std::string& sql, const std::vector<PgParameter>& parameters,
                                 PgResult* result, LockTarget target) {
  Use();
  auto found = prepared_.find(sql);
  // Deferred statements have to go first, which QueryBinary does in one pipeline. Once
  // kMostPrepared texts are held, new ones run unprepared, while those already held go on being
  // used.
  if (!deferred_.empty() || (found == prepared_.end() && prepared_.size() >= kMostPrepared)) {
    return QueryBinary(sql.c_str(), parameters, result, target);
  }
  const ParameterArrays arrays(parameters);
  if (found == prepared_.end()) {
    // Numbered by the entries held: after three statements the next is dovek_4. A failed prepare
    // adds no entry, so its number is used again.
    const std::string name = "dovek_" + std::to_string(prepared_.size() + 1);
    bool made = false;
    const int32_t status =
        PrepareAndRun(name, sql, static_cast<int>(parameters.size()), arrays.values.data(),
                      arrays.lengths.data(), arrays.formats.data(), result, target, &made);
    // The server holds the statement once its prepare succeeded, whatever the run gave (a run
    // that failed, a transaction it aborted and that is rolled back): preparing the name again
    // would fail for the rest of the session.
    if (made) prepared_.emplace(sql, name);
    return last_status_ = status;
  }
  ++round_trips_;
  return AwaitSent(
      PQsendQueryPrepared(connection_, found->second.c_str(), static_cast<int>(parameters.size()),
                          arrays.values.data(), arrays.lengths.data(), arrays.formats.data(), 1),
      result, target);
}

int32_t PgSession::PrepareAndRun(const std::string& name, const std::string& sql, int count,
                                 const char* const* values, const int* lengths, const int* formats,
                                 PgResult* result, LockTarget target, bool* made) {
  // One round trip for both: the statement is made and run in one pipeline. Each of the two
  // answers with its results and a null, then the sync answers; after a failure the statements
  // that follow answer PGRES_PIPELINE_ABORTED (a failed prepare leaves no statement behind).
  *made = false;
  if (PQenterPipelineMode(connection_) != 1) return DOVEK_STATUS_CODE_IO_ERROR;
  ++round_trips_;
  bool sent =
      PQsendPrepare(connection_, name.c_str(), sql.c_str(), count, nullptr) == 1 &&
      PQsendQueryPrepared(connection_, name.c_str(), count, values, lengths, formats, 1) == 1 &&
      PQpipelineSync(connection_) == 1;
  int32_t first_failure = 0;
  for (int step = 0; sent && step < 2; ++step) {
    PgResult last;
    for (PGresult* next = PQgetResult(connection_); next != nullptr;
         next = PQgetResult(connection_)) {
      last.reset(next);
    }
    // Each step owes at least one result; none at all means that the connection broke, and the
    // answer is IO_ERROR unless a statement failed before.
    if (last == nullptr) {
      sent = false;
      break;
    }
    // The run was skipped because the prepare failed, whose status is already kept; *result stays
    // as the caller passed it.
    if (PQresultStatus(last.get()) == PGRES_PIPELINE_ABORTED) continue;
    const int32_t status = StatusFromResult(last.get(), connection_, target);
    if (step == 0) *made = PQresultStatus(last.get()) == PGRES_COMMAND_OK;
    if (first_failure == 0) first_failure = status;
    if (step == 1) *result = std::move(last);
  }
  // The sync's own result has to be read too, or libpq refuses to leave pipeline mode.
  if (sent) {
    PgResult sync(PQgetResult(connection_));
    sent = sync != nullptr && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
  }
  if (PQexitPipelineMode(connection_) != 1) sent = false;
  if (!sent && first_failure == 0) first_failure = DOVEK_STATUS_CODE_IO_ERROR;
  return first_failure;
}

// Sends a statement and returns without waiting for its rows. False means that it is not under way
// and the caller has to run it in the usual way. It refuses while statements are deferred, which
// it would overtake, while another answer is outstanding, and in a forked child.
bool PgSession::SendAhead(const std::string& sql, const std::vector<PgParameter>& parameters) {
  if (!deferred_.empty() || ahead_ || owner_ != getpid()) return false;
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    // Prepared first, once per session: one round trip that waits.
    if (prepared_.size() >= kMostPrepared) return false;
    const std::string name = "dovek_" + std::to_string(prepared_.size() + 1);
    ++round_trips_;
    PgResult made(PQprepare(connection_, name.c_str(), sql.c_str(),
                            static_cast<int>(parameters.size()), nullptr));
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) return false;
    found = prepared_.emplace(sql, name).first;
  }
  const ParameterArrays arrays(parameters);
  if (PQsendQueryPrepared(connection_, found->second.c_str(), static_cast<int>(parameters.size()),
                          arrays.values.data(), arrays.lengths.data(), arrays.formats.data(),
                          1) != 1) {
    return false;
  }
  ++round_trips_;
  ahead_ = true;
  return true;
}

// `sent` is what the PQsend call returned. Anything but 1 means that no result will come, so the
// status is made from the connection instead.
int32_t PgSession::AwaitSent(int sent, PgResult* result, LockTarget target) {
  if (sent != 1) return last_status_ = StatusFromResult(nullptr, connection_, target);
  AwaitRows();
  return last_status_ = TakeResult(result, target);
}

// Polls for a short while before PQgetResult, which would put the process to sleep: a quick answer
// is then taken without a wake-up. It decides nothing: when the time runs out or reading fails,
// the PQgetResult that follows waits or reports the failure.
void PgSession::AwaitRows() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kAwaitMicros);
  while (PQisBusy(connection_) == 1 && PQconsumeInput(connection_) == 1 &&
         std::chrono::steady_clock::now() < until) {
    sched_yield();  // a server on this processor, or any other work waiting for it, goes first
  }
}

int32_t PgSession::TakeAhead(PgResult* result) {
  if (!ahead_) return last_status_ = DOVEK_STATUS_CODE_INVALID_OPERATION;
  // Cleared before the read, so that a failed statement does not count as still outstanding.
  ahead_ = false;
  AwaitRows();
  return last_status_ = TakeResult(result, LockTarget::kRecord);
}

// Reads up to the null that ends a command's results, without which libpq accepts no further
// command. The last result is kept and those before it are freed; in a text of several statements
// a failure is the last one, since the server runs nothing after it.
int32_t PgSession::TakeResult(PgResult* result, LockTarget target) {
  PgResult last;
  for (PGresult* next = PQgetResult(connection_); next != nullptr;
       next = PQgetResult(connection_)) {
    last.reset(next);
  }
  if (last == nullptr) return DOVEK_STATUS_CODE_IO_ERROR;
  *result = std::move(last);
  const char* sqlstate = PQresultErrorField(result->get(), PG_DIAG_SQLSTATE);
  // A result without an SQLSTATE, a success for one, stores an empty text and so clears the code
  // of an earlier failure.
  std::snprintf(last_sqlstate_, sizeof last_sqlstate_, "%s", sqlstate != nullptr ? sqlstate : "");
  return StatusFromResult(result->get(), connection_, target);
}

bool PgSession::LastFailureWas(const char* sqlstate) const {
  return std::strncmp(last_sqlstate_, sqlstate, sizeof last_sqlstate_) == 0;
}

// Throws away the rows, or the failure, of the statement sent ahead, and so brings the connection
// back to where it takes another.
void PgSession::DropAhead() const {
  if (!ahead_) return;
  ahead_ = false;
  // A forked child never reads what the parent's statement sends.
  if (owner_ != getpid()) return;
  for (PGresult* next = PQgetResult(connection_); next != nullptr;
       next = PQgetResult(connection_)) {
    PQclear(next);
  }
}

// Keeps a statement for the next pipeline and sends nothing, so a mistake in it shows only in the
// status of the call that carries it. `begins` marks one that opens a transaction, for
// InTransaction.
void PgSession::Defer(const std::string& sql, const std::vector<PgParameter>& parameters,
                      LockTarget target, bool begins) {
  Use();  // it changes what a read after it sees (a rollback to a savepoint, say)
  Statement statement;
  statement.sql = sql;
  statement.target = target;
  for (const PgParameter& parameter : parameters) {
    // The bytes are copied, as the caller's may be gone by the time of sending. Null is noted
    // apart, since an empty value and a null would both be stored as an empty string; binary
    // values go by length because they may hold zero bytes.
    const bool null = parameter.data == nullptr;
    const size_t length = parameter.binary ? static_cast<size_t>(parameter.length)
                          : null           ? 0
                                           : std::strlen(parameter.data);
    statement.values.emplace_back(null ? "" : std::string(parameter.data, length));
    statement.nulls.push_back(null);
    statement.formats.push_back(parameter.binary ? 1 : 0);
  }
  deferred_.push_back(std::move(statement));
  begin_deferred_ = begin_deferred_ || begins;
}

// Sends the deferred statements on their own and returns the first failure among them.
int32_t PgSession::Flush() {
  if (deferred_.empty()) return 0;
  PgResult result;
  return SendPipeline(nullptr, {}, 0, &result, LockTarget::kRecord, nullptr);
}

// The server has not seen these statements, so there is nothing to undo there. It still counts as
// a use, since rows kept from before may no longer be what a read would give.
void PgSession::DropDeferred() {
  ++uses_;
  deferred_.clear();
  begin_deferred_ = false;
}

bool PgSession::InTransaction() const {
  // While an answer is unread libpq reports the connection as active, which the test below would
  // take for a transaction even outside one.
  DropAhead();
  const PGTransactionStatusType state = PQtransactionStatus(connection_);
  // A deferred BEGIN counts although the server still reports idle. So does a transaction that has
  // failed, as it needs its rollback; a broken connection does not.
  return begin_deferred_ || (state != PQTRANS_IDLE && state != PQTRANS_UNKNOWN);
}

// Sends the deferred statements, then `sql`, then `then`, and one sync, all in one round trip.
// With two deferred, `sql` is number 2 and `then` number 3. After a failure the server skips
// everything up to the sync, so the first failure is the answer to the whole call, and *result is
// left alone when `sql` was skipped.
int32_t PgSession::SendPipeline(const char* sql, const std::vector<PgParameter>& parameters,
                                int result_format, PgResult* result, LockTarget target,
                                const char* then) {
  Use();
  std::vector<Statement> statements;
  // Emptied before sending: statements of a pipeline that failed are not sent a second time by the
  // next call.
  statements.swap(deferred_);
  begin_deferred_ = false;
  const size_t answer = statements.size();  // the index of `sql`, when given
  if (sql != nullptr) {
    Statement statement;
    statement.sql = sql;
    statement.target = target;
    statements.push_back(std::move(statement));
  }
  if (then != nullptr) {
    Statement statement;
    statement.sql = then;
    statements.push_back(std::move(statement));
  }
  // Refused unless the connection is idle, so an answer sent ahead must have been read before this
  // point.
  if (PQenterPipelineMode(connection_) != 1) return last_status_ = DOVEK_STATUS_CODE_IO_ERROR;
  ++round_trips_;
  bool sent = true;
  for (size_t i = 0; sent && i < statements.size(); ++i) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    // The parameters of `sql` are used where they lie, without the copy that deferred ones need,
    // because the caller waits in this call.
    if (i == answer && sql != nullptr) {
      for (const PgParameter& parameter : parameters) {
        values.push_back(parameter.data);
        lengths.push_back(parameter.length);
        formats.push_back(parameter.binary ? 1 : 0);
      }
    } else {
      const Statement& statement = statements[i];
      for (size_t p = 0; p < statement.values.size(); ++p) {
        values.push_back(statement.nulls[p] ? nullptr : statement.values[p].c_str());
        lengths.push_back(static_cast<int>(statement.values[p].size()));
        formats.push_back(statement.formats[p]);
      }
    }
    sent = PQsendQueryParams(connection_, statements[i].sql.c_str(),
                             static_cast<int>(values.size()), nullptr, values.data(),
                             lengths.data(), formats.data(), i == answer ? result_format : 0) == 1;
  }
  // The sync makes the server send out its answers, and it is the point from which the server runs
  // statements again after a failure.
  sent = sent && PQpipelineSync(connection_) == 1;
  // Every result is read, also after a failure (each statement's results end with a null), so
  // that the connection leaves pipeline mode clean.
  int32_t first_failure = 0;
  for (size_t i = 0; sent && i < statements.size(); ++i) {
    PgResult last;
    for (PGresult* next = PQgetResult(connection_); next != nullptr;
         next = PQgetResult(connection_)) {
      last.reset(next);
    }
    if (last == nullptr) {  // the connection broke
      sent = false;
      break;
    }
    // Skipped after an earlier failure, which first_failure already holds.
    if (PQresultStatus(last.get()) == PGRES_PIPELINE_ABORTED) continue;
    const int32_t status = StatusFromResult(last.get(), connection_, statements[i].target);
    if (first_failure == 0) first_failure = status;
    if (i == answer && sql != nullptr) *result = std::move(last);
  }
  if (sent) {
    PgResult sync(PQgetResult(connection_));
    sent = sync != nullptr && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
  }
  if (PQexitPipelineMode(connection_) != 1) sent = false;
  if (!sent && first_failure == 0) first_failure = DOVEK_STATUS_CODE_IO_ERROR;
  return last_status_ = first_failure;
}

}  // namespace dovek::engine
