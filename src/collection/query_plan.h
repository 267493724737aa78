// A query compiled once for a whole scan: the fields it may look up, and an evaluation of each
// document in one pass over its text that builds nothing for the members the query does not
// name. The answer, and the message of an error, are exactly those of EvaluateDocument: where
// the pass cannot decide exactly, the document goes to EvaluateDocument, whose answer stands.
#ifndef DOVEK_SRC_COLLECTION_QUERY_PLAN_H_
#define DOVEK_SRC_COLLECTION_QUERY_PLAN_H_

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json_scan.h"

namespace dovek::query {

class QueryPlan {
 public:
  // `query` is the parsed query; it is only read and must outlive the plan.
  explicit QueryPlan(const cJSON* query);
  ~QueryPlan();
  QueryPlan(const QueryPlan&) = delete;
  QueryPlan& operator=(const QueryPlan&) = delete;

  // The result of EvaluateDocument(query, document_text): kMatch, kNoMatch, or kError after one
  // message.
  int Evaluate(const char* document_text);
  // The same, where every byte from `document_text` up to `readable_end` may be read and a NUL
  // byte lies before `readable_end` (ScanDocument): the text's end need not be measured first.
  int Evaluate(const char* document_text, const char* readable_end);

  // The cJSON evaluator, for comparison: EvaluateDocument with the same query.
  int EvaluateSlowly(const char* document_text) const;

  // True when every document goes to the cJSON evaluator (see query_plan.cpp for when).
  bool AlwaysSlow() const { return always_slow_; }

  // How many documents Evaluate has handed to the cJSON evaluator so far.
  long long SlowDocuments() const { return slow_documents_; }

 private:
  // A comparison of a top-level field with a number: the one shape of query decided on the
  // scanned values alone (see query_plan.cpp).
  struct NumberComparison {
    std::size_t slot;  // of the field in names_
    int op;            // a QueryOperator: Eq, Ne, Gt, Gte, Lt or Lte
    double operand;
  };

  void ReleaseSubtrees();
  int EvaluateWhole(const char* document_text);
  void CompileNumberComparisons();
  int EvaluateNumberComparisons() const;

  const cJSON* query_;
  bool always_slow_ = false;
  long long slow_documents_ = 0;
  // The top-level member names the query may look up: every member name of the query that
  // does not begin with '$', and the first segment of each dotted one.
  std::vector<std::string> names_;
  uint64_t sieve_ = 0;  // NameSieve(names_)
  std::vector<ScannedValue> values_;
  // Set when every member of the query root compares a field without a dot with numbers: its
  // comparisons in query order.
  bool numbers_only_ = false;
  std::vector<NumberComparison> number_comparisons_;
  // Working storage of one evaluation, reused: the stand-in document's nodes, the text of its
  // strings, and the subtrees parsed for its arrays, objects and escaped strings.
  std::vector<cJSON> nodes_;
  std::vector<char> strings_;
  std::vector<cJSON*> subtrees_;
};

}  // namespace dovek::query

#endif  // DOVEK_SRC_COLLECTION_QUERY_PLAN_H_
