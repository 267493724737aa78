// Bulk creation (in order, stopping at the first failure, keeping what was made) and bulk
// retrieval with fields, filters, limits and both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 16;

// 16-byte records: unique identifier at 0, amount at 4, limit at 8, a 4-byte name at 12.
std::string Record(int32_t identifier, int32_t amount, int32_t limit, const char* name) {
  std::string record = Le(identifier) + Le(amount) + Le(limit) + std::string(name, 4);
  return record;
}

struct FilterForTest {
  int32_t offset;
  int32_t length;
  int32_t data_type;
  int32_t comparison;
  std::string constant;  // empty: compare with the field at `field_offset`
  int32_t field_offset = 0;
  int32_t connector = DOVEK_CONNECTOR_NONE;
  int32_t acs_mode = DOVEK_ACS_MODE_NONE;
};

class BulkTest : public ::testing::Test {
 protected:
  BulkTest()
      : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)}) {
    EXPECT_EQ(DovekBulkRetrieveAttributesAllocate(&attributes_), 0);
    EXPECT_EQ(DovekBulkRetrieveResultAllocate(&result_), 0);
  }
  ~BulkTest() override {
    for (dovek_filter filter : filters_) DovekFilterFree(filter);
    DovekBulkRetrieveAttributesFree(attributes_);
    DovekBulkRetrieveResultFree(result_);
  }

  // Identifiers 1..10; amount = 10 * identifier; limit 50; names alternate "ABCD"/"abcd".
  void CreateTen() {
    for (int32_t i = 1; i <= 10; ++i) {
      ASSERT_NE(f_.Create(Record(i, 10 * i, 50, i % 2 == 0 ? "ABCD" : "abcd")), 0);
    }
  }

  void AddFilter(const FilterForTest& spec) {
    dovek_filter filter = nullptr;
    ASSERT_EQ(DovekFilterAllocate(&filter), 0);
    filters_.push_back(filter);
    ASSERT_EQ(DovekFilterSetField(filter, spec.offset, spec.length, spec.data_type), 0);
    ASSERT_EQ(DovekFilterSetComparison(filter, spec.comparison), 0);
    if (spec.constant.empty()) {
      ASSERT_EQ(DovekFilterSetComparisonField(filter, spec.field_offset), 0);
    } else {
      ASSERT_EQ(DovekFilterSetComparisonConstant(filter, spec.constant.data(),
                                                 static_cast<int32_t>(spec.constant.size())),
                0);
    }
    ASSERT_EQ(DovekFilterSetConnector(filter, spec.connector), 0);
    if (spec.acs_mode != DOVEK_ACS_MODE_NONE) {
      ASSERT_EQ(DovekFilterSetACSMode(filter, spec.acs_mode), 0);
    }
    ASSERT_EQ(DovekBulkRetrieveAttributesAddFilter(attributes_, filter), 0);
  }

  std::vector<int32_t> DeliveredIdentifiers() {
    std::vector<int32_t> identifiers;
    const int32_t count = DovekBulkRetrieveResultGetRecordCount(result_);
    for (int32_t i = 0; i < count; ++i) {
      std::string record(kLength, '\0');
      const int32_t length = DovekBulkRetrieveResultGetRecord(result_, i, &record[0], kLength);
      EXPECT_EQ(length, DovekBulkRetrieveResultGetRecordLength(result_, i));
      identifiers.push_back(FromLe<int32_t>(record));
    }
    return identifiers;
  }

  void PositionFirst() {
    std::string buffer(kLength, '\0');
    ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 0, &buffer[0], kLength, 0), kLength);
  }

  RecordFile f_;
  dovek_bulk_retrieve_attributes attributes_ = nullptr;
  dovek_bulk_retrieve_result result_ = nullptr;
  std::vector<dovek_filter> filters_;
};

TEST_F(BulkTest, CreateStopsAtTheFirstFailureAndKeepsWhatItMade) {
  dovek_bulk_create_payload payload = nullptr;
  dovek_bulk_create_result made = nullptr;
  ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
  ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
  for (int32_t identifier : {1, 2, 1, 3}) {
    const std::string record = Record(identifier, 0, 0, "name");
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
  }
  EXPECT_EQ(DovekFileBulkCreate(f_.file(), payload, made), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  ASSERT_EQ(DovekBulkCreateResultGetRecordCount(made), 2);
  const int64_t second = DovekBulkCreateResultGetRecordCursorPosition(made, 1);
  EXPECT_GT(second, DovekBulkCreateResultGetRecordCursorPosition(made, 0));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), second);  // the last one made is current
  PositionFirst();
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(DeliveredIdentifiers(), std::vector<int32_t>{2});

  // Inside a transaction that is aborted, nothing of a bulk creation stays.
  DovekBulkCreatePayloadFree(payload);
  ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
  for (int32_t identifier : {5, 6}) {
    const std::string record = Record(identifier, 0, 0, "name");
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
  }
  ASSERT_EQ(DovekClientTransactionBegin(f_.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(DovekFileBulkCreate(f_.file(), payload, made), 0);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(made), 2);
  ASSERT_EQ(DovekClientTransactionAbort(f_.client()), 0);
  PositionFirst();
  ASSERT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(DeliveredIdentifiers(), std::vector<int32_t>{2});
  DovekBulkCreatePayloadFree(payload);
  DovekBulkCreateResultFree(made);
}

// A duplicate key at the n-th record of a long payload, of a record in the file or of an earlier
// record of the payload itself: the n records before it are made and listed, in order, the last
// of them is current, the status is DUPLICATE_KEY_VALUE and the information names the record
// that holds the key; nothing of the refused record or of those after it lands.
TEST_F(BulkTest, ADuplicateAtTheNthRecordOfALongPayloadKeepsTheRecordsBeforeIt) {
  struct Case {
    int32_t duplicate_at;  // index of the refused record in the payload
    bool of_the_payload;   // it repeats the payload's first record, else the file's record 1000
  };
  const Case cases[] = {{0, false}, {37, false}, {60, true}, {119, false}, {119, true}};
  constexpr int32_t kRecords = 120;
  int32_t base = 0;
  ASSERT_NE(f_.Create(Record(1000, 0, 0, "file")), 0);
  const int64_t holder = DovekFileGetCursorPosition(f_.file());
  // The cases run twice: while the index lists its records in cursor order (each record then
  // goes in on its own, checked), and once a record out of order has ended that (the records
  // then go in groups, and a group the store refuses goes again one record at a time).
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      ASSERT_NE(f_.Create(Record(500, 0, 0, "out of order")), 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "pass " << pass << ", duplicate at " << c.duplicate_at
                                        << (c.of_the_payload ? " of the payload" : " of the file"));
      base += 1000;
      dovek_bulk_create_payload payload = nullptr;
      dovek_bulk_create_result made = nullptr;
      ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
      ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
      for (int32_t i = 0; i < kRecords; ++i) {
        int32_t identifier = base + 1 + i;
        if (i == c.duplicate_at) identifier = c.of_the_payload ? base + 1 : 1000;
        const std::string record = Record(identifier, i, 0, "bulk");
        ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
      }
      EXPECT_EQ(DovekFileBulkCreate(f_.file(), payload, made),
                DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
      ASSERT_EQ(DovekBulkCreateResultGetRecordCount(made), c.duplicate_at);
      for (int32_t i = 1; i < c.duplicate_at; ++i) {
        EXPECT_GT(DovekBulkCreateResultGetRecordCursorPosition(made, i),
                  DovekBulkCreateResultGetRecordCursorPosition(made, i - 1));
      }
      if (c.duplicate_at > 0) {
        EXPECT_EQ(DovekFileGetCursorPosition(f_.file()),
                  DovekBulkCreateResultGetRecordCursorPosition(made, c.duplicate_at - 1));
      }
      dovek_file_information information = nullptr;
      ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
      ASSERT_EQ(DovekFileGetInformation(f_.file(), information), 0);
      EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictIndex(information), 0);
      EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictCursorPosition(information),
                c.of_the_payload ? DovekBulkCreateResultGetRecordCursorPosition(made, 0) : holder);
      DovekFileInformationFree(information);
      // Exactly the records before the refused one are in the file, each with its own bytes.
      const std::string from = Le<int32_t>(base);
      std::string buffer(kLength, '\0');
      DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_GREATER, 0, from.data(), 4, &buffer[0],
                              kLength, 0);
      std::vector<int32_t> found;
      while (DovekFileGetLastStatusCode(f_.file()) == 0 && FromLe<int32_t>(buffer) < base + 1000) {
        EXPECT_EQ(FromLe<int32_t>(buffer, 4), FromLe<int32_t>(buffer) - base - 1);
        found.push_back(FromLe<int32_t>(buffer));
        DovekFileRecordRetrieveNext(f_.file(), &buffer[0], kLength, 0);
      }
      std::vector<int32_t> expected;
      for (int32_t i = 0; i < c.duplicate_at; ++i) expected.push_back(base + 1 + i);
      EXPECT_EQ(found, expected);
      DovekBulkCreatePayloadFree(payload);
      DovekBulkCreateResultFree(made);
    }
  }
}

TEST_F(BulkTest, FilteredWalkFillsTheResultAndGoesOnFromTheLastRecordExamined) {
  CreateTen();
  AddFilter({4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_GREATER, Le<int32_t>(25)});
  ASSERT_EQ(DovekBulkRetrieveAttributesSetMaximumRecordCount(attributes_, 3), 0);
  PositionFirst();
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0), 0);  // full
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordCursorPosition(result_, 2), 5);
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 5);
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0), 0);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{6, 7, 8}));
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{9, 10}));
  // Backwards from the last record, which itself is skipped by default.
  EXPECT_EQ(DovekFileBulkRetrievePrevious(f_.file(), attributes_, result_, 0), 0);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{9, 8, 7}));
  // Not skipping the current record makes it the first candidate.
  ASSERT_EQ(DovekBulkRetrieveAttributesSetSkipCurrentRecord(attributes_, 0), 0);
  EXPECT_EQ(DovekFileBulkRetrievePrevious(f_.file(), attributes_, result_, 0), 0);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{7, 6, 5}));
}

// What a visitor of BulkVisitNext was handed: each record's identifier, length and cursor
// position; it stops the walk at `stop_at`.
struct Visited {
  int32_t stop_at = 0;
  std::vector<int32_t> identifiers;
  std::vector<int32_t> lengths;
  std::vector<int64_t> positions;
  static int32_t Visit(void* context, const void* record, int32_t length, int64_t position) {
    auto& visited = *static_cast<Visited*>(context);
    const int32_t identifier = FromLe<int32_t>(std::string(static_cast<const char*>(record), 4));
    visited.identifiers.push_back(identifier);
    visited.lengths.push_back(length);
    visited.positions.push_back(position);
    return identifier == visited.stop_at ? 0 : 1;
  }
};

// The walk of BulkRetrieveNext, each record handed over instead of copied: filters and the
// maximum count as there; a visitor that stops makes that record current, and the next visit
// goes on after it.
TEST_F(BulkTest, AVisitHandsOverTheWalksRecordsAndStopsWhereTheVisitorSays) {
  CreateTen();
  PositionFirst();
  Visited visited;
  visited.stop_at = 4;
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0), 0);
  EXPECT_EQ(visited.identifiers, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(visited.lengths, (std::vector<int32_t>{kLength, kLength, kLength}));
  EXPECT_EQ(visited.positions, (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 4);
  visited = Visited();
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(visited.identifiers, (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 10);

  AddFilter({4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_GREATER, Le<int32_t>(25)});
  ASSERT_EQ(DovekBulkRetrieveAttributesSetMaximumRecordCount(attributes_, 3), 0);
  ASSERT_EQ(DovekBulkRetrieveAttributesSetSkipCurrentRecord(attributes_, 0), 0);
  PositionFirst();
  visited = Visited();
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0), 0);
  EXPECT_EQ(visited.identifiers, (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 5);
}

// The identifier of the record a read along index 0 delivered to `buffer`, or 0 when none did.
int32_t IdentifierRead(int32_t length, const std::string& buffer) {
  return length == kLength ? FromLe<int32_t>(buffer) : 0;
}

// A visit leaves the handle on the last record it examined, key and all: the steps along the
// index from there reach that record's neighbours, wherever the visit ended. From a place whose
// record was deleted, a record made afterwards with a key below the place lies before it.
TEST_F(BulkTest, AVisitLeavesTheHandleOnItsLastRecordWithThatRecordsKey) {
  CreateTen();
  std::string buffer(kLength, '\0');
  PositionFirst();
  Visited visited;
  visited.stop_at = 4;
  ASSERT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0), 0);
  EXPECT_EQ(IdentifierRead(DovekFileRecordRetrieveNext(f_.file(), &buffer[0], kLength, 0), buffer),
            5);
  visited = Visited();
  ASSERT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(visited.identifiers, (std::vector<int32_t>{6, 7, 8, 9, 10}));
  EXPECT_EQ(IdentifierRead(DovekFileRecordRetrieveNext(f_.file(), &buffer[0], kLength, 0), buffer),
            0);
  EXPECT_EQ(DovekFileGetLastStatusCode(f_.file()), DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(
      IdentifierRead(DovekFileRecordRetrievePrevious(f_.file(), &buffer[0], kLength, 0), buffer),
      9);

  // The handle's record 10 goes, then 9 from another handle, and 9 comes back: below the
  // place, after it in cursor positions.
  ASSERT_EQ(
      IdentifierRead(DovekFileRecordRetrieveLast(f_.file(), 0, &buffer[0], kLength, 0), buffer),
      10);
  ASSERT_EQ(DovekFileRecordDelete(f_.file()), 0);
  dovek_file other = f_.Open(f_.client());
  const std::string nine = Le<int32_t>(9);
  ASSERT_EQ(DovekFileRecordRetrieve(other, DOVEK_COMPARISON_EQUAL, 0, nine.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  ASSERT_EQ(DovekFileRecordDelete(other), 0);
  std::string made = Record(9, 0, 0, "made");
  ASSERT_EQ(DovekFileRecordCreate(other, &made[0], kLength), 0);
  visited = Visited();
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_TRUE(visited.identifiers.empty());
  EXPECT_EQ(
      IdentifierRead(DovekFileRecordRetrievePrevious(f_.file(), &buffer[0], kLength, 0), buffer),
      9);
  EXPECT_EQ(
      IdentifierRead(DovekFileRecordRetrievePrevious(f_.file(), &buffer[0], kLength, 0), buffer),
      8);
}

// The last record a visit examined places the handle as the visit saw it: another client that
// deletes that record while the visit runs changes nothing of what the visit reports.
TEST_F(BulkTest, AVisitPlacesTheHandleAsItsOwnSnapshotShowsTheLastRecord) {
  CreateTen();
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 1, 2), 0);
  struct DeletingVisitor {
    dovek_file foreign = nullptr;
    std::vector<int32_t> identifiers;
    int32_t deleted = -1;
    static int32_t Visit(void* context, const void* record, int32_t, int64_t) {
      auto& visitor = *static_cast<DeletingVisitor*>(context);
      const int32_t identifier = FromLe<int32_t>(std::string(static_cast<const char*>(record), 4));
      visitor.identifiers.push_back(identifier);
      if (identifier == 10) {
        const std::string key = Le<int32_t>(10);
        std::string buffer(kLength, '\0');
        if (DovekFileRecordRetrieve(visitor.foreign, DOVEK_COMPARISON_EQUAL, 0, key.data(), 4,
                                    &buffer[0], kLength, 0) == kLength) {
          visitor.deleted = DovekFileRecordDelete(visitor.foreign);
        }
      }
      return 1;
    }
  } visitor;
  visitor.foreign = f_.Open(other);
  PositionFirst();
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &DeletingVisitor::Visit, &visitor, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(visitor.deleted, 0);
  EXPECT_EQ(visitor.identifiers, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 10);
  std::string buffer(kLength, '\0');
  EXPECT_EQ(
      IdentifierRead(DovekFileRecordRetrievePrevious(f_.file(), &buffer[0], kLength, 0), buffer),
      9);
  DovekClientFree(other);
}

TEST_F(BulkTest, AVisitRefusesFieldsANullVisitorAndAWalkWithoutAPlace) {
  CreateTen();
  Visited visited;
  dovek_file fresh = f_.Open(f_.client());
  EXPECT_EQ(DovekFileBulkVisitNext(fresh, attributes_, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  PositionFirst();
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), nullptr, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, nullptr, &visited, 0),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 99),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  ASSERT_EQ(DovekBulkRetrieveAttributesAddField(attributes_, 0, 4), 0);
  EXPECT_EQ(DovekFileBulkVisitNext(f_.file(), attributes_, &Visited::Visit, &visited, 0),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_TRUE(visited.identifiers.empty());
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 1);
}

TEST_F(BulkTest, RejectLimitEndsTheWalkWithWhatWasFound) {
  CreateTen();
  AddFilter({4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_LESS_OR_EQUAL, Le<int32_t>(30)});
  ASSERT_EQ(DovekBulkRetrieveAttributesSetMaximumRejectCount(attributes_, 2), 0);
  ASSERT_EQ(DovekBulkRetrieveAttributesSetSkipCurrentRecord(attributes_, 0), 0);
  PositionFirst();
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_REJECT_LIMIT_REACHED);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 5);  // the second reject
}

TEST_F(BulkTest, AWalkStopsAtARecordAnotherClientLocked) {
  CreateTen();
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 1, 2), 0);
  dovek_file foreign = f_.Open(other);
  const std::string key = Le<int32_t>(4);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieve(foreign, DOVEK_COMPARISON_EQUAL, 0, key.data(), 4, &buffer[0],
                                    kLength, DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            kLength);
  PositionFirst();
  // Without a lock the walk reads past the locked record; asking for locks it stops there.
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 9);
  PositionFirst();
  EXPECT_EQ(
      DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
      DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(DeliveredIdentifiers(), (std::vector<int32_t>{2, 3}));
  // The records it did lock are this handle's now: the other client cannot change them.
  const std::string two = Le<int32_t>(2);
  ASSERT_EQ(DovekFileRecordRetrieve(foreign, DOVEK_COMPARISON_EQUAL, 0, two.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  EXPECT_EQ(DovekFileRecordDelete(foreign), DOVEK_STATUS_CODE_RECORD_LOCKED);
  DovekClientFree(other);
}

TEST_F(BulkTest, FieldsComparedWithFieldsJoinedLeftToRight) {
  CreateTen();
  // (amount > limit OR identifier = 2) AND name = "abcd" without case: 2, 6, 7, 8, 9, 10.
  AddFilter({4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_GREATER, "", 8, DOVEK_CONNECTOR_OR});
  AddFilter({0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_EQUAL, Le<int32_t>(2), 0,
             DOVEK_CONNECTOR_AND});
  AddFilter({12, 4, DOVEK_DATA_TYPE_STRING, DOVEK_COMPARISON_EQUAL, "abcd", 0, DOVEK_CONNECTOR_NONE,
             DOVEK_ACS_MODE_CASE_INSENSITIVE});
  ASSERT_EQ(DovekBulkRetrieveAttributesSetSkipCurrentRecord(attributes_, 0), 0);
  ASSERT_EQ(DovekBulkRetrieveAttributesAddField(attributes_, 0, 4), 0);
  ASSERT_EQ(DovekBulkRetrieveAttributesAddField(attributes_, 12, 2), 0);
  PositionFirst();
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
            DOVEK_STATUS_CODE_END_OF_FILE);
  ASSERT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 6);
  const std::vector<int32_t> expected = {2, 6, 7, 8, 9, 10};
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(DovekBulkRetrieveResultGetRecordLength(result_, i), 6);
    std::string fields(6, '\0');
    ASSERT_EQ(DovekBulkRetrieveResultGetRecord(result_, i, &fields[0], 6), 6);
    EXPECT_EQ(FromLe<int32_t>(fields), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(fields.substr(4), expected[static_cast<size_t>(i)] % 2 == 0 ? "AB" : "ab");
  }
}

TEST_F(BulkTest, UnusableFiltersAndStatesAreRefused) {
  CreateTen();
  dovek_file fresh = f_.Open(f_.client());  // a new handle has no place to walk from
  EXPECT_EQ(DovekFileBulkRetrieveNext(fresh, attributes_, result_, 0),
            DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  struct Case {
    const char* name;
    FilterForTest filter;
  };
  const Case cases[] = {
      {"field past the fixed part",
       {14, 4, DOVEK_DATA_TYPE_STRING, DOVEK_COMPARISON_EQUAL, "abcd"}},
      {"constant of another length",
       {4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_EQUAL, "abc"}},
      {"compared field past the fixed part",
       {4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_EQUAL, "", 13}},
      {"connector after the last filter",
       {4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_COMPARISON_EQUAL, "abcd", 0, DOVEK_CONNECTOR_AND}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DovekBulkRetrieveAttributesFree(attributes_);
    ASSERT_EQ(DovekBulkRetrieveAttributesAllocate(&attributes_), 0);
    AddFilter(c.filter);
    PositionFirst();
    EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
              DOVEK_STATUS_CODE_INVALID_FILTER);
    EXPECT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 0);
    EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 1);
  }
  EXPECT_EQ(DovekFileBulkRetrieveNext(f_.file(), nullptr, result_, 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekFileBulkRetrievePrevious(f_.file(), attributes_, nullptr, 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
}

// A call refused for a wrong handle must not leave an earlier call's records in its result,
// where they would pass for this call's.
TEST_F(BulkTest, ARefusedCallLeavesItsResultEmpty) {
  CreateTen();
  dovek_file closed = f_.Open(f_.client());
  ASSERT_EQ(DovekClientFileClose(f_.client(), closed), 0);
  struct Case {
    const char* name;
    dovek_file file;
    bool object_live;  // the attributes or payload handle passed with the file
  };
  const Case cases[] = {{"null attributes or payload", f_.file(), false},
                        {"closed file", closed, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool forward : {true, false}) {
      PositionFirst();
      ASSERT_EQ(DovekFileBulkRetrieveNext(f_.file(), attributes_, result_, 0),
                DOVEK_STATUS_CODE_END_OF_FILE);
      ASSERT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 9);
      dovek_bulk_retrieve_attributes attributes = c.object_live ? attributes_ : nullptr;
      EXPECT_EQ(forward ? DovekFileBulkRetrieveNext(c.file, attributes, result_, 0)
                        : DovekFileBulkRetrievePrevious(c.file, attributes, result_, 0),
                DOVEK_STATUS_CODE_INVALID_HANDLE);
      EXPECT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 0);
    }
  }

  dovek_bulk_create_result made = nullptr;
  ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
  int32_t identifier = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dovek_bulk_create_payload payload = nullptr;
    ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
    const std::string record = Record(identifier++, 0, 0, "name");
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
    ASSERT_EQ(DovekFileBulkCreate(f_.file(), payload, made), 0);
    ASSERT_EQ(DovekBulkCreateResultGetRecordCount(made), 1);
    EXPECT_EQ(DovekFileBulkCreate(c.file, c.object_live ? payload : nullptr, made),
              DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekBulkCreateResultGetRecordCount(made), 0);
    DovekBulkCreatePayloadFree(payload);
  }
  DovekBulkCreateResultFree(made);
}

}  // namespace
}  // namespace dovek::test
