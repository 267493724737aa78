// key_encoding.cpp: the order-preserving key encoding (see key_encoding.h for the invariants).
//
// Per data type (fields are stored little-endian; encodings are big-endian so memcmp works):
//   INTEGER, AUTOINCREMENT, TIMESTAMP  two's complement with the sign bit flipped
//   UNSIGNED_BINARY                    as is
//   FLOAT                              positive: sign bit flipped; negative: all bits flipped;
//                                      -0.0 as 0.0; every NaN as all ones (after +infinity)
//   DATE, TIME                         most significant part first (the stored bytes reversed)
//   BOOLEAN                            0 or 1
//   STRING                             the bytes through the ACS; BINARY the bytes
//   ZSTRING, LSTRING                   the string through the ACS, 0x00 escaped as 0x00 0xFF,
//                                      ended by 0x00 0x00, so a shorter string sorts first and
//                                      never runs into the next segment
// A descending segment has every byte of its encoding inverted, terminator included.
#include "key_encoding.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dovek::engine {
namespace {

// Bounds a single string or binary field and also the summed segment lengths of an index. It
// counts raw field bytes: an encoded ZSTRING or LSTRING may come out longer through its escapes
// and terminator.
constexpr int32_t kMaximumKeyLength = 255;

// The encoders below lean on these limits: flipping a sign bit needs at least one byte, and the
// 64-bit loads hold at most eight. An unknown data type allows no length.
bool LengthAllowed(int32_t data_type, int32_t length) {
  const bool power_of_two_width = length == 1 || length == 2 || length == 4 || length == 8;
  switch (data_type) {
    case DOVEK_DATA_TYPE_STRING:
    case DOVEK_DATA_TYPE_BINARY:
      return length >= 1 && length <= kMaximumKeyLength;
    case DOVEK_DATA_TYPE_INTEGER:
    case DOVEK_DATA_TYPE_UNSIGNED_BINARY:
      return power_of_two_width;
    case DOVEK_DATA_TYPE_AUTOINCREMENT:
      return power_of_two_width && length != 1;
    case DOVEK_DATA_TYPE_FLOAT:
      return length == 4 || length == 8;
    case DOVEK_DATA_TYPE_DATE:
    case DOVEK_DATA_TYPE_TIME:
      return length == 4;
    case DOVEK_DATA_TYPE_ZSTRING:
    case DOVEK_DATA_TYPE_LSTRING:
      // Two bytes at least, since an LSTRING spends one on its length and a ZSTRING one on its
      // terminator, which leaves room for one character.
      return length >= 2 && length <= kMaximumKeyLength;
    case DOVEK_DATA_TYPE_TIMESTAMP:
      return length == 8;
    case DOVEK_DATA_TYPE_BOOLEAN:
      return length == 1;
    default:
      return false;
  }
}

bool IsStringType(int32_t data_type) {
  return data_type == DOVEK_DATA_TYPE_STRING || data_type == DOVEK_DATA_TYPE_ZSTRING ||
         data_type == DOVEK_DATA_TYPE_LSTRING;
}

// Puts the most significant byte first, so that memcmp orders the numbers: 258 in four bytes is
// stored as 02 01 00 00 and appended as 00 00 01 02.
void AppendReversed(const uint8_t* field, int32_t length, std::string* out) {
  for (int32_t i = length - 1; i >= 0; --i) out->push_back(static_cast<char>(field[i]));
}

// With the sign bit flipped, negative numbers sort before positive ones: in two bytes -1 becomes
// 7F FF, 0 becomes 80 00 and 1 becomes 80 01. `length` must be at least 1.
void AppendSigned(const uint8_t* field, int32_t length, std::string* out) {
  // `out` may already hold earlier segments, so the byte to flip is the first one appended here,
  // not the first of the string.
  const size_t start = out->size();
  AppendReversed(field, length, out);
  (*out)[start] = static_cast<char>(static_cast<uint8_t>((*out)[start]) ^ 0x80u);
}

// Holds at most 8 bytes; with a longer field the most significant bytes would be shifted out. Both
// callers check the length first.
uint64_t LoadLittleEndian(const uint8_t* field, int32_t length) {
  uint64_t value = 0;
  for (int32_t i = length - 1; i >= 0; --i) value = (value << 8) | field[i];
  return value;
}

void AppendBigEndian(uint64_t value, int32_t length, std::string* out) {
  for (int32_t i = length - 1; i >= 0; --i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
  }
}

void AppendFloat(const uint8_t* field, int32_t length, std::string* out) {
  // Other widths have no layout to interpret here, so the bytes are kept as stored, without a
  // numeric order.
  if (length != 4 && length != 8) {
    out->append(reinterpret_cast<const char*>(field), static_cast<size_t>(length));
    return;
  }
  const bool wide = length == 8;
  const uint64_t all = wide ? ~0ull : 0xFFFFFFFFull;
  const uint64_t sign = wide ? 1ull << 63 : 1ull << 31;
  const uint64_t exponent = wide ? 0x7FF0000000000000ull : 0x7F800000ull;
  const uint64_t mantissa = wide ? 0x000FFFFFFFFFFFFFull : 0x007FFFFFull;
  uint64_t bits = LoadLittleEndian(field, length);
  // Tested before the sign, or NaNs would land at both ends of the order. An infinity has a zero
  // mantissa and takes the ordinary branches: +infinity becomes FF800000, still below the FFFFFFFF
  // of a NaN.
  if ((bits & exponent) == exponent && (bits & mantissa) != 0) {
    bits = all;  // NaN of any sign or payload: one value, after everything else
  } else if ((bits & ~sign) == 0) {
    bits = sign;  // -0.0 and 0.0 are one key
  } else if ((bits & sign) != 0) {
    // Among negative numbers a larger magnitude must sort lower, so all bits are inverted and not
    // just the sign.
    bits = ~bits & all;
  } else {
    bits ^= sign;
  }
  AppendBigEndian(bits, length, out);
}

// Maps byte for byte, so the output is as long as the input. A null `acs` leaves the bytes
// unchanged.
void AppendMapped(const uint8_t* bytes, size_t count, const uint8_t* acs, std::string* out) {
  if (acs == nullptr) {
    out->append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    out->push_back(static_cast<char>(acs[bytes[i]]));
  }
}

// The ACS may map a byte to zero, so escaping happens after mapping.
void AppendTerminated(const uint8_t* bytes, size_t count, const uint8_t* acs, std::string* out) {
  // The bytes 41 00 42 become 41 00 FF 42 00 00. A real zero (00 FF) sorts above the end of the
  // string (00 00), so 41 alone comes before 41 00.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t mapped = acs != nullptr ? acs[bytes[i]] : bytes[i];
    out->push_back(static_cast<char>(mapped));
    if (mapped == 0) out->push_back(static_cast<char>(0xFF));
  }
  out->push_back('\0');
  out->push_back('\0');
}

// Bytes after the first zero are left out, so fields that differ only in such leftovers give the
// same key. A field without a zero counts in full length.
void AppendZString(const uint8_t* field, int32_t length, const uint8_t* acs, std::string* out) {
  const void* zero = std::memchr(field, 0, static_cast<size_t>(length));
  const size_t count = zero != nullptr
                           ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field)
                           : static_cast<size_t>(length);
  AppendTerminated(field, count, acs, out);
}

void AppendLString(const uint8_t* field, int32_t length, const uint8_t* acs, std::string* out) {
  size_t count = length > 0 ? field[0] : 0;
  const size_t room = length > 1 ? static_cast<size_t>(length - 1) : 0;
  // The stored count may exceed the field: a count of 200 in a field of 10 bytes is cut to 9,
  // which keeps the read inside the field.
  if (count > room) count = room;
  AppendTerminated(field + 1, count, acs, out);
}

// Encodes one field without regard to direction. Index keys (AppendField) and filter comparisons
// (CompareFieldValues) both come through here, so a change to an encoding alters both, and keys
// already stored would no longer match new ones.
void AppendAscending(int32_t data_type, int32_t length, const uint8_t* acs, const uint8_t* field,
                     std::string* out) {
  switch (data_type) {
    case DOVEK_DATA_TYPE_INTEGER:
    case DOVEK_DATA_TYPE_AUTOINCREMENT:
    case DOVEK_DATA_TYPE_TIMESTAMP:
      return AppendSigned(field, length, out);
    case DOVEK_DATA_TYPE_UNSIGNED_BINARY:
    case DOVEK_DATA_TYPE_DATE:  // day, month, year: reversed gives year, month, day
    case DOVEK_DATA_TYPE_TIME:  // hundredths, second, minute, hour: reversed likewise
      return AppendReversed(field, length, out);
    case DOVEK_DATA_TYPE_FLOAT:
      return AppendFloat(field, length, out);
    case DOVEK_DATA_TYPE_BOOLEAN:
      // Any nonzero byte counts as true, so 1 and 2 give the same key and the stored byte can't be
      // recovered from it.
      out->push_back(length > 0 && field[0] != 0 ? '\1' : '\0');
      return;
    case DOVEK_DATA_TYPE_STRING:
      return AppendMapped(field, static_cast<size_t>(length), acs, out);
    case DOVEK_DATA_TYPE_ZSTRING:
      return AppendZString(field, length, acs, out);
    case DOVEK_DATA_TYPE_LSTRING:
      return AppendLString(field, length, acs, out);
    default:  // BINARY, and anything validation would have refused
      return AppendMapped(field, static_cast<size_t>(length), nullptr, out);
  }
}

// The ACS is handed on for string types only; for the others it would scramble the numeric order.
void AppendField(const KeySegmentSpec& segment, const uint8_t* acs, const uint8_t* field,
                 std::string* out) {
  if (segment.length <= 0) return;
  const size_t start = out->size();
  AppendAscending(segment.data_type, segment.length,
                  IsStringType(segment.data_type) ? acs : nullptr, field, out);
  if (!segment.descending) return;
  // Inverts only the bytes this segment appended. In a descending one-byte unsigned segment, 5
  // becomes FA and 3 becomes FC, so 5 sorts first.
  for (size_t i = start; i < out->size(); ++i) {
    (*out)[i] = static_cast<char>(~static_cast<uint8_t>((*out)[i]));
  }
}

const uint8_t* AcsOf(const IndexSpec& index) {
  return index.acs_mode == DOVEK_ACS_MODE_NONE ? nullptr : index.acs_table.data();
}

// Looks at the stored bytes, before any ACS or encoding: a segment is null when each of its bytes
// equals the segment's null value.
bool SegmentIsNull(const KeySegmentSpec& segment, const uint8_t* field) {
  for (int32_t i = 0; i < segment.length; ++i) {
    if (field[i] != segment.null_value) return false;
  }
  return true;
}

// Only the ASCII letters move; bytes above 7F stay as they are. The direction matters for the
// order too: '_' (5F) sorts after letters folded to upper case (41 to 5A) but before letters
// folded to lower case (61 to 7A).
AcsTable FoldedAcsTable(bool to_upper) {
  AcsTable table = IdentityAcsTable();
  for (int c = 'a'; c <= 'z'; ++c) {
    const int upper = c - 'a' + 'A';
    if (to_upper) {
      table[static_cast<size_t>(c)] = static_cast<uint8_t>(upper);
    } else {
      table[static_cast<size_t>(upper)] = static_cast<uint8_t>(c);
    }
  }
  return table;
}

// Ignores the case of `name` only, so `expected` must be given in upper case. Both strings have to
// end together: a mere prefix is no match.
bool NameIs(const char* name, const char* expected) {
  for (; *name != '\0' && *expected != '\0'; ++name, ++expected) {
    if (std::toupper(static_cast<unsigned char>(*name)) != *expected) return false;
  }
  return *name == '\0' && *expected == '\0';
}

}  // namespace

// `*table` is written only on success; a refused mode, name or number leaves it as it was.
int32_t AcsTableFor(int32_t acs_mode, const char* name, int32_t number, const uint8_t* user_table,
                    AcsTable* table) {
  if (table == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  switch (acs_mode) {
    case DOVEK_ACS_MODE_NONE:
      *table = IdentityAcsTable();
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_ACS_MODE_CASE_INSENSITIVE:
      *table = FoldedAcsTable(true);
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_ACS_MODE_NAMED:
      if (name == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
      if (!NameIs(name, "UPPER") && !NameIs(name, "LOWER")) {
        return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
      }
      *table = FoldedAcsTable(NameIs(name, "UPPER"));
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_ACS_MODE_NUMBERED:
      // Number 1 folds to upper case and 2 to lower case, the same tables as the names UPPER and
      // LOWER.
      if (number != 1 && number != 2) return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
      *table = FoldedAcsTable(number == 1);
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_ACS_MODE_USER_DEFINED:
      if (user_table == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
      // The caller's table must hold as many bytes as AcsTable, one for each byte value; its
      // contents are taken without a check.
      std::memcpy(table->data(), user_table, table->size());
      return DOVEK_STATUS_CODE_SUCCESS;
    default:
      return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
}

int32_t ValidateSegment(const KeySegmentSpec& segment, int32_t fixed_record_length) {
  if (!LengthAllowed(segment.data_type, segment.length)) return DOVEK_STATUS_CODE_INVALID_DATA_TYPE;
  // Added in 64 bits, because an offset near the 32-bit maximum plus the length would overflow and
  // could slip under the record length.
  const int64_t end = int64_t{segment.offset} + segment.length;
  if (segment.offset < 0 || end > fixed_record_length) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  if (segment.null_key_mode < DOVEK_NULL_KEY_MODE_NONE ||
      segment.null_key_mode > DOVEK_NULL_KEY_MODE_ANY_SEGMENT) {
    return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ValidateIndex(const IndexSpec& index, int32_t fixed_record_length) {
  if (index.segments.empty()) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  int64_t total = 0;
  for (const KeySegmentSpec& segment : index.segments) {
    const int32_t status = ValidateSegment(segment, fixed_record_length);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    total += segment.length;
  }
  // The sum counts raw bytes: two segments of 128 make 256 and are refused, though each is allowed
  // alone.
  if (total > kMaximumKeyLength) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  if (index.acs_mode < DOVEK_ACS_MODE_NONE || index.acs_mode > DOVEK_ACS_MODE_USER_DEFINED) {
    return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Length of the raw key, not of its encoding. Segments without a positive length are skipped as in
// IsNullKey, EncodeKey and DecodeKey, so that their positions agree with this total.
size_t KeyLength(const IndexSpec& index) {
  size_t total = 0;
  for (const KeySegmentSpec& segment : index.segments) {
    if (segment.length > 0) total += static_cast<size_t>(segment.length);
  }
  return total;
}

// Lays the segments end to end in index order, whatever their order in the record: a segment at
// offset 10 of length 4 followed by one at offset 0 of length 2 gives 6 bytes, those from offset
// 10 first. On failure `raw` is left empty.
int32_t RawKeyFromRecord(const IndexSpec& index, const uint8_t* record, size_t record_length,
                         std::string* raw) {
  raw->clear();
  for (const KeySegmentSpec& segment : index.segments) {
    // Negative values are refused before the casts, which would turn them into huge unsigned
    // numbers whose sum could wrap around.
    if (segment.offset < 0 || segment.length < 0 ||
        static_cast<uint64_t>(segment.offset) + static_cast<uint64_t>(segment.length) >
            record_length) {
      raw->clear();
      return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
    }
    raw->append(reinterpret_cast<const char*>(record) + segment.offset,
                static_cast<size_t>(segment.length));
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Takes no length, so `raw` must hold at least KeyLength(index) bytes.
bool IsNullKey(const IndexSpec& index, const uint8_t* raw) {
  bool has_all_segments_mode = false;
  bool every_segment_null = true;
  size_t position = 0;
  for (const KeySegmentSpec& segment : index.segments) {
    if (segment.length <= 0) continue;
    const bool null = SegmentIsNull(segment, raw + position);
    position += static_cast<size_t>(segment.length);
    // One null segment in this mode makes the whole key null, whatever the other segments hold.
    if (null && segment.null_key_mode == DOVEK_NULL_KEY_MODE_ANY_SEGMENT) return true;
    if (segment.null_key_mode == DOVEK_NULL_KEY_MODE_ALL_SEGMENTS) has_all_segments_mode = true;
    every_segment_null = every_segment_null && null;
  }
  // A single segment in ALL_SEGMENTS mode is enough to apply this rule, but then the segments of
  // other modes must hold their null values too.
  return has_all_segments_mode && every_segment_null;
}

int32_t EncodeKey(const IndexSpec& index, const uint8_t* raw, size_t raw_length,
                  std::string* encoded) {
  encoded->clear();
  // An exact match keeps the reads at raw + position inside the caller's buffer. `encoded` is
  // cleared before this, so `raw` must not point into it.
  if (raw_length != KeyLength(index)) return DOVEK_STATUS_CODE_INVALID_KEY_LENGTH;
  // Room for the usual encoding at once: a lookup's key otherwise grows through several
  // allocations, byte by byte.
  encoded->reserve(raw_length + 16);
  const uint8_t* acs = AcsOf(index);
  size_t position = 0;
  for (const KeySegmentSpec& segment : index.segments) {
    if (segment.length <= 0) continue;
    AppendField(segment, acs, raw + position, encoded);
    position += static_cast<size_t>(segment.length);
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// The column holds the encoded key itself, so comparing columns bytewise compares keys, and
// FillKeys can find duplicates by equal values.
int32_t IndexColumnValue(const IndexSpec& index, const uint8_t* raw, size_t raw_length,
                         std::string* column) {
  return EncodeKey(index, raw, raw_length, column);
}

// Accepts only encodings that keep the length and lose nothing. FLOAT merges zeros and NaNs,
// BOOLEAN merges nonzero bytes, ZSTRING and LSTRING drop unused bytes, and an ACS may map two
// characters to one.
bool KeyDecodable(const IndexSpec& index) {
  for (const KeySegmentSpec& segment : index.segments) {
    switch (segment.data_type) {
      case DOVEK_DATA_TYPE_INTEGER:
      case DOVEK_DATA_TYPE_AUTOINCREMENT:
      case DOVEK_DATA_TYPE_TIMESTAMP:
      case DOVEK_DATA_TYPE_UNSIGNED_BINARY:
      case DOVEK_DATA_TYPE_DATE:
      case DOVEK_DATA_TYPE_TIME:
      case DOVEK_DATA_TYPE_BINARY:
        break;
      case DOVEK_DATA_TYPE_STRING:
        if (index.acs_mode != DOVEK_ACS_MODE_NONE) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

int32_t DecodeKey(const IndexSpec& index, const uint8_t* encoded, size_t encoded_length,
                  std::string* raw) {
  raw->clear();
  // Decodable types encode to their own length, so the encoded key must be exactly as long as the
  // raw one.
  if (!KeyDecodable(index) || encoded_length != KeyLength(index)) {
    return DOVEK_STATUS_CODE_FILE_DAMAGED;
  }
  size_t position = 0;
  for (const KeySegmentSpec& segment : index.segments) {
    if (segment.length <= 0) continue;
    const auto length = static_cast<size_t>(segment.length);
    std::string field(reinterpret_cast<const char*>(encoded) + position, length);
    position += length;
    // Undone first because EncodeKey applies it last; the steps below expect the ascending form.
    if (segment.descending) {
      for (char& byte : field) byte = static_cast<char>(~static_cast<uint8_t>(byte));
    }
    switch (segment.data_type) {
      case DOVEK_DATA_TYPE_INTEGER:
      case DOVEK_DATA_TYPE_AUTOINCREMENT:
      case DOVEK_DATA_TYPE_TIMESTAMP:
        // The sign bit sits in the first byte only until the bytes are reversed: 7F FF becomes FF
        // FF, the stored form of -1 in two bytes.
        field[0] = static_cast<char>(static_cast<uint8_t>(field[0]) ^ 0x80u);
        std::reverse(field.begin(), field.end());
        break;
      case DOVEK_DATA_TYPE_UNSIGNED_BINARY:
      case DOVEK_DATA_TYPE_DATE:
      case DOVEK_DATA_TYPE_TIME:
        std::reverse(field.begin(), field.end());
        break;
      default:  // BINARY and STRING without an ACS are stored as they are
        break;
    }
    raw->append(field);
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Finds the least string above all strings that begin with `encoded`: 41 42 gives 41 43, and 41 FF
// gives 42, as a trailing FF can't be raised. Returns false when `encoded` is empty or all FF,
// since no such string exists.
bool KeySuccessor(const std::string& encoded, std::string* successor) {
  size_t end = encoded.size();
  while (end > 0 && static_cast<uint8_t>(encoded[end - 1]) == 0xFF) --end;
  if (end == 0) {
    successor->clear();
    return false;
  }
  std::string next = encoded.substr(0, end);
  next[end - 1] = static_cast<char>(static_cast<uint8_t>(next[end - 1]) + 1);
  *successor = std::move(next);
  return true;
}

// The lower bound is meant inclusive and the upper one exclusive. For the key 41, EQUAL gives 41
// up to 42, which also takes in longer keys beginning with 41, so a leading part of a key can be
// looked up.
int32_t KeyRangeFor(int32_t comparison, const std::string& encoded, KeyRange* range) {
  *range = KeyRange{};
  std::string successor;
  const bool has_successor = KeySuccessor(encoded, &successor);
  switch (comparison) {
    case DOVEK_COMPARISON_EQUAL:
      range->has_lower = true;
      range->lower = encoded;
      // Without a successor the range stays open above, which is still exact: a string at or above
      // an all-FF key begins with that key.
      range->has_upper = has_successor;
      range->upper = successor;
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_COMPARISON_GREATER_OR_EQUAL:
      range->has_lower = true;
      range->lower = encoded;
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_COMPARISON_GREATER:
      // Nothing sorts above the keys that begin with an all-FF value, so the range is marked empty
      // rather than left without bounds, which would select everything.
      range->empty = !has_successor;
      range->has_lower = has_successor;
      range->lower = successor;
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_COMPARISON_LESS:
      range->has_upper = true;
      range->upper = encoded;
      return DOVEK_STATUS_CODE_SUCCESS;
    case DOVEK_COMPARISON_LESS_OR_EQUAL:
      range->has_upper = has_successor;
      range->upper = successor;
      return DOVEK_STATUS_CODE_SUCCESS;
    default:
      return DOVEK_STATUS_CODE_INVALID_COMPARISON;
  }
}

namespace {

template <class T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Integers of up to 8 bytes order as their encodings do (signed: the sign bit flipped, then the
// bytes from the most significant; unsigned and dates: the bytes reversed), so they compare as
// numbers without being encoded. False for every other field.
bool CompareAsNumbers(int32_t data_type, int32_t length, const uint8_t* a, const uint8_t* b,
                      int* order) {
  if (length > 8) return false;
  const uint64_t left = LoadLittleEndian(a, length);
  const uint64_t right = LoadLittleEndian(b, length);
  switch (data_type) {
    case DOVEK_DATA_TYPE_INTEGER:
    case DOVEK_DATA_TYPE_AUTOINCREMENT:
    case DOVEK_DATA_TYPE_TIMESTAMP: {
      // For the two bytes FE FF the value is FFFE; shifted left by 48 and back it becomes -2. The
      // length must be positive, or the shift would be the full 64 bits; CompareFieldValues sees
      // to that.
      const int shift = 64 - 8 * length;  // sign-extends the field's top bit
      *order = ThreeWay(static_cast<int64_t>(left << shift) >> shift,
                        static_cast<int64_t>(right << shift) >> shift);
      return true;
    }
    case DOVEK_DATA_TYPE_UNSIGNED_BINARY:
    case DOVEK_DATA_TYPE_DATE:
    case DOVEK_DATA_TYPE_TIME:
      *order = ThreeWay(left, right);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns -1, 0 or 1 in ascending order; a descending segment's direction plays no part. Floats,
// booleans, strings and binary fields are compared through their encodings, so that a filter
// agrees with an index about -0.0, NaN and the ACS.
int CompareFieldValues(int32_t data_type, int32_t length, const uint8_t* acs_table,
                       const uint8_t* a, const uint8_t* b) {
  if (length <= 0) return 0;
  int order = 0;
  if (CompareAsNumbers(data_type, length, a, b, &order)) return order;
  // Filters compare once per record of a scan: reuse the buffers instead of allocating.
  thread_local std::string encoded_a;
  thread_local std::string encoded_b;
  // The buffers keep the last call's bytes, and the encoders append, so they must be emptied
  // first.
  encoded_a.clear();
  encoded_b.clear();
  const uint8_t* acs = IsStringType(data_type) ? acs_table : nullptr;
  AppendAscending(data_type, length, acs, a, &encoded_a);
  AppendAscending(data_type, length, acs, b, &encoded_b);
  // std::string compares chars as unsigned bytes, as memcmp does, and puts a shorter string before
  // a longer one it begins.
  order = encoded_a.compare(encoded_b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace dovek::engine
