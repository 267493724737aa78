// index_order.cpp: keeping the promise of dovek_index_order (see index_order.h).
#include "index_order.h"

#include <algorithm>
#include <cstddef>

namespace dovek::engine {
namespace {

bool Tracked(const IndexSpec& spec) {
  return std::none_of(spec.segments.begin(), spec.segments.end(), [](const KeySegmentSpec& s) {
    return s.null_key_mode != DOVEK_NULL_KEY_MODE_NONE;
  });
}

int32_t StepToDone(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

// Clears the connection's hint of `index`, noting it when an SQLite transaction is open, whose
// rollback may bring the promise back.
void ClearHint(FileConnection& connection, IndexDefinition& index) {
  if (!index.may_follow_cursor_order) return;
  index.may_follow_cursor_order = false;
  if (sqlite3_get_autocommit(connection.db) == 0) {
    connection.cleared_order_hints.push_back(index.number);
  }
}

// Sets the stored value of index `number` to 0 and the connection's hint to false; the hint is
// set back if the write is rolled back.
int32_t BreakPromise(FileConnection& connection, IndexDefinition& index) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "UPDATE dovek_index_order SET in_cursor_order = 0 WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, index.number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const int32_t status = StepToDone(statement);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  ClearHint(connection, index);
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Whether `value` is at least the greatest key of the index (true for an empty index).
int32_t AtOrAboveGreatestKey(FileConnection& connection, const IndexDefinition& index,
                             const std::string& value, bool* above) {
  int rc = SQLITE_OK;
  // The condition lets SQLite answer from the end of the partial index in one step.
  sqlite3_stmt* statement = connection.statements->Get(
      "SELECT max(" + index.column + ") FROM dovek_records WHERE " + index.column + " IS NOT NULL",
      &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  const auto* greatest = static_cast<const char*>(sqlite3_column_blob(statement, 0));
  const int length = sqlite3_column_bytes(statement, 0);
  *above = sqlite3_column_type(statement, 0) == SQLITE_NULL ||
           value.compare(0, std::string::npos, greatest == nullptr ? "" : greatest,
                         static_cast<size_t>(length)) >= 0;
  return DOVEK_STATUS_CODE_SUCCESS;
}

IndexDefinition* HintedIndex(FileConnection& connection, const KeyColumnValue& column) {
  auto found = connection.definition.indexes.find(column.index->number);
  if (found == connection.definition.indexes.end()) return nullptr;
  return found->second.may_follow_cursor_order ? &found->second : nullptr;
}

}  // namespace

bool FileTracksIndexOrder(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  const bool found = sqlite3_prepare_v2(db,
                                        "SELECT 1 FROM sqlite_schema WHERE type = 'table'"
                                        " AND name = 'dovek_index_order'",
                                        -1, &statement, nullptr) == SQLITE_OK &&
                     sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  return found;
}

int32_t LoadIndexOrder(sqlite3* db, FileDefinition* definition) {
  for (auto& entry : definition->indexes) entry.second.may_follow_cursor_order = false;
  if (!FileTracksIndexOrder(db)) return DOVEK_STATUS_CODE_SUCCESS;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT index_number, in_cursor_order FROM dovek_index_order", -1,
                              &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return StatusFromSqlite(rc);
  }
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto found = definition->indexes.find(sqlite3_column_int(statement, 0));
    if (found != definition->indexes.end() && Tracked(found->second.spec)) {
      found->second.may_follow_cursor_order = sqlite3_column_int(statement, 1) != 0;
    }
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

int32_t StartIndexOrder(FileConnection& connection, const IndexDefinition& index) {
  if (!Tracked(index.spec) || !FileTracksIndexOrder(connection.db)) {
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  // One pass over the keys in cursor-position order, looking for a key below the one before it.
  const std::string& column = index.column;
  const std::string sql =
      "INSERT OR REPLACE INTO dovek_index_order(index_number, in_cursor_order)"
      " SELECT ?1, NOT EXISTS (SELECT 1 FROM (SELECT " +
      column + " AS key, lag(" + column +
      ") OVER (ORDER BY cursor_position) AS previous FROM dovek_records WHERE " + column +
      " IS NOT NULL) WHERE key < previous)";
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, index.number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

int32_t StopIndexOrder(FileConnection& connection, int32_t number) {
  if (!FileTracksIndexOrder(connection.db)) return DOVEK_STATUS_CODE_SUCCESS;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      connection.statements->Get("DELETE FROM dovek_index_order WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

int32_t NoteCreatedKeys(FileConnection& connection, const std::vector<KeyColumnValue>& columns,
                        const std::vector<bool>& assigned_first) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].null || assigned_first[i]) continue;
    IndexDefinition* index = HintedIndex(connection, columns[i]);
    if (index == nullptr) continue;
    bool above = true;
    int32_t status = AtOrAboveGreatestKey(connection, *index, columns[i].value, &above);
    if (status == DOVEK_STATUS_CODE_SUCCESS && !above) status = BreakPromise(connection, *index);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t NoteChangedKeys(FileConnection& connection, const std::vector<KeyColumnValue>& columns,
                        const std::vector<bool>& changed) {
  for (size_t i = 0; i < columns.size(); ++i) {
    // A key that becomes null leaves the index, which keeps the order of the others.
    if (!changed[i] || columns[i].null) continue;
    IndexDefinition* index = HintedIndex(connection, columns[i]);
    if (index == nullptr) continue;
    const int32_t status = BreakPromise(connection, *index);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

std::string IndexOrderPromise(int32_t number) {
  return "(SELECT 1 FROM dovek_index_order WHERE index_number = " + std::to_string(number) +
         " AND in_cursor_order)";
}

int32_t RefreshIndexOrderHint(FileConnection& connection, IndexDefinition& index) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "SELECT in_cursor_order FROM dovek_index_order WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, index.number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusFromSqlite(rc);
  // Broken promises are never mended, so a cleared hint stays right.
  if (rc == SQLITE_DONE || sqlite3_column_int(statement, 0) == 0) ClearHint(connection, index);
  return DOVEK_STATUS_CODE_SUCCESS;
}

void RestoreIndexOrderHints(FileConnection& connection, size_t cleared_before) {
  std::vector<int32_t>& cleared = connection.cleared_order_hints;
  if (cleared_before >= cleared.size()) return;
  for (auto number = cleared.begin() + static_cast<std::ptrdiff_t>(cleared_before);
       number != cleared.end(); ++number) {
    auto found = connection.definition.indexes.find(*number);
    if (found != connection.definition.indexes.end()) found->second.may_follow_cursor_order = true;
  }
  cleared.resize(cleared_before);
}

void KeepIndexOrderHints(FileConnection& connection) { connection.cleared_order_hints.clear(); }

}  // namespace dovek::engine
