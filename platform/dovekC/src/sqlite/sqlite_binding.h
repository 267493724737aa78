// sqlite_binding.h: binding values to the statements of the SQLite store and reading columns
// back, and resetting a cached statement on every path.
#ifndef DOVEK_SQLITE_BINDING_H
#define DOVEK_SQLITE_BINDING_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "sqlite_status.h"

namespace dovek::engine {

// Binds `bytes` as a blob, never as NULL: a zero-length blob takes a non-null pointer. SQLite
// copies the bytes, and that copy can fail for want of memory: the caller must not step a
// statement whose bind failed, or the column would be written (or compared) as NULL.
inline int BindBlobCopy(sqlite3_stmt* statement, int position, const std::string& bytes) {
  static const char kEmpty = 0;
  return sqlite3_bind_blob(statement, position, bytes.empty() ? &kEmpty : bytes.data(),
                           static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Binds `bytes` without a copy: they must outlive the statement's use (until its reset).
inline int BindBlobInPlace(sqlite3_stmt* statement, int position, const std::string& bytes) {
  static const char kEmpty = 0;
  return sqlite3_bind_blob(statement, position, bytes.empty() ? &kEmpty : bytes.data(),
                           static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// Replaces `*out` with the column's bytes, reusing its buffer.
inline void AssignColumnBytes(sqlite3_stmt* statement, int column, std::string* out) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int length = sqlite3_column_bytes(statement, column);
  if (bytes != nullptr && length > 0) {
    out->assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
  } else {
    out->clear();
  }
}

// Resets a statement of the cache when it goes out of scope, so that no read transaction stays
// open behind the caller's back.
class StatementReset {
 public:
  explicit StatementReset(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementReset() {
    if (statement_ != nullptr) sqlite3_reset(statement_);
  }
  StatementReset(const StatementReset&) = delete;
  StatementReset& operator=(const StatementReset&) = delete;
  // Resets the statement now and forgets it (before the cache that owns it is cleared).
  void ResetNow() {
    if (statement_ != nullptr) sqlite3_reset(statement_);
    statement_ = nullptr;
  }

 private:
  sqlite3_stmt* statement_;
};

// Steps a statement that returns no rows.
int32_t StepToDone(sqlite3_stmt* statement);

// Steps a statement once, taking a row or the end as success.
inline int32_t StepOnce(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : StatusFromSqlite(rc);
}

// Keeps the first failure of a run of binds in `*rc`, so that a statement is stepped only when
// every bind took: a failed bind leaves its parameter NULL.
inline void KeepFirstError(int* rc, int result) {
  if (*rc == SQLITE_OK) *rc = result;
}

// Steps the statement once when all its binds took (`bound` is the first bind failure, if any).
inline int32_t StepOnceBound(sqlite3_stmt* statement, int bound) {
  return bound == SQLITE_OK ? StepOnce(statement) : StatusFromSqlite(bound);
}

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_BINDING_H
