// DovekFileAttributes keeps every value it accepts as given and refuses values outside the
// documented ranges with a status, keeping the value it had.
#include <gtest/gtest.h>

#include "dovekC.h"
#include "engine_objects.h"
#include "objects_setter_cases.h"

namespace {

using dovek::engine::FileAttributesObject;
using dovek::test::ObjectOf;
using Case = dovek::test::SetterCase<dovek_file_attributes>;

// Expands to a captureless lambda that reads the field straight from the object behind the handle.
// A case then compares what the setter really stored, without going through another function of
// the C interface.
#define DOVEK_FIELD_OF(member) \
  [](dovek_file_attributes h) { return ObjectOf<FileAttributesObject>(h).member; }

constexpr int32_t kInvalidAttribute = DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;

class ObjectsFileAttributesTest : public ::testing::Test {
 protected:
  // The assertion is fatal, so when allocation fails GoogleTest skips the test body and no test
  // works on a handle that was never made.
  void SetUp() override {
    ASSERT_EQ(DovekFileAttributesAllocate(&attributes_), DOVEK_STATUS_CODE_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(DovekFileAttributesFree(attributes_), DOVEK_STATUS_CODE_SUCCESS);
  }
  dovek_file_attributes attributes_ = nullptr;
};

TEST_F(ObjectsFileAttributesTest, FreshAttributesNeedARecordLength) {
  const FileAttributesObject& a = ObjectOf<FileAttributesObject>(attributes_);
  EXPECT_EQ(a.fixed_record_length, 0);  // FileCreate refuses 0: the length must be set
  EXPECT_EQ(a.page_size, DOVEK_PAGE_SIZE_DEFAULT);
  EXPECT_EQ(a.file_version, DOVEK_FILE_VERSION_DEFAULT);
}

TEST_F(ObjectsFileAttributesTest, SettersKeepAcceptedValuesAndRefuseTheRest) {
  // Each row gives a label, the setter, the field reader, accepted values, refused values and the
  // status of a refusal. Ranges are tried on both sides of their edge: 119 reserved pointers pass
  // and 120 do not. Fixed sets are tried between their members: a threshold of 10 or 20 passes,
  // but 15 is refused, so a plain range check would not do. Only the record length has a status of
  // its own.
  const std::vector<Case> cases = {
      {"fixed record length",
       DovekFileAttributesSetFixedRecordLength,
       DOVEK_FIELD_OF(fixed_record_length),
       {1, 4, 61440, 20},
       {0, -1, 61441, INT32_MIN},
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"balanced indexes",
       DovekFileAttributesSetBalancedIndexes,
       DOVEK_FIELD_OF(balanced_indexes),
       {1, 0},
       {2, -1},
       kInvalidAttribute},
      {"key only",
       DovekFileAttributesSetKeyOnly,
       DOVEK_FIELD_OF(key_only),
       {0, 1},
       {2, 255},
       kInvalidAttribute},
      {"file version",
       DovekFileAttributesSetFileVersion,
       DOVEK_FIELD_OF(file_version),
       {100, 0},
       {1, 99, 101, -1},
       kInvalidAttribute},
      {"free space threshold",
       DovekFileAttributesSetFreeSpaceThreshold,
       DOVEK_FIELD_OF(free_space_threshold),
       {10, 20, 30, 0},
       {5, 15, 40, -10},
       kInvalidAttribute},
      {"preallocated page count",
       DovekFileAttributesSetPreallocatedPageCount,
       DOVEK_FIELD_OF(preallocated_page_count),
       {0, 65535, 7},
       {-1, 65536},
       kInvalidAttribute},
      {"record compression",
       DovekFileAttributesSetRecordCompressionMode,
       DOVEK_FIELD_OF(record_compression_mode),
       {0, 1, 2},
       {3, -1},
       kInvalidAttribute},
      {"reserved duplicate pointers",
       DovekFileAttributesSetReservedDuplicatePointerCount,
       DOVEK_FIELD_OF(reserved_duplicate_pointer_count),
       {0, 119, 3},
       {-1, 120},
       kInvalidAttribute},
      {"system data",
       DovekFileAttributesSetSystemDataMode,
       DOVEK_FIELD_OF(system_data_mode),
       {1, 2, 0},
       {3, -1},
       kInvalidAttribute},
      {"variable-length records",
       DovekFileAttributesSetVariableLengthRecordsMode,
       DOVEK_FIELD_OF(variable_length_records_mode),
       {2, 0, 1},
       {3, -1},
       kInvalidAttribute},
  };
  // All rows share the fixture's one object, so a setter must not depend on the other attributes
  // still having their defaults.
  dovek::test::CheckSetterCases(attributes_, cases);
}

TEST_F(ObjectsFileAttributesTest, PageSizeTakesEveryPageSizeAndItsCompressionFlag) {
  // The reference stays bound to the live object, so the checks below see each call's effect
  // without fetching it again.
  const FileAttributesObject& a = ObjectOf<FileAttributesObject>(attributes_);
  // The powers of two from 512 to 65536 are accepted, and 0 as well, each with compression
  // switched on.
  for (int32_t size : {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 0}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(DovekFileAttributesSetPageSize(attributes_, size, 1), DOVEK_STATUS_CODE_SUCCESS);
    EXPECT_EQ(a.page_size, size);
    EXPECT_EQ(a.page_compression, 1);
  }
  // This sets a known pair for the refused calls to leave alone. No refused row uses 8192, so a
  // page size stored too early would show.
  ASSERT_EQ(DovekFileAttributesSetPageSize(attributes_, 8192, 0), DOVEK_STATUS_CODE_SUCCESS);
  struct Refused {
    int32_t page_size, compression, status;
  };
  // The last row pairs a valid page size with an invalid flag. A setter that stored the size
  // before checking the flag would leave 4096 here and fail, so both arguments must be checked
  // before either is stored.
  for (const Refused& r : {Refused{1000, 0, DOVEK_STATUS_CODE_INVALID_PAGE_SIZE},
                           Refused{-4096, 0, DOVEK_STATUS_CODE_INVALID_PAGE_SIZE},
                           Refused{131072, 1, DOVEK_STATUS_CODE_INVALID_PAGE_SIZE},
                           Refused{4096, 2, kInvalidAttribute}}) {
    SCOPED_TRACE(r.page_size);
    EXPECT_EQ(DovekFileAttributesSetPageSize(attributes_, r.page_size, r.compression), r.status);
    EXPECT_EQ(a.page_size, 8192);  // neither half of a refused call lands
    EXPECT_EQ(a.page_compression, 0);
  }
}

}  // namespace
