// DovekClient on the real engine: the life of a file through the class library, definitions the
// engine refuses, transaction state, the current directory and the version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dovek.h"
#include "engine_files.h"

namespace dovek::test {
namespace {

// Each test takes a client and a location from the fixture and follows a file through them:
// CreateFile makes it, FileOpen fills a DovekFile, record calls go to that object, and FileClose
// goes back through the client. Most calls return a status, but the record retrievals return the
// number of bytes read, and their status is fetched from the object afterwards. Records are 16
// bytes long, built by Record16 with the key in front, so a full read returns 16. Exists checks by
// name whether a refused, renamed or deleted file is really gone.
constexpr auto kNormal = Dovek::OPEN_MODE_NORMAL;
constexpr auto kHere = Dovek::LOCATION_MODE_DEFAULT;
constexpr auto kNoLock = Dovek::LOCK_MODE_NONE;

using ClientTest = LocationTest;

TEST_F(ClientTest, FileLivesThroughCreateOpenCloseRenameAndDelete) {
  const std::string name = location_.File("cities.dvk");
  const std::string renamed = location_.File("towns.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), Dovek::STATUS_CODE_SUCCESS);

  DovekFile file;
  ASSERT_EQ(client_.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere),
            Dovek::STATUS_CODE_SUCCESS);
  std::string record = Record16(7, "Bergen");
  ASSERT_EQ(file.RecordCreate(record.data(), 16), Dovek::STATUS_CODE_SUCCESS);
  // An open file is not renamed or deleted under its user.
  EXPECT_NE(client_.FileRename(name.c_str(), renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  // The object can be filled by a later FileOpen once it is closed, and the rename below needs the
  // file closed.
  ASSERT_EQ(client_.FileClose(&file), Dovek::STATUS_CODE_SUCCESS);
  // A rename never replaces a file, not even the file by itself.
  EXPECT_EQ(client_.FileRename(name.c_str(), name.c_str()), Dovek::STATUS_CODE_FILE_ALREADY_EXISTS);

  ASSERT_EQ(client_.FileRename(name.c_str(), renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  // The old name must be gone, so the rename has moved the file and not copied it.
  EXPECT_FALSE(Exists(client_, name));
  ASSERT_EQ(client_.FileOpen(&file, renamed.c_str(), nullptr, kNormal, kHere),
            Dovek::STATUS_CODE_SUCCESS);
  char buffer[16];
  // The 16 expected here is a length in bytes, not a status.
  EXPECT_EQ(file.RecordRetrieveFirst(Dovek::INDEX_0, buffer, 16, kNoLock), 16);
  EXPECT_EQ(std::string(buffer, 16), record);
  ASSERT_EQ(client_.FileClose(&file), Dovek::STATUS_CODE_SUCCESS);

  ASSERT_EQ(client_.FileDelete(renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.FileOpen(&file, renamed.c_str(), nullptr, kNormal, kHere),
            Dovek::STATUS_CODE_FILE_NOT_FOUND);
}

// A record written by one process is read back, with the file's definition, by a new client in
// a new process.
// FileList names the engine files of a directory, in byte order, however many there are (the
// listing outgrows the first buffer), and answers a directory it cannot list with a status.
TEST_F(ClientTest, FileListNamesTheEngineFilesOfADirectory) {
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    // Each name has 90 + 4 + 4 = 98 characters, so 50 of them come to 4900 bytes. The numbers run
    // from 1000 to 1049, all with four digits, so creation order is also byte order and the
    // expected list needs no sorting.
    const std::string name = std::string(90, 'n') + std::to_string(1000 + i) + ".dvk";
    ASSERT_EQ(CreateFile(client_, location_.File(name), FileDefinition{}),
              Dovek::STATUS_CODE_SUCCESS);
    expected.push_back(name);
  }
  // The entry already in the vector shows that FileList replaces the contents and does not append
  // to them.
  std::vector<std::string> names = {"left over"};
  ASSERT_EQ(client_.FileList(".", &names), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(names, expected);
  // The full path must give the same list as ".", which stands for the client's current directory.
  ASSERT_EQ(client_.FileList(location_.path().c_str(), &names), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(client_.FileList(".", nullptr), Dovek::STATUS_CODE_NULL_OBJECT);
  if (!location_.on_server()) {
    EXPECT_EQ(client_.FileList("no such directory", &names), Dovek::STATUS_CODE_FILE_NOT_FOUND);
    // The vector still held 50 names before this call, so a failed listing has to clear it.
    EXPECT_TRUE(names.empty());
  }
}

TEST_F(ClientTest, FileAndDefinitionSurviveIntoAnotherProcess) {
  const std::string name = location_.File("kept.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), Dovek::STATUS_CODE_SUCCESS);
  // The child is the writer and the parent the reader. The file is created before the fork, so the
  // child depends on a definition it did not make itself.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    DovekClient writer;
    DovekFile file;
    bool ok = EnterLocation(writer, location_) == 0;
    // Each step runs only if the ones before it worked, so a failed open is never followed by a
    // write. One exit code reports the whole chain, because a failed expectation in the child
    // would not reach the parent's test result.
    ok = ok && writer.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere) == 0;
    std::string record = Record16(42, "written");
    ok = ok && file.RecordCreate(record.data(), 16) == 0;
    ok = ok && writer.FileClose(&file) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // A new client is used so that the answer does not come from client_, which created the file.
  DovekClient reader;
  ASSERT_EQ(EnterLocation(reader, location_), 0);
  DovekFile file;
  ASSERT_EQ(reader.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere), 0);
  char buffer[16];
  const int32_t key = 42;
  EXPECT_EQ(
      file.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, &key, 4, buffer, 16, kNoLock),
      16);
  EXPECT_EQ(std::string(buffer, 16), Record16(42, "written"));
  DovekFileInformation information;
  // The definition is read from the opened file: no attributes are passed in this half of the
  // test.
  ASSERT_EQ(file.GetInformation(&information), 0);
  EXPECT_EQ(information.GetFixedRecordLength(), 16);
  EXPECT_EQ(information.GetIndexCount(), 1);
  EXPECT_EQ(information.GetRecordCount(), 1);
  EXPECT_EQ(reader.FileClose(&file), 0);
}

TEST_F(ClientTest, WideNamesReachTheSameFiles) {
  // The wide names below carry no directory, so the current directory must be the one
  // location_.File puts in front of the narrow names.
  ASSERT_EQ(client_.SetCurrentDirectory(location_.path().c_str()), 0);
  DovekFileAttributes attributes;
  ASSERT_EQ(attributes.SetFixedRecordLength(8), 0);
  ASSERT_EQ(client_.FileCreate(&attributes, u"wide.dvk", Dovek::CREATE_MODE_NO_OVERWRITE, kHere),
            0);
  // Created by its wide name and looked up by its narrow one, the file must be the same.
  EXPECT_TRUE(Exists(client_, location_.File("wide.dvk")));
  DovekFile file;
  ASSERT_EQ(client_.FileOpen(&file, u"wide.dvk", nullptr, kNormal, kHere), 0);
  EXPECT_EQ(client_.FileClose(&file), 0);
  EXPECT_EQ(client_.FileRename(u"wide.dvk", u"still wide.dvk"), 0);
  EXPECT_EQ(client_.FileDelete(u"still wide.dvk"), 0);
  EXPECT_FALSE(Exists(client_, location_.File("still wide.dvk")));
}

TEST_F(ClientTest, DefinitionsTheEngineRefusesGiveAStatusAndNoFile) {
  struct Case {
    const char* what;
    // Each case changes one field of a valid default definition, so a refusal can only come from
    // that field.
    FileDefinition definition;
  };
  FileDefinition key_beyond_record;
  // A 4-byte key at offset 14 would end at 18, beyond the 16 bytes of the record.
  key_beyond_record.key_offset = 14;
  FileDefinition zero_length;
  zero_length.record_length = 0;
  FileDefinition too_long;
  too_long.record_length = Dovek::MAXIMUM_RECORD_LENGTH + 1;
  FileDefinition integer_of_three;
  integer_of_three.key_length = 3;
  const Case cases[] = {{"segment beyond the fixed part", key_beyond_record},
                        {"record length 0", zero_length},
                        {"record length over the maximum", too_long},
                        {"integer key of 3 bytes", integer_of_three}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one name, so a file left behind by one of them would also be found by those
    // after it.
    const std::string name = location_.File("refused.dvk");
    EXPECT_NE(CreateFile(client_, name, c.definition), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_FALSE(Exists(client_, name));
  }
}

TEST_F(ClientTest, NoOverwriteModeKeepsAnExistingFile) {
  const std::string name = location_.File("once.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), 0);
  // CreateFile passes the no-overwrite mode itself, so the second identical call must meet the
  // first file.
  EXPECT_EQ(CreateFile(client_, name, FileDefinition{}), Dovek::STATUS_CODE_FILE_ALREADY_EXISTS);
}

TEST_F(ClientTest, TransactionStateIsReportedByStatus) {
  EXPECT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_NO_TRANSACTION);
  EXPECT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_NO_TRANSACTION);
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, kNoLock), 0);
  EXPECT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, kNoLock),
            Dovek::STATUS_CODE_TRANSACTION_ACTIVE);
  // Ending works once: the refused second begin added no nesting level that would need an end of
  // its own.
  EXPECT_EQ(client_.TransactionEnd(), 0);
  EXPECT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_NO_TRANSACTION);
}

TEST_F(ClientTest, AbortUndoesAndEndKeepsRecordsOfTheTransaction) {
  const std::string name = location_.File("undo.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), 0);
  DovekFile file;
  ASSERT_EQ(client_.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere), 0);
  // The first pass writes key 1 and aborts, the second writes key 2 and ends, both through the
  // same open file. An abort must therefore leave the handle usable.
  for (const bool commit : {false, true}) {
    ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, kNoLock), 0);
    std::string record = Record16(commit ? 2 : 1, commit ? "kept" : "undone");
    ASSERT_EQ(file.RecordCreate(record.data(), 16), 0);
    ASSERT_EQ(commit ? client_.TransactionEnd() : client_.TransactionAbort(), 0);
  }
  char buffer[16];
  ASSERT_EQ(file.RecordRetrieveFirst(Dovek::INDEX_0, buffer, 16, kNoLock), 16);
  // Had the abort kept key 1, it would come first in the index and be returned here.
  EXPECT_EQ(KeyOf(buffer), 2);
  // RecordRetrieveNext goes on from the position the first retrieval set, so END_OF_FILE proves
  // that key 2 is the only record.
  EXPECT_NE(file.RecordRetrieveNext(buffer, 16, kNoLock), 16);
  EXPECT_EQ(file.GetLastStatusCode(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(client_.FileClose(&file), 0);
}

TEST_F(ClientTest, CurrentDirectoryComesBackInTheLibraryBuffer) {
  ASSERT_EQ(client_.SetCurrentDirectory(location_.path().c_str()), 0);
  const char* current = client_.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(std::string(current), ReportedDirectory(location_));
  // The overload with a caller's buffer reports a short one by status; 4 bytes cannot hold the
  // path.
  char buffer[4];
  EXPECT_EQ(client_.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT, buffer, 4),
            Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  // A drive on a system without drives: null, and the reason from the client.
  EXPECT_EQ(client_.GetCurrentDirectory(Dovek::DISK_DRIVE_A), nullptr);
  // To be read before another call on the client, since it reports the status of the latest one.
  EXPECT_EQ(client_.GetLastStatusCode(), Dovek::STATUS_CODE_NOT_SUPPORTED);
}

TEST_F(ClientTest, VersionIsFilledWithOrWithoutAFile) {
  DovekVersion version;
  ASSERT_EQ(client_.GetVersion(&version, nullptr), 0);
  EXPECT_EQ(version.GetClientVersionType(), Dovek::VERSION_TYPE_CLIENT_LIBRARY);
  EXPECT_EQ(version.GetLocalVersionType(), Dovek::VERSION_TYPE_EMBEDDED_ENGINE);
  EXPECT_EQ(version.GetRemoteVersionType(), Dovek::VERSION_TYPE_NONE);
  EXPECT_GT(version.GetLocalVersionNumber(), 0);

  const std::string name = location_.File("versioned.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), 0);
  DovekFile file;
  ASSERT_EQ(client_.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere), 0);
  // A second object keeps the first answer intact for the comparison of local version numbers.
  DovekVersion with_file;
  EXPECT_EQ(client_.GetVersion(&with_file, &file), 0);
  EXPECT_EQ(with_file.GetLocalVersionNumber(), version.GetLocalVersionNumber());
  // A file on a server adds the server's version; a local one leaves the remote one empty.
  if (location_.on_server()) {
    EXPECT_EQ(with_file.GetRemoteVersionType(), Dovek::VERSION_TYPE_SERVER_ENGINE);
    EXPECT_GT(with_file.GetRemoteVersionNumber(), 0);
  } else {
    EXPECT_EQ(with_file.GetRemoteVersionType(), Dovek::VERSION_TYPE_NONE);
  }
  EXPECT_EQ(client_.FileClose(&file), 0);
}

// After FileClose the object keeps the closed handle; the engine answers its use with a status.
TEST_F(ClientTest, ClosedFileObjectIsAnsweredWithAStatus) {
  const std::string name = location_.File("closed.dvk");
  ASSERT_EQ(CreateFile(client_, name, FileDefinition{}), 0);
  DovekFile file;
  ASSERT_EQ(client_.FileOpen(&file, name.c_str(), nullptr, kNormal, kHere), 0);
  ASSERT_EQ(client_.FileClose(&file), 0);
  char buffer[16];
  // Nothing is read, so the length is 0; the reason has to be fetched from the file object.
  EXPECT_EQ(file.RecordRetrieveFirst(Dovek::INDEX_0, buffer, 16, kNoLock), 0);
  EXPECT_NE(file.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  // Closing twice is refused too, and does not pass as a harmless repeat.
  EXPECT_NE(client_.FileClose(&file), Dovek::STATUS_CODE_SUCCESS);
  // An object that never had a handle gets a definite status, unlike the closed one above, where
  // any failure is accepted.
  DovekFile never_opened;
  EXPECT_EQ(never_opened.RecordDelete(), Dovek::STATUS_CODE_INVALID_HANDLE);
}

}  // namespace
}  // namespace dovek::test
