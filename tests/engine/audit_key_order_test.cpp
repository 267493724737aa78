// Key order through the whole engine, per data type: records made in the reverse of a sorted
// reference must come back along the index in the reference order (and reversed along a
// descending segment), with equal values as neighbours, and an EQUAL lookup of each value must
// find a record of its group. This holds the stored index, not only the key encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

std::string Raw(const char* text, size_t length) { return std::string(text, length); }

template <class T>
std::vector<std::vector<std::string>> Singles(const std::vector<T>& values) {
  std::vector<std::vector<std::string>> groups;
  for (T value : values) groups.push_back({Le(value)});
  return groups;
}

struct TypeCase {
  const char* name;
  int32_t data_type;
  int32_t length;
  std::vector<std::vector<std::string>> sorted;  // groups of equal keys, in key order
};

std::vector<TypeCase> Cases() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"int8", DOVEK_DATA_TYPE_INTEGER, 1, Singles<int8_t>({-128, -1, 0, 1, 127})},
      {"int16", DOVEK_DATA_TYPE_INTEGER, 2, Singles<int16_t>({-32768, -256, -1, 0, 255, 32767})},
      {"int32", DOVEK_DATA_TYPE_INTEGER, 4, Singles<int32_t>({INT32_MIN, -1, 0, 256, INT32_MAX})},
      {"int64", DOVEK_DATA_TYPE_INTEGER, 8, Singles<int64_t>({INT64_MIN, -1, 0, 1, INT64_MAX})},
      {"uint16", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 2, Singles<uint16_t>({0, 1, 255, 256, 65535})},
      {"uint32", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 4,
       Singles<uint32_t>({0, 1, 0x7FFFFFFF, 0x80000000u, UINT32_MAX})},
      {"uint64", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 8,
       Singles<uint64_t>({0, 1, uint64_t{1} << 63, UINT64_MAX})},
      // 0 asks for a value to be assigned, so the reference starts above it.
      {"autoincrement32", DOVEK_DATA_TYPE_AUTOINCREMENT, 4, Singles<int32_t>({1, 255, 256, 70000})},
      {"float32",
       DOVEK_DATA_TYPE_FLOAT,
       4,
       {{Le(-1e30f)}, {Le(-1.5f)}, {Le(-0.0f), Le(0.0f)}, {Le(1e-30f)}, {Le(2.5f)}}},
      {"float64",
       DOVEK_DATA_TYPE_FLOAT,
       8,
       {{Le(-inf)}, {Le(-2.0)}, {Le(-0.0), Le(0.0)}, {Le(0.5)}, {Le(1e300)}, {Le(inf)}}},
      {"timestamp", DOVEK_DATA_TYPE_TIMESTAMP, 8, Singles<int64_t>({-1, 0, 1, 62135596800000000})},
      // Day, month, year (16 bits): the year decides first, then the month, then the day.
      {"date",
       DOVEK_DATA_TYPE_DATE,
       4,
       {{Raw("\x1F\x0C\xCF\x07", 4)},
        {Raw("\x01\x01\xD0\x07", 4)},
        {Raw("\x02\x01\xD0\x07", 4)},
        {Raw("\x01\x02\xD0\x07", 4)},
        {Raw("\x01\x01\x00\x08", 4)}}},
      // Hundredths, seconds, minutes, hours: the hour decides first.
      {"time",
       DOVEK_DATA_TYPE_TIME,
       4,
       {{Raw("\x63\x3B\x3B\x00", 4)},
        {Raw("\x00\x00\x00\x01", 4)},
        {Raw("\x01\x00\x00\x01", 4)},
        {Raw("\x00\x01\x00\x01", 4)},
        {Raw("\x00\x00\x01\x01", 4)},
        {Raw("\x00\x00\x00\x17", 4)}}},
      {"string",
       DOVEK_DATA_TYPE_STRING,
       3,
       {{Raw("   ", 3)}, {Raw("AB ", 3)}, {Raw("ABC", 3)}, {Raw("a\0\0", 3)}, {Raw("ab ", 3)}}},
      {"binary",
       DOVEK_DATA_TYPE_BINARY,
       2,
       {{Raw("\x00\x00", 2)}, {Raw("\x00\x01", 2)}, {Raw("\x01\x00", 2)}, {Raw("\xFF\xFF", 2)}}},
      // Bytes after the terminating zero are not part of the key.
      {"zstring",
       DOVEK_DATA_TYPE_ZSTRING,
       4,
       {{Raw("\0\0\0\0", 4), Raw("\0xyz", 4)},
        {Raw("a\0\0\0", 4), Raw("a\0zz", 4)},
        {Raw("ab\0\0", 4)},
        {Raw("abcd", 4)},
        {Raw("b\0\0\0", 4)}}},
      // Bytes past the length byte's count are not part of the key.
      {"lstring",
       DOVEK_DATA_TYPE_LSTRING,
       4,
       {{Raw("\0abc", 4), Raw("\0zzz", 4)},
        {Raw("\x01"
             "aXX",
             4)},
        {Raw("\x02"
             "abX",
             4),
         Raw("\x02"
             "abY",
             4)},
        {Raw("\x03"
             "abc",
             4)},
        {Raw("\x01"
             "bXX",
             4)}}},
      {"boolean", DOVEK_DATA_TYPE_BOOLEAN, 1, {{Raw("\0", 1)}, {Raw("\x01", 1), Raw("\x02", 1)}}},
  };
}

// Records are the key bytes followed by a 4-byte tag: group * 100 + member.
std::string Tagged(const std::string& key, int32_t group, int32_t member) {
  return key + Le<int32_t>(group * 100 + member);
}

// Makes every reference value (in reverse order) in a fresh file with index 0 over the key.
void CheckOrder(const TypeCase& type, bool descending) {
  IndexForTest index =
      OneSegmentIndex(0, type.length, type.data_type, DOVEK_DUPLICATE_MODE_ALLOWED);
  index.segments[0].descending = descending ? 1 : 0;
  const int32_t length = type.length + 4;
  RecordFile f(length, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  size_t total = 0;
  for (size_t g = type.sorted.size(); g-- > 0;) {
    for (size_t m = 0; m < type.sorted[g].size(); ++m, ++total) {
      ASSERT_NE(
          f.Create(Tagged(type.sorted[g][m], static_cast<int32_t>(g), static_cast<int32_t>(m))), 0)
          << "group " << g << " member " << m << " status " << f.status();
    }
  }
  // Walk the index; the groups must come in order (reversed when descending).
  std::vector<int32_t> groups;
  std::string buffer(static_cast<size_t>(length), '\0');
  int32_t got = DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], length, 0);
  while (got == length) {
    groups.push_back(FromLe<int32_t>(buffer, static_cast<size_t>(type.length)) / 100);
    got = DovekFileRecordRetrieveNext(f.file(), &buffer[0], length, 0);
  }
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_END_OF_FILE);
  ASSERT_EQ(groups.size(), total);
  for (size_t i = 1; i < groups.size(); ++i) {
    if (descending) {
      EXPECT_GE(groups[i - 1], groups[i]) << "at " << i;
    } else {
      EXPECT_LE(groups[i - 1], groups[i]) << "at " << i;
    }
  }
  // An equal lookup with any member's bytes finds a record of the same group.
  for (size_t g = 0; g < type.sorted.size(); ++g) {
    for (const std::string& key : type.sorted[g]) {
      got = DovekFileRecordRetrieve(f.file(), DOVEK_COMPARISON_EQUAL, 0, key.data(), type.length,
                                    &buffer[0], length, 0);
      ASSERT_EQ(got, length) << "group " << g << " status " << f.status();
      EXPECT_EQ(FromLe<int32_t>(buffer, static_cast<size_t>(type.length)) / 100,
                static_cast<int32_t>(g));
    }
  }
}

TEST(AuditKeyOrder, EveryDataTypeOrdersTheStoredIndexBothWays) {
  for (const TypeCase& type : Cases()) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(type.name) + (descending ? " descending" : " ascending"));
      CheckOrder(type, descending);
    }
  }
}

// Collating sequences given by name and by the application's own table decide the stored order.
TEST(AuditKeyOrder, NamedAndUserDefinedCollationOrderTheIndex) {
  struct Case {
    const char* name;
    void (*set)(dovek_index_attributes);
    std::vector<std::string> keys_in_order;  // distinct keys under the collation
  };
  const Case cases[] = {
      {"named UPPER",
       [](dovek_index_attributes a) { ASSERT_EQ(DovekIndexAttributesSetACSName(a, "UPPER"), 0); },
       {"ab", "C_", "d_"}},
      {"user table reversing letters",
       [](dovek_index_attributes a) {
         char table[256];
         for (int i = 0; i < 256; ++i) table[i] = static_cast<char>(i);
         for (int i = 0; i < 26; ++i) table['a' + i] = static_cast<char>('z' - i);
         ASSERT_EQ(DovekIndexAttributesSetACSUserDefined(a, "REVERSED", table, 256), 0);
       },
       {"zz", "yb", "ya", "a_"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLocation location;
    dovek_client client = nullptr;
    ASSERT_EQ(AllocateClientIn(location, &client, 7, 7), 0);
    dovek_file_attributes file_attributes = nullptr;
    ASSERT_EQ(DovekFileAttributesAllocate(&file_attributes), 0);
    ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(file_attributes, 2), 0);
    dovek_index_attributes index = MakeIndexAttributes(
        OneSegmentIndex(0, 2, DOVEK_DATA_TYPE_STRING, DOVEK_DUPLICATE_MODE_NOT_ALLOWED));
    c.set(index);
    const std::string path = location.File("acs.dvk");
    ASSERT_EQ(DovekClientFileCreate(client, file_attributes, index, path.c_str(),
                                    DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
              0);
    DovekIndexAttributesFree(index);
    DovekFileAttributesFree(file_attributes);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client, &file, path.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                  DOVEK_LOCATION_MODE_DEFAULT),
              0);
    for (size_t i = c.keys_in_order.size(); i-- > 0;) {
      std::string record = c.keys_in_order[i];
      ASSERT_EQ(DovekFileRecordCreate(file, &record[0], 2), 0) << record;
    }
    std::vector<std::string> walked;
    std::string buffer(2, '\0');
    int32_t got = DovekFileRecordRetrieveFirst(file, 0, &buffer[0], 2, 0);
    while (got == 2) {
      walked.push_back(buffer);
      got = DovekFileRecordRetrieveNext(file, &buffer[0], 2, 0);
    }
    EXPECT_EQ(walked, c.keys_in_order);
    DovekClientFree(client);
  }
}

// Comparisons follow the index order: along a descending segment GREATER finds the next
// smaller value and LESS the next larger one.
TEST(AuditKeyOrder, ComparisonsAlongADescendingIndexFollowItsOrder) {
  IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER);
  index.segments[0].descending = 1;
  RecordFile f(4, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  for (int32_t value : {1, 2, 4, 5}) ASSERT_NE(f.Create(Le(value)), 0);
  const struct {
    int32_t comparison;
    int32_t key;
    int32_t found;  // 0: KEY_VALUE_NOT_FOUND
  } cases[] = {
      {DOVEK_COMPARISON_EQUAL, 4, 4},
      {DOVEK_COMPARISON_EQUAL, 3, 0},
      {DOVEK_COMPARISON_GREATER, 3, 2},
      {DOVEK_COMPARISON_GREATER, 4, 2},
      {DOVEK_COMPARISON_GREATER_OR_EQUAL, 4, 4},
      {DOVEK_COMPARISON_GREATER, 1, 0},
      {DOVEK_COMPARISON_LESS, 3, 4},
      {DOVEK_COMPARISON_LESS, 2, 4},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, 2, 2},
      {DOVEK_COMPARISON_LESS, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("comparison " + std::to_string(c.comparison) + " key " + std::to_string(c.key));
    std::string buffer(4, '\0');
    const int32_t got =
        DovekFileRecordRetrieve(f.file(), c.comparison, 0, &c.key, 4, &buffer[0], 4, 0);
    if (c.found == 0) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
    } else {
      ASSERT_EQ(got, 4) << f.status();
      EXPECT_EQ(FromLe<int32_t>(buffer), c.found);
    }
  }
}

}  // namespace
}  // namespace dovek::test
