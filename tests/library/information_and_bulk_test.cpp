// File information, key segment descriptions and bulk operations on the real engine, read
// through the class library.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dovek.h"
#include "engine_files.h"

namespace dovek::test {
namespace {

constexpr auto kNoLock = Dovek::LOCK_MODE_NONE;

// Each test works on one file, held open in file_. Tests that need a definition of their own pass
// it to Open; CreateRecords then fills the file with keys whose order and texts the expectations
// rely on.
class InformationAndBulkTest : public LocationTest {
 protected:
  // A failed ASSERT in this helper leaves only the helper; the calling test still goes on to its
  // next statement.
  void Open(const FileDefinition& definition) {
    const std::string name = location_.File("bulk.dvk");
    ASSERT_EQ(CreateFile(client_, name, definition), 0);
    ASSERT_EQ(client_.FileOpen(&file_, name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              0);
  }

  // Creates records with keys 1..count in one bulk creation.
  void CreateRecords(int32_t count) {
    DovekBulkCreatePayload payload;
    for (int32_t key = 1; key <= count; ++key) {
      // The text alternates with the key, so with keys 1 to 10 a filter on "even" or "odd" matches
      // five records, and matches never sit next to each other.
      std::string record = Record16(key, key % 2 == 0 ? "even" : "odd");
      ASSERT_EQ(payload.AddRecord(record.data(), 16), 0);
    }
    DovekBulkCreateResult result;
    ASSERT_EQ(file_.BulkCreate(&payload, &result), 0);
    ASSERT_EQ(result.GetRecordCount(), count);
    // Needs a count of at least 2: with 1, both positions would be that of the same record and the
    // check would fail.
    EXPECT_NE(result.GetRecordCursorPosition(0), result.GetRecordCursorPosition(count - 1));
  }

  // Runs after a test that stopped at a failed ASSERT too, so tests need no close of their own on
  // any path.
  void TearDown() override { client_.FileClose(&file_); }

  DovekFile file_;
};

TEST_F(InformationAndBulkTest, InformationDescribesTheDefinitionAndItsKeySegment) {
  FileDefinition definition;
  definition.duplicates = Dovek::DUPLICATE_MODE_ALLOWED;
  Open(definition);
  CreateRecords(3);
  DovekFileInformation information;
  ASSERT_EQ(file_.GetInformation(&information), 0);
  EXPECT_EQ(information.GetFixedRecordLength(), 16);
  EXPECT_EQ(information.GetVariableLengthRecordsMode(), Dovek::VARIABLE_LENGTH_RECORDS_MODE_NO);
  EXPECT_EQ(information.GetRecordCount(), 3);
  EXPECT_EQ(information.GetIndexCount(), 1);
  EXPECT_EQ(information.GetSegmentCount(), 1);

  DovekKeySegment segment;
  ASSERT_EQ(information.GetKeySegment(&segment, 0), 0);
  EXPECT_EQ(segment.GetOffset(), 0);
  EXPECT_EQ(segment.GetLength(), 4);
  EXPECT_EQ(segment.GetDataType(), Dovek::DATA_TYPE_INTEGER);
  EXPECT_EQ(segment.GetIndex(), Dovek::INDEX_0);
  EXPECT_EQ(segment.GetDuplicateMode(), Dovek::DUPLICATE_MODE_ALLOWED);
  EXPECT_EQ(segment.GetKeyContinues(), 0);
  // Counts different key values, not records allowed to repeat: keys 1, 2 and 3 give 3 although
  // duplicates are allowed.
  EXPECT_EQ(segment.GetUniqueValueCount(), 3);
  EXPECT_EQ(segment.GetLastStatusCode(), 0);
  EXPECT_NE(information.GetKeySegment(&segment, 1), 0);  // there is only one
}

// A collection file is an engine file like any other: opened plainly, it shows its definition.
TEST_F(InformationAndBulkTest, CollectionFileShowsItsDefinition) {
  const std::string name = location_.File("documents.dvk");
  ASSERT_EQ(client_.CollectionCreate(name.c_str()), 0);
  // Opened into the fixture's file_, so that TearDown closes it like the files made by Open.
  ASSERT_EQ(client_.FileOpen(&file_, name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            0);
  DovekFileInformation information;
  ASSERT_EQ(file_.GetInformation(&information), 0);
  EXPECT_EQ(information.GetFixedRecordLength(), 20);
  EXPECT_EQ(information.GetVariableLengthRecordsMode(), Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES);
  EXPECT_EQ(information.GetIndexCount(), 1);
  // Fatal, unlike the checks above, because segment 0 is read next.
  ASSERT_EQ(information.GetSegmentCount(), 1);
  DovekKeySegment segment;
  ASSERT_EQ(information.GetKeySegment(&segment, 0), 0);
  EXPECT_EQ(segment.GetOffset(), 0);
  EXPECT_EQ(segment.GetLength(), 4);
  EXPECT_EQ(segment.GetDataType(), Dovek::DATA_TYPE_AUTOINCREMENT);
  EXPECT_EQ(segment.GetModifiable(), 0);
  EXPECT_EQ(segment.GetIndex(), Dovek::INDEX_0);
}

TEST_F(InformationAndBulkTest, NameGettersDeliverTheEnginesTextsInTheLibraryBuffers) {
  Open(FileDefinition{});
  DovekFileInformation information;
  ASSERT_EQ(file_.GetInformation(&information), 0);
  const char* gateway = information.GetGatewayName();
  ASSERT_NE(gateway, nullptr);
  EXPECT_STREQ(gateway, "");
  // Filled beforehand, so that the empty text expected below can only come from the call having
  // written its terminator.
  char buffer[8] = "junk";
  EXPECT_EQ(information.GetSecurityCurrentUserName(buffer, 8), 0);
  EXPECT_STREQ(buffer, "");
  // An information object that was never filled answers with a status, and the text is null.
  DovekFileInformation unfilled;
  EXPECT_EQ(unfilled.GetGatewayName(), nullptr);
  EXPECT_NE(unfilled.GetLastStatusCode(), 0);
}

TEST_F(InformationAndBulkTest, BulkRetrievalFiltersAndDeliversFieldsInBothDirections) {
  Open(FileDefinition{});
  CreateRecords(10);
  DovekFilter even;
  // The field starts behind the 4-byte key, where CreateRecords put the text.
  ASSERT_EQ(even.SetField(4, 4, Dovek::DATA_TYPE_STRING), 0);
  ASSERT_EQ(even.SetComparison(Dovek::COMPARISON_EQUAL), 0);
  ASSERT_EQ(even.SetComparisonConstant("even", 4), 0);
  DovekBulkRetrieveAttributes attributes;
  ASSERT_EQ(attributes.AddFilter(&even), 0);
  ASSERT_EQ(attributes.AddField(0, 4), 0);  // only the key
  ASSERT_EQ(attributes.SetMaximumRecordCount(3), 0);
  // The walk starts with the record the file is positioned on instead of the one after it. This
  // decides the backward walk below: skipping key 10 would leave four matches, beginning with 8.
  ASSERT_EQ(attributes.SetSkipCurrentRecord(false), 0);

  char record[16];
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, record, 16, kNoLock), 16);
  DovekBulkRetrieveResult result;
  // From key 1 the walk rejects 1, 3 and 5 and takes 2, 4 and 6. The third match fills the result,
  // so the status is success and not end of file.
  ASSERT_EQ(file_.BulkRetrieveNext(&attributes, &result, kNoLock), 0);  // full after three
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < result.GetRecordCount(); ++i) {
    char field[4];
    // Only the key was asked for, so each delivered record is 4 bytes long, not 16.
    EXPECT_EQ(result.GetRecordLength(i), 4);
    ASSERT_EQ(result.GetRecord(i, field, 4), 4);
    keys.push_back(KeyOf(field));
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{2, 4, 6}));

  ASSERT_EQ(file_.RecordRetrieveLast(Dovek::INDEX_0, record, 16, kNoLock), 16);
  // More than the file can supply, so this walk ends at the start of the file instead of at a full
  // result. End of file is then the expected status, and the matches gathered on the way are still
  // delivered: 10, 8, 6, 4, 2.
  ASSERT_EQ(attributes.SetMaximumRecordCount(100), 0);
  EXPECT_EQ(file_.BulkRetrievePrevious(&attributes, &result, kNoLock),
            Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(result.GetRecordCount(), 5);
  char field[4];
  ASSERT_EQ(result.GetRecord(0, field, 4), 4);
  // Records come in the order walked, so the backward result begins with the highest key.
  EXPECT_EQ(KeyOf(field), 10);
}

TEST_F(InformationAndBulkTest, RejectLimitEndsTheWalkWithWhatWasFound) {
  Open(FileDefinition{});
  CreateRecords(10);
  DovekFilter odd;
  ASSERT_EQ(odd.SetField(4, 3, Dovek::DATA_TYPE_STRING), 0);
  ASSERT_EQ(odd.SetComparison(Dovek::COMPARISON_EQUAL), 0);
  ASSERT_EQ(odd.SetComparisonConstant("odd", 3), 0);
  DovekBulkRetrieveAttributes attributes;
  ASSERT_EQ(attributes.AddFilter(&odd), 0);
  // Rejected records are counted over the whole walk, not in a row: matches and rejects alternate
  // here, so two rejects never follow each other, and still the limit is expected to be reached.
  ASSERT_EQ(attributes.SetMaximumRejectCount(2), 0);
  ASSERT_EQ(attributes.SetSkipCurrentRecord(false), 0);
  char record[16];
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, record, 16, kNoLock), 16);
  DovekBulkRetrieveResult result;
  EXPECT_EQ(file_.BulkRetrieveNext(&attributes, &result, kNoLock),
            Dovek::STATUS_CODE_REJECT_LIMIT_REACHED);
  // Key 1 matches before anything is rejected, so at least one record is certain. The exact number
  // found before the limit is left open.
  ASSERT_GE(result.GetRecordCount(), 1);
  char whole[16];
  ASSERT_EQ(result.GetRecord(0, whole, 16), 16);  // no fields asked for: the whole record
  EXPECT_EQ(KeyOf(whole), 1);
}

TEST_F(InformationAndBulkTest, BulkCreateStopsAtTheFirstFailureAndKeepsWhatItMade) {
  Open(FileDefinition{});
  DovekBulkCreatePayload payload;
  // The second 2 is the third record of the payload; 1 and 2 come before the failure and 3 after
  // it.
  for (int32_t key : {1, 2, 2, 3}) {
    std::string record = Record16(key, "x");
    ASSERT_EQ(payload.AddRecord(record.data(), 16), 0);
  }
  DovekBulkCreateResult result;
  EXPECT_EQ(file_.BulkCreate(&payload, &result), Dovek::STATUS_CODE_DUPLICATE_KEY_VALUE);
  // The result object is filled although the call failed, and counts only the records made before
  // the failure.
  EXPECT_EQ(result.GetRecordCount(), 2);
  DovekFileInformation information;
  ASSERT_EQ(file_.GetInformation(&information), 0);
  // The file itself agrees: keys 1 and 2 were not rolled back, and 3 was not made after the
  // duplicate.
  EXPECT_EQ(information.GetRecordCount(), 2);
}

// Required objects that the library does not check: a null one reaches the engine as a null
// handle and gets the engine's status; nothing is written and the file is left as it was.
TEST_F(InformationAndBulkTest, NullResultObjectsGetTheEnginesStatusAndChangeNothing) {
  Open(FileDefinition{});
  CreateRecords(2);
  DovekFileInformation information;
  ASSERT_EQ(file_.GetInformation(&information), 0);
  DovekBulkCreatePayload payload;
  // Key 7 is not in the file, so a duplicate key cannot be what stops the bulk creation with the
  // null result.
  const std::string record = Record16(7, "x");
  ASSERT_EQ(payload.AddRecord(record.data(), 16), 0);
  DovekBulkCreateResult create_result;
  DovekBulkRetrieveAttributes attributes;
  char first[16];
  // Puts the file on key 1, the known position that the last check of this test starts from.
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, first, 16, kNoLock), 16);
  struct Case {
    const char* member;
    // A std::function, because each lambda has a type of its own and the table needs a single one.
    // The lambdas capture by reference, so the objects above must outlive the loop.
    std::function<Dovek::StatusCode()> call;
  };
  const Case cases[] = {
      {"GetVersion", [&] { return client_.GetVersion(nullptr, &file_); }},
      {"GetInformation", [&] { return file_.GetInformation(nullptr); }},
      {"BulkCreate, null payload", [&] { return file_.BulkCreate(nullptr, &create_result); }},
      {"BulkCreate, null result", [&] { return file_.BulkCreate(&payload, nullptr); }},
      {"BulkRetrieveNext", [&] { return file_.BulkRetrieveNext(&attributes, nullptr, kNoLock); }},
      {"BulkRetrievePrevious",
       [&] { return file_.BulkRetrievePrevious(&attributes, nullptr, kNoLock); }},
      {"GetKeySegment", [&] { return information.GetKeySegment(nullptr, 0); }},
  };
  for (const Case& c : cases) {
    // Adds the member's name to a failure message, since all cases share the one EXPECT below.
    SCOPED_TRACE(c.member);
    EXPECT_EQ(c.call(), Dovek::STATUS_CODE_INVALID_HANDLE);
  }
  ASSERT_EQ(file_.GetInformation(&information), 0);
  EXPECT_EQ(information.GetRecordCount(), 2);  // the payload's record was not made
  char current[16];
  // Moving on from key 1 must give key 2. Had one of the refused walks advanced the position, this
  // read would find no record, as the file holds only two.
  EXPECT_EQ(file_.RecordRetrieveNext(current, 16, kNoLock), 16);
  EXPECT_EQ(KeyOf(current), 2);  // the walks did not move the handle
}

}  // namespace
}  // namespace dovek::test
