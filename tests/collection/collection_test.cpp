// The collection file's definition, the binding of a collection to its client, copies of
// collections, and documents that outlive their client and process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "collection_fixture.h"
#include "dovek.h"
#include "test_location.h"

namespace dovek::test {
namespace {

using CollectionTest = CollectionFixture;

// Checks a collection from both sides: as a plain engine file with a fixed layout and key, and as
// an object bound to the client that opened it. Tests on the fixture begin with a created and
// opened collection; the others build their own client because they need an unbound collection, a
// missing file or a second process. Two statuses tell the states apart: INVALID_ARGUMENT on a
// write means no client is bound, INVALID_HANDLE means the call got as far as the engine with a
// closed handle.
TEST_F(CollectionTest, FileCarriesTheCollectionDefinition) {
  DovekFile plain;
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  DovekFileInformation information;
  ASSERT_EQ(plain.GetInformation(&information), Dovek::STATUS_CODE_SUCCESS);
  // The fixed part is the document header: five 4-byte integers, 5 * 4 = 20. Text and binary data
  // follow as the variable part.
  EXPECT_EQ(information.GetFixedRecordLength(), 20);
  EXPECT_EQ(information.GetVariableLengthRecordsMode(), Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES);
  EXPECT_EQ(information.GetIndexCount(), 1);
  ASSERT_EQ(information.GetSegmentCount(), 1);
  DovekKeySegment segment;
  ASSERT_EQ(information.GetKeySegment(&segment, 0), Dovek::STATUS_CODE_SUCCESS);
  // Bytes 0 to 3 hold the identifier, the first header field, so index order is identifier order.
  EXPECT_EQ(segment.GetOffset(), 0);
  EXPECT_EQ(segment.GetLength(), 4);
  EXPECT_EQ(segment.GetDataType(), Dovek::DATA_TYPE_AUTOINCREMENT);
  EXPECT_EQ(segment.GetIndex(), Dovek::INDEX_0);
  // This 0 is what makes the engine refuse the changed key in the update below.
  EXPECT_EQ(segment.GetModifiable(), 0);
  EXPECT_EQ(client_.FileClose(&plain), Dovek::STATUS_CODE_SUCCESS);

  // The identifier cannot be changed beneath the document layer either.
  const int64_t identifier = Create("{}");
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  unsigned char record[64];
  // 20 header bytes, 2 for the text {} and 1 for its zero byte give 23; there is no binary part.
  ASSERT_EQ(plain.RecordRetrieveFirst(Dovek::INDEX_0, record, 64, Dovek::LOCK_MODE_NONE), 23);
  // Overwrites just the key: an identifier of 1 would become 101. Lengths and offsets stay valid,
  // so the key is the one thing the engine can object to.
  WriteLittleEndian32(static_cast<int32_t>(identifier + 100), record);
  EXPECT_EQ(plain.RecordUpdate(record, 23), Dovek::STATUS_CODE_KEY_NOT_MODIFIABLE);
  client_.FileClose(&plain);
}

TEST_F(CollectionTest, CreatingOverAnExistingFileIsRefused) {
  const int64_t identifier = Create(R"({"kept":1})");
  EXPECT_EQ(client_.CollectionCreate(path_.c_str()), Dovek::STATUS_CODE_FILE_ALREADY_EXISTS);
  // The refusal must also leave the content alone; a creation that emptied the file first would
  // fail here.
  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"kept":1})");
}

TEST(CollectionBindingTest, NullCollectionIsRefusedAndNothingHappens) {
  // This client has entered no location and no such file was created, yet the expected answer is
  // NULL_OBJECT: the null check has to come before anything else.
  DovekClient client;
  EXPECT_EQ(client.CollectionOpen(nullptr, "anything"), Dovek::STATUS_CODE_NULL_OBJECT);
  EXPECT_EQ(client.CollectionClose(nullptr), Dovek::STATUS_CODE_NULL_OBJECT);
}

TEST(CollectionBindingTest, FailedOpenKeepsTheBinding) {
  TestLocation location;
  DovekClient client;
  ASSERT_EQ(EnterLocation(client, location), Dovek::STATUS_CODE_SUCCESS);
  DovekCollection collection;
  // Not yet bound to a client. DocumentCreate returns an identifier, so failure is -1 and the
  // reason has to be fetched separately.
  EXPECT_EQ(collection.DocumentCreate("{}", nullptr, 0), -1);
  EXPECT_EQ(collection.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);

  // The open fails, but it still binds the collection to the client, which the following writes
  // show.
  EXPECT_EQ(client.CollectionOpen(&collection, location.File("missing").c_str()),
            Dovek::STATUS_CODE_FILE_NOT_FOUND);
  // Bound but not open: the write now reaches the engine, which refuses the unopened file.
  EXPECT_EQ(collection.DocumentCreate("{}", nullptr, 0), -1);
  // The exact engine status is left open. What counts is that it is neither the unbound answer nor
  // a success.
  EXPECT_NE(collection.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_NE(collection.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_NE(collection.DocumentUpdate(1, "{}", nullptr, 0), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // Its transaction was aborted: the client can begin another.
  EXPECT_EQ(client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
}

TEST(CollectionBindingTest, FailedCloseStillUnbinds) {
  TestLocation location;
  DovekClient client;
  ASSERT_EQ(EnterLocation(client, location), Dovek::STATUS_CODE_SUCCESS);
  DovekCollection collection;
  // The status is dropped because this open is meant to fail; it is here for the binding it leaves
  // behind.
  client.CollectionOpen(&collection, location.File("missing").c_str());
  // The file object holds no open handle, so the engine's close fails.
  EXPECT_NE(client.CollectionClose(&collection), Dovek::STATUS_CODE_SUCCESS);
  // Back to the answer of a collection that was never opened, although the close reported a
  // failure.
  EXPECT_EQ(collection.DocumentCreate("{}", nullptr, 0), -1);
  EXPECT_EQ(collection.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(collection.DocumentUpdate(1, "{}", nullptr, 0), Dovek::STATUS_CODE_INVALID_ARGUMENT);
}

// Closing has two effects that show in different calls: create and update stop at the missing
// binding, while retrieve, delete and query run into the closed handle.
TEST_F(CollectionTest, AfterCloseWritesGive1015WhileReadsReachTheEngine) {
  const int64_t identifier = Create(R"({"a":1})");
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);

  EXPECT_EQ(collection_.DocumentCreate("{}", nullptr, 0), -1);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(collection_.DocumentUpdate(identifier, "{}", nullptr, 0),
            Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // Reads and deletes pass the closed handle to the engine and report what it says.
  EXPECT_EQ(collection_.DocumentRetrieve(identifier), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(collection_.DocumentDelete(identifier), Dovek::STATUS_CODE_INVALID_HANDLE);
  DovekDocumentSet set;
  EXPECT_EQ(collection_.Query(&set, "{}"), Dovek::STATUS_CODE_INVALID_HANDLE);

  // Opened again, the document is there.
  ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"a":1})");
}

TEST_F(CollectionTest, CopiesShareOneFileObjectAndOneBinding) {
  const int64_t identifier = Create(R"({"shared":1})");
  {
    DovekCollection copy;
    // The assignment carries over both the file object and the binding, so the copy can read and
    // write without an open of its own.
    copy = collection_;
    EXPECT_STREQ(copy.DocumentRetrieve(identifier), R"({"shared":1})");
    EXPECT_NE(copy.DocumentCreate(R"({"through":"copy"})", nullptr, 0), -1);
    // Closing through the copy closes the one file object.
    ASSERT_EQ(client_.CollectionClose(&copy), Dovek::STATUS_CODE_SUCCESS);
    // The original fails too, since there is no second handle that could have stayed open.
    EXPECT_EQ(collection_.DocumentRetrieve(identifier), nullptr);
    EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_HANDLE);
    // Opening through the copy makes the original usable again; the retrieval after this block
    // depends on it.
    ASSERT_EQ(client_.CollectionOpen(&copy, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  }
  // The copy is gone; the file object it shared lives on in the original.
  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"shared":1})");
  const DovekCollection& as_const = collection_;
  EXPECT_EQ(as_const.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_HANDLE);
}

TEST_F(CollectionTest, DestroyingAnOpenCollectionLeavesTheFileOpen) {
  {
    DovekCollection second;
    // A second handle on the fixture's file. The block ends without a CollectionClose, so only the
    // destructor runs.
    ASSERT_EQ(client_.CollectionOpen(&second, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  }
  // Takes the fixture's own handle out of the picture, so that it cannot be the cause of
  // FILE_IN_USE. TearDown closes the collection once more and ignores the status.
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);
  // The destroyed collection's handle is still open in the engine, so the file is in use.
  EXPECT_EQ(client_.CollectionDelete(path_.c_str()), Dovek::STATUS_CODE_FILE_IN_USE);
}

TEST(CollectionFileTest, DeleteAndRenameActLikeTheFileMembers) {
  TestLocation location;
  DovekClient client;
  ASSERT_EQ(EnterLocation(client, location), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client.CollectionCreate(location.File("a").c_str()), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client.CollectionCreate(location.File("b").c_str()), Dovek::STATUS_CODE_SUCCESS);
  // The same names and situations through both members give the same statuses.
  struct Step {
    const char* what;
    // Plain function pointers: the lambdas below convert to them only as long as they capture
    // nothing, which is why client and directory come in as arguments.
    Dovek::StatusCode (*through_collection)(DovekClient&, const std::string&);
    Dovek::StatusCode (*through_file)(DovekClient&, const std::string&);
  };
  // The order matters, as each step starts from what the last one left. First a becomes a2 and b
  // becomes b2; then each is renamed onto the other's new name; then the old names a and b are
  // missing; at last a2 and b2 are deleted, and deleted again when already gone.
  const Step steps[] = {
      {"rename to a new name",
       [](DovekClient& c, const std::string& d) {
         // Names are joined by hand here and have to match those that location.File gave at
         // creation.
         return c.CollectionRename((d + "/a").c_str(), (d + "/a2").c_str());
       },
       [](DovekClient& c, const std::string& d) {
         return c.FileRename((d + "/b").c_str(), (d + "/b2").c_str());
       }},
      {"rename onto an existing file",
       [](DovekClient& c, const std::string& d) {
         return c.CollectionRename((d + "/a2").c_str(), (d + "/b2").c_str());
       },
       [](DovekClient& c, const std::string& d) {
         return c.FileRename((d + "/b2").c_str(), (d + "/a2").c_str());
       }},
      {"rename a missing file",
       [](DovekClient& c, const std::string& d) {
         return c.CollectionRename((d + "/a").c_str(), (d + "/x").c_str());
       },
       [](DovekClient& c, const std::string& d) {
         return c.FileRename((d + "/b").c_str(), (d + "/x").c_str());
       }},
      {"delete",
       [](DovekClient& c, const std::string& d) { return c.CollectionDelete((d + "/a2").c_str()); },
       [](DovekClient& c, const std::string& d) { return c.FileDelete((d + "/b2").c_str()); }},
      {"delete again",
       [](DovekClient& c, const std::string& d) { return c.CollectionDelete((d + "/a2").c_str()); },
       [](DovekClient& c, const std::string& d) { return c.FileDelete((d + "/b2").c_str()); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Compares the two statuses with each other, not with a fixed value. C++ leaves open which
    // argument is evaluated first, so the two calls of a step must not depend on each other's
    // result.
    EXPECT_EQ(step.through_collection(client, location.path()),
              step.through_file(client, location.path()));
  }
  DovekCollection collection;
  // Equal statuses alone would also fit two deletions that both failed; this shows that a2 is
  // really gone.
  EXPECT_EQ(client.CollectionOpen(&collection, location.File("a2").c_str()),
            Dovek::STATUS_CODE_FILE_NOT_FOUND);

  // Files that are not collections are renamed and deleted all the same.
  DovekFileAttributes attributes;
  // Records of 8 bytes and no index, so this file cannot pass for a collection with its 20-byte
  // header and identifier key.
  ASSERT_EQ(attributes.SetFixedRecordLength(8), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client.FileCreate(&attributes, location.File("plain").c_str(),
                              Dovek::CREATE_MODE_NO_OVERWRITE, Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(
      client.CollectionRename(location.File("plain").c_str(), location.File("plain2").c_str()),
      Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client.CollectionDelete(location.File("plain2").c_str()), Dovek::STATUS_CODE_SUCCESS);
}

TEST(CollectionFileTest, DocumentsSurviveTheirClientAndProcess) {
  TestLocation location;
  const std::string path = location.File("lasting");
  // Location and path are set before the fork so that both processes use the same file. The parent
  // makes its client only after the child has ended.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The writer: its own process and client; it reports through its exit code only.
    int failures = 0;
    {
      // The inner block makes the destructors of client and collection run before _exit, which
      // would skip them.
      DovekClient client;
      DovekCollection collection;
      // Each failed step adds 1. A gtest assertion would be recorded in the child alone and never
      // reach the parent.
      failures += EnterLocation(client, location) != Dovek::STATUS_CODE_SUCCESS;
      failures += client.CollectionCreate(path.c_str()) != Dovek::STATUS_CODE_SUCCESS;
      failures += client.CollectionOpen(&collection, path.c_str()) != Dovek::STATUS_CODE_SUCCESS;
      failures += collection.DocumentCreate(R"({"n":1})", "one", 3) == -1;
      failures += collection.DocumentCreate(R"({"n":2})", nullptr, 0) == -1;
      failures += client.CollectionClose(&collection) != Dovek::STATUS_CODE_SUCCESS;
    }
    // Unlike a return, _exit leaves the child's copy of location undestroyed and keeps the child
    // from running the remaining tests.
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  // Waiting here ensures that the writer has closed the file and ended before the reader opens it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Has to come before WEXITSTATUS, which has a meaning only after a normal exit; a child killed
  // by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  DovekClient client;
  ASSERT_EQ(EnterLocation(client, location), Dovek::STATUS_CODE_SUCCESS);
  DovekCollection collection;
  ASSERT_EQ(client.CollectionOpen(&collection, path.c_str()), Dovek::STATUS_CODE_SUCCESS);
  DovekDocumentSet set;
  // The empty query matches both documents.
  ASSERT_EQ(collection.Query(&set, "{}"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(set.Size(), 2);
  char binary[3];
  // Pop hands out the identifiers in creation order, so the first is the document with the binary
  // part.
  EXPECT_STREQ(collection.DocumentRetrieve(set.Pop(), binary, 3), R"({"n":1})");
  // The 3 stored bytes have no zero byte behind them, so the length is given explicitly.
  EXPECT_EQ(std::string(binary, 3), "one");
  EXPECT_STREQ(collection.DocumentRetrieve(set.Pop()), R"({"n":2})");
  EXPECT_EQ(client.CollectionClose(&collection), Dovek::STATUS_CODE_SUCCESS);
}

}  // namespace
}  // namespace dovek::test
