// The integrity check of an engine file (see integrity_check.h for what is checked).
//
// The check reads the file through its own read-only connection and its own reading of the
// stored definition, so that a fault in the code that writes the file cannot hide itself by
// reading the file back the same wrong way. It uses only SQLite, the status table, the header
// test and the key encoding, so that it can also be linked on its own.
#include "integrity_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_core.h"
#include "file_header.h"
#include "integrity_findings.h"
#include "key_encoding.h"
#include "sqlite_statement.h"
#include "sqlite_status.h"

namespace dovek::engine {
namespace {

using Findings = IntegrityFindings;

// A read-only connection that is closed on every path.
class ReadOnlyDatabase {
 public:
  // SQLite can leave a handle in db_ even when the open fails, so the test is on the pointer and
  // not on the result of Open. COMMIT ends the read transaction begun there; where none was begun
  // it only returns an error, which is ignored.
  ~ReadOnlyDatabase() {
    if (db_ != nullptr) {
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close_v2(db_);
    }
  }
  int Open(const std::string& path) {
    // Both names are opened with SQLITE_OPEN_READONLY. The choice only decides whether a reader
    // without write access goes through the URI, which copes with a log it cannot create.
    // SQLITE_OPEN_URI must stay set for that form to be understood.
    const std::string name = MayWriteFile(path) ? path : ReadOnlyUri(path);
    int rc = sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db_, 1);
      // A lock held by a writer is waited for up to 2000 milliseconds before a statement gives up
      // with a busy error.
      sqlite3_busy_timeout(db_, 2000);
      // One read transaction: every check sees the same committed state.
      rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    }
    return rc;
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Names read from the file go into SQL text, where an identifier cannot be bound as a parameter.
// An inner quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string Quoted(const std::string& identifier) {
  std::string quoted = "\"";
  for (char c : identifier) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Hex(const std::string& bytes) { return FindingHex(bytes); }

std::string ColumnBytes(sqlite3_stmt* row, int column) {
  // The blob is fetched before its size, the order SQLite asks for, since fetching may convert the
  // value and change its length. SQL NULL and a zero-length blob both give a null pointer and so
  // an empty string; a caller that must tell them apart has to read the column type first, as
  // CheckRecord does.
  const void* blob = sqlite3_column_blob(row, column);
  if (blob == nullptr) return std::string();
  return std::string(static_cast<const char*>(blob),
                     static_cast<size_t>(sqlite3_column_bytes(row, column)));
}

// The file must exist, be readable, and begin with an SQLite header carrying the engine's marks.
int32_t CheckHeader(const std::string& path) {
  struct stat info;
  // stat opens no descriptor, so it cannot drop the process's fcntl locks on the file. Any failure
  // of stat, whatever its cause, is returned as a missing file.
  if (stat(path.c_str(), &info) != 0) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  if (!S_ISREG(info.st_mode)) return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  return CheckEngineHeader(path);
}

// SQLite's own check of pages, b-trees and indexes.
void CheckStorage(sqlite3* db, Findings* findings) {
  Statement check(db, "PRAGMA integrity_check(50)");
  if (!check.ok()) {
    findings->Add("storage", std::string("storage: ") + sqlite3_errstr(check.prepare_result()));
    return;
  }
  int rc;
  // rc outlives the loop so that a scan that ended in an error can be told from one that reached
  // its end; problems listed before the error are kept.
  while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
    const char* line = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (line != nullptr && std::strcmp(line, "ok") != 0)
      findings->Add("storage", std::string("storage: ") + line);
  }
  if (rc != SQLITE_DONE) findings->Add("storage", std::string("storage: ") + sqlite3_errstr(rc));
}

// Filled in stages: LoadIndexes sets the number, spec and column, CheckColumns finds the SQLite
// index, and CheckRecord gathers the counts and keys. An empty column marks an index whose key
// column is absent, and the later steps skip it.
struct StoredIndex {
  int32_t number = 0;
  IndexSpec spec;
  std::string column;
  std::string sqlite_index;  // the SQLite index over the column ("" when missing)
  // Counts only the records whose stored key column matched the key recomputed from the record.
  int64_t non_null_records = 0;
  std::set<std::string> keys;  // encoded keys, for indexes without duplicates
  // Whether the key columns met so far, in cursor-position order, never went down.
  bool keys_in_cursor_order = true;
  // Meaningful only once non_null_records is above 0; until then there is no earlier key to
  // compare with.
  std::string last_key;
};

struct StoredDefinition {
  int64_t fixed_record_length = 0;
  int64_t variable_length_records_mode = 0;
  std::vector<StoredIndex> indexes;
  int64_t record_count = 0;  // counted by the record scan
  // Files of storage versions 100 and 101 not yet opened for writing keep the raw key after the
  // encoded key in every key column.
  bool raw_key_after_encoding = false;
};

// Names other than the two known ones are passed over. A missing length leaves fixed_record_length
// at 0, which also keeps CheckFileIntegrity from scanning the records.
void LoadDefinitionValues(sqlite3* db, StoredDefinition* definition, Findings* findings) {
  Statement values(db, "SELECT name, value FROM dovek_definition");
  if (!values.ok()) {
    findings->Add("definition", "definition: the table of definition values cannot be read");
    return;
  }
  bool has_length = false;
  while (sqlite3_step(values.get()) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(values.get(), 0));
    if (name == nullptr) continue;
    if (std::strcmp(name, "fixed_record_length") == 0) {
      definition->fixed_record_length = sqlite3_column_int64(values.get(), 1);
      has_length = true;
    } else if (std::strcmp(name, "variable_length_records_mode") == 0) {
      definition->variable_length_records_mode = sqlite3_column_int64(values.get(), 1);
    }
  }
  if (!has_length || definition->fixed_record_length < 1 ||
      definition->fixed_record_length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    findings->Add("definition", "definition: fixed record length " +
                                    std::to_string(definition->fixed_record_length) +
                                    " is missing or out of range");
  }
  // Modes 0 to 2 are accepted. Of these only 0 changes the check of a record, which must then have
  // exactly the fixed length.
  if (definition->variable_length_records_mode < 0 ||
      definition->variable_length_records_mode > 2) {
    findings->Add("definition", "definition: variable-length mode " +
                                    std::to_string(definition->variable_length_records_mode) +
                                    " is unknown");
  }
}

// Segments are appended in position order, because a key is built from them in that order. The
// caller must have set index->number. An index without segment rows also returns true and is left
// for ValidateIndex to judge.
bool LoadSegments(sqlite3* db, StoredIndex* index) {
  Statement segments(db,
                     "SELECT field_offset, field_length, data_type, descending, null_key_mode,"
                     " null_value FROM dovek_segments WHERE index_number = ? ORDER BY position");
  if (!segments.ok()) return false;
  if (sqlite3_bind_int(segments.get(), 1, index->number) != SQLITE_OK) return false;
  while (sqlite3_step(segments.get()) == SQLITE_ROW) {
    KeySegmentSpec segment;
    segment.offset = sqlite3_column_int(segments.get(), 0);
    segment.length = sqlite3_column_int(segments.get(), 1);
    segment.data_type = sqlite3_column_int(segments.get(), 2);
    segment.descending = sqlite3_column_int(segments.get(), 3) != 0;
    segment.null_key_mode = sqlite3_column_int(segments.get(), 4);
    int null_value = sqlite3_column_int(segments.get(), 5);
    // Tested before the cast to one byte, which would otherwise turn 256 into 0 and hide the bad
    // value.
    if (null_value < 0 || null_value > 255) return false;
    segment.null_value = static_cast<uint8_t>(null_value);
    index->spec.segments.push_back(segment);
  }
  return true;
}

void LoadIndexes(sqlite3* db, StoredDefinition* definition, Findings* findings) {
  Statement indexes(db,
                    "SELECT number, duplicates, modifiable, acs_mode, acs_table, column_name"
                    " FROM dovek_indexes ORDER BY number");
  if (!indexes.ok()) {
    findings->Add("definition", "definition: the table of indexes cannot be read");
    return;
  }
  while (sqlite3_step(indexes.get()) == SQLITE_ROW) {
    StoredIndex index;
    index.number = sqlite3_column_int(indexes.get(), 0);
    const std::string name = "index " + std::to_string(index.number);
    index.spec.duplicates_allowed = sqlite3_column_int(indexes.get(), 1) != 0;
    index.spec.modifiable = sqlite3_column_int(indexes.get(), 2) != 0;
    index.spec.acs_mode = sqlite3_column_int(indexes.get(), 3);
    // The length test protects the copy into the fixed table: a NULL or a blob of another size is
    // reported and not copied. The index still goes on to the later checks.
    if (sqlite3_column_bytes(indexes.get(), 4) == 256) {
      std::memcpy(index.spec.acs_table.data(), sqlite3_column_blob(indexes.get(), 4), 256);
    } else {
      findings->Add("definition", "definition: " + name + " has no 256-byte collating table");
    }
    const char* column = reinterpret_cast<const char*>(sqlite3_column_text(indexes.get(), 5));
    index.column = column == nullptr ? "" : column;
    // An index given up here, or refused by ValidateIndex below, does not enter
    // definition->indexes. Its records are not checked against it, and its key column, if present,
    // is reported by CheckColumns as belonging to no index.
    if (!LoadSegments(db, &index)) {
      findings->Add("definition", "definition: the segments of " + name + " cannot be read");
      continue;
    }
    // Validation needs the record length, so LoadDefinitionValues has to run before this function.
    const int32_t valid =
        ValidateIndex(index.spec, static_cast<int32_t>(definition->fixed_record_length));
    if (valid != 0) {
      findings->Add("definition", "definition: " + name + " is not valid for the record length (" +
                                      std::to_string(valid) + ")");
      continue;
    }
    // A number out of range is reported, but the index is kept so that its keys are still compared
    // with the records.
    if (index.number < 0 || index.number > DOVEK_INDEX_MAXIMUM) {
      findings->Add("definition", "definition: index number " + name + " is out of range");
    }
    definition->indexes.push_back(std::move(index));
  }
}

// Every index has its column and an SQLite index over it; every key column belongs to an index.
void CheckColumns(sqlite3* db, StoredDefinition* definition, Findings* findings) {
  // Starts as every column of dovek_records except the position and the data. Each index takes its
  // own column out, and what is left at the end has no owner.
  std::set<std::string> key_columns;
  {
    Statement columns(db, "PRAGMA table_info(dovek_records)");
    while (columns.ok() && sqlite3_step(columns.get()) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1));
      std::string column = name == nullptr ? "" : name;
      if (column != "cursor_position" && column != "data") key_columns.insert(column);
    }
  }
  std::map<std::string, std::string> sqlite_index_of_column;
  {
    Statement list(db, "PRAGMA index_list(dovek_records)");
    while (list.ok() && sqlite3_step(list.get()) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1));
      if (name == nullptr) continue;
      Statement info(db, "PRAGMA index_info(" + Quoted(name) + ")");
      std::vector<std::string> indexed;
      while (info.ok() && sqlite3_step(info.get()) == SQLITE_ROW) {
        const char* column = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2));
        indexed.push_back(column == nullptr ? "" : column);
      }
      // Only the leading column counts, since an SQLite index is ordered by it first. Column names
      // come in index order; a missing name, as for an expression, is kept as an empty string so
      // that a later column does not move to the front.
      if (!indexed.empty()) sqlite_index_of_column[indexed.front()] = name;
    }
  }
  for (StoredIndex& index : definition->indexes) {
    const std::string name = "index " + std::to_string(index.number);
    // erase returns 0 both for a column that does not exist and for one an earlier index already
    // took, so two indexes naming the same column yield a finding for the second.
    if (key_columns.erase(index.column) == 0) {
      findings->Add("definition",
                    "definition: " + name + " has no key column '" + index.column + "'");
      // Clearing the name keeps the column out of the SELECT in CheckRecords, which would
      // otherwise fail to prepare and end the whole record scan.
      index.column.clear();
      continue;
    }
    auto found = sqlite_index_of_column.find(index.column);
    if (found == sqlite_index_of_column.end()) {
      findings->Add("definition", "definition: " + name + " has no SQLite index on its column");
    } else {
      index.sqlite_index = found->second;
    }
  }
  for (const std::string& column : key_columns) {
    findings->Add("definition", "definition: key column '" + column + "' belongs to no index");
  }
}

// One record against the definition; keys are recomputed from its bytes.
void CheckRecord(int64_t position, const std::string& data, sqlite3_stmt* row,
                 StoredDefinition* definition, Findings* findings) {
  const std::string where = "record " + std::to_string(position);
  // With a fixed length of 100, a record of 99 bytes fails in every mode, while one of 120 fails
  // only in mode 0. A failing record returns before its keys are looked at and adds nothing to
  // non_null_records, so a length finding can bring a count finding with it.
  if (static_cast<int64_t>(data.size()) < definition->fixed_record_length ||
      (definition->variable_length_records_mode == 0 &&
       static_cast<int64_t>(data.size()) != definition->fixed_record_length)) {
    findings->Add("length", where + ": length " + std::to_string(data.size()) +
                                " does not fit the fixed record length");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // Columns 0 and 1 of the row are the position and the data. Key columns follow in the order of
  // definition->indexes, leaving out those with an empty name; this loop and the SELECT built in
  // CheckRecords must skip the same ones.
  int column = 2;
  for (StoredIndex& index : definition->indexes) {
    if (index.column.empty()) continue;
    const std::string what = where + ", index " + std::to_string(index.number);
    std::string raw, expected;
    const bool stored_null = sqlite3_column_type(row, column) == SQLITE_NULL;
    // The column number advances here, ahead of every continue below, so that the next index reads
    // its own column. The type is taken first because the bytes of NULL and of an empty blob look
    // alike.
    const std::string stored = ColumnBytes(row, column++);
    if (RawKeyFromRecord(index.spec, bytes, data.size(), &raw) != 0) {
      findings->Add("key", what + ": the key lies outside the record");
      continue;
    }
    const bool null_key = IsNullKey(index.spec, reinterpret_cast<const uint8_t*>(raw.data()));
    // A null key must be stored as SQL NULL. Such a record is not counted, which matches the IS
    // NOT NULL count made later through the SQLite index.
    if (null_key) {
      if (!stored_null) findings->Add("key", what + ": a null key is in the index");
      continue;
    }
    IndexColumnValue(index.spec, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(),
                     &expected);
    // In the older layout the column holds the encoded key and the raw key in one value, so the
    // raw bytes are joined on before comparing.
    if (definition->raw_key_after_encoding) expected += raw;
    if (stored_null || stored != expected) {
      findings->Add("key", what + ": key column " + (stored_null ? "NULL" : Hex(stored)) +
                               " differs from the record's key " + Hex(expected));
      continue;
    }
    // std::string compares bytes as unsigned, the order SQLite uses for blobs. Equal neighbours
    // are allowed: 01, 03, 03 keeps the flag, a following 02 clears it, and nothing sets it again.
    if (index.non_null_records > 0 && stored < index.last_key) index.keys_in_cursor_order = false;
    index.last_key = stored;
    ++index.non_null_records;
    if (!index.spec.duplicates_allowed) {
      std::string encoded;
      // The set takes the encoded key and not the stored column: in the older layout two keys with
      // equal encodings but different raw bytes would otherwise pass as distinct. It keeps one
      // entry per distinct key, so memory grows with the file.
      EncodeKey(index.spec, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &encoded);
      if (!index.keys.insert(encoded).second) {
        findings->Add("duplicate", what + ": duplicate key " + Hex(raw) +
                                       " in an index that forbids duplicates");
      }
    }
  }
}

void CheckRecords(sqlite3* db, StoredDefinition* definition, Findings* findings) {
  std::string sql = "SELECT cursor_position, data";
  for (const StoredIndex& index : definition->indexes) {
    if (!index.column.empty()) sql += ", " + Quoted(index.column);
  }
  // NOT INDEXED makes SQLite read the table itself, so the records do not come from the indexes
  // they are compared with. The order matters too: last_position and keys_in_cursor_order rely on
  // rising positions.
  sql += " FROM dovek_records NOT INDEXED ORDER BY cursor_position";
  Statement records(db, sql);
  if (!records.ok()) {
    findings->Add("storage", "records: cannot be read (" +
                                 std::string(sqlite3_errstr(records.prepare_result())) + ")");
    return;
  }
  int64_t count = 0, last_position = 0;
  int rc;
  while ((rc = sqlite3_step(records.get())) == SQLITE_ROW) {
    ++count;
    last_position = sqlite3_column_int64(records.get(), 0);
    // NULL data is accepted here and treated as zero bytes, which the length check then judges.
    // The type is read before ColumnBytes, which may convert the value.
    if (sqlite3_column_type(records.get(), 1) != SQLITE_BLOB &&
        sqlite3_column_type(records.get(), 1) != SQLITE_NULL) {
      findings->Add("length", "record " + std::to_string(last_position) + ": data is not bytes");
    }
    CheckRecord(last_position, ColumnBytes(records.get(), 1), records.get(), definition, findings);
  }
  if (rc != SQLITE_DONE) {
    findings->Add("storage", std::string("records: scan failed: ") + sqlite3_errstr(rc));
    // After a broken scan the counts cover only part of the records, so comparing them with the
    // indexes would report differences that mean nothing.
    return;
  }
  definition->record_count = count;
  // Cursor positions only grow: the sequence must be at or past the largest position in use.
  Statement sequence(db, "SELECT seq FROM sqlite_sequence WHERE name = 'dovek_records'");
  // Rows came in position order, so last_position is the largest. With a largest position of 7, a
  // sequence of 5 is a finding, while 9 is fine, as after the last records were deleted.
  if (count > 0 && sequence.ok() && sqlite3_step(sequence.get()) == SQLITE_ROW &&
      sqlite3_column_int64(sequence.get(), 0) < last_position) {
    findings->Add("count", "records: the cursor position sequence is behind the records");
  }
  // Counting through each SQLite index must find exactly the records with a key.
  for (const StoredIndex& index : definition->indexes) {
    // Empty when the key column or its SQLite index is missing; CheckColumns has already reported
    // either case.
    if (index.sqlite_index.empty()) continue;
    // INDEXED BY makes the statement fail to prepare rather than fall back to another index or a
    // table scan, so the count truly comes from this index. Of 10 records with 2 null keys, it
    // must find 8.
    Statement counted(db, "SELECT COUNT(*) FROM dovek_records INDEXED BY " +
                              Quoted(index.sqlite_index) + " WHERE " + Quoted(index.column) +
                              " IS NOT NULL");
    if (!counted.ok() || sqlite3_step(counted.get()) != SQLITE_ROW) {
      findings->Add("count", "index " + std::to_string(index.number) + ": cannot be counted");
    } else if (sqlite3_column_int64(counted.get(), 0) != index.non_null_records) {
      findings->Add("count", "index " + std::to_string(index.number) + ": holds " +
                                 std::to_string(sqlite3_column_int64(counted.get(), 0)) +
                                 " records, the records have " +
                                 std::to_string(index.non_null_records) + " keys");
    }
  }
}

// Every promise of dovek_index_order that an index lists its records in cursor-position order
// must hold, or a forward walk would deliver them out of key order.
void CheckIndexOrder(sqlite3* db, const StoredDefinition& definition, Findings* findings) {
  // Must run after CheckRecords, which gathers keys_in_cursor_order. Only a broken promise is a
  // finding: keys that follow the positions without a promise are no fault.
  Statement exists(db,
                   "SELECT 1 FROM sqlite_schema WHERE type = 'table'"
                   " AND name = 'dovek_index_order'");
  if (!exists.ok() || sqlite3_step(exists.get()) != SQLITE_ROW) return;  // storage version 100
  Statement promises(db, "SELECT index_number FROM dovek_index_order WHERE in_cursor_order <> 0");
  while (promises.ok() && sqlite3_step(promises.get()) == SQLITE_ROW) {
    const int32_t number = sqlite3_column_int(promises.get(), 0);
    // Looked up by number because LoadIndexes leaves out indexes it cannot use, so a place in the
    // vector does not tell the number. An index left out there is reported here as not existing.
    const auto index = std::find_if(definition.indexes.begin(), definition.indexes.end(),
                                    [number](const StoredIndex& i) { return i.number == number; });
    const std::string name = "index " + std::to_string(number);
    if (index == definition.indexes.end()) {
      findings->Add("order", "order: " + name + " does not exist but has an order promise");
    } else if (!index->column.empty() && !index->keys_in_cursor_order) {
      findings->Add("order",
                    "order: " + name + " is said to follow cursor positions but its keys do not");
    }
  }
}

}  // namespace

int32_t CheckFileIntegrity(const std::string& path, std::string* report) {
  std::string ignored;
  // A caller may pass null to get the status alone; the code below can then write the report
  // without testing the pointer each time.
  if (report == nullptr) report = &ignored;
  report->clear();
  int32_t status = CheckHeader(path);
  if (status != 0) {
    *report = "not checked: the file is missing, unreadable or not an engine file\n";
    return status;
  }
  // Declared before every statement of the checks, so the connection is closed only after they
  // have been finalized.
  ReadOnlyDatabase database;
  int rc = database.Open(path);
  if (rc != SQLITE_OK) {
    *report = std::string("not checked: ") + sqlite3_errstr(rc) + "\n";
    status = StatusFromSqlite(rc);
    // An open that failed must not return 0, which here means a checked file without findings, so
    // an error that maps to 0 becomes an I/O error.
    return status == 0 ? DOVEK_STATUS_CODE_IO_ERROR : status;
  }
  Findings findings;
  CheckStorage(database.get(), &findings);
  StoredDefinition definition;
  {
    Statement version(database.get(), "PRAGMA user_version");
    // Set before the record scan, which depends on it to build the expected key columns. If the
    // version cannot be read it stays false and the columns are expected to hold the encoded key
    // alone.
    definition.raw_key_after_encoding =
        version.ok() && sqlite3_step(version.get()) == SQLITE_ROW &&
        sqlite3_column_int(version.get(), 0) < kFirstVersionWithEncodedKeysAlone;
  }
  LoadDefinitionValues(database.get(), &definition, &findings);
  LoadIndexes(database.get(), &definition, &findings);
  CheckColumns(database.get(), &definition, &findings);
  // Without a positive length no record can be judged. LoadDefinitionValues has then already added
  // a finding, so skipping the scan cannot end in an "ok" report.
  if (definition.fixed_record_length > 0) {
    CheckRecords(database.get(), &definition, &findings);
    CheckIndexOrder(database.get(), definition, &findings);
  }
  if (findings.empty()) {
    *report = "ok: " + std::to_string(definition.record_count) + " records, " +
              std::to_string(definition.indexes.size()) + " indexes\n";
    return 0;
  }
  *report = findings.Text();
  // One finding of any kind is enough for this status; the report tells which kind it was.
  return DOVEK_STATUS_CODE_FILE_DAMAGED;
}

}  // namespace dovek::engine
