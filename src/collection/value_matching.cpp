/*
 * Holds query values against document values by recursion over cJSON nodes. MatchValue looks at
 * which side is an array and either spreads the work over the elements, coming back to itself for
 * each, or hands the pair to CompareValues, which picks a comparison by kind. A loop over elements
 * stops at the first result that settles it, so the order of elements can decide whether a
 * mismatch is reported or a match is found. EvaluateExists and EvaluateType take their values from
 * VisitFieldValues instead. No state is kept between calls.
 */
#include "value_matching.h"

#include <cstring>

namespace dovek::query {
namespace {

constexpr char kUnsupportedComparison[] = "Error: Unsupported comparison after '%s'.\n";
constexpr char kTypeMismatch[] = "Error: Type mismatch for comparison '%s' after '%s'.\n";
constexpr char kUnsupportedType[] = "Error: Unsupported type after '%s'.\n";
constexpr char kUnsupportedDocumentType[] = "Error: Unsupported document type after '%s'.\n";
constexpr char kUnsupportedValue[] = "Error: Unsupported value after '%s'.\n";

bool IsBoolean(const cJSON* node) {
  return NodeKind(node) == cJSON_False || NodeKind(node) == cJSON_True;
}
bool IsNull(const cJSON* node) { return NodeKind(node) == cJSON_NULL; }
bool IsArray(const cJSON* node) { return NodeKind(node) == cJSON_Array; }
bool IsObject(const cJSON* node) { return NodeKind(node) == cJSON_Object; }
bool IsScalar(const cJSON* node) { return !IsArray(node) && !IsObject(node); }

// Booleans count as one kind when kinds are compared.
int ComparableKind(const cJSON* node) { return IsBoolean(node) ? cJSON_True : NodeKind(node); }

int Report(const char* message, const char* field) {
  ReportQueryError(message, field);
  return kError;
}

int ToResult(bool holds) { return holds ? kMatch : kNoMatch; }

// The six relations, given the sign of (document - query).
int Relate(const char* field, QueryOperator op, int order) {
  // RelateOrder gives kError without a message, so the report is added here, where the field is
  // known.
  const int related = RelateOrder(op, order);
  return related == kError ? Report(kUnsupportedComparison, field) : related;
}

int CompareNumbers(const char* field, QueryOperator op, double query, double document) {
  // Each relation on the doubles directly: a sign would put an unordered pair (NaN) at equal.
  switch (op) {
    case QueryOperator::Eq:
      return ToResult(document == query);
    case QueryOperator::Ne:
      return ToResult(document != query);
    case QueryOperator::Gt:
      return ToResult(document > query);
    case QueryOperator::Gte:
      return ToResult(document >= query);
    case QueryOperator::Lt:
      return ToResult(document < query);
    case QueryOperator::Lte:
      return ToResult(document <= query);
    default:
      return Report(kUnsupportedComparison, field);
  }
}

// strcmp already compares as unsigned char; only the sign is kept.
int CompareStrings(const char* field, QueryOperator op, const char* query, const char* document) {
  // A null string compares as an empty one. Document "pear" against query "peach" first differs at
  // 'r' and 'c', so the order becomes 1 and Gt holds.
  const int difference =
      std::strcmp(document != nullptr ? document : "", query != nullptr ? query : "");
  return Relate(field, op, (difference > 0) - (difference < 0));
}

int CompareBooleans(const char* field, QueryOperator op, const cJSON* query,
                    const cJSON* document) {
  // cJSON gives true and false separate kinds, so for two booleans equal kinds mean equal values.
  const bool same = NodeKind(query) == NodeKind(document);
  if (op == QueryOperator::Eq) return ToResult(same);
  if (op == QueryOperator::Ne) return ToResult(!same);
  return Report(kUnsupportedComparison, field);
}

int CompareWithQueryNull(const char* field, QueryOperator op, const cJSON* document) {
  if (op == QueryOperator::Eq) return ToResult(IsNull(document));
  if (op == QueryOperator::Ne) return ToResult(!IsNull(document));
  return Report(kUnsupportedComparison, field);
}

// Eq and Ne alike: same length, and the operator holds at every position.
int CompareArrays(const char* field, QueryOperator op, const cJSON* query, const cJSON* document) {
  if (op != QueryOperator::Eq && op != QueryOperator::Ne) {
    return Report(kUnsupportedComparison, field);
  }
  // Equal lengths let the loop test only the query's element for null: both lists then run out
  // together.
  if (cJSON_GetArraySize(query) != cJSON_GetArraySize(document)) return kNoMatch;
  const cJSON* document_element = document->child;
  for (const cJSON* query_element = query->child; query_element != nullptr;
       query_element = query_element->next, document_element = document_element->next) {
    // Elements go to CompareValues, not MatchValue, so a nested array is never a membership list:
    // [1] against 1 at one position is a kind mismatch. With Ne, [1, 2] against [3, 4] matches,
    // while [1, 2] against [1, 3] fails at the first position.
    const int result = CompareValues(field, op, query_element, document_element);
    if (result != kMatch) return result;
  }
  return kMatch;
}

// A query scalar against a document array: the first element that decides is the answer.
int MatchAnyElement(const char* field, QueryOperator op, const cJSON* query,
                    const cJSON* document) {
  for (const cJSON* element = document->child; element != nullptr; element = element->next) {
    // Going back through MatchValue searches nested arrays as well. An error also ends the search:
    // query 5 against ["a", 5] gives kError at "a" and never reaches the 5. For Ne one differing
    // element is enough: 1 against [1, 2] matches at 2.
    const int result = MatchValue(field, op, query, element);
    if (result != kNoMatch) return result;
  }
  return kNoMatch;
}

// A query array against a document scalar: membership for In and Nin, each element with Eq.
int MatchList(const char* field, QueryOperator op, const cJSON* query, const cJSON* document) {
  if (op != QueryOperator::In && op != QueryOperator::Nin) {
    // An empty list matches nothing under the other operators and is not reported.
    if (query->child == nullptr) return kNoMatch;
    return Report(kUnsupportedComparison, field);
  }
  for (const cJSON* element = query->child; element != nullptr; element = element->next) {
    // In [1, 2] against 2 matches at the second element, where Nin gives kNoMatch. A null document
    // value equals no non-null element, so Nin [1] against null runs to the end and matches.
    const int result = MatchValue(field, QueryOperator::Eq, element, document);
    if (result == kError) return kError;
    if (result == kMatch) return op == QueryOperator::In ? kMatch : kNoMatch;
  }
  // No element matched, which includes the empty list: In fails and Nin holds.
  return op == QueryOperator::In ? kNoMatch : kMatch;
}

const char* KindName(const cJSON* node) {
  switch (NodeKind(node)) {
    case cJSON_Array:
      return "array";
    case cJSON_False:
    case cJSON_True:
      return "boolean";
    case cJSON_NULL:
      return "null";
    case cJSON_Number:
      return "number";
    case cJSON_Object:
      return "object";
    case cJSON_String:
      return "string";
    default:
      return "";
  }
}

bool IsKnownKindName(const char* name) {
  static constexpr const char* kNames[] = {"array",  "boolean", "null",
                                           "number", "object",  "string"};
  for (const char* known : kNames) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

}  // namespace

int RelateOrder(QueryOperator op, int order) {
  switch (op) {
    case QueryOperator::Eq:
      return ToResult(order == 0);
    case QueryOperator::Ne:
      return ToResult(order != 0);
    case QueryOperator::Gt:
      return ToResult(order > 0);
    case QueryOperator::Gte:
      return ToResult(order >= 0);
    case QueryOperator::Lt:
      return ToResult(order < 0);
    case QueryOperator::Lte:
      return ToResult(order <= 0);
    default:
      return kError;
  }
}

int MatchValue(const char* field, QueryOperator op, const cJSON* query_value,
               const cJSON* document_value) {
  // Tested first, so an object is refused whatever the query holds, even null.
  if (IsObject(document_value)) return Report(kUnsupportedDocumentType, field);
  if (IsArray(query_value)) {
    if (IsArray(document_value)) return CompareValues(field, op, query_value, document_value);
    return MatchList(field, op, query_value, document_value);
  }
  if (IsScalar(query_value) && IsArray(document_value)) {
    return MatchAnyElement(field, op, query_value, document_value);
  }
  return CompareValues(field, op, query_value, document_value);
}

int CompareValues(const char* field, QueryOperator op, const cJSON* query_value,
                  const cJSON* document_value) {
  if (IsBoolean(query_value) && IsBoolean(document_value)) {
    return CompareBooleans(field, op, query_value, document_value);
  }
  // Null is settled before the kinds are compared, so it never counts as a mismatch. A null
  // document value under a non-null query fails every operator, Ne included: Ne 5 against null is
  // kNoMatch.
  if (IsNull(query_value)) return CompareWithQueryNull(field, op, document_value);
  if (IsNull(document_value)) return kNoMatch;
  if (ComparableKind(query_value) != ComparableKind(document_value)) {
    ReportQueryError(kTypeMismatch, QueryOperatorName(op), field);
    return kError;
  }
  switch (NodeKind(query_value)) {
    case cJSON_Number:
      return CompareNumbers(field, op, query_value->valuedouble, document_value->valuedouble);
    case cJSON_String:
      return CompareStrings(field, op, query_value->valuestring, document_value->valuestring);
    case cJSON_Array:
      return CompareArrays(field, op, query_value, document_value);
    default:  // two objects, or a kind the parser never produces
      return Report(kUnsupportedType, field);
  }
}

int EvaluateExists(const char* field, bool wanted_presence, const cJSON* document) {
  // The callback gives kMatch without looking at the value, so the visit's result tells only
  // whether the path reached one.
  const bool present =
      VisitFieldValues(document, field, [](const cJSON*) { return kMatch; }) == kMatch;
  return ToResult(present == wanted_presence);
}

// Of several values a path reaches, the first of the kind matches; the name is checked at the
// first value, so a field that is missing never reports it.
int EvaluateType(const char* field, const char* type_name, const cJSON* document) {
  return VisitFieldValues(document, field, [&](const cJSON* value) {
    // The null test has to come before IsKnownKindName, which passes the name to strcmp.
    if (type_name == nullptr || !IsKnownKindName(type_name)) {
      return Report(kUnsupportedValue, field);
    }
    return ToResult(std::strcmp(type_name, KindName(value)) == 0);
  });
}

}  // namespace dovek::query
