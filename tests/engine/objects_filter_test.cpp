// DovekFilter and DovekBulkRetrieveAttributes: one condition of a bulk retrieval and what the
// retrieval delivers. Values are checked as they are set; filters are copied in when added.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "engine_objects.h"
#include "objects_setter_cases.h"

namespace {

using dovek::engine::BulkRetrieveAttributesObject;
using dovek::engine::FilterDefinition;
using dovek::engine::FilterObject;
using dovek::test::ObjectOf;

// A filter's settings sit one level down, in the definition member, which is why this reader
// differs from the retrieval's. Both bypass the C interface and show what was stored.
#define DOVEK_FILTER_FIELD(member) \
  [](dovek_filter h) { return ObjectOf<FilterObject>(h).definition.member; }
#define DOVEK_RETRIEVAL_FIELD(member) \
  [](dovek_bulk_retrieve_attributes h) { return ObjectOf<BulkRetrieveAttributesObject>(h).member; }

// A filter and a retrieval are allocated together because adding a filter needs both handles. Most
// tests use just one of them.
class ObjectsFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DovekFilterAllocate(&filter_), DOVEK_STATUS_CODE_SUCCESS);
    ASSERT_EQ(DovekBulkRetrieveAttributesAllocate(&retrieval_), DOVEK_STATUS_CODE_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(DovekFilterFree(filter_), DOVEK_STATUS_CODE_SUCCESS);
    EXPECT_EQ(DovekBulkRetrieveAttributesFree(retrieval_), DOVEK_STATUS_CODE_SUCCESS);
  }
  // Returns a view of the live definition, so each call shows the current state. It is const, so
  // tests can change the filter through the C interface but not by accident through this view.
  const FilterDefinition& Filter() { return ObjectOf<FilterObject>(filter_).definition; }
  const BulkRetrieveAttributesObject& Retrieval() {
    return ObjectOf<BulkRetrieveAttributesObject>(retrieval_);
  }
  dovek_filter filter_ = nullptr;
  dovek_bulk_retrieve_attributes retrieval_ = nullptr;
};

TEST_F(ObjectsFilterTest, FilterSettersKeepAcceptedValuesAndRefuseTheRest) {
  // The setter refuses 0, as its row below shows, so a comparison that has been set cannot be
  // unset with it.
  EXPECT_EQ(Filter().comparison, 0);  // unset: the retrieval refuses such a filter
  // Comparison is the one row here without 0 among its accepted values. The field offset ends at
  // 61439, the last byte of a record of 61440 bytes, which is the longest fixed record length the
  // file attributes accept.
  const std::vector<dovek::test::SetterCase<dovek_filter>> cases = {
      {"comparison",
       DovekFilterSetComparison,
       DOVEK_FILTER_FIELD(comparison),
       {1, 2, 3, 4, 5, 6},
       {0, 7, -1},
       DOVEK_STATUS_CODE_INVALID_COMPARISON},
      {"connector",
       DovekFilterSetConnector,
       DOVEK_FILTER_FIELD(connector),
       {1, 2, 0},
       {3, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      // NUMBERED is refused: a filter has no way to name the sequence's number.
      {"ACS mode",
       DovekFilterSetACSMode,
       DOVEK_FILTER_FIELD(acs_mode),
       {1, 2, 4, 0},
       {3, 5, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"comparison field",
       DovekFilterSetComparisonField,
       DOVEK_FILTER_FIELD(field_offset),
       {0, 61439, 8},
       {-1, 61440},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
  };
  dovek::test::CheckSetterCases(filter_, cases);
}

TEST_F(ObjectsFilterTest, FieldIsCheckedLikeAKeySegment) {
  EXPECT_EQ(DovekFilterSetField(filter_, 4, 2, DOVEK_DATA_TYPE_INTEGER), DOVEK_STATUS_CODE_SUCCESS);
  // A length that does not suit the type and a negative offset are refused with different
  // statuses. Offset, length and type arrive in one call, so the values of the first call must
  // survive both refusals as a whole.
  EXPECT_EQ(DovekFilterSetField(filter_, 4, 3, DOVEK_DATA_TYPE_INTEGER),
            DOVEK_STATUS_CODE_INVALID_DATA_TYPE);
  EXPECT_EQ(DovekFilterSetField(filter_, -4, 2, DOVEK_DATA_TYPE_INTEGER),
            DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
  EXPECT_EQ(Filter().offset, 4);
  EXPECT_EQ(Filter().length, 2);
  EXPECT_EQ(Filter().data_type, DOVEK_DATA_TYPE_INTEGER);
}

TEST_F(ObjectsFilterTest, ConstantAndComparisonFieldReplaceEachOther) {
  // The zero byte in the middle shows that the given length counts. A copy that stopped at the
  // terminator would keep just "a".
  const char constant[] = {'a', '\0', 'b'};
  EXPECT_EQ(DovekFilterSetComparisonConstant(filter_, constant, 3), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Filter().constant, std::string(constant, 3));
  EXPECT_FALSE(Filter().compare_with_field);
  // The last of the two setters called decides what the filter compares with. The flag is checked
  // after each switch, in both directions.
  EXPECT_EQ(DovekFilterSetComparisonField(filter_, 12), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_TRUE(Filter().compare_with_field);
  EXPECT_EQ(DovekFilterSetComparisonConstant(filter_, "xy", 2), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_FALSE(Filter().compare_with_field);

  // A null pointer is an invalid argument, while a length of 0 or 256 is an invalid attribute.
  // None of these refusals may disturb the constant "xy" stored before them.
  EXPECT_EQ(DovekFilterSetComparisonConstant(filter_, nullptr, 2),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekFilterSetComparisonConstant(filter_, "z", 0), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  const std::string too_long(256, 'k');
  EXPECT_EQ(DovekFilterSetComparisonConstant(filter_, too_long.data(), 256),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(Filter().constant, "xy");
}

TEST_F(ObjectsFilterTest, SequencesAndCodePageAreChecked) {
  EXPECT_EQ(DovekFilterSetACSName(filter_, "LOWER"), DOVEK_STATUS_CODE_SUCCESS);
  // Setting a name also switches the mode, so the caller need not set the mode separately. The
  // user-defined table below does the same.
  EXPECT_EQ(Filter().acs_mode, DOVEK_ACS_MODE_NAMED);
  EXPECT_EQ(DovekFilterSetACSName(filter_, "sideways"), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(DovekFilterSetACSName(filter_, nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(Filter().acs_name, "LOWER");

  // Each byte maps to itself, so the table starts with a zero byte. Copied as a C string it would
  // come out empty, hence the comparison with all 256 bytes.
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char>(i);
  EXPECT_EQ(DovekFilterSetACSUserDefined(filter_, table.data()), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Filter().acs_mode, DOVEK_ACS_MODE_USER_DEFINED);
  EXPECT_EQ(Filter().acs_user_table, table);  // all 256 bytes, the zero at the start too
  EXPECT_EQ(DovekFilterSetACSUserDefined(filter_, nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);

  // Letter case does not matter in the name. The last name accepted here is the one that must
  // still be stored at the end of the test, after the refusals.
  for (const char* name : {"UTF-8", "utf-8", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DovekFilterSetLikeCodePageName(filter_, name), DOVEK_STATUS_CODE_SUCCESS);
  }
  // The name with a trailing space is refused, so names are not trimmed before they are compared.
  for (const char* name : {"UTF-16", "latin1", "UTF-8 "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DovekFilterSetLikeCodePageName(filter_, name), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  }
  EXPECT_EQ(DovekFilterSetLikeCodePageName(filter_, nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(Filter().like_code_page_name, "");
}

TEST_F(ObjectsFilterTest, RetrievalSettersKeepAcceptedValuesAndRefuseTheRest) {
  EXPECT_EQ(Retrieval().maximum_record_count, 100);
  EXPECT_EQ(Retrieval().skip_current_record, 1);
  // The two limits treat 0 differently: a retrieval must allow at least one record, but it may
  // allow no rejects.
  const std::vector<dovek::test::SetterCase<dovek_bulk_retrieve_attributes>> cases = {
      {"maximum records",
       DovekBulkRetrieveAttributesSetMaximumRecordCount,
       DOVEK_RETRIEVAL_FIELD(maximum_record_count),
       {1, INT32_MAX, 50},
       {0, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"maximum rejects",
       DovekBulkRetrieveAttributesSetMaximumRejectCount,
       DOVEK_RETRIEVAL_FIELD(maximum_reject_count),
       {5, 0},
       {-1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"skip current",
       DovekBulkRetrieveAttributesSetSkipCurrentRecord,
       DOVEK_RETRIEVAL_FIELD(skip_current_record),
       {0, 1},
       {2, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
  };
  dovek::test::CheckSetterCases(retrieval_, cases);
}

TEST_F(ObjectsFilterTest, FieldsAndFiltersAreCopiedInCallOrder) {
  EXPECT_EQ(DovekBulkRetrieveAttributesAddField(retrieval_, 0, 4), DOVEK_STATUS_CODE_SUCCESS);
  // Offset 61439 with length 1 ends exactly at 61440, so this is the last field that fits.
  EXPECT_EQ(DovekBulkRetrieveAttributesAddField(retrieval_, 61439, 1), DOVEK_STATUS_CODE_SUCCESS);
  // The pairs try a negative offset, an empty field, a field ending at 61441 and a sum that
  // overflows. Added in 32 bits, the last pair would typically wrap to -2 and pass a simple upper
  // limit, so the check has to avoid that sum.
  for (auto [offset, length] :
       {std::pair{-1, 4}, std::pair{0, 0}, std::pair{61439, 2}, std::pair{INT32_MAX, INT32_MAX}}) {
    SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(length));
    EXPECT_EQ(DovekBulkRetrieveAttributesAddField(retrieval_, offset, length),
              DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  }
  // The four refused fields must leave no entry behind, so just the two accepted ones are counted.
  ASSERT_EQ(Retrieval().fields.size(), 2u);
  EXPECT_EQ(Retrieval().fields[1].offset, 61439);

  // One filter handle is changed and added twice. If the retrieval kept the handle instead of a
  // copy, both entries would show the last settings, and the first could not still be GREATER with
  // AND.
  ASSERT_EQ(DovekFilterSetComparison(filter_, DOVEK_COMPARISON_GREATER), 0);
  ASSERT_EQ(DovekFilterSetConnector(filter_, DOVEK_CONNECTOR_AND), 0);
  EXPECT_EQ(DovekBulkRetrieveAttributesAddFilter(retrieval_, filter_), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekFilterSetComparison(filter_, DOVEK_COMPARISON_LESS), 0);
  ASSERT_EQ(DovekFilterSetConnector(filter_, DOVEK_CONNECTOR_NONE), 0);
  EXPECT_EQ(DovekBulkRetrieveAttributesAddFilter(retrieval_, filter_), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekFilterSetComparison(filter_, DOVEK_COMPARISON_EQUAL), 0);  // after: no effect
  ASSERT_EQ(Retrieval().filters.size(), 2u);
  EXPECT_EQ(Retrieval().filters[0].comparison, DOVEK_COMPARISON_GREATER);
  EXPECT_EQ(Retrieval().filters[0].connector, DOVEK_CONNECTOR_AND);
  EXPECT_EQ(Retrieval().filters[1].comparison, DOVEK_COMPARISON_LESS);
  EXPECT_EQ(Retrieval().filters[1].connector, DOVEK_CONNECTOR_NONE);
}

}  // namespace
