// The one table that turns PostgreSQL's SQLSTATEs into engine statuses. A full code is looked up
// first, then its class (the first two characters), so that a specific meaning wins over its
// class's general one. A lock timeout is the one code whose meaning depends on what waited.
#include <cctype>
#include <cstring>

#include "dovekC.h"
#include "pg_status.h"

namespace dovek::engine {
namespace {

struct SqlstateStatus {
  const char* sqlstate;  // five characters, or two for a whole class
  int32_t status;
};

constexpr SqlstateStatus kTable[] = {
    {"00000", DOVEK_STATUS_CODE_SUCCESS},
    {"23505", DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE},    // unique_violation
    {"40001", DOVEK_STATUS_CODE_FILE_LOCKED},            // serialization_failure: a stale snapshot
    {"40P01", DOVEK_STATUS_CODE_RECORD_LOCKED},          // deadlock_detected
    {"57014", DOVEK_STATUS_CODE_FILE_LOCKED},            // query_canceled (statement_timeout)
    {"42501", DOVEK_STATUS_CODE_ACCESS_DENIED},          // insufficient_privilege
    {"28000", DOVEK_STATUS_CODE_ACCESS_DENIED},          // invalid_authorization_specification
    {"28P01", DOVEK_STATUS_CODE_ACCESS_DENIED},          // invalid_password
    {"3D000", DOVEK_STATUS_CODE_FILE_NOT_FOUND},         // invalid_catalog_name: no such database
    {"3F000", DOVEK_STATUS_CODE_FILE_NOT_FOUND},         // invalid_schema_name: the file's schema
    {"42P01", DOVEK_STATUS_CODE_FILE_NOT_FOUND},         // undefined_table
    {"53100", DOVEK_STATUS_CODE_DISK_FULL},              // disk_full
    {"2200H", DOVEK_STATUS_CODE_DISK_FULL},              // no file number left (catalog.h)
    {"53200", DOVEK_STATUS_CODE_OUT_OF_MEMORY},          // out_of_memory
    {"54000", DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},  // program_limit_exceeded
    {"25006", DOVEK_STATUS_CODE_FILE_READ_ONLY},         // read_only_sql_transaction
    {"57P01", DOVEK_STATUS_CODE_IO_ERROR},               // admin_shutdown: the session was ended
    {"57P02", DOVEK_STATUS_CODE_IO_ERROR},               // crash_shutdown
    {"57P03", DOVEK_STATUS_CODE_IO_ERROR},               // cannot_connect_now
    {"XX001", DOVEK_STATUS_CODE_FILE_DAMAGED},           // data_corrupted
    {"XX002", DOVEK_STATUS_CODE_FILE_DAMAGED},           // index_corrupted
    // Classes.
    {"08", DOVEK_STATUS_CODE_IO_ERROR},  // connection exception
    {"53", DOVEK_STATUS_CODE_IO_ERROR},  // insufficient resources (too many connections...)
    {"58", DOVEK_STATUS_CODE_IO_ERROR},  // system error
};

bool IsSqlstate(const char* text) {
  if (text == nullptr || std::strlen(text) < 5) return false;
  for (int i = 0; i < 5; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c) && !std::isupper(c)) return false;
  }
  return true;
}

}  // namespace

int32_t StatusFromSqlstate(const char* sqlstate, LockTarget target) {
  if (!IsSqlstate(sqlstate)) return DOVEK_STATUS_CODE_IO_ERROR;
  if (std::strncmp(sqlstate, "22012", 5) == 0) {  // division_by_zero, of a check that fails
    if (target == LockTarget::kRecordCheck) return DOVEK_STATUS_CODE_RECORD_LOCKED;
    if (target == LockTarget::kRowCheck) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  }
  if (std::strncmp(sqlstate, "55P03", 5) == 0) {  // lock_not_available: lock_timeout ran out
    return target == LockTarget::kFile ? DOVEK_STATUS_CODE_FILE_LOCKED
                                       : DOVEK_STATUS_CODE_RECORD_LOCKED;
  }
  for (const SqlstateStatus& entry : kTable) {
    if (std::strlen(entry.sqlstate) == 5 && std::strncmp(entry.sqlstate, sqlstate, 5) == 0) {
      return entry.status;
    }
  }
  for (const SqlstateStatus& entry : kTable) {
    if (std::strlen(entry.sqlstate) == 2 && std::strncmp(entry.sqlstate, sqlstate, 2) == 0) {
      return entry.status;
    }
  }
  return DOVEK_STATUS_CODE_IO_ERROR;
}

int32_t StatusFromResult(const PGresult* result, const PGconn* connection, LockTarget target) {
  if (result == nullptr) {
    return connection != nullptr && PQstatus(connection) == CONNECTION_OK
               ? DOVEK_STATUS_CODE_OUT_OF_MEMORY
               : DOVEK_STATUS_CODE_IO_ERROR;
  }
  switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
    case PGRES_PIPELINE_SYNC:
      return DOVEK_STATUS_CODE_SUCCESS;
    default:
      break;
  }
  // Errors libpq makes itself (a connection that broke) carry no SQLSTATE.
  return StatusFromSqlstate(PQresultErrorField(result, PG_DIAG_SQLSTATE), target);
}

int32_t StatusFromConnectionFailure(const PGconn* connection, const char* message) {
  if (connection == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  // With verbose errors the server's refusal reads "FATAL:  28P01: password authentication
  // failed ..."; the severity may be translated, the code never is. It decides: libpq also says
  // that a password was needed when the database, not the password, was wrong.
  const char* text = message != nullptr ? message : "";
  for (const char* mark = std::strstr(text, ":  "); mark != nullptr;
       mark = std::strstr(mark + 1, ":  ")) {
    if (IsSqlstate(mark + 3) && mark[8] == ':') return StatusFromSqlstate(mark + 3);
  }
  // Without a code, libpq itself gave up: no password to give, or no server to reach.
  return PQconnectionNeedsPassword(connection) ? DOVEK_STATUS_CODE_ACCESS_DENIED
                                               : DOVEK_STATUS_CODE_IO_ERROR;
}

}  // namespace dovek::engine
