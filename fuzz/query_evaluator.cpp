// Feeds arbitrary query and document texts to the query evaluator. The input is the query text,
// a NUL byte and the document text; without a NUL byte the same text serves as both. Whatever
// the input, the evaluator must return 1, 0 or -1, write exactly one message for -1 and none
// otherwise, and release every tree it parsed (the leak checker sees the rest).
#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "query_input.h"
#include "query_language.h"
#include "query_vocabulary.h"

namespace {

int g_messages = 0;
bool g_message_well_formed = true;

// Every message is one line of its own kind: "Error: " first, a line feed last.
void CountMessage(const char* message, std::size_t length) {
  ++g_messages;
  constexpr char kPrefix[] = "Error: ";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  if (length <= kPrefixLength || std::memcmp(message, kPrefix, kPrefixLength) != 0 ||
      message[length - 1] != '\n') {
    g_message_well_formed = false;
  }
}

// The standard error stream as it was at the start, kept for the faults of this target: the
// target's own descriptor 2 is discarded while it runs.
int g_fault_stream = STDERR_FILENO;

[[noreturn]] void Fail(const char* what, int result) {
  char line[160];
  const int length =
      std::snprintf(line, sizeof line, "query evaluator fault: %s (result %d, %d messages)\n", what,
                    result, g_messages);
  if (length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(g_fault_stream, line, std::min<std::size_t>(length, sizeof line - 1));
  }
  std::abort();
}

void CheckOutcome(int result) {
  if (result != 1 && result != 0 && result != -1) Fail("result outside 1, 0, -1", result);
  if (!g_message_well_formed) Fail("malformed message", result);
  if (result == -1 && g_messages != 1) Fail("an error without exactly one message", result);
  if (result != -1 && g_messages != 0) Fail("a message without an error", result);
}

// Evaluates `document_text` against the query, the way a scan does for each of its documents.
void EvaluateOnce(const std::string& query_text, const std::string& document_text) {
  g_messages = 0;
  g_message_well_formed = true;
  cJSON* query = cJSON_Parse(query_text.c_str());
  if (query == nullptr) {
    // The scan reports an unparsable query itself; the reporter must cope with any text.
    dovek::query::ReportQueryError("Error: Unable to parse query '%s'.\n", query_text.c_str());
    CheckOutcome(-1);
    return;
  }
  const int result = dovek::query::EvaluateDocument(query, document_text.c_str());
  cJSON_Delete(query);
  CheckOutcome(result);
}

}  // namespace

// The messages are counted through the observer, so the stream itself is not needed: unless told
// otherwise, libFuzzer keeps its own output and discards the target's standard error stream.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dovek::query::SetQueryErrorObserver(CountMessage);
  const int saved = ::dup(STDERR_FILENO);
  if (saved >= 0) g_fault_stream = saved;
  dovek::fuzz::DiscardStandardErrorUnlessAsked(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dovek::fuzz::ForQueryAndDocument(data, size, EvaluateOnce);
  return 0;
}
