// key_encoding.h: the order-preserving byte encoding of index keys.
//
// Every index of an engine file is a BLOB column with an SQLite index on it. SQLite orders BLOBs
// by memcmp, so the column holds the key in an encoding whose memcmp order is the index order,
// and nothing else: SQLite's index orders equal columns by rowid, so duplicates come in the
// order of their cursor positions, which is the order they were created in. (Files of storage
// versions 100 and 101 held the raw key after the encoding, which ordered duplicates by their
// raw bytes; opening such a file for writing strips it, storage_upgrade.cpp.)
//
// Invariants, for the keys of one index:
//  1. memcmp order of encoded keys is the index order, and two keys are duplicates exactly when
//     their encodings are equal (a case-insensitive ACS makes "abc" and "ABC" duplicates).
//  2. Encoded keys are prefix-free: none is a proper prefix of another. Hence a column value
//     starts with an encoded key `enc` exactly when its own encoded part is `enc`, and the
//     column range [enc, KeySuccessor(enc)) holds exactly the duplicates of that key.
//  3. The raw key is not in the column: it is read from the record's bytes.
//
// Every function here is pure: no SQLite, no globals, safe from any thread.
#ifndef DOVEK_ENGINE_KEY_ENCODING_H
#define DOVEK_ENGINE_KEY_ENCODING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dovekC.h"
#include "storage_types.h"  // KeySegmentSpec, IndexSpec, KeyRange

namespace dovek::engine {

// Builds the table of an ACS. CASE_INSENSITIVE and "UPPER"/1 fold ASCII letters to upper case,
// "LOWER"/2 to lower case (names match without regard to case); USER_DEFINED copies the 256
// bytes of `user_table`; NONE gives the identity. `name` is read only for NAMED, `number` only
// for NUMBERED, `user_table` only for USER_DEFINED.
// Returns 0; INVALID_ATTRIBUTE (26) for an unknown mode, name or number; INVALID_ARGUMENT (1015)
// for a null name, user table or output. `*table` is written only on success.
int32_t AcsTableFor(int32_t acs_mode, const char* name, int32_t number, const uint8_t* user_table,
                    AcsTable* table);

// Returns 0; INVALID_DATA_TYPE (24) for an unknown data type or a length the type cannot have;
// INVALID_KEY_DEFINITION (23) for a negative offset or a field that ends past the fixed part;
// INVALID_ATTRIBUTE (26) for an unknown null-key mode.
int32_t ValidateSegment(const KeySegmentSpec& segment, int32_t fixed_record_length);

// Every segment by ValidateSegment (first failure wins), then: no segments or a total key length
// over 255 gives INVALID_KEY_DEFINITION (23); an unknown ACS mode INVALID_ATTRIBUTE (26).
int32_t ValidateIndex(const IndexSpec& index, int32_t fixed_record_length);

// Sum of the segment lengths: the length of a raw key.
size_t KeyLength(const IndexSpec& index);

// The application's view of a key: the segment bytes of `record`, concatenated in segment order.
// Returns 0, or INVALID_RECORD_LENGTH (21) when a segment lies outside the `record_length` bytes.
int32_t RawKeyFromRecord(const IndexSpec& index, const uint8_t* record, size_t record_length,
                         std::string* raw);

// Whether the record with this raw key (KeyLength bytes) stays out of the index. A segment is
// null when all its bytes equal its null value. A null segment of mode ANY_SEGMENT makes the key
// null; if any segment has mode ALL_SEGMENTS, the key is also null when every segment is null.
bool IsNullKey(const IndexSpec& index, const uint8_t* raw);

// Encodes a raw key. Returns 0, or INVALID_KEY_LENGTH (27) when raw_length != KeyLength(index).
int32_t EncodeKey(const IndexSpec& index, const uint8_t* raw, size_t raw_length,
                  std::string* encoded);

// The value stored in the index column: EncodeKey's result. Returns 0, or INVALID_KEY_LENGTH
// (27) like EncodeKey.
int32_t IndexColumnValue(const IndexSpec& index, const uint8_t* raw, size_t raw_length,
                         std::string* column);

// Whether DecodeKey gives the raw key back from the encoded key: every segment is encoded one to
// one in as many bytes as it has (the integer, date, time and timestamp types, BINARY, and
// STRING without an ACS). Key-only reads of other indexes read the record for its raw key.
bool KeyDecodable(const IndexSpec& index);

// The raw key of an index KeyDecodable accepts, from its encoded key. Returns 0, or FILE_DAMAGED
// (38) when `encoded_length` is not the key length or the index is not decodable.
int32_t DecodeKey(const IndexSpec& index, const uint8_t* encoded, size_t encoded_length,
                  std::string* raw);

// The smallest byte string greater than every string that starts with `encoded`. Returns false
// (and clears `*successor`) when there is none: `encoded` is empty or all 0xFF bytes.
bool KeySuccessor(const std::string& encoded, std::string* successor);

// Range of column values for a comparison with an encoded key. Returns 0, or
// INVALID_COMPARISON (42) for NOT_EQUAL (no single range) or an unknown comparison.
int32_t KeyRangeFor(int32_t comparison, const std::string& encoded, KeyRange* range);

// Compares two field values of one data type and length, by the index encoding (ascending), so a
// filter orders values exactly as an index would. `acs_table` (null for byte order) applies to the
// string types other than BINARY. Returns <0, 0 or >0. Unknown types compare byte-wise.
int CompareFieldValues(int32_t data_type, int32_t length, const uint8_t* acs_table,
                       const uint8_t* a, const uint8_t* b);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_KEY_ENCODING_H
