/*
 * Turns the values that one field reaches in a JSON document into sorted, distinct byte keys, and
 * notes in a bit set which kinds of value were met. TextEntries parses a text and passes the tree
 * to DocumentEntries, which feeds each visited value to an EntryCollector. The collector walks
 * into arrays, encodes each scalar with EncodeEntryValue and then stamps the document's identifier
 * on the key. CountSummary adds such a bit set to running totals or takes it out again.
 */
#include "field_index_entries.h"

#include <algorithm>
#include <cstring>

#include "query_vocabulary.h"

namespace dovek::collection {
namespace {

using dovek::query::NodeKind;

// Makes byte order agree with numeric order: positive values get their sign bit set, negative ones
// have all bits flipped, and the highest byte goes first. So 1.0 (3FF0...) becomes BFF0... and
// -1.0 (BFF0...) becomes 400FFF..., which sorts before it.
void EncodeDouble(double value, unsigned char* out) {
  if (value == 0) value = 0;  // -0 compares equal to 0, so it is entered as 0
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

// The kinds an array holds at any depth, as SummaryItem bits, for telling a mixed one.
unsigned ElementKinds(const cJSON* array) {
  unsigned kinds = 0;
  for (const cJSON* element = array->child; element != nullptr; element = element->next) {
    switch (NodeKind(element)) {
      case cJSON_Array:
        // A nested array adds the kinds of its elements but no bit of its own, so [[1],[2]] holds
        // numbers only, while [1,["a"]] holds two kinds.
        kinds |= ElementKinds(element);
        break;
      case cJSON_Object:
        kinds |= 1u << kHoldsObject;
        break;
      case cJSON_Number:
        kinds |= 1u << kHoldsNumber;
        break;
      case cJSON_String:
        kinds |= 1u << kHoldsString;
        break;
      case cJSON_NULL:
        kinds |= 1u << kHoldsNull;
        break;
      default:
        kinds |= 1u << kHoldsBoolean;
        break;
    }
  }
  return kinds;
}

struct EntryCollector {
  int slot;
  int32_t identifier_field;
  std::vector<EntryKey>* entries;
  SummaryBits bits = 0;

  void Add(const cJSON* value) {
    switch (NodeKind(value)) {
      case cJSON_Object:
        // An object leaves only this bit; it gets no entry key.
        bits |= 1u << kHoldsObject;
        return;
      case cJSON_Array: {
        bits |= 1u << kHoldsArray;
        const unsigned kinds = ElementKinds(value);
        // Clearing the lowest set bit leaves something only when two or more kinds are present. An
        // array holding an object counts as mixed even if it holds nothing else; an empty array
        // has no kinds and does not.
        if ((kinds & (kinds - 1)) != 0 || (kinds & (1u << kHoldsObject)) != 0) {
          bits |= 1u << kHoldsMixedArray;
        }
        // Elements of nested arrays end up as entries of the same field: [1,[2,3]] gives three
        // keys.
        for (const cJSON* element = value->child; element != nullptr; element = element->next) {
          Add(element);
        }
        return;
      }
      case cJSON_Number:
        bits |= 1u << kHoldsNumber;
        break;
      case cJSON_String:
        bits |= 1u << kHoldsString;
        break;
      case cJSON_NULL:
        bits |= 1u << kHoldsNull;
        break;
      default:
        bits |= 1u << kHoldsBoolean;
        break;
    }
    EntryKey key = EncodeEntryValue(slot, value);
    SetEntryIdentifier(&key, identifier_field);
    entries->push_back(key);
  }
};

}  // namespace

EntryKey EncodeEntryValue(int slot, const cJSON* scalar) {
  // Starts all zero, so a short string is padded with zeros and equal values give equal bytes. The
  // identifier stays zero until SetEntryIdentifier fills it.
  EntryKey key{};
  key[0] = static_cast<unsigned char>(slot);
  unsigned char* value = key.data() + kEntryValueOffset;
  switch (NodeKind(scalar)) {
    case cJSON_Number:
      key[1] = static_cast<unsigned char>(EntryKind::kNumber);
      EncodeDouble(scalar->valuedouble, value);
      break;
    case cJSON_String: {
      key[1] = static_cast<unsigned char>(EntryKind::kString);
      const char* text = scalar->valuestring != nullptr ? scalar->valuestring : "";
      // Counts one byte past the prefix, which tells a string that just fits from one that is cut.
      // Cut strings with the same prefix get the same value bytes, so the flag marks keys that
      // don't hold the whole text.
      const size_t length = strnlen(text, kEntryStringPrefixLength + 1);
      std::memcpy(value, text, std::min<size_t>(length, kEntryStringPrefixLength));
      if (length > kEntryStringPrefixLength) key[kEntryFlagOffset] = 1;
      break;
    }
    case cJSON_NULL:
      key[1] = static_cast<unsigned char>(EntryKind::kNull);
      break;
    default:  // a boolean
      key[1] = static_cast<unsigned char>(EntryKind::kBoolean);
      value[0] = NodeKind(scalar) == cJSON_True ? 1 : 0;
      break;
  }
  return key;
}

// Highest byte first, unlike the little-endian field of the record, so that non-negative
// identifiers sort numerically: 5 becomes 00 00 00 05. EntryIdentifier must read the same order.
void SetEntryIdentifier(EntryKey* key, int32_t identifier_field) {
  const auto bits = static_cast<uint32_t>(identifier_field);
  for (int i = 0; i < 4; ++i) {
    (*key)[kEntryIdentifierOffset + i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
  }
}

int32_t EntryIdentifier(const unsigned char* key) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = (bits << 8) | key[kEntryIdentifierOffset + i];
  return static_cast<int32_t>(bits);
}

void DocumentEntries(const cJSON* document, const char* field, int slot, int32_t identifier_field,
                     std::vector<EntryKey>* entries, SummaryBits* bits) {
  entries->clear();
  EntryCollector collector{slot, identifier_field, entries};
  bool reached = false;
  dovek::query::VisitFieldValues(document, field, [&](const cJSON* value) {
    reached = true;
    collector.Add(value);
    return dovek::query::kNoMatch;  // every value the field reaches
  });
  // Sorting comes first because unique drops only neighbouring duplicates: the values 3, 1, 3
  // leave two keys.
  std::sort(entries->begin(), entries->end());
  entries->erase(std::unique(entries->begin(), entries->end()), entries->end());
  *bits = reached ? collector.bits : 1u << kMissing;
}

void TextEntries(const char* text, const char* field, int slot, int32_t identifier_field,
                 std::vector<EntryKey>* entries, SummaryBits* bits) {
  cJSON* document = text != nullptr ? cJSON_Parse(text) : nullptr;
  if (document == nullptr) {
    // Drops whatever the caller's vector held, so that an unreadable text leaves no entries from
    // an earlier document.
    entries->clear();
    *bits = 1u << kUnreadable;
    return;
  }
  DocumentEntries(document, field, slot, identifier_field, entries, bits);
  cJSON_Delete(document);
}

// A sign of 1 counts a document in and -1 takes it out; the totals only return to their former
// values if both calls get the same bits.
void CountSummary(SummaryBits bits, int sign, Summary* summary) {
  (*summary)[kDocuments] += sign;
  for (int item = 0; item < kSummaryItems; ++item) {
    if ((bits & (1u << item)) != 0) (*summary)[item] += sign;
  }
}

}  // namespace dovek::collection
