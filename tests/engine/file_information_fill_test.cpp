// DovekFileGetInformation on real files: counts, indexes and their unique values, use by
// handles and clients, and the duplicate conflict of a failed create.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Three handles through two clients make the counts per file and per client differ, and one
// information object is then filled through two of them: one that writes and has met a conflict,
// and one that is read-only and has met none. The order carries the result: the other client's
// handle closes before the index is made and opens again after the failed create.
TEST(FileInformationFillTest, PictureOfAFileWithTwoIndexes) {
  TestLocation location;
  Client client(location);
  Client other(location);
  ASSERT_EQ(CreateTestFile(client.get(), "info.dvk"), 0);
  dovek_file file = OpenTestFile(client.get(), "info.dvk");
  dovek_file second = OpenTestFile(client.get(), "info.dvk");
  dovek_file elsewhere = OpenTestFile(other.get(), "info.dvk", DOVEK_OPEN_MODE_READ_ONLY);
  ASSERT_NE(elsewhere, nullptr);
  // "abc" and "ABC" differ as bytes but are equal under index 1, so three records must give that
  // index two unique values.
  for (const auto& row :
       {std::make_pair(1, "abc"), std::make_pair(2, "ABC"), std::make_pair(3, "xyz")}) {
    ASSERT_EQ(CreateTestRecord(file, row.first, row.second), 0);
  }
  // Index 1: the text, case-insensitive, duplicates allowed.
  dovek_index_attributes index = nullptr;
  dovek_key_segment segment = nullptr;
  DovekIndexAttributesAllocate(&index);
  DovekKeySegmentAllocate(&segment);
  DovekKeySegmentSetField(segment, 4, 12, DOVEK_DATA_TYPE_STRING);
  DovekIndexAttributesAddKeySegment(index, segment);
  DovekIndexAttributesSetDuplicateMode(index, DOVEK_DUPLICATE_MODE_ALLOWED);
  DovekIndexAttributesSetACSMode(index, DOVEK_ACS_MODE_CASE_INSENSITIVE);
  ASSERT_EQ(DovekClientFileClose(other.get(), elsewhere), 0);  // index changes need the file alone
  // The handle "second" is still open here: it belongs to the same client, so it does not stand in
  // the way of the change.
  ASSERT_EQ(DovekFileIndexCreate(file, index), 0);
  DovekKeySegmentFree(segment);
  DovekIndexAttributesFree(index);
  // Key 3 exists already, so the conflict is on index 0; the text "dup" could not cause one, as
  // index 1 allows duplicates. The refused record leaves the count at 3, and the conflict is read
  // below through this same handle.
  EXPECT_EQ(CreateTestRecord(file, 3, "dup"), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  elsewhere = OpenTestFile(other.get(), "info.dvk", DOVEK_OPEN_MODE_READ_ONLY);

  dovek_file_information info = nullptr;
  dovek_key_segment described = nullptr;
  DovekFileInformationAllocate(&info);
  DovekKeySegmentAllocate(&described);
  ASSERT_EQ(DovekFileGetInformation(file, info), 0);
  EXPECT_EQ(DovekFileInformationGetRecordCount(info), 3);
  EXPECT_EQ(DovekFileInformationGetIndexCount(info), 2);
  EXPECT_EQ(DovekFileInformationGetSegmentCount(info), 2);
  // Usage counts the file's handles over both clients (file, second, elsewhere: 3); the handle
  // count below covers the asking client's own, 2 here and 1 for the other client.
  EXPECT_EQ(DovekFileInformationGetUsageCount(info), 3);
  EXPECT_EQ(DovekFileInformationGetHandleCount(info), 2);
  EXPECT_EQ(DovekFileInformationGetReadOnly(info), 0);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictIndex(info), 0);
  // Index 0 could also be the value of an untouched field; a position above zero shows that a
  // conflict was recorded.
  EXPECT_GT(DovekFileInformationGetDuplicateRecordConflictCursorPosition(info), 0);
  EXPECT_GT(DovekFileInformationGetIdentifier(info), 0);
  // Kept in a variable because the next GetInformation fills the same object again.
  const int32_t identifier = DovekFileInformationGetIdentifier(info);
  // Segments are numbered through the whole file: 0 is the one segment of index 0, and 1 is that
  // of index 1.
  ASSERT_EQ(DovekFileInformationGetKeySegment(info, described, 0), 0);
  EXPECT_EQ(DovekKeySegmentGetUniqueValueCount(described), 3);
  ASSERT_EQ(DovekFileInformationGetKeySegment(info, described, 1), 0);
  EXPECT_EQ(DovekKeySegmentGetIndex(described), 1);
  EXPECT_EQ(DovekKeySegmentGetUniqueValueCount(described), 2) << "abc and ABC are one value";

  ASSERT_EQ(DovekFileGetInformation(elsewhere, info), 0);
  EXPECT_EQ(DovekFileInformationGetIdentifier(info), identifier) << "one file, one identifier";
  EXPECT_EQ(DovekFileInformationGetReadOnly(info), 1);
  EXPECT_EQ(DovekFileInformationGetHandleCount(info), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(info), 0) << "no conflict yet";

  EXPECT_EQ(DovekFileGetInformation(file, nullptr), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekFileGetInformation(nullptr, info), DOVEK_STATUS_CODE_INVALID_HANDLE);
  DovekKeySegmentFree(described);
  DovekFileInformationFree(info);
  EXPECT_NE(second, nullptr);
}

}  // namespace
}  // namespace dovek::test
