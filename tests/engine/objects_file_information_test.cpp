// DovekFileInformation reads the picture that GetInformation takes of a file. These tests fill
// the picture directly (as the file side does) with a distinct value per field, so that each
// getter is seen to read its own field, and check the rules of the getters around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dovekC.h"
#include "engine_objects.h"
#include "objects_setter_cases.h"

namespace {

using dovek::engine::FileInformation;
using dovek::engine::FileInformationObject;
using dovek::engine::KeySegmentDescription;
using dovek::test::ObjectOf;

// One row of a getter table. The result is held as int64_t so that narrow and 64-bit getters can
// share one table and one loop.
struct Getter {
  const char* name;
  int64_t (*get)(dovek_file_information);
  int64_t expected;  // in the picture that Fill() makes
};

// Builds a row from the getter's name without its common prefix: DOVEK_GETTER(GetPageSize, 103)
// gives the label "GetPageSize", a call of DovekFileInformationGetPageSize and the value 103. The
// lambda is needed because a function pointer with a narrower return type does not convert to one
// that returns int64_t, while a returned value does.
#define DOVEK_GETTER(member, expected)                                                             \
  Getter {                                                                                         \
#member,                                                                                       \
        [](dovek_file_information h) -> int64_t { return DovekFileInformation##member(h); },       \
                                                                                          expected \
  }

// This is 8589934597. Cut to 32 bits it would be 5, so a getter or field that is too narrow fails
// the comparison.
const int64_t kManyRecords = (int64_t{1} << 33) + 5;  // beyond 32 bits

// The getters of things the file has, with the values Fill() puts in the picture.
const std::vector<Getter>& ValueGetters() {
  // Built on the first call and then shared by reference. The numbers must be kept in step with
  // Fill(), where each is assigned to the matching field. Two leave the running sequence to exceed
  // 32 bits: the record count, and the conflict cursor position, which would be cut to 1. The
  // segment count of 2 is not assigned at all but follows from the two segments Fill() stores.
  static const std::vector<Getter> getters = {
      DOVEK_GETTER(GetFileVersion, 100),
      DOVEK_GETTER(GetFixedRecordLength, 101),
      DOVEK_GETTER(GetVariableLengthRecordsMode, 102),
      DOVEK_GETTER(GetPageSize, 103),
      DOVEK_GETTER(GetPageCompression, 104),
      DOVEK_GETTER(GetPagePreallocation, 105),
      DOVEK_GETTER(GetRecordCompressionMode, 106),
      DOVEK_GETTER(GetFreeSpaceThreshold, 107),
      DOVEK_GETTER(GetSystemDataMode, 108),
      DOVEK_GETTER(GetKeyOnly, 109),
      DOVEK_GETTER(GetBalancedIndexes, 110),
      DOVEK_GETTER(GetUnusedDuplicatePointerCount, 111),
      DOVEK_GETTER(GetRecordCount, kManyRecords),
      DOVEK_GETTER(GetUnusedPageCount, 113),
      DOVEK_GETTER(GetIdentifier, 114),
      DOVEK_GETTER(GetOpenTimestamp, 115),
      DOVEK_GETTER(GetUsageCount, 116),
      DOVEK_GETTER(GetHandleCount, 117),
      DOVEK_GETTER(GetReadOnly, 118),
      DOVEK_GETTER(GetOwnerMode, 119),
      DOVEK_GETTER(GetWrongOwner, 120),
      DOVEK_GETTER(GetLoggable, 121),
      DOVEK_GETTER(GetLogIndex, 122),
      DOVEK_GETTER(GetIndexCount, 123),
      DOVEK_GETTER(GetSegmentCount, 2),
      DOVEK_GETTER(GetDuplicateRecordConflictIndex, 124),
      DOVEK_GETTER(GetDuplicateRecordConflictCursorPosition, (int64_t{1} << 35) + 1),
      DOVEK_GETTER(GetClientTransactions, 126),
      DOVEK_GETTER(GetContinuousOperation, 127),
      DOVEK_GETTER(GetExplicitLocks, 128),
      DOVEK_GETTER(GetLockOwnerClientIdentifier, 129),
      DOVEK_GETTER(GetLockOwnerServiceAgentIdentifier, 130),
      DOVEK_GETTER(GetLockOwnerSameProcess, 131),
      DOVEK_GETTER(GetLockOwnerExplicitLockMode, 132),
      DOVEK_GETTER(GetLockOwnerFileLock, 133),
      DOVEK_GETTER(GetLockOwnerRecordLock, 134),
      DOVEK_GETTER(GetLockOwnerImplicitLock, 135),
      DOVEK_GETTER(GetLockOwnerPageLockType, 136),
      DOVEK_GETTER(GetLockOwnerIndex, 137),
      DOVEK_GETTER(GetLockOwnerTransactionLevel, 138),
      DOVEK_GETTER(GetLockOwnerTimeInTransaction, 139),
      DOVEK_GETTER(GetLockOwnerWriteHold, 140),
      DOVEK_GETTER(GetLockOwnerWriteNoWait, 141),
  };
  return getters;
}

// The getters of things an embedded engine does not have: 0 once the picture is filled.
const std::vector<Getter>& AbsentGetters() {
  // A getter also returns 0 before the picture is filled, so the value alone cannot tell "absent"
  // from "not yet known". The tests therefore check the last status next to each of these zeros.
  static const std::vector<Getter> getters = {
      DOVEK_GETTER(GetSegmented, 0),
      DOVEK_GETTER(GetGatewayMajorVersion, 0),
      DOVEK_GETTER(GetGatewayMinorVersion, 0),
      DOVEK_GETTER(GetGatewayPatchLevel, 0),
      DOVEK_GETTER(GetGatewayPlatform, 0),
      DOVEK_GETTER(GetReferentialIntegrityConstraints, 0),
      DOVEK_GETTER(GetReferentialIntegrityOperationCode, 0),
      DOVEK_GETTER(GetReferentialIntegrityCursorPosition, 0),
      DOVEK_GETTER(GetSecurityHandleAuthenticationByDatabase, 0),
      DOVEK_GETTER(GetSecurityHandleAuthorizationByDatabase, 0),
      DOVEK_GETTER(GetSecurityHandleDkpasswd, 0),
      DOVEK_GETTER(GetSecurityHandleExplicit, 0),
      DOVEK_GETTER(GetSecurityHandleImplicit, 0),
      DOVEK_GETTER(GetSecurityHandlePAM, 0),
      DOVEK_GETTER(GetSecurityHandleRTSSComplete, 0),
      DOVEK_GETTER(GetSecurityHandleRTSSDisabled, 0),
      DOVEK_GETTER(GetSecurityHandleRTSSPreauthorized, 0),
      DOVEK_GETTER(GetSecurityHandleTrusted, 0),
      DOVEK_GETTER(GetSecurityHandleWindowsNamedPipe, 0),
      DOVEK_GETTER(GetSecurityHandleWorkgroup, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseAuthenticationByDatabase, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseAuthorizationByDatabase, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseDkpasswd, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseExplicit, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseImplicit, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabasePAM, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseRTSSComplete, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseRTSSDisabled, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseRTSSPreauthorized, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseTrusted, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseWindowsNamedPipe, 0),
      DOVEK_GETTER(GetSecurityCurrentDatabaseWorkgroup, 0),
      DOVEK_GETTER(GetSecurityPermissionAlter, 0),
      DOVEK_GETTER(GetSecurityPermissionCreateFile, 0),
      DOVEK_GETTER(GetSecurityPermissionCreateRecord, 0),
      DOVEK_GETTER(GetSecurityPermissionCreateStoredProcedure, 0),
      DOVEK_GETTER(GetSecurityPermissionCreateView, 0),
      DOVEK_GETTER(GetSecurityPermissionDelete, 0),
      DOVEK_GETTER(GetSecurityPermissionExecute, 0),
      DOVEK_GETTER(GetSecurityPermissionNoRights, 0),
      DOVEK_GETTER(GetSecurityPermissionOpen, 0),
      DOVEK_GETTER(GetSecurityPermissionRead, 0),
      DOVEK_GETTER(GetSecurityPermissionRefer, 0),
      DOVEK_GETTER(GetSecurityPermissionUpdate, 0),
      DOVEK_GETTER(GetSystemIndexPresent, 0),
      DOVEK_GETTER(GetSystemIndexSize, 0),
      DOVEK_GETTER(GetSystemIndexUsed, 0),
      DOVEK_GETTER(GetSystemIndexVersion, 0),
  };
  return getters;
}

// Name getters return their status directly and write the text into the caller's buffer, whose
// size is the last argument. They need a row type of their own because there is no single expected
// number to compare.
struct NameGetter {
  const char* name;
  int32_t (*get)(dovek_file_information, char*, int32_t);
};

// The function itself goes into the row, with no lambda around it, so its signature must match the
// pointer type exactly.
#define DOVEK_NAME_GETTER(member) \
  NameGetter { #member, DovekFileInformation##member }

const std::vector<NameGetter>& AbsentNameGetters() {
  static const std::vector<NameGetter> getters = {
      DOVEK_NAME_GETTER(GetGatewayName),
      DOVEK_NAME_GETTER(GetReferentialIntegrityFileName),
      DOVEK_NAME_GETTER(GetSecurityHandleDatabaseName),
      DOVEK_NAME_GETTER(GetSecurityHandleTableName),
      DOVEK_NAME_GETTER(GetSecurityHandleUserName),
      DOVEK_NAME_GETTER(GetSecurityCurrentDatabaseName),
      DOVEK_NAME_GETTER(GetSecurityCurrentUserName),
      {"GetSegmentFileName 0",
       [](dovek_file_information h, char* b, int32_t s) {
         // This getter takes a segment number as well, so the lambda fixes it at 0 to fit the
         // common signature. Segment 0 exists once Fill() has run; a number out of range is tried
         // separately.
         return DovekFileInformationGetSegmentFileName(h, 0, b, s);
       }},
  };
  return getters;
}

// The parameters are what differs between the segments of a test picture. The other members are
// constants that the key segment test expects back unchanged, so a change here must be repeated
// there.
KeySegmentDescription Segment(int32_t offset, int32_t length, int32_t data_type, int32_t index,
                              int32_t continues, int64_t unique_values) {
  KeySegmentDescription d;
  d.field.offset = offset;
  d.field.length = length;
  d.field.data_type = data_type;
  d.field.descending = 7;  // any integer the file side uses is handed on unchanged
  d.field.null_key_mode = DOVEK_NULL_KEY_MODE_ANY_SEGMENT;
  d.field.null_value = 32;
  d.index = index;
  d.duplicate_mode = DOVEK_DUPLICATE_MODE_ALLOWED;
  d.modifiable = 0;
  d.acs_mode = DOVEK_ACS_MODE_NUMBERED;
  d.acs_number = 2;
  d.key_continues = continues;
  d.unique_value_count = unique_values;
  return d;
}

// The fixture allocates the object but leaves it unfilled. Each test that needs a picture calls
// Fill() itself, which lets the first test see the state before any fill.
class ObjectsFileInformationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DovekFileInformationAllocate(&information_), DOVEK_STATUS_CODE_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(DovekFileInformationFree(information_), DOVEK_STATUS_CODE_SUCCESS);
  }

  // Writes the members of the object behind the handle, so no file or engine call is involved. The
  // values follow ValueGetters(), and a new getter needs an entry in both places.
  void Fill() {
    FileInformationObject& object = ObjectOf<FileInformationObject>(information_);
    FileInformation& i = object.info;
    i.file_version = 100, i.fixed_record_length = 101, i.variable_length_records_mode = 102;
    i.page_size = 103, i.page_compression = 104, i.page_preallocation = 105;
    i.record_compression_mode = 106, i.free_space_threshold = 107, i.system_data_mode = 108;
    i.key_only = 109, i.balanced_indexes = 110, i.unused_duplicate_pointer_count = 111;
    i.record_count = kManyRecords, i.unused_page_count = 113, i.identifier = 114;
    i.open_timestamp = 115, i.usage_count = 116, i.handle_count = 117, i.read_only = 118;
    i.owner_mode = 119, i.wrong_owner = 120, i.loggable = 121, i.log_index = 122;
    // The index count is 123 although the segments below all belong to index 0. The picture need
    // not be consistent, because the getter is expected to hand on the stored field rather than
    // count the indexes.
    i.index_count = 123, i.duplicate_record_conflict_index = 124;
    i.duplicate_record_conflict_cursor_position = (int64_t{1} << 35) + 1;
    i.client_transactions = 126, i.continuous_operation = 127, i.explicit_locks = 128;
    i.lock_owner_client_identifier = 129, i.lock_owner_service_agent_identifier = 130;
    i.lock_owner_same_process = 131, i.lock_owner_explicit_lock_mode = 132;
    i.lock_owner_file_lock = 133, i.lock_owner_record_lock = 134;
    i.lock_owner_implicit_lock = 135, i.lock_owner_page_lock_type = 136;
    i.lock_owner_index = 137, i.lock_owner_transaction_level = 138;
    i.lock_owner_time_in_transaction = 139, i.lock_owner_write_hold = 140;
    i.lock_owner_write_no_wait = 141;
    // The name has 22 characters, so it needs 23 bytes with its terminator. The buffer sizes in
    // the name test build on this.
    i.lock_owner_name = "client 4 of process 77";
    // Both segments belong to index 0. The first covers bytes 0 to 3 and has key_continues set to
    // 1; the second covers bytes 4 to 11 and ends the key with 0. The second also has a unique
    // value count beyond 32 bits, to be read back through the key segment.
    i.segments = {Segment(0, 4, DOVEK_DATA_TYPE_INTEGER, 0, 1, 10),
                  Segment(4, 8, DOVEK_DATA_TYPE_STRING, 0, 0, kManyRecords)};
    // This flag makes the picture readable. While it is unset the getters refuse with an invalid
    // operation status, whatever the fields hold.
    object.filled = true;
  }

  // Value getters use their return value for the answer, so their outcome can only be read here.
  // Call it straight after the getter under test, since a later call on the same object replaces
  // the status.
  int32_t Status() { return DovekFileInformationGetLastStatusCode(information_); }

  dovek_file_information information_ = nullptr;
};

TEST_F(ObjectsFileInformationTest, BeforeTheFirstFillEveryGetterSaysInvalidOperation) {
  // The list holds pointers because an initializer list cannot hold references, and listing the
  // tables by value would copy them.
  for (const auto* table : {&ValueGetters(), &AbsentGetters()}) {
    for (const Getter& g : *table) {
      SCOPED_TRACE(g.name);
      EXPECT_EQ(g.get(information_), 0);
      EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_OPERATION);
    }
  }
  // The text is a marker: a refused name getter must leave the buffer as it was, without even
  // writing a terminator at its start.
  char buffer[8] = "keep";
  for (const NameGetter& g : AbsentNameGetters()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.get(information_, buffer, sizeof buffer), DOVEK_STATUS_CODE_INVALID_OPERATION);
  }
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, buffer, sizeof buffer),
            DOVEK_STATUS_CODE_INVALID_OPERATION);
  // One check after all the name calls is enough, since a write by any of them would still show
  // here.
  EXPECT_STREQ(buffer, "keep");
  // The fixture does not own this segment, so the test allocates and frees it itself.
  dovek_key_segment segment = nullptr;
  ASSERT_EQ(DovekKeySegmentAllocate(&segment), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekFileInformationGetKeySegment(information_, segment, 0),
            DOVEK_STATUS_CODE_INVALID_OPERATION);
  // The refusal is recorded on the receiving segment too, not just on the information object the
  // call was made on.
  EXPECT_EQ(DovekKeySegmentGetLastStatusCode(segment), DOVEK_STATUS_CODE_INVALID_OPERATION);
  EXPECT_EQ(DovekKeySegmentFree(segment), DOVEK_STATUS_CODE_SUCCESS);
}

TEST_F(ObjectsFileInformationTest, EachGetterReadsItsOwnFieldWhole) {
  Fill();
  for (const Getter& g : ValueGetters()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.get(information_), g.expected);
    // Success must be recorded for every getter, so that a caller can tell a real answer from the
    // 0 of a refused call.
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_SUCCESS);
  }
}

TEST_F(ObjectsFileInformationTest, WhatTheEngineDoesNotHaveIsZeroAndEmpty) {
  Fill();
  for (const Getter& g : AbsentGetters()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.get(information_), 0);
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_SUCCESS);
  }
  for (const NameGetter& g : AbsentNameGetters()) {
    SCOPED_TRACE(g.name);
    // The buffer is made afresh for each getter. With a shared one, the empty text written by the
    // first getter would hide a later getter that reports success but writes nothing.
    char buffer[4] = "old";
    EXPECT_EQ(g.get(information_, buffer, sizeof buffer), DOVEK_STATUS_CODE_SUCCESS);
    EXPECT_STREQ(buffer, "");
  }
  // There is no segment file name to deliver, yet the segment number is still checked, and -1 is
  // refused instead of giving an empty name.
  char buffer[4];
  EXPECT_EQ(DovekFileInformationGetSegmentFileName(information_, -1, buffer, sizeof buffer),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

TEST_F(ObjectsFileInformationTest, NamesAreTerminatedAndCutWith22) {
  Fill();
  const std::string name = "client 4 of process 77";
  // This is 23 bytes, the 22 characters and the terminator with nothing to spare. A size check
  // that asked for one byte too many would fail here.
  std::vector<char> exact(name.size() + 1, '#');
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, exact.data(),
                                                 static_cast<int32_t>(exact.size())),
            DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(std::string(exact.data()), name);

  // The buffer has 8 bytes but the call is told 7, so the last '#' is a guard. Six characters and
  // the terminator fit into 7 bytes, giving "client", and the eighth byte must stay untouched.
  char short_buffer[8];
  std::memset(short_buffer, '#', sizeof short_buffer);
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, short_buffer, 7),
            DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  // Both strings are built with an explicit length of 8. Without it they would end at the zero
  // byte and the guard behind it would not be compared.
  EXPECT_EQ(std::string(short_buffer, 8), std::string("client\0#", 8));

  // A size of 0 is a valid size that is too short for the name, so it gets the same status as 7
  // did. The negative size further down is an invalid argument instead.
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, short_buffer, 0),
            DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(short_buffer[0], 'c');  // size 0: not even the terminator is written
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, nullptr, 8),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekFileInformationGetLockOwnerName(information_, short_buffer, -1),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

TEST_F(ObjectsFileInformationTest, GetKeySegmentDescribesTheSegmentIntoTheObject) {
  Fill();
  dovek_key_segment segment = nullptr;
  ASSERT_EQ(DovekKeySegmentAllocate(&segment), DOVEK_STATUS_CODE_SUCCESS);
  // Segment numbers count from 0, so 1 selects the second segment, the string at offset 4. Its
  // offset, length, type and unique value count all differ from those of segment 0, so describing
  // the wrong one would fail.
  ASSERT_EQ(DovekFileInformationGetKeySegment(information_, segment, 1), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekKeySegmentGetOffset(segment), 4);
  EXPECT_EQ(DovekKeySegmentGetLength(segment), 8);
  EXPECT_EQ(DovekKeySegmentGetDataType(segment), DOVEK_DATA_TYPE_STRING);
  EXPECT_EQ(DovekKeySegmentGetDescendingSortOrder(segment), 7);
  EXPECT_EQ(DovekKeySegmentGetNullKeyMode(segment), DOVEK_NULL_KEY_MODE_ANY_SEGMENT);
  EXPECT_EQ(DovekKeySegmentGetNullValue(segment), 32);
  EXPECT_EQ(DovekKeySegmentGetIndex(segment), 0);
  EXPECT_EQ(DovekKeySegmentGetDuplicateMode(segment), DOVEK_DUPLICATE_MODE_ALLOWED);
  EXPECT_EQ(DovekKeySegmentGetModifiable(segment), 0);
  EXPECT_EQ(DovekKeySegmentGetACSMode(segment), DOVEK_ACS_MODE_NUMBERED);
  EXPECT_EQ(DovekKeySegmentGetACSNumber(segment), 2);
  EXPECT_EQ(DovekKeySegmentGetKeyContinues(segment), 0);
  // The count must survive the step from the picture to the segment object in full 64-bit width.
  EXPECT_EQ(DovekKeySegmentGetUniqueValueCount(segment), kManyRecords);
  EXPECT_EQ(DovekKeySegmentGetLastStatusCode(segment), DOVEK_STATUS_CODE_SUCCESS);

  // A described segment can be added to a new index as the definition it describes.
  dovek_index_attributes index = nullptr;
  ASSERT_EQ(DovekIndexAttributesAllocate(&index), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekIndexAttributesAddKeySegment(index, segment), DOVEK_STATUS_CODE_SUCCESS);
  // The reference points into the index object's own list, so it must not be used after the index
  // is freed below.
  const auto& added = ObjectOf<dovek::engine::IndexAttributesObject>(index).segments;
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].offset, 4);
  EXPECT_EQ(added[0].length, 8);
  EXPECT_EQ(DovekIndexAttributesFree(index), DOVEK_STATUS_CODE_SUCCESS);

  // The picture has segments 0 and 1, so 2 is the first number past the end and -1 the first
  // before the start.
  for (int32_t number : {2, -1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(DovekFileInformationGetKeySegment(information_, segment, number),
              DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(DovekKeySegmentGetOffset(segment), 4);  // the last description stays
  }
  EXPECT_EQ(DovekKeySegmentFree(segment), DOVEK_STATUS_CODE_SUCCESS);
}

TEST(ObjectsVersionTest, GettersReadTheFilledVersionOnly) {
  dovek_version version = nullptr;
  ASSERT_EQ(DovekVersionAllocate(&version), DOVEK_STATUS_CODE_SUCCESS);
  // As with file information, an unfilled version answers 0 and the reason is found in the last
  // status. One getter stands for the nine here.
  EXPECT_EQ(DovekVersionGetClientVersionNumber(version), 0);
  EXPECT_EQ(DovekVersionGetLastStatusCode(version), DOVEK_STATUS_CODE_INVALID_OPERATION);

  // The nine fields get 1 to 9 in the order of the getter table below, so a getter that reads a
  // neighbour's field returns the wrong number.
  auto& v = ObjectOf<dovek::engine::VersionObject>(version);
  v.client_version = 1, v.client_revision = 2, v.client_type = 3;
  v.local_version = 4, v.local_revision = 5, v.local_type = 6;
  v.remote_version = 7, v.remote_revision = 8, v.remote_type = 9;
  v.filled = true;
  // The order matters, because entry i is expected to return i + 1. Entry 3, the local version
  // number, must return 4. Moving an entry means moving its assignment above too.
  int32_t (*const getters[])(dovek_version) = {
      DovekVersionGetClientVersionNumber, DovekVersionGetClientRevisionNumber,
      DovekVersionGetClientVersionType,   DovekVersionGetLocalVersionNumber,
      DovekVersionGetLocalRevisionNumber, DovekVersionGetLocalVersionType,
      DovekVersionGetRemoteVersionNumber, DovekVersionGetRemoteRevisionNumber,
      DovekVersionGetRemoteVersionType};
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(getters[i](version), i + 1);
    EXPECT_EQ(DovekVersionGetLastStatusCode(version), DOVEK_STATUS_CODE_SUCCESS);
  }
  EXPECT_EQ(DovekVersionFree(version), DOVEK_STATUS_CODE_SUCCESS);
}

}  // namespace
