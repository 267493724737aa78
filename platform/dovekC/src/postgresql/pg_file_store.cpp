#include "pg_file_store.h"

#include <cstring>

#include "dovekC.h"
#include "pg_file_schema.h"

namespace dovek::engine {
namespace {

// How often a write transaction begins again when its first snapshot went stale while it
// waited for its slot (BeginTransaction): each time another writer committed meanwhile.
constexpr int kBeginAttempts = 8;

// Every slot of the file, locked in the order of their numbers, so that writers that take them
// all never wait for each other crosswise. The file's own dovek_write_lock(true) of files made
// before locks them in the order of a scan of the table, which changes as counts move rows, and
// two writers could deadlock.
constexpr const char* kLockEverySlot =
    "SELECT count(*) FROM (SELECT 1 FROM @.dovek_changes ORDER BY slot FOR UPDATE) AS every_slot";

std::string ReplaceSchema(const std::string& sql, const std::string& schema) {
  std::string out;
  for (char c : sql) {
    if (c == '@') {
      out += schema;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

PgFileStore::PgFileStore(PgSession& session, int32_t file_id)
    : session_(session),
      file_id_(file_id),
      schema_(RemoteFileSchema(file_id)),
      rows_(session, file_id) {}

int32_t PgFileStore::Run(const std::string& sql, LockTarget target) {
  return session_.Execute(ReplaceSchema(sql, schema_).c_str(), target);
}

int32_t PgFileStore::RunWith(const std::string& sql, const std::vector<PgParameter>& parameters,
                             PgResult* result, LockTarget target) {
  return session_.QueryBinary(ReplaceSchema(sql, schema_).c_str(), parameters, result, target);
}

// ---- Definition ----------------------------------------------------------------------------

int32_t PgFileStore::LoadDefinition(FileDefinition* definition) {
  return LoadRemoteDefinition(session_, file_id_, definition);
}

int32_t PgFileStore::LoadIndexOrder(FileDefinition* definition) {
  for (auto& entry : definition->indexes) entry.second.may_follow_cursor_order = false;
  return 0;
}

int32_t PgFileStore::DefinitionVersion(int64_t* version) {
  PgResult result;
  const int32_t status = RunWith(
      "SELECT COALESCE((SELECT value FROM @.dovek_definition WHERE name = "
      "'definition_version'), 0)::bigint",
      {}, &result);
  if (status == 0) *version = PgInt8(result.get(), 0, 0);
  return status;
}

int32_t PgFileStore::BumpDefinitionVersion() {
  return Run(
      "INSERT INTO @.dovek_definition (name, value) VALUES ('definition_version', 1) ON CONFLICT "
      "(name) DO UPDATE SET value = @.dovek_definition.value + 1");
}

int32_t PgFileStore::StoreDefinitionValue(const char* name, int64_t value) {
  const std::string text = std::to_string(value);
  PgResult result;
  return RunWith(
      "INSERT INTO @.dovek_definition (name, value) VALUES ($1, $2::bigint) ON CONFLICT (name) "
      "DO UPDATE SET value = excluded.value",
      {PgText(name), PgText(text)}, &result);
}

int32_t PgFileStore::StoreDefinitionText(const char* name, const std::string& value) {
  PgResult result;
  return RunWith(
      "INSERT INTO @.dovek_definition (name, text) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE "
      "SET text = excluded.text",
      {PgText(name), PgText(value)}, &result);
}

int32_t PgFileStore::StoreIndexDefinition(const IndexDefinition& index) {
  return StoreIndexRows(session_, schema_, index);
}

int32_t PgFileStore::RemoveIndexDefinition(int32_t number) {
  const std::string n = std::to_string(number);
  return Run("DELETE FROM @.dovek_segments WHERE index_number = " + n +
             "; DELETE FROM @.dovek_indexes WHERE number = " + n);
}

// ---- Rows ----------------------------------------------------------------------------------

int32_t PgFileStore::ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row) {
  return rows_.ReadRowAt(index, position, row);
}

int32_t PgFileStore::InsertRow(const std::string& data, const std::vector<KeyColumnValue>& columns,
                               int64_t* position) {
  ++own_writes_;
  const char* then = CommitToSend();
  return EndRowWrite(then, rows_.InsertRow(data, columns, position, then));
}

int32_t PgFileStore::InsertRows(const NewRow* rows, size_t count, std::vector<int64_t>* positions) {
  ++own_writes_;
  // A savepoint of their own takes the rows back when the statement fails; the rows before a
  // refused one stay (InsertRowsChecksKeys). Neither needs an answer of its own.
  session_.Defer("SAVEPOINT dovek_rows");
  const int32_t status = rows_.InsertRows(rows, count, positions);
  if (status == 0 || session_.last_status() == 0) {  // the statement went through
    session_.Defer("RELEASE SAVEPOINT dovek_rows");
    return status;
  }
  // A failure before the savepoint was made (the write lock of a write of its own, say) leaves
  // no savepoint to return to: a write of its own is then over, whole.
  if (Run("ROLLBACK TO SAVEPOINT dovek_rows; RELEASE SAVEPOINT dovek_rows") != 0 && one_write_) {
    refusal_ = status;
    RollbackTransaction();
  }
  return status;
}

int32_t PgFileStore::UpdateRow(int64_t position, const std::string& data,
                               const std::vector<KeyColumnValue>& columns) {
  ++own_writes_;
  const char* then = CommitToSend();
  return EndRowWrite(then, rows_.UpdateRow(position, data, columns, then));
}

int32_t PgFileStore::UpdateRowIfUnchanged(int64_t position, const std::string& expected,
                                          const std::string& data,
                                          const std::vector<KeyColumnValue>& columns) {
  ++own_writes_;
  const char* then = CommitToSend();
  return EndRowWrite(then, rows_.UpdateRow(position, data, columns, then, &expected));
}

int32_t PgFileStore::DeleteRow(int64_t position) {
  ++own_writes_;
  const char* then = CommitToSend();
  return EndRowWrite(then, rows_.DeleteRow(position, then));
}

const char* PgFileStore::CommitToSend() {
  const bool send = commit_with_next_write_;
  commit_with_next_write_ = false;
  return send ? "COMMIT" : nullptr;
}

int32_t PgFileStore::EndRowWrite(const char* commit, int32_t status) {
  if (commit == nullptr) return status;
  if (status == 0) {
    committed_ = true;
    write_locked_ = false;
    one_write_ = false;
    return 0;
  }
  // A refused write leaves the transaction aborted: it is rolled back at once, so that the
  // caller may still look for the holder of a refused key (outside any transaction now).
  RollbackTransaction();
  return status;
}

int32_t PgFileStore::TakeRefusal() {
  const int32_t refusal = refusal_;
  refusal_ = 0;
  return refusal;
}

int32_t PgFileStore::VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                               int64_t place_position, const std::string& place_key, int64_t limit,
                               bool with_data, const RowVisitor& visit, bool* reached_end) {
  return rows_.VisitRows(index, forward, from_end, place_position, place_key, limit, with_data,
                         visit, reached_end);
}

int32_t PgFileStore::VisitInCursorOrder(const IndexDefinition&, bool, int64_t, const std::string&,
                                        int64_t, const RowVisitor&, bool* reached_end, bool* walked,
                                        std::string*) {
  *reached_end = false;
  *walked = false;  // invariant 3: the walk goes along the index
  return 0;
}

int32_t PgFileStore::FindInRange(const IndexDefinition& index, const KeyRange& range, bool forward,
                                 bool with_data, RecordRow* row) {
  return rows_.FindInRange(index, range, forward, with_data, row);
}

int32_t PgFileStore::FindEqual(const IndexDefinition& index, const std::string& encoded,
                               bool with_data, RecordRow* row) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  PgResult result;
  const int32_t status = RunWith("SELECT cursor_position" + std::string(with_data ? ", data" : "") +
                                     " FROM @.dovek_records WHERE " + index.column +
                                     " = $1 ORDER BY cursor_position LIMIT 1",
                                 {PgBinary(encoded)}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  row->cursor_position = PgInt8(result.get(), 0, 0);
  row->data = with_data ? PgBytes(result.get(), 0, 1) : std::string();
  return 0;
}

int32_t PgFileStore::FindByPosition(int32_t comparison, int64_t position, bool with_data,
                                    RecordRow* row) {
  const char* condition = nullptr;
  const char* order = " ORDER BY cursor_position LIMIT 1";
  const char* backward = " ORDER BY cursor_position DESC LIMIT 1";
  switch (comparison) {
    case DOVEK_COMPARISON_EQUAL:
      condition = "=";
      break;
    case DOVEK_COMPARISON_GREATER:
      condition = ">";
      break;
    case DOVEK_COMPARISON_GREATER_OR_EQUAL:
      condition = ">=";
      break;
    case DOVEK_COMPARISON_LESS:
      condition = "<";
      order = backward;
      break;
    case DOVEK_COMPARISON_LESS_OR_EQUAL:
      condition = "<=";
      order = backward;
      break;
    default:
      return DOVEK_STATUS_CODE_INVALID_COMPARISON;
  }
  const std::string place = std::to_string(position);
  PgResult result;
  const int32_t status = RunWith("SELECT cursor_position" + std::string(with_data ? ", data" : "") +
                                     " FROM @.dovek_records WHERE cursor_position " + condition +
                                     " $1::bigint" + order,
                                 {PgText(place)}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  row->cursor_position = PgInt8(result.get(), 0, 0);
  row->data = with_data ? PgBytes(result.get(), 0, 1) : std::string();
  row->key_column.clear();
  return 0;
}

int32_t PgFileStore::FindDuplicate(const IndexDefinition& index, const std::string& lower,
                                   const std::string* upper, int64_t except, int64_t* found) {
  *found = 0;
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  const std::string& column = index.column;
  const std::string other = std::to_string(except);
  std::vector<PgParameter> parameters = {PgText(other), PgBinary(lower)};
  std::string sql =
      "SELECT cursor_position FROM @.dovek_records WHERE cursor_position <> "
      "$1::bigint AND " +
      column + " >= $2";
  if (upper != nullptr) {
    parameters.push_back(PgBinary(*upper));
    sql += " AND " + column + " < $3";
  }
  PgResult result;
  const int32_t status = RunWith(sql + " LIMIT 1", parameters, &result);
  if (status == 0 && PQntuples(result.get()) == 1) *found = PgInt8(result.get(), 0, 0);
  return status;
}

int32_t PgFileStore::ReadIndexEnd(const IndexDefinition& index, bool last, bool with_data,
                                  RecordRow* row) {
  return rows_.FindInRange(index, KeyRange{}, !last, with_data, row);
}

int32_t PgFileStore::CountRows(const IndexDefinition* index, bool everything,
                               const std::string& before_key, int64_t before_position,
                               int64_t* count) {
  return rows_.CountRows(index, everything, before_key, before_position, count);
}

int32_t PgFileStore::RowOfRank(const IndexDefinition* index, int64_t rank, RecordRow* row) {
  if (index != nullptr && !IsKeyColumnName(index->column)) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  std::string sql = "SELECT cursor_position, data";
  if (index != nullptr) {
    sql += ", " + index->column + " FROM @.dovek_records WHERE " + index->column +
           " IS NOT NULL ORDER BY " + index->column + ", cursor_position";
  } else {
    sql += " FROM @.dovek_records ORDER BY cursor_position";
  }
  const std::string offset = std::to_string(rank);
  PgResult result;
  const int32_t status = RunWith(sql + " LIMIT 1 OFFSET $1::bigint", {PgText(offset)}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_END_OF_FILE;
  row->cursor_position = PgInt8(result.get(), 0, 0);
  row->data = PgBytes(result.get(), 0, 1);
  row->key_column = index != nullptr ? PgBytes(result.get(), 0, 2) : std::string();
  return 0;
}

// ---- Indexes -------------------------------------------------------------------------------

int32_t PgFileStore::AddKeyColumn(const IndexDefinition& index) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  const int32_t status =
      Run("ALTER TABLE @.dovek_records ADD COLUMN IF NOT EXISTS " + index.column + " bytea");
  return status == 0 ? BumpDefinitionVersion() : status;
}

int32_t PgFileStore::WriteKey(const IndexDefinition& index, int64_t position,
                              const std::string* value) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  ++own_writes_;
  const std::string place = std::to_string(position);
  PgResult result;
  return RunWith(
      "UPDATE @.dovek_records SET " + index.column + " = $1 WHERE cursor_position = $2::bigint",
      {value != nullptr ? PgBinary(*value) : PgParameter{}, PgText(place)}, &result);
}

int32_t PgFileStore::CreateIndex(const IndexDefinition& index, bool unique) {
  // More indexes are unique on the server than the engine asks the store to enforce.
  return CreateIndexStructure(session_, schema_, index, unique || UniqueOnServer(index.spec));
}

int32_t PgFileStore::DropIndex(const IndexDefinition& index) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  const std::string n = std::to_string(index.number);
  const int32_t status = Run("DROP INDEX IF EXISTS @.dovek_index_" + n + ", @.dovek_unique_" + n +
                             "; ALTER TABLE @.dovek_records DROP COLUMN IF EXISTS " + index.column);
  return status == 0 ? BumpDefinitionVersion() : status;
}

int32_t PgFileStore::ReadIndexOrder(int32_t, bool* in_order) {
  *in_order = false;
  return 0;
}

// ---- AUTOINCREMENT sequences and the change counter (pg_file_schema.h, invariants 5, 6) ------

int32_t PgFileStore::ReadHighWater(int32_t number, size_t segment, int64_t* value) {
  const std::string sequence = AutoincrementSequence(schema_, number, segment);
  PgResult result;
  // A sequence never used, or gone with its index, holds 0.
  const int32_t status =
      RunWith("SELECT COALESCE(pg_sequence_last_value(to_regclass($1)), 0)::bigint",
              {PgText(sequence)}, &result);
  if (status == 0) *value = PgInt8(result.get(), 0, 0);
  return status;
}

int32_t PgFileStore::WriteHighWater(int32_t number, size_t segment, int64_t value) {
  const std::string sequence = AutoincrementSequence(schema_, number, segment);
  const std::string v = std::to_string(value);
  PgResult result;
  return RunWith("SELECT @.dovek_raise_autoincrement($1::regclass, $2::bigint)",
                 {PgText(sequence), PgText(v)}, &result, LockTarget::kFile);
}

int32_t PgFileStore::RemoveHighWater(int32_t number) {
  // The sequences of the index's segments, whatever their number.
  const std::string pattern = "dovek\\_autoincrement\\_" + std::to_string(number) + "\\_%";
  return Run(
      "DO $$DECLARE s regclass; BEGIN FOR s IN SELECT c.oid FROM pg_class c WHERE "
      "c.relnamespace = '@'::regnamespace AND c.relkind = 'S' AND c.relname LIKE '" +
      pattern + "' LOOP EXECUTE 'DROP SEQUENCE ' || s; END LOOP; END$$");
}

int32_t PgFileStore::TakeAutoincrement(int32_t number, size_t segment, int64_t* value) {
  const std::string sequence = AutoincrementSequence(schema_, number, segment);
  PgResult result;
  const int32_t status = RunWith("SELECT nextval($1::regclass)", {PgText(sequence)}, &result);
  if (status == 0) *value = PgInt8(result.get(), 0, 0);
  return status;
}

int32_t PgFileStore::ReadChangeCounter(int64_t* counter) {
  PgResult result;
  const int32_t status = RunWith("SELECT sum(count)::bigint FROM @.dovek_changes", {}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0)) {
    return DOVEK_STATUS_CODE_FILE_DAMAGED;
  }
  *counter = PgInt8(result.get(), 0, 0);
  return 0;
}

// ---- Transactions --------------------------------------------------------------------------

int32_t PgFileStore::BeginTransaction(bool for_write) {
  write_locked_ = false;
  one_write_ = false;
  commit_with_next_write_ = false;
  committed_ = false;
  // Invariant 2: a read transaction, and a write one inside a client's transaction, hold one
  // snapshot, in which a walk may read ahead (pg_rows.h).
  rows_.SetSnapshot(!for_write || write_mode_ == WriteMode::kInTransaction);
  if (!for_write) return Run("BEGIN ISOLATION LEVEL REPEATABLE READ");
  // One round trip for both: the statements of one message run in order and stop at the first
  // that fails. Inside a client's transaction the snapshot begins with this write (invariant 2).
  const bool on_snapshot = write_mode_ == WriteMode::kInTransaction;
  const std::string begin = on_snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN";
  const std::string lock =
      begin + "; " +
      (write_mode_ == WriteMode::kWholeFile ? kLockEverySlot : "SELECT @.dovek_write_lock(false)");
  for (int attempt = 1;; ++attempt) {
    const int32_t status = Run(lock, LockTarget::kFile);
    if (status == 0) break;
    // The snapshot began with the statement that waited for a slot. Where the writer waited for
    // committed a change to that slot, the server refuses the stale snapshot (40001), though
    // nothing was read on it: the transaction holds nothing yet, so it begins again after that
    // commit, as a write on disk that waits for another writer does.
    const bool begin_again =
        on_snapshot && session_.LastFailureWas("40001") && attempt < kBeginAttempts;
    if (InTransaction()) Run("ROLLBACK");
    if (!begin_again) return status;
  }
  write_locked_ = true;
  return 0;
}

void PgFileStore::BeginOneWrite() {
  rows_.SetSnapshot(false);
  commit_with_next_write_ = false;
  committed_ = false;
  one_write_ = true;
  refusal_ = 0;
  // Invariant 5: the write's first statement that needs an answer carries these.
  session_.Defer("BEGIN", {}, LockTarget::kRecord, /*begins=*/true);
  session_.Defer(ReplaceSchema("SELECT @.dovek_write_lock(false)", schema_), {}, LockTarget::kFile);
  write_locked_ = true;
}

void PgFileStore::CommitWithNextRowWrite() {
  commit_with_next_write_ = InTransaction() && write_locked_;
}

int32_t PgFileStore::CommitTransaction() {
  rows_.SetSnapshot(false);
  write_locked_ = false;
  commit_with_next_write_ = false;
  if (committed_) {
    committed_ = false;
    return 0;
  }
  // A write of its own that a failure already ended (InsertRows) has nothing left to commit.
  const bool ended =
      one_write_ && !InTransaction() && PQstatus(session_.connection()) == CONNECTION_OK;
  one_write_ = false;
  if (ended) return 0;
  PgResult result;
  const int32_t status = session_.QueryBinary("COMMIT", {}, &result);
  if (status != 0) return status;
  // COMMIT of a transaction a failed statement aborted rolls it back and says so.
  return std::strcmp(PQcmdStatus(result.get()), "COMMIT") == 0 ? 0 : DOVEK_STATUS_CODE_IO_ERROR;
}

int32_t PgFileStore::RollbackTransaction() {
  rows_.SetSnapshot(false);
  write_locked_ = false;
  commit_with_next_write_ = false;
  committed_ = false;
  // What refused a write of its own (its first failed round trip), for RecordRefusedWrite.
  if (one_write_ && refusal_ == 0) refusal_ = session_.last_status();
  // Every deferred statement belongs to the transaction (invariant 5): unsent, it is simply
  // dropped, and a transaction the server has not seen needs no ROLLBACK.
  session_.DropDeferred();
  if (!InTransaction()) return 0;
  return Run("ROLLBACK");
}

// A savepoint's statements need no answer of their own: they go with the next statement that
// needs one (invariant 5), whose failure then stops them as it stops the rest.
int32_t PgFileStore::Savepoint() {
  session_.Defer("SAVEPOINT dovek_write");
  return 0;
}

int32_t PgFileStore::ReleaseSavepoint() {
  session_.Defer("RELEASE SAVEPOINT dovek_write");
  return 0;
}

int32_t PgFileStore::RollbackToSavepoint() {
  session_.Defer("ROLLBACK TO SAVEPOINT dovek_write");
  return 0;
}

int32_t PgFileStore::RaiseToWrite() {
  if (!InTransaction() || write_locked_) return 0;
  // In a savepoint of its own, so that a refusal leaves the read transaction as it was. The
  // writes go on a snapshot: every slot, so that a commit since the snapshot is found (40001)
  // and no other writer commits before this transaction ends (invariant 2).
  int32_t status = Run("SAVEPOINT dovek_raise");
  if (status != 0) return status;
  status = Run(kLockEverySlot, LockTarget::kFile);
  if (status == 0) write_locked_ = true;
  Run(status == 0 ? "RELEASE SAVEPOINT dovek_raise"
                  : "ROLLBACK TO SAVEPOINT dovek_raise; RELEASE SAVEPOINT dovek_raise");
  return status;
}

bool PgFileStore::InTransaction() { return session_.InTransaction(); }

uint32_t PgFileStore::SnapshotVersion() { return own_writes_; }

int32_t PgFileStore::CommittedVersion(uint32_t* version) {
  int64_t counter = 0;
  const int32_t status = ReadChangeCounter(&counter);
  if (status == 0) *version = static_cast<uint32_t>(counter);
  return status;
}

}  // namespace dovek::engine
