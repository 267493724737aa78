// Engine files in the suite's location: create, open, close, reopen (also in a new process),
// delete, rename, create and open modes, refused definitions, and files that are not engine
// files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Two clients share one location, so a test can set one against the other over the same file. The
// location is declared first because the clients are built from it; members are destroyed in
// reverse order, so it also outlives them.
class FileLifecycleTest : public ::testing::Test {
 protected:
  bool Exists(const std::string& name) { return FileExistsIn(location_, client_.get(), name); }
  TestLocation location_;
  Client client_{location_};
  Client other_{location_};
};

// The definition of a file with every attribute set away from its default.
struct RichDefinition {
  // CheckRichDefinition compares with literals and not with this object, so a value changed here
  // has to be changed there too. The segments get their settings before they are added to the
  // index.
  RichDefinition() {
    DovekFileAttributesAllocate(&file);
    DovekIndexAttributesAllocate(&index);
    DovekKeySegmentAllocate(&number);
    DovekKeySegmentAllocate(&name);
    DovekFileAttributesSetFixedRecordLength(file, 100);
    DovekFileAttributesSetVariableLengthRecordsMode(file, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES);
    DovekFileAttributesSetPageSize(file, DOVEK_PAGE_SIZE_8192, 1);
    DovekFileAttributesSetFreeSpaceThreshold(file, DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT);
    DovekFileAttributesSetReservedDuplicatePointerCount(file, 3);
    DovekFileAttributesSetSystemDataMode(file, DOVEK_SYSTEM_DATA_MODE_YES);
    DovekFileAttributesSetBalancedIndexes(file, 1);
    DovekFileAttributesSetRecordCompressionMode(file, DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH);
    DovekFileAttributesSetPreallocatedPageCount(file, 10);
    // The two segments lie side by side, the number in bytes 0 to 3 and the name in bytes 4 to 13,
    // well inside the fixed part of 100 bytes.
    DovekKeySegmentSetField(number, 0, 4, DOVEK_DATA_TYPE_INTEGER);
    DovekKeySegmentSetField(name, 4, 10, DOVEK_DATA_TYPE_STRING);
    DovekKeySegmentSetDescendingSortOrder(name, 1);
    DovekKeySegmentSetNullKeyMode(name, DOVEK_NULL_KEY_MODE_ANY_SEGMENT);
    // The same byte value as the spaces that fill the test's record.
    DovekKeySegmentSetNullValue(name, 32);
    DovekIndexAttributesAddKeySegment(index, number);
    DovekIndexAttributesAddKeySegment(index, name);
    // The file's one index has number 3, so the index count (1) and the index number (3) cannot be
    // mistaken for each other when they are read back.
    DovekIndexAttributesSetIndex(index, 3);
    DovekIndexAttributesSetDuplicateMode(index, DOVEK_DUPLICATE_MODE_ALLOWED);
    DovekIndexAttributesSetModifiable(index, 0);
    DovekIndexAttributesSetACSMode(index, DOVEK_ACS_MODE_CASE_INSENSITIVE);
  }
  // The object owns its four handles. A copy would free the same ones a second time, so pass it by
  // reference.
  ~RichDefinition() {
    DovekKeySegmentFree(name);
    DovekKeySegmentFree(number);
    DovekIndexAttributesFree(index);
    DovekFileAttributesFree(file);
  }
  dovek_file_attributes file = nullptr;
  dovek_index_attributes index = nullptr;
  dovek_key_segment number = nullptr;
  dovek_key_segment name = nullptr;
};

// Checks the stored definition of RichDefinition through GetInformation; returns the number of
// mismatches, so that a child process can report them through its exit code.
int CheckRichDefinition(dovek_file file) {
  dovek_file_information info = nullptr;
  dovek_key_segment segment = nullptr;
  DovekFileInformationAllocate(&info);
  DovekKeySegmentAllocate(&segment);
  int failures = 0;
  // Takes 64-bit values so that statuses, counts and flags go through one comparison. A mismatch
  // does not stop the checks: ADD_FAILURE fails the test when the parent process runs this, while
  // in a forked child the returned count is what reaches the parent.
  auto expect = [&](int64_t actual, int64_t expected, const char* what) {
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << what << ": " << actual << " != " << expected;
    }
  };
  expect(DovekFileGetInformation(file, info), 0, "GetInformation");
  expect(DovekFileInformationGetFixedRecordLength(info), 100, "fixed length");
  expect(DovekFileInformationGetVariableLengthRecordsMode(info), 1, "variable length");
  expect(DovekFileInformationGetPageSize(info), 8192, "page size");
  expect(DovekFileInformationGetPageCompression(info), 1, "page compression");
  // Set through a named constant and read back as the plain percentage.
  expect(DovekFileInformationGetFreeSpaceThreshold(info), 20, "free space");
  expect(DovekFileInformationGetSystemDataMode(info), 1, "system data");
  expect(DovekFileInformationGetBalancedIndexes(info), 1, "balanced");
  expect(DovekFileInformationGetRecordCompressionMode(info), 2, "record compression");
  expect(DovekFileInformationGetPagePreallocation(info), 10, "preallocation");
  // The preallocated pages are real free pages of a local file, a few of them used since; a
  // server manages its pages itself and counts none as unused.
  if (TestLocation::SuiteOnServer()) {
    expect(DovekFileInformationGetUnusedPageCount(info), 0, "unused pages on a server");
  } else {
    // The comparison is passed as 0 or 1 because the helper tests equality alone; a failure
    // therefore prints "0 != 1" and not the page count. Of the 10 preallocated pages up to 5 may
    // be in use.
    expect(DovekFileInformationGetUnusedPageCount(info) >= 5, 1, "unused pages");
  }
  // Three pointers were reserved and the file has one index that allows duplicates, which leaves 3
  // - 1 = 2.
  expect(DovekFileInformationGetUnusedDuplicatePointerCount(info), 2, "unused pointers");
  expect(DovekFileInformationGetFileVersion(info), DOVEK_FILE_VERSION_1_0, "file version");
  expect(DovekFileInformationGetIndexCount(info), 1, "index count");
  expect(DovekFileInformationGetSegmentCount(info), 2, "segment count");
  // Holds only after the caller has put exactly one record into the file.
  expect(DovekFileInformationGetRecordCount(info), 1, "record count");
  // Segment 1 is the name, the second one counting from 0, which carries the descending order and
  // the null settings.
  expect(DovekFileInformationGetKeySegment(info, segment, 1), 0, "GetKeySegment");
  expect(DovekKeySegmentGetIndex(segment), 3, "index number");
  expect(DovekKeySegmentGetOffset(segment), 4, "offset");
  expect(DovekKeySegmentGetLength(segment), 10, "length");
  expect(DovekKeySegmentGetDescendingSortOrder(segment), 1, "descending");
  expect(DovekKeySegmentGetNullKeyMode(segment), DOVEK_NULL_KEY_MODE_ANY_SEGMENT, "null mode");
  expect(DovekKeySegmentGetNullValue(segment), 32, "null value");
  // The duplicate mode, the modifiable flag and the ACS mode were set on the index, yet they are
  // read back through its segment.
  expect(DovekKeySegmentGetDuplicateMode(segment), DOVEK_DUPLICATE_MODE_ALLOWED, "duplicates");
  expect(DovekKeySegmentGetModifiable(segment), 0, "modifiable");
  expect(DovekKeySegmentGetACSMode(segment), DOVEK_ACS_MODE_CASE_INSENSITIVE, "acs");
  // The name is the last segment of its key, so no further one follows it.
  expect(DovekKeySegmentGetKeyContinues(segment), 0, "continues");
  DovekKeySegmentFree(segment);
  DovekFileInformationFree(info);
  return failures;
}

TEST_F(FileLifecycleTest, DefinitionSurvivesCloseAndANewProcess) {
  RichDefinition definition;
  ASSERT_EQ(DovekClientFileCreate(client_.get(), definition.file, definition.index, "rich.dvk",
                                  DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
            0);
  dovek_file file = OpenTestFile(client_.get(), "rich.dvk");
  ASSERT_NE(file, nullptr);
  // "Alice" fills the first 5 of the name's 10 bytes and spaces fill the rest. The number's 4
  // bytes are spaces as well, which is a valid integer (0x20202020).
  std::string record(100, ' ');
  record.replace(4, 5, "Alice");
  ASSERT_EQ(DovekFileRecordCreate(file, &record[0], 100), 0);
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);

  // The file was closed before the fork, so the child inherits no open handle to it and has to
  // read the definition from storage.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child uses a client of its own and leaves through _exit. Returning instead would run the
  // fixture's destructors and the remaining tests a second time, in a copy of the process.
  if (child == 0) {
    dovek_client fresh = nullptr;
    DovekClientAllocate(&fresh, 7, 7);
    if (EnterLocation(fresh, location_) != 0) _exit(101);
    dovek_file reopened = OpenTestFile(fresh, "rich.dvk");
    // The codes do not collide: the checker makes 27 comparisons at most, so 100 means that the
    // open failed and 101 that the location could not be entered. All of them fit the 8 bits of an
    // exit status.
    const int failures = reopened == nullptr ? 100 : CheckRichDefinition(reopened);
    DovekClientFree(fresh);
    _exit(failures);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  // The exit status has a meaning only if the child ended by itself; a child killed by a signal is
  // caught here.
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0) << "mismatches seen by the new process";
  // The first process checks again after the child is done, so a definition changed by the other
  // process's open would show as well.
  dovek_file reopened = OpenTestFile(client_.get(), "rich.dvk");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(CheckRichDefinition(reopened), 0);
}

TEST_F(FileLifecycleTest, InvalidDefinitionsAreRefusedAndNothingIsCreated) {
  struct Case {
    const char* what;
    // Changes one thing in an otherwise valid definition and returns the setter's own status, or 0
    // where there is nothing to set.
    std::function<int32_t(dovek_file_attributes, dovek_index_attributes, dovek_key_segment)> set;
    int32_t status;
  };
  // The second case needs a fixed length below 18, because its segment covers bytes 10 to 17; with
  // a larger kRecordLength it would become a valid definition.
  const std::vector<Case> cases = {
      {"record length never set", [](auto, auto, auto) { return 0; },
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"segment beyond the fixed part",
       [](auto, auto, dovek_key_segment s) { return DovekKeySegmentSetField(s, 10, 8, 0); },
       DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
      {"integer of 3 bytes",
       [](auto, auto, dovek_key_segment s) {
         return DovekKeySegmentSetField(s, 0, 3, DOVEK_DATA_TYPE_INTEGER);
       },
       DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {"unknown data type",
       [](auto, auto, dovek_key_segment s) { return DovekKeySegmentSetField(s, 0, 4, 99); },
       DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {"page size 3000",
       [](dovek_file_attributes f, auto, auto) {
         return DovekFileAttributesSetPageSize(f, 3000, 0);
       },
       DOVEK_STATUS_CODE_INVALID_PAGE_SIZE},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "bad" + std::to_string(i) + ".dvk";
    dovek_file_attributes file = nullptr;
    dovek_index_attributes index = nullptr;
    dovek_key_segment segment = nullptr;
    DovekFileAttributesAllocate(&file);
    DovekIndexAttributesAllocate(&index);
    DovekKeySegmentAllocate(&segment);
    // The first case is recognised by its text, so the string here and the one in the table must
    // stay the same.
    if (std::string(c.what) != "record length never set") {
      DovekFileAttributesSetFixedRecordLength(file, kRecordLength);
    }
    // A valid segment comes first, and the case's setter then overwrites it. Both must happen
    // before the segment is added to the index; a later change would come too late for the index
    // to be built from it.
    DovekKeySegmentSetField(segment, 0, 4, DOVEK_DATA_TYPE_INTEGER);
    // A setter may refuse the value itself; then the create must refuse what the builder holds.
    int32_t status = c.set(file, index, segment);
    DovekIndexAttributesAddKeySegment(index, segment);
    // The create is tried only if the setter accepted the value. Whichever of the two refuses, its
    // status must be the one in the table.
    if (status == 0) {
      status = DovekClientFileCreate(client_.get(), file, index, name.c_str(), 1, 0);
      EXPECT_FALSE(Exists(name));
    }
    EXPECT_EQ(status, c.status);
    DovekKeySegmentFree(segment);
    DovekIndexAttributesFree(index);
    DovekFileAttributesFree(file);
  }
  // A key of two 200-byte segments is longer than 255 bytes.
  dovek_file_attributes file = nullptr;
  dovek_index_attributes index = nullptr;
  dovek_key_segment segment = nullptr;
  DovekFileAttributesAllocate(&file);
  DovekIndexAttributesAllocate(&index);
  DovekKeySegmentAllocate(&segment);
  // With 500 bytes both segments lie inside the record (they end at 400), so the length of the key
  // is the one thing left to refuse.
  DovekFileAttributesSetFixedRecordLength(file, 500);
  DovekKeySegmentSetField(segment, 0, 200, DOVEK_DATA_TYPE_STRING);
  DovekIndexAttributesAddKeySegment(index, segment);
  // The same builder is filled again for the second half of the key, bytes 200 to 399.
  DovekKeySegmentSetField(segment, 200, 200, DOVEK_DATA_TYPE_STRING);
  DovekIndexAttributesAddKeySegment(index, segment);
  EXPECT_EQ(DovekClientFileCreate(client_.get(), file, index, "long.dvk", 1, 0),
            DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
  // A key-only file needs its index.
  DovekFileAttributesSetKeyOnly(file, 1);
  EXPECT_EQ(DovekClientFileCreate(client_.get(), file, nullptr, "keyonly.dvk", 1, 0),
            DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
  DovekKeySegmentFree(segment);
  // The file builder is still alive for the next call, so the invalid handle it reports is that of
  // the index.
  DovekIndexAttributesFree(index);
  // Freed builders are refused, not followed.
  EXPECT_EQ(DovekClientFileCreate(client_.get(), file, index, "freed.dvk", 1, 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  // Now the file builder is freed too, and the call below passes no index, so the refusal can come
  // only from the file's handle.
  DovekFileAttributesFree(file);
  EXPECT_EQ(DovekClientFileCreate(client_.get(), file, nullptr, "freed.dvk", 1, 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_FALSE(Exists("long.dvk"));
  EXPECT_FALSE(Exists("keyonly.dvk"));
  EXPECT_FALSE(Exists("freed.dvk"));
}

// The record with key 1 serves as the marker: it must survive the refused creates and be gone
// after the one overwrite that succeeds.
TEST_F(FileLifecycleTest, CreateModesOverwriteOrRefuse) {
  ASSERT_EQ(CreateTestFile(client_.get(), "modes.dvk"), 0);
  dovek_file file = OpenTestFile(client_.get(), "modes.dvk");
  ASSERT_EQ(CreateTestRecord(file, 1, "one"), 0);
  // The open handle belongs to the very client that asks, and the overwrite is refused all the
  // same.
  EXPECT_EQ(CreateTestFile(client_.get(), "modes.dvk", true, DOVEK_CREATE_MODE_OVERWRITE),
            DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  EXPECT_EQ(CreateTestFile(client_.get(), "modes.dvk", true, DOVEK_CREATE_MODE_NO_OVERWRITE),
            DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  file = OpenTestFile(client_.get(), "modes.dvk");
  EXPECT_EQ(CountRecords(file), 1) << "a refused create keeps the records";
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  EXPECT_EQ(CreateTestFile(client_.get(), "modes.dvk", true, DOVEK_CREATE_MODE_OVERWRITE), 0);
  file = OpenTestFile(client_.get(), "modes.dvk");
  EXPECT_EQ(CountRecords(file), 0);
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  // The file exists and is closed, so the unknown mode 7 is the only ground for a refusal.
  EXPECT_EQ(CreateTestFile(client_.get(), "modes.dvk", true, 7),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // Nothing is left beside a local file by the creates.
  std::vector<std::string> left;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    // A file on a server has no path to look at, so the check is made for a local one.
    if (!location_.on_server() && PathExists(location_.File(std::string("modes.dvk") + suffix))) {
      left.push_back(suffix);
    }
  }
  EXPECT_TRUE(left.empty());
}

TEST_F(FileLifecycleTest, FilesThatAreNotEngineFilesAreLeftUntouched) {
  DOVEK_LOCAL_ONLY("files of other kinds beside engine files exist on local disk only");
  // The two pieces join to 100 bytes, the size of the header of an SQLite database; keep that
  // length if the text changes.
  WriteWholeFile(location_.File("text.txt"),
                 "just some text, long enough to be read as a header "
                 "of a database file, but it is not one at all.....");
  WriteWholeFile(location_.File("empty"), "");
  sqlite3* db = nullptr;
  // A genuine SQLite database with a table of its own: being readable by SQLite must not be enough
  // to pass for an engine file.
  ASSERT_EQ(sqlite3_open(location_.File("other.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // Closed before the engine sees the file, so that this connection neither holds a lock on it nor
  // changes the bytes that are compared later.
  sqlite3_close(db);
  ASSERT_EQ(mkdir(location_.File("folder").c_str(), 0700), 0);
  for (const char* name : {"text.txt", "empty", "other.db", "folder"}) {
    SCOPED_TRACE(name);
    const std::string path = location_.File(name);
    const bool is_directory = std::string(name) == "folder";
    // A directory has no bytes to compare; for it the test checks only that it is still there.
    const std::string before = is_directory ? "" : ReadWholeFile(path);
    int32_t status = 0;
    EXPECT_EQ(OpenTestFile(client_.get(), name, DOVEK_OPEN_MODE_NORMAL, nullptr, &status), nullptr);
    EXPECT_EQ(status, DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
    EXPECT_EQ(CreateTestFile(client_.get(), name, true, DOVEK_CREATE_MODE_OVERWRITE),
              DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
    // Without overwriting, a taken name is reason enough to refuse, whatever lies under it; the
    // overwrite above has to look at what it would replace, hence the different status.
    EXPECT_EQ(CreateTestFile(client_.get(), name, true, DOVEK_CREATE_MODE_NO_OVERWRITE),
              DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
    EXPECT_EQ(DovekClientFileDelete(client_.get(), name), DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
    EXPECT_EQ(DovekClientFileRename(client_.get(), name, "moved"),
              DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
    EXPECT_EQ(DovekClientContinuousOperationBegin(client_.get(), name),
              DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
    EXPECT_TRUE(PathExists(path));
    if (!is_directory) {
      EXPECT_EQ(ReadWholeFile(path), before);
    }
    // SQLite puts its write-ahead log and shared memory in files with these endings, so one of
    // them here would be a trace of the file having been opened as a database.
    EXPECT_FALSE(PathExists(path + "-wal"));
    EXPECT_FALSE(PathExists(path + "-shm"));
  }
  // One check after the loop covers the four renames, which share this target name.
  EXPECT_FALSE(PathExists(location_.File("moved")));
}

// Each call has one thing wrong with it, so the status tells which check refused it.
TEST_F(FileLifecycleTest, MissingFilesAndBadNamesGetTheirStatus) {
  int32_t status = 0;
  EXPECT_EQ(OpenTestFile(client_.get(), "missing.dvk", 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(DovekClientFileDelete(client_.get(), "missing.dvk"), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(DovekClientFileRename(client_.get(), "missing.dvk", "x.dvk"),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  // A directory on a server is a prefix of names, there whenever the database is.
  EXPECT_EQ(CreateTestFile(client_.get(), "no/such/dir/f.dvk"),
            location_.on_server() ? 0 : DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(CreateTestFile(client_.get(), ""), DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  EXPECT_EQ(CreateTestFile(client_.get(), "bad\nname"), DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  // 5000 characters exceed the 4096 bytes that Linux allows for a path.
  EXPECT_EQ(CreateTestFile(client_.get(), std::string(5000, 'a')),
            DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  // Shared by the failing opens below; the last line checks that none of them stored a handle in
  // it.
  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(client_.get(), &file, nullptr, nullptr, 0, 0),
            DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  // There is no x.dvk, yet the missing place for the handle is what gets reported: arguments are
  // checked before the file is looked for.
  EXPECT_EQ(DovekClientFileOpen(client_.get(), nullptr, "x.dvk", nullptr, 0, 0),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientFileDelete(client_.get(), nullptr), DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  // The file must exist for the next two opens, or they could fail for want of it and not because
  // of their modes.
  ASSERT_EQ(CreateTestFile(client_.get(), "here.dvk"), 0);
  // The location mode that names the other place is refused.
  EXPECT_EQ(DovekClientFileOpen(client_.get(), &file, "here.dvk", nullptr, 0,
                                location_.on_server() ? DOVEK_LOCATION_MODE_LOCAL_ONLY
                                                      : DOVEK_LOCATION_MODE_REMOTE_ONLY),
            DOVEK_STATUS_CODE_NOT_SUPPORTED);
  EXPECT_EQ(DovekClientFileOpen(client_.get(), &file, "here.dvk", nullptr, 9, 0),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(file, nullptr);
}

TEST_F(FileLifecycleTest, UnwritableDirectoryIsRefused) {
  DOVEK_LOCAL_ONLY("the permissions of a local directory");
  // The superuser may write in spite of the permission bits, so the create would not be refused.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // Mode 0500 lets the owner list and enter the directory but not make files in it, which sets
  // this case apart from a directory that does not exist.
  ASSERT_EQ(mkdir(location_.File("locked").c_str(), 0500), 0);
  EXPECT_EQ(CreateTestFile(client_.get(), "locked/f.dvk"), DOVEK_STATUS_CODE_ACCESS_DENIED);
}

// The first half has one client hold two handles while the other asks for exclusive use; the
// second half turns the roles round. Both handles must be closed in between, or the exclusive open
// would be refused again.
TEST_F(FileLifecycleTest, OpenModes) {
  ASSERT_EQ(CreateTestFile(client_.get(), "open.dvk"), 0);
  dovek_file reader = OpenTestFile(client_.get(), "open.dvk", DOVEK_OPEN_MODE_READ_ONLY);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(CreateTestRecord(reader, 1, "no"), DOVEK_STATUS_CODE_FILE_READ_ONLY);
  // A second handle of the same client on the same file may write, and the first sees it.
  dovek_file writer = OpenTestFile(client_.get(), "open.dvk", DOVEK_OPEN_MODE_ACCELERATED);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(CreateTestRecord(writer, 2, "yes"), 0);
  // Read through the older, read-only handle, which must see a record written after it was opened.
  EXPECT_EQ(FindTestRecord(reader, 2), TestRecord(2, "yes"));
  int32_t status = 0;
  EXPECT_EQ(OpenTestFile(other_.get(), "open.dvk", DOVEK_OPEN_MODE_EXCLUSIVE, nullptr, &status),
            nullptr);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(client_.get(), reader), 0);
  ASSERT_EQ(DovekClientFileClose(client_.get(), writer), 0);

  dovek_file exclusive = OpenTestFile(other_.get(), "open.dvk", DOVEK_OPEN_MODE_EXCLUSIVE);
  ASSERT_NE(exclusive, nullptr);
  // A normal open is refused too: the exclusive handle keeps the other client out in every mode,
  // not just from a second exclusive one.
  EXPECT_EQ(OpenTestFile(client_.get(), "open.dvk", 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
  dovek_file second = OpenTestFile(other_.get(), "open.dvk");
  EXPECT_NE(second, nullptr) << "the exclusive client itself may open more handles";
  ASSERT_EQ(DovekClientFileClose(other_.get(), exclusive), 0);
  ASSERT_EQ(DovekClientFileClose(other_.get(), second), 0);
  // Shows that the exclusive hold ended with the closing of the handles and did not stay with the
  // client.
  dovek_file again = OpenTestFile(client_.get(), "open.dvk");
  EXPECT_NE(again, nullptr);
}

TEST_F(FileLifecycleTest, CloseRefusesForeignAndClosedHandles) {
  ASSERT_EQ(CreateTestFile(client_.get(), "close.dvk"), 0);
  dovek_file file = OpenTestFile(client_.get(), "close.dvk");
  ASSERT_NE(file, nullptr);
  // The refusal must leave the handle open, which the owner's successful close two lines on
  // confirms.
  EXPECT_EQ(DovekClientFileClose(other_.get(), file), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekClientFileClose(client_.get(), nullptr), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekClientFileClose(client_.get(), file), 0);
  EXPECT_EQ(DovekClientFileClose(client_.get(), file), DOVEK_STATUS_CODE_INVALID_HANDLE);
  // The handle is stale by now; it must be recognised as such by the record calls as well as by
  // the close.
  EXPECT_EQ(CreateTestRecord(file, 1, "closed"), DOVEK_STATUS_CODE_INVALID_HANDLE);
}

TEST_F(FileLifecycleTest, DeleteAndRenameWaitForEveryClientToClose) {
  ASSERT_EQ(CreateTestFile(client_.get(), "a.dvk"), 0);
  ASSERT_EQ(CreateTestFile(client_.get(), "taken.dvk"), 0);
  dovek_file file = OpenTestFile(other_.get(), "a.dvk");
  // Travels with the file: it is looked up again under the new name to show that the rename kept
  // the contents.
  ASSERT_EQ(CreateTestRecord(file, 5, "five"), 0);
  EXPECT_EQ(DovekClientFileDelete(client_.get(), "a.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(DovekClientFileRename(client_.get(), "a.dvk", "b.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(other_.get(), file), 0);
  // The file is closed by now, so the taken target is the only obstacle. The refused rename must
  // leave a.dvk in place, as the next one starts from it.
  EXPECT_EQ(DovekClientFileRename(client_.get(), "a.dvk", "taken.dvk"),
            DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  ASSERT_EQ(DovekClientFileRename(client_.get(), "a.dvk", "b.dvk"), 0);
  EXPECT_FALSE(Exists("a.dvk"));
  file = OpenTestFile(client_.get(), "b.dvk");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FindTestRecord(file, 5), TestRecord(5, "five"));
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  ASSERT_EQ(DovekClientFileDelete(client_.get(), "b.dvk"), 0);
  EXPECT_FALSE(Exists("b.dvk"));
  if (!location_.on_server()) {
    // A log left behind under this name could be taken for that of a new file called b.dvk.
    EXPECT_FALSE(PathExists(location_.File("b.dvk-wal")));
  }
}

TEST_F(FileLifecycleTest, WideNamesNameTheSameFiles) {
  // The wide names are UTF-16 and the narrow ones below are the UTF-8 form of the same characters:
  // U+00E9 is the two bytes C3 A9.
  const std::u16string wide = u"caf\u00E9.dvk";
  const std::u16string renamed = u"\u65E5\u672C.dvk";
  dovek_file_attributes attributes = nullptr;
  DovekFileAttributesAllocate(&attributes);
  DovekFileAttributesSetFixedRecordLength(attributes, kRecordLength);
  // No index is passed, which is allowed here because the file is not key-only.
  ASSERT_EQ(DovekClientFileCreateW(client_.get(), attributes, nullptr, wide.c_str(), 1, 0), 0);
  DovekFileAttributesFree(attributes);
  // Made by its wide name and looked up by its narrow one, so both must lead to the same stored
  // name.
  EXPECT_TRUE(Exists("caf\xC3\xA9.dvk"));
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpenW(client_.get(), &file, wide.c_str(), nullptr, 0, 0), 0);
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  ASSERT_EQ(DovekClientFileRenameW(client_.get(), wide.c_str(), renamed.c_str()), 0);
  // U+65E5 is E6 97 A5 and U+672C is E6 9C AC. The dot also ends the last hex escape; a hex digit
  // in its place would be read as part of it.
  EXPECT_TRUE(Exists("\xE6\x97\xA5\xE6\x9C\xAC.dvk"));
  ASSERT_EQ(DovekClientFileDeleteW(client_.get(), renamed.c_str()), 0);
  EXPECT_FALSE(Exists("\xE6\x97\xA5\xE6\x9C\xAC.dvk"));
}

}  // namespace
}  // namespace dovek::test
