// The integrity check of an engine file on a server (see pg_integrity_check.h for what is
// checked). Statement text holds only names the engine makes (the schema dovek_f<id>, key_N);
// everything else goes as a parameter.
#include "pg_integrity_check.h"

#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dovekC.h"
#include "integrity_findings.h"
#include "key_encoding.h"
#include "pg_file_schema.h"
#include "pg_session.h"
#include "record_store.h"

namespace dovek::engine {
namespace {

// A batch bounds how many records are held in memory at once. CheckRecords also takes a batch
// shorter than this as the end of the records.
constexpr int kRecordsPerBatch = 1000;

const char* const kTables[] = {"dovek_definition", "dovek_indexes", "dovek_segments",
                               "dovek_records", "dovek_changes"};

// What the walk over the records gathers for one index. `definition` points into
// Check::definition, so that definition must not be reloaded or changed once these exist.
struct CheckedIndex {
  const IndexDefinition* definition = nullptr;
  bool has_column = false;
  // Counts records whose stored key equals the recomputed one; CheckRecords compares it with the
  // server's own count of the key column.
  int64_t non_null_records = 0;
  // Grows by one entry for each distinct key and stays until the check ends, so a large file costs
  // memory here.
  std::set<std::string> keys;  // encoded keys, for indexes without duplicates
};

struct Check {
  Check(PgSession& session, std::string schema) : session(session), schema(std::move(schema)) {}
  PgSession& session;
  std::string schema;
  IntegrityFindings findings;
  // Printed after the findings or after the "ok" line; a note alone leaves the status at 0.
  std::string notes;  // lines that report no fault
  FileDefinition definition;
  std::vector<CheckedIndex> indexes;
  int64_t record_count = 0;
};

std::string IndexName(int32_t number) { return "index " + std::to_string(number); }

// The first column of the first row as text, "" when there is none; the status of the query.
int32_t QueryValue(PgSession& session, const std::string& sql,
                   const std::vector<const char*>& parameters, std::string* value) {
  PgResult result;
  const int32_t status = session.Query(sql.c_str(), parameters, &result);
  // Cleared before the status is looked at, so a failed query, an empty result and a NULL leave ""
  // and no old value.
  value->clear();
  if (status == 0 && PQntuples(result.get()) > 0 && !PQgetisnull(result.get(), 0, 0)) {
    *value = PQgetvalue(result.get(), 0, 0);
  }
  return status;
}

// Every table of the schema is there, and the change counter has its slots. False when the
// records cannot be checked at all.
bool CheckTables(Check& check) {
  bool all = true;
  // The loop goes on after a missing table, so that one report names all of them.
  for (const char* table : kTables) {
    std::string found;
    const std::string qualified = check.schema + "." + table;
    // to_regclass gives NULL for an unknown name where a cast to regclass would raise an error,
    // and an error would abort the transaction that the later checks need.
    if (QueryValue(check.session, "SELECT to_regclass($1) IS NOT NULL", {qualified.c_str()},
                   &found) != 0 ||
        found != "t") {
      check.findings.Add("storage", std::string("storage: the table ") + table + " is missing");
      all = false;
    }
  }
  // Leaves before the count below, which would fail on a missing table.
  if (!all) return false;
  std::string rows;
  const std::string slots = std::to_string(kChangeSlots);
  // A wrong number of slots is a finding but does not stop the check: the records can be read
  // without them.
  if (QueryValue(check.session, "SELECT count(*) FROM " + check.schema + ".dovek_changes", {},
                 &rows) != 0 ||
      rows != slots) {
    check.findings.Add("storage",
                       "storage: the change counter has " + rows + " rows, not " + slots);
  }
  return true;
}

// amcheck's check of every btree of the file, inside a savepoint: a failure must not end the
// transaction the other checks run in.
void CheckStorage(Check& check) {
  std::string extension_schema;
  // An extension can be installed in any schema, so its schema is looked up and put before the
  // function name below; the cast to text quotes it where needed.
  if (QueryValue(check.session,
                 "SELECT extnamespace::regnamespace::text FROM pg_extension"
                 " WHERE extname = 'amcheck'",
                 {}, &extension_schema) != 0 ||
      extension_schema.empty()) {
    check.notes += "storage: the server's own check (amcheck) is not installed; not run\n";
    return;
  }
  if (check.session.Execute("SAVEPOINT dovek_amcheck") != 0) return;
  PgResult result;
  // A function name cannot be a parameter, hence the concatenation. bt_index_check raises an error
  // at the first damaged btree, which ends the query, so this step adds at most one finding
  // however many btrees are damaged.
  const std::string sql = "SELECT c.relname, " + extension_schema +
                          ".bt_index_check(c.oid) FROM pg_class c"
                          " JOIN pg_am a ON a.oid = c.relam AND a.amname = 'btree'"
                          " WHERE c.relkind = 'i' AND c.relnamespace = $1::regnamespace";
  const int32_t status = check.session.Query(sql.c_str(), {check.schema.c_str()}, &result);
  // A role without the right to run the function says nothing about the file, so this becomes a
  // note and not a finding.
  if (status == DOVEK_STATUS_CODE_ACCESS_DENIED) {
    check.notes +=
        "storage: the server's own check (amcheck) is not allowed to this role; not run\n";
  } else if (status != 0) {
    const char* message = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    check.findings.Add("storage", std::string("storage: ") +
                                      (message != nullptr ? message : "the server's check failed"));
  }
  // After an error PostgreSQL refuses further statements until a rollback; going back to the
  // savepoint makes the transaction usable again and keeps its snapshot.
  check.session.Execute(status == 0 ? "RELEASE SAVEPOINT dovek_amcheck"
                                    : "ROLLBACK TO SAVEPOINT dovek_amcheck");
}

// The definition makes sense, and every index has its column and btrees; every key column has
// its index.
void CheckDefinition(Check& check, int32_t id) {
  const int32_t status = LoadRemoteDefinition(check.session, id, &check.definition);
  if (status != 0) {
    check.findings.Add("definition", "definition: cannot be read or makes no sense (status " +
                                         std::to_string(status) + ")");
    // A length of 0 tells CheckRemoteFileIntegrity to skip CheckRecords, even if the load had
    // filled part of the definition.
    check.definition.fixed_record_length = 0;
    return;
  }
  const FileDefinition& d = check.definition;
  if (d.variable_length_records_mode < 0 || d.variable_length_records_mode > 2) {
    check.findings.Add("definition", "definition: variable-length mode " +
                                         std::to_string(d.variable_length_records_mode) +
                                         " is unknown");
  }
  // Starts as the columns of the records table besides the position and the data. Each index below
  // takes its own column out, and what is left belongs to no index.
  std::set<std::string> key_columns;
  {
    PgResult columns;
    const std::string table = check.schema + ".dovek_records";
    // Positive numbers leave out the system columns. A dropped column keeps its row in
    // pg_attribute, so it must be filtered out as well.
    if (check.session.Query("SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass"
                            " AND attnum > 0 AND NOT attisdropped",
                            {table.c_str()}, &columns) == 0) {
      for (int row = 0; row < PQntuples(columns.get()); ++row) {
        const std::string column = PQgetvalue(columns.get(), row, 0);
        if (column != "cursor_position" && column != "data") key_columns.insert(column);
      }
    }
  }
  // Each index of the records by name: its first column and whether it is unique.
  std::map<std::string, std::pair<std::string, bool>> btrees;
  {
    PgResult list;
    const std::string table = check.schema + ".dovek_records";
    // An index whose build failed stays in the catalog as not valid; it enforces nothing for
    // certain, so it does not count as unique here.
    if (check.session.Query("SELECT c.relname, pg_get_indexdef(i.indexrelid, 1, true),"
                            " i.indisunique AND i.indisvalid FROM pg_index i"
                            " JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = "
                            "$1::regclass",
                            {table.c_str()}, &list) == 0) {
      for (int row = 0; row < PQntuples(list.get()); ++row) {
        btrees[PQgetvalue(list.get(), row, 0)] = {PQgetvalue(list.get(), row, 1),
                                                  PQgetvalue(list.get(), row, 2)[0] == 't'};
      }
    }
  }
  for (const auto& [number, index] : d.indexes) {
    CheckedIndex checked;
    checked.definition = &index;
    const std::string name = IndexName(number);
    // Keys cannot be computed from a specification that does not fit the record, so such an index
    // takes no part in the record checks.
    const int32_t valid = ValidateIndex(index.spec, d.fixed_record_length);
    if (valid != 0) {
      check.findings.Add("definition", "definition: " + name +
                                           " is not valid for the record length (" +
                                           std::to_string(valid) + ")");
      continue;
    }
    // erase tests and removes in one step: it returns 1 for a column still in the set. If two
    // indexes name the same column, the second gets 0 and is reported as having none.
    checked.has_column = key_columns.erase(index.column) != 0;
    if (!checked.has_column) {
      check.findings.Add("definition",
                         "definition: " + name + " has no key column '" + index.column + "'");
      // The index must stay out of check.indexes: CheckRecords names each column in one SELECT,
      // and a missing one would make that whole query fail.
      continue;
    }
    const auto btree = btrees.find("dovek_index_" + std::to_string(number));
    // The index is still kept after this finding, since its column can be compared with the
    // records without a btree.
    if (btree == btrees.end() || btree->second.first != index.column) {
      check.findings.Add("definition", "definition: " + name + " has no btree on its column");
    }
    // Indexes for which the server keeps no unique index are not faulted here; CheckRecord looks
    // for duplicates itself in either case.
    if (UniqueOnServer(index.spec)) {
      const auto unique = btrees.find("dovek_unique_" + std::to_string(number));
      if (unique == btrees.end() || unique->second.first != index.column ||
          !unique->second.second) {
        check.findings.Add("definition",
                           "definition: " + name + " forbids duplicates but has no unique index");
      }
    }
    // The order of this vector sets the order of the key columns in the SELECT, which CheckRecord
    // relies on.
    check.indexes.push_back(std::move(checked));
  }
  for (const std::string& column : key_columns) {
    check.findings.Add("definition", "definition: key column '" + column + "' belongs to no index");
  }
}

// One record against the definition; keys are recomputed from its bytes. The row holds the
// position, the data, then each checked index's key column in order.
void CheckRecord(Check& check, const PGresult* rows, int row) {
  const int64_t position = PgInt8(rows, row, 0);
  const std::string data = PgBytes(rows, row, 1);
  const std::string where = "record " + std::to_string(position);
  const FileDefinition& d = check.definition;
  const int64_t length = static_cast<int64_t>(data.size());
  // With a fixed length of 100, mode 0 accepts 100 bytes alone; the other modes accept 100 or
  // more, and 99 is refused in all of them.
  if (length < d.fixed_record_length ||
      (d.variable_length_records_mode == 0 && length != d.fixed_record_length)) {
    check.findings.Add("length", where + ": length " + std::to_string(data.size()) +
                                     " does not fit the fixed record length");
    // No key of this record is compared or counted, so an index that holds it can also show a
    // count finding later.
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // Columns 0 and 1 are the position and the data, so the first index reads column 2, the second
  // column 3.
  int column = 2;
  for (CheckedIndex& index : check.indexes) {
    if (!index.has_column) continue;
    const IndexSpec& spec = index.definition->spec;
    const std::string what = where + ", " + IndexName(index.definition->number);
    const bool stored_null = PQgetisnull(rows, row, column);
    const std::string stored = stored_null ? std::string() : PgBytes(rows, row, column);
    // Must advance before the `continue` statements below, or the next index would be compared
    // with this one's column.
    ++column;
    std::string raw, expected;
    if (RawKeyFromRecord(spec, bytes, data.size(), &raw) != 0) {
      check.findings.Add("key", what + ": the key lies outside the record");
      continue;
    }
    const auto* raw_bytes = reinterpret_cast<const uint8_t*>(raw.data());
    // A null key must be stored as NULL. It is neither counted nor entered in `keys`, so many
    // records may have null keys in an index that forbids duplicates.
    if (IsNullKey(spec, raw_bytes)) {
      if (!stored_null) check.findings.Add("key", what + ": a null key is in the index");
      continue;
    }
    IndexColumnValue(spec, raw_bytes, raw.size(), &expected);
    // NULL is tested apart because `stored` is then "", which alone could not be told from an
    // empty value.
    if (stored_null || stored != expected) {
      check.findings.Add("key", what + ": key column " +
                                    (stored_null ? "NULL" : FindingHex(stored)) +
                                    " differs from the record's key " + FindingHex(expected));
      // A differing key is not counted. With 10 records and one wrong non-NULL column, the server
      // counts 10 and non_null_records is 9, so a count finding follows the key finding.
      continue;
    }
    ++index.non_null_records;
    if (!spec.duplicates_allowed) {
      std::string encoded;
      EncodeKey(spec, raw_bytes, raw.size(), &encoded);
      // insert refuses a key that is already there, so three records with one key give two
      // findings, at the second and the third.
      if (!index.keys.insert(encoded).second) {
        check.findings.Add("duplicate", what + ": duplicate key " + FindingHex(raw) +
                                            " in an index that forbids duplicates");
      }
    }
  }
}

// Reads the records in batches by position, then compares the totals with the server. Batches and
// counts agree because the caller's transaction gives them one snapshot. Switching off sequential
// scans steers the planner to the btrees for the counts and lasts until that transaction ends.
void CheckRecords(Check& check) {
  std::string select = "SELECT cursor_position, data";
  for (const CheckedIndex& index : check.indexes) {
    if (index.has_column) select += ", " + index.definition->column;
  }
  // Each batch starts after the last position of the one before, so the server need not pass over
  // earlier records again, as it would with an OFFSET.
  select += " FROM " + check.schema +
            ".dovek_records WHERE cursor_position > $1 ORDER BY cursor_position LIMIT " +
            std::to_string(kRecordsPerBatch);
  int64_t last_position = 0;
  for (;;) {
    const std::string after = std::to_string(last_position);
    PgResult rows;
    // The rows come back in binary form, which PgInt8 and PgBytes in CheckRecord and below decode;
    // a text query would not fit them.
    const int32_t status = check.session.QueryBinary(select.c_str(), {PgText(after)}, &rows);
    if (status != 0) {
      check.findings.Add("storage",
                         "records: cannot be read (status " + std::to_string(status) + ")");
      return;
    }
    const int count = PQntuples(rows.get());
    for (int row = 0; row < count; ++row) CheckRecord(check, rows.get(), row);
    check.record_count += count;
    // With exactly 2000 records the third batch is empty, so there is no last row to read;
    // `last_position` then keeps the largest position, which the sequence check needs.
    if (count > 0) last_position = PgInt8(rows.get(), count - 1, 0);
    if (count < kRecordsPerBatch) break;
  }
  // Positions only grow: the identity must stand at or past the largest one in use.
  std::string handed_out;
  const std::string table = check.schema + ".dovek_records";
  // An unused sequence has a NULL last_value, which is normal for an empty file and a finding once
  // there are records. With a largest position of 500, a value of 499 is a finding and 500 is not.
  if (check.record_count > 0 &&
      QueryValue(check.session,
                 "SELECT last_value FROM pg_sequences WHERE schemaname = $1 AND sequencename ="
                 " (SELECT split_part(pg_get_serial_sequence($2, 'cursor_position'), '.', 2))",
                 {check.schema.c_str(), table.c_str()}, &handed_out) == 0 &&
      (handed_out.empty() || std::atoll(handed_out.c_str()) < last_position)) {
    check.findings.Add("count", "records: the cursor position sequence is behind the records");
  }
  // Counting along each btree must find exactly the records with a key.
  check.session.Execute("SET LOCAL enable_seqscan = off");
  for (const CheckedIndex& index : check.indexes) {
    if (!index.has_column) continue;
    const std::string& column = index.definition->column;
    std::string counted;
    const std::string name = IndexName(index.definition->number);
    if (QueryValue(check.session,
                   "SELECT count(*) FROM " + table + " WHERE " + column + " IS NOT NULL", {},
                   &counted) != 0) {
      check.findings.Add("count", name + ": cannot be counted");
    } else if (std::atoll(counted.c_str()) != index.non_null_records) {
      check.findings.Add("count", name + ": holds " + counted + " records, the records have " +
                                      std::to_string(index.non_null_records) + " keys");
    }
  }
}

}  // namespace

// Returns 0 with an "ok" line, DOVEK_STATUS_CODE_FILE_DAMAGED with the findings, or another status
// with a "not checked" line when no verdict was reached.
int32_t CheckRemoteFileIntegrity(PgSession& session, const std::string& name, std::string* report) {
  report->clear();
  // A BEGIN inside an open transaction does not start a new one, and the commit at the end would
  // commit the client's work. A broken connection is not idle either, so it is let through and
  // shows as a failure of Begin.
  if (PQtransactionStatus(session.connection()) != PQTRANS_IDLE &&
      PQstatus(session.connection()) == CONNECTION_OK) {
    *report = "not checked: the client's transaction is open in the file's database\n";
    return DOVEK_STATUS_CODE_TRANSACTION_ACTIVE;
  }
  PgTransaction transaction(session);
  // One snapshot for all statements lets the check run beside writers: records committed meanwhile
  // appear neither in the batches nor in the counts.
  int32_t status = transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  int32_t id = 0;
  if (status == 0) status = FindRemoteFile(session, name, &id);
  if (status != 0) {
    *report = "not checked: the file is missing, unreadable or not an engine file (status " +
              std::to_string(status) + ")\n";
    return status;
  }
  Check check(session, RemoteFileSchema(id));
  if (CheckTables(check)) {
    CheckStorage(check);
    CheckDefinition(check, id);
    if (check.definition.fixed_record_length > 0) CheckRecords(check);
  }
  // The transaction only read: it ends either way, and a lost session shows in its end.
  status = transaction.Commit();
  // Findings gathered so far are dropped here, because a session lost midway makes reads fail and
  // would look like damage to the file.
  if (status != 0) {
    *report = "not checked: the check did not end (status " + std::to_string(status) + ")\n";
    return status;
  }
  if (check.findings.empty()) {
    *report = "ok: " + std::to_string(check.record_count) + " records, " +
              std::to_string(check.definition.indexes.size()) + " indexes\n" + check.notes;
    return 0;
  }
  *report = check.findings.Text() + check.notes;
  return DOVEK_STATUS_CODE_FILE_DAMAGED;
}

}  // namespace dovek::engine
