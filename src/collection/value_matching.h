// Decides the field operators of a query: a query value held against the value a document has
// in a field, for every pair of JSON kinds and for arrays on either side. Each function returns
// kMatch, kNoMatch or kError (after reporting one message that names the field).
#ifndef DOVEK_SRC_COLLECTION_VALUE_MATCHING_H_
#define DOVEK_SRC_COLLECTION_VALUE_MATCHING_H_

#include <cjson/cJSON.h>

#include "query_vocabulary.h"

namespace dovek::query {

// `op` is Eq, Ne, Gt, Gte, Lt, Lte, In or Nin; `query_value` has passed its operand test and
// `document_value` is the value of a field that is present. A query scalar is held against
// every element of a document array (to any depth); a query array against a document scalar
// is a membership test for In and Nin.
int MatchValue(const char* field, QueryOperator op, const cJSON* query_value,
               const cJSON* document_value);

// The pairwise rule: booleans, null on either side, kind mismatch, numbers by their double
// value, strings byte-wise unsigned, arrays position by position, objects. The document value
// stands on the left of every order comparison.
int CompareValues(const char* field, QueryOperator op, const cJSON* query_value,
                  const cJSON* document_value);

// The order relations Eq, Ne, Gt, Gte, Lt and Lte, given the sign of (document - query): kMatch
// or kNoMatch; kError, without a message, for any other operator.
int RelateOrder(QueryOperator op, int order);

// Presence test; a field whose value is null is present.
int EvaluateExists(const char* field, bool wanted_presence, const cJSON* document);

// Kind test against "array", "boolean", "null", "number", "object" or "string". The name is
// only checked when the field is present.
int EvaluateType(const char* field, const char* type_name, const cJSON* document);

}  // namespace dovek::query

#endif  // DOVEK_SRC_COLLECTION_VALUE_MATCHING_H_
