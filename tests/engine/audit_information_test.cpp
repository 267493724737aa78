// GetInformation on a file with three indexes, one of them of two segments: the segment
// numbering across indexes, each segment's description and unique values, the conflict of a
// failed update, and the lock owner and activity another client sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 16;

// Identifier at 0, a 4-byte code at 4, a 4-byte tag at 8, filler to 16.
std::string Record(int32_t identifier, const char* code, const char* tag) {
  // Exactly four bytes are taken from each text, so callers must pass texts of at least four
  // characters. The parts add up to the 16 bytes of kLength.
  return Le(identifier) + std::string(code, 4) + std::string(tag, 4) + std::string(4, '.');
}

// Builds a unique identifier index, a unique index of code then descending identifier, and a tag
// index that allows duplicates. Counted through all indexes, the segments are 0 for the first, 1
// and 2 for the second, and 3 for the third.
std::vector<IndexForTest> ThreeIndexes() {
  IndexForTest code_then_identifier;
  SegmentForTest code;
  code.offset = 4;
  code.length = 4;
  code.data_type = DOVEK_DATA_TYPE_STRING;
  // Only the sort order is set. Offset 0, length 4 and the integer type come from the defaults of
  // SegmentForTest, and the expected description of segment 2 depends on them.
  SegmentForTest identifier;
  identifier.descending = 1;
  code_then_identifier.segments = {code, identifier};
  IndexForTest tag = OneSegmentIndex(8, 4, DOVEK_DATA_TYPE_STRING, DOVEK_DUPLICATE_MODE_ALLOWED);
  tag.acs_mode = DOVEK_ACS_MODE_CASE_INSENSITIVE;
  tag.modifiable = 0;
  // With a space as the null value, a tag of four spaces is a null key, so that record gets no
  // entry in this index.
  tag.segments[0].null_key_mode = DOVEK_NULL_KEY_MODE_ANY_SEGMENT;
  tag.segments[0].null_value = ' ';
  return {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER), code_then_identifier, tag};
}

// The three records are chosen for their unique value counts: two share a code, two have tags that
// differ only in case, and one has a blank tag. The tests also rely on these exact identifiers,
// codes and tags for their lookups and clashes.
class AuditInformationTest : public ::testing::Test {
 protected:
  AuditInformationTest() : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, ThreeIndexes()) {
    EXPECT_EQ(DovekFileInformationAllocate(&info_), 0);
    EXPECT_EQ(DovekKeySegmentAllocate(&segment_), 0);
    EXPECT_NE(f_.Create(Record(1, "aaaa", "xxxx")), 0);
    EXPECT_NE(f_.Create(Record(2, "aaaa", "XXXX")), 0);
    EXPECT_NE(f_.Create(Record(3, "bbbb", "    ")), 0);
  }
  ~AuditInformationTest() override {
    DovekKeySegmentFree(segment_);
    DovekFileInformationFree(info_);
  }

  RecordFile f_;
  dovek_file_information info_ = nullptr;
  dovek_key_segment segment_ = nullptr;
};

TEST_F(AuditInformationTest, SegmentsAreNumberedAcrossIndexesAndDescribed) {
  ASSERT_EQ(DovekFileGetInformation(f_.file(), info_), 0);
  EXPECT_EQ(DovekFileInformationGetIndexCount(info_), 3);
  EXPECT_EQ(DovekFileInformationGetSegmentCount(info_), 4);
  EXPECT_EQ(DovekFileInformationGetRecordCount(info_), 3);
  EXPECT_EQ(DovekFileInformationGetFixedRecordLength(info_), kLength);
  // One row per segment, in the order of the segment numbers. The length is left out because all
  // four segments are 4 bytes long.
  struct Expected {
    int32_t index, offset, data_type, descending, continues, duplicates, modifiable, acs;
    int32_t null_mode;
    int64_t unique_values;
  };
  // Unique values are counted for the key up to and including the segment. The code alone has two
  // values, aaaa and bbbb, while code with identifier has three.
  const Expected expected[] = {
      {0, 0, DOVEK_DATA_TYPE_INTEGER, 0, 0, DOVEK_DUPLICATE_MODE_NOT_ALLOWED, 1,
       DOVEK_ACS_MODE_NONE, DOVEK_NULL_KEY_MODE_NONE, 3},
      {1, 4, DOVEK_DATA_TYPE_STRING, 0, 1, DOVEK_DUPLICATE_MODE_NOT_ALLOWED, 1, DOVEK_ACS_MODE_NONE,
       DOVEK_NULL_KEY_MODE_NONE, 2},
      {1, 0, DOVEK_DATA_TYPE_INTEGER, 1, 0, DOVEK_DUPLICATE_MODE_NOT_ALLOWED, 1,
       DOVEK_ACS_MODE_NONE, DOVEK_NULL_KEY_MODE_NONE, 3},
      // "xxxx" and "XXXX" are one value; the blank tag is a null key and left out.
      {2, 8, DOVEK_DATA_TYPE_STRING, 0, 0, DOVEK_DUPLICATE_MODE_ALLOWED, 0,
       DOVEK_ACS_MODE_CASE_INSENSITIVE, DOVEK_NULL_KEY_MODE_ANY_SEGMENT, 1},
  };
  for (int32_t number = 0; number < 4; ++number) {
    SCOPED_TRACE("segment " + std::to_string(number));
    const Expected& e = expected[number];
    ASSERT_EQ(DovekFileInformationGetKeySegment(info_, segment_, number), 0);
    EXPECT_EQ(DovekKeySegmentGetIndex(segment_), e.index);
    EXPECT_EQ(DovekKeySegmentGetOffset(segment_), e.offset);
    EXPECT_EQ(DovekKeySegmentGetLength(segment_), 4);
    EXPECT_EQ(DovekKeySegmentGetDataType(segment_), e.data_type);
    EXPECT_EQ(DovekKeySegmentGetDescendingSortOrder(segment_), e.descending);
    EXPECT_EQ(DovekKeySegmentGetKeyContinues(segment_), e.continues);
    EXPECT_EQ(DovekKeySegmentGetDuplicateMode(segment_), e.duplicates);
    EXPECT_EQ(DovekKeySegmentGetModifiable(segment_), e.modifiable);
    EXPECT_EQ(DovekKeySegmentGetACSMode(segment_), e.acs);
    EXPECT_EQ(DovekKeySegmentGetNullKeyMode(segment_), e.null_mode);
    EXPECT_EQ(DovekKeySegmentGetUniqueValueCount(segment_), e.unique_values);
  }
  // The loop ended on segment 3, so the object still describes the tag segment, the only one given
  // a null value here.
  EXPECT_EQ(DovekKeySegmentGetNullValue(segment_), ' ');
  // These are the numbers just outside the valid range 0 to 3. A refused call must leave the
  // object untouched, so offset 8 of the tag segment is still there.
  for (int32_t number : {-1, 4}) {
    SCOPED_TRACE("segment " + std::to_string(number));
    EXPECT_NE(DovekFileInformationGetKeySegment(info_, segment_, number), 0);
    EXPECT_EQ(DovekKeySegmentGetOffset(segment_), 8) << "the last description stays";
  }
}

TEST_F(AuditInformationTest, AFailedUpdateNamesTheIndexAndTheRecordItMet) {
  std::string buffer(kLength, '\0');
  const std::string key = Le<int32_t>(3);
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 0, key.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  // The position of record 3 has to be saved now, because the next read makes record 1 current and
  // the conflict is later expected to name record 3.
  const int64_t third = DovekFileGetCursorPosition(f_.file());
  const std::string first_key = Le<int32_t>(1);
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 0, first_key.data(), 4,
                                    &buffer[0], kLength, 0),
            kLength);
  // Record 1 takes record 3's code and identifier: index 1's key (bbbb, 3) is taken.
  const std::string clash = Record(3, "bbbb", "xxxx");
  // The new identifier 3 also clashes in index 0, so the check below accepts either index as the
  // one reported. The tag stays xxxx, which keeps the unmodifiable index out of this failure.
  EXPECT_EQ(DovekFileRecordUpdate(f_.file(), clash.data(), kLength),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  ASSERT_EQ(DovekFileGetInformation(f_.file(), info_), 0);
  const int32_t conflict = DovekFileInformationGetDuplicateRecordConflictIndex(info_);
  EXPECT_TRUE(conflict == 0 || conflict == 1) << conflict;
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictCursorPosition(info_), third);
  // A tag change is refused by the unmodifiable index 2 and changes nothing.
  const std::string retag = Record(1, "aaaa", "yyyy");
  // No read comes between the two updates, so this one depends on record 1 still being current
  // after the first was refused. Identifier and code are unchanged, and only the tag can cause the
  // failure.
  EXPECT_EQ(DovekFileRecordUpdate(f_.file(), retag.data(), kLength),
            DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE);
  // Reads the whole current record as one chunk, without positioning again, to show that neither
  // refused update altered it.
  EXPECT_EQ(ReadInto(kLength,
                     [&](char* b, int32_t s) {
                       return DovekFileRecordRetrieveChunk(f_.file(), 0, kLength, b, s, 0);
                     }),
            Record(1, "aaaa", "xxxx"));
}

// One client locks a record in a transaction, a second one runs into the lock, and the information
// is then read through the second client's handle. The order matters: the owner details belong to
// the conflict that this handle has just met.
TEST_F(AuditInformationTest, TheOtherClientSeesTheLockOwnerAndTheActivity) {
  dovek_client other = nullptr;
  ASSERT_EQ(DovekClientAllocate(&other, 2, 2), 0);
  ASSERT_EQ(EnterLocation(other, f_.location()), 0);
  dovek_file theirs = f_.Open(other);
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(DovekClientTransactionBegin(f_.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  const std::string tag = "xxxx";
  std::string buffer(kLength, '\0');
  // Records 1 and 2 both match this tag, as the index ignores case. Both clients use the same
  // lookup, so they arrive at the same record and the second must meet the lock.
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 2, tag.data(), 4, &buffer[0],
                                    kLength, DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            kLength);
  // With a no-wait lock mode the refused read returns at once with length 0, and the reason is
  // found in the handle's status.
  EXPECT_EQ(DovekFileRecordRetrieve(theirs, DOVEK_COMPARISON_EQUAL, 2, tag.data(), 4, &buffer[0],
                                    kLength, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            0);
  ASSERT_EQ(DovekFileGetLastStatusCode(theirs), DOVEK_STATUS_CODE_RECORD_LOCKED);

  ASSERT_EQ(DovekFileGetInformation(theirs, info_), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(info_),
            DovekClientGetClientIdentifier(f_.client()));
  EXPECT_EQ(DovekFileInformationGetLockOwnerServiceAgentIdentifier(info_),
            DovekClientGetServiceAgentIdentifier(f_.client()));
  // Both clients live in this test process, which is also why the owner's name can be built from
  // getpid().
  EXPECT_EQ(DovekFileInformationGetLockOwnerSameProcess(info_), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(info_), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerTransactionLevel(info_), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerWriteNoWait(info_), 1);
  EXPECT_EQ(DovekFileInformationGetExplicitLocks(info_), 1);
  char name[64] = {};
  ASSERT_EQ(DovekFileInformationGetLockOwnerName(info_, name, sizeof name), 0);
  const std::string expected_name = "client " +
                                    std::to_string(DovekClientGetClientIdentifier(f_.client())) +
                                    " of process " + std::to_string(getpid());
  EXPECT_EQ(std::string(name), expected_name);
  EXPECT_EQ(DovekFileInformationGetClientTransactions(info_), 0) << "no write yet";

  // Bytes 12 to 15 are filler that no index covers, so the write cannot fail on a key. It raises
  // the transaction count from 0 to 1, since an open transaction is not counted before its first
  // write.
  ASSERT_EQ(DovekFileRecordUpdateChunk(f_.file(), 12, "!!!!", 4), 0);
  ASSERT_EQ(DovekFileGetInformation(theirs, info_), 0);
  EXPECT_EQ(DovekFileInformationGetClientTransactions(info_), 1);
  ASSERT_EQ(DovekClientTransactionEnd(f_.client()), 0);
  ASSERT_EQ(DovekFileGetInformation(theirs, info_), 0);
  EXPECT_EQ(DovekFileInformationGetClientTransactions(info_), 0);
  EXPECT_EQ(DovekFileInformationGetExplicitLocks(info_), 0) << "the transaction took its lock";
  DovekClientFree(other);
}

// The owner's index is the one its locking read went along, not the one its handle used before.
TEST_F(AuditInformationTest, TheLockOwnerIndexIsTheIndexOfTheLockingRead) {
  dovek_client other = nullptr;
  ASSERT_EQ(DovekClientAllocate(&other, 2, 2), 0);
  ASSERT_EQ(EnterLocation(other, f_.location()), 0);
  dovek_file theirs = f_.Open(other);
  ASSERT_NE(theirs, nullptr);
  std::string buffer(kLength, '\0');
  // Puts the owner's handle on index 1 first. If the lock owner information merely repeated the
  // index used before the locking read, it would give 1 instead of the expected 2.
  ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 1, &buffer[0], kLength, 0), kLength);
  const std::string tag = "xxxx";
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 2, tag.data(), 4, &buffer[0],
                                    kLength, DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            kLength);
  // The returned length is ignored because the status checked next tells whether the read met the
  // lock. Unlike the test above, no transaction is open, so the lock belongs to the read alone.
  DovekFileRecordRetrieve(theirs, DOVEK_COMPARISON_EQUAL, 2, tag.data(), 4, &buffer[0], kLength,
                          DOVEK_LOCK_MODE_SINGLE_NO_WAIT);
  ASSERT_EQ(DovekFileGetLastStatusCode(theirs), DOVEK_STATUS_CODE_RECORD_LOCKED);
  ASSERT_EQ(DovekFileGetInformation(theirs, info_), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerIndex(info_), 2);
  DovekClientFree(other);
}

}  // namespace
}  // namespace dovek::test
