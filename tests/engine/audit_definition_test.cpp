// Definition rules that must hold after the file is made: a key-only file keeps its one index,
// and an auto-assigned key that has reached the largest value of its field is refused rather
// than wrapped around.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records_fixture.h"
#include "storage_test_support.h"

namespace dovek::test {
namespace {

// The one key spans the whole 8-byte record. The second index would cover bytes 4 to 7, which lie
// inside the record, so its place gives no other reason to refuse it. The index count is read back
// afterwards to show that the refused call left nothing behind in the definition.
TEST(AuditDefinition, AKeyOnlyFileRefusesASecondIndex) {
  TestLocation location;
  Client client(location);
  ASSERT_EQ(client.entered(), 0);
  dovek_file_attributes attributes = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, 8), 0);
  ASSERT_EQ(DovekFileAttributesSetKeyOnly(attributes, 1), 0);
  dovek_index_attributes first = MakeIndexAttributes(OneSegmentIndex(0, 8, DOVEK_DATA_TYPE_STRING));
  const std::string path = location.File("keys.dvk");
  ASSERT_EQ(DovekClientFileCreate(client.get(), attributes, first, path.c_str(),
                                  DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
            0);
  DovekIndexAttributesFree(first);
  DovekFileAttributesFree(attributes);
  dovek_file file = OpenTestFile(client.get(), path);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(CreateIndex(file, OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_STRING)), 0);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(file, information), 0);
  EXPECT_EQ(DovekFileInformationGetIndexCount(information), 1);
  DovekFileInformationFree(information);
}

// Starts each file with the largest value its key field can hold, then asks for one more. For the
// 2-byte field the stored key is 32767, and a wrapped successor would be negative.
TEST(AuditDefinition, AnExhaustedAutoAssignedKeyIsRefusedNotWrapped) {
  const struct {
    int32_t length;
    int64_t largest;
  } cases[] = {{2, INT16_MAX}, {4, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE("field of " + std::to_string(c.length) + " bytes");
    RecordFile f(8, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                 {OneSegmentIndex(0, c.length, DOVEK_DATA_TYPE_AUTOINCREMENT)});
    std::string record(8, '\0');
    // Copies only the low bytes of the 64-bit value: for length 2 these are FF 7F. A key that is
    // not zero is stored as given.
    std::memcpy(&record[0], &c.largest, static_cast<size_t>(c.length));  // little-endian
    ASSERT_NE(f.Create(record), 0);
    std::string next(8, '\0');
    // The zero key asks for an assigned value, which a successful create would write into this
    // buffer. That is why the buffer is compared with zeros after the refusal.
    EXPECT_NE(DovekFileRecordCreate(f.file(), &next[0], 8), 0);
    EXPECT_EQ(next, std::string(8, '\0')) << "no value was written back";
    EXPECT_EQ(CountRecords(f.file()), 1);
  }
}

}  // namespace
}  // namespace dovek::test
