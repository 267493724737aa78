#include "pg_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dovekC.h"
#include "pg_file_schema.h"

namespace dovek::engine {
namespace {

bool ColumnsAreTheEngines(const std::vector<KeyColumnValue>& columns) {
  for (const KeyColumnValue& column : columns) {
    if (column.index == nullptr || !IsKeyColumnName(column.index->column)) return false;
  }
  return true;
}

void AppendInt32(uint32_t value, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

// A bytea[] in the server's binary form: one dimension from 1, elements of type bytea (oid 17),
// each its length (-1: NULL) and its bytes.
class ByteaArray {
 public:
  explicit ByteaArray(size_t count) {
    AppendInt32(1, &bytes_);  // dimensions
    AppendInt32(0, &bytes_);  // whether an element is NULL, set by Add
    AppendInt32(17, &bytes_);
    AppendInt32(static_cast<uint32_t>(count), &bytes_);
    AppendInt32(1, &bytes_);
  }
  void Add(const std::string* element) {
    if (element == nullptr) {
      bytes_[7] = 1;
      AppendInt32(0xFFFFFFFFu, &bytes_);
      return;
    }
    AppendInt32(static_cast<uint32_t>(element->size()), &bytes_);
    bytes_ += *element;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

PgRows::PgRows(PgSession& session, int32_t file_id, int64_t batch_rows)
    : session_(session),
      table_(RemoteFileSchema(file_id) + ".dovek_records"),
      batch_rows_(batch_rows > 0 ? batch_rows : kDefaultBatchRows) {}

int32_t PgRows::InsertRow(const std::string& data, const std::vector<KeyColumnValue>& columns,
                          int64_t* position, const char* then) {
  if (!ColumnsAreTheEngines(columns)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  std::string names = "data";
  std::string places = "$1";
  std::vector<PgParameter> parameters = {PgBinary(data)};
  for (const KeyColumnValue& column : columns) {
    names += ", " + column.index->column;
    parameters.push_back(column.null ? PgParameter{} : PgBinary(column.value));
    places += ", $" + std::to_string(parameters.size());
  }
  // A value a unique index holds already inserts nothing and returns no row: a refused duplicate
  // must not abort the transaction, which goes on as after any other failed write (invariant 3).
  // A write of its own transaction, whose COMMIT follows, must stop it instead: the server's
  // refusal (23505) does, and the transaction is over anyway.
  PgResult result;
  const int32_t status = session_.QueryBinary(
      ("INSERT INTO " + Table() + " (" + names + ") VALUES (" + places + ")" +
       (then != nullptr ? "" : " ON CONFLICT DO NOTHING") + " RETURNING cursor_position")
          .c_str(),
      parameters, &result, LockTarget::kRecord, then);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  *position = PgInt8(result.get(), 0, 0);
  return 0;
}

int32_t PgRows::InsertRows(const NewRow* rows, size_t count, std::vector<int64_t>* positions) {
  positions->clear();
  const std::vector<KeyColumnValue>& first = rows[0].columns;
  if (!ColumnsAreTheEngines(first)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  // One array per column, the rows in order: the rows are one parameter each way, whatever their
  // number.
  std::vector<ByteaArray> arrays(first.size() + 1, ByteaArray(count));
  for (size_t row = 0; row < count; ++row) {
    arrays[0].Add(&rows[row].data);
    const std::vector<KeyColumnValue>& columns = rows[row].columns;
    for (size_t i = 0; i < columns.size(); ++i) {
      arrays[i + 1].Add(columns[i].null ? nullptr : &columns[i].value);
    }
  }
  std::vector<PgParameter> parameters;
  std::string unnest;
  std::string names = "data";
  for (const ByteaArray& array : arrays) {
    parameters.push_back(PgBinary(array.bytes()));
    unnest += (unnest.empty() ? "$" : ", $") + std::to_string(parameters.size()) + "::bytea[]";
  }
  // The first row that a unique index refuses: its value is in the table already, or an earlier
  // row of its own brings it (invariant 3).
  std::string refused;
  for (const KeyColumnValue& column : first) {
    const std::string& name = column.index->column;
    names += ", " + name;
    if (!UniqueOnServer(column.index->spec)) continue;
    refused += std::string(refused.empty() ? "" : " OR ") + "(" + name +
               " IS NOT NULL AND (row_number() OVER (PARTITION BY " + name +
               " ORDER BY ord) > 1 OR EXISTS (SELECT 1 FROM " + Table() + " r WHERE r." + name +
               " = input." + name + ")))";
  }
  std::string sql = "WITH input AS (SELECT * FROM unnest(" + unnest + ") WITH ORDINALITY AS t(" +
                    names + ", ord))";
  std::string before_refused;
  if (!refused.empty()) {
    sql += ", refused AS (SELECT min(ord) AS ord FROM (SELECT ord, " + refused +
           " AS bad FROM input) marked WHERE bad)";
    before_refused =
        " WHERE ord < COALESCE((SELECT ord FROM refused), " + std::to_string(count + 1) + ")";
  }
  // In the rows' order, so that positions grow with it.
  sql += " INSERT INTO " + Table() + " (" + names + ") SELECT " + names + " FROM input" +
         before_refused + " ORDER BY ord RETURNING cursor_position";
  PgResult result;
  const int32_t status = session_.QueryBinary(sql.c_str(), parameters, &result);
  if (status != 0) return status;
  const int made = PQntuples(result.get());
  for (int i = 0; i < made; ++i) positions->push_back(PgInt8(result.get(), i, 0));
  std::sort(positions->begin(), positions->end());
  return positions->size() == count ? 0 : DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
}

int32_t PgRows::UpdateRow(int64_t position, const std::string& data,
                          const std::vector<KeyColumnValue>& columns, const char* then,
                          const std::string* expected) {
  if (!ColumnsAreTheEngines(columns)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  std::string assignments = "data = $1";
  std::vector<PgParameter> parameters = {PgBinary(data)};
  for (const KeyColumnValue& column : columns) {
    parameters.push_back(column.null ? PgParameter{} : PgBinary(column.value));
    assignments += ", " + column.index->column + " = $" + std::to_string(parameters.size());
  }
  const std::string where = std::to_string(position);
  parameters.push_back(PgText(where));
  const std::string place = "$" + std::to_string(parameters.size());
  // A value that a unique index holds in another row is looked for first, in the same statement,
  // and then nothing is changed: as for an insert, a refused duplicate must not abort the
  // transaction (invariant 3). Only a concurrent uncommitted write of the same value can still
  // make the unique index itself refuse it.
  std::string conflict;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].null || !UniqueOnServer(columns[i].index->spec)) continue;
    conflict += std::string(conflict.empty() ? "" : " OR ") + "EXISTS (SELECT 1 FROM " + Table() +
                " WHERE " + columns[i].index->column + " = $" + std::to_string(i + 2) +
                " AND cursor_position <> " + place + "::bigint)";
  }
  std::string update =
      "UPDATE " + Table() + " SET " + assignments + " WHERE cursor_position = " + place;
  if (expected != nullptr) {
    parameters.push_back(PgBinary(*expected));
    update += " AND data = $" + std::to_string(parameters.size());
  }
  PgResult result;
  if (then != nullptr) return WriteAndCommit(update, parameters, then);
  if (conflict.empty()) {
    const int32_t status = session_.QueryBinary(update.c_str(), parameters, &result);
    if (status != 0) return status;
    return std::strcmp(PQcmdTuples(result.get()), "1") == 0 ? 0
                                                            : DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  }
  const int32_t status = session_.QueryBinary(
      ("WITH conflict AS (SELECT " + conflict + " AS found), changed AS (" + update +
       " AND NOT (SELECT found FROM conflict) RETURNING 1) SELECT (SELECT count(*) FROM changed),"
       " (SELECT found FROM conflict)")
          .c_str(),
      parameters, &result);
  if (status != 0) return status;
  if (PgInt8(result.get(), 0, 0) == 1) return 0;
  return PQgetvalue(result.get(), 0, 1)[0] != 0 ? DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE
                                                : DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
}

int32_t PgRows::DeleteRow(int64_t position, const char* then) {
  const std::string where = std::to_string(position);
  const std::string sql = "DELETE FROM " + Table() + " WHERE cursor_position = $1";
  if (then != nullptr) return WriteAndCommit(sql, {PgText(where)}, then);
  PgResult result;
  const int32_t status = session_.QueryBinary(sql.c_str(), {PgText(where)}, &result);
  if (status != 0) return status;
  return std::strcmp(PQcmdTuples(result.get()), "1") == 0 ? 0
                                                          : DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
}

int32_t PgRows::WriteAndCommit(const std::string& write, const std::vector<PgParameter>& parameters,
                               const char* then) {
  // No row changed must stop the COMMIT behind the write as a refusal does: the division by the
  // count of changed rows fails then (LockTarget::kRowCheck).
  PgResult result;
  return session_.QueryBinary(
      ("WITH changed AS (" + write + " RETURNING 1) SELECT 1 / count(*)::integer FROM changed")
          .c_str(),
      parameters, &result, LockTarget::kRowCheck, then);
}

int32_t PgRows::ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row) {
  if (index != nullptr && !IsKeyColumnName(index->column)) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  const std::string where = std::to_string(position);
  PgResult result;
  const int32_t status = session_.QueryBinary(
      ("SELECT data" + (index != nullptr ? ", " + index->column : std::string()) + " FROM " +
       Table() + " WHERE cursor_position = $1")
          .c_str(),
      {PgText(where)}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  row->cursor_position = position;
  row->data = PgBytes(result.get(), 0, 0);
  row->key_column = index != nullptr ? PgBytes(result.get(), 0, 1) : std::string();
  return 0;
}

int32_t PgRows::VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                          int64_t place_position, const std::string& place_key, int64_t limit,
                          bool with_data, const RowVisitor& visit, bool* reached_end) {
  // Batch after batch from the place the last one reached, so that a walk over the whole file
  // holds one batch in memory (invariant 4); in a snapshot from rows received ahead of need
  // where the walk goes on from where they start (invariant 5).
  *reached_end = false;
  if (index != nullptr && !IsKeyColumnName(index->column)) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  if (limit == 0) return 0;
  const std::string sql = BatchSql(index, forward, from_end, with_data);
  const bool goes_on = !from_end && Continues(sql, place_position, place_key);
  if (!goes_on) DropBatch();
  int64_t left = limit;
  int64_t position = place_position;
  std::string key = place_key;
  for (bool first = true;; first = false) {
    if (batch_.rows == nullptr) {
      const int64_t take = left < 0 ? batch_rows_ : std::min(left, batch_rows_);
      const int32_t status =
          RunBatch(index, forward, first && from_end, position, key, take, with_data, left);
      if (status != 0) return status;
    }
    const int rows = PQntuples(batch_.rows.get());
    while (batch_.next < rows && left != 0) {
      const int i = batch_.next++;
      VisitedRow row;
      row.cursor_position = PgInt8(batch_.rows.get(), i, 0);
      if (index != nullptr) {
        row.key = reinterpret_cast<const uint8_t*>(PQgetvalue(batch_.rows.get(), i, 1));
        row.key_length = static_cast<size_t>(PQgetlength(batch_.rows.get(), i, 1));
      }
      if (with_data) {
        row.data = reinterpret_cast<const uint8_t*>(PQgetvalue(batch_.rows.get(), i, 2));
        row.data_length = static_cast<size_t>(PQgetlength(batch_.rows.get(), i, 2));
      }
      if (left > 0) --left;
      if (!visit(row)) return KeepBatch();
    }
    if (batch_.next < rows) return KeepBatch();  // the limit was reached
    if (!batch_.full) {
      *reached_end = true;
      DropBatch();
      return 0;
    }
    if (left == 0) return KeepBatch();
    // The batch is used up and rows may follow it: those sent ahead, or a statement of its own.
    position = PgInt8(batch_.rows.get(), rows - 1, 0);
    if (index != nullptr) key = PgBytes(batch_.rows.get(), rows - 1, 1);
    const int32_t status = TakeNextBatch(left);
    if (status != 0) return status;
  }
}

std::string PgRows::BatchSql(const IndexDefinition* index, bool forward, bool from_end,
                             bool with_data) const {
  const std::string direction = forward ? "" : " DESC";
  const std::string after = forward ? " > " : " < ";
  std::string sql = "SELECT cursor_position, " +
                    (index != nullptr ? index->column : std::string("NULL::bytea")) +
                    (with_data ? ", data" : "") + " FROM " + Table();
  if (index != nullptr) {
    sql += " WHERE " + index->column + " IS NOT NULL";
    if (!from_end) {
      sql += " AND (" + index->column + ", cursor_position)" + after + "($1::bytea, $2::bigint)";
    }
    // Along an index the server keeps unique, no two rows of one snapshot share a key, so the
    // key alone orders them as (key, position) does; said so, the statement's plan, made once
    // for every place, reads either index in order, where ordering by both columns could sort.
    sql += " ORDER BY " + index->column + direction;
    if (!UniqueOnServer(index->spec)) sql += ", cursor_position" + direction;
  } else {
    if (!from_end) sql += " WHERE cursor_position" + after + "$1::bigint";
    sql += " ORDER BY cursor_position" + direction;
  }
  return sql;
}

std::string PgRows::WithLimit(const std::string& sql, int64_t limit) {
  // The limit is part of the text: a parameter would make the server plan every batch anew,
  // as the small limits of a walk's first batches make a plan for each value look cheaper.
  return sql + " LIMIT " + std::to_string(limit);
}

std::vector<PgParameter> PgRows::BatchParameters(bool along_index, bool from_end,
                                                 const std::string& place_key,
                                                 const std::string& place_position) {
  if (from_end) return {};
  if (along_index) return {PgBinary(place_key), PgText(place_position)};
  return {PgText(place_position)};
}

int32_t PgRows::RunBatch(const IndexDefinition* index, bool forward, bool from_end,
                         int64_t place_position, const std::string& place_key, int64_t limit,
                         bool with_data, int64_t wanted) {
  const std::string sql = BatchSql(index, forward, from_end, with_data);
  const std::string position = std::to_string(place_position);
  PgResult result;
  // Batch after batch of a walk runs the same text: the server plans it once.
  const int32_t status = session_.QueryPrepared(
      WithLimit(sql, limit), BatchParameters(index != nullptr, from_end, place_key, position),
      &result);
  if (status != 0) return status;
  StartBatch(from_end ? BatchSql(index, forward, false, with_data) : sql, index != nullptr,
             std::move(result), limit, wanted);
  return 0;
}

void PgRows::StartBatch(const std::string& sql, bool along_index, PgResult rows, int64_t limit,
                        int64_t wanted) {
  batch_.sql = sql;
  batch_.along_index = along_index;
  batch_.rows = std::move(rows);
  batch_.next = 0;
  const int count = PQntuples(batch_.rows.get());
  batch_.full = count == limit;
  if (!batch_.full || !snapshot_ || !session_.InTransaction()) return;
  // Invariant 5: the next batch is asked for now, from this one's last row, and grows as the
  // walk goes on, up to batch_rows_ rows or about kAheadBytes; its sizes are powers of two (or
  // batch_rows_), so that a walk needs few statements. A walk that is known to want more rows
  // after this batch asks for them at once (up to batch_rows_): growing step by step would cost
  // it a round trip for each step.
  const bool with_data = PQnfields(batch_.rows.get()) > 2;
  int64_t bytes = 0;
  for (int i = 0; with_data && i < count; ++i) bytes += PQgetlength(batch_.rows.get(), i, 2);
  const int64_t average = bytes / count + 16;
  const int64_t wanted_after = wanted < 0 ? batch_rows_ : wanted - count;
  int64_t next = 16;
  while (next < limit * 2 || next < wanted_after) next *= 2;
  next = std::min(next, batch_rows_);
  while (next > 1 && next * average > kAheadBytes) next /= 2;
  const std::string key = along_index ? PgBytes(batch_.rows.get(), count - 1, 1) : std::string();
  const std::string position = std::to_string(PgInt8(batch_.rows.get(), count - 1, 0));
  if (!session_.SendAhead(WithLimit(sql, next),
                          BatchParameters(along_index, false, key, position))) {
    return;
  }
  ahead_.sql = sql;
  ahead_.after_position = PgInt8(batch_.rows.get(), count - 1, 0);
  ahead_.after_key = key;
  ahead_.limit = next;
}

int32_t PgRows::TakeNextBatch(int64_t wanted) {
  const int last = PQntuples(batch_.rows.get()) - 1;
  const bool sent =
      session_.HasAhead() && ahead_.sql == batch_.sql &&
      ahead_.after_position == PgInt8(batch_.rows.get(), last, 0) &&
      (!batch_.along_index || ahead_.after_key == PgBytes(batch_.rows.get(), last, 1));
  if (!sent) {
    // Nothing was sent ahead (outside a snapshot, say): the next batch is asked for now.
    batch_.rows.reset();
    return 0;
  }
  PgResult rows;
  const int32_t status = session_.TakeAhead(&rows);
  if (status != 0) {
    DropBatch();
    return status;
  }
  StartBatch(batch_.sql, batch_.along_index, std::move(rows), ahead_.limit, wanted);
  return 0;
}

bool PgRows::Continues(const std::string& sql, int64_t place_position,
                       const std::string& place_key) const {
  if (batch_.rows == nullptr || !snapshot_ || batch_.uses != session_.uses() || batch_.sql != sql) {
    return false;
  }
  // The rows not visited yet follow the last one visited; a batch none of whose rows was
  // visited yet is never kept.
  const int before = batch_.next - 1;
  if (before < 0) return false;
  return PgInt8(batch_.rows.get(), before, 0) == place_position &&
         (!batch_.along_index || PgBytes(batch_.rows.get(), before, 1) == place_key);
}

int32_t PgRows::KeepBatch() {
  // Kept only in a snapshot, for a walk that goes on with nothing else using the session
  // between (invariant 5).
  if (snapshot_) {
    batch_.uses = session_.uses();
  } else {
    DropBatch();
  }
  return 0;
}

void PgRows::DropBatch() {
  batch_.rows.reset();
  batch_.next = 0;
}

int32_t PgRows::FindInRange(const IndexDefinition& index, const KeyRange& range, bool forward,
                            bool with_data, RecordRow* row) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  if (range.empty) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  const std::string& column = index.column;
  std::string sql = "SELECT cursor_position, " + column + (with_data ? ", data" : "") + " FROM " +
                    Table() + " WHERE " + column + " IS NOT NULL";
  std::vector<PgParameter> parameters;
  if (range.has_lower) {
    parameters.push_back(PgBinary(range.lower));
    sql += " AND " + column + " >= $" + std::to_string(parameters.size());
  }
  if (range.has_upper) {
    parameters.push_back(PgBinary(range.upper));
    sql += " AND " + column + " < $" + std::to_string(parameters.size());
  }
  const std::string direction = forward ? "" : " DESC";
  sql += " ORDER BY " + column + direction + ", cursor_position" + direction + " LIMIT 1";
  PgResult result;
  const int32_t status = session_.QueryBinary(sql.c_str(), parameters, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  row->cursor_position = PgInt8(result.get(), 0, 0);
  row->key_column = PgBytes(result.get(), 0, 1);
  row->data = with_data ? PgBytes(result.get(), 0, 2) : std::string();
  return 0;
}

int32_t PgRows::CountRows(const IndexDefinition* index, bool everything,
                          const std::string& before_key, int64_t before_position, int64_t* count) {
  if (index != nullptr && !IsKeyColumnName(index->column)) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  std::string sql = "SELECT count(*) FROM " + Table();
  std::vector<PgParameter> parameters;
  const std::string position = std::to_string(before_position);
  if (index != nullptr) {
    sql += " WHERE " + index->column + " IS NOT NULL";
    if (!everything) {
      sql += " AND " + index->column + " < $1";
      parameters.push_back(PgBinary(before_key));
    }
  } else if (!everything) {
    sql += " WHERE cursor_position < $1::bigint";
    parameters.push_back(PgText(position));
  }
  PgResult result;
  const int32_t status = session_.QueryBinary(sql.c_str(), parameters, &result);
  if (status != 0) return status;
  *count = PgInt8(result.get(), 0, 0);
  return 0;
}

}  // namespace dovek::engine
