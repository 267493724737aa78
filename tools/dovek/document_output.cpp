#include "document_output.h"

#include <cstdio>

#include "json_text.h"
#include "tool_session.h"

namespace dovek::tool {

int PrintDocuments(DovekCollection& collection, const std::string& name, DovekDocumentSet& set,
                   int64_t limit) {
  for (int64_t printed = 0; set.Size() > 0 && (limit < 0 || printed < limit); ++printed) {
    int64_t identifier = set.Pop();
    const char* json = collection.DocumentRetrieve(identifier);
    if (json == nullptr) {
      return ReportStatus(
          "cannot read document " + std::to_string(identifier) + " of '" + name + "'",
          collection.GetLastStatusCode());
    }
    std::string line = OnOneLine(json);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0) return ReportError("cannot write the standard output");
  return kExitSuccess;
}

}  // namespace dovek::tool
