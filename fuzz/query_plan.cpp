// Runs the one-pass evaluation of a compiled query and the cJSON evaluator on the same query
// and document texts and fails on any difference in result or message. The input's layout is
// that of query_input.h.
#include "query_plan.h"

#include <cjson/cJSON.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plan_differential.h"
#include "query_input.h"
#include "query_vocabulary.h"

namespace {

void Compare(const std::string& query_text, const std::string& document_text) {
  cJSON* query = cJSON_Parse(query_text.c_str());
  if (query == nullptr) return;  // the scan never evaluates a query that does not parse
  std::string difference;
  {
    dovek::query::QueryPlan plan(query);
    difference = dovek::query::differential::Difference(plan, document_text.c_str());
  }
  cJSON_Delete(query);
  if (difference.empty()) return;
  const std::string report = "query plan differs from the cJSON evaluator: " + difference + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, report.data(), report.size());
  std::abort();
}

}  // namespace

// The messages are compared through the observer; libFuzzer keeps its own output and the
// target's standard error stream is discarded, so that thousands of messages cost nothing.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dovek::fuzz::DiscardStandardErrorUnlessAsked(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dovek::fuzz::ForQueryAndDocument(data, size, Compare);
  return 0;
}
