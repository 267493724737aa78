// index_order.cpp: keeping the cursor-order promises of a file's indexes (see index_order.h).
#include "index_order.h"

#include <cstddef>

namespace dovek::engine {
namespace {

// Clears the connection's hint of `index`, noting it when a transaction is open, whose rollback
// may bring the promise back.
void ClearHint(FileConnection& connection, IndexDefinition& index) {
  if (!index.may_follow_cursor_order) return;
  index.may_follow_cursor_order = false;
  if (connection.store->InTransaction()) connection.cleared_order_hints.push_back(index.number);
}

// Breaks the promise of `index` in the file and clears the connection's hint; the hint is set
// back if the write is rolled back.
int32_t BreakPromise(FileConnection& connection, IndexDefinition& index) {
  const int32_t status = connection.store->BreakIndexOrder(index.number);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  ClearHint(connection, index);
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Whether `value` is at least the greatest key of the index (true for an empty index).
int32_t AtOrAboveGreatestKey(FileConnection& connection, const IndexDefinition& index,
                             const std::string& value, bool* above) {
  RecordRow greatest;
  const int32_t status = connection.store->ReadIndexEnd(index, true, false, &greatest);
  if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    *above = true;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  *above = value.compare(greatest.key_column) >= 0;
  return DOVEK_STATUS_CODE_SUCCESS;
}

IndexDefinition* HintedIndex(FileConnection& connection, const KeyColumnValue& column) {
  auto found = connection.definition.indexes.find(column.index->number);
  if (found == connection.definition.indexes.end()) return nullptr;
  return found->second.may_follow_cursor_order ? &found->second : nullptr;
}

}  // namespace

int32_t StartIndexOrder(FileConnection& connection, const IndexDefinition& index) {
  return connection.store->StartIndexOrder(index);
}

int32_t StopIndexOrder(FileConnection& connection, int32_t number) {
  return connection.store->StopIndexOrder(number);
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

int32_t RefreshIndexOrderHint(FileConnection& connection, IndexDefinition& index) {
  bool in_order = false;
  const int32_t status = connection.store->ReadIndexOrder(index.number, &in_order);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  // Broken promises are never mended, so a cleared hint stays right.
  if (!in_order) ClearHint(connection, index);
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
