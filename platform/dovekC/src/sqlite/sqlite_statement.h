// A prepared statement of one use, finalized on every path: for the storage code that runs a
// statement once rather than through a connection's statement cache.
#ifndef DOVEK_ENGINE_SQLITE_STATEMENT_H
#define DOVEK_ENGINE_SQLITE_STATEMENT_H

#include <sqlite3.h>

#include <string>

namespace dovek::engine {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepare_result() const { return rc_; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_SQLITE_STATEMENT_H
