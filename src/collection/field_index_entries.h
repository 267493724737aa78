// The entries a field index holds for one document, and what the index's summary counts of it.
//
// An entry is a fixed-width key, compared byte-wise:
//
//   offset  width  part
//   0       1      slot: the index's number in its file (1..255; 0 is the catalog)
//   1       1      kind: null, boolean, number or string (EntryKind)
//   2       57     value: a number as a double in an order-preserving big-endian form (-0 as 0)
//                  and zeros behind it; a boolean as 0 or 1; a string's first 57 bytes and
//                  zeros behind them (a JSON string holds no zero byte, so zero padding keeps
//                  byte-wise order)
//   59     1      flag: 1 when a string was longer than 57 bytes and is cut, else 0
//   60      4      the document's identifier field, unsigned big-endian
//
// So the entries of one index run by kind, then value (numbers by double value, strings
// byte-wise by their prefix), then identifier. The values a document holds in the field are
// those the query evaluator visits (VisitFieldValues); an array is entered element by element,
// to any depth; objects give no entry. A document that holds one value twice has one entry.
#ifndef DOVEK_SRC_COLLECTION_FIELD_INDEX_ENTRIES_H_
#define DOVEK_SRC_COLLECTION_FIELD_INDEX_ENTRIES_H_

#include <cjson/cJSON.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dovek::collection {

constexpr int kEntryKeyLength = 64;
constexpr int kEntryValueOffset = 2;
constexpr int kEntryStringPrefixLength = 57;
constexpr int kEntryFlagOffset = 59;
constexpr int kEntryIdentifierOffset = 60;

using EntryKey = std::array<unsigned char, kEntryKeyLength>;

enum class EntryKind : unsigned char { kNull = 1, kBoolean = 2, kNumber = 3, kString = 4 };

// What a document holds in an indexed field; a document counts once in each that applies.
// Kinds are seen in arrays too, at any depth.
enum SummaryItem : int {
  kHoldsNumber = 0,
  kHoldsString,
  kHoldsBoolean,
  kHoldsNull,
  kHoldsObject,
  kHoldsArray,       // some value reached is an array
  kHoldsMixedArray,  // an array whose elements (at any depth) are of more than one kind, or
                     // hold an object
  kMissing,          // the field reaches no value
  kUnreadable,       // the document's text cannot be read back or parsed
  kDocuments,        // every document the index has seen (no bit: CountSummary counts each)
  kSummaryItems
};

using Summary = std::array<int64_t, kSummaryItems>;

// The bit of each SummaryItem one document gives.
using SummaryBits = unsigned;

// The start of an entry key: slot, kind and value; the identifier is left zero and the flag is
// set for a cut string.
EntryKey EncodeEntryValue(int slot, const cJSON* scalar);

// The key with the identifier field written in.
void SetEntryIdentifier(EntryKey* key, int32_t identifier_field);
int32_t EntryIdentifier(const unsigned char* key);

// The entries of `document` (parsed) for `field` in slot `slot`, sorted and distinct, and the
// summary bits the document gives. `identifier_field` is the stored identifier.
void DocumentEntries(const cJSON* document, const char* field, int slot, int32_t identifier_field,
                     std::vector<EntryKey>* entries, SummaryBits* bits);

// The same for a document text; an unreadable text (null) gives no entry and kUnreadable.
void TextEntries(const char* text, const char* field, int slot, int32_t identifier_field,
                 std::vector<EntryKey>* entries, SummaryBits* bits);

// Adds (sign 1) or takes away (sign -1) the bits of one document.
void CountSummary(SummaryBits bits, int sign, Summary* summary);

}  // namespace dovek::collection

#endif  // DOVEK_SRC_COLLECTION_FIELD_INDEX_ENTRIES_H_
