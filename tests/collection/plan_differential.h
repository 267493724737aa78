// Holds the one-pass evaluation of a compiled query against the cJSON evaluator on one document:
// the two must agree on the result and on every byte of the message. Shared by the query plan
// tests and the differential fuzz target.
#ifndef DOVEK_TESTS_COLLECTION_PLAN_DIFFERENTIAL_H_
#define DOVEK_TESTS_COLLECTION_PLAN_DIFFERENTIAL_H_

#include <cstddef>
#include <string>

#include "query_plan.h"
#include "query_vocabulary.h"

namespace dovek::query::differential {

inline std::string& CollectedMessages() {
  static std::string messages;
  return messages;
}

inline void CollectMessage(const char* message, std::size_t length) {
  CollectedMessages().append(message, length);
}

// Empty when both evaluators give the same answer for `document`, else what each gave. The one
// pass runs twice: on the text alone, and as a scan runs it, on the text inside a larger buffer
// whose bytes past the text's NUL would go on with it (quotes, backslashes, digits, brackets)
// and may all be read. Installs its own message observer and leaves it installed.
inline std::string Difference(QueryPlan& plan, const char* document) {
  SetQueryErrorObserver(CollectMessage);
  CollectedMessages().clear();
  const int fast = plan.Evaluate(document);
  const std::string fast_messages = CollectedMessages();
  CollectedMessages().clear();
  std::string buffer(document);
  buffer.push_back('\0');
  buffer += "0\"\\\" 1e5,\"a\":[{}]}\"0123456789\\u0041\"";
  const int in_buffer = plan.Evaluate(buffer.data(), buffer.data() + buffer.size());
  const std::string in_buffer_messages = CollectedMessages();
  CollectedMessages().clear();
  const int slow = plan.EvaluateSlowly(document);
  const std::string slow_messages = CollectedMessages();
  CollectedMessages().clear();
  if (fast == slow && fast_messages == slow_messages && in_buffer == slow &&
      in_buffer_messages == slow_messages) {
    return std::string();
  }
  return "one pass gave " + std::to_string(fast) + " [" + fast_messages + "], in a buffer " +
         std::to_string(in_buffer) + " [" + in_buffer_messages + "], cJSON gave " +
         std::to_string(slow) + " [" + slow_messages + "]";
}

}  // namespace dovek::query::differential

#endif  // DOVEK_TESTS_COLLECTION_PLAN_DIFFERENTIAL_H_
