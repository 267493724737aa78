// DovekCollection and the collection members of DovekClient against the recording engine: what
// reaches the engine on open and close, and the exact calls of the document writes: one record
// creation or a creation and an append, the transaction around them, and the abort at the first
// failure, including a commit that fails; and the reads of a query's scan and how they end it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovek.h"
#include "recording_engine.h"
#include "stderr_capture.h"

namespace dovek::test {
namespace {

class CollectionFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecordingEngine();
    ASSERT_EQ(client_.CollectionOpen(&collection_, "people.dvk"), Dovek::STATUS_CODE_SUCCESS);
    const std::vector<int64_t> open = OnlyCallOf("DovekClientFileOpen");
    ASSERT_EQ(open.size(), 6u);
    client_handle_ = open[0];
    // The engine wrote the new handle through the address it was given.
    file_handle_ = AsArgument(*reinterpret_cast<dovek_file*>(static_cast<intptr_t>(open[1])));
    ResetRecordingEngine();
  }

  // A JSON string value of `characters` bytes, quotes included.
  static std::string JsonText(size_t characters) {
    return "\"" + std::string(characters - 2, 'j') + "\"";
  }

  int64_t client_handle_ = 0;
  int64_t file_handle_ = 0;
  DovekClient client_{1, 2};
  DovekCollection collection_;
};

TEST_F(CollectionFrameTest, OpenAndCloseReachTheEngineWithTheFileObjectsHandle) {
  ResetRecordingEngine();
  DovekCollection collection;
  const char name[] = "other.dvk";
  ASSERT_EQ(client_.CollectionOpen(&collection, name), Dovek::STATUS_CODE_SUCCESS);
  const std::vector<int64_t> open = OnlyCallOf("DovekClientFileOpen");
  ASSERT_EQ(open.size(), 6u);
  EXPECT_EQ(open[0], client_handle_);
  EXPECT_NE(open[1], 0);  // the address of the file object's handle member
  EXPECT_EQ(open[2], AsArgument(name));
  EXPECT_EQ(open[3], 0);  // no owner name
  EXPECT_EQ(open[4], 0);
  EXPECT_EQ(open[5], 0);

  // The handle the engine wrote there is the one closed, through the client that closes.
  DovekClient other(3, 4);
  const int64_t other_handle = HandleAllocatedBy("DovekClientAllocate", 0);
  SetEngineResult("DovekClientFileClose", 3);
  EXPECT_EQ(other.CollectionClose(&collection), 3);
  const std::vector<int64_t> close = OnlyCallOf("DovekClientFileClose");
  ASSERT_EQ(close.size(), 2u);
  EXPECT_EQ(close[0], other_handle);
  EXPECT_NE(close[1], 0);
  EXPECT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekClientGetCurrentDirectory", "DovekClientFileOpen",
                                      "DovekClientAllocate", "DovekClientFileClose"}));
}

TEST_F(CollectionFrameTest, NullCollectionMakesNoEngineCall) {
  EXPECT_EQ(client_.CollectionOpen(nullptr, "x"), Dovek::STATUS_CODE_NULL_OBJECT);
  EXPECT_EQ(client_.CollectionClose(nullptr), Dovek::STATUS_CODE_NULL_OBJECT);
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(CollectionFrameTest, DeleteAndRenamePassTheNamesOn) {
  const char first[] = "a.dvk";
  const char second[] = "b.dvk";
  SetEngineResult("DovekClientFileDelete", 12);
  SetEngineResult("DovekClientFileRename", 14);
  EXPECT_EQ(client_.CollectionDelete(first), 12);
  EXPECT_EQ(client_.CollectionRename(first, second), 14);
  EXPECT_EQ(OnlyCallOf("DovekClientFileDelete")[1], AsArgument(first));
  const std::vector<int64_t> rename = OnlyCallOf("DovekClientFileRename");
  EXPECT_EQ(rename[1], AsArgument(first));
  EXPECT_EQ(rename[2], AsArgument(second));
}

TEST_F(CollectionFrameTest, CreateWritesOneRecordOrARecordAndAnAppendAtTheBound) {
  const char binary[] = "bin";
  struct Case {
    size_t characters;
    std::vector<std::string> calls;
    int32_t created_length;
  };
  const Case cases[] = {
      {61419,
       {"DovekClientTransactionBegin", "DovekFileRecordCreate", "DovekFileRecordAppendChunk",
        "DovekClientTransactionEnd"},
       61440},
      {61420,
       {"DovekClientTransactionBegin", "DovekFileRecordCreate", "DovekFileRecordAppendChunk",
        "DovekFileRecordAppendChunk", "DovekClientTransactionEnd"},
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    ResetRecordingEngine();
    const std::string text = JsonText(c.characters);
    collection_.DocumentCreate(text.c_str(), binary, 3);
    EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(EngineFunctionsCalled(), c.calls);
    const std::vector<EngineCall>& calls = EngineCalls();
    EXPECT_EQ(calls[0].arguments, (std::vector<int64_t>{client_handle_, 1, 0}));
    EXPECT_EQ(calls[1].arguments[0], file_handle_);
    EXPECT_EQ(calls[1].arguments[2], c.created_length);
    if (c.calls.size() == 5) {
      EXPECT_EQ(calls[2].arguments, (std::vector<int64_t>{file_handle_, AsArgument(text.c_str()),
                                                          static_cast<int64_t>(c.characters + 1)}));
    }
    // The binary part is appended last, also when it is empty.
    EXPECT_EQ(calls[calls.size() - 2].arguments,
              (std::vector<int64_t>{file_handle_, AsArgument(binary), 3}));
  }
  ResetRecordingEngine();
  collection_.DocumentCreate("{}", nullptr, 0);
  EXPECT_EQ(EngineCallsOf("DovekFileRecordAppendChunk").size(), 1u);
}

TEST_F(CollectionFrameTest, CreateAbortsAtTheFirstFailureAndRecordsItsStatus) {
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"DovekClientTransactionBegin", {"DovekClientTransactionBegin"}},
      {"DovekFileRecordCreate",
       {"DovekClientTransactionBegin", "DovekFileRecordCreate", "DovekClientTransactionAbort"}},
      {"DovekFileRecordAppendChunk",
       {"DovekClientTransactionBegin", "DovekFileRecordCreate", "DovekFileRecordAppendChunk",
        "DovekClientTransactionAbort"}},
      // A commit that fails is no success: it is rolled back and reported.
      {"DovekClientTransactionEnd",
       {"DovekClientTransactionBegin", "DovekFileRecordCreate", "DovekFileRecordAppendChunk",
        "DovekClientTransactionEnd", "DovekClientTransactionAbort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ResetRecordingEngine();
    SetEngineResult(c.failing, 16);
    SetEngineResult("DovekClientTransactionAbort", 20);  // never examined
    EXPECT_EQ(collection_.DocumentCreate("{}", nullptr, 0), -1);
    EXPECT_EQ(collection_.GetLastStatusCode(), 16);
    EXPECT_EQ(EngineFunctionsCalled(), c.calls);
  }
}

TEST_F(CollectionFrameTest, TextThatIsNotJsonMakesNoEngineCall) {
  EXPECT_EQ(collection_.DocumentCreate("{oops", nullptr, 0), -1);
  EXPECT_EQ(collection_.DocumentUpdate(1, nullptr, nullptr, 0),
            Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(CollectionFrameTest, UpdateWritesHeaderTextAndBinaryInThreeSteps) {
  SetEngineResult("DovekFileRecordRetrieve", 20);
  const char json[] = R"({"v":2})";
  const char binary[] = "xy";
  ASSERT_EQ(collection_.DocumentUpdate(5, json, binary, 2), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekClientTransactionBegin", "DovekFileRecordRetrieve",
                                      "DovekFileRecordUpdate", "DovekFileRecordAppendChunk",
                                      "DovekFileRecordAppendChunk", "DovekClientTransactionEnd"}));
  const std::vector<EngineCall>& calls = EngineCalls();
  const std::vector<int64_t>& lookup = calls[1].arguments;
  EXPECT_EQ(lookup[0], file_handle_);
  EXPECT_EQ(lookup[1], 1);  // equality
  EXPECT_EQ(lookup[2], 0);  // index 0
  EXPECT_EQ(lookup[4], 4);  // key length
  EXPECT_EQ(lookup[6], 20);
  EXPECT_EQ(lookup[7], 0);  // lock mode
  EXPECT_EQ(calls[2].arguments[2], 20);
  EXPECT_EQ(calls[3].arguments, (std::vector<int64_t>{file_handle_, AsArgument(json), 8}));
  EXPECT_EQ(calls[4].arguments, (std::vector<int64_t>{file_handle_, AsArgument(binary), 2}));

  // A lookup that fails aborts and then reads the file's status.
  ResetRecordingEngine();
  SetEngineResult("DovekFileGetLastStatusCode", 4);
  EXPECT_EQ(collection_.DocumentUpdate(5, json, binary, 2), 4);
  EXPECT_EQ(
      EngineFunctionsCalled(),
      (std::vector<std::string>{"DovekClientTransactionBegin", "DovekFileRecordRetrieve",
                                "DovekClientTransactionAbort", "DovekFileGetLastStatusCode"}));

  // A commit that fails is rolled back and reported.
  ResetRecordingEngine();
  SetEngineResult("DovekFileRecordRetrieve", 20);
  SetEngineResult("DovekClientTransactionEnd", 16);
  EXPECT_EQ(collection_.DocumentUpdate(5, json, binary, 2), 16);
  EXPECT_EQ(EngineFunctionsCalled().back(), "DovekClientTransactionAbort");
}

TEST_F(CollectionFrameTest, UpdateAbortsAtTheFirstFailedWriteAndReturnsItsStatus) {
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // Nothing begun, so nothing to abort.
      {"DovekClientTransactionBegin", {"DovekClientTransactionBegin"}},
      {"DovekFileRecordUpdate",
       {"DovekClientTransactionBegin", "DovekFileRecordRetrieve", "DovekFileRecordUpdate",
        "DovekClientTransactionAbort"}},
      {"DovekFileRecordAppendChunk",
       {"DovekClientTransactionBegin", "DovekFileRecordRetrieve", "DovekFileRecordUpdate",
        "DovekFileRecordAppendChunk", "DovekClientTransactionAbort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ResetRecordingEngine();
    SetEngineResult("DovekFileRecordRetrieve", 20);
    SetEngineResult(c.failing, 16);
    SetEngineResult("DovekClientTransactionAbort", 20);  // never examined
    EXPECT_EQ(collection_.DocumentUpdate(5, "{}", nullptr, 0), 16);
    EXPECT_EQ(EngineFunctionsCalled(), c.calls);
  }
}

TEST_F(CollectionFrameTest, ReadsPassTheFixedIndexLockModeAndSizes) {
  // The recording engine delivers nothing into the header, so the document reads as an empty
  // JSON part at offset 0, which lies within the one read of the whole record. The read at the
  // cursor position equal to the identifier comes first; it delivers nothing here, so the
  // identifier's index is asked, and the position found (0, not 7) ends the first reads.
  SetEngineResult("DovekFileRecordRetrieve", 20);
  ASSERT_NE(collection_.DocumentRetrieve(7), nullptr);
  ASSERT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekFileRecordRetrieveByCursorPosition",
                                      "DovekFileRecordRetrieve", "DovekFileGetCursorPosition"}));
  const std::vector<int64_t> at_position = EngineCalls()[0].arguments;
  EXPECT_EQ(at_position[0], file_handle_);
  EXPECT_EQ(at_position[1], 0);
  EXPECT_EQ(at_position[2], 7);
  EXPECT_EQ(at_position[4], 20 + 61440);
  EXPECT_EQ(at_position[5], 0);
  const std::vector<int64_t> lookup = EngineCalls()[1].arguments;
  EXPECT_EQ(lookup[0], file_handle_);
  EXPECT_EQ(lookup[1], 1);
  EXPECT_EQ(lookup[2], 0);
  EXPECT_EQ(lookup[4], 4);
  EXPECT_EQ(lookup[6], 20 + 61440);
  EXPECT_EQ(lookup[7], 0);
  ResetRecordingEngine();
  SetEngineResult("DovekFileRecordRetrieve", 20);
  ASSERT_NE(collection_.DocumentRetrieve(8), nullptr);
  EXPECT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekFileRecordRetrieve", "DovekFileGetCursorPosition"}));

  // The scan, inside a CONCURRENT transaction of the client without locks (its one snapshot):
  // first record along index 0, read whole into a buffer for the header and the longest JSON
  // part, lock mode 0.
  ResetRecordingEngine();
  SetEngineResult("DovekFileRecordRetrieveFirst", 0);
  SetEngineResult("DovekFileGetLastStatusCode", 9);
  DovekDocumentSet set;
  EXPECT_EQ(collection_.Query(&set, "{}"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekClientTransactionBegin", "DovekFileRecordRetrieveFirst",
                                      "DovekFileGetLastStatusCode", "DovekClientTransactionEnd"}));
  EXPECT_EQ(EngineCalls()[0].arguments, (std::vector<int64_t>{client_handle_, 1, 0}));
  const std::vector<int64_t> first = EngineCalls()[1].arguments;
  EXPECT_EQ(first[0], file_handle_);
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(first[3], 20 + 61440);
  EXPECT_EQ(first[4], 0);
}

TEST_F(CollectionFrameTest, QueryScanReadsEachRecordOnceAndFormsItsStatus) {
  // The recording engine delivers no bytes, so a record it reports as read is all zeros: a
  // JSON part of length 0 at offset 0, which lies within what was read and does not parse.
  const std::vector<std::string> read_fails = {
      "DovekClientTransactionBegin", "DovekFileRecordRetrieveFirst", "DovekFileGetLastStatusCode",
      "DovekClientTransactionEnd"};
  const std::vector<std::string> evaluated = {
      "DovekClientTransactionBegin", "DovekFileRecordRetrieveFirst", "DovekClientTransactionEnd"};
  struct Case {
    const char* what;
    int64_t delivered;
    int64_t file_status;
    int64_t expected;
    std::vector<std::string> calls;
    std::string message;
  };
  const Case cases[] = {
      {"record read fails", 0, 3, 3, read_fails, ""},
      {"document does not parse", 20, 0, 2000, evaluated, "Error: Unable to parse document ''.\n"},
      {"a long record reports a short buffer and is still evaluated", 20 + 61440, 22, 2000,
       evaluated, "Error: Unable to parse document ''.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecordingEngine();
    SetEngineResult("DovekFileRecordRetrieveFirst", c.delivered);
    SetEngineResult("DovekFileGetLastStatusCode", c.file_status);
    DovekDocumentSet set;
    int64_t status = -1;
    const std::string message =
        CaptureStandardError([&] { status = collection_.Query(&set, "{}"); });
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(set.Size(), 0);
    // The walk's read transaction around it; no chunk read, no binary read, no further record
    // after the stop.
    ASSERT_EQ(EngineFunctionsCalled(), c.calls);
  }
}

TEST_F(CollectionFrameTest, DeleteLooksUpAndDeletesWithoutATransaction) {
  SetEngineResult("DovekFileRecordRetrieve", 20);
  SetEngineResult("DovekFileRecordDelete", 28);
  EXPECT_EQ(collection_.DocumentDelete(9), 28);
  EXPECT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekFileRecordRetrieve", "DovekFileRecordDelete"}));
}

}  // namespace
}  // namespace dovek::test
