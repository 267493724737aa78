// statement_cache.h: the prepared statements of one SQLite connection, kept for its life:
// preparing is a large part of the cost of a short statement, and the engine runs the same few
// statements over and over.
#ifndef DOVEK_SQLITE_STATEMENT_CACHE_H
#define DOVEK_SQLITE_STATEMENT_CACHE_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace dovek::engine {

// A prepared statement cache of one connection; statements stay prepared for its life.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  // The statement for `sql`, reset and with its bindings cleared; null (and *rc set) on error.
  sqlite3_stmt* Get(const std::string& sql, int* rc);
  // The statement held under `slot` (a number its caller gives to one statement of a fixed
  // text, e.g. one per index and kind of lookup), prepared from make_sql() on first use. It is
  // found without building or hashing the text, and comes back reset; the caller binds every
  // parameter it uses. Null (and *rc set) on error.
  template <class MakeSql>
  sqlite3_stmt* GetSlot(uint32_t slot, const MakeSql& make_sql, int* rc) {
    auto found = slots_.find(slot);
    if (found != slots_.end()) {
      *rc = SQLITE_OK;
      return found->second;
    }
    return PrepareSlot(slot, make_sql(), rc);
  }
  // Finalizes every statement (after a change of the schema, say).
  void Clear();

 private:
  sqlite3_stmt* PrepareSlot(uint32_t slot, const std::string& sql, int* rc);

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::unordered_map<uint32_t, sqlite3_stmt*> slots_;
};

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_STATEMENT_CACHE_H
