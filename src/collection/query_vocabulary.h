// The words shared by the query language, value matching and query execution: the operator
// names, the shapes operands must have, the field lookup and the one way errors are reported.
#ifndef DOVEK_SRC_COLLECTION_QUERY_VOCABULARY_H_
#define DOVEK_SRC_COLLECTION_QUERY_VOCABULARY_H_

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dovek::query {

// Every evaluation step yields one of these. kError means the step that found the error has
// already written exactly one message; combinators pass it on unchanged.
constexpr int kMatch = 1;
constexpr int kNoMatch = 0;
constexpr int kError = -1;

// The kind bits of a node (cJSON_False ... cJSON_Object), without the ownership flags.
inline int NodeKind(const cJSON* node) { return node->type & 0xFF; }

// The names the language knows, in the alphabetical order of their words. The numbers are
// fixed: callers may store or compare them.
enum class QueryOperator : int32_t {
  All = 0,
  And = 1,
  Eq = 2,
  Exists = 3,
  Field = 4,  // any name whose first byte is not '$', the empty name included
  Gt = 5,
  Gte = 6,
  In = 7,
  Lt = 8,
  Lte = 9,
  Ne = 10,
  Nin = 11,
  Not = 12,
  Or = 13,
  Type = 14,
  Unknown = 15,  // any other name whose first byte is '$'
};

// Exact, case-sensitive lookup of a member name. A null name counts as the empty name.
QueryOperator QueryOperatorFromName(const char* name);

// The name a message shows for the operator; "<unknown>" for any value outside 0..14.
const char* QueryOperatorName(QueryOperator op);

// False, true, null, number, string or array (whatever its elements); never an object.
bool IsQueryValue(const cJSON* node);

// An array of at least two elements, each a query value.
bool IsValueArray(const cJSON* node);

// An array of at least two elements, each an object.
bool IsExpressionArray(const cJSON* node);

// The first member of the document's root object named exactly `name`, or null when there is
// none. A root that is not an object has no fields; here a '.' is an ordinary byte.
const cJSON* FindDocumentField(const cJSON* document, const char* name);

// The first member of `object` whose name is exactly the `length` bytes at `name` (names compare
// as C strings, as cJSON's lookup does), or null; null also when `object` is no object.
const cJSON* FindMember(const cJSON* object, const char* name, std::size_t length);

// The values a field of the query names in a document, handed to `visit` in document order until
// one gives a result other than kNoMatch, which is then the result; kNoMatch when none does or
// the field is missing. A field is first the top-level member of exactly its name (as
// FindDocumentField). When there is none and the name has dots, it is a path: each segment names
// a member of the object the previous one reached, and an array on the way is searched element
// by element (to any depth), each object in it continuing the path. A path that meets anything
// else, or a member that is missing, reaches nothing there.
template <typename Visit>
int VisitFieldValues(const cJSON* document, const char* field, Visit&& visit);

namespace detail {

template <typename Visit>
int VisitPath(const cJSON* node, const char* path, Visit& visit) {
  if (NodeKind(node) == cJSON_Array) {
    for (const cJSON* element = node->child; element != nullptr; element = element->next) {
      const int result = VisitPath(element, path, visit);
      if (result != kNoMatch) return result;
    }
    return kNoMatch;
  }
  const char* dot = std::strchr(path, '.');
  const std::size_t length =
      dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
  const cJSON* member = FindMember(node, path, length);
  if (member == nullptr) return kNoMatch;
  if (dot == nullptr) return visit(member);
  return VisitPath(member, dot + 1, visit);
}

}  // namespace detail

template <typename Visit>
int VisitFieldValues(const cJSON* document, const char* field, Visit&& visit) {
  const cJSON* exact = FindDocumentField(document, field);
  if (exact != nullptr) return visit(exact);
  if (field == nullptr || document == nullptr || NodeKind(document) != cJSON_Object ||
      std::strchr(field, '.') == nullptr) {
    return kNoMatch;
  }
  return detail::VisitPath(document, field, visit);
}

// Writes one message to the standard error stream in a single write. Each "%s" of `format` is
// replaced, in order, by the next argument (const char*), inserted unchanged whatever its
// length; a null argument shows as "(null)". No other conversion exists.
void ReportQueryError(const char* format, ...);

// How many messages this thread has reported so far. A debug build checks with it that an
// evaluation which fails wrote exactly one message and one which succeeds wrote none.
uint64_t ReportedErrorCount();

// Test seam: when set, receives every formatted message just before it is written, so that
// tests and fuzz targets can count messages exactly. Null (the default) turns it off. Not meant
// to be changed while queries run on other threads.
using QueryErrorObserver = void (*)(const char* message, std::size_t length);
void SetQueryErrorObserver(QueryErrorObserver observer);

}  // namespace dovek::query

#endif  // DOVEK_SRC_COLLECTION_QUERY_VOCABULARY_H_
