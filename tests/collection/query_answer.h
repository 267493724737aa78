// What a query answered, as the index differential test and fuzz target compare it: the status,
// the set of matches, the message on the standard error stream and the stopping document.
#ifndef DOVEK_TESTS_COLLECTION_QUERY_ANSWER_H_
#define DOVEK_TESTS_COLLECTION_QUERY_ANSWER_H_

#include <cstdint>
#include <set>
#include <string>

#include "dovek.h"

namespace dovek::test {

struct QueryAnswer {
  Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
  std::set<int64_t> matches;
  std::string message;
  int64_t stop = 0;
  bool used_index = false;  // not compared: only whether the index took part

  bool operator==(const QueryAnswer& other) const {
    return status == other.status && matches == other.matches && message == other.message &&
           stop == other.stop;
  }
};

inline std::string Describe(const QueryAnswer& answer) {
  std::string text = "status " + std::to_string(answer.status) + " stop " +
                     std::to_string(answer.stop) + " [" + answer.message + "] {";
  for (int64_t identifier : answer.matches) text += " " + std::to_string(identifier);
  return text + " }";
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_COLLECTION_QUERY_ANSWER_H_
