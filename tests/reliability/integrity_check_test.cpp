// The engine's integrity check: it passes on files the engine wrote, and each kind of damage
// that the other tests rely on it to find (a key column that disagrees with its record, a
// duplicate in a unique index, a record shorter than the definition, a missing index, pages
// that do not hold together) is found and named, without the check changing the file.
#include "integrity_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "dovek.h"
#include "key_encoding.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";

class IntegrityCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeFile(); }

  // A record file of 20 records, made afresh (the one before, if any, is removed).
  void MakeFile() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((Path() + suffix).c_str());
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    int32_t status = CreateRecordFile(client.get(), kRecordFile);
    ASSERT_EQ(status, 0);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    for (int64_t key = 1; key <= 20; ++key) {
      std::string record = MakeRecord(key, 1, static_cast<int32_t>(key * 10));
      ASSERT_EQ(DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size())), 0);
    }
    ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);
  }

  std::string Path() const { return directory_.File(kRecordFile); }

  // Runs SQL straight on the file, as damage from outside the engine would come, with {key0}
  // and {key1} replaced by the key columns of indexes 0 and 1, and {sqlite_index0} by the
  // SQLite index over the first.
  void Tamper(std::string sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    for (int index = 0; index < 2; ++index) {
      const std::string column = ColumnOf(db, index);
      Replace("{key" + std::to_string(index) + "}", column, &sql);
      Replace("{sqlite_index" + std::to_string(index) + "}", SqliteIndexOver(db, column), &sql);
    }
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error == nullptr ? "" : error);
    sqlite3_free(error);
    sqlite3_close(db);
  }

  static void Replace(const std::string& placeholder, const std::string& value, std::string* sql) {
    for (size_t at; (at = sql->find(placeholder)) != std::string::npos;) {
      sql->replace(at, placeholder.size(), value);
    }
  }

  static std::string SqliteIndexOver(sqlite3* db, const std::string& column) {
    sqlite3_stmt* statement = nullptr;
    std::string name;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND"
                       " tbl_name = 'dovek_records' AND sql LIKE '%(' || ? || ')%'",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, column.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return name;
  }

  static std::string ColumnOf(sqlite3* db, int index) {
    sqlite3_stmt* statement = nullptr;
    std::string column;
    sqlite3_prepare_v2(db, "SELECT column_name FROM dovek_indexes WHERE number = ?", -1, &statement,
                       nullptr);
    sqlite3_bind_int(statement, 1, index);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return column;
  }

  TempDirectory directory_;
};

TEST_F(IntegrityCheckTest, PassesOnFilesTheEngineWroteAndLeavesThemAlone) {
  std::string before, after, report;
  ASSERT_TRUE(ReadFileBytes(Path(), &before));
  EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), 0) << report;
  EXPECT_EQ(report, "ok: 20 records, 2 indexes\n");
  ASSERT_TRUE(ReadFileBytes(Path(), &after));
  EXPECT_EQ(before, after);

  DovekClient client;
  ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
  ASSERT_EQ(client.CollectionCreate("documents.dvk"), 0);
  DovekCollection collection;
  ASSERT_EQ(client.CollectionOpen(&collection, "documents.dvk"), 0);
  ASSERT_GE(collection.DocumentCreate("{\"a\":1}", "xy", 2), 0);
  ASSERT_EQ(client.CollectionClose(&collection), 0);
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("documents.dvk"), &report), 0) << report;
}

TEST_F(IntegrityCheckTest, FindsEachKindOfDamage) {
  struct Case {
    const char* damage;
    const char* sql;
    const char* finding;  // a part of the report line that names it
  };
  const Case cases[] = {
      {"key column changed behind the record's back",
       "UPDATE dovek_records SET {key1} = X'00' WHERE cursor_position = 3", "index 1"},
      {"record bytes changed behind the key column's back",
       "UPDATE dovek_records SET data = X'77' || substr(data, 2) WHERE cursor_position = 4",
       "differs from the record's key"},
      {"key column of a record emptied",
       "UPDATE dovek_records SET {key0} = NULL WHERE cursor_position = 5", "NULL"},
      {"duplicate in the unique index",
       // SQLite may enforce the rule itself; damage from outside does not ask it.
       "DROP INDEX \"{sqlite_index0}\"; CREATE INDEX forged ON dovek_records({key0});"
       "INSERT INTO dovek_records(data, {key0}, {key1}) SELECT data, {key0}, {key1}"
       " FROM dovek_records WHERE cursor_position = 6",
       "duplicate key"},
      {"record shorter than its fixed part",
       "UPDATE dovek_records SET data = X'0102' WHERE cursor_position = 7", "length 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    MakeFile();
    if (IsSkipped() || HasFatalFailure()) return;
    Tamper(c.sql);
    std::string report;
    EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), DOVEK_STATUS_CODE_FILE_DAMAGED);
    EXPECT_NE(report.find(c.finding), std::string::npos) << report;
  }
}

TEST_F(IntegrityCheckTest, FindsAMissingIndexAndBrokenPages) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // The SQLite indexes over the key columns, whatever the engine named them.
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND"
                       " tbl_name = 'dovek_records' AND sql IS NOT NULL",
                       -1, &statement, nullptr);
    std::string drops;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      drops += std::string("DROP INDEX \"") +
               reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) + "\";";
    }
    sqlite3_finalize(statement);
    ASSERT_FALSE(drops.empty());
    EXPECT_EQ(sqlite3_exec(db, drops.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_NE(report.find("no SQLite index"), std::string::npos) << report;

  // Garbage over the second half of the file breaks pages that SQLite's own check reads.
  MakeFile();
  if (IsSkipped() || HasFatalFailure()) return;
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path(), &bytes));
  ASSERT_GT(bytes.size(), 8192u);
  for (size_t at = 4096; at < bytes.size(); ++at) bytes[at] = static_cast<char>(at * 131);
  ASSERT_TRUE(WriteFileBytes(Path(), bytes));
  EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_NE(report.find("storage"), std::string::npos) << report;
}

TEST_F(IntegrityCheckTest, RefusesWhatIsNoEngineFile) {
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("missing.dvk"), &report),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.path(), &report),
            DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
  ASSERT_TRUE(
      WriteFileBytes(directory_.File("text.txt"), "just some text, long enough to be a header"));
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("text.txt"), &report),
            DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(directory_.File("plain.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("plain.db"), &report),
            DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
}

// Two keys that differ only in case are duplicates in a case-insensitive index, though their
// column values differ (each holds its own raw key): the check must compare the encoded keys.
TEST_F(IntegrityCheckTest, FindsDuplicatesThatOnlyTheCollatingSequenceMakes) {
  EngineClient client(directory_.path());
  dovek_file_attributes file = nullptr;
  dovek_index_attributes index = nullptr;
  dovek_key_segment segment = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&file), 0);
  ASSERT_EQ(DovekIndexAttributesAllocate(&index), 0);
  ASSERT_EQ(DovekKeySegmentAllocate(&segment), 0);
  ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(file, 8), 0);
  ASSERT_EQ(DovekKeySegmentSetField(segment, 0, 8, DOVEK_DATA_TYPE_STRING), 0);
  ASSERT_EQ(DovekIndexAttributesAddKeySegment(index, segment), 0);
  ASSERT_EQ(DovekIndexAttributesSetACSMode(index, DOVEK_ACS_MODE_CASE_INSENSITIVE), 0);
  ASSERT_EQ(DovekClientFileCreate(client.get(), file, index, "names.dvk", 1, 0), 0);
  DovekKeySegmentFree(segment);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(file);
  dovek_file handle = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client.get(), &handle, "names.dvk", nullptr, 0, 0), 0);
  char lower[] = "abcdefgh";
  char upper[] = "ABCDEFGH";
  ASSERT_EQ(DovekFileRecordCreate(handle, lower, 8), 0);
  EXPECT_EQ(DovekFileRecordCreate(handle, upper, 8), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  ASSERT_EQ(DovekClientFileClose(client.get(), handle), 0);
  std::string report;
  ASSERT_EQ(engine::CheckFileIntegrity(directory_.File("names.dvk"), &report), 0) << report;

  // The refused record, written from outside with the key column the engine would give it.
  engine::IndexSpec spec;
  spec.segments.push_back({0, 8, DOVEK_DATA_TYPE_STRING, false, 0, 0});
  spec.acs_mode = DOVEK_ACS_MODE_CASE_INSENSITIVE;
  ASSERT_EQ(
      engine::AcsTableFor(DOVEK_ACS_MODE_CASE_INSENSITIVE, nullptr, 0, nullptr, &spec.acs_table),
      0);
  std::string column;
  ASSERT_EQ(engine::IndexColumnValue(spec, reinterpret_cast<const uint8_t*>(upper), 8, &column), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(directory_.File("names.dvk").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  const std::string key_column = ColumnOf(db, 0);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(
                db, ("INSERT INTO dovek_records(data, " + key_column + ") VALUES (?, ?)").c_str(),
                -1, &insert, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(insert, 1, upper, 8, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert, 2, column.data(), static_cast<int>(column.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("names.dvk"), &report),
            DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_NE(report.find("duplicate key"), std::string::npos) << report;
}

// The check runs beside a client that is writing: it sees only what is committed, and it
// neither waits for the writer nor disturbs it.
TEST_F(IntegrityCheckTest, RunsBesideAWriterAndSeesOnlyCommittedRecords) {
  EngineClient client(directory_.path());
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
  ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  for (int64_t key = 100; key < 400; ++key) {
    std::string record = MakeRecord(key, 3, 500);
    ASSERT_EQ(DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size())), 0);
  }
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), 0) << report;
  EXPECT_EQ(report, "ok: 20 records, 2 indexes\n");
  ASSERT_EQ(DovekClientTransactionEnd(client.get()), 0);
  EXPECT_EQ(engine::CheckFileIntegrity(Path(), &report), 0) << report;
  EXPECT_EQ(report, "ok: 320 records, 2 indexes\n");
  std::map<int64_t, std::string> records;
  EXPECT_EQ(ReadAllRecords(file, &records), 0);
  EXPECT_EQ(records.size(), 320u);
  ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);
}

}  // namespace
}  // namespace dovek::test
