// statement_cache.cpp: the prepared statements of one connection (statement_cache.h).
#include "statement_cache.h"

namespace dovek::engine {

StatementCache::~StatementCache() { Clear(); }

// Looks the statement up by its exact text, so two spellings of one query are prepared separately.
// Here rc may be null, unlike in PrepareSlot.
sqlite3_stmt* StatementCache::Get(const std::string& sql, int* rc) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) {
    sqlite3_reset(found->second);
    sqlite3_clear_bindings(found->second);
    if (rc != nullptr) *rc = SQLITE_OK;
    return found->second;
  }
  sqlite3_stmt* statement = nullptr;
  const int result = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != nullptr) *rc = result;
  if (result != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  // Only a successful prepare is kept, so a text that failed is tried afresh on the next call.
  statements_.emplace(sql, statement);
  return statement;
}

sqlite3_stmt* StatementCache::PrepareSlot(uint32_t slot, const std::string& sql, int* rc) {
  sqlite3_stmt* statement = nullptr;
  *rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  // emplace would not replace an existing entry; GetSlot calls this only after finding the slot
  // empty.
  slots_.emplace(slot, statement);
  return statement;
}

// Pointers handed out earlier dangle after this, so callers must be done with them. Emptying both
// maps makes the next request prepare again and keeps the destructor from finalizing twice.
void StatementCache::Clear() {
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
  for (auto& entry : slots_) sqlite3_finalize(entry.second);
  slots_.clear();
}

}  // namespace dovek::engine
