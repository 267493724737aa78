// Damaged files: engine files cut short or overwritten with garbage, and files that are no engine
// files at all, are opened and used through the flat interface and the collection layer. Every
// call answers with a status and nothing crashes; reads leave the file's bytes as they were, and
// a write that fails leaves them as they were too.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dovek.h"
#include "integrity_check.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";
constexpr char kCollectionFile[] = "documents.dvk";
// SetUp stores keys 1 to 150, so key 151 (`kRecordCount + 1`) is free for the tests that try to
// write a new record.
constexpr int64_t kRecordCount = 150;

// One way to spoil a file. `apply` takes the whole file's bytes and returns the spoiled copy, so
// the cases don't build on one another, and `name` goes into the failure trace.
struct Damage {
  const char* name;
  // Whether the damage always breaks what SQLite's or the engine's check reads (garbage inside
  // a record's own bytes, say, is invisible to both).
  bool detectable;
  std::function<std::string(const std::string&)> apply;
};

// Keeps one byte of each value drawn from `Random`. The seed selects the sequence, so each damage
// case passes its own.
std::string Garbage(size_t length, uint64_t seed) {
  Random random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.Next());
  return bytes;
}

// Works on its own copy and keeps the length: the range is clamped to the end of the bytes and
// replaced by equally many. With 100 bytes, `at` 90 and `length` 50, only the last 10 change; an
// `at` at or past the end changes nothing.
std::string Overwrite(std::string bytes, size_t at, size_t length, uint64_t seed) {
  if (at >= bytes.size()) return bytes;
  length = std::min(length, bytes.size() - at);
  bytes.replace(at, length, Garbage(length, seed));
  return bytes;
}

// The table is built on the first call and shared by the tests that loop over it. Offsets follow
// SQLite's layout: a 100-byte header opens the first page, so overwriting 3996 bytes from offset
// 100 stops exactly at 4096, where the second page begins.
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"empty", true, [](const std::string&) { return std::string(); }},
      {"cut inside the header", true, [](const std::string& b) { return b.substr(0, 50); }},
      {"cut after the header", true, [](const std::string& b) { return b.substr(0, 100); }},
      {"cut after the first page", true, [](const std::string& b) { return b.substr(0, 4096); }},
      {"cut in half", true, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"cut by one byte", false, [](const std::string& b) { return b.substr(0, b.size() - 1); }},
      {"garbage over the header", true,
       [](const std::string& b) { return Overwrite(b, 0, 100, 1); }},
      {"garbage over the schema page", true,
       [](const std::string& b) { return Overwrite(b, 100, 3996, 2); }},
      {"garbage over the second page", false,
       [](const std::string& b) { return Overwrite(b, 4096, 4096, 3); }},
      {"garbage over the last page", false,
       [](const std::string& b) { return Overwrite(b, b.size() - 4096, 4096, 4); }},
      {"a byte flipped every 997 bytes", false,
       [](const std::string& b) {
         std::string d = b;
         // Inverting all eight bits guarantees that each chosen byte really changes. The step does
         // not divide 4096, so the hits drift through the pages: 997, 1994, 2991 and 3988 in the
         // first, then 4985, which is offset 889 of the second. The 100-byte header stays intact.
         for (size_t at = 997; at < d.size(); at += 997) d[at] = static_cast<char>(~d[at]);
         return d;
       }},
      {"garbage of the same length", true,
       [](const std::string& b) { return Garbage(b.size(), 5); }},
      {"zeros of the same length", true,
       [](const std::string& b) { return std::string(b.size(), '\0'); }},
      {"a text file", true,
       [](const std::string&) { return std::string("name,value\nalpha,1\n"); }},
  };
  return damages;
}

// Every flat-interface operation a reader would try on an open file; all must answer.
void ProbeRecords(dovek_file file) {
  std::map<int64_t, std::string> records;
  ReadAllRecords(file, &records);
  // Room for the longest record allowed, so a buffer that is too small is not what ends a call
  // early.
  std::vector<char> buffer(DOVEK_MAXIMUM_RECORD_LENGTH);
  const int32_t size = static_cast<int32_t>(buffer.size());
  DovekFileRecordRetrieveLast(file, DOVEK_INDEX_1, buffer.data(), size, 0);
  // Steps back from the position the previous call tried to set. If that call failed, these still
  // run, which also exercises moving without a good position.
  for (int i = 0; i < 5; ++i) DovekFileRecordRetrievePrevious(file, buffer.data(), size, 0);
  DovekFileRecordRetrieveFirst(file, DOVEK_INDEX_NONE, buffer.data(), size, 0);
  DovekFileRecordRetrieveChunk(file, 10, 100, buffer.data(), size, 0);
  DovekFileRecordRetrieveByPercentage(file, DOVEK_INDEX_0, 5000, buffer.data(), size, 0);
  DovekFileRecordRetrieveByCursorPosition(file, DOVEK_INDEX_0, 3, buffer.data(), size, 0);
  DovekFileKeyRetrieveFirst(file, DOVEK_INDEX_1, buffer.data(), size);
  DovekFileKeyRetrieveNext(file, buffer.data(), size);
  // Key 42 exists in the undamaged file. The length 8 passed with it is the size of this
  // `int64_t`.
  int64_t key = 42;
  DovekFileRecordRetrieve(file, DOVEK_COMPARISON_GREATER_OR_EQUAL, DOVEK_INDEX_0, &key, 8,
                          buffer.data(), size, 0);
  DovekFileGetPercentage(file, DOVEK_INDEX_0, &key, 8, 0);
  dovek_file_information information = nullptr;
  // Allocation is the one result that matters here: the calls inside need a real handle, and it is
  // freed in the same branch.
  if (DovekFileInformationAllocate(&information) == 0) {
    DovekFileGetInformation(file, information);
    DovekFileInformationGetRecordCount(information);
    DovekFileInformationFree(information);
  }
}

class DamagedFileTest : public ::testing::Test {
 protected:
  // Builds one whole record file and one whole collection, then keeps their bytes in memory. Tests
  // spoil copies of those bytes, so each case starts from the same good state whatever an earlier
  // case did to the file on disk.
  void SetUp() override {
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    int32_t status = CreateRecordFile(client.get(), kRecordFile);
    ASSERT_EQ(status, 0);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
    for (int64_t key = 1; key <= kRecordCount; ++key) {
      // The length argument varies from record to record: key 1 gives 97, key 15 gives 1455, and
      // key 16 wraps round to 52 (1552 - 1500).
      std::string record = MakeRecord(key, 1, static_cast<int32_t>((key * 97) % 1500));
      ASSERT_EQ(DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size())), 0);
    }
    ASSERT_EQ(DovekClientTransactionEnd(client.get()), 0);
    ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);

    DovekClient library_client;
    ASSERT_EQ(library_client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(library_client.CollectionCreate(kCollectionFile), 0);
    DovekCollection collection;
    ASSERT_EQ(library_client.CollectionOpen(&collection, kCollectionFile), 0);
    for (int i = 0; i < 60; ++i) {
      // The string grows by 20 characters per document, from empty at 0 to 1180 characters at 59.
      std::string json =
          "{\"n\":" + std::to_string(i) + ",\"s\":\"" + std::string(i * 20, 'q') + "\"}";
      // A result of zero or more means success here, unlike the status calls around it, where only
      // 0 does.
      ASSERT_GE(collection.DocumentCreate(json.c_str(), "bin", 3), 0);
    }
    ASSERT_EQ(library_client.CollectionClose(&collection), 0);
    // Both files must be closed before this point, or the bytes read could lack changes still held
    // in a log.
    ASSERT_TRUE(ReadFileBytes(directory_.File(kRecordFile), &record_file_));
    ASSERT_TRUE(ReadFileBytes(directory_.File(kCollectionFile), &collection_file_));
    // The files must be whole on their own (no log beside them) for the damage to mean anything.
    struct stat info;
    ASSERT_NE(stat((directory_.File(kRecordFile) + "-wal").c_str(), &info), 0);
    // More than four 4096-byte pages, so the second page and the last page are different places,
    // and cutting the file in half still leaves at least two full pages.
    ASSERT_GT(record_file_.size(), 16384u);
  }

  // Puts `bytes` in place of the named file, with no log or shared-memory file beside it.
  void Place(const std::string& name, const std::string& bytes) {
    // SQLite looks for these files by name when it opens the database. A log left by an earlier
    // case could otherwise be applied to the new bytes.
    for (const char* suffix : {"-wal", "-shm"}) std::remove(directory_.File(name + suffix).c_str());
    // A failed assertion leaves only this helper; the calling test carries on, though it is marked
    // as failed.
    ASSERT_TRUE(WriteFileBytes(directory_.File(name), bytes));
  }

  // The read's result is not checked, so a name that can't be read is no failure in itself. That
  // lets the directory in the last-but-one test go through the same before-and-after comparison as
  // real files.
  std::string Bytes(const std::string& name) {
    std::string bytes;
    ReadFileBytes(directory_.File(name), &bytes);
    return bytes;
  }

  TempDirectory directory_;
  std::string record_file_;
  std::string collection_file_;
};

TEST_F(DamagedFileTest, RecordFileReadsAnswerWithStatusesAndChangeNothing) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = damage.apply(record_file_);
    Place(kRecordFile, damaged);
    {
      // The enclosing block destroys the client before the bytes are compared, so anything done on
      // shutdown is covered by the comparison too.
      EngineClient client(directory_.path());
      ASSERT_EQ(client.status(), 0);
      dovek_file file = nullptr;
      int32_t opened = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr,
                                           DOVEK_OPEN_MODE_NORMAL, DOVEK_LOCATION_MODE_DEFAULT);
      if (opened == 0) {
        ProbeRecords(file);
        DovekClientFileClose(client.get(), file);
      } else {
        EXPECT_EQ(file, nullptr) << "a failed open handed out a handle";
        EXPECT_TRUE(IsKnownStatus(opened)) << opened;
      }
    }
    // Compared with `==` inside `EXPECT_TRUE`, because `EXPECT_EQ` would print both binary files
    // on a mismatch.
    EXPECT_TRUE(Bytes(kRecordFile) == damaged) << "reading the damaged file changed it";
    // The engine's check must never call a damaged file whole.
    if (damage.detectable) {
      std::string report;
      EXPECT_NE(engine::CheckFileIntegrity(directory_.File(kRecordFile), &report), 0);
    }
  }
}

TEST_F(DamagedFileTest, RecordFileWritesThatFailChangeNothing) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    Place(kRecordFile, damage.apply(record_file_));
    const std::string before = Bytes(kRecordFile);
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    dovek_file file = nullptr;
    // Nothing can be written to a file that won't open, so the case ends here.
    if (DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0) != 0) continue;
    std::string record = MakeRecord(kRecordCount + 1, 2, 300);
    int32_t created =
        DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
    // `updated` carries the search's status when key 7 can't be found, so a failed search counts
    // as a failed update below.
    int32_t updated = FindRecord(file, 7);
    if (updated == 0) {
      std::string update = MakeRecord(7, 2, 10);
      updated = DovekFileRecordUpdate(file, update.data(), static_cast<int32_t>(update.size()));
    }
    DovekClientFileClose(client.get(), file);
    // The bytes must match only when both writes failed. One accepted write may change the file
    // rightfully, and the two can't be told apart afterwards.
    if (created != 0 && updated != 0) {
      EXPECT_TRUE(Bytes(kRecordFile) == before) << "failed writes changed the damaged file";
    }
    // The file is opened afresh, so the new record has to come from what was stored and not from
    // the state of the closed handle.
    if (created == 0) {
      // A write the engine accepted must be there to read.
      ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
      EXPECT_EQ(FindRecord(file, kRecordCount + 1), 0);
      DovekClientFileClose(client.get(), file);
    }
  }
}

TEST_F(DamagedFileTest, CollectionOperationsAnswerWithStatusesAndReadsChangeNothing) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = damage.apply(collection_file_);
    Place(kCollectionFile, damaged);
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    DovekCollection collection;
    if (client.CollectionOpen(&collection, kCollectionFile) != 0) {
      EXPECT_TRUE(Bytes(kCollectionFile) == damaged);
      continue;
    }
    // In the whole collection this matches 50 of the 60 documents, `n` from 10 to 59, so the query
    // has to go through much of the file.
    DovekDocumentSet set;
    EXPECT_TRUE(IsKnownStatus(collection.Query(&set, "{\"n\":{\"$gte\":10}}")));
    char binary[16];
    for (int64_t id = 1; id <= 5; ++id) collection.DocumentRetrieve(id, binary, sizeof binary);
    // Checked before the writes below, while the collection is still open, so a difference here
    // can only come from opening or reading.
    EXPECT_TRUE(Bytes(kCollectionFile) == damaged) << "reading the damaged file changed it";
    int64_t created = collection.DocumentCreate("{\"new\":true}", nullptr, 0);
    Dovek::StatusCode updated = collection.DocumentUpdate(2, "{\"n\":2}", nullptr, 0);
    client.CollectionClose(&collection);
    // The two calls report failure differently: a negative number from the create, any nonzero
    // status from the update.
    if (created < 0 && updated != 0) {
      EXPECT_TRUE(Bytes(kCollectionFile) == damaged) << "failed writes changed the damaged file";
    }
  }
}

// Runs SQL on the file at `path` from outside the engine; {key0} and {key1} name the key
// columns of indexes 0 and 1.
void Forge(const std::string& path, std::string sql) {
  sqlite3* db = nullptr;
  // Without the create flag, a wrong path fails here instead of producing a new empty database.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  for (int index = 0; index < 2; ++index) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT column_name FROM dovek_indexes WHERE number = ?", -1, &statement,
                       nullptr);
    sqlite3_bind_int(statement, 1, index);
    // If no row is found, this name goes into the SQL, which then fails in `sqlite3_exec` and is
    // reported with its text.
    std::string column = "missing_column";
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // Copied into the string now, because finalizing the statement releases the text SQLite
      // returned.
      column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    const std::string placeholder = "{key" + std::to_string(index) + "}";
    for (size_t at; (at = sql.find(placeholder)) != std::string::npos;) {
      sql.replace(at, placeholder.size(), column);
    }
  }
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error == nullptr ? "" : error);
  // Freeing a null pointer does nothing, so this also suits the case without an error.
  sqlite3_free(error);
  sqlite3_close(db);
}

// Files with the engine's marks whose stored definition or rows were forged: a file that lies
// about itself must still get statuses, not reads past the end of a record.
TEST_F(DamagedFileTest, ForgedDefinitionsAndRowsAnswerWithStatuses) {
  struct Forgery {
    const char* name;
    const char* sql;
  };
  // Each entry starts from the whole file and is run by `Forge`, which allows several statements
  // separated by semicolons, as in the last one.
  const Forgery forgeries[] = {
      {"definition values gone", "DELETE FROM dovek_definition"},
      {"fixed length 0",
       "UPDATE dovek_definition SET value = 0 WHERE name = 'fixed_record_length'"},
      {"fixed length huge",
       "UPDATE dovek_definition SET value = 1000000000 WHERE name = 'fixed_record_length'"},
      {"fixed length as text",
       "UPDATE dovek_definition SET value = 'abc' WHERE name = 'fixed_record_length'"},
      {"segment beyond the record", "UPDATE dovek_segments SET field_offset = 100000"},
      {"segment of unknown type", "UPDATE dovek_segments SET data_type = 99"},
      {"segment of negative length", "UPDATE dovek_segments SET field_length = -8"},
      {"segments gone", "DELETE FROM dovek_segments"},
      {"index table gone", "DROP TABLE dovek_indexes"},
      {"records table gone", "DROP TABLE dovek_records"},
      {"index naming a missing column", "UPDATE dovek_indexes SET column_name = 'nothing'"},
      {"collating table cut short", "UPDATE dovek_indexes SET acs_table = X'00'"},
      {"record shorter than its fixed part",
       "UPDATE dovek_records SET data = X'01' WHERE cursor_position IN (2, 50)"},
      {"record empty", "UPDATE dovek_records SET data = X'' WHERE cursor_position = 3"},
      {"record as text", "UPDATE dovek_records SET data = 'text' WHERE cursor_position = 4"},
      {"key column of garbage",
       "UPDATE dovek_records SET {key1} = X'FF' WHERE cursor_position < 40"},
      {"key column as text", "UPDATE dovek_records SET {key0} = 'k' WHERE cursor_position = 5"},
      {"key columns empty",
       "UPDATE dovek_records SET {key0} = X'' WHERE cursor_position = 7;"
       "UPDATE dovek_records SET {key1} = NULL"},
  };
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.name);
    Place(kRecordFile, record_file_);
    Forge(directory_.File(kRecordFile), forgery.sql);
    // Taken after the forging, so the comparison below measures only what the engine did.
    const std::string forged = Bytes(kRecordFile);
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    dovek_file file = nullptr;
    int32_t opened = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
    if (opened != 0) {
      EXPECT_TRUE(IsKnownStatus(opened)) << opened;
    } else {
      ProbeRecords(file);
      DovekClientFileClose(client.get(), file);
      EXPECT_TRUE(Bytes(kRecordFile) == forged) << "reading the forged file changed it";
      // Reopened for the writes once the read-only comparison is done.
      ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
      std::string record = MakeRecord(kRecordCount + 1, 2, 300);
      EXPECT_TRUE(IsKnownStatus(
          DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()))));
      if (FindRecord(file, 9) == 0) {
        // Reuses the record made for key 151, which the create above just tried to store, so
        // record 9 is offered a key that isn't its own. Whether that is accepted is left open; the
        // status only has to be a known one. The delete then acts on the current record.
        EXPECT_TRUE(IsKnownStatus(
            DovekFileRecordUpdate(file, record.data(), static_cast<int32_t>(record.size()))));
        EXPECT_TRUE(IsKnownStatus(DovekFileRecordDelete(file)));
      }
      DovekClientFileClose(client.get(), file);
    }
    std::string report;
    // Stricter than the other damage test: the exact status is required for each forgery, whether
    // or not the file opened, and after any writes made above.
    EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kRecordFile), &report),
              DOVEK_STATUS_CODE_FILE_DAMAGED)
        << report;
  }
}

TEST_F(DamagedFileTest, FilesThatAreNoEngineFilesAreRefusedAndLeftAlone) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(directory_.File("plain.db").c_str(), &db), SQLITE_OK);
  // Has a table with one of the engine's names but none of its others, so a familiar table name
  // alone must not get the file accepted.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE dovek_records(x); INSERT INTO dovek_records VALUES (1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(WriteFileBytes(directory_.File("garbage.bin"), Garbage(20000, 9)));
  ASSERT_EQ(mkdir(directory_.File("folder.dvk").c_str(), 0700), 0);
  for (const char* name : {"plain.db", "garbage.bin", "folder.dvk"}) {
    SCOPED_TRACE(name);
    const std::string before = Bytes(name);
    EngineClient client(directory_.path());
    dovek_file file = nullptr;
    int32_t opened = DovekClientFileOpen(client.get(), &file, name, nullptr, 0, 0);
    EXPECT_NE(opened, 0);
    // Reached only when the expectation above has already failed; it releases the handle so the
    // remaining checks can run.
    if (opened == 0) DovekClientFileClose(client.get(), file);
    DovekClient library_client;
    ASSERT_EQ(library_client.SetCurrentDirectory(directory_.path().c_str()), 0);
    DovekCollection collection;
    EXPECT_NE(library_client.CollectionOpen(&collection, name), 0);
    // Creating over it without overwrite must refuse as well.
    EXPECT_NE(library_client.CollectionCreate(name), 0);
    EXPECT_TRUE(Bytes(name) == before);
  }
}

TEST_F(DamagedFileTest, GarbageLogBesideAWholeFileLosesNothing) {
  const std::string log = Garbage(64 * 1024, 11);
  // Must come before the log is written, because `Place` removes any `-wal` file beside the
  // target.
  Place(kRecordFile, record_file_);
  ASSERT_TRUE(WriteFileBytes(directory_.File(std::string(kRecordFile) + "-wal"), log));
  EngineClient client(directory_.path());
  dovek_file file = nullptr;
  // SQLite checks a log's header and checksums before using it, so random bytes are ignored and
  // the main file is read alone. All 150 records must therefore still be there.
  ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
  std::map<int64_t, std::string> records;
  EXPECT_EQ(ReadAllRecords(file, &records), 0);
  EXPECT_EQ(static_cast<int64_t>(records.size()), kRecordCount);
  DovekClientFileClose(client.get(), file);
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kRecordFile), &report), 0) << report;
}

}  // namespace
}  // namespace dovek::test
