// Printing documents as JSON Lines: one document per line, in ascending identifier order.
#ifndef DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_
#define DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_

#include <dovek.h>

#include <cstdint>
#include <string>

namespace dovek::tool {

// Takes identifiers out of `set` (at most `limit`, all when it is negative) and prints each
// document's JSON text on a line of its own. Returns kExitSuccess, or reports the first
// document that cannot be read and returns kExitFailure.
int PrintDocuments(DovekCollection& collection, const std::string& name, DovekDocumentSet& set,
                   int64_t limit);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_
