// The forwarding rule for the members that take arguments: each makes one call of the engine
// function named after it, with its object's handle first and then its arguments in their order,
// and hands back exactly what the engine answered. Every argument of a row has a value of its
// own, so that two arguments swapped on the way show as a wrong list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// What every engine function answers here: no status, length or count the library makes itself.
constexpr int64_t kAnswer = 4321;

// One row of a table test: the member to call and the argument list the engine function must
// receive, split into handle and rest because many rows of a table share a handle.
struct Case {
  const char* function;
  // Makes the member call when invoked. The lambdas capture by reference, so a row can be run only
  // while the wrappers and locals of its test are alive. The member's result converts implicitly
  // to int64_t.
  std::function<int64_t()> call;
  // Expected first argument: the engine handle held by the wrapper, not the address of the
  // wrapper.
  int64_t handle;
  // Expected arguments from the second on, with pointers turned into integers by AsArgument. Empty
  // for members that pass nothing but their handle, such as GetClientIdentifier.
  std::vector<int64_t> arguments_after_handle;
};

// Runs one row against an empty log and checks three things: the answer handed back, the complete
// list of functions called, and the argument list of that one call.
void CheckForwarding(const Case& c) {
  SCOPED_TRACE(c.function);
  // Drops the Allocate calls of the test's wrappers and the call of the row before; otherwise the
  // exact comparison of called functions below would fail.
  ResetRecordingEngine();
  SetEngineResult(c.function, kAnswer);
  // This check also makes the call, so it has to come before the two that read the log.
  EXPECT_EQ(c.call(), kAnswer);
  EXPECT_EQ(EngineFunctionsCalled(), std::vector<std::string>{c.function});
  // The braces make a list of one element, the handle. For RecordUpdate(data_, 4) the next
  // statement extends it to {handle, data, 4}.
  std::vector<int64_t> expected = {c.handle};
  expected.insert(expected.end(), c.arguments_after_handle.begin(), c.arguments_after_handle.end());
  EXPECT_EQ(OnlyCallOf(c.function), expected);
}

// Owns the memory whose addresses the rows pass as text, data and buffer. GoogleTest builds a new
// fixture object for each test, so nothing written to the buffer carries over.
class ForwardingFrameTest : public ::testing::Test {
 protected:
  // Runs before the test body constructs its wrappers, so the Allocate calls found in the log
  // afterwards belong to this test.
  void SetUp() override { ResetRecordingEngine(); }

  // The two texts are separate arrays, so their addresses differ; that is how a swap of old and
  // new name in FileRename becomes visible.
  const char text_[2] = "t";
  const char other_text_[2] = "u";
  // The sizes the rows pass with this buffer run from 7 to 16, so none claims more room than the
  // array has.
  char buffer_[16] = {};
  // Four characters and the terminator. The lengths passed with it go from 2 to 5, where 5 takes
  // in the terminator.
  const char data_[5] = "data";
};

// Covers client members whose arguments go through unchanged; the handle-only identifier getters
// are here too, with an empty expected list.
TEST_F(ForwardingFrameTest, ClientMembersPassTheirArgumentsInOrder) {
  DovekClient client(1, 2);
  // Must be read before the first CheckForwarding, whose reset clears the recorded Allocate call.
  const int64_t handle = HandleAllocatedBy("DovekClientAllocate");
  const int64_t text = AsArgument(text_);
  // The calls use the enumerators of the Dovek class and the expectations the DOVEK_ constants of
  // the flat interface, so a row with a mode also proves that the two have the same value.
  const Case cases[] = {
      {"DovekClientLogin", [&] { return client.Login(text_); }, handle, {text}},
      {"DovekClientLogout", [&] { return client.Logout(text_); }, handle, {text}},
      {"DovekClientSetCurrentDirectory",
       [&] { return client.SetCurrentDirectory(text_); },
       handle,
       {text}},
      {"DovekClientGetCurrentDirectory",
       [&] { return client.GetCurrentDirectory(Dovek::DISK_DRIVE_Z, buffer_, 13); },
       handle,
       {DOVEK_DISK_DRIVE_Z, AsArgument(buffer_), 13}},
      {"DovekClientContinuousOperationBegin",
       [&] { return client.ContinuousOperationBegin(text_); },
       handle,
       {text}},
      {"DovekClientContinuousOperationEnd",
       [&] { return client.ContinuousOperationEnd(text_); },
       handle,
       {text}},
      {"DovekClientFileDelete", [&] { return client.FileDelete(text_); }, handle, {text}},
      {"DovekClientFileRename",
       [&] { return client.FileRename(text_, other_text_); },
       handle,
       {text, AsArgument(other_text_)}},
      {"DovekClientGetClientIdentifier", [&] { return client.GetClientIdentifier(); }, handle, {}},
      {"DovekClientGetServiceAgentIdentifier",
       [&] { return client.GetServiceAgentIdentifier(); },
       handle,
       {}},
  };
  // The rows share one client. The reset between them empties the recorder and leaves the wrapper
  // and its handle as they are.
  for (const Case& c : cases) CheckForwarding(c);
}

// Needs an opened file, since a DovekFile that was not opened holds a null handle and the first
// expected argument would then be 0.
TEST_F(ForwardingFrameTest, FileMembersPassTheirArgumentsInOrder) {
  DovekClient client(1, 2);
  DovekFile file;
  client.FileOpen(&file, "f", nullptr, Dovek::OPEN_MODE_NORMAL, Dovek::LOCATION_MODE_DEFAULT);
  // A call that passes only the handle, made so that the next line can read the handle from the
  // log.
  file.GetLastStatusCode();
  // at(0) throws if the list is empty, which ends the test with a failure instead of reading
  // outside the vector.
  const int64_t handle = OnlyCallOf("DovekFileGetLastStatusCode").at(0);
  const int64_t data = AsArgument(data_);
  const int64_t buffer = AsArgument(buffer_);
  // The same lock mode twice: this one is handed to the members, the DOVEK_ constant below is
  // expected in the log.
  const auto kLock = Dovek::LOCK_MODE_SINGLE_NO_WAIT;
  const int64_t lock = DOVEK_LOCK_MODE_SINGLE_NO_WAIT;
  // Indexes are expected as plain numbers, so INDEX_3 has to arrive as 3. The buffer sizes count
  // down from 16 to 7, which gives each retrieving row a size of its own.
  const Case cases[] = {
      {"DovekFileRecordUpdate", [&] { return file.RecordUpdate(data_, 4); }, handle, {data, 4}},
      {"DovekFileRecordAppendChunk",
       [&] { return file.RecordAppendChunk(data_, 3); },
       handle,
       {data, 3}},
      {"DovekFileRecordUnlock",
       [&] { return file.RecordUnlock(Dovek::UNLOCK_MODE_ALL); },
       handle,
       {DOVEK_UNLOCK_MODE_ALL}},
      {"DovekFileRecordRetrieve",
       [&] {
         // The longest list of the table, seven values after the handle: comparison, index 3, key
         // address, key length 4, buffer address, size 16, lock mode. The two pointer and length
         // pairs are told apart by 4 and 16.
         return file.RecordRetrieve(Dovek::COMPARISON_GREATER_OR_EQUAL, Dovek::INDEX_3, data_, 4,
                                    buffer_, 16, kLock);
       },
       handle,
       {DOVEK_COMPARISON_GREATER_OR_EQUAL, 3, data, 4, buffer, 16, lock}},
      {"DovekFileRecordRetrieveLast",
       [&] { return file.RecordRetrieveLast(Dovek::INDEX_2, buffer_, 15, kLock); },
       handle,
       {2, buffer, 15, lock}},
      {"DovekFileRecordRetrieveNext",
       [&] { return file.RecordRetrieveNext(buffer_, 14, kLock); },
       handle,
       {buffer, 14, lock}},
      {"DovekFileRecordRetrievePrevious",
       [&] { return file.RecordRetrievePrevious(buffer_, 13, kLock); },
       handle,
       {buffer, 13, lock}},
      {"DovekFileRecordRetrieveByFraction",
       [&] { return file.RecordRetrieveByFraction(Dovek::INDEX_1, 7, 9, buffer_, 12, kLock); },
       handle,
       {1, 7, 9, buffer, 12, lock}},
      {"DovekFileRecordRetrieveByPercentage",
       [&] { return file.RecordRetrieveByPercentage(Dovek::INDEX_4, 5000, buffer_, 11, kLock); },
       handle,
       {4, 5000, buffer, 11, lock}},
      {"DovekFileKeyRetrieve",
       [&] { return file.KeyRetrieve(Dovek::COMPARISON_LESS, Dovek::INDEX_5, data_, 2); },
       handle,
       {DOVEK_COMPARISON_LESS, 5, data, 2}},
      {"DovekFileKeyRetrieveFirst",
       [&] { return file.KeyRetrieveFirst(Dovek::INDEX_6, buffer_, 10); },
       handle,
       {6, buffer, 10}},
      {"DovekFileKeyRetrieveLast",
       [&] { return file.KeyRetrieveLast(Dovek::INDEX_7, buffer_, 9); },
       handle,
       {7, buffer, 9}},
      {"DovekFileKeyRetrieveNext",
       [&] { return file.KeyRetrieveNext(buffer_, 8); },
       handle,
       {buffer, 8}},
      {"DovekFileKeyRetrievePrevious",
       [&] { return file.KeyRetrievePrevious(buffer_, 7); },
       handle,
       {buffer, 7}},
      {"DovekFileIndexDrop", [&] { return file.IndexDrop(Dovek::INDEX_8); }, handle, {8}},
  };
  for (const Case& c : cases) CheckForwarding(c);
}

// Takes six wrapper classes in one table, so each row names the handle of the object it calls; a
// row with another object's handle would fail on the first argument.
TEST_F(ForwardingFrameTest, BuilderMembersPassTheirArgumentsInOrder) {
  DovekFileAttributes file_attributes;
  DovekIndexAttributes index_attributes;
  DovekKeySegment key_segment;
  DovekFilter filter;
  DovekBulkRetrieveAttributes retrieve_attributes;
  DovekBulkCreatePayload payload;
  // Each class has an Allocate function of its own and is constructed once here, so the name alone
  // identifies the handle. All six are read before the first reset.
  const int64_t file_attributes_handle = HandleAllocatedBy("DovekFileAttributesAllocate");
  const int64_t index_handle = HandleAllocatedBy("DovekIndexAttributesAllocate");
  const int64_t segment_handle = HandleAllocatedBy("DovekKeySegmentAllocate");
  const int64_t filter_handle = HandleAllocatedBy("DovekFilterAllocate");
  const int64_t retrieve_handle = HandleAllocatedBy("DovekBulkRetrieveAttributesAllocate");
  const int64_t payload_handle = HandleAllocatedBy("DovekBulkCreatePayloadAllocate");
  const int64_t text = AsArgument(text_);
  const int64_t data = AsArgument(data_);
  // The values are recorded and not judged: 61440 as a record length, or 256 as the length given
  // with a two-byte text, is only compared with what arrives.
  const Case cases[] = {
      {"DovekFileAttributesSetFileVersion",
       [&] { return file_attributes.SetFileVersion(Dovek::FILE_VERSION_1_0); },
       file_attributes_handle,
       {DOVEK_FILE_VERSION_1_0}},
      {"DovekFileAttributesSetFixedRecordLength",
       [&] { return file_attributes.SetFixedRecordLength(61440); },
       file_attributes_handle,
       {61440}},
      {"DovekFileAttributesSetFreeSpaceThreshold",
       [&] {
         return file_attributes.SetFreeSpaceThreshold(Dovek::FREE_SPACE_THRESHOLD_30_PERCENT);
       },
       file_attributes_handle,
       {DOVEK_FREE_SPACE_THRESHOLD_30_PERCENT}},
      {"DovekFileAttributesSetPreallocatedPageCount",
       [&] { return file_attributes.SetPreallocatedPageCount(17); },
       file_attributes_handle,
       {17}},
      {"DovekFileAttributesSetRecordCompressionMode",
       [&] {
         return file_attributes.SetRecordCompressionMode(Dovek::RECORD_COMPRESSION_MODE_RUN_LENGTH);
       },
       file_attributes_handle,
       {DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH}},
      {"DovekFileAttributesSetReservedDuplicatePointerCount",
       [&] { return file_attributes.SetReservedDuplicatePointerCount(3); },
       file_attributes_handle,
       {3}},
      {"DovekFileAttributesSetSystemDataMode",
       [&] { return file_attributes.SetSystemDataMode(Dovek::SYSTEM_DATA_MODE_NO); },
       file_attributes_handle,
       {DOVEK_SYSTEM_DATA_MODE_NO}},
      {"DovekFileAttributesSetVariableLengthRecordsMode",
       [&] {
         return file_attributes.SetVariableLengthRecordsMode(
             Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION);
       },
       file_attributes_handle,
       {DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION}},
      {"DovekIndexAttributesSetACSMode",
       [&] { return index_attributes.SetACSMode(Dovek::ACS_MODE_NUMBERED); },
       index_handle,
       {DOVEK_ACS_MODE_NUMBERED}},
      {"DovekIndexAttributesSetACSName",
       [&] { return index_attributes.SetACSName(text_); },
       index_handle,
       {text}},
      {"DovekIndexAttributesSetACSNumber",
       [&] { return index_attributes.SetACSNumber(437); },
       index_handle,
       {437}},
      {"DovekIndexAttributesSetACSUserDefined",
       [&] { return index_attributes.SetACSUserDefined(text_, other_text_, 256); },
       index_handle,
       {text, AsArgument(other_text_), 256}},
      {"DovekIndexAttributesSetDuplicateMode",
       [&] { return index_attributes.SetDuplicateMode(Dovek::DUPLICATE_MODE_ALLOWED); },
       index_handle,
       {DOVEK_DUPLICATE_MODE_ALLOWED}},
      {"DovekIndexAttributesSetIndex",
       [&] { return index_attributes.SetIndex(Dovek::INDEX_9); },
       index_handle,
       {9}},
      {"DovekKeySegmentSetNullKeyMode",
       [&] { return key_segment.SetNullKeyMode(Dovek::NULL_KEY_MODE_ANY_SEGMENT); },
       segment_handle,
       {DOVEK_NULL_KEY_MODE_ANY_SEGMENT}},
      {"DovekKeySegmentSetNullValue",
       [&] { return key_segment.SetNullValue(0x20); },
       segment_handle,
       {0x20}},
      {"DovekFilterSetComparison",
       [&] { return filter.SetComparison(Dovek::COMPARISON_NOT_EQUAL); },
       filter_handle,
       {DOVEK_COMPARISON_NOT_EQUAL}},
      {"DovekFilterSetComparisonConstant",
       [&] { return filter.SetComparisonConstant(data_, 4); },
       filter_handle,
       {data, 4}},
      {"DovekFilterSetComparisonField",
       [&] { return filter.SetComparisonField(12); },
       filter_handle,
       {12}},
      {"DovekFilterSetConnector",
       [&] { return filter.SetConnector(Dovek::CONNECTOR_OR); },
       filter_handle,
       {DOVEK_CONNECTOR_OR}},
      {"DovekFilterSetACSMode",
       [&] { return filter.SetACSMode(Dovek::ACS_MODE_CASE_INSENSITIVE); },
       filter_handle,
       {DOVEK_ACS_MODE_CASE_INSENSITIVE}},
      {"DovekFilterSetACSName", [&] { return filter.SetACSName(text_); }, filter_handle, {text}},
      {"DovekFilterSetACSUserDefined",
       [&] { return filter.SetACSUserDefined(text_); },
       filter_handle,
       {text}},
      {"DovekFilterSetLikeCodePageName",
       [&] { return filter.SetLikeCodePageName(text_); },
       filter_handle,
       {text}},
      {"DovekBulkRetrieveAttributesAddField",
       [&] { return retrieve_attributes.AddField(6, 2); },
       retrieve_handle,
       {6, 2}},
      {"DovekBulkRetrieveAttributesSetMaximumRecordCount",
       [&] { return retrieve_attributes.SetMaximumRecordCount(100); },
       retrieve_handle,
       {100}},
      {"DovekBulkRetrieveAttributesSetMaximumRejectCount",
       [&] { return retrieve_attributes.SetMaximumRejectCount(50); },
       retrieve_handle,
       {50}},
      {"DovekBulkCreatePayloadAddRecord",
       [&] { return payload.AddRecord(data_, 5); },
       payload_handle,
       {data, 5}},
  };
  for (const Case& c : cases) CheckForwarding(c);
}

// The record number comes directly after the handle and before buffer and size; the values 4 and
// 16 keep the two integers of GetRecord apart.
TEST_F(ForwardingFrameTest, ResultMembersPassTheRecordNumberAndBuffer) {
  DovekBulkRetrieveResult result;
  const int64_t handle = HandleAllocatedBy("DovekBulkRetrieveResultAllocate");
  const Case cases[] = {
      {"DovekBulkRetrieveResultGetRecordLength",
       [&] { return result.GetRecordLength(3); },
       handle,
       {3}},
      {"DovekBulkRetrieveResultGetRecord",
       [&] { return result.GetRecord(4, buffer_, 16); },
       handle,
       {4, AsArgument(buffer_), 16}},
  };
  for (const Case& c : cases) CheckForwarding(c);
}

}  // namespace
}  // namespace dovek::test
