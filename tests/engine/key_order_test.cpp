// The order of encoded keys, per data type, against sorted references: memcmp of the encodings
// must give exactly the order (and the equalities) of the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "key_encoding.h"

namespace dovek::engine {
namespace {

// The bytes of a value as the record stores it (little-endian for numbers).
template <class T>
std::string Bytes(T value) {
  // The string gets its full size first because memcpy writes into existing characters. The bytes
  // come out in the host's order: on a little-endian machine the int16_t 256 becomes 00 01.
  std::string bytes(sizeof(T), '\0');
  std::memcpy(&bytes[0], &value, sizeof(T));
  return bytes;
}

// The explicit length keeps zero bytes inside the value: Text("a\0\0", 3) has three bytes, while a
// string built from the bare literal would stop after the first.
std::string Text(const char* text, size_t length) { return std::string(text, length); }

// Sets only length, type and direction; the other fields keep their defaults. The tests hand over
// a raw value as the whole record, so the segment has to begin at the record's first byte.
IndexSpec OneSegment(int32_t data_type, int32_t length, bool descending = false) {
  IndexSpec index;
  KeySegmentSpec segment;
  segment.length = length;
  segment.data_type = data_type;
  segment.descending = descending;
  index.segments.push_back(segment);
  return index;
}

// A failed encoding is reported but does not stop the test, because EXPECT_EQ lets the function go
// on and return whatever the output string holds.
std::string Encode(const IndexSpec& index, const std::string& raw) {
  std::string encoded;
  EXPECT_EQ(EncodeKey(index, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &encoded),
            DOVEK_STATUS_CODE_SUCCESS);
  return encoded;
}

// `groups` is the sorted reference: values inside one group are equal keys, every group sorts
// before the next.
void ExpectOrder(const IndexSpec& index, const std::vector<std::vector<std::string>>& groups) {
  std::vector<std::pair<std::string, size_t>> encoded;  // encoding, group number
  for (size_t g = 0; g < groups.size(); ++g) {
    // The groups are flattened into one list, and each encoding keeps its group number as the only
    // record of where it belongs.
    for (const std::string& raw : groups[g]) encoded.emplace_back(Encode(index, raw), g);
  }
  for (size_t i = 0; i < encoded.size(); ++i) {
    // Runs over every ordered pair, including a value with itself, so both directions of each
    // comparison are checked and not just neighbours.
    for (size_t j = 0; j < encoded.size(); ++j) {
      // std::string compares its characters as unsigned bytes, as memcmp does, and puts a proper
      // prefix before the longer string.
      const int order = encoded[i].first.compare(encoded[j].first);
      const size_t gi = encoded[i].second;
      const size_t gj = encoded[j].second;
      SCOPED_TRACE("values " + std::to_string(i) + " and " + std::to_string(j));
      // Groups 0 and 2 give -1, two values of group 1 give 0, and groups 2 and 0 give 1. The
      // result of compare is reduced to its sign first, since its size has no fixed meaning.
      const int expected = gi < gj ? -1 : (gi == gj ? 0 : 1);
      EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), expected);
    }
  }
}

// Each value becomes a group of its own, so the list passed in must be strictly ascending: a
// repeated value would be expected to sort before itself. Values that are equal as keys need
// hand-written groups.
template <class T>
std::vector<std::vector<std::string>> Singles(const std::vector<T>& values) {
  std::vector<std::vector<std::string>> groups;
  for (T value : values) groups.push_back({Bytes(value)});
  return groups;
}

// One data type with its reference order. Every raw value in sorted must be exactly length bytes
// long, because the tests use that length for the segment and read that many bytes from each
// value.
struct TypeCase {
  const char* name;
  int32_t data_type;
  int32_t length;
  std::vector<std::vector<std::string>> sorted;
};

// The values sit where comparing raw bytes would go wrong. As little-endian int16_t, 255 is FF 00
// and 256 is 00 01, so memcmp of the stored bytes would put 256 first; -1 is FF FF and would land
// after every positive number. The same table serves the ascending, descending and field
// comparison tests, so a new case is picked up by all of them.
std::vector<TypeCase> TypeCases() {
  // Ordinary floating-point comparison gives NaN no place, so the reference fixes one: NaNs of
  // either sign are equal keys and sort after positive infinity.
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const float finf = std::numeric_limits<float>::infinity();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const double dinf = std::numeric_limits<double>::infinity();
  // The smallest positive double. With its negative it encloses the group of the two zeros, which
  // shows that -0.0 and 0.0 become one key without drawing in their nearest neighbours.
  const double denormal = std::numeric_limits<double>::denorm_min();
  std::vector<TypeCase> cases = {
      {"int8", DOVEK_DATA_TYPE_INTEGER, 1, Singles<int8_t>({-128, -1, 0, 1, 127})},
      {"int16", DOVEK_DATA_TYPE_INTEGER, 2,
       Singles<int16_t>({-32768, -256, -1, 0, 255, 256, 32767})},
      {"int32", DOVEK_DATA_TYPE_INTEGER, 4,
       Singles<int32_t>({INT32_MIN, -65536, -1, 0, 1, 255, 256, 65536, INT32_MAX})},
      {"int64", DOVEK_DATA_TYPE_INTEGER, 8,
       Singles<int64_t>({INT64_MIN, -(int64_t{1} << 40), -1, 0, 1, int64_t{1} << 40, INT64_MAX})},
      {"uint8", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 1, Singles<uint8_t>({0, 1, 127, 128, 255})},
      {"uint16", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 2, Singles<uint16_t>({0, 1, 255, 256, 65535})},
      {"uint32", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 4,
       Singles<uint32_t>({0, 1, 255, 256, 0x7FFFFFFF, 0x80000000u, UINT32_MAX})},
      {"uint64", DOVEK_DATA_TYPE_UNSIGNED_BINARY, 8,
       Singles<uint64_t>({0, 1, uint64_t{1} << 63, UINT64_MAX})},
      {"autoincrement16", DOVEK_DATA_TYPE_AUTOINCREMENT, 2, Singles<int16_t>({-5, 0, 1, 300})},
      {"autoincrement32", DOVEK_DATA_TYPE_AUTOINCREMENT, 4, Singles<int32_t>({-5, 0, 1, 70000})},
      {"autoincrement64", DOVEK_DATA_TYPE_AUTOINCREMENT, 8,
       Singles<int64_t>({-5, 0, 1, INT64_MAX})},
      {"timestamp", DOVEK_DATA_TYPE_TIMESTAMP, 8, Singles<int64_t>({-1, 0, 1, 62135596800000000})},
      {"float32",
       DOVEK_DATA_TYPE_FLOAT,
       4,
       {{Bytes(-finf)},
        {Bytes(-1e30f)},
        {Bytes(-1.5f)},
        {Bytes(-1e-30f)},
        {Bytes(-0.0f), Bytes(0.0f)},
        {Bytes(1e-30f)},
        {Bytes(1.0f)},
        {Bytes(1.5f)},
        {Bytes(finf)},
        {Bytes(fnan), Bytes(-fnan)}}},
      {"float64",
       DOVEK_DATA_TYPE_FLOAT,
       8,
       {{Bytes(-dinf)},
        {Bytes(-1e300)},
        {Bytes(-2.0)},
        {Bytes(-denormal)},
        {Bytes(-0.0), Bytes(0.0)},
        {Bytes(denormal)},
        {Bytes(0.5)},
        {Bytes(2.0)},
        {Bytes(1e300)},
        {Bytes(dinf)},
        {Bytes(dnan), Bytes(-dnan)}}},
      // Day, month, year (little-endian): the year decides first, then the month.
      {"date",
       DOVEK_DATA_TYPE_DATE,
       4,
       {{Text("\x1F\x0C\xCF\x07", 4)},
        {Text("\x01\x01\xD0\x07", 4)},
        {Text("\x02\x01\xD0\x07", 4)},
        {Text("\x01\x02\xD0\x07", 4)},
        {Text("\x01\x01\x00\x08", 4)}}},
      // Hundredths, second, minute, hour: the hour decides first.
      {"time",
       DOVEK_DATA_TYPE_TIME,
       4,
       {{Text("\x63\x3B\x3B\x00", 4)},
        {Text("\x00\x00\x00\x01", 4)},
        {Text("\x01\x00\x00\x01", 4)},
        {Text("\x00\x01\x00\x01", 4)},
        {Text("\x00\x00\x01\x01", 4)},
        {Text("\x00\x00\x00\x17", 4)}}},
      {"string",
       DOVEK_DATA_TYPE_STRING,
       3,
       {{Text("   ", 3)},
        {Text("AB ", 3)},
        {Text("ABC", 3)},
        {Text("Ab ", 3)},
        {Text("a\0\0", 3)},
        {Text("ab ", 3)},
        {Text("\xFF\x00\x00", 3)}}},
      {"binary",
       DOVEK_DATA_TYPE_BINARY,
       2,
       {{Text("\x00\x00", 2)},
        {Text("\x00\x01", 2)},
        {Text("\x01\x00", 2)},
        {Text("\xFF\xFF", 2)}}},
      // A zero-terminated string ends at its first zero: what follows it does not count.
      {"zstring",
       DOVEK_DATA_TYPE_ZSTRING,
       4,
       {{Text("\0\0\0\0", 4), Text("\0xyz", 4)},
        {Text("a\0\0\0", 4), Text("a\0zz", 4)},
        {Text("a\x01\0\0", 4)},
        {Text("ab\0\0", 4)},
        {Text("abcd", 4)},
        {Text("b\0\0\0", 4)}}},
      // A length-prefixed string: bytes past its length do not count; a length beyond the
      // field is cut at the field's end.
      {"lstring",
       DOVEK_DATA_TYPE_LSTRING,
       4,
       {{Text("\0abc", 4), Text("\0zzz", 4)},
        {Text("\x01"
              "aXX",
              4)},
        {Text("\x02"
              "a\0X",
              4)},
        {Text("\x02"
              "abX",
              4)},
        {Text("\x03"
              "abc",
              4),
         Text("\x09"
              "abc",
              4)},
        {Text("\x01"
              "bXX",
              4)}}},
      {"boolean",
       DOVEK_DATA_TYPE_BOOLEAN,
       1,
       {{Text("\0", 1)}, {Text("\x01", 1), Text("\x02", 1), Text("\xFF", 1)}}},
  };
  return cases;
}

TEST(KeyOrder, EachDataTypeSortsLikeItsValues) {
  for (const TypeCase& type : TypeCases()) {
    SCOPED_TRACE(type.name);
    const IndexSpec index = OneSegment(type.data_type, type.length);
    // The record length passed is the segment's own length, the shortest record that can hold the
    // field. ASSERT_EQ ends the whole test here, so types later in the table are not tried after a
    // failure.
    ASSERT_EQ(ValidateIndex(index, type.length), DOVEK_STATUS_CODE_SUCCESS);
    ExpectOrder(index, type.sorted);
  }
}

TEST(KeyOrder, DescendingSegmentReversesEveryType) {
  for (const TypeCase& type : TypeCases()) {
    SCOPED_TRACE(type.name);
    // Only the order of the groups is turned round; values within a group stay equal. For the
    // boolean type, {0}, {1, 2, FF} becomes {1, 2, FF}, {0}. For zero-terminated strings this also
    // demands that "ab" come before its own prefix "a".
    std::vector<std::vector<std::string>> reversed(type.sorted.rbegin(), type.sorted.rend());
    ExpectOrder(OneSegment(type.data_type, type.length, true), reversed);
  }
}

// A filter field compares by the order of an ascending index of its type.
TEST(KeyOrder, FieldComparisonAgreesWithTheIndexOrder) {
  for (const TypeCase& type : TypeCases()) {
    SCOPED_TRACE(type.name);
    for (size_t gi = 0; gi < type.sorted.size(); ++gi) {
      for (size_t gj = 0; gj < type.sorted.size(); ++gj) {
        const auto* a = reinterpret_cast<const uint8_t*>(type.sorted[gi][0].data());
        // Takes the last member of the group where the line above takes the first. When gi equals
        // gj, a group with several members therefore compares two different spellings of one key,
        // such as -0.0 with 0.0.
        const auto* b = reinterpret_cast<const uint8_t*>(type.sorted[gj].back().data());
        const int order = CompareFieldValues(type.data_type, type.length, nullptr, a, b);
        // The result must be exactly -1, 0 or 1; unlike the string comparison in ExpectOrder, it
        // is not reduced to a sign first.
        EXPECT_EQ(order, gi < gj ? -1 : (gi == gj ? 0 : 1)) << gi << " vs " << gj;
      }
    }
  }
}

TEST(KeyOrder, CaseInsensitiveAcsMakesCaseVariantsDuplicates) {
  for (int32_t data_type : {DOVEK_DATA_TYPE_STRING, DOVEK_DATA_TYPE_ZSTRING}) {
    SCOPED_TRACE(data_type);
    IndexSpec index = OneSegment(data_type, 4);
    index.acs_mode = DOVEK_ACS_MODE_CASE_INSENSITIVE;
    // Setting the mode does not fill the table. This separate call does, and it has to come before
    // the first key is encoded.
    ASSERT_EQ(AcsTableFor(index.acs_mode, nullptr, 0, nullptr, &index.acs_table),
              DOVEK_STATUS_CODE_SUCCESS);
    // Case variants share a group, so they must encode to identical bytes, while "abc", "abd" and
    // "b" still sort by their letters.
    ExpectOrder(index, {{Text("ABC\0", 4), Text("abc\0", 4), Text("aBc\0", 4)},
                        {Text("abd\0", 4), Text("ABD\0", 4)},
                        {Text("b\0\0\0", 4)}});
  }
  // The ACS leaves binary segments in byte order.
  IndexSpec binary = OneSegment(DOVEK_DATA_TYPE_BINARY, 1);
  binary.acs_mode = DOVEK_ACS_MODE_CASE_INSENSITIVE;
  AcsTableFor(binary.acs_mode, nullptr, 0, nullptr, &binary.acs_table);
  // 'A' is 0x41 and 'a' is 0x61. They stay two distinct keys in that order although the index asks
  // for case to be ignored.
  ExpectOrder(binary, {{Text("A", 1)}, {Text("a", 1)}});
}

// One table variable is reused for all the lookups, so the order of the calls matters: the user
// table must be the last one fetched successfully, because the end of the test builds an index
// from it.
TEST(KeyOrder, AcsTablesByNameNumberAndUserTable) {
  AcsTable table;
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_NAMED, "lower", 0, nullptr, &table), 0);
  EXPECT_EQ(table['A'], 'a');
  EXPECT_EQ(table['a'], 'a');
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_NUMBERED, nullptr, 1, nullptr, &table), 0);
  EXPECT_EQ(table['a'], 'A');
  uint8_t user[256];
  // Turns the byte order round: 0 maps to 255, 'a' (97) to 158 and 'z' (122) to 133.
  for (int i = 0; i < 256; ++i) user[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_USER_DEFINED, nullptr, 0, user, &table), 0);
  EXPECT_EQ(table[0], 255);
  // An unknown name or number is an invalid attribute, whereas leaving out the name that the mode
  // needs is an invalid argument.
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_NAMED, "KLINGON", 0, nullptr, &table),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_NUMBERED, nullptr, 7, nullptr, &table),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(AcsTableFor(DOVEK_ACS_MODE_NAMED, nullptr, 0, nullptr, &table),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // A user table reverses the order of a string segment.
  IndexSpec index = OneSegment(DOVEK_DATA_TYPE_STRING, 1);
  index.acs_mode = DOVEK_ACS_MODE_USER_DEFINED;
  // Three refused lookups came after the user table was fetched, so this also relies on a refused
  // call leaving its output as it was. The mapped values 133, 158 and 255 give the order "z", "a",
  // zero byte.
  index.acs_table = table;
  ExpectOrder(index, {{Text("z", 1)}, {Text("a", 1)}, {Text("\0", 1)}});
}

// A zero-terminated first segment must not run into the second: ("a", 9) sorts before ("ab", 1).
TEST(KeyOrder, MultiSegmentKeysSortSegmentBySegment) {
  IndexSpec index;
  KeySegmentSpec name;
  name.offset = 0;
  name.length = 3;
  name.data_type = DOVEK_DATA_TYPE_ZSTRING;
  KeySegmentSpec number;
  number.offset = 3;
  number.length = 2;
  number.data_type = DOVEK_DATA_TYPE_INTEGER;
  index.segments = {name, number};
  // Builds a 5-byte record: three text bytes, then the two bytes of the number at offset 3. The
  // text must supply all three bytes, because Text copies that many whatever they are.
  auto key = [](const char* text, int16_t value) { return Text(text, 3) + Bytes(value); };
  // The 'x' behind the terminator in "a\0x" must not count, so that key ties with "a" in the first
  // segment and its 9 sorts after the -1. "ab" with -300 still comes later, since the first
  // segment has already decided.
  ExpectOrder(index, {{key("\0\0\0", 5)},
                      {key("a\0\0", -1)},
                      {key("a\0x", 9)},
                      {key("ab\0", -300)},
                      {key("ab\0", 1)},
                      {key("b\0\0", -1)}});
  // Descending second segment: the first still decides first.
  index.segments[1].descending = true;
  // Within "a" the 9 now precedes the -1, and within "ab" the 1 precedes the -300, but both "a"
  // keys stay ahead of both "ab" keys.
  ExpectOrder(index,
              {{key("a\0\0", 9)}, {key("a\0\0", -1)}, {key("ab\0", 1)}, {key("ab\0", -300)}});
}

// A segment counts as null when all its bytes equal its null value, here a space. "a b " has a
// space in each segment but no segment made only of spaces, so it is not null even in the mode
// where one null segment is enough.
TEST(KeyOrder, NullKeyModes) {
  IndexSpec index;
  KeySegmentSpec first;
  first.offset = 0;
  first.length = 2;
  first.data_type = DOVEK_DATA_TYPE_STRING;
  first.null_value = ' ';
  // Copied after the first segment is complete, so length, type and null value carry over and only
  // the offset needs changing.
  KeySegmentSpec second = first;
  second.offset = 2;
  index.segments = {first, second};
  struct Case {
    int32_t mode;
    const char* key;
    bool null;
  };
  const Case cases[] = {
      {DOVEK_NULL_KEY_MODE_NONE, "    ", false},
      {DOVEK_NULL_KEY_MODE_ALL_SEGMENTS, "    ", true},
      {DOVEK_NULL_KEY_MODE_ALL_SEGMENTS, "  ab", false},
      {DOVEK_NULL_KEY_MODE_ALL_SEGMENTS, "a   ", false},
      {DOVEK_NULL_KEY_MODE_ANY_SEGMENT, "  ab", true},
      {DOVEK_NULL_KEY_MODE_ANY_SEGMENT, "ab  ", true},
      {DOVEK_NULL_KEY_MODE_ANY_SEGMENT, "a b ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
    // Both segments always get the same mode; mixed modes are not covered here.
    index.segments[0].null_key_mode = c.mode;
    index.segments[1].null_key_mode = c.mode;
    // No length is passed, so each key literal has to supply all four bytes that the two segments
    // span.
    EXPECT_EQ(IsNullKey(index, reinterpret_cast<const uint8_t*>(c.key)), c.null);
  }
}

// The column holds the encoded key alone, so that SQLite orders duplicates by cursor position;
// key-only reads take the raw key from the record (DuplicateOrder tests).
TEST(KeyOrder, ColumnValueIsTheEncodedKey) {
  const IndexSpec index = OneSegment(DOVEK_DATA_TYPE_ZSTRING, 4);
  // The 'Q' lies behind the terminator and does not count in the key, which makes a column value
  // with raw bytes attached differ from the plain encoding.
  const std::string raw = Text("ab\0Q", 4);
  std::string column;
  ASSERT_EQ(IndexColumnValue(index, reinterpret_cast<const uint8_t*>(raw.data()), 4, &column), 0);
  std::string encoded;
  ASSERT_EQ(EncodeKey(index, reinterpret_cast<const uint8_t*>(raw.data()), 4, &encoded), 0);
  EXPECT_EQ(column, encoded);
  // Three bytes cannot hold the 4-byte segment, so a short record gets a status and is not encoded
  // from the part that is there.
  EXPECT_EQ(EncodeKey(index, reinterpret_cast<const uint8_t*>(raw.data()), 3, &encoded),
            DOVEK_STATUS_CODE_INVALID_KEY_LENGTH);
}

// The successor is the smallest string above everything that starts with the key: drop trailing FF
// bytes, then add one to the last byte left. 01 FF FF becomes 02. With only FF bytes, or none at
// all, nothing is left to raise and the function returns false.
TEST(KeyOrder, SuccessorAndRangesBoundExactlyTheDuplicates) {
  std::string successor;
  EXPECT_TRUE(KeySuccessor(std::string("\x01\xFF\xFF", 3), &successor));
  EXPECT_EQ(successor, std::string("\x02", 1));
  EXPECT_FALSE(KeySuccessor(std::string("\xFF\xFF", 2), &successor));
  EXPECT_FALSE(KeySuccessor(std::string(), &successor));

  const std::string key("\x10\x20", 2);
  struct Case {
    int32_t comparison;
    const char* value;  // two bytes
    bool inside;
  };
  // Column values are encoded key + raw key, so a duplicate is key + anything.
  const Case cases[] = {
      {DOVEK_COMPARISON_EQUAL, "\x10\x20", true},
      {DOVEK_COMPARISON_EQUAL, "\x10\x21", false},
      {DOVEK_COMPARISON_EQUAL, "\x10\x1F", false},
      {DOVEK_COMPARISON_GREATER, "\x10\x20", false},
      {DOVEK_COMPARISON_GREATER, "\x10\x21", true},
      {DOVEK_COMPARISON_GREATER_OR_EQUAL, "\x10\x20", true},
      {DOVEK_COMPARISON_LESS, "\x10\x20", false},
      {DOVEK_COMPARISON_LESS, "\x10\x1F", true},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, "\x10\x20", true},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, "\x10\x21", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.comparison) + " " + std::to_string(c.value[1]));
    KeyRange range;
    ASSERT_EQ(KeyRangeFor(c.comparison, key, &range), 0);
    // The added bytes stand for whatever may follow the key in a column value. A value that merely
    // starts with 10 20 must therefore count as equal, and must not count as greater although it
    // is the longer string.
    const std::string column = std::string(c.value, 2) + "raw";
    // The lower bound belongs to the range and the upper bound does not; a bound that is not set
    // leaves its side open. With bounds 10 20 and 10 21, the value 10 20 "raw" is inside and 10 21
    // "raw" is outside. The empty flag overrides both bounds.
    const bool inside = !range.empty && (!range.has_lower || column >= range.lower) &&
                        (!range.has_upper || column < range.upper);
    EXPECT_EQ(inside, c.inside);
  }
  KeyRange range;
  // The values unequal to a key lie on both sides of it, which one range with a single lower and
  // upper bound cannot express.
  EXPECT_EQ(KeyRangeFor(DOVEK_COMPARISON_NOT_EQUAL, key, &range),
            DOVEK_STATUS_CODE_INVALID_COMPARISON);
  // FF has no successor, so no value lies above all those that start with it. That is a valid
  // question with no matches: the call succeeds and marks the range empty.
  EXPECT_EQ(KeyRangeFor(DOVEK_COMPARISON_GREATER, std::string("\xFF", 1), &range), 0);
  EXPECT_TRUE(range.empty);
}

TEST(KeyOrder, SegmentValidation) {
  struct Case {
    int32_t data_type;
    int32_t offset;
    int32_t length;
    int32_t null_key_mode;
    int32_t status;
  };
  // The expected codes separate three kinds of mistake: an unknown type or a length that does not
  // suit it, a place outside the record, and an unknown null key mode.
  const Case cases[] = {
      {DOVEK_DATA_TYPE_INTEGER, 0, 4, 0, 0},
      {DOVEK_DATA_TYPE_INTEGER, 0, 3, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {DOVEK_DATA_TYPE_AUTOINCREMENT, 0, 1, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {DOVEK_DATA_TYPE_FLOAT, 0, 2, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {DOVEK_DATA_TYPE_ZSTRING, 0, 1, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {DOVEK_DATA_TYPE_STRING, 0, 0, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {99, 0, 4, 0, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {DOVEK_DATA_TYPE_STRING, 7, 4, 0, DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
      {DOVEK_DATA_TYPE_STRING, -1, 4, 0, DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
      {DOVEK_DATA_TYPE_STRING, 0, 4, 3, DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data_type) + "/" + std::to_string(c.length));
    KeySegmentSpec segment;
    segment.data_type = c.data_type;
    segment.offset = c.offset;
    segment.length = c.length;
    segment.null_key_mode = c.null_key_mode;
    // The record is 10 bytes long, so a 4-byte segment at offset 7 would end at 11 and is refused
    // for its place, not its type.
    EXPECT_EQ(ValidateSegment(segment, 10), c.status);
  }
  // The two segments cover bytes 0 to 199 and 200 to 399 and so fit the 400-byte record exactly.
  // What is refused is the total key length.
  IndexSpec too_long;
  for (int i = 0; i < 2; ++i) {
    KeySegmentSpec segment;
    segment.offset = i * 200;
    segment.length = 200;
    too_long.segments.push_back(segment);
  }
  EXPECT_EQ(ValidateIndex(too_long, 400), DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
  // An index needs at least one segment.
  EXPECT_EQ(ValidateIndex(IndexSpec{}, 400), DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
}

}  // namespace
}  // namespace dovek::engine
