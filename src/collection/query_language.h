// Evaluates a parsed query against one document. There is no validation pass: each part of the
// query is checked only when evaluation reaches it, and the first error ends the evaluation
// with kError after exactly one message on the standard error stream.
#ifndef DOVEK_SRC_COLLECTION_QUERY_LANGUAGE_H_
#define DOVEK_SRC_COLLECTION_QUERY_LANGUAGE_H_

#include <cjson/cJSON.h>

#include "query_vocabulary.h"

namespace dovek::query {

// Parses `document_text` (NUL-terminated) and evaluates the members of the query root in order,
// stopping at the first that does not match. The query tree is only read; the document tree is
// released before returning. Returns kMatch, kNoMatch or kError.
int EvaluateDocument(const cJSON* query, const char* document_text);

// The same for a document already parsed (or a stand-in with the same members by name): the
// members of the query root in order, stopping at the first that does not match.
int EvaluateParsedDocument(const cJSON* query, const cJSON* document);

// One expression: a member of an object, named by a field or by "$and", "$or", "$not".
// `expression` may be null (the missing first member of an empty object), which is an error.
int EvaluateExpression(const cJSON* expression, const cJSON* document);

// Every member of an object that stands for one expression (an element of "$and" or "$or",
// the operand of "$not"), in member order, stopping at the first that does not match. An empty
// object is the missing expression and an error.
int EvaluateAllMembers(const cJSON* object, const cJSON* document);

// The operand array of "$and" / "$or", which has passed IsExpressionArray; each element counts
// with all its members (EvaluateAllMembers).
int EvaluateAnd(const cJSON* operands, const cJSON* document);
int EvaluateOr(const cJSON* operands, const cJSON* document);

// A field name with its operand: a query value (implicit equality) or an operator object, each
// of whose comparisons must hold, in member order, stopping at the first that does not.
int EvaluateFieldExpression(const char* field, const cJSON* operand, const cJSON* document);

}  // namespace dovek::query

#endif  // DOVEK_SRC_COLLECTION_QUERY_LANGUAGE_H_
