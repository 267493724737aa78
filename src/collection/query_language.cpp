// The query evaluator: a parsed query held against one document at a time.
//
// Invariants:
//  1. Every evaluation step returns kMatch, kNoMatch or kError, and every combinator passes
//     kError on unchanged: nothing turns an error into a match or a non-match.
//  2. kError means that exactly one message has been written, by the step that found the error;
//     kMatch and kNoMatch mean that none has. A debug build asserts this per document.
//  3. The query tree is only read. The document tree is parsed once per EvaluateDocument call and
//     released before it returns, on every path.
//  4. There is no validation pass: a part of the query is tested only when evaluation reaches
//     it. An object that stands for one expression or comparison (an element of "$and" or
//     "$or", the operand of "$not", a field's operator object) counts with every member, in
//     member order, combined as "$and" is: the first result that is not a match decides, and
//     later members are not looked at. A malformed part that no document reaches is therefore
//     never reported.
#include "query_language.h"

#include <cassert>
#include <cstdint>

#include "value_matching.h"

namespace dovek::query {
namespace {

constexpr char kUnparsableDocument[] = "Error: Unable to parse document '%s'.\n";
constexpr char kExpectedExpression[] = "Error: Expected an expression.\n";
constexpr char kExpectedFieldOrLogical[] = "Error: Expected a field or logical operator.\n";
constexpr char kUnexpectedOperator[] =
    "Error: Expected a field or logical operator instead of '%s :'.\n";
constexpr char kExpectedExpressionArray[] =
    "Error: Expected an array of two or more expressions after '%s :'.\n";
constexpr char kExpectedExpressionAfter[] = "Error: Expected an expression after '%s :'.\n";
constexpr char kExpectedValueOrComparison[] =
    "Error: Expected a value or comparison operator after '%s :'.\n";
constexpr char kExpectedValue[] = "Error: Expected a value after '%s : { %s :'.\n";
constexpr char kExpectedValueArray[] =
    "Error: Expected an array of two or more values after '%s : { %s :'.\n";
constexpr char kExpectedBoolean[] = "Error: Expected a boolean after '%s : { %s :'.\n";
constexpr char kExpectedString[] = "Error: Expected a string after '%s : { %s :'.\n";

bool IsObject(const cJSON* node) { return node != nullptr && NodeKind(node) == cJSON_Object; }
bool IsString(const cJSON* node) { return node != nullptr && NodeKind(node) == cJSON_String; }
bool IsBoolean(const cJSON* node) {
  return node != nullptr && (NodeKind(node) == cJSON_False || NodeKind(node) == cJSON_True);
}

const char* MemberName(const cJSON* member) {
  return member->string != nullptr ? member->string : "";
}

int Invert(int result) {
  if (result == kError) return kError;
  return result == kMatch ? kNoMatch : kMatch;
}

int ReportWithKeyword(const char* message, const char* field, const char* keyword) {
  ReportQueryError(message, field, keyword);
  return kError;
}

// A comparison decided by MatchValue; a missing field never matches, "$ne" and "$nin" included.
// A path through arrays may reach several values: the first that decides is the answer.
int MatchField(const char* field, QueryOperator op, const cJSON* query_value,
               const cJSON* document) {
  return VisitFieldValues(document, field, [&](const cJSON* document_value) {
    return MatchValue(field, op, query_value, document_value);
  });
}

// One member of a field's operator object. Its operand is checked before the field is looked
// up, so a malformed operand is reported whether or not the document has the field.
int EvaluateComparison(const char* field, const cJSON* comparison, const cJSON* document) {
  const char* keyword = MemberName(comparison);
  const QueryOperator op = QueryOperatorFromName(keyword);
  switch (op) {
    case QueryOperator::Eq:
    case QueryOperator::Gt:
    case QueryOperator::Gte:
    case QueryOperator::Lt:
    case QueryOperator::Lte:
    case QueryOperator::Ne:
      if (!IsQueryValue(comparison)) return ReportWithKeyword(kExpectedValue, field, keyword);
      return MatchField(field, op, comparison, document);
    case QueryOperator::In:
    case QueryOperator::Nin:
      if (!IsValueArray(comparison)) return ReportWithKeyword(kExpectedValueArray, field, keyword);
      return MatchField(field, op, comparison, document);
    case QueryOperator::Exists:
      if (!IsBoolean(comparison)) return ReportWithKeyword(kExpectedBoolean, field, keyword);
      return EvaluateExists(field, NodeKind(comparison) == cJSON_True, document);
    case QueryOperator::Type:
      if (!IsString(comparison)) return ReportWithKeyword(kExpectedString, field, keyword);
      return EvaluateType(field, comparison->valuestring, document);
    default:  // a field name, a logical operator, "$all" or an unknown "$" name
      ReportQueryError(kExpectedValueOrComparison, field);
      return kError;
  }
}

int EvaluateLogical(QueryOperator op, const char* keyword, const cJSON* operand,
                    const cJSON* document) {
  if (op == QueryOperator::Not) {
    if (!IsObject(operand)) {
      ReportQueryError(kExpectedExpressionAfter, keyword);
      return kError;
    }
    return Invert(EvaluateAllMembers(operand, document));
  }
  if (!IsExpressionArray(operand)) {
    ReportQueryError(kExpectedExpressionArray, keyword);
    return kError;
  }
  return op == QueryOperator::And ? EvaluateAnd(operand, document) : EvaluateOr(operand, document);
}

// Invariants 1 and 2 for one document; compiled out of release builds.
void CheckDocumentOutcome([[maybe_unused]] uint64_t errors_before, [[maybe_unused]] int result) {
  assert(result == kMatch || result == kNoMatch || result == kError);
  assert(ReportedErrorCount() - errors_before == (result == kError ? 1u : 0u));
}

}  // namespace

int EvaluateDocument(const cJSON* query, const char* document_text) {
  // The document is parsed first, so an unparsable document is reported whatever the query.
  cJSON* document = document_text != nullptr ? cJSON_Parse(document_text) : nullptr;
  if (document == nullptr) {
    const uint64_t errors_before = ReportedErrorCount();
    ReportQueryError(kUnparsableDocument, document_text);
    CheckDocumentOutcome(errors_before, kError);
    return kError;
  }
  const int result = EvaluateParsedDocument(query, document);
  cJSON_Delete(document);
  return result;
}

int EvaluateParsedDocument(const cJSON* query, const cJSON* document) {
  const uint64_t errors_before = ReportedErrorCount();
  int result = kMatch;
  if (!IsObject(query)) {
    ReportQueryError(kExpectedExpression);
    result = kError;
  } else {
    for (const cJSON* member = query->child; member != nullptr && result == kMatch;
         member = member->next) {
      result = EvaluateExpression(member, document);
    }
  }
  CheckDocumentOutcome(errors_before, result);
  return result;
}

int EvaluateExpression(const cJSON* expression, const cJSON* document) {
  if (expression == nullptr) {
    ReportQueryError(kExpectedFieldOrLogical);
    return kError;
  }
  const char* name = MemberName(expression);
  const QueryOperator op = QueryOperatorFromName(name);
  switch (op) {
    case QueryOperator::Field:
      return EvaluateFieldExpression(name, expression, document);
    case QueryOperator::And:
    case QueryOperator::Or:
    case QueryOperator::Not:
      return EvaluateLogical(op, name, expression, document);
    default:
      ReportQueryError(kUnexpectedOperator, name);
      return kError;
  }
}

int EvaluateAllMembers(const cJSON* object, const cJSON* document) {
  // An empty object gives the missing expression, whose error it is.
  if (object->child == nullptr) return EvaluateExpression(nullptr, document);
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    const int result = EvaluateExpression(member, document);
    if (result != kMatch) return result;
  }
  return kMatch;
}

int EvaluateAnd(const cJSON* operands, const cJSON* document) {
  for (const cJSON* element = operands->child; element != nullptr; element = element->next) {
    const int result = EvaluateAllMembers(element, document);
    if (result != kMatch) return result;
  }
  return kMatch;
}

int EvaluateOr(const cJSON* operands, const cJSON* document) {
  for (const cJSON* element = operands->child; element != nullptr; element = element->next) {
    const int result = EvaluateAllMembers(element, document);
    if (result != kNoMatch) return result;
  }
  return kNoMatch;
}

int EvaluateFieldExpression(const char* field, const cJSON* operand, const cJSON* document) {
  if (IsQueryValue(operand)) return MatchField(field, QueryOperator::Eq, operand, document);
  // An object is never matched by equality: it is always the operator object, and each of its
  // comparisons must hold.
  if (IsObject(operand) && operand->child != nullptr) {
    for (const cJSON* comparison = operand->child; comparison != nullptr;
         comparison = comparison->next) {
      const int result = EvaluateComparison(field, comparison, document);
      if (result != kMatch) return result;
    }
    return kMatch;
  }
  ReportQueryError(kExpectedValueOrComparison, field);
  return kError;
}

}  // namespace dovek::query
